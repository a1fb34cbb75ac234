#include "vfframework/vfserialisationraster.h"

#include <cstdint>

namespace VFSerialisation {
namespace {

// The voxel bytes travel as uint8 values; a failure names that primitive.
constexpr int k_writeByteUnsignedLine = 62;
constexpr int k_readByteUnsignedLine = 175;
constexpr int k_readIntLine = 191;

// The bytes of a raster of the given header, read from `file` into a new
// zero-filled raster. The stream must hold them all before anything is
// allocated.
Raster ReadVoxels(const VF::FileHandle& file, Raster::DataType type, glm::ivec3 size) {
  const std::uint64_t bytesPerVoxel = Raster::GetBytesPerVoxel(type);
  if (size.x > 0 && size.y > 0 && size.z > 0) {
    const std::uint64_t remaining = file.BytesRemaining();
    const std::uint64_t stride = (static_cast<std::uint64_t>(size.x) * bytesPerVoxel + 3) & ~std::uint64_t{3};
    // Divided rather than multiplied, so that no product can wrap.
    const std::uint64_t rows = static_cast<std::uint64_t>(size.y) * static_cast<std::uint64_t>(size.z);
    if (stride > remaining || rows > remaining / stride) ThrowIOError("ReadByte", k_readByteUnsignedLine);
  }
  Raster raster = Raster::ConstructEmpty(type, size);
  if (raster.GetDataSize() != 0 &&
      !file.Read(reinterpret_cast<char*>(raster.GetData()), raster.GetDataSize())) {
    ThrowIOError("ReadByte", k_readByteUnsignedLine);
  }
  return raster;
}

}  // namespace

Raster Codec<Raster>::Write(WriteContext& context, const Raster& value) {
  const glm::ivec3 size = value.GetSize();
  WriteInt(context.file, static_cast<std::int32_t>(value.GetDataType()));
  WriteInt(context.file, size.x);
  WriteInt(context.file, size.y);
  WriteInt(context.file, size.z);
  if (context.readBack) return ReadVoxels(context.file, value.GetDataType(), size);
  if (value.GetDataSize() != 0 &&
      !context.file.Write(reinterpret_cast<const char*>(value.GetData()), value.GetDataSize())) {
    ThrowIOError("WriteByte", k_writeByteUnsignedLine);
  }
  return value;
}

void Codec<Raster>::Read(const VF::FileHandle& file, Raster& value) {
  std::int32_t type = 0;
  glm::ivec3 size(0);
  ReadInt(file, type);
  ReadInt(file, size.x);
  ReadInt(file, size.y);
  ReadInt(file, size.z);
  const auto dataType = static_cast<Raster::DataType>(type);
  if (Raster::GetBytesPerVoxel(dataType) == 0 || size.x < 0 || size.y < 0 || size.z < 0) {
    ThrowIOError("ReadInt", k_readIntLine);
  }
  value = ReadVoxels(file, dataType, size);
}

}  // namespace VFSerialisation
