// Block numbering and box assembly over a project's octree.
#include "foundation/voxels/conversion/projectblockaccess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "misc/logging.h"
#include "projectfileio/projectiotypes.h"

namespace {

// How long the asynchronous road waits for the loader to deliver one block
// before it reads the block itself: far longer than one block's read takes
// on an idle disk, and a block the loader will never deliver (no record was
// written for it) then ends in a definite answer instead of a hang.
constexpr auto k_loaderWait = std::chrono::milliseconds(250);
// Pauses double from here up to the cap: 50, 100, 200, 400, 800 and 1600 microseconds, then 2
// milliseconds each time. A block that arrives quickly costs little delay, and a slow one doesn't
// keep the thread spinning.
constexpr auto k_firstPause = std::chrono::microseconds(50);
constexpr auto k_longestPause = std::chrono::milliseconds(2);

// Blocks along each axis of a level: level 3 gives 8 x 8 x 8 for an octree and 8 x 8 x 1 when k is
// 4. A negative level counts as level 0, a single block.
glm::ivec3 LevelExtentInBlocks(int level, int k) {
  const int n = 1 << std::max(level, 0);
  return {n, n, k == 4 ? 1 : n};
}

// Exact integer power without an overflow check: 8^10 and 4^15 (both 2^30) still fit an int, 8^11
// and 4^16 do not.
int IntPow(int base, int exponent) {
  int value = 1;
  for (int i = 0; i < exponent; ++i) value *= base;
  return value;
}

// The number of blocks in all coarser levels, as a geometric sum. For k = 8 and level 2 that is
// (64 - 1) / 7 = 9: the root and its 8 children. k must not be 1, which would divide by zero.
int FirstIndexOfLevel(int level, int k) { return (IntPow(k, level) - 1) / (k - 1); }

// Twice the block's raw voxel bytes plus 8; 64 x 64 x 64 voxels of one byte reserve 524296. The
// factors are widened before they are multiplied, so large blocks don't overflow int.
std::size_t BlockReadBytes(ProjectIO::Project& project) {
  const glm::ivec3 b = project.GetBlockSize();
  return Raster::GetBytesPerVoxel(
             ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount())) *
             static_cast<std::size_t>(b.x) * static_cast<std::size_t>(b.y) * static_cast<std::size_t>(b.z) * 2 +
         8;
}

Raster ReadBlockNow(ProjectIO::Project& project, int frame, int index) {
  return project.GetBlockSynchronous(frame, index, project.GetReserver().MakeReservation(BlockReadBytes(project)),
                                     true);
}

// Polls the project until the block is there, a failure is recorded or the wait runs out; the
// result may therefore be an invalid raster.
Raster WaitForLoadedBlock(ProjectIO::Project& project, int frame, int index) {
  const auto always = [] { return true; };
  Raster raster = project.GetBlock(frame, index, true, always);
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::duration_cast<std::chrono::microseconds>(k_firstPause);
  while (!raster.Valid()) {
    // Checked before the clock, so a block already known to have failed ends the wait at once and
    // isn't read a second time.
    if (!project.GetBlockReadFailure(frame, index).empty()) return Raster();
    if (std::chrono::steady_clock::now() - start > k_loaderWait) {
      raster = ReadBlockNow(project, frame, index);
      if (!raster.Valid()) {
        Print(1, "Block %d of frame %d of project \"%s\" cannot be read; it reads as empty\n", index, frame,
              project.GetProjectName().c_str());
      }
      return raster;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::microseconds>(k_longestPause));
    raster = project.GetBlock(frame, index, false, always);
  }
  return raster;
}

bool AllFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Each base-k digit of the code is a group of bits, because k is 4 or 8, and the digit of weight
// k^l moves the block by 2^l blocks. With k = 8 and level 2, code 10 is the digits 1 and 2: x
// moves by 2 blocks, then y by 1. Level 0 skips the loop and yields zero.
glm::vec3 GetBlockOffset(ProjectIO::Project project, int /*frame*/, int level, int code) {
  const int k = project.GetTreeK();
  const glm::ivec3 b = project.GetBlockSize();
  glm::vec3 offset(0.0f);
  for (int l = level - 1; l >= 0; --l) {
    const long long e = static_cast<long long>(IntPow(k, l));
    const float step = static_cast<float>(1 << l);
    if (code & e) offset.x += step * static_cast<float>(b.x);
    if (code & (2 * e)) offset.y += step * static_cast<float>(b.y);
    if (k == 8 && (code & (4 * e))) offset.z += step * static_cast<float>(b.z);
  }
  return offset;
}

