/*
 * Keeps the table that turns a frame and an octree path into a file offset, and moves that table
 * to and from the end of a file. Reserve or a table read comes first, since it fixes the entries
 * per frame from which SetOffset and GetOffset compute a position. ReadIndexTable locates and
 * bounds the table, then hands its bytes to ReadBlockIndex, the counterpart of WriteBlockIndex.
 * Both readers fill local values and replace the caller's index only after their checks have
 * passed.
 */
#include "projectfileio/index.h"

#include <memory>
#include <string>

#include "misc/logging.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/volumeheaders.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

bool BlockIndex::Reserve(int k, int frames, int levels) {
  // The table is rounded up to a power of two: 73 blocks in each of 10 frames make 730, so v is
  // 1,024.
  const std::uint64_t perFrame = ProjectIO::BlocksPerFrame(levels, k);
  const std::uint64_t blocks = frames > 0 ? perFrame * static_cast<std::uint64_t>(frames) : 0;
  const std::uint64_t v = ProjectIO::NextPowerOfTwo(blocks);
  // Checked before anything is stored: blocksPerFrame itself would no
  // longer fit its int32 for very deep trees.
  if (perFrame >= k_maxEntries || v >= k_maxEntries) {
    VXASSERT(v < (1 << 30), "Something went wrong, index is too big.");
    return false;
  }
  // Set even when the table is already large enough. A position is path + frame * blocksPerFrame,
  // so entries stored earlier keep their meaning only while the count per frame stays the same.
  blocksPerFrame = static_cast<std::int32_t>(perFrame);
  if (static_cast<std::uint64_t>(size) >= v) return true;
  Print(0, "Creating index table sized for %llu blocks.", static_cast<unsigned long long>(v));
  offsets.resize(v, 0);
  cachedRasters.resize(v);
  accessStamps.resize(v, k_notCached);
  size = static_cast<std::int32_t>(v);
  return true;
}

void BlockIndex::ResizeCache() {
  cachedRasters.assign(static_cast<std::size_t>(size), Raster());
  accessStamps.assign(static_cast<std::size_t>(size), k_notCached);
}

std::uint64_t BlockIndex::GetOffset(int frame, int path) const {
  // The 64-bit arithmetic keeps the product from overflowing. With 73 blocks per frame, path 5 of
  // frame 2 is entry 151. The path must stay below blocksPerFrame: path 73 of frame 0 would be
  // taken for the first entry of frame 1.
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * blocksPerFrame;
  const bool inside = i >= 0 && i < size && static_cast<std::size_t>(i) < offsets.size();
  VXASSERT(inside, "Out of index.");
  if (!inside) return 0;
  const std::uint64_t offset = offsets[static_cast<std::size_t>(i)];
  if (offset == 0) {
    Print(2, "Out of order block processing: tried to get offset of block at path %d, but it was zero.", path);
  }
  return offset;
}

bool BlockIndex::SetOffset(int frame, int path, std::uint64_t offset) {
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * blocksPerFrame;
  const bool inside = i >= 0 && i < size && static_cast<std::size_t>(i) < offsets.size();
  VXASSERT(inside, "Out of index.");
  if (!inside) return false;
  Print(0, "Offset for block %d set to %llu.", static_cast<int>(i), static_cast<unsigned long long>(offset));
  // Only the table in memory changes here; it reaches a file through WriteBlockIndex.
  offsets[static_cast<std::size_t>(i)] = offset;
  return true;
}

