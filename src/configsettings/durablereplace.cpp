#include "configsettings/durablereplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "misc/logging.h"

namespace ConfigSettings {

namespace {

const char* const k_sourceName = "configsettings\\durablereplace";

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

  // The rename itself lives in the folder; without this a power loss could
  // bring back the old entry. The new file is in place either way, so a
  // failure here is not reported as a failed save.
  const int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}

}  // namespace ConfigSettings
