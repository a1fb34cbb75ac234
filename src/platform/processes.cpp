#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace Platform {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

int TerminateFirstProcessNamed(const std::string& executableName) {
  const std::string wanted = Lower(executableName);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  std::vector<int> ids;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || id <= 0) continue;
    ids.push_back(static_cast<int>(id));
  }
  closedir(proc);
  // Lowest id first: the order the system lists them in, made stable.
  std::sort(ids.begin(), ids.end());
  const uid_t self = getuid();
  for (int id : ids) {
    if (id == getpid()) continue;
    const std::string base = "/proc/" + std::to_string(id);
    struct stat info {};
    if (stat(base.c_str(), &info) != 0 || info.st_uid != self) continue;
    char target[4096];
    const ssize_t length = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    std::string path(target, static_cast<std::size_t>(length));
    // A program whose file was replaced while it ran shows " (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (Lower(name) != wanted) continue;
    return kill(id, SIGTERM) == 0 ? id : -1;
  }
  return -1;
}

}  // namespace Platform
