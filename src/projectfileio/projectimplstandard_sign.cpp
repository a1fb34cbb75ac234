// Signing, encryption and unsigning of a native volume file. The file is
// never changed where it lies: every record is checked first, the
// rewritten file goes to a copy in the same folder, reaches the disk, and
// replaces the volume file in one rename, so a failure or a crash at any
// point leaves the old file or the new one, whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "misc/base64.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "misc/sha256.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio_signkeys.h"
#include "projectfileio/reportcheck.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

// One record a rewrite changes: its body is XORed with the keystream of
// its octree path.
struct RecordSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // body bytes
  std::int32_t path = 0;
};

namespace {

constexpr std::size_t k_keyBlockSize = 160;
constexpr std::size_t k_fullHashAreaSize = 256;
constexpr std::uint64_t k_archiveSizeField = 8;
// A multiple of 8, so that a body scrambled piece by piece gets the
// keystream it would get in one piece.
constexpr std::uint64_t k_copyPiece = std::uint64_t{4} << 20;
constexpr std::uint32_t k_publisherFlags = IO_SIGNED | HAS_EMBEDDED_VXM | HAS_FULL_HASH | IO_SELF_SIGNED;
constexpr std::uint32_t k_anySigningFlag = k_publisherFlags | IO_SIGNED_CUSTOM_KEY;

std::string ErrnoText() { return std::strerror(errno); }

bool ReadAt(int fd, char* data, std::uint64_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, static_cast<std::size_t>(size), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::uint64_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::uint32_t LoadU32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::uint64_t LoadU64(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void StoreU32(char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void StoreU64(char* bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A read-only descriptor that closes itself.
class InputFile {
 public:
  explicit InputFile(const VF::Path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int Fd() const { return m_fd; }
  bool Size(std::uint64_t& size) const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

 private:
  int m_fd;
};

// A file written under a temporary name beside its target; Commit makes it
// durable and renames it over the target; without a Commit the temporary
// file is removed.
class DurableCopy {
 public:
  DurableCopy(VF::Path target, VF::Path temporary, bool hashIt)
      : m_target(std::move(target)), m_temporary(std::move(temporary)), m_hashIt(hashIt) {
    if (m_hashIt) m_hasher.init();
  }
  ~DurableCopy() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && m_opened) ::unlink(m_temporary.c_str());
  }
  DurableCopy(const DurableCopy&) = delete;
  DurableCopy& operator=(const DurableCopy&) = delete;

  bool Open(mode_t mode) {
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (m_fd < 0) return Fail("cannot be created (" + ErrnoText() + ")");
    m_opened = true;
    ::fchmod(m_fd, mode);
    return true;
  }

  bool Write(const char* data, std::uint64_t size) {
    if (m_hashIt) {
      for (std::uint64_t done = 0; done < size;) {
        const auto piece = static_cast<unsigned int>(std::min<std::uint64_t>(size - done, 1u << 30));
        m_hasher.update(reinterpret_cast<const unsigned char*>(data + done), piece);
        done += piece;
      }
    }
    while (size > 0) {
      const ssize_t put = ::write(m_fd, data, static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30)));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Fail("could not be written (" + (put < 0 ? ErrnoText() : std::string("no bytes taken")) + ")");
      data += put;
      size -= static_cast<std::uint64_t>(put);
      m_written += static_cast<std::uint64_t>(put);
    }
    return true;
  }

  std::uint64_t Written() const { return m_written; }

  // 64 lowercase hex digits of what was written so far.
  std::string HexDigest() {
    unsigned char digest[SHA256::DIGEST_SIZE];
    m_hasher.final(digest);
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
      text.push_back(digits[byte >> 4]);
      text.push_back(digits[byte & 15]);
    }
    return text;
  }

  bool Commit() {
    if (::fsync(m_fd) != 0) return Fail("could not be made durable (" + ErrnoText() + ")");
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail("could not be closed (" + ErrnoText() + ")");
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
      return Fail("could not replace " + m_target.string() + " (" + ErrnoText() + ")");
    }
    m_committed = true;
    // The rename itself must survive a power loss.
    const int folder = ::open(m_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
    return true;
  }

  const std::string& Problem() const { return m_problem; }

 private:
  bool Fail(const std::string& what) {
    if (m_problem.empty()) m_problem = "the copy " + m_temporary.string() + " " + what;
    return false;
  }

  VF::Path m_target;
  VF::Path m_temporary;
  bool m_hashIt;
  SHA256 m_hasher;
  int m_fd = -1;
  bool m_opened = false;
  bool m_committed = false;
  std::uint64_t m_written = 0;
  std::string m_problem;
};

// Copies [begin, end) of `source` into `copy`, XORed with the keystream of
// `state` when one is given.
bool CopyRange(int source, std::uint64_t begin, std::uint64_t end, DurableCopy& copy, ScrambleState* state,
               std::string& buffer, std::string& problem) {
  while (begin < end) {
    const std::uint64_t piece = std::min(end - begin, k_copyPiece);
    buffer.resize(static_cast<std::size_t>(piece));
    if (!ReadAt(source, buffer.data(), piece, begin)) {
      problem = "its bytes at " + std::to_string(begin) + " cannot be read";
      return false;
    }
    if (state != nullptr) ScrambleApply(buffer.data(), buffer.size(), *state);
    if (!copy.Write(buffer.data(), piece)) {
      problem = copy.Problem();
      return false;
    }
    begin += piece;
  }
  return true;
}

// Checks the record of every block the table names, before a byte is
// written: marker, size, end marker, and that it lies between the headers
// and the table without overlapping another. A record that several entries
// share (frames repeated by dummy time points) is listed once, so that it
// is scrambled once.
bool CollectRecords(int fd, const BlockIndex& index, int frames, std::uint64_t tableOffset,
                    std::vector<RecordSpan>& spans, std::string& problem) {
  std::map<std::uint64_t, std::int32_t> paths;
  const auto perFrame = static_cast<std::uint64_t>(index.blocksPerFrame);
  for (std::uint64_t frame = 0; frame < static_cast<std::uint64_t>(frames); ++frame) {
    for (std::uint64_t path = 0; path < perFrame; ++path) {
      const std::uint64_t entry = path + frame * perFrame;
      const std::uint64_t offset = entry < index.offsets.size() ? index.offsets[entry] : 0;
      if (offset == 0) {
        problem = "the block table names no record for frame " + std::to_string(frame) + ", path " + std::to_string(path);
        return false;
      }
      const auto [it, added] = paths.emplace(offset, static_cast<std::int32_t>(path));
      if (!added && it->second != static_cast<std::int32_t>(path)) {
        // Its body is scrambled for one path; reading it as another would
        // give garbage.
        problem = "the record at " + std::to_string(offset) + " is named for two octree paths (" +
                  std::to_string(it->second) + " and " + std::to_string(path) + ")";
        return false;
      }
    }
  }
  spans.clear();
  spans.reserve(paths.size());
  std::uint64_t previousEnd = k_firstRecordOffset;
  for (const auto& [offset, path] : paths) {
    char header[20];
    if (offset < previousEnd || offset > tableOffset || tableOffset - offset < k_recordOverhead ||
        !ReadAt(fd, header, sizeof header, offset)) {
      problem = "the record at " + std::to_string(offset) + " lies outside the records or overlaps another";
      return false;
    }
    const std::int32_t size = static_cast<std::int32_t>(LoadU32(header + 4));
    if (LoadU32(header) != BlockStart) {
      problem = "the record at " + std::to_string(offset) + " has no BlockStart marker";
      return false;
    }
    if (size < 1 || size > k_maxRecordBodySize ||
        static_cast<std::uint64_t>(size) > tableOffset - offset - k_recordOverhead) {
      problem = "the record at " + std::to_string(offset) + " has the bad block size " + std::to_string(size);
      return false;
    }
    char marker[4];
    const std::uint64_t bodyOffset = offset + 20;
    if (!ReadAt(fd, marker, sizeof marker, bodyOffset + static_cast<std::uint64_t>(size)) ||
        LoadU32(marker) != BlockEnd) {
      problem = "the record at " + std::to_string(offset) + " has no BlockEnd marker after its body";
      return false;
    }
    spans.push_back({offset, static_cast<std::uint64_t>(size), path});
    previousEnd = bodyOffset + static_cast<std::uint64_t>(size) + 4;
  }
  return true;
}

// Writes the file's bytes up to `tableEnd` with a new version word, every
// listed body and the table (all but its last 12 bytes) XORed with the
// keystream of `key`: scrambling a plain file, descrambling a signed one.
bool CopyWithKey(int fd, std::int32_t magic, std::uint32_t version, const std::vector<RecordSpan>& spans,
                 std::uint64_t tableOffset, std::uint64_t tableEnd, const std::string& key, DurableCopy& copy,
                 std::string& problem) {
  std::string buffer;
  char first[k_firstHeaderSize];
  StoreU32(first, static_cast<std::uint32_t>(magic));
  StoreU32(first + 4, version);
  if (!copy.Write(first, sizeof first)) {
    problem = copy.Problem();
    return false;
  }
  std::uint64_t position = k_firstHeaderSize;
  for (const RecordSpan& span : spans) {
    const std::uint64_t bodyOffset = span.offset + 20;
    if (!CopyRange(fd, position, bodyOffset, copy, nullptr, buffer, problem)) return false;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    ProjectScrambleSeeds(key, span.path, a, b);
    ScrambleState state;
    ScrambleStateFromSeed(state, a, b);
    if (!CopyRange(fd, bodyOffset, bodyOffset + span.size, copy, &state, buffer, problem)) return false;
    position = bodyOffset + span.size;
  }
  if (!CopyRange(fd, position, tableOffset, copy, nullptr, buffer, problem)) return false;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  ProjectScrambleSeeds(key, 0, a, b);
  ScrambleState state;
  ScrambleStateFromSeed(state, a, b);
  return CopyRange(fd, tableOffset, tableEnd - 12, copy, &state, buffer, problem) &&
         CopyRange(fd, tableEnd - 12, tableEnd, copy, nullptr, buffer, problem);
}

bool HasRoomFor(const VF::Path& folder, std::uint64_t bytes, std::string& problem) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return true;  // the writes will tell
  const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  if (available >= bytes) return true;
  problem = "its folder " + folder.string() + " has " + std::to_string(available) + " bytes free, and the copy needs " +
            std::to_string(bytes);
  return false;
}

