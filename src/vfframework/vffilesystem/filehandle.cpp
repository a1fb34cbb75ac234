#include "vfframework/vffilesystem/filehandle.h"

#include <lz4.h>
#include <lz4hc.h>

#include <bit>
#include <cstring>

namespace VF {

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and are copied as in memory");

FileHandle::FileHandle(IFile* stream, const Path& path) : m_file(stream), m_path(path) {}

FileHandle::FileHandle(std::shared_ptr<IFile> stream, const Path& path)
    : m_file(std::move(stream)), m_path(path) {}

std::size_t FileHandle::BytesRemaining() const {
  const std::size_t size = GetSize();
  const std::size_t position = Tell();
  return position < size ? size - position : 0;
}

bool FileHandle::CanHold(std::size_t length) const {
  return length <= k_trustedLength || length <= BytesRemaining();
}

namespace {

template <typename T>
bool ReadValue(const FileHandle& file, T& value) {
  return file.Read(reinterpret_cast<char*>(&value), sizeof(T));
}

template <typename T>
bool WriteValue(FileHandle& file, T value) {
  return file.Write(reinterpret_cast<const char*>(&value), sizeof(T));
}

}  // namespace

bool FileHandle::ReadBool(bool& value) const {
  std::uint8_t byte = 0;
  const bool ok = ReadValue(*this, byte);
  value = byte != 0;
  return ok;
}
bool FileHandle::ReadByte(std::int8_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadInt16(std::int16_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadUInt16(std::uint16_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadInt(std::int32_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadUInt(std::uint32_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadInt64(std::int64_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadUInt64(std::uint64_t& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadFloat(float& value) const { return ReadValue(*this, value); }
bool FileHandle::ReadDouble(double& value) const { return ReadValue(*this, value); }

bool FileHandle::WriteBool(bool value) { return WriteValue<std::uint8_t>(*this, value ? 1 : 0); }
bool FileHandle::WriteByte(std::int8_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteInt16(std::int16_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteUInt16(std::uint16_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteInt(std::int32_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteUInt(std::uint32_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteInt64(std::int64_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteUInt64(std::uint64_t value) { return WriteValue(*this, value); }
bool FileHandle::WriteFloat(float value) { return WriteValue(*this, value); }
bool FileHandle::WriteDouble(double value) { return WriteValue(*this, value); }

bool FileHandle::ReadString(std::string& text) const {
  std::int32_t length = 0;
  if (!ReadInt(length)) return false;
  if (length < 0) return false;
  // The length comes from the stream: a lying one must not reserve memory
  // that the stream cannot fill.
  if (!CanHold(static_cast<std::size_t>(length))) {
    Seek(GetSize());
    return false;
  }
  // Read aside so that a failed read leaves the caller's text as it was.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (!Read(bytes.data(), bytes.size())) return false;
  text = std::move(bytes);
  return true;
}

bool FileHandle::WriteString(const std::string& text) { return Write(text.data(), text.size()); }

std::string FileHandle::ReadAll() const {
  const std::size_t position = Tell();
  std::string bytes(BytesRemaining(), '\0');
  std::size_t count = 0;
  Read(bytes.data(), bytes.size(), &count);
  bytes.resize(count);
  Seek(position);
  return bytes;
}

std::string FileHandle::ReadWhole() const {
  const std::size_t position = Tell();
  Seek(0);
  std::string bytes = ReadAll();
  Seek(position);
  return bytes;
}

bool FileHandle::WriteCompressed(const char* data, std::size_t size) {
  // Sizes at or above the LZ4 input limit are a programming error; they are
  // refused rather than truncated.
  if (size >= static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return false;
  const int inputSize = static_cast<int>(size);
  std::unique_ptr<char[]> scratch(new char[static_cast<std::size_t>(LZ4_compressBound(inputSize)) + 4]);
  const int compressed = LZ4_compress_HC(data, scratch.get(), inputSize, LZ4_compressBound(inputSize), 9);
  if (compressed > 0 && static_cast<std::size_t>(compressed) < size) {
    if (!WriteInt(compressed)) return false;
    return Write(scratch.get(), static_cast<std::size_t>(compressed));
  }
  if (!WriteInt(-1)) return false;
  return Write(data, size);
}

bool FileHandle::ReadCompressed(char* buffer, std::size_t size, std::size_t* count) const {
  if (size >= static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return false;
  std::int32_t stored = 0;
  if (!ReadInt(stored)) return false;
  if (stored <= 0) return Read(buffer, size, count);

  // A block that could not decode to `size` bytes, or that is longer than
  // the stream, is refused before any scratch memory is taken.
  const std::size_t storedSize = static_cast<std::size_t>(stored);
  if (storedSize > static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size)))) return false;
  if (!CanHold(storedSize)) {
    Seek(GetSize());
    return false;
  }
  std::unique_ptr<char[]> scratch(new char[storedSize]);
  if (!Read(scratch.get(), storedSize)) return false;
  const int decoded = LZ4_decompress_safe(scratch.get(), buffer, stored, static_cast<int>(size));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != size) return false;
  if (count != nullptr) *count = storedSize;
  return true;
}

}  // namespace VF
