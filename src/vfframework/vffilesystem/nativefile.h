#pragma once
// A file on disk through standard I/O, always in binary mode.
#include <cstdint>
#include <cstdio>

#include "vfframework/vffilesystem/ifile.h"

namespace VF {

// Exactly `count` bytes at `offset` of an open descriptor by positional
// reads (the descriptor's own position is not used), retrying short reads
// and interrupts; false at the end of the file or on an error.
VOXMIRA_API bool ReadFullyAt(int descriptor, std::uint64_t offset, void* target, std::size_t count);

// The `count` pieces of `pieces` one after the other at `offset` of an open
// descriptor by positional writes, retrying short writes and interrupts;
// false on an error (errno says which).
struct WritePiece {
  const void* data;
  std::size_t length;
};
VOXMIRA_API bool WriteFullyAt(int descriptor, std::uint64_t offset, const WritePiece* pieces, int count);

class VOXMIRA_API NativeFile final : public IFile {
 public:
  NativeFile() = default;
  // Opens at once; Valid() tells whether the open succeeded.
  NativeFile(const Path& path, MODE mode);
  ~NativeFile() override;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // The fopen mode string of a MODE, or null for a value outside the table.
  static const char* ModeString(int mode);

  const char* GetPointerConst() const override { return nullptr; }
  char* GetPointer() override { return nullptr; }
  // Closes a file that is already open before opening the new one.
  bool Open(const Path& path, MODE mode) override;
  bool Valid() const override { return m_file != nullptr; }
  void Seek(std::size_t position) const override;
  std::size_t Tell() const override;
  std::size_t GetSize() const override;
  bool Read(char* buffer, std::size_t length, std::size_t* bytesRead = nullptr) const override;
  bool Write(const wchar_t* data, std::size_t length) override;
  bool Write(const char* data, std::size_t length) override;
  bool Flush() override;
  // Reads `length` bytes at `offset` without moving the stream's position
  // and without its buffer, so readers need not hold whatever serialises
  // the stream's seeks and writes. Bytes written but not yet flushed are
  // not seen. True only when all were read.
  bool ReadAt(std::uint64_t offset, char* buffer, std::size_t length) const;
  // Writes the pieces at `offset` without moving the stream's position and
  // past its buffer, so that several threads can write disjoint ranges at
  // once. The stream must hold no unflushed bytes there. True only when
  // all were written.
  bool WriteAt(std::uint64_t offset, const WritePiece* pieces, int count) const;

 private:
  void Close();
  std::FILE* m_file = nullptr;
};

}  // namespace VF