mode_t ModeOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0644;
  return info.st_mode & 07777;
}

}  // namespace

struct ProjectImplStandard::SignJob {
  std::uint32_t flag = 0;
  std::string key;       // 32 bytes
  std::string keyBlock;  // 160 bytes; empty for a custom key
  VF::Path archive;      // embedded when not empty
};

BlockIndex ProjectImplStandard::TableForRewrite() {
  BlockIndex index;
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  index.offsets = m_index.offsets;
  index.blocksPerFrame = m_index.blocksPerFrame;
  index.indexOffset = m_index.indexOffset;
  return index;
}

bool ProjectImplStandard::PlanRewrite(int fd, const BlockIndex& index, std::uint64_t end, const char* tableMismatch,
                                      std::vector<RecordSpan>& spans, std::string& problem) {
  if (index.indexOffset + IndexTableBytes(index.offsets.size()) != end) {
    problem = tableMismatch;
    return false;
  }
  if (CollectRecords(fd, index, m_mainHeader.frames, index.indexOffset, spans, problem)) return true;
  m_status.store(PS_INVALID);
  VX_REPORT_UNLESS(false, "result", "Specified file is corrupted.");
  return false;
}

std::string ProjectImplStandard::GetProjectHashBytes() const { return Base64Decode(GetProjectHashBase64()); }

