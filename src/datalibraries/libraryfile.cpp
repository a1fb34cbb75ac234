/*
 * Reads and replaces one library file while guarding a copy that could not be understood. Read
 * only reports what it found; the owner parses the bytes and then calls MarkDamaged or MarkLoaded,
 * which set the flag that Write obeys. Read and Write both record the file's identity, against
 * which ChangedSinceLastUse compares the disk.
 */
#include "datalibraries/libraryfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "configsettings/durablereplace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "datalibraries\\libraryfile";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

LibraryFile::Identity IdentityOf(const struct stat& status) {
  LibraryFile::Identity identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = static_cast<std::uint64_t>(status.st_size);
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
  identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return identity;
}

// The whole file through one descriptor, so that what is checked against
// the bound is what is read.
bool ReadWhole(const VF::Path& path, std::string& bytes, std::string& problem, LibraryFile::Identity& identity,
               bool& missing) {
  missing = false;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    // Only a file that does not exist counts as missing; one that exists but may not be opened is
    // reported by Read as Damaged.
    missing = errno == ENOENT;
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    // `status` starts zeroed, so a failed fstat falls to the second wording.
    problem = S_ISDIR(status.st_mode) ? "is a folder, not a file" : "is not a plain file";
    ::close(file);
    return false;
  }
  identity = IdentityOf(status);
  // Tested before the buffer is sized, so an oversized file costs no memory. A file of exactly
  // 268435456 bytes is still read.
  if (identity.size > LibraryFile::k_maxBytes) {
    problem = "holds " + std::to_string(identity.size) + " bytes, more than a library file's " +
              std::to_string(LibraryFile::k_maxBytes) + "-byte bound";
    ::close(file);
    return false;
  }
  bytes.assign(identity.size, '\0');
  std::size_t done = 0;
  // read may deliver fewer bytes than asked for, so it is repeated until the size fstat gave is
  // reached; an interrupted call is simply retried.
  while (done < bytes.size()) {
    const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
      ::close(file);
      return false;
    }
    // The file shrank after fstat; the resize below drops the zero bytes that were never filled.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(file);
  return true;
}

}  // namespace

LibraryFile::LibraryFile(VF::Path path, std::string what) : m_path(std::move(path)), m_what(std::move(what)) {}

VF::Path LibraryFile::TemporaryPath() const { return VF::Path(m_path.native() + ".tmp"); }

LibraryFile::Identity LibraryFile::CurrentIdentity() const {
  struct stat status {};
  // Any stat failure, not just a missing file, gives the default identity with `exists` false.
  return ::stat(m_path.c_str(), &status) == 0 ? IdentityOf(status) : Identity();
}

LibraryFile::ReadResult LibraryFile::Read(std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  Identity identity;
  bool missing = false;
  const bool read = ReadWhole(m_path, bytes, problem, identity, missing);
  // Stored after a failed read too, so a file refused for its size does not count as changed until
  // it is touched again. The damaged flag stays as it was, even when the result is Missing.
  m_identity = identity;
  if (read) return ReadResult::Read;
  bytes.clear();
  return missing ? ReadResult::Missing : ReadResult::Damaged;
}

void LibraryFile::MarkDamaged(const std::string& problem) {
  m_damaged = true;
  m_problem = problem;
  m_copy = ConfigSettings::CopyDamagedFileAside(m_path);
  const std::string kept =
      m_copy.empty() ? std::string("it is left as it is") : "it is left as it is, with a copy in " + m_copy.native();
  Print(1, "Failed to parse %s: %s: %s; %s, and nothing is saved over it until it loads", m_what.c_str(),
        m_path.c_str(), problem.c_str(), kept.c_str());
  Trailer(__LINE__);
}

void LibraryFile::MarkLoaded() {
  m_damaged = false;
  m_problem.clear();
  m_copy.clear();
}

bool LibraryFile::Write(const std::string& bytes) {
  if (m_damaged) {
    Print(2, "The %s %s is not saved: the file was found damaged (%s) and is kept until it loads again",
          m_what.c_str(), m_path.c_str(), m_problem.c_str());
    Trailer(__LINE__);
    return false;
  }
  // The replace logs its own one line: the file, the step and the reason.
  if (!ConfigSettings::ReplaceFileDurably(m_path, TemporaryPath(), bytes)) return false;
  VF::FileSystem::GrantAllUsersFilePermission(m_path);
  // The replaced file has a new identity; without taking it here, ChangedSinceLastUse would report
  // the owner's own write as a change from elsewhere.
  m_identity = CurrentIdentity();
  return true;
}
