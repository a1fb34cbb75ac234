#pragma once
// What the three in-memory streams share: a byte range, a position, and the
// read and bounded-write rules. Owning the bytes and growing is each
// stream's own business.
#include "vfframework/vffilesystem/ifile.h"

namespace VF {

class VOXMIRA_API MemoryStream : public IFile {
 public:
  const char* GetPointerConst() const override { return m_data; }
  char* GetPointer() override { return m_data; }
  bool Open(const Path&, MODE) override { return false; }
  bool Valid() const override { return m_data != nullptr; }
  // No check: a position past the end makes later reads fail.
  void Seek(std::size_t position) const override { m_position = position; }
  std::size_t Tell() const override { return m_position; }
  std::size_t GetSize() const override { return m_size; }
  // A short read copies what remains, moves to the end and fails.
  bool Read(char* buffer, std::size_t length, std::size_t* bytesRead = nullptr) const override;
  bool Write(const wchar_t*, std::size_t) override { return false; }
  // Writes only within the current size.
  bool Write(const char* data, std::size_t length) override;

 protected:
  MemoryStream(char* data, std::size_t size) : m_data(data), m_size(size) {}
  std::size_t Remaining() const { return m_position < m_size ? m_size - m_position : 0; }

  char* m_data;
  std::size_t m_size;
  mutable std::size_t m_position = 0;
};

// Owns a copy of a source buffer; never grows.
class VOXMIRA_API MemoryFile final : public MemoryStream {
 public:
  // Copies `size` bytes from `source` when it is not null.
  MemoryFile(const char* source, std::size_t size);
  ~MemoryFile() override;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

// A view of the caller's buffer: reads and bounded writes go to it, nothing
// is freed. Parses a received packet or a mapped buffer in place.
class VOXMIRA_API MemoryFileNoCopy final : public MemoryStream {
 public:
  MemoryFileNoCopy(const char* data, std::size_t size);
  char* GetPointer() override { return nullptr; }
};

// The growing buffer for packets and serialised records. Capacity grows to
// the next power of two, so many small writes cost amortised constant time,
// and GetPointer hands the bytes out without a copy.
class VOXMIRA_API MemoryFileAppenable final : public MemoryStream {
 public:
  MemoryFileAppenable();                    // capacity 50, size 0
  explicit MemoryFileAppenable(std::size_t size);  // size = capacity = size
  // Takes over a buffer allocated with malloc; the stream frees it.
  MemoryFileAppenable(char* mallocData, std::size_t size);
  ~MemoryFileAppenable() override;
  MemoryFileAppenable(const MemoryFileAppenable&) = delete;
  MemoryFileAppenable& operator=(const MemoryFileAppenable&) = delete;

  using MemoryStream::Write;
  bool Write(const char* data, std::size_t length) override;
  std::size_t GetCapacity() const { return m_capacity; }
  // Drops the bytes from `size` on (nothing when `size` is not below the
  // size); the capacity stays and the position moves back to the new end
  // when it lay beyond it.
  void Truncate(std::size_t size) {
    if (size >= m_size) return;
    m_size = size;
    if (m_position > size) m_position = size;
  }

 private:
  std::size_t m_capacity;
};

}  // namespace VF