bool ProjectImplStandard::RewriteSigned(const SignJob& job) {
  const std::string volume = m_vxgPath.string();
  auto refuse = [&](const std::string& problem) {
    Print(2, "%s was left as it was: %s", volume.c_str(), problem.c_str());
    return false;
  };
  if (m_status.load() != PS_VALID) return refuse("it did not open as a valid volume");
  if ((m_firstHeader.version & k_anySigningFlag) != 0) return refuse("it is signed or encrypted already");
  if (job.key.size() != k_projectKeySize) return refuse("the project key does not hold 32 bytes");

  const InputFile source(m_vxgPath);
  std::uint64_t size = 0;
  if (!source.Size(size)) return refuse("it cannot be read (" + ErrnoText() + ")");
  const BlockIndex index = TableForRewrite();
  const std::uint64_t tableEnd = size;
  std::vector<RecordSpan> spans;
  std::string problem;
  if (!PlanRewrite(source.Fd(), index, size, "it holds bytes after its block index", spans, problem)) {
    return refuse(problem);
  }

  std::uint64_t archiveSize = 0;
  std::unique_ptr<InputFile> archive;
  if (!job.archive.empty()) {
    archive = std::make_unique<InputFile>(job.archive);
    if (!archive->Size(archiveSize)) return refuse("its metadata archive " + job.archive.string() + " cannot be read");
  }
  const std::uint64_t tail = job.keyBlock.size() + (archive ? archiveSize + k_archiveSizeField + k_fullHashAreaSize : 0);
  const VF::Path folder = m_vxgPath.parent_path();
  if (!HasRoomFor(folder, size + tail, problem)) return refuse(problem);

  const std::uint32_t version = m_firstHeader.version | job.flag | (archive ? HAS_EMBEDDED_VXM | HAS_FULL_HASH : 0);
  // Not a ".vxg" name: a copy left by a crash must not make the folder
  // hold two volume files.
  DurableCopy copy(m_vxgPath, folder / (m_projectName + ".vxg.signing"), archive != nullptr);
  if (!copy.Open(ModeOf(source.Fd()))) return refuse(copy.Problem());
  if (!CopyWithKey(source.Fd(), m_firstHeader.magicInt, version, spans, index.indexOffset, tableEnd, job.key, copy,
                   problem)) {
    return refuse(problem);
  }
  if (!job.keyBlock.empty() && !copy.Write(job.keyBlock.data(), job.keyBlock.size())) return refuse(copy.Problem());
  std::string fullHash(k_fullHashAreaSize, '\0');
  if (archive) {
    std::string buffer;
    char length[k_archiveSizeField];
    StoreU64(length, archiveSize);
    if (!CopyRange(archive->Fd(), 0, archiveSize, copy, nullptr, buffer, problem)) {
      return refuse(problem.rfind("the copy", 0) == 0 ? problem : "its metadata archive " + job.archive.string() + ": " + problem);
    }
    if (!copy.Write(length, sizeof length)) return refuse(copy.Problem());
    const std::string digest = copy.HexDigest();
    std::copy(digest.begin(), digest.end(), fullHash.begin());
    if (!copy.Write(fullHash.data(), fullHash.size())) return refuse(copy.Problem());
  }
  if (!copy.Commit()) return refuse(copy.Problem());

  // The handle follows the file it now names; the old one is gone.
  VF::FileHandle renamed = VF::FileSystem::OpenFile(m_vxgPath, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_file = std::move(renamed);
    m_appendOnly = false;
    m_firstHeader.version = version;
    m_isSigned = true;
    m_projectKey = job.key;
    m_keyBlock = job.keyBlock;
    if (archive) {
      m_fullHash = fullHash;
      m_metaArchivePath = job.archive;
    }
  }
  Print(0, "%s was rewritten signed (version word 0x%x).", volume.c_str(), version);
  return true;
}

