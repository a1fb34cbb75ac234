#pragma once
// Every key of an open metadata store with its bytes, in key order: what a
// test compares before and after an operation that must leave the store
// as it was, or hands to a script as a snapshot.
#include <map>
#include <string>

#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"

namespace TestSupport {

inline std::map<std::string, std::string> StoreContents(const ProjectIO::DBAccessor& database) {
  std::map<std::string, std::string> contents;
  for (ProjectIO::DBIterator it(database, ""); it.IsValid(); it.Next()) {
    std::string bytes;
    database.GetRaw(it.GetKey(), bytes);
    contents[it.GetKey()] = bytes;
  }
  return contents;
}

}  // namespace TestSupport
