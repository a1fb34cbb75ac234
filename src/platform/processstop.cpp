#include "platform/processstop.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace Platform {

namespace {

// The file name of the program a process runs; empty when neither its
// executable link nor its command name can be read (it ended meanwhile).
std::string ProgramName(const std::string& base) {
  char target[4096];
  const ssize_t length = readlink((base + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string path(target, static_cast<std::size_t>(length));
    // A program whose file was removed while it ran shows " (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::ifstream comm(base + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

int StopProcessesByImageName(const std::string& name) {
  if (name.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const uid_t self = getuid();
  const pid_t own = getpid();
  int stopped = 0;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || id <= 0 || id == own) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(base.c_str(), &info) != 0 || info.st_uid != self) continue;
    if (ProgramName(base) != name) continue;
    if (kill(static_cast<pid_t>(id), SIGKILL) == 0) ++stopped;
  }
  closedir(proc);
  return stopped;
}

}  // namespace Platform