bool ProjectImplStandard::CheckRewritable(std::string& problem) {
  const InputFile source(m_vxgPath);
  std::uint64_t size = 0;
  if (!source.Size(size)) {
    problem = "it cannot be read";
    return false;
  }
  std::vector<RecordSpan> spans;
  return PlanRewrite(source.Fd(), TableForRewrite(), size, "it holds bytes after its block index", spans, problem);
}

bool ProjectImplStandard::SelfSign() {
  SignJob job;
  job.flag = IO_SELF_SIGNED;
  job.key = SelfSigningKey();
  job.keyBlock = GetProjectHashBytes() + std::string(128, '\0');
  return SignWithArchive(job, true);
}

bool ProjectImplStandard::SignWithArchive(SignJob& job, bool orItsBackup) {
  job.archive = m_metaArchivePath;
  if (orItsBackup && !CanOpenArchive(job.archive)) {
    VF::Path backup = job.archive;
    backup.replace_extension(".bak");
    job.archive = backup;
  }
  if (!CanOpenArchive(job.archive)) {
    VX_REPORT_UNLESS(false, "zipfile.Valid()", "Can not open file %s", job.archive.string().c_str());
    job.archive.clear();
  }
  if (!RewriteSigned(job)) return false;
  // A signed project's meshes are read from its mesh archive.
  ZipMeshes();
  return true;
}

