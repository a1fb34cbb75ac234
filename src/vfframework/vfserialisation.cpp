#include "vfframework/vfserialisation.h"

#include <limits>
#include <stdexcept>

namespace VFSerialisation {

// The line numbers are part of the messages that hosts and logs have always
// shown; they are fixed values, not this file's lines.
namespace Line {
constexpr int k_writeByteSigned = 54;
constexpr int k_writeByteUnsigned = 62;
constexpr int k_writeByteChar = 70;
constexpr int k_writeInt = 78;
constexpr int k_writeUInt = 86;
constexpr int k_writeInt16 = 94;
constexpr int k_writeUInt16 = 102;
constexpr int k_writeInt64 = 110;
constexpr int k_writeUInt64 = 118;
constexpr int k_writeFloat = 126;
constexpr int k_writeDouble = 134;
constexpr int k_writeBool = 142;
constexpr int k_readStringLength = 152;
constexpr int k_readStringBytes = 159;
constexpr int k_readByteSigned = 167;
constexpr int k_readByteUnsigned = 175;
constexpr int k_readByteChar = 183;
constexpr int k_readInt = 191;
constexpr int k_readUInt = 199;
constexpr int k_readInt16 = 207;  // between ReadUInt and ReadUInt16
constexpr int k_readUInt16 = 215;
constexpr int k_readInt64 = 223;
constexpr int k_readUInt64 = 231;
constexpr int k_readFloat = 239;
constexpr int k_readDouble = 247;
constexpr int k_readBool = 255;
}  // namespace Line

void ThrowIOError(const char* primitive, int line) {
  throw std::runtime_error(std::string("IO Error. Failed on ") + primitive + " in VFSerialisation line " +
                           std::to_string(line));
}

namespace {

template <typename T>
void WriteRaw(VF::FileHandle& file, T value, const char* name, int line) {
  if (!file.Write(reinterpret_cast<const char*>(&value), sizeof(T))) ThrowIOError(name, line);
}

template <typename T>
void ReadRaw(const VF::FileHandle& file, T& value, const char* name, int line) {
  if (!file.Read(reinterpret_cast<char*>(&value), sizeof(T))) ThrowIOError(name, line);
}

}  // namespace

void WriteByte(VF::FileHandle& file, std::int8_t value) { WriteRaw(file, value, "WriteByte", Line::k_writeByteSigned); }
void WriteByte(VF::FileHandle& file, std::uint8_t value) { WriteRaw(file, value, "WriteByte", Line::k_writeByteUnsigned); }
void WriteByte(VF::FileHandle& file, char value) { WriteRaw(file, value, "WriteByte", Line::k_writeByteChar); }
void WriteInt(VF::FileHandle& file, std::int32_t value) { WriteRaw(file, value, "WriteInt", Line::k_writeInt); }
void WriteUInt(VF::FileHandle& file, std::uint32_t value) { WriteRaw(file, value, "WriteUInt", Line::k_writeUInt); }
void WriteInt16(VF::FileHandle& file, std::int16_t value) { WriteRaw(file, value, "WriteInt16", Line::k_writeInt16); }
void WriteUInt16(VF::FileHandle& file, std::uint16_t value) { WriteRaw(file, value, "WriteUInt16", Line::k_writeUInt16); }
void WriteInt64(VF::FileHandle& file, std::int64_t value) { WriteRaw(file, value, "WriteInt64", Line::k_writeInt64); }
void WriteUInt64(VF::FileHandle& file, std::uint64_t value) { WriteRaw(file, value, "WriteUInt64", Line::k_writeUInt64); }
void WriteFloat(VF::FileHandle& file, float value) { WriteRaw(file, value, "WriteFloat", Line::k_writeFloat); }
void WriteDouble(VF::FileHandle& file, double value) { WriteRaw(file, value, "WriteDouble", Line::k_writeDouble); }
void WriteBool(VF::FileHandle& file, bool value) {
  WriteRaw<std::uint8_t>(file, value ? 1 : 0, "WriteBool", Line::k_writeBool);
}

void WriteCount(VF::FileHandle& file, std::size_t count) {
  WriteInt(file, static_cast<std::int32_t>(count));
}

void WriteString(VF::FileHandle& file, const std::string& text) {
  WriteCount(file, text.size());
  for (char c : text) WriteByte(file, c);
}

void ReadByte(const VF::FileHandle& file, std::int8_t& value) { ReadRaw(file, value, "ReadByte", Line::k_readByteSigned); }
void ReadByte(const VF::FileHandle& file, std::uint8_t& value) { ReadRaw(file, value, "ReadByte", Line::k_readByteUnsigned); }
void ReadByte(const VF::FileHandle& file, char& value) { ReadRaw(file, value, "ReadByte", Line::k_readByteChar); }
void ReadInt(const VF::FileHandle& file, std::int32_t& value) { ReadRaw(file, value, "ReadInt", Line::k_readInt); }
void ReadUInt(const VF::FileHandle& file, std::uint32_t& value) { ReadRaw(file, value, "ReadUInt", Line::k_readUInt); }
void ReadInt16(const VF::FileHandle& file, std::int16_t& value) { ReadRaw(file, value, "ReadInt16", Line::k_readInt16); }
void ReadUInt16(const VF::FileHandle& file, std::uint16_t& value) { ReadRaw(file, value, "ReadUInt16", Line::k_readUInt16); }
void ReadInt64(const VF::FileHandle& file, std::int64_t& value) { ReadRaw(file, value, "ReadInt64", Line::k_readInt64); }
void ReadUInt64(const VF::FileHandle& file, std::uint64_t& value) { ReadRaw(file, value, "ReadUInt64", Line::k_readUInt64); }
void ReadFloat(const VF::FileHandle& file, float& value) { ReadRaw(file, value, "ReadFloat", Line::k_readFloat); }
void ReadDouble(const VF::FileHandle& file, double& value) { ReadRaw(file, value, "ReadDouble", Line::k_readDouble); }
void ReadBool(const VF::FileHandle& file, bool& value) {
  std::uint8_t byte = 0;
  ReadRaw(file, byte, "ReadBool", Line::k_readBool);
  value = byte != 0;
}

void ReadString(const VF::FileHandle& file, std::string& text) {
  std::int32_t length = 0;
  ReadRaw(file, length, "ReadInt", Line::k_readStringLength);
  // A negative or over-long length cannot be filled from this stream: fail
  // as the byte read would, before reserving anything for it.
  if (length < 0 || !file.CanHold(static_cast<std::size_t>(length))) {
    if (length >= 0) file.Seek(file.GetSize());
    ThrowIOError("Read", Line::k_readStringBytes);
  }
  text.resize(static_cast<std::size_t>(length));
  if (!file.Read(text.data(), text.size())) ThrowIOError("Read", Line::k_readStringBytes);
}

std::size_t ReadCount(const VF::FileHandle& file) {
  std::int32_t count = 0;
  ReadInt(file, count);
  if (count < 0) ThrowIOError("ReadInt", Line::k_readInt);
  return static_cast<std::size_t>(count);
}

bool CanReserve(const VF::FileHandle& file, std::size_t count, std::size_t minEncodedSize) {
  // count is at most 2^31 - 1 and encoded sizes are small: no overflow.
  return file.CanHold(count * (minEncodedSize == 0 ? 1 : minEncodedSize));
}

}  // namespace VFSerialisation
