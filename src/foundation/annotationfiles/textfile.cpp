/*
 * Opens, writes and reads annotation files whole, turning a failure into a log line or a reason
 * for the caller. Writing takes two steps: OpenForWriting gives a handle whose validity the caller
 * must check, and WriteWhole then sends the text through it and flushes.
 */
#include "foundation/annotationfiles/textfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace AnnotationFiles {

namespace {

bool IsFolder(const VF::Path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

VF::FileHandle OpenForWriting(const VF::Path& path, const char* kind) {
  // Cleared first, so that a nonzero value afterwards comes from this attempt and not from an
  // earlier call. It is copied before the message is built, since those calls may change it.
  errno = 0;
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (!file.Valid()) {
    const int error = errno;
    Print(2, "The %s file %s cannot be opened for writing (%s).", kind, path.string().c_str(),
          IsFolder(path) ? "it is a folder" : (error != 0 ? std::strerror(error) : "refused"));
  }
  return file;
}

bool WriteWhole(const VF::Path& path, VF::FileHandle& file, const std::string& text, const char* kind) {
  errno = 0;
  // Empty text skips the write but is still flushed; after a failed write the flush is not tried.
  const bool written = (text.empty() || file.Write(text.data(), text.size())) && file.Flush();
  if (!written) {
    const int error = errno;
    Print(2, "The %s file %s could not be written whole (%s).", kind, path.string().c_str(),
          error != 0 ? std::strerror(error) : "the write was refused");
  }
  return written;
}

bool ReadWholeFile(const VF::Path& path, std::string& text, const char*& problem, const char* kind) {
  problem = nullptr;
  // Tested before opening, because some platforms let a folder be opened for reading and fail only
  // later.
  if (IsFolder(path)) {
    problem = "it is a folder";
    return false;
  }
  errno = 0;
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) {
    const int error = errno;
    // The text from strerror may be overwritten by a later strerror call, so the caller should use
    // or copy it promptly.
    problem = error != 0 ? std::strerror(error) : "no such file";
    return false;
  }
  const std::size_t size = file.GetSize();
  text.assign(size, '\0');
  file.Seek(0);
  std::size_t count = 0;
  // An empty file skips the read and succeeds with empty text. After a failed read the text keeps
  // its full size, so its content must not be used.
  if (size > 0 && !file.Read(text.data(), size, &count)) {
    Print(2, "The %s file %s cannot be read (%zu of %zu bytes came).", kind, path.string().c_str(), count, size);
    return false;
  }
  return true;
}

}  // namespace AnnotationFiles