bool ProjectImplStandard::SignWithKeyMaterial(const std::string& key, const std::string& keyMaterial,
                                              const std::string& signature) {
  if (keyMaterial.size() < 64 || signature.size() < 64) {
    Print(2, "%s was left as it was: the key material and the signature must hold 64 bytes each.", m_vxgPath.string().c_str());
    return false;
  }
  SignJob job;
  job.flag = IO_SIGNED;
  job.key = key.substr(0, k_projectKeySize);
  job.keyBlock = GetProjectHashBytes() + keyMaterial.substr(0, 64) + signature.substr(0, 64);
  return SignWithArchive(job, false);
}

bool ProjectImplStandard::EncryptWithCustomKey(const std::string& key) {
  if (key.size() < k_projectKeySize) {
    VX_REPORT_UNLESS(false, "isKeyValid", "The encryption key is invalid.");
    return false;
  }
  SignJob job;
  job.flag = IO_SIGNED_CUSTOM_KEY;
  job.key = key.substr(0, k_projectKeySize);
  return RewriteSigned(job);
}

bool ProjectImplStandard::Unsign() {
  const std::string volume = m_vxgPath.string();
  auto refuse = [&](const std::string& problem) {
    Print(2, "%s was not unsigned and is left as it was: %s", volume.c_str(), problem.c_str());
    return false;
  };
  const std::uint32_t version = m_firstHeader.version;
  if (m_status.load() != PS_VALID) return refuse("it did not open as a valid volume");
  if ((version & (IO_SIGNED | IO_SELF_SIGNED)) == 0 || (version & IO_SIGNED_CUSTOM_KEY) != 0) {
    return refuse("it is not a signed or self-signed project");
  }
  const InputFile source(m_vxgPath);
  std::uint64_t end = 0;
  if (!source.Size(end)) return refuse("it cannot be read (" + ErrnoText() + ")");
  // CreateIndex has checked the tail already; what it found is found again
  // here, from the file this operation reads.
  const std::uint64_t tail = ((version & HAS_FULL_HASH) != 0 ? k_fullHashAreaSize : 0) +
                             ((version & HAS_EMBEDDED_VXM) != 0 ? k_archiveSizeField : 0) + k_keyBlockSize;
  if (end < k_firstRecordOffset + tail) return refuse("it is too short for its tail");
  if ((version & HAS_FULL_HASH) != 0) end -= k_fullHashAreaSize;
  std::uint64_t archiveOffset = 0;
  std::uint64_t archiveSize = 0;
  if ((version & HAS_EMBEDDED_VXM) != 0) {
    char length[k_archiveSizeField];
    if (!ReadAt(source.Fd(), length, sizeof length, end - k_archiveSizeField)) return refuse("its archive length cannot be read");
    archiveSize = LoadU64(length);
    if (archiveSize > end - k_archiveSizeField - k_keyBlockSize - k_firstRecordOffset) {
      return refuse("its archive length is wrong");
    }
    archiveOffset = end - k_archiveSizeField - archiveSize;
    end = archiveOffset;
  }
  end -= k_keyBlockSize;
  const BlockIndex index = TableForRewrite();
  const std::uint64_t tableEnd = end;
  std::vector<RecordSpan> spans;
  std::string problem;
  if (!PlanRewrite(source.Fd(), index, end, "its block index does not end where its tail begins", spans, problem)) {
    return refuse(problem);
  }
  const VF::Path folder = m_vxgPath.parent_path();
  if (!HasRoomFor(folder, end + archiveSize, problem)) return refuse(problem);

  DurableCopy copy(m_vxgPath, folder / "tempUnsigned.vxg", false);
  if (!copy.Open(ModeOf(source.Fd()))) return refuse(copy.Problem());
  const std::uint32_t unsignedVersion = version & ~k_publisherFlags;
  if (!CopyWithKey(source.Fd(), m_firstHeader.magicInt, unsignedVersion, spans, index.indexOffset, tableEnd,
                   m_projectKey, copy, problem)) {
    return refuse(problem);
  }
  const VF::Path archivePath = m_projectFolder / (m_projectName + ".vxm");
  if (archiveSize > 0 || (version & HAS_EMBEDDED_VXM) != 0) {
    // The archive first: a crash before the volume's rename leaves the
    // signed file, which reads its own embedded copy.
    DurableCopy archiveCopy(archivePath, m_projectFolder / (m_projectName + ".vxm.tmp"), false);
    std::string buffer;
    if (!archiveCopy.Open(0644) ||
        !CopyRange(source.Fd(), archiveOffset, archiveOffset + archiveSize, archiveCopy, nullptr, buffer, problem) ||
        !archiveCopy.Commit()) {
      return refuse(problem.empty() ? archiveCopy.Problem() : problem);
    }
  }
  if (!copy.Commit()) return refuse(copy.Problem());
  if ((version & HAS_EMBEDDED_VXM) != 0) {
    // The next opening restores the database from the archive just put back.
    const VF::Path databaseFolder(m_dbAccessor.GetPath());
    if (!m_dbAccessor.IsOpen() && !databaseFolder.empty() &&
        VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir) && !IsDatabaseFolderHeld(databaseFolder)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
  }

  VF::FileHandle renamed = VF::FileSystem::OpenFile(m_vxgPath, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_file = std::move(renamed);
    m_appendOnly = false;
    m_firstHeader.version = unsignedVersion;
    m_isSigned = false;
    m_projectKey.clear();
    m_keyBlock.clear();
    m_fullHash.assign(k_fullHashAreaSize, '\0');
    m_metaArchivePath = archivePath;
  }
  RemoveExtractedArchive();
  Print(0, "%s was unsigned.", volume.c_str());
  return true;
}

