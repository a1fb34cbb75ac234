/*
 * Serves reads and writes from one buffer, size and position that the in-memory streams share.
 * Both directions advance the same position, so data just written is read back only after a Seek.
 * The fixed streams refuse a write that does not fit the size, while the appendable one extends
 * the size and may move its buffer, which invalidates pointers taken earlier. Each owning stream
 * frees with the counterpart of its allocator: delete[] after new[], free after malloc.
 */
#include "vfframework/vffilesystem/memorystream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace VF {

bool MemoryStream::Read(char* buffer, std::size_t length, std::size_t* bytesRead) const {
  const std::size_t available = Remaining();
  if (length <= available) {
    if (length != 0) std::memcpy(buffer, m_data + m_position, length);
    m_position += length;
    if (bytesRead != nullptr) *bytesRead = length;
    return true;
  }
  if (available != 0) std::memcpy(buffer, m_data + m_position, available);
  // A position that Seek left beyond the end stays there; it is not pulled back.
  if (m_position < m_size) m_position = m_size;
  if (bytesRead != nullptr) *bytesRead = available;
  return false;
}

bool MemoryStream::Write(const char* data, std::size_t length) {
  if (m_data == nullptr || length > Remaining()) return false;
  if (length != 0) std::memcpy(m_data + m_position, data, length);
  m_position += length;
  return true;
}

MemoryFile::MemoryFile(const char* source, std::size_t size)
    : MemoryStream(new (std::nothrow) char[size == 0 ? 1 : size], size) {
  if (source != nullptr && m_data != nullptr && size != 0) std::memcpy(m_data, source, size);
}

MemoryFile::~MemoryFile() { delete[] m_data; }

MemoryFileNoCopy::MemoryFileNoCopy(const char* data, std::size_t size)
    : MemoryStream(const_cast<char*>(data), size) {}

MemoryFileAppenable::MemoryFileAppenable()
    : MemoryStream(static_cast<char*>(std::malloc(50)), 0), m_capacity(50) {}

// Size 0 still requests one byte because malloc(0) may return null, which would make Valid()
// false.
MemoryFileAppenable::MemoryFileAppenable(std::size_t size)
    : MemoryStream(static_cast<char*>(std::malloc(size == 0 ? 1 : size)), size), m_capacity(size) {}

MemoryFileAppenable::MemoryFileAppenable(char* mallocData, std::size_t size)
    : MemoryStream(mallocData, size), m_capacity(size) {}

MemoryFileAppenable::~MemoryFileAppenable() { std::free(m_data); }

namespace {

// The smallest power of two strictly greater than `value`.
std::size_t NextPowerOfTwoAbove(std::size_t value) {
  // Copies the top set bit into every lower one: 50 becomes 63, giving 64, while 64 becomes 127,
  // giving 128.
  std::size_t smeared = value;
  for (unsigned shift = 1; shift < sizeof(std::size_t) * 8; shift <<= 1) smeared |= smeared >> shift;
  return smeared + 1;
}

}  // namespace

bool MemoryFileAppenable::Write(const char* data, std::size_t length) {
  if (m_data == nullptr) return false;
  if (length > SIZE_MAX - m_position - 1) return false;
  const std::size_t end = m_position + length;
  if (end < m_size) {
    std::memcpy(m_data + m_position, data, length);
    m_position = end;
    return true;
  }
  // One byte beyond the data is kept in reserve, so from capacity 50 a write ending at 49 fits and
  // one ending at 50 grows to 64.
  if (end + 1 > m_capacity) {
    const std::size_t capacity = NextPowerOfTwoAbove(end);
    char* grown = static_cast<char*>(std::realloc(m_data, capacity));
    if (grown == nullptr) {
      // The stream is left without a buffer (Valid() false), as callers
      // expect after a failed growth.
      std::free(m_data);
      m_data = nullptr;
      m_size = 0;
      m_capacity = 0;
      return false;
    }
    m_data = grown;
    m_capacity = capacity;
  }
  m_size = end;
  if (length != 0) std::memcpy(m_data + m_position, data, length);
  m_position = end;
  return true;
}

}  // namespace VF
