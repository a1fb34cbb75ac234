#pragma once
// What every copy of an accessor shares. Only the accessor's and the
// iterator's sources see it, so the database library stays out of the
// headers that the rest of the engine includes.
#include <memory>
#include <string>

#include <leveldb/db.h>
#include <leveldb/options.h>

namespace ProjectIO {

struct DBAccessorState {
  std::unique_ptr<leveldb::DB> database;  // null while closed
  leveldb::Options options;
  std::string experiment = "default";
  std::wstring path;
};

}  // namespace ProjectIO
