#pragma once
// What every copy of an accessor shares. Only the accessor's and the
// iterator's sources see it, so the database library stays out of the
// headers that the rest of the engine includes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <leveldb/db.h>
#include <leveldb/options.h>

#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

struct DBAccessorState {
  DBAccessorState() = default;
  DBAccessorState(const DBAccessorState &) = delete;
  DBAccessorState &operator=(const DBAccessorState &) = delete;
  // Closes the database and gives up its folder (dbaccessor.cpp).
  ~DBAccessorState();

  std::unique_ptr<leveldb::DB> database;  // null while closed
  // The folder's canonical path while the database is open: this process
  // opens a folder through one state at a time (dbaccessor.cpp, Claim).
  std::string claimedFolder;
  leveldb::Options options;
  std::string experiment = "default";
  // Bytes as the file system takes them: a wide form cannot carry every
  // name (a Latin-1 byte, or any non-ASCII name in the C locale).
  VF::Path path;
  // Whether a write since the database was opened changed what it holds;
  // the back end's threads write as well.
  std::atomic<bool> changed{false};
  // Puts and deletions the database refused (or that found it closed),
  // and why the last one was refused: a caller that writes many records
  // learns of any failure by the count.
  std::atomic<std::uint64_t> failedWrites{0};
  std::mutex problemMutex;
  std::string lastWriteProblem;
  // A write was refused by the file system since the log was last begun
  // anew: the log may end in part of a record (dbaccessor.cpp, Write).
  std::atomic<bool> logMayBeTorn{false};
};

}  // namespace ProjectIO
