#pragma once
// A block record of a native volume or mask file:
//   uint32 BlockStart | int32 size | int32 timepoint | int32 pyramidPath |
//   int32 kind | size body bytes | uint32 BlockEnd
// The body of a volume block (kind 0) is int32 compressed size c (-1 when
// stored), int32 raster size u, then c bytes of one LZ4 block or the u raster
// bytes; the body of a mask block (kind 2) is the raw raster.
//
// A read that fails is logged and its reason noted for the reading thread
// (ReaderRefusal), so that whoever reports the failure can say why.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace VF {
class NativeFile;
}

namespace ProjectIO {

constexpr std::uint32_t BlockStart = 0x75677666;  // "fvgu"
constexpr std::uint32_t BlockEnd = 0x46687869;    // "ixhF"
constexpr std::int32_t k_volumeBlockKind = 0;
constexpr std::int32_t k_maskBlockKind = 2;
constexpr std::int32_t k_maxRecordBodySize = 1 << 30;
// Markers and the record header around a body.
constexpr std::uint64_t k_recordOverhead = 24;
constexpr std::int32_t k_storedUncompressed = -1;
// LZ4_MAX_INPUT_SIZE: the raster of a volume block stays below it.
constexpr std::uint64_t k_maxVolumeRasterSize = 0x7E000000;

struct RecordHeader {
  std::int32_t size = 0;  // body bytes, 1 to 2^30
  std::int32_t timepoint = 0;
  std::int32_t pyramidPath = 0;
  std::int32_t kind = k_volumeBlockKind;
};

// Reads the BlockStart marker (false, logged, when it cannot be read or is
// another value) and the record header (a short read throws the primitive's
// IO Error). False, logged, when the size is outside 1 to 2^30.
VOXMIRA_API bool ReadRecordHeader(const VF::FileHandle& file, RecordHeader& header);

// Reads header.size body bytes into a new shared buffer and the BlockEnd
// marker; true only when both were read and the marker is BlockEnd. A body
// the stream cannot hold is refused before it is allocated.
VOXMIRA_API bool ReadRecordBody(const VF::FileHandle& file, const RecordHeader& header,
                                std::shared_ptr<char[]>& body);

// ReadRecordBody's checks without reading the whole body: the body and its
// end marker fit the stream, its first `prefixSize` bytes (all of a shorter
// body) go to `prefix`, and BlockEnd follows it. The stream is left past the
// marker. False, with ReadRecordBody's log lines and reasons, otherwise.
VOXMIRA_API bool ReadRecordBodyPrefix(const VF::FileHandle& file, const RecordHeader& header, char* prefix,
                                      std::size_t prefixSize);

// ReadRecordBody at the file offset `bodyOffset` (just past the header) by
// positional reads: the stream's position is neither used nor moved, so the
// caller need not hold the lock that orders its seeks and writes. The
// caller has checked that the file holds header.size + 4 bytes there.
VOXMIRA_API bool ReadRecordBodyAt(const VF::NativeFile& file, std::uint64_t bodyOffset, const RecordHeader& header,
                                  std::shared_ptr<char[]>& body);

// BlockStart, the header, header.size bytes of `body`, BlockEnd, then a
// flush; false when any write fails.
VOXMIRA_API bool WriteRecord(VF::FileHandle& file, const RecordHeader& header, const char* body);

// The bytes WriteRecord writes for `header`.
VOXMIRA_API std::uint64_t RecordBytes(const RecordHeader& header);
// The same bytes as WriteRecord at the file offset `offset` by positional
// writes: neither the stream's position nor its buffer is used, so writers
// of disjoint ranges need not hold one lock while the bytes go out.
VOXMIRA_API bool WriteRecordAt(const VF::NativeFile& file, std::uint64_t offset, const RecordHeader& header,
                               const char* body);

// The body of a volume block for `size` raster bytes: LZ4-compressed when
// that is strictly smaller, stored otherwise. False when the raster is too
// large for a record.
VOXMIRA_API bool EncodeVolumeBody(const char* raster, std::uint64_t size, std::string& body);

// The bytes EncodeVolumeBodyInto may need for `size` raster bytes.
VOXMIRA_API std::uint64_t VolumeBodyBound(std::uint64_t size);
// EncodeVolumeBody into the caller's `body` of `capacity` bytes (at least
// VolumeBodyBound(size)): the body's length, or 0 when the raster is too
// large for a record or the buffer too small. Only that many bytes are
// written, so the buffer need not be cleared first.
VOXMIRA_API std::uint64_t EncodeVolumeBodyInto(const char* raster, std::uint64_t size, char* body,
                                               std::uint64_t capacity);

// Decodes a volume block body into `raster`, which must hold `expectedSize`
// bytes. False (logged) when the body's sizes disagree with its length or
// with `expectedSize`, or when the LZ4 block does not decode to exactly
// `expectedSize` bytes. The safe decoder is used: bodies come from files.
VOXMIRA_API bool DecodeVolumeBody(const char* body, std::uint64_t bodySize, char* raster,
                                  std::uint64_t expectedSize);

}  // namespace ProjectIO
