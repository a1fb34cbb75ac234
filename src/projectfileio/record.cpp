/*
 * Moves block records between memory and a native volume or mask file, and packs or unpacks the
 * body of a volume block. Stream reading takes two steps: ReadRecordHeader leaves the position at
 * the first body byte, and ReadRecordBody or ReadRecordBodyPrefix goes on from there with the size
 * it found. ReadRecordBodyAt and WriteRecordAt work from explicit offsets instead. These functions
 * treat the body as plain bytes; its two leading sizes are written by EncodeVolumeBodyInto and
 * checked by DecodeVolumeBody, which must agree on their layout.
 */
#include "projectfileio/record.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/nativefile.h"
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
  // One unsigned comparison covers both bounds: 0 wraps to 0xFFFFFFFF and -1 becomes 0xFFFFFFFE,
  // both refused, while 2^30 becomes 0x3FFFFFFF and passes.
  if (static_cast<std::uint32_t>(header.size) - 1u > 0x3FFFFFFFu) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2,
                       "Attempt to read header from file at position %llu, but bad block size %d found.",
                       static_cast<unsigned long long>(file.Tell()), header.size);
    return false;
  }
  return true;
}

namespace {

std::shared_ptr<char[]> TakeBodyBuffer(std::uint64_t size) {
  // Overwritten whole by the read, or dropped.
  const std::shared_ptr<std::uint8_t> buffer = BufferRecycler::Take(size);
  // The aliasing constructor shares the ownership of the recycler's buffer and only changes the
  // pointer type, so the last owner releases it through the deleter it came with, not through
  // delete[].
  return std::shared_ptr<char[]>(buffer, reinterpret_cast<char*>(buffer.get()));
}

// What follows the body: true when all was read and the end marker is there.
bool AcceptBody(bool read, std::uint32_t marker) {
  // Tested before the marker: after a failed read the marker may still be its initial 0, and the
  // noted reason would blame the marker instead of the short body.
  if (!read) {
    ReaderRefusal::Note("the block record is cut short");
    return false;
  }
  if (marker != BlockEnd) {
    ReaderRefusal::Note("the block record's end marker is missing");
    return false;
  }
  return true;
}

// Whether a body of header.size bytes and its end marker fit between the
// stream's position and its end; a size the file cannot hold is refused,
// logged, before anything is allocated for it.
bool BodyFits(const VF::FileHandle& file, const RecordHeader& header) {
  // Tested again because a caller may pass a header that ReadRecordHeader has not read. It also
  // rules out negative sizes before the cast below.
  if (header.size < 1 || header.size > k_maxRecordBodySize) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(header.size);
  // The 4 is the end marker: a body of 100 bytes needs 104 bytes left in the stream.
  if (file.BytesRemaining() < size + 4) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2,
                       "Block record at position %llu declares %llu body bytes, more than the file holds.",
                       static_cast<unsigned long long>(file.Tell()), static_cast<unsigned long long>(size));
    return false;
  }
  return true;
}

}  // namespace

