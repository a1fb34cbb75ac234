#include "vfframework/vffilesystem/nativefile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace VF {

const char* NativeFile::ModeString(int mode) {
  // Binary modes without ",ccs=UNICODE": glibc would read that suffix as a
  // request for a wide-oriented stream, and every stream here moves bytes.
  switch (mode) {
    case FILE_READ: return "rb";
    case FILE_WRITE: return "wb";
    case FILE_APPEND: return "ab";
    case FILE_APPEND_PLUS: return "a+b";
    case FILE_READ_UPDATE: return "r+b";
    case FILE_WRITE_UPDATE: return "w+b";
    case FILE_APPEND_UPDATE: return "w+b";
    default: return nullptr;
  }
}

NativeFile::NativeFile(const Path& path, MODE mode) { Open(path, mode); }

NativeFile::~NativeFile() { Close(); }

void NativeFile::Close() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

bool NativeFile::Open(const Path& path, MODE mode) {
  Close();
  const char* modeString = ModeString(mode);
  if (modeString == nullptr) return false;
  m_file = std::fopen(path.c_str(), modeString);
  return m_file != nullptr;
}

void NativeFile::Seek(std::size_t position) const {
  if (m_file != nullptr) fseeko(m_file, static_cast<off_t>(position), SEEK_SET);
}

std::size_t NativeFile::Tell() const {
  if (m_file == nullptr) return 0;
  const off_t position = ftello(m_file);
  return position < 0 ? 0 : static_cast<std::size_t>(position);
}

std::size_t NativeFile::GetSize() const {
  if (m_file == nullptr) return 0;
  const off_t here = ftello(m_file);
  fseeko(m_file, 0, SEEK_END);
  const off_t end = ftello(m_file);
  fseeko(m_file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<std::size_t>(end);
}

bool NativeFile::Read(char* buffer, std::size_t length, std::size_t* bytesRead) const {
  if (m_file == nullptr) {
    if (bytesRead != nullptr) *bytesRead = 0;
    return false;
  }
  const std::size_t count = std::fread(buffer, 1, length, m_file);
  if (bytesRead != nullptr) *bytesRead = count;
  return count == length;
}

bool ReadFullyAt(int descriptor, std::uint64_t offset, void* target, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(target);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFullyAt(int descriptor, std::uint64_t offset, const WritePiece* pieces, int count) {
  for (int i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(pieces[i].data);
    std::size_t done = 0;
    while (done < pieces[i].length) {
      const ssize_t put = ::pwrite(descriptor, bytes + done, pieces[i].length - done, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        return false;
      }
      done += static_cast<std::size_t>(put);
      offset += static_cast<std::uint64_t>(put);
    }
  }
  return true;
}

namespace {

// The pieces copied into a shared mapping of the file's range, its blocks
// allocated first: a file system that cannot allocate them says so here
// (a full disk, a size limit), not as a fault during the copy. Faults on
// distinct pages of one file proceed side by side, where writes to it queue
// for its lock: on a machine whose fresh page-cache pages are costly,
// several workers then pay for them at once. 0 when written, else errno;
// ENOTSUP or ENODEV when the file cannot be written this way.
int MapWriteAt(int descriptor, std::uint64_t offset, const WritePiece* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].length;
  if (total == 0) return 0;
  int error = 0;
  while ((error = ::posix_fallocate(descriptor, static_cast<off_t>(offset), static_cast<off_t>(total))) == EINTR) {
  }
  if (error == EOPNOTSUPP || error == EINVAL) return ENOTSUP;
  if (error != 0) return error;
  // Mapped a window at a time: the pages of a mapping count as the
  // process's own while it lives, beside the buffers they copy.
  static const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uint64_t k_window = std::uint64_t{1} << 20;
  int piece = 0;
  std::size_t inPiece = 0;
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t start = at / pageSize * pageSize;
    const std::uint64_t length = std::min<std::uint64_t>(total - done, k_window - (at - start));
    const std::size_t mapped = static_cast<std::size_t>(at - start + length);
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, static_cast<off_t>(start));
    if (map == MAP_FAILED) return done == 0 && (errno == ENODEV || errno == EACCES) ? ENOTSUP : errno;
    auto* target = static_cast<unsigned char*>(map) + (at - start);
    for (std::uint64_t left = length; left > 0;) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, pieces[piece].length - inPiece));
      std::memcpy(target, static_cast<const unsigned char*>(pieces[piece].data) + inPiece, take);
      target += take;
      left -= take;
      inPiece += take;
      if (inPiece == pieces[piece].length) {
        ++piece;
        inPiece = 0;
      }
    }
    ::munmap(map, mapped);
    done += length;
  }
  return 0;
}

}  // namespace

bool NativeFile::WriteAt(std::uint64_t offset, const WritePiece* pieces, int count) const {
  if (m_file == nullptr) return false;
  const int error = MapWriteAt(fileno(m_file), offset, pieces, count);
  if (error == 0) return true;
  if (error != ENOTSUP) {
    errno = error;
    return false;
  }
  return WriteFullyAt(fileno(m_file), offset, pieces, count);
}

bool NativeFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t length) const {
  return m_file != nullptr && ReadFullyAt(fileno(m_file), offset, buffer, length);
}

bool NativeFile::Write(const wchar_t* data, std::size_t length) {
  return Write(reinterpret_cast<const char*>(data), length);
}

bool NativeFile::Write(const char* data, std::size_t length) {
  if (m_file == nullptr) return false;
  return std::fwrite(data, 1, length, m_file) == length;
}

bool NativeFile::Flush() { return m_file != nullptr && std::fflush(m_file) == 0; }

}  // namespace VF
