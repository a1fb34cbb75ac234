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
    missing = errno == ENOENT;
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = S_ISDIR(status.st_mode) ? "is a folder, not a file" : "is not a plain file";
    ::close(file);
    return false;
  }
  identity = IdentityOf(status);
  if (identity.size > LibraryFile::k_maxBytes) {
    problem = "holds " + std::to_string(identity.size) + " bytes, more than a library file's " +
              std::to_string(LibraryFile::k_maxBytes) + "-byte bound";
    ::close(file);
    return false;
  }
  bytes.assign(identity.size, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
      ::close(file);
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(file);
  return true;
}

// Whether two files hold the same bytes, read a block at a time: a
// damaged file may be larger than any library file is allowed to be.
bool SameContents(const VF::Path& first, const VF::Path& second) {
  std::error_code error;
  const auto size = std::filesystem::file_size(first, error);
  if (error || std::filesystem::file_size(second, error) != size || error) return false;
  const int a = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = a >= 0 && b >= 0;
  std::string blockA(1 << 20, '\0'), blockB(1 << 20, '\0');
  while (same) {
    const ssize_t gotA = ::read(a, blockA.data(), blockA.size());
    if (gotA <= 0) {
      same = gotA == 0;
      break;
    }
    std::size_t gotB = 0;
    while (gotB < static_cast<std::size_t>(gotA)) {
      const ssize_t got = ::read(b, blockB.data() + gotB, static_cast<std::size_t>(gotA) - gotB);
      if (got <= 0) break;
      gotB += static_cast<std::size_t>(got);
    }
    same = gotB == static_cast<std::size_t>(gotA) && std::memcmp(blockA.data(), blockB.data(), gotB) == 0;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

// A copy of `from` that appears at `to` whole or not at all.
bool CopyWhole(const VF::Path& from, const VF::Path& to) {
  const VF::Path partial(to.native() + ".tmp");
  std::error_code error;
  std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(partial, to, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

}  // namespace

LibraryFile::LibraryFile(VF::Path path, std::string what) : m_path(std::move(path)), m_what(std::move(what)) {}

VF::Path LibraryFile::TemporaryPath() const { return VF::Path(m_path.native() + ".tmp"); }

LibraryFile::Identity LibraryFile::CurrentIdentity() const {
  struct stat status {};
  return ::stat(m_path.c_str(), &status) == 0 ? IdentityOf(status) : Identity();
}

LibraryFile::ReadResult LibraryFile::Read(std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  Identity identity;
  bool missing = false;
  const bool read = ReadWhole(m_path, bytes, problem, identity, missing);
  m_identity = identity;
  if (read) return ReadResult::Read;
  bytes.clear();
  return missing ? ReadResult::Missing : ReadResult::Damaged;
}

void LibraryFile::MarkDamaged(const std::string& problem) {
  m_damaged = true;
  m_problem = problem;
  m_copy.clear();
  const VF::Path folder = m_path.parent_path();
  const std::string stem = m_path.filename().native() + ".damaged-";
  std::error_code error;
  if (std::filesystem::is_regular_file(m_path, error)) {
    // One copy per distinct content: a second failed load of the same
    // bytes points at the copy made the first time.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = item.path().filename().native();
      const bool partial = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
      if (name.rfind(stem, 0) == 0 && !partial && item.is_regular_file(error) && SameContents(item.path(), m_path)) {
        m_copy = item.path();
        break;
      }
    }
    if (m_copy.empty()) {
      // Never over an earlier copy: the name is new.
      const std::string base = stem + VF::FileSystem::GenDateTimeSecStr();
      VF::Path candidate = folder / base;
      for (int suffix = 2; std::filesystem::exists(candidate, error) && suffix <= 1000; ++suffix)
        candidate = folder / (base + "-" + std::to_string(suffix));
      if (CopyWhole(m_path, candidate)) m_copy = candidate;
    }
  }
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
  m_identity = CurrentIdentity();
  return true;
}
