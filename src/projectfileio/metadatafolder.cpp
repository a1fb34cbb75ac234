#include "projectfileio/metadatafolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <xxhash.h>

#include "platform/procfile.h"
#include "projectfileio/projectio.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_lockFile = "LOCK";

std::string FolderText(const VF::Path& folder) { return folder.lexically_normal().string(); }

// Databases this process opened. Closing may run on any thread that drops
// the last handle, and hosts may ask from any thread, so it takes a lock
// although opening is single-threaded.
struct OpenDatabases {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<ProjectImplInterface>> entries;
};

OpenDatabases& GetOpenDatabases() {
  static OpenDatabases databases;
  return databases;
}

std::optional<std::string> ReadOwner(const VF::Path& databaseFolder) {
  std::ifstream in(databaseFolder / k_metadataOwnerFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::string owner((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (owner.empty()) return std::nullopt;
  return owner;
}

bool IsFolder(const VF::Path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Whether the kernel's lock table lists a lock of this process on `file`.
// Reading the table opens nothing, so it cannot release any lock.
bool ThisProcessLocks(const VF::Path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return false;
  char device[64];
  std::snprintf(device, sizeof(device), "%02x:%02x:%" PRIu64, major(info.st_dev), minor(info.st_dev),
                static_cast<std::uint64_t>(info.st_ino));
  const std::string ownPid = std::to_string(getpid());
  std::istringstream table(Platform::ReadProcFile("/proc/locks"));
  for (std::string line; std::getline(table, line);) {
    // "<n>: POSIX ADVISORY WRITE <pid> <maj>:<min>:<inode> <start> <end>";
    // waiters carry "->" after the number and hold nothing.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> where;
    if (kind == "POSIX" && pid == ownPid && where == device) return true;
  }
  return false;
}

// Asks whether another process holds a lock on `file` by trying to take an
// open-file-description lock without waiting. Only for files on which this
// process holds no lock: closing the probe's descriptor would drop them.
bool AnotherProcessLocks(const VF::Path& file) {
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  // A LOCK file that cannot be opened for writing is treated as taken.
  if (descriptor < 0) return true;
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  bool held = false;
  if (fcntl(descriptor, F_OFD_SETLK, &request) == 0) {
    request.l_type = F_UNLCK;
    fcntl(descriptor, F_OFD_SETLK, &request);
  } else if (errno == EAGAIN || errno == EACCES) {
    held = true;
  } else {
    // A kernel without open-file-description locks: ask without taking one.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    held = fcntl(descriptor, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  }
  ::close(descriptor);
  return held;
}

}  // namespace

leveldb::Options DatabaseCreationOptions() {
  leveldb::Options options;
  options.create_if_missing = true;
  options.error_if_exists = true;
  options.compression = leveldb::kSnappyCompression;
  return options;
}

leveldb::Options DatabaseFirstOpenOptions() {
  leveldb::Options options;
  options.create_if_missing = false;
  options.error_if_exists = false;
  options.compression = leveldb::kSnappyCompression;
  return options;
}

leveldb::Options DatabaseAfterRestoreOptions() {
  leveldb::Options options;
  options.create_if_missing = true;
  options.error_if_exists = false;
  options.compression = leveldb::kSnappyCompression;
  return options;
}

std::string ProjectFolderKey(const VF::Path& projectFolder) {
  std::error_code error;
  VF::Path absolute = fs::absolute(projectFolder, error);
  if (error) absolute = projectFolder;
  VF::Path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string MetadataFolderName(const std::string& name, const std::string& hash) {
  return "." + name + (hash.empty() ? std::string() : "_" + hash) + "_meta";
}

VF::Path MetadataFolderFor(const VF::Path& projectFolder, const std::string& name) {
  const std::string key = ProjectFolderKey(projectFolder);
  char hash[17];
  std::snprintf(hash, sizeof(hash), "%016" PRIx64, static_cast<std::uint64_t>(XXH64(key.data(), key.size(), 0)));
  const VF::Path plain = VF::FileSystem::GetAbsolutePath(MetadataFolderName(name), VF::Location::LocalAppData);
  const VF::Path hashed =
      VF::FileSystem::GetAbsolutePath(MetadataFolderName(name, hash), VF::Location::LocalAppData);
  if (IsFolder(hashed)) return hashed;
  if (!IsFolder(plain)) return plain;
  const std::optional<std::string> owner = ReadOwner(plain);
  return !owner || *owner == key ? plain : hashed;
}

bool ClaimMetadataFolder(const VF::Path& databaseFolder, const VF::Path& projectFolder) {
  std::error_code error;
  fs::create_directories(databaseFolder, error);
  if (!IsFolder(databaseFolder)) return false;
  std::ofstream out(databaseFolder / k_metadataOwnerFile, std::ios::binary | std::ios::trunc);
  out << ProjectFolderKey(projectFolder);
  out.close();
  return !out.fail();
}

void RegisterOpenDatabase(const VF::Path& databaseFolder, const ProjectImplInterfacePtr& impl) {
  OpenDatabases& databases = GetOpenDatabases();
  std::lock_guard<std::mutex> lock(databases.mutex);
  for (auto it = databases.entries.begin(); it != databases.entries.end();) {
    it = it->second.expired() ? databases.entries.erase(it) : std::next(it);
  }
  databases.entries[FolderText(databaseFolder)] = impl;
}

ProjectImplInterfacePtr FindOpenDatabase(const VF::Path& databaseFolder) {
  OpenDatabases& databases = GetOpenDatabases();
  std::lock_guard<std::mutex> lock(databases.mutex);
  const auto it = databases.entries.find(FolderText(databaseFolder));
  return it == databases.entries.end() ? nullptr : it->second.lock();
}

bool IsDatabaseFolderHeld(const VF::Path& databaseFolder) {
  if (FindOpenDatabase(databaseFolder) != nullptr) return true;
  const VF::Path lock = databaseFolder / k_lockFile;
  std::error_code error;
  if (!IsFolder(databaseFolder) || !fs::exists(lock, error)) return false;
  // A database of this process that the registry no longer lists (its
  // back end is being destroyed, or a copied accessor keeps it open).
  if (ThisProcessLocks(lock)) return true;
  return AnotherProcessLocks(lock);
}

}  // namespace ProjectIO
