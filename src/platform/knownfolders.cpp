#include "platform/knownfolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Platform {

namespace {

namespace fs = std::filesystem;

// An environment variable's value when it is an absolute path.
std::optional<fs::path> AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path HomeFolder() {
  if (auto home = AbsoluteFromEnvironment("HOME")) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
fs::path XdgBase(const char* variable, const fs::path& home, const char* defaultBelowHome) {
  if (auto value = AbsoluteFromEnvironment(variable)) return *value;
  if (home.empty()) return {};
  return home / defaultBelowHome;
}

// The value of `XDG_<KEY>_DIR="..."` in a user-dirs.dirs file. The file is a
// shell fragment, but its writer only ever puts "$HOME/..." or an absolute
// path in double quotes, with \ escaping the next character; anything else
// is ignored, as the desktop's own reader does.
std::optional<fs::path> ReadUserDir(const fs::path& file, const fs::path& home, std::string_view key) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  std::string line;
  std::optional<fs::path> result;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.substr(0, prefix.size()) != prefix) continue;
    rest.remove_prefix(prefix.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    // "$HOME" only counts as the variable when it is the whole first part.
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      if (home.empty()) continue;
      const std::string below = value.size() > 6 ? value.substr(6) : std::string();
      result = below.empty() ? home : home / below;
    } else if (!value.empty() && value[0] == '/') {
      result = fs::path(value);
    }
    // The shell takes the last assignment; so do we.
  }
  return result;
}

fs::path UserDir(std::string_view key, const char* defaultBelowHome) {
  const std::string variable = "XDG_" + std::string(key) + "_DIR";
  if (auto value = AbsoluteFromEnvironment(variable.c_str())) return *value;
  const fs::path home = HomeFolder();
  const fs::path config = XdgBase("XDG_CONFIG_HOME", home, ".config");
  if (!config.empty()) {
    if (auto value = ReadUserDir(config / "user-dirs.dirs", home, key)) return *value;
  }
  if (home.empty()) return {};
  return home / defaultBelowHome;
}

std::optional<fs::path> HomeRoot() {
  const char* value = std::getenv(k_homeRootVariable);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  std::error_code error;
  fs::path root = fs::absolute(fs::path(value), error);
  if (error) return fs::path(value);
  return root;
}

fs::path UnderRoot(const fs::path& root, KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Profile: return root;
    case KnownFolder::RoamingAppData: return root / ".config";
    case KnownFolder::LocalAppData: return root / ".local/share";
    case KnownFolder::ProgramData: return root / ".local/state";
    case KnownFolder::ProgramFiles: return root / "opt";
    case KnownFolder::Documents: return root / "Documents";
    case KnownFolder::Pictures: return root / "Pictures";
    case KnownFolder::Videos: return root / "Videos";
    case KnownFolder::Music: return root / "Music";
    case KnownFolder::Temp: return root / "tmp";
  }
  return {};
}

}  // namespace

fs::path GetKnownFolderPath(KnownFolder folder) {
  if (auto root = HomeRoot()) return UnderRoot(*root, folder);
  switch (folder) {
    case KnownFolder::Profile: return HomeFolder();
    case KnownFolder::RoamingAppData: return XdgBase("XDG_CONFIG_HOME", HomeFolder(), ".config");
    case KnownFolder::LocalAppData: return XdgBase("XDG_DATA_HOME", HomeFolder(), ".local/share");
    case KnownFolder::ProgramData: return XdgBase("XDG_STATE_HOME", HomeFolder(), ".local/state");
    case KnownFolder::ProgramFiles: return "/opt";
    case KnownFolder::Documents: return UserDir("DOCUMENTS", "Documents");
    case KnownFolder::Pictures: return UserDir("PICTURES", "Pictures");
    case KnownFolder::Videos: return UserDir("VIDEOS", "Videos");
    case KnownFolder::Music: return UserDir("MUSIC", "Music");
    case KnownFolder::Temp: return AbsoluteFromEnvironment("TMPDIR").value_or("/tmp");
  }
  return {};
}

bool EnsurePrivateFolder(const fs::path& folder, std::string* reason) {
  auto refuse = [&](const std::string& why) {
    if (reason != nullptr) *reason = "\"" + folder.string() + "\" " + why;
    return false;
  };
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return refuse(std::string("cannot be created: ") + std::strerror(errno));
  }
  // Opened without following a link, and checked and tightened through the
  // descriptor, so what is checked is what is changed.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return refuse("is not a directory (a file or a symbolic link is there)");
    return refuse(std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0;
  if (!ok || info.st_uid != geteuid()) {
    close(fd);
    return refuse(ok ? "belongs to another user (uid " + std::to_string(info.st_uid) + ")"
                     : std::string("cannot be examined: ") + std::strerror(errno));
  }
  if ((info.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    const int error = errno;
    close(fd);
    return refuse(std::string("cannot be made private: ") + std::strerror(error));
  }
  close(fd);
  return true;
}

fs::path GetRuntimeFolder(std::string* reason) {
  std::error_code error;
  if (auto root = HomeRoot()) {
    fs::create_directories(*root, error);
    const fs::path folder = *root / "run";
    return EnsurePrivateFolder(folder, reason) ? folder : fs::path();
  }
  if (auto runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR")) {
    // Taken as the session manager made it; never tightened here.
    struct stat info {};
    if (lstat(runtime->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 07777) == 0700) {
      return *runtime;
    }
  }
  const fs::path temp = GetKnownFolderPath(KnownFolder::Temp);
  fs::create_directories(temp, error);
  const fs::path folder = temp / ("voxmira-" + std::to_string(geteuid()));
  return EnsurePrivateFolder(folder, reason) ? folder : fs::path();
}

}  // namespace Platform
