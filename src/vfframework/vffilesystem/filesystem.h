#pragma once
// Where the engine finds and opens every file. A file is named by a path and
// a location: resources (location 0) are looked up in the mounted archives
// first and then in the resource search folders, so that shaders, screens,
// fonts and materials may ship packed or lie loose on disk during
// development; the other locations name per-user and machine folders, always
// below a product subfolder "Voxmira", or the path as given.
//
// Missing files are reported through results. The file-system exceptions
// (std::filesystem::filesystem_error) that callers must expect are those of
// creating folders in OpenFile and MkDir, of IsNonEmptyFile on a resource
// that only an archive holds, and of Copy when the destination's parent
// cannot be resolved. Nothing here logs except DumpSystemPaths.
//
// The search-folder and archive lists are filled at start-up and only read
// afterwards: adding to them while other threads open files is not supported.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"
#include "vfframework/vffilesystem/zipreader.h"

namespace VF {

class VOXMIRA_API Location {
 public:
  // Stored by hosts: never renumber. Fixed to int so that any id a host
  // passes is a value of the type (ids outside the table resolve to ".").
  enum Type : int {
    Resources = 0,
    RoamingAppData = 1,
    LocalAppData = 2,
    UserPictures = 3,
    UserVideos = 4,
    ProgramData = 5,
    ProgramFiles = 6,
    Documents = 7,
    Temp = 8,
    WorkingDir = 9,
    UserMusic = 10,
    User = 11,
    InstallationDir = 12,
  };
};

class VOXMIRA_API FileSystem {
 public:
  // The process-wide lists; order of addition is the search order and
  // neither is ever shortened.
  struct State {
    std::vector<Path> searchPaths;
    std::vector<ZipReaderPtr> archives;
  };
  static State& GetState();

  static void AddResourcesSearchPath(const Path& path);
  static void AddArchive(ZipReaderPtr archive);
  // Logs the base folders of the per-user and machine locations.
  static void DumpSystemPaths();

  // Under a per-user or machine location this creates the product folder and
  // the file's folders even for reading, and a path without extension names
  // a folder, which is created too (throwing when a file of that name is
  // there). Archive entries ignore `mode`.
  static FileHandle OpenFile(const Path& path, IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);
  static FileHandle OpenFile(const std::string& path, IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);
  static FileHandle OpenFile(const char* path, IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);
  // Resources, then the working directory, then LocalAppData.
  static FileHandle OpenFileAuto(const Path& path, IFile::MODE mode = IFile::FILE_READ);

  // An absolute path unchanged; for resources the archive path itself or the
  // search-folder path, for the working directory the absolute path, each
  // empty when nothing is there; otherwise the location's folder joined with
  // the path, unchecked.
  static Path GetAbsolutePath(const Path& path, Location::Type location);
  static std::string GetNativePathString(const Path& path);
  // The parent folder's text ending in "/", to which a file name can be
  // appended; "./" for a path without a parent folder.
  static std::string GetNativeParentPathString(const Path& path);
  // @throw std::range_error on bytes that are not UTF-8.
  static Path GetPathFromBytes(const std::uint8_t* bytes);

  static bool IsFile(const Path& path, Location::Type location = Location::Resources);
  static bool IsDirectory(const Path& path, Location::Type location = Location::Resources);
  static bool IsNonEmptyFile(const Path& path, Location::Type location = Location::Resources);
  // Whether a file's data is on this machine. Linux has no cloud
  // placeholders, so this is whether the file (not a folder) is there.
  static bool IsLocal(const Path path, Location::Type location = Location::Resources);
  // True while some process has the file open for writing, and for a file
  // that does not exist.
  static bool IsBeingWritten(const Path& path);
  // All three receive the last-write time of the file found as a resource
  // would be (an archive member gives the archive's own time), or, failing
  // that, of `path` itself; left unchanged when nothing is found.
  static void GetTimes(const Path& path, std::time_t& a, std::time_t& b, std::time_t& c);
  // Appends the names matching the last component of `pattern` in its folder
  // part: on disk (skipping files being written), else in the first archive
  // holding that folder (files only), else in the first search folder
  // holding it. False when no such folder is found.
  static bool GetFileList(const std::string& pattern, std::vector<std::string>& names,
                          bool sortByCreation = false);

  // Copies a file (out of an archive too) or, recursively, a folder. A file
  // appears at its destination whole or not at all: another process copying
  // to the same place (two instances sharing the temporary folder) or
  // reading it meanwhile never sees a part of it.
  static void Copy(const Path& from, Location::Type fromLocation, const Path& to,
                   Location::Type toLocation = Location::WorkingDir);
  // Resources are never deleted.
  static void Delete(const Path& path, Location::Type location);
  static bool Rename(const Path& from, const Path& to, Location::Type location);
  // True when created, false when it was there already.
  // @throw std::filesystem::filesystem_error when the parent folder is missing.
  static bool MkDir(const Path& path);
  // Lets every user read the file (and enter a folder); only the owner
  // writes. Failures are ignored.
  static void GrantAllUsersFilePermission(const Path& path);

  // "YYYY-MM-DD_hh-mm-ss", local time and UTC.
  static std::string GenDateTimeSecStr();
  static std::string GenDateTimeSecStrGMT();
};

// The stamp of GenDateTimeSecStr for a broken-down time.
VOXMIRA_API std::string FormatDateTimeSec(const std::tm& time);

}  // namespace VF
