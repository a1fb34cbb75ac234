#pragma once
// A shared reference to an open stream plus the path it was opened from.
// Copies share the stream; the stream closes with the last handle. Typed
// reads and writes are little-endian and report failure as false.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/ifile.h"

namespace VF {

class VOXMIRA_API FileHandle {
 public:
  FileHandle() = default;
  // Takes ownership of the stream.
  FileHandle(IFile* stream, const Path& path);
  FileHandle(std::shared_ptr<IFile> stream, const Path& path);

  // Forwarders. REQUIRES: a non-empty handle.
  bool Open(const Path& path, IFile::MODE mode) { return m_file->Open(path, mode); }
  void Seek(std::size_t position) const { m_file->Seek(position); }
  std::size_t Tell() const { return m_file->Tell(); }
  std::size_t GetSize() const { return m_file->GetSize(); }
  bool Flush() { return m_file->Flush(); }
  char* GetPointer() { return m_file->GetPointer(); }
  const char* GetPointerConst() const { return m_file->GetPointerConst(); }
  bool Read(char* buffer, std::size_t length, std::size_t* bytesRead = nullptr) const {
    return m_file->Read(buffer, length, bytesRead);
  }
  bool Write(const char* data, std::size_t length) { return m_file->Write(data, length); }
  bool Write(const wchar_t* data, std::size_t length) { return m_file->Write(data, length); }

  // False for an empty handle.
  bool Valid() const { return m_file != nullptr && m_file->Valid(); }
  const Path& GetPath() const { return m_path; }
  const std::shared_ptr<IFile>& GetFile() const { return m_file; }
  // Drops this handle's reference; the path stays.
  void Close() { m_file.reset(); }

  // Bytes between the position and the end (0 when past the end). The bound
  // for any count or length read from the stream before memory is reserved.
  std::size_t BytesRemaining() const;
  // Whether a length read from the stream may be believed before memory is
  // reserved for it. Lengths up to k_trustedLength are taken on trust: the
  // read that follows fails by itself and the reservation is small. Larger
  // ones are checked against BytesRemaining(), which on a native file costs
  // seeks that drop the stdio buffer, so the check stays off the common path.
  bool CanHold(std::size_t length) const;
  static constexpr std::size_t k_trustedLength = 64 * 1024;

  bool ReadBool(bool& value) const;
  bool ReadByte(std::int8_t& value) const;
  bool ReadInt16(std::int16_t& value) const;
  bool ReadUInt16(std::uint16_t& value) const;
  bool ReadInt(std::int32_t& value) const;
  bool ReadUInt(std::uint32_t& value) const;
  bool ReadInt64(std::int64_t& value) const;
  bool ReadUInt64(std::uint64_t& value) const;
  bool ReadFloat(float& value) const;
  bool ReadDouble(double& value) const;

  bool WriteBool(bool value);
  bool WriteByte(std::int8_t value);
  bool WriteInt16(std::int16_t value);
  bool WriteUInt16(std::uint16_t value);
  bool WriteInt(std::int32_t value);
  bool WriteUInt(std::uint32_t value);
  bool WriteInt64(std::int64_t value);
  bool WriteUInt64(std::uint64_t value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);

  // An int32 length, then that many bytes. Leaves `text` alone when the
  // length cannot be read; fails on a negative length or one longer than
  // the stream still holds.
  bool ReadString(std::string& text) const;
  // The bytes of `text` only, no length: the writer of text files, not the
  // inverse of ReadString.
  bool WriteString(const std::string& text);

  // The bytes from the position to the end; the position is restored.
  std::string ReadAll() const;
  // Every byte from the start, whatever the position; the position stays.
  std::string ReadWhole() const;

  // A compressed block: an int32 stored size, then an LZ4 block of that many
  // bytes (stored size > 0) or `size` raw bytes (-1 written; any value not
  // above 0 read). The reader must know `size`.
  bool WriteCompressed(const char* data, std::size_t size);
  bool ReadCompressed(char* buffer, std::size_t size, std::size_t* count = nullptr) const;

 private:
  std::shared_ptr<IFile> m_file;
  Path m_path;
};

using FileHandleList = std::vector<FileHandle>;

}  // namespace VF