Block ReadBlockAtPosition(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                          bool synchronous) {
  const int k = project.GetTreeK();
  const glm::ivec3 b = project.GetBlockSize();
  // Rounding down keeps a position just below zero out of block 0's coordinate; a plain cast would
  // turn -0.5 into 0.
  glm::ivec3 c(static_cast<int>(std::floor(position.x / static_cast<float>(b.x))),
               static_cast<int>(std::floor(position.y / static_cast<float>(b.y))),
               static_cast<int>(std::floor(position.z / static_cast<float>(b.z))));
  glm::ivec3 extent = LevelExtentInBlocks(level, k);
  const int highestAxis = k == 8 ? 2 : 1;
  int code = 0;
  // Halves the level once per digit, keeping c relative to the chosen half. Block (2, 1, 0) of
  // level 2 with k = 8 takes upper x first (code 8), then upper y (code 10), so its index is 9 +
  // 10 = 19. Coordinates outside the level aren't rejected: they end in the nearest edge block, so
  // callers must filter them.
  for (int l = level - 1; l >= 0; --l) {
    const int digitWeight = IntPow(k, l);
    for (int axis = highestAxis; axis >= 0; --axis) {
      const int half = extent[axis] / 2;
      extent[axis] = half;
      if (c[axis] >= half) {
        c[axis] -= half;
        code += (1 << axis) * digitWeight;
      }
    }
  }
  const int index = level <= 0 ? 0 : FirstIndexOfLevel(level, k) + code;

  // Offset and time point are filled in even when the read fails; only the raster's validity tells
  // whether the block is there.
  Block block;
  block.offset = GetBlockOffset(project, frame, level, code);
  block.timepoint = frame;
  if (synchronous) {
    block.raster = ReadBlockNow(project, frame, index);
  } else {
    block.raster = WaitForLoadedBlock(project, frame, index);
  }
  return block;
}

