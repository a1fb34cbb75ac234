/*
 * Moves the first and the main header of a volume or mask file between memory and the file's
 * current position, one four-byte integer at a time. The order of the calls is the file layout, so
 * each reader and its writer must name the fields in the same order.
 */
#include "projectfileio/volumeheaders.h"

#include "vfframework/vfserialisation.h"

namespace ProjectIO {

void ReadFirstHeader(const VF::FileHandle& file, FirstHeader& header) {
  std::int32_t version = 0;
  VFSerialisation::ReadInt(file, header.magicInt);
  // The word is read as a signed integer and cast back, which keeps every bit, so the flags above
  // the low 16 bits survive.
  VFSerialisation::ReadInt(file, version);
  header.version = static_cast<std::uint32_t>(version);
}

void WriteFirstHeader(VF::FileHandle& file, const FirstHeader& header) {
  VFSerialisation::WriteInt(file, header.magicInt);
  VFSerialisation::WriteInt(file, static_cast<std::int32_t>(header.version));
}

void ReadMainHeader(const VF::FileHandle& file, MainHeader& header) {
  VFSerialisation::ReadInt(file, header.blockSize.x);
  VFSerialisation::ReadInt(file, header.blockSize.y);
  VFSerialisation::ReadInt(file, header.blockSize.z);
  VFSerialisation::ReadInt(file, header.frames);
  VFSerialisation::ReadInt(file, header.levels);
  VFSerialisation::ReadInt(file, header.channels);
  VFSerialisation::ReadInt(file, header.dataType);
}

void WriteMainHeader(VF::FileHandle& file, const MainHeader& header) {
  VFSerialisation::WriteInt(file, header.blockSize.x);
  VFSerialisation::WriteInt(file, header.blockSize.y);
  VFSerialisation::WriteInt(file, header.blockSize.z);
  VFSerialisation::WriteInt(file, header.frames);
  VFSerialisation::WriteInt(file, header.levels);
  VFSerialisation::WriteInt(file, header.channels);
  VFSerialisation::WriteInt(file, header.dataType);
}

}  // namespace ProjectIO