namespace ProjectIO {

// For ReadIndexTable to accept the result, the caller sets indexOffset to the position where this
// write begins and keeps size equal to offsets.size().
void WriteBlockIndex(VF::FileHandle& file, const BlockIndex& index) {
  VFSerialisation::WriteInt(file, index.size);
  VFSerialisation::WriteInt(file, index.blocksPerFrame);
  VFSerialisation::WriteInt(file, static_cast<std::int32_t>(index.offsets.size()));
  for (std::uint64_t offset : index.offsets) VFSerialisation::WriteUInt64(file, offset);
  VFSerialisation::WriteUInt64(file, index.indexOffset);
  VFSerialisation::WriteInt(file, index.index_magicword);
}

bool ReadBlockIndex(const VF::FileHandle& file, BlockIndex& index) {
  std::int32_t size = 0;
  std::int32_t blocksPerFrame = 0;
  std::int32_t n = 0;
  VFSerialisation::ReadInt(file, size);
  VFSerialisation::ReadInt(file, blocksPerFrame);
  VFSerialisation::ReadInt(file, n);
  if (n < 0 || n != size) {
    Print(2, "Block index table holds %d offsets but declares %d entries.", n, size);
    return false;
  }
  // Eight bytes per offset, then 12 for the closing offset and word: a table of 2 entries needs 28
  // more bytes at this point.
  const std::uint64_t needed = 8 * static_cast<std::uint64_t>(n) + 12;
  if (file.BytesRemaining() < needed) {
    Print(2, "Block index table of %d entries does not fit the %llu bytes left in the file.", n,
          static_cast<unsigned long long>(file.BytesRemaining()));
    return false;
  }
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(n));
  for (std::uint64_t& offset : offsets) VFSerialisation::ReadUInt64(file, offset);
  std::uint64_t indexOffset = 0;
  std::int32_t magic = 0;
  VFSerialisation::ReadUInt64(file, indexOffset);
  VFSerialisation::ReadInt(file, magic);
  index.offsets = std::move(offsets);
  index.size = size;
  index.blocksPerFrame = blocksPerFrame;
  index.indexOffset = indexOffset;
  index.index_magicword = magic;
  return true;
}

IndexTableStatus ReadIndexTable(const VF::FileHandle& file, std::uint64_t end, BlockIndex& index,
                                const std::function<void(char*, std::size_t)>& descramble) {
  if (end < 4 || end > file.GetSize()) return IndexTableStatus::NoTail;
  std::uint32_t magic = 0;
  file.Seek(end - 4);
  VFSerialisation::ReadUInt(file, magic);
  if (magic != static_cast<std::uint32_t>(IO_INDEX_TABLE_DONE)) return IndexTableStatus::NoTail;

  // This check also keeps the later subtractions of 12 and of IndexTableBytes(0) from wrapping
  // around.
  if (end < k_firstRecordOffset + IndexTableBytes(0)) {
    Print(2, "File of %llu bytes ends in \"INDX\" but has no room for an index table.",
          static_cast<unsigned long long>(end));
    return IndexTableStatus::Invalid;
  }
  std::uint64_t offset = 0;
  file.Seek(end - 12);
  VFSerialisation::ReadUInt64(file, offset);
  // The offset comes from the file: bound it by the file before the table
  // is read into memory.
  if (offset < k_firstRecordOffset || offset > end - IndexTableBytes(0) ||
      (end - offset - IndexTableBytes(0)) % 8 != 0) {
    Print(2, "Index table offset %llu does not fit a file that ends at %llu.", static_cast<unsigned long long>(offset),
          static_cast<unsigned long long>(end));
    return IndexTableStatus::Invalid;
  }
  const std::size_t length = static_cast<std::size_t>(end - offset);
  std::unique_ptr<char[]> bytes(new char[length]);
  file.Seek(offset);
  if (!file.Read(bytes.get(), length)) {
    Print(2, "Index table of %llu bytes at %llu could not be read.", static_cast<unsigned long long>(length),
          static_cast<unsigned long long>(offset));
    return IndexTableStatus::Invalid;
  }
  // The closing 12 bytes were read above as plain values, so they must not pass through
  // descramble.
  if (descramble) descramble(bytes.get(), length - 12);

  VF::FileHandle table(new VF::MemoryFileNoCopy(bytes.get(), length), VF::Path());
  BlockIndex parsed;
  if (!ReadBlockIndex(table, parsed)) return IndexTableStatus::Invalid;
  // ReadBlockIndex accepts spare bytes after the table, so n is held against the whole length
  // here: 40 bytes mean exactly 2 entries.
  if (IndexTableBytes(parsed.offsets.size()) != length) {
    Print(2, "Index table of %d entries does not end where the file's tail says.", parsed.size);
    return IndexTableStatus::Invalid;
  }
  if (parsed.index_magicword != IO_INDEX_TABLE_DONE || parsed.indexOffset != offset) {
    return IndexTableStatus::Invalid;
  }
  // With 0 blocks per frame, a path would name the same entry in every frame.
  if (parsed.size < 1 || parsed.blocksPerFrame < 1) {
    Print(2, "Index table of %d entries with %d blocks per frame names no first block.", parsed.size,
          parsed.blocksPerFrame);
    return IndexTableStatus::Invalid;
  }
  index = std::move(parsed);
  return IndexTableStatus::Complete;
}

}  // namespace ProjectIO
