/*
 * Tests whether a volume or mask file's main header, block table and first record agree, and
 * describes the first contradiction in a sentence; an empty string means none was found. The
 * checks build on each other: MainHeaderProblem bounds the header's values, BlockTableProblem uses
 * them to divide and index, and FirstRecordProblem compares the resulting block size with a real
 * record. They should therefore run in that order, each only after the one before returned empty.
 * They work on their arguments alone and read no file themselves.
 */
#include "projectfileio/volumeconsistency.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/stringformat.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectiotypes.h"

namespace ProjectIO {

namespace {

// The deepest pyramid a file of ours holds: 8^10 blocks per frame already
// pass the table's limit.
constexpr int k_maxLevels = 9;
// The table's capacity (a power of two) stays below 2^30 entries.
constexpr std::uint64_t k_maxTableBlocks = BlockIndex::k_maxEntries / 2;

// Takes the header's raw integer, so that a value outside the enumeration can still be put into a
// message.
const char* DataTypeName(std::int32_t type) {
  switch (type) {
    case UINT8: return "UINT8";
    case UINT16: return "UINT16";
    case UINT32: return "UINT32";
    case HALF_FLOAT: return "HALF_FLOAT";
    case FLOAT: return "FLOAT";
    default: return "unknown";
  }
}

Raster::DataType HeaderRasterType(const MainHeader& header) {
  return DataTypeAndChannelToRasterType(static_cast<DataType>(header.dataType),
                                        static_cast<Channels>(header.channels));
}

std::string LayoutText(const MainHeader& header) {
  return FormatString("block size (%d, %d, %d), %d channel%s and data type %s", header.blockSize.x, header.blockSize.y,
                header.blockSize.z, header.channels, header.channels == 1 ? "" : "s", DataTypeName(header.dataType));
}

// Matches the %llu of the messages on platforms where std::uint64_t is another type, such as
// unsigned long.
unsigned long long ULL(std::uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

std::uint64_t HeaderBlockBytes(const MainHeader& header) {
  const Raster::DataType type = HeaderRasterType(header);
  // A negative raster type means that this data type and channel count form no layout. The 0
  // returned then is refused by MainHeaderProblem.
  if (static_cast<int>(type) < 0) return 0;
  return RasterLayout::ByteLength(type, header.blockSize);
}

// The order of the tests matters. Data type and channels are range-checked before they are cast to
// their enumerations, the layout is known to exist before its bytes are counted, and the pyramid
// height is bounded before the blocks per frame are computed from it.
std::string MainHeaderProblem(const MainHeader& header, bool maskMode) {
  const glm::ivec3 size = header.blockSize;
  if (size.x < 1 || size.y < 1 || size.z < 1) {
    return FormatString("the main header's block size (%d, %d, %d) is not positive", size.x, size.y, size.z);
  }
  if (header.channels < SingleChannel || header.channels > FourChannels) {
    return FormatString("the main header's channel count %d is not 1 to 4", header.channels);
  }
  if (header.dataType < UINT8 || header.dataType > FLOAT) {
    return FormatString("the main header's data type %d is not one of 0 (UINT8) to 4 (FLOAT)", header.dataType);
  }
  if (static_cast<int>(HeaderRasterType(header)) < 0) {
    return FormatString("the main header's data type %s with %d channels is no voxel layout",
                  DataTypeName(header.dataType), header.channels);
  }
  const std::uint64_t bytes = HeaderBlockBytes(header);
  // The limit is the one the encoder puts on a volume raster, applied to mask files as well.
  if (bytes == 0 || bytes >= k_maxVolumeRasterSize) {
    return "the main header's " + LayoutText(header) + FormatString(" make blocks of %llu bytes, more than a record holds",
                                                              ULL(bytes));
  }
  if (header.levels < 0 || header.levels > k_maxLevels) {
    return FormatString("the main header's pyramid height %d is not 0 to %d", header.levels, k_maxLevels);
  }
  // A mask file of the octree driver is created before its frames are known.
  if (header.frames < (maskMode ? 0 : 1)) {
    return FormatString("the main header's frame count %d is below %d", header.frames, maskMode ? 0 : 1);
  }
  // Multiplied in 64 bits, so a large frame count reaches the comparison below as its true product
  // instead of wrapping to a small one.
  const std::uint64_t blocks = BlocksPerFrame(header.levels) * static_cast<std::uint64_t>(header.frames);
  if (blocks > k_maxTableBlocks) {
    return FormatString("the main header's frame count %d and pyramid height %d make %llu blocks, more than a file holds",
                  header.frames, header.levels, ULL(blocks));
  }
  return std::string();
}

std::string BlockTableProblem(const MainHeader& header, const BlockIndex& index, std::uint64_t recordsEnd,
                              bool maskMode) {
  const std::uint64_t perFrame = BlocksPerFrame(header.levels);
  // The sign is tested before the cast, which would otherwise turn a negative count into a large
  // one. The same is done for the table's size below.
  if (index.blocksPerFrame < 0 || static_cast<std::uint64_t>(index.blocksPerFrame) != perFrame) {
    return FormatString("the main header's pyramid height %d (%llu blocks per frame) disagrees with the block table's %d "
                  "blocks per frame",
                  header.levels, ULL(perFrame), index.blocksPerFrame);
  }
  const std::uint64_t used = perFrame * static_cast<std::uint64_t>(header.frames);
  const std::uint64_t entries = index.offsets.size();
  // The table may be larger than the header needs but not smaller: 3 frames of 9 blocks need 27
  // entries, so a table of 32 passes and one of 26 does not.
  if (index.size < 0 || static_cast<std::uint64_t>(index.size) != entries || entries < used) {
    return FormatString("the main header's frame count %d needs %llu block table entries, the table has %llu",
                  header.frames, ULL(used), ULL(entries));
  }
  // The smallest record: markers, header and a body of one byte (a volume
  // body has its two sizes before the data).
  const std::uint64_t smallest = k_recordOverhead + (maskMode ? 1 : 9);
  // Runs over the whole table and not just the used part, so that stray entries beyond the frame
  // count are checked too.
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t offset = maskMode ? MaskRecordOffset(index.offsets[i]) : index.offsets[i];
    // Zero means that no record is stored for this position, which is allowed in general; the last
    // frame's root is the exception tested after the loop.
    if (offset == 0) continue;
    // Entries are laid out frame by frame: with 9 blocks per frame, entry 20 is block 2 of frame
    // 2.
    const std::uint64_t frame = i / perFrame;
    const std::uint64_t path = i % perFrame;
    // The writer raises the frame count when it writes a frame's root, so
    // blocks of a frame still being added may lie beyond it, but no root.
    if (!maskMode && i >= used && path == 0) {
      return FormatString("the block table holds the root block of frame %llu, beyond the main header's frame count %d",
                    ULL(frame), header.frames);
    }
    // recordsEnd is compared with `smallest` first, because the subtraction would wrap for a
    // shorter file. A volume's smallest record is 24 + 9 = 33 bytes, so with records ending at
    // 1000 the highest offset accepted is 967.
    if (offset < k_firstRecordOffset || recordsEnd < smallest || offset > recordsEnd - smallest) {
      return FormatString("the block table places block %llu of frame %llu at %llu, outside the records (%llu to %llu)",
                    ULL(path), ULL(frame), ULL(offset), ULL(k_firstRecordOffset), ULL(recordsEnd));
    }
  }
  // For the same reason the last frame always has its root.
  if (!maskMode && header.frames > 0 && index.offsets[used - perFrame] == 0) {
    // The entry tested is block 0 of the last frame: with 3 frames of 9 blocks it is 27 - 9 = 18.
    // It lies inside the table because `entries` was found to be at least `used`.
    return FormatString("the block table has no root block of frame %d, the last of the %d frames the main header gives",
                  header.frames - 1, header.frames);
  }
  return std::string();
}

std::string FirstRecordProblem(const MainHeader& header, const RecordHeader& record, const char* body,
                               bool maskMode) {
  // Position 0 of the table stands for frame 0, block 0, so its record must name the same pair.
  if (record.timepoint != 0 || record.pyramidPath != 0) {
    return FormatString("the first block's record belongs to frame %d, block %d", record.timepoint, record.pyramidPath);
  }
  const std::uint64_t expected = HeaderBlockBytes(header);
  const auto size = static_cast<std::uint64_t>(record.size);
  if (maskMode) {
    // A mask body is the raw raster, so the record's size alone decides and `body` is not looked
    // at.
    if (size == expected) return std::string();
    return "the main header's " + LayoutText(header) +
           FormatString(" make blocks of %llu bytes, but the first block holds %llu", ULL(expected), ULL(size));
  }
  // Must come before the copies below, which take 8 bytes from `body`. For a volume the caller has
  // to supply at least that many; the data behind them is not needed.
  if (size < 8) return FormatString("the first block's record of %llu bytes is too short for its sizes", ULL(size));
  std::int32_t c = 0;
  std::int32_t u = 0;
  std::memcpy(&c, body, sizeof c);
  std::memcpy(&u, body + 4, sizeof u);
  if (u < 0 || static_cast<std::uint64_t>(u) != expected) {
    return "the main header's " + LayoutText(header) +
           FormatString(" make blocks of %llu bytes, but the first block holds %d", ULL(expected), u);
  }
  // The same rule as in DecodeVolumeBody, tested without decoding. For a raster of 4096 bytes, a
  // stored record must have 4104 bytes and one with c = 1500 must have 1508; c = 0 or any negative
  // value but -1 fails.
  const bool sizesAgree = c == k_storedUncompressed ? size == static_cast<std::uint64_t>(u) + 8
                                                     : c > 0 && static_cast<std::uint64_t>(c) + 8 == size;
  if (!sizesAgree) {
    return FormatString("the first block's record of %llu bytes disagrees with its sizes (compressed %d, raster %d)",
                  ULL(size), c, u);
  }
  return std::string();
}

}  // namespace ProjectIO
