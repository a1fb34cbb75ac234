/*
 * Reads and writes disk files through a C stdio stream, and offers positioned access that goes
 * straight to its descriptor. Open, Seek, Read and Write share the stream's buffer and position.
 * ReadAt and WriteAt bypass both, so bytes still buffered by Write reach the file for them only
 * after Flush. The free functions beneath them repeat partial system calls until the whole range
 * is done or an error stops them.
 */
#include "vfframework/vffilesystem/nativefile.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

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
    // A value outside the enum yields null, and Open then fails without touching the disk.
    default: return nullptr;
  }
}

NativeFile::NativeFile(const Path& path, MODE mode) { Open(path, mode); }

NativeFile::~NativeFile() { Close(); }

// fclose hands over what is still buffered, but its result is dropped here; a caller that must
// know whether the data went out calls Flush first.
void NativeFile::Close() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

bool NativeFile::Open(const Path& path, MODE mode) {
  // The previous file is closed even when the new open fails, so a failed Open leaves the stream
  // invalid.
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
  // Measured by moving to the end and back, so this uses the shared position although the method
  // is const.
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
    // Zero means the file ended before `count` bytes; `target` may then be partly filled.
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
        // A zero-byte result does not set errno, so EIO is supplied to keep callers from reading a
        // stale value.
        if (put == 0) errno = EIO;
        return false;
      }
      done += static_cast<std::size_t>(put);
      // `offset` runs on across pieces, so they land back to back: from 100, pieces of 8 and 20
      // bytes go to 100 and 108.
      offset += static_cast<std::uint64_t>(put);
    }
  }
  return true;
}

bool NativeFile::WriteAt(std::uint64_t offset, const WritePiece* pieces, int count) const {
  return m_file != nullptr && WriteFullyAt(fileno(m_file), offset, pieces, count);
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