bool ForEachBlockInBox(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                       const glm::vec3& size, bool synchronous, const BlockInBoxCallback& callback) {
  const int k = project.GetTreeK();
  const glm::ivec3 b = project.GetBlockSize();
  // Guards the divisions below. The answer is true because no callback stopped the walk.
  if (glm::any(glm::lessThanEqual(b, glm::ivec3(0)))) return true;
  // The extra 2 covers a box that starts inside a block: 100 voxels from 60 with blocks of 64
  // touch three blocks, and floor(100 / 64) + 2 = 3. A box aligned to the blocks gets surplus
  // probes, whose empty overlap is dropped below.
  const int nx = static_cast<int>(std::floor(size.x / static_cast<float>(b.x))) + 2;
  const int ny = static_cast<int>(std::floor(size.y / static_cast<float>(b.y))) + 2;
  const int nz = size.z > 1.0f ? static_cast<int>(std::floor(size.z / static_cast<float>(b.z))) + 2 : 1;
  const glm::ivec3 extent = LevelExtentInBlocks(level, k) * b;
  const glm::ivec3 s(position + 0.5f);
  const glm::vec3 blockSize(b);

  for (int i = 0; i < nz; ++i) {
    for (int j = 0; j < ny; ++j) {
      for (int x = 0; x < nx; ++x) {
        const glm::ivec3 p(s.x + x * b.x, s.y + j * b.y, s.z + i * b.z);
        // Past the level's end ReadBlockAtPosition would return the last block again, and the
        // callback would see it twice.
        if (glm::any(glm::greaterThanEqual(p, extent))) continue;
        // Probes step one block apart, so a probe before the volume would
        // only meet again the first block that a later probe meets.
        if (glm::any(glm::lessThan(p, glm::ivec3(0)))) continue;
        const glm::vec3 probe(p);
        const Block block = ReadBlockAtPosition(project, frame, level, probe, synchronous);
        if (!block.raster.Valid()) continue;
        const glm::vec3& o = block.offset;
        // The box in the block's own voxels. For x from 50 to 150 and blocks of 64, the blocks at
        // 0, 64 and 128 give [50, 64), [0, 64) and [0, 22), together 100 voxels.
        const glm::ivec3 lo(glm::max(glm::vec3(0.0f), position - o));
        const glm::ivec3 hi(glm::max(glm::min(blockSize, position + size - o), glm::vec3(0.0f)));
        if (glm::any(glm::lessThanEqual(hi - lo, glm::ivec3(0)))) continue;
        // A raster smaller than the part needed is skipped whole, so Crop is never asked for
        // voxels beyond its end.
        if (glm::any(glm::lessThan(block.raster.GetSize(), hi))) continue;
        // A block wholly inside the box is handed on as it is, uncopied.
        const bool whole = lo == glm::ivec3(0) && hi == block.raster.GetSize();
        const Raster overlap = whole ? block.raster : block.raster.Crop(lo, hi - lo);
        if (!overlap.Valid()) continue;
        if (!callback(block, overlap, glm::vec3(lo), glm::vec3(hi), probe)) return false;
      }
    }
  }
  return true;
}

Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                      const glm::vec3& size, bool synchronous) {
  // The finite check is needed beside the sign check, since NaN compares false with everything and
  // would pass as not negative.
  if (!AllFinite(position) || !AllFinite(size) || glm::any(glm::lessThan(size, glm::vec3(0.0f)))) {
    Print(2, "A box of project \"%s\" at (%g, %g, %g) of size (%g, %g, %g) was refused: its size must be finite and not negative\n",
          project.GetProjectName().c_str(), position.x, position.y, position.z, size.x, size.y, size.z);
    return Raster();
  }
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
  const glm::ivec3 boxSize(size);
  Raster result = Raster::ConstructEmpty(type, boxSize);
  // Truncation can make an axis 0, as a size of 0.5 does; there is then nothing to fill and no
  // block is read.
  if (glm::any(glm::lessThanEqual(boxSize, glm::ivec3(0)))) return result;
  ForEachBlockInBox(project, frame, level, position, size, synchronous,
                    [&](const Block& block, const Raster& overlap, const glm::vec3&, const glm::vec3&,
                        const glm::vec3&) {
                      // Where the part lands in the result: a block at 64 goes to 14 in a box that
                      // starts at 50, while a block that begins before the box goes to 0.
                      const glm::ivec3 at(glm::max(block.offset - position, glm::vec3(0.0f)));
                      // A fractional box start can make a block's part one
                      // voxel longer than the room left for it.
                      const glm::ivec3 room = boxSize - at;
                      if (glm::any(glm::lessThanEqual(room, glm::ivec3(0)))) return true;
                      if (glm::any(glm::greaterThan(overlap.GetSize(), room))) {
                        // For example, a start of 0.5 and a size of 10.5 end at 11, so the part
                        // has 11 voxels but the box only 10; the last one is cut off.
                        result.Place(overlap.Crop(glm::ivec3(0), glm::min(overlap.GetSize(), room)), at);
                      } else {
                        result.Place(overlap, at);
                      }
                      return true;
                    });
  return result;
}

// The x range counts bytes of a row, which equal voxels only for one-byte samples.
std::uint8_t GetMaxValue(const Raster& raster, const glm::ivec3& first, const glm::ivec3& end) {
  const glm::ivec3 size = raster.GetSize();
  if (!raster.Valid()) return 0;
  const std::size_t stride = raster.GetScanLineSizeAligned();
  const int rowBytes = static_cast<int>(raster.GetScanLineSize());
  const glm::ivec3 lo = glm::max(first, glm::ivec3(0));
  // Clipped to the unaligned row length, so padding bytes at the end of a row never enter the
  // maximum.
  const glm::ivec3 hi(std::min(end.x, rowBytes), std::min(end.y, size.y), std::min(end.z, size.z));
  std::uint8_t best = 0;
  const std::uint8_t* data = raster.GetData();
  for (int z = lo.z; z < hi.z; ++z) {
    for (int y = lo.y; y < hi.y; ++y) {
      // Rows lie slice after slice at the aligned stride: with 10 rows per slice, z = 2 and y = 3
      // is row 23.
      const std::uint8_t* row =
          data + stride * (static_cast<std::size_t>(z) * static_cast<std::size_t>(size.y) + static_cast<std::size_t>(y));
      for (int x = lo.x; x < hi.x; ++x) best = std::max(best, row[x]);
    }
  }
  return best;
}