bool ReadRecordBody(const VF::FileHandle& file, const RecordHeader& header, std::shared_ptr<char[]>& body) {
  if (!BodyFits(file, header)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(header.size);
  std::shared_ptr<char[]> bytes = TakeBodyBuffer(size);
  std::uint32_t marker = 0;
  const bool read = file.Read(bytes.get(), size) && file.ReadUInt(marker);
  if (!AcceptBody(read, marker)) return false;
  // Handed over only once the marker is accepted, so on failure the caller's pointer keeps what it
  // held.
  body = std::move(bytes);
  return true;
}

bool ReadRecordBodyPrefix(const VF::FileHandle& file, const RecordHeader& header, char* prefix,
                          std::size_t prefixSize) {
  if (!BodyFits(file, header)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(header.size);
  // Taken before the prefix is read, because the end marker is found from the body's start and not
  // from how much of the body was read.
  const std::size_t start = file.Tell();
  std::uint32_t marker = 0;
  // A body shorter than the prefix fills only its own length: with a prefix of 8 and a body of 5
  // bytes, the last 3 bytes of `prefix` stay as the caller left them.
  bool read = file.Read(prefix, static_cast<std::size_t>(std::min<std::uint64_t>(size, prefixSize)));
  if (read) {
    // Skips the unread rest of the body. With a size of 100 and a prefix of 8 this passes over 92
    // bytes and stops at the marker.
    file.Seek(static_cast<std::size_t>(start + size));
    read = file.ReadUInt(marker);
  }
  return AcceptBody(read, marker);
}

bool ReadRecordBodyAt(const VF::NativeFile& file, std::uint64_t bodyOffset, const RecordHeader& header,
                      std::shared_ptr<char[]>& body) {
  if (header.size < 1 || header.size > k_maxRecordBodySize) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(header.size);
  std::shared_ptr<char[]> bytes = TakeBodyBuffer(size);
  // Copied as in memory, as the stream's own reads take it.
  std::uint32_t marker = 0;
  // Positional reads advance nothing, so the marker's offset is computed: it lies directly behind
  // the body's `size` bytes.
  const bool read = file.ReadAt(bodyOffset, bytes.get(), size) &&
                    file.ReadAt(bodyOffset + size, reinterpret_cast<char*>(&marker), sizeof marker);
  if (!AcceptBody(read, marker)) return false;
  body = std::move(bytes);
  return true;
}

bool WriteRecord(VF::FileHandle& file, const RecordHeader& header, const char* body) {
  if (header.size < 0) return false;
  const bool written = file.WriteUInt(BlockStart) && file.WriteInt(header.size) &&
                       file.WriteInt(header.timepoint) && file.WriteInt(header.pyramidPath) &&
                       file.WriteInt(header.kind) && file.Write(body, static_cast<std::size_t>(header.size)) &&
                       file.WriteUInt(BlockEnd);
  // Reached after a failed write too: the chain above stops at the first failure, and the pieces
  // already written are flushed all the same.
  file.Flush();
  return written;
}

std::uint64_t RecordBytes(const RecordHeader& header) {
  // Two markers and four header fields of 4 bytes each, so a body of 100 bytes makes 124. A
  // negative size counts as an empty body, since casting it would give a huge number.
  return 6 * 4 + static_cast<std::uint64_t>(header.size < 0 ? 0 : header.size);
}

bool WriteRecordAt(const VF::NativeFile& file, std::uint64_t offset, const RecordHeader& header, const char* body) {
  if (header.size < 0) return false;
  // Little-endian as the stream's typed writes put them.
  const std::int32_t head[5] = {static_cast<std::int32_t>(BlockStart), header.size, header.timepoint,
                                header.pyramidPath, header.kind};
  const std::uint32_t end = BlockEnd;
  // The pieces are 20 bytes of marker and header, the body, and 4 bytes of end marker, together
  // RecordBytes(header). The body is passed from the caller's memory without being joined to the
  // rest here.
  const VF::WritePiece pieces[3] = {
      {head, sizeof head}, {body, static_cast<std::size_t>(header.size)}, {&end, sizeof end}};
  return file.WriteAt(offset, pieces, 3);
}

namespace {

// memcpy, because a body is a plain char buffer that need not be aligned for an int32.
void PutInt(char* at, std::int32_t value) { std::memcpy(at, &value, 4); }

std::int32_t GetInt(const char* at) {
  std::int32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

}  // namespace

std::uint64_t VolumeBodyBound(std::uint64_t size) {
  // LZ4_compressBound covers only inputs up to LZ4's limit, and the cast to int needs a small
  // enough size. A larger raster gets the bound of the stored form.
  if (size >= k_maxVolumeRasterSize) return 8 + size;
  const auto bound = static_cast<std::uint64_t>(LZ4_compressBound(static_cast<int>(size)));
  // LZ4's bound exceeds its input: 1000 raster bytes give 1019, and 1027 with the two sizes.
  return 8 + std::max(bound, size);
}

std::uint64_t EncodeVolumeBodyInto(const char* raster, std::uint64_t size, char* body, std::uint64_t capacity) {
  // The first test also keeps size + 8 from wrapping. The second is the tighter one and looks at
  // the raw size, so a raster above 2^30 - 8 bytes is refused however well it would compress.
  if (size >= k_maxVolumeRasterSize || size + 8 > static_cast<std::uint64_t>(k_maxRecordBodySize)) return 0;
  if (capacity < VolumeBodyBound(size)) return 0;
  const int u = static_cast<int>(size);
  // LZ4 is given its full bound as room, which the capacity check has ensured, so incompressible
  // data still fits. An empty raster skips LZ4 and is stored.
  const int c = u > 0 ? LZ4_compress_default(raster, body + 8, u, LZ4_compressBound(u)) : 0;
  std::uint64_t length = 0;
  // With u = 1000, c = 400 gives a body of 408 bytes. From c = 1000 up, or when LZ4 returns 0, the
  // raster is stored in 1008 bytes, overwriting whatever LZ4 put there.
  if (c > 0 && c < u) {
    PutInt(body, c);
    length = 8 + static_cast<std::uint64_t>(c);
  } else {
    PutInt(body, k_storedUncompressed);
    if (size > 0) std::memcpy(body + 8, raster, size);
    length = 8 + size;
  }
  PutInt(body + 4, u);
  return length;
}

bool EncodeVolumeBody(const char* raster, std::uint64_t size, std::string& body) {
  if (size >= k_maxVolumeRasterSize || size + 8 > static_cast<std::uint64_t>(k_maxRecordBodySize)) return false;
  body.resize(static_cast<std::size_t>(VolumeBodyBound(size)));
  const std::uint64_t length = EncodeVolumeBodyInto(raster, size, body.data(), body.size());
  body.resize(static_cast<std::size_t>(length));
  // An empty raster still makes a body of 8 bytes, so a length of 0 can only mean refusal.
  return length > 0;
}

bool DecodeVolumeBody(const char* body, std::uint64_t bodySize, char* raster, std::uint64_t expectedSize) {
  if (bodySize < 8) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Volume block body of %llu bytes is too short for its sizes.",
                       static_cast<unsigned long long>(bodySize));
    return false;
  }
  const std::int32_t c = GetInt(body);
  const std::int32_t u = GetInt(body + 4);
  // Checked before anything is written to `raster`, which has room for expectedSize bytes only.
  // The sign is tested first, as the cast would turn a negative u into a large number.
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
  // The stored marker -1 was handled above, so any other value below 1 is refused. Otherwise the
  // body must end exactly with the LZ4 data: c = 400 needs 408 bytes.
  if (c <= 0 || static_cast<std::uint64_t>(c) + 8 != bodySize) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Compressed volume block of %d bytes has a body of %llu bytes.", c,
                       static_cast<unsigned long long>(bodySize));
    return false;
  }
  // `u` is the output limit, equal to expectedSize by now, so the decoder stays within `raster`.
  // It returns a negative value for malformed data and a smaller count for a short block; both
  // fail the comparison below, possibly with `raster` partly written.
  const int decoded = LZ4_decompress_safe(body + 8, raster, c, u);
  if (decoded != u) {
    ReaderRefusal::Log(__FILE__, __LINE__, 2, "Volume block did not decompress to its %d bytes.", u);
    return false;
  }
  return true;
}

}  // namespace ProjectIO