VF::Path ProjectImplStandard::MakePrivateFolder() {
  const VF::Path base = VF::FileSystem::GetAbsolutePath("", VF::Location::Temp);
  std::error_code error;
  std::filesystem::create_directories(base, error);
  std::string pattern = (base / "voxmira-project-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Print(2, "No private folder can be made under %s for the embedded metadata archive: %s", base.string().c_str(),
          ErrnoText().c_str());
    return VF::Path();
  }
  return VF::Path(pattern);
}

bool ProjectImplStandard::OpenKeyBlock(std::uint64_t& end, bool selfSigned, bool customKey, const std::string& key) {
  if (selfSigned || !customKey) {
    if (end < k_firstRecordOffset + k_keyBlockSize) {
      VXASSERT(end >= k_firstRecordOffset + k_keyBlockSize, "Specified file is corrupted.");
      RefuseOpening("it is too short to hold its key block");
      return false;
    }
    end -= k_keyBlockSize;
  }
  if (selfSigned) {
    // Its key block is not read: nothing in it is checked.
    m_keyBlock.clear();
    m_projectKey = SelfSigningKey();
    return true;
  }
  if (customKey) {
    if (key.size() < k_projectKeySize) {
      // A shorter key would scramble with bytes that are not the key's.
      VXASSERT(key.size() >= k_projectKeySize, "The project key must hold 32 bytes.");
      RefuseOpening("the key it was opened with does not hold 32 bytes");
      return false;
    }
    m_projectKey = key.substr(0, k_projectKeySize);
    return true;
  }
  std::string block(k_keyBlockSize, '\0');
  m_file.Seek(static_cast<std::size_t>(end));
  if (!m_file.Read(block.data(), block.size())) {
    VXASSERT(false, "Specified file is corrupted.");
    RefuseOpening("its key block cannot be read");
    return false;
  }
  const int result = Platform::EdVerify(block.substr(96, 64), block.substr(0, 32), PublisherPublicKey()) ? 1 : 0;
  std::optional<std::string> projectKey;
  if (result == 1) projectKey = PublisherProjectKey(block.substr(32, 64));
  if (result != 1) {
    VXASSERT(result == 1, "Signature is broken.");
    RefuseOpening("the publisher's signature in its key block does not verify");
    return false;
  }
  if (!projectKey) {
    // A small-order or malformed key would give a key every reader knows.
    VXASSERT(projectKey.has_value(), "Signature is broken.");
    RefuseOpening("no project key can be derived from the key material of its key block");
    return false;
  }
  m_keyBlock = block;
  m_projectKey = *projectKey;
  Platform::WipeSecret(*projectKey);
  return true;
}

void ProjectImplStandard::RemoveExtractedArchive() {
  if (m_extractFolder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_extractFolder, error);
  m_extractFolder.clear();
}

}  // namespace ProjectIO
