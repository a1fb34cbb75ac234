#pragma once
// The block index of a native volume or mask file: one record offset per
// (frame, octree path), kept in memory and written as a table at the end of
// the file, followed by its own offset and the "INDX" word that marks a
// complete file.
//
// Table layout (little-endian, at indexOffset):
//   int32 size | int32 blocksPerFrame | int32 n (= size) | n x uint64 offsets |
//   uint64 indexOffset | uint32 index_magicword ("INDX")
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace ProjectIO {
constexpr std::int32_t IO_INDEX_TABLE_DONE = 0x58444E49;  // "INDX"
// Bytes of a table of n entries.
constexpr std::uint64_t IndexTableBytes(std::uint64_t n) { return 24 + 8 * n; }
}  // namespace ProjectIO

struct VOXMIRA_API BlockIndex {
  // The table must stay below this many entries.
  static constexpr std::uint64_t k_maxEntries = std::uint64_t{1} << 30;
  // Access stamp of a cache position that holds nothing.
  static constexpr std::int64_t k_notCached = INT64_MAX;

  std::vector<std::uint64_t> offsets;  // 0: no record
  std::int32_t blocksPerFrame = 0;
  std::int32_t size = 0;
  std::uint64_t indexOffset = 0;
  std::int32_t index_magicword = ProjectIO::IO_INDEX_TABLE_DONE;

  // The block cache's per-entry state, sized with the table.
  std::vector<Raster> cachedRasters;
  std::vector<std::int64_t> accessStamps;

  // Sizes the table for `frames` frames of pyramid height `levels` with
  // branching factor k. Never shrinks. A table that would reach 2^30
  // entries is reported through the assertion routine and the index is left
  // unchanged; false then.
  bool Reserve(int k, int frames, int levels);
  // Sizes the cache arrays to `size`, every stamp k_notCached.
  void ResizeCache();

  // 0 when the position is outside the table (reported) or holds no record
  // (logged as out-of-order processing).
  std::uint64_t GetOffset(int frame, int path) const;
  // False, with the assertion, when the position is outside the table.
  bool SetOffset(int frame, int path, std::uint64_t offset);
};

namespace ProjectIO {

// The record offset named by a mask file entry: bit 0 is the mask editor's
// state flag; entries 0 and 1 name no record (0).
constexpr std::uint64_t MaskRecordOffset(std::uint64_t entry) { return entry & ~std::uint64_t{1}; }

// Writes the table fields in order through the serialisation primitives
// (throw on a failed write). n is offsets.size().
VOXMIRA_API void WriteBlockIndex(VF::FileHandle& file, const BlockIndex& index);

// Reads the table fields in order. False, with an error line and the index
// untouched, when n is negative, differs from `size`, or the stream cannot
// hold n offsets and the two closing fields: checked before anything is
// allocated. A short read of a fixed field throws the primitive's IO Error.
VOXMIRA_API bool ReadBlockIndex(const VF::FileHandle& file, BlockIndex& index);

enum class IndexTableStatus {
  Complete,     // the table was read and agrees with the tail
  NoTail,       // the last 4 bytes are not "INDX": the writing never finished
  Invalid,      // "INDX" is there, but the table does not fit or disagrees
};

// Finds the table from `end` (the file size less any tail extensions): the
// last 4 bytes must be "INDX", the 8 before them the table offset T. The
// end - T bytes at T are read into one buffer, `descramble` (when given) is
// applied to all but their last 12 bytes, and the buffer is parsed into
// `index`. Invalid when T lies before the first record or leaves no room
// for a table, when the table is not exactly end - T bytes, has no entries
// or no blocks per frame, or when its own indexOffset and index_magicword
// disagree with the tail. Raising the caller's assertion (and its status)
// is left to the caller; the refusals of a malformed table are logged here.
// `index` is only changed on Complete, and then its cache arrays are empty
// (ResizeCache sizes them).
VOXMIRA_API IndexTableStatus ReadIndexTable(const VF::FileHandle& file, std::uint64_t end, BlockIndex& index,
                                            const std::function<void(char*, std::size_t)>& descramble = {});

}  // namespace ProjectIO
