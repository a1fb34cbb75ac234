#pragma once
// The attribute query that callers make before they show or open a file:
// it tells "there is no such file" apart from every other reason a file's
// attributes cannot be read. Only the first is a reason to give up; a path
// whose folder is missing, one that cannot be searched, or a name too long
// for the file system is left to whatever opens it next.
#include <filesystem>

namespace Platform {

enum class FileAttributeQuery {
  // The attributes were read: something (a file, a folder, ...) is there.
  Found,
  // The folder that would hold it exists, but the name is not in it.
  FileNotFound,
  // Any other failure: a missing parent folder, no permission, a name the
  // file system cannot take, an empty path.
  OtherFailure,
};

FileAttributeQuery QueryFileAttributes(const std::filesystem::path& path);

}  // namespace Platform
