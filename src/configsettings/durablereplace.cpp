#include "configsettings/durablereplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ConfigSettings {

namespace {

const char* const k_sourceName = "configsettings\\durablereplace";

// Whether two files hold the same bytes, read a block at a time: a
// damaged file may be larger than any library file is allowed to be.
bool SameContents(const VF::Path& first, const VF::Path& second) {
  std::error_code error;
  const auto size = std::filesystem::file_size(first, error);
  if (error || std::filesystem::file_size(second, error) != size || error) return false;
  const int a = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = a >= 0 && b >= 0;
  std::string blockA(1 << 20, '\0'), blockB(1 << 20, '\0');
  while (same) {
    const ssize_t gotA = ::read(a, blockA.data(), blockA.size());
    if (gotA <= 0) {
      same = gotA == 0;
      break;
    }
    std::size_t gotB = 0;
    while (gotB < static_cast<std::size_t>(gotA)) {
      const ssize_t got = ::read(b, blockB.data() + gotB, static_cast<std::size_t>(gotA) - gotB);
      if (got <= 0) break;
      gotB += static_cast<std::size_t>(got);
    }
    same = gotB == static_cast<std::size_t>(gotA) && std::memcmp(blockA.data(), blockB.data(), gotB) == 0;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

// A copy of `from` that appears at `to` whole or not at all.
bool CopyWhole(const VF::Path& from, const VF::Path& to) {
  const VF::Path partial(to.native() + ".tmp");
  std::error_code error;
  std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(partial, to, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}


void ReportFailure(const char* step, const VF::Path& path, int error, int line, std::string* failure) {
  if (failure != nullptr) *failure = std::strerror(error);
  Print(2, "Could not %s \"%s\": %s; the previous file is kept", step, path.c_str(), std::strerror(error));
  PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
}

bool WriteAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The rename itself lives in the folder; without this a power loss could
// bring back the old entry. The new file is in place either way, so a
// failure here is not reported as a failed save.
void SyncFolder(const VF::Path& folder) {
  const int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

}  // namespace

bool ReplaceFileDurably(const VF::Path& target, const VF::Path& temporary, const std::string& bytes,
                        std::string* failure) {
  return ReplaceFileDurably(target, temporary, bytes.data(), bytes.size(), failure);
}

bool ReplaceFileDurably(const VF::Path& target, const VF::Path& temporary, const char* data, std::size_t size,
                        std::string* failure) {
  const VF::Path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      ReportFailure("create the folder", folder, error.value(), __LINE__, failure);
      return false;
    }
  }

  const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    ReportFailure("create", temporary, errno, __LINE__, failure);
    return false;
  }
  // The content must be on disk before the rename makes it the target:
  // otherwise a power loss could leave the new name on an empty file.
  const bool written = WriteAll(file, data, size);
  const int writeError = errno;
  const bool synced = written && ::fsync(file) == 0;
  const int syncError = errno;
  const bool closed = ::close(file) == 0;
  const int closeError = errno;
  if (!written || !synced || !closed) {
    ReportFailure(!written ? "write" : !synced ? "flush to disk" : "close", temporary,
                  !written ? writeError : !synced ? syncError : closeError, __LINE__, failure);
    ::unlink(temporary.c_str());
    return false;
  }

  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    ReportFailure("replace", target, errno, __LINE__, failure);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

bool RenameFileDurably(const VF::Path& finished, const VF::Path& target, std::string* failure) {
  const int file = ::open(finished.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    ReportFailure("open", finished, errno, __LINE__, failure);
    return false;
  }
  const bool synced = ::fsync(file) == 0;
  const int syncError = errno;
  ::close(file);
  if (!synced) {
    ReportFailure("flush to disk", finished, syncError, __LINE__, failure);
    return false;
  }
  if (std::rename(finished.c_str(), target.c_str()) != 0) {
    ReportFailure("replace", target, errno, __LINE__, failure);
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

VF::Path CopyDamagedFileAside(const VF::Path& file) {
  const VF::Path folder = file.parent_path();
  const std::string stem = file.filename().native() + ".damaged-";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return VF::Path();
  // One copy per distinct content: a second failed load of the same bytes
  // points at the copy made the first time.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().native();
    const bool partial = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (name.rfind(stem, 0) == 0 && !partial && item.is_regular_file(error) && SameContents(item.path(), file))
      return item.path();
  }
  // Never over an earlier copy: the name is new.
  const std::string base = stem + VF::FileSystem::GenDateTimeSecStr();
  VF::Path candidate = folder / base;
  for (int suffix = 2; std::filesystem::exists(candidate, error) && suffix <= 1000; ++suffix)
    candidate = folder / (base + "-" + std::to_string(suffix));
  return CopyWhole(file, candidate) ? candidate : VF::Path();
}

}  // namespace ConfigSettings
