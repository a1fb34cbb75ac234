#include "projectfileio/record.h"

#include <lz4.h>

#include <cstring>

#include "foundation/voxels/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfserialisation.h"

namespace ProjectIO {

bool ReadRecordHeader(const VF::FileHandle& file, RecordHeader& header) {
  std::uint32_t marker = 0;
  if (!file.ReadUInt(marker) || marker != BlockStart) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2,
                       "Attempt to read header from file at position %llu, but BlockStart marker not found.",
                       static_cast<unsigned long long>(file.Tell()));
    return false;
  }
  VFSerialisation::ReadInt(file, header.size);
  VFSerialisation::ReadInt(file, header.timepoint);
  VFSerialisation::ReadInt(file, header.pyramidPath);
  VFSerialisation::ReadInt(file, header.kind);
  if (static_cast<std::uint32_t>(header.size) - 1u > 0x3FFFFFFFu) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2,
                       "Attempt to read header from file at position %llu, but bad block size %d found.",
                       static_cast<unsigned long long>(file.Tell()), header.size);
    return false;
  }
  return true;
}

bool ReadRecordBody(const VF::FileHandle& file, const RecordHeader& header, std::shared_ptr<char[]>& body) {
  if (header.size < 1 || header.size > k_maxRecordBodySize) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(header.size);
  if (file.BytesRemaining() < size + 4) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2,
                       "Block record at position %llu declares %llu body bytes, more than the file holds.",
                       static_cast<unsigned long long>(file.Tell()), static_cast<unsigned long long>(size));
    return false;
  }
  std::shared_ptr<char[]> bytes(new char[size]);
  std::uint32_t marker = 0;
  if (!file.Read(bytes.get(), size) || !file.ReadUInt(marker)) {
    ReaderRefusal::Note("the block record is cut short");
    return false;
  }
  if (marker != BlockEnd) {
    ReaderRefusal::Note("the block record's end marker is missing");
    return false;
  }
  body = std::move(bytes);
  return true;
}

bool WriteRecord(VF::FileHandle& file, const RecordHeader& header, const char* body) {
  if (header.size < 0) return false;
  const bool written = file.WriteUInt(BlockStart) && file.WriteInt(header.size) &&
                       file.WriteInt(header.timepoint) && file.WriteInt(header.pyramidPath) &&
                       file.WriteInt(header.kind) && file.Write(body, static_cast<std::size_t>(header.size)) &&
                       file.WriteUInt(BlockEnd);
  file.Flush();
  return written;
}

namespace {

void PutInt(char* at, std::int32_t value) { std::memcpy(at, &value, 4); }

std::int32_t GetInt(const char* at) {
  std::int32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

}  // namespace

bool EncodeVolumeBody(const char* raster, std::uint64_t size, std::string& body) {
  if (size >= k_maxVolumeRasterSize || size + 8 > static_cast<std::uint64_t>(k_maxRecordBodySize)) return false;
  const int u = static_cast<int>(size);
  body.assign(8 + static_cast<std::size_t>(LZ4_compressBound(u)), '\0');
  const int c = u > 0 ? LZ4_compress_default(raster, body.data() + 8, u, LZ4_compressBound(u)) : 0;
  if (c > 0 && c < u) {
    PutInt(body.data(), c);
    body.resize(8 + static_cast<std::size_t>(c));
  } else {
    PutInt(body.data(), k_storedUncompressed);
    body.resize(8 + size);
    if (size > 0) std::memcpy(body.data() + 8, raster, size);
  }
  PutInt(body.data() + 4, u);
  return true;
}

bool DecodeVolumeBody(const char* body, std::uint64_t bodySize, char* raster, std::uint64_t expectedSize) {
  if (bodySize < 8) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Volume block body of %llu bytes is too short for its sizes.",
                       static_cast<unsigned long long>(bodySize));
    return false;
  }
  const std::int32_t c = GetInt(body);
  const std::int32_t u = GetInt(body + 4);
  if (u < 0 || static_cast<std::uint64_t>(u) != expectedSize) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Volume block holds %d bytes, but %llu were expected.", u,
                       static_cast<unsigned long long>(expectedSize));
    return false;
  }
  if (c == k_storedUncompressed) {
    if (bodySize != expectedSize + 8) {
      ReaderRefusal::Log(__FILE__, __LINE__, 2, "Stored volume block of %d bytes has a body of %llu bytes.", u,
                         static_cast<unsigned long long>(bodySize));
      return false;
    }
    if (expectedSize > 0) std::memcpy(raster, body + 8, expectedSize);
    return true;
  }
  if (c <= 0 || static_cast<std::uint64_t>(c) + 8 != bodySize) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Compressed volume block of %d bytes has a body of %llu bytes.", c,
                       static_cast<unsigned long long>(bodySize));
    return false;
  }
  const int decoded = LZ4_decompress_safe(body + 8, raster, c, u);
  if (decoded != u) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Volume block did not decompress to its %d bytes.", u);
    return false;
  }
  return true;
}

}  // namespace ProjectIO
