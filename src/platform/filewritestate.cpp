#include "platform/filewritestate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/procfile.h"

namespace Platform {

namespace {

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The access mode from the "flags:" line of a /proc/<pid>/fdinfo/<fd> text
// (octal open flags); -1 when the line is missing.
int AccessModeFromFdInfo(std::string_view text) {
  constexpr std::string_view k_key = "flags:";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.substr(0, k_key.size()) == k_key) {
      const std::string value(line.substr(k_key.size()));
      char* parsedEnd = nullptr;
      const unsigned long flags = std::strtoul(value.c_str(), &parsedEnd, 8);
      if (parsedEnd == value.c_str()) return -1;
      return static_cast<int>(flags & O_ACCMODE);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return -1;
}

bool ProcessHasWriter(const std::string& processFolder, dev_t device, ino_t inode) {
  const std::string fdFolder = processFolder + "/fd";
  DIR* descriptors = opendir(fdFolder.c_str());
  if (descriptors == nullptr) return false;  // gone, or not ours to inspect
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(descriptors);
    if (entry == nullptr) break;
    if (!IsNumber(entry->d_name)) continue;
    struct stat target {};
    // stat follows the link to the open file itself, even when it was
    // renamed or unlinked since.
    if (stat((fdFolder + "/" + entry->d_name).c_str(), &target) != 0) continue;
    if (target.st_dev != device || target.st_ino != inode) continue;
    const std::string info = ReadProcFile((processFolder + "/fdinfo/" + entry->d_name).c_str());
    const int mode = AccessModeFromFdInfo(info);
    found = mode == O_WRONLY || mode == O_RDWR;
  }
  closedir(descriptors);
  return found;
}

bool ScanProcesses(dev_t device, ino_t inode) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(processes);
    if (entry == nullptr) break;
    if (!IsNumber(entry->d_name)) continue;
    found = ProcessHasWriter(std::string("/proc/") + entry->d_name, device, inode);
  }
  closedir(processes);
  return found;
}

}  // namespace

bool FindWriterAmongProcesses(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return ScanProcesses(info.st_dev, info.st_ino);
}

bool IsOpenForWritingByAnyone(const std::filesystem::path& path) {
  struct stat info {};
  // A file that cannot be reached cannot be picked up either.
  if (stat(path.c_str(), &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) return false;

  // Non-blocking so that another holder's write lease makes the open fail at
  // once instead of waiting for that lease to be broken.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return ScanProcesses(info.st_dev, info.st_ino);

  struct stat opened {};
  if (fstat(descriptor, &opened) == 0) info = opened;  // the file we really hold
  if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(descriptor, F_SETLEASE, F_UNLCK);
    close(descriptor);
    return false;
  }
  const int error = errno;
  close(descriptor);
  if (error == EAGAIN) return true;
  return ScanProcesses(info.st_dev, info.st_ino);
}

}  // namespace Platform
