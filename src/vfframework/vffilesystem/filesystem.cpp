#include "vfframework/vffilesystem/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "misc/logging.h"
#include "misc/textencodings.h"
#include "platform/filewritestate.h"
#include "platform/knownfolders.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/wildcmp.h"

namespace VF {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_productFolder = "Voxmira";

Path KnownFolderOrWorkingDir(Platform::KnownFolder folder) {
  Path path = Platform::GetKnownFolderPath(folder);
  return path.empty() ? Path(".") : path;
}

// Resolved on every call: the environment and the known folders may change
// while the process runs.
Path BaseFolder(Location::Type location) {
  using Platform::KnownFolder;
  switch (location) {
    case Location::RoamingAppData: return KnownFolderOrWorkingDir(KnownFolder::RoamingAppData);
    case Location::LocalAppData: return KnownFolderOrWorkingDir(KnownFolder::LocalAppData);
    case Location::UserPictures: return KnownFolderOrWorkingDir(KnownFolder::Pictures);
    case Location::UserVideos: return KnownFolderOrWorkingDir(KnownFolder::Videos);
    case Location::ProgramData: return KnownFolderOrWorkingDir(KnownFolder::ProgramData);
    case Location::ProgramFiles: return KnownFolderOrWorkingDir(KnownFolder::ProgramFiles);
    case Location::Documents: return KnownFolderOrWorkingDir(KnownFolder::Documents);
    case Location::UserMusic: return KnownFolderOrWorkingDir(KnownFolder::Music);
    case Location::User: return KnownFolderOrWorkingDir(KnownFolder::Profile);
    case Location::Temp: {
      // TEMP wins when set, as the user's own choice; without it the
      // system's temp folder, since Linux sessions rarely set TEMP and the
      // working directory is no place for temporary files.
      const char* value = std::getenv("TEMP");
      if (value == nullptr) return KnownFolderOrWorkingDir(KnownFolder::Temp);
      Utf8ToWide(value);  // throws on text that is not UTF-8
      return Path(value);
    }
    case Location::InstallationDir: return fs::absolute(Path("../.."));
    default: return Path(".");
  }
}

Path LocationPath(const Path& path, Location::Type location) {
  return BaseFolder(location) / k_productFolder / path;
}

// A folder opens as no stream, as it does on Windows: glibc would let "rb"
// open a folder and hand out a stream whose every read fails.
FileHandle OpenNative(const Path& path, IFile::MODE mode) {
  std::error_code error;
  if (fs::is_directory(path, error)) return FileHandle(new NativeFile(), path);
  return FileHandle(new NativeFile(path, mode), path);
}

// The extension rule of the paths the callers were written against: any dot
// in the last element except in "." and "..", so ".settings" has one.
bool HasExtension(const Path& path) {
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return false;
  return name.find('.') != std::string::npos;
}

bool ExistsOnDisk(const Path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool IsRegularFileOnDisk(const Path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsFolderOnDisk(const Path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool ArchiveHolds(ZipReader& archive, const Path& path) {
  return archive.FileExists(path) || archive.DirExists(path);
}

// A folder path without a trailing separator, so that its parent is the
// folder that holds it.
Path WithoutTrailingSeparator(const Path& path) {
  if (path.has_relative_path() && path.filename().empty()) return path.parent_path();
  return path;
}

// Throws when the folder holding `path` does not exist.
void RequireParentFolder(const Path& path) {
  static_cast<void>(fs::canonical(fs::absolute(WithoutTrailingSeparator(path)).parent_path()));
}

struct CreationTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator<(const CreationTime& other) const {
    return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
  }
};

// The birth time where the file system records it; elsewhere the earlier of
// the last change and the last write, the closest the file still knows.
std::optional<CreationTime> ReadCreationTime(const Path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_CTIME | STATX_MTIME, &info) == 0) {
    if ((info.stx_mask & STATX_BTIME) != 0) return CreationTime{info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
    const CreationTime changed{info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec};
    const CreationTime written{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
    return std::min(changed, written);
  }
  if (errno != ENOSYS) return std::nullopt;
  struct stat fallback {};
  if (stat(path.c_str(), &fallback) != 0) return std::nullopt;
  const CreationTime changed{fallback.st_ctim.tv_sec, static_cast<std::uint32_t>(fallback.st_ctim.tv_nsec)};
  const CreationTime written{fallback.st_mtim.tv_sec, static_cast<std::uint32_t>(fallback.st_mtim.tv_nsec)};
  return std::min(changed, written);
}

// Names without a time on disk (archive members, vanished files) go last,
// keeping their listing order.
void SortByCreationTime(const Path& folder, std::vector<std::string>& names) {
  std::vector<std::pair<std::optional<CreationTime>, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) {
    keyed.emplace_back(ReadCreationTime(folder / name), std::move(name));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) {
    if (!left.first || !right.first) return left.first.has_value() && !right.first.has_value();
    return *left.first < *right.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace

std::string FormatDateTimeSec(const std::tm& time) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u_%02u-%02u-%02u", static_cast<unsigned>(time.tm_year + 1900),
                static_cast<unsigned>(time.tm_mon + 1), static_cast<unsigned>(time.tm_mday),
                static_cast<unsigned>(time.tm_hour), static_cast<unsigned>(time.tm_min),
                static_cast<unsigned>(time.tm_sec));
  return text;
}

FileSystem::State& FileSystem::GetState() {
  static State state;
  return state;
}

void FileSystem::AddResourcesSearchPath(const Path& path) { GetState().searchPaths.push_back(path); }

void FileSystem::AddArchive(ZipReaderPtr archive) { GetState().archives.push_back(std::move(archive)); }

void FileSystem::DumpSystemPaths() {
  static const std::pair<const char*, Location::Type> k_lines[] = {
      {"RoamingAppData: %s", Location::RoamingAppData}, {"LocalAppData: %s", Location::LocalAppData},
      {"UserPictures: %s", Location::UserPictures},     {"UserVideos: %s", Location::UserVideos},
      {"ProgramData: %s", Location::ProgramData},       {"ProgramFiles: %s", Location::ProgramFiles},
      {"Temp: %s", Location::Temp},
  };
  const std::string dashes(74, '-');
  Print(0, "%s", dashes.c_str());
  for (const auto& [format, location] : k_lines) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    Print(0, format, GetNativePathString(BaseFolder(location)).c_str());
#pragma GCC diagnostic pop
  }
  Print(0, "%s", dashes.c_str());
}

FileHandle FileSystem::OpenFile(const Path& path, IFile::MODE mode, Location::Type location) {
  if (location == Location::WorkingDir) return OpenNative(path, mode);

  if (location == Location::Resources) {
    const State& state = GetState();
    for (const ZipReaderPtr& archive : state.archives) {
      FileHandle entry = archive->OpenFile(path);
      if (entry.Valid()) return entry;
    }
    for (const Path& folder : state.searchPaths) {
      const Path candidate = folder / path;
      if (ExistsOnDisk(candidate)) return OpenNative(candidate, mode);
    }
    return FileHandle();
  }

  // Known folders may not exist yet on Linux (a new account), so the
  // product folder is created with whatever lies above it.
  const Path productFolder = BaseFolder(location) / k_productFolder;
  fs::create_directories(productFolder);
  const Path file = productFolder / path;
  fs::create_directories(file.parent_path());
  FileHandle handle = OpenNative(file, mode);
  if (!HasExtension(path)) fs::create_directory(file);
  return handle;
}

// The engine's narrow text is the native encoding of Linux paths, so it
// becomes a path as it is.
FileHandle FileSystem::OpenFile(const std::string& path, IFile::MODE mode, Location::Type location) {
  return OpenFile(Path(path), mode, location);
}

FileHandle FileSystem::OpenFile(const char* path, IFile::MODE mode, Location::Type location) {
  return OpenFile(Path(path != nullptr ? path : ""), mode, location);
}

FileHandle FileSystem::OpenFileAuto(const Path& path, IFile::MODE mode) {
  FileHandle resource = OpenFile(path, mode, Location::Resources);
  if (resource.Valid()) return resource;
  FileHandle local = OpenFile(path, mode, Location::WorkingDir);
  if (local.Valid()) return local;
  return OpenFile(path, mode, Location::LocalAppData);
}

Path FileSystem::GetAbsolutePath(const Path& path, Location::Type location) {
  if (path.is_absolute()) return path;
  if (location == Location::Resources) {
    const State& state = GetState();
    for (const ZipReaderPtr& archive : state.archives) {
      if (ArchiveHolds(*archive, path)) return path;
    }
    for (const Path& folder : state.searchPaths) {
      const Path candidate = folder / path;
      if (IsRegularFileOnDisk(candidate) || IsFolderOnDisk(candidate)) return candidate;
    }
    return Path();
  }
  if (location == Location::WorkingDir) {
    if (IsRegularFileOnDisk(path) || IsFolderOnDisk(path)) return fs::absolute(path);
    return Path();
  }
  return LocationPath(path, location);
}

std::string FileSystem::GetNativePathString(const Path& path) { return path.string(); }

std::string FileSystem::GetNativeParentPathString(const Path& path) {
  const Path parent = path.parent_path();
  if (parent.empty()) return "./";
  std::string text = GetNativePathString(parent);
  if (text.back() != '/') text += '/';
  return text;
}

Path FileSystem::GetPathFromBytes(const std::uint8_t* bytes) {
  if (bytes == nullptr) return Path();
  const char* text = reinterpret_cast<const char*>(bytes);
  Utf8ToWide(text);  // throws on text that is not UTF-8
  return Path(text);
}

bool FileSystem::IsFile(const Path& path, Location::Type location) {
  if (location == Location::Resources) {
    const State& state = GetState();
    for (const ZipReaderPtr& archive : state.archives) {
      if (archive->FileExists(path)) return true;
    }
    for (const Path& folder : state.searchPaths) {
      if (IsRegularFileOnDisk(folder / path)) return true;
    }
    return false;
  }
  if (location == Location::WorkingDir) return IsRegularFileOnDisk(path);
  return IsRegularFileOnDisk(LocationPath(path, location));
}

bool FileSystem::IsDirectory(const Path& path, Location::Type location) {
  if (location == Location::Resources) {
    const State& state = GetState();
    for (const ZipReaderPtr& archive : state.archives) {
      if (archive->DirExists(path)) return true;
    }
    for (const Path& folder : state.searchPaths) {
      if (IsFolderOnDisk(folder / path)) return true;
    }
    return false;
  }
  if (location == Location::WorkingDir) return IsFolderOnDisk(path);
  return IsFolderOnDisk(LocationPath(path, location));
}

bool FileSystem::IsNonEmptyFile(const Path& path, Location::Type location) {
  return IsFile(path, location) && fs::file_size(GetAbsolutePath(path, location)) != 0;
}

bool FileSystem::IsLocal(const Path path, Location::Type location) {
  const Path absolute = GetAbsolutePath(path, location);
  if (absolute.empty()) return false;
  struct stat info {};
  return stat(absolute.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FileSystem::IsBeingWritten(const Path& path) { return Platform::IsOpenForWritingByAnyone(path); }

void FileSystem::GetTimes(const Path& path, std::time_t& a, std::time_t& b, std::time_t& c) {
  Path found;
  const State& state = GetState();
  for (const ZipReaderPtr& archive : state.archives) {
    if (ArchiveHolds(*archive, path)) {
      found = archive->GetFilePath();
      break;
    }
  }
  if (found.empty()) {
    for (const Path& folder : state.searchPaths) {
      if (ExistsOnDisk(folder / path)) {
        found = folder / path;
        break;
      }
    }
  }
  if (found.empty() && ExistsOnDisk(path)) found = path;
  if (found.empty()) return;
  struct stat info {};
  if (stat(found.c_str(), &info) != 0) return;
  a = b = c = info.st_mtime;
}

bool FileSystem::GetFileList(const std::string& pattern, std::vector<std::string>& names, bool sortByCreation) {
  Path folder;
  std::string wild = "*";
  if (!pattern.empty()) {
    const Path split(pattern);
    folder = split.parent_path();
    wild = split.filename().string();
  }

  // Names are kept as the disk has them: a backslash is an ordinary
  // character in a Linux file name, not a separator to turn into "/".
  bool listed = false;
  if (IsFolderOnDisk(folder)) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (WildCmp(name.c_str(), wild.c_str()) && !IsBeingWritten(entry->path())) names.push_back(name);
    }
    listed = true;
  }
  if (!listed) {
    for (const ZipReaderPtr& archive : GetState().archives) {
      const ZipReader::Directory* directory = archive->GetDirectory(folder);
      if (directory == nullptr) continue;
      for (const auto& file : directory->m_files) {
        if (WildCmp(file.first.c_str(), wild.c_str())) names.push_back(file.first);
      }
      listed = true;
      break;
    }
  }
  if (!listed) {
    for (const Path& searchFolder : GetState().searchPaths) {
      const Path candidate = searchFolder / folder;
      if (!IsFolderOnDisk(candidate)) continue;
      std::error_code error;
      for (fs::directory_iterator entry(candidate, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (WildCmp(name.c_str(), wild.c_str())) names.push_back(name);
      }
      listed = true;
      break;
    }
  }
  if (listed && sortByCreation) SortByCreationTime(folder, names);
  return listed;
}

void FileSystem::Copy(const Path& from, Location::Type fromLocation, const Path& to, Location::Type toLocation) {
  if (IsFile(from, fromLocation)) {
    FileHandle source = OpenFile(from, IFile::FILE_READ, fromLocation);
    if (!source.Valid()) return;
    // An unreadable source must not truncate the destination.
    std::string content(source.GetSize(), '\0');
    if (!source.Read(content.data(), content.size())) return;
    // Written beside the destination under a name of this process's own,
    // then renamed over it in one step.
    static std::atomic<unsigned> copies{0};
    Path partial = to;
    partial += ".copying-" + std::to_string(::getpid()) + "-" + std::to_string(copies.fetch_add(1));
    FileHandle destination = OpenFile(partial, IFile::FILE_WRITE, toLocation);
    if (!destination.Valid()) return;
    const bool written = destination.Write(content.data(), content.size()) && destination.Flush();
    destination.Close();
    if (!written || !Rename(partial, to, toLocation)) Delete(partial, toLocation);
    return;
  }
  if (!IsDirectory(from, fromLocation)) return;

  // In the working directory the destination usually does not exist yet,
  // which GetAbsolutePath reports as an empty path.
  const Path target = toLocation == Location::WorkingDir ? fs::absolute(to) : GetAbsolutePath(to, toLocation);
  if (target.empty()) {
    throw fs::filesystem_error("cannot resolve the destination folder", to,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // Listed before the destination is made, so that copying a folder into
  // itself copies what was there instead of recursing into the copy.
  std::vector<std::string> entries;
  GetFileList(GetNativePathString(GetAbsolutePath(from, fromLocation)) + "/*", entries);
  RequireParentFolder(target);
  fs::create_directory(target);
  for (const std::string& name : entries) Copy(from / name, fromLocation, to / name, toLocation);
}

void FileSystem::Delete(const Path& path, Location::Type location) {
  if (location == Location::Resources) return;
  const Path target = location == Location::WorkingDir ? path : LocationPath(path, location);
  std::error_code error;
  if (IsRegularFileOnDisk(target)) {
    fs::remove(target, error);
  } else if (IsFolderOnDisk(target)) {
    fs::remove_all(target, error);
  }
}

bool FileSystem::Rename(const Path& from, const Path& to, Location::Type location) {
  if (location == Location::Resources) return false;
  const bool inWorkingDir = location == Location::WorkingDir;
  const Path source = inWorkingDir ? from : LocationPath(from, location);
  const Path destination = inWorkingDir ? to : LocationPath(to, location);
  if (!IsRegularFileOnDisk(source) && !IsFolderOnDisk(source)) return false;
  std::error_code error;
  fs::rename(source, destination, error);
  return !error;
}

bool FileSystem::MkDir(const Path& path) {
  RequireParentFolder(path);
  return fs::create_directory(path);
}

void FileSystem::GrantAllUsersFilePermission(const Path& path) {
  std::error_code error;
  // Read, never write: the shared files decide which projects and files
  // the engine opens, renames and deletes, so no other account may change
  // them.
  fs::perms granted = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
  if (IsFolderOnDisk(path)) granted |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(path, granted, fs::perm_options::add, error);
}

std::string FileSystem::GenDateTimeSecStr() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatDateTimeSec(local);
}

std::string FileSystem::GenDateTimeSecStrGMT() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return FormatDateTimeSec(utc);
}

}  // namespace VF
