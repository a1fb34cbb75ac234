#include "platform/fileattributes.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace Platform {

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FileAttributeQuery QueryFileAttributes(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty()) return FileAttributeQuery::OtherFailure;
  struct stat info {};
  if (::stat(text.c_str(), &info) == 0) return FileAttributeQuery::Found;
  if (errno != ENOENT) return FileAttributeQuery::OtherFailure;
  // ENOENT also covers a missing folder on the way; only a missing last
  // component in a folder that exists is "no such file". A relative name
  // without a folder part lies in the working directory.
  const std::filesystem::path parent = path.parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  return IsFolder(folder) ? FileAttributeQuery::FileNotFound : FileAttributeQuery::OtherFailure;
}

}  // namespace Platform
