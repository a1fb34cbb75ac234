#include "vfframework/vffilesystem/descriptorwritefile.h"

#include <unistd.h>

#include <cerrno>

namespace VF {

bool DescriptorWriteFile::Read(char*, std::size_t, std::size_t* bytesRead) const {
  if (bytesRead != nullptr) *bytesRead = 0;
  return false;
}

bool DescriptorWriteFile::Write(const wchar_t* data, std::size_t length) {
  return Write(reinterpret_cast<const char*>(data), length);
}

bool DescriptorWriteFile::Write(const char* data, std::size_t length) {
  if (m_error != 0) return false;
  while (length > 0) {
    const ssize_t written = ::write(m_descriptor, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
    m_position += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace VF
