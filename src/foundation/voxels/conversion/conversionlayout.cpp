/*
 * Computes the octree layout of an image and the memory its conversion needs, from sizes alone and
 * without shared state. ComputeBlockLayout comes first: its BlockLayout feeds the slab and plane
 * sizes and RequiredBudget, which combines the costs of the single tasks into one minimum.
 * PlanSlabs then takes an actual budget and cuts a layer to suit it. Byte counts are unsigned
 * 64-bit, and negative block or image extents are raised to 0 before they are converted.
 */
#include "foundation/voxels/conversion/conversionlayout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ConversionLayout {

namespace {

// Three int32 extents can pass 2^64 together: counted in 128 bits and
// capped, which every comparison here treats as "too many".
std::uint64_t Voxels(const glm::i64vec3& v) {
  // Each factor comes from an int32 extent, so the product stays below 2^93.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(v.x) * static_cast<unsigned __int128>(v.y) * static_cast<unsigned __int128>(v.z);
  const unsigned __int128 cap = std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product > cap ? cap : product);
}

}  // namespace

bool ComputeBlockLayout(glm::ivec3 imageSize, BlockLayout& layout) {
  // The result is reset first and filled in only at the end, so a false return leaves a layout of
  // zeros.
  layout = BlockLayout();
  if (imageSize.x <= 0 || imageSize.y <= 0 || imageSize.z <= 0) return false;
  glm::i64vec3 b(imageSize);
  int height = 0;
  // Rounding up keeps blockSize * 2^height from falling short of the image. For 3000 x 2000 x 100
  // two halvings give 750 x 500 x 25, which becomes 752 x 500 x 28 below and a padded size of 3008
  // x 2000 x 112.
  while (Voxels(b) > k_maxBlockVoxels) {
    b = glm::i64vec3(b.x / 2 + b.x % 2, b.y / 2 + b.y % 2, b.z / 2 + b.z % 2);
    ++height;
  }
  b = glm::i64vec3((b.x + 3) & ~std::int64_t{3}, (b.y + 3) & ~std::int64_t{3}, (b.z + 3) & ~std::int64_t{3});
  // Every path of a frame and every padded coordinate must stay an int32:
  // paths up to 8 * N + 8 are formed while walking the tree.
  constexpr std::int64_t k_intMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t blocks = 0;
  std::int64_t levelBlocks = 1;
  for (int level = 0; level <= height; ++level) {
    blocks += levelBlocks;
    // Height 9 is the deepest that passes, with 153391689 blocks; height 10 would need 1227133513.
    if (blocks > (k_intMax - 8) / 8) return false;
    levelBlocks *= 8;
  }
  const std::int64_t scale = std::int64_t{1} << std::min(height, 40);
  for (int axis = 0; axis < 3; ++axis) {
    if (b[axis] > k_intMax || b[axis] * scale > k_intMax) return false;
  }
  layout.blockSize = glm::ivec3(b);
  layout.pyramidHeight = height;
  layout.paddedSize = glm::ivec3(b * scale);
  layout.blockCountPerFrame = static_cast<int>(blocks);
  return true;
}

std::uint64_t MinimalNeededRAM(glm::ivec3 imageSize, std::uint64_t bytesPerVoxel) {
  glm::i64vec3 s(std::max(imageSize.x, 0), std::max(imageSize.y, 0), std::max(imageSize.z, 0));
  bool halved = false;
  while (Voxels(s) > k_maxBlockVoxels) {
    // Halving rounds down here, unlike in ComputeBlockLayout, so this is an estimate and not the
    // size of a real block. For 512 x 512 x 512 at 2 bytes one halving gives 24 * 33554432 =
    // 805306368 bytes.
    s = glm::i64vec3(std::max<std::int64_t>(s.x / 2, 1), std::max<std::int64_t>(s.y / 2, 1),
                     std::max<std::int64_t>(s.z / 2, 1));
    halved = true;
  }
  const std::uint64_t v = Voxels(s) * bytesPerVoxel;
  return halved ? 24 * v : 3 * v;
}

std::uint64_t Lz4Bound(std::uint64_t n) { return n + n / 255 + 16; }

std::uint64_t RawBlockBytes(glm::ivec3 blockSize, std::uint64_t bytesPerVoxel) {
  const std::uint64_t x = (static_cast<std::uint64_t>(std::max(blockSize.x, 0)) + 3) & ~std::uint64_t{3};
  return x * static_cast<std::uint64_t>(std::max(blockSize.y, 0)) *
         static_cast<std::uint64_t>(std::max(blockSize.z, 0)) * bytesPerVoxel;
}

std::uint64_t LeafTaskBytes(std::uint64_t rawBlockBytes, bool maskMode) {
  return 2 * (maskMode ? rawBlockBytes : Lz4Bound(rawBlockBytes));
}

std::uint64_t ParentTaskBytes(std::uint64_t rawBlockBytes, bool maskMode) {
  return 17 * (maskMode ? rawBlockBytes : Lz4Bound(rawBlockBytes));
}

std::uint64_t PlaneTaskBytes(const BlockLayout& layout, std::uint64_t bytesPerVoxel) {
  return 2 * bytesPerVoxel * static_cast<std::uint64_t>(layout.paddedSize.x) *
         static_cast<std::uint64_t>(layout.paddedSize.y);
}

std::uint64_t SlabBytes(const BlockLayout& layout, std::uint64_t bytesPerVoxel, int height) {
  return static_cast<std::uint64_t>(layout.paddedSize.x) * static_cast<std::uint64_t>(layout.blockSize.z) *
         static_cast<std::uint64_t>(std::max(height, 0)) * bytesPerVoxel;
}

std::uint64_t RequiredBudget(const BlockLayout& layout, std::uint64_t bytesPerVoxel, bool maskMode, bool planeWise) {
  const std::uint64_t raw = RawBlockBytes(layout.blockSize, bytesPerVoxel);
  const std::uint64_t leaf = LeafTaskBytes(raw, maskMode);
  std::uint64_t need = leaf;
  // A tree of height 0 has no parents, so their larger reservation is not asked for.
  if (layout.pyramidHeight > 0) need = std::max(need, ParentTaskBytes(raw, maskMode));
  if (planeWise) {
    // The slab stays reserved while a plane or leaf task runs, so the larger of the two is added
    // to it.
    const std::uint64_t beside = std::max(PlaneTaskBytes(layout, bytesPerVoxel), leaf);
    need = std::max(need, SlabBytes(layout, bytesPerVoxel, layout.blockSize.y) + beside);
  }
  return need;
}

SlabPlan PlanSlabs(glm::ivec3 paddedSize, glm::ivec3 blockSize, std::uint64_t bytesPerVoxel, std::uint64_t budget,
                   int maxSplits) {
  const std::uint64_t rowBytes =
      static_cast<std::uint64_t>(paddedSize.x) * static_cast<std::uint64_t>(blockSize.z) * bytesPerVoxel;
  std::uint64_t t = static_cast<std::uint64_t>(paddedSize.y);
  SlabPlan plan;
  plan.testedBytes = rowBytes * t;
  // Each pass tests a height and then halves it. With 1000 bytes per row, 1024 rows and a budget
  // of 300000, it tests 1024000, 512000 and 256000 and ends with 3 splits and 128 rows. When
  // maxSplits stops the loop, testedBytes may still reach the budget.
  if (plan.testedBytes >= budget && maxSplits > 0) {
    do {
      plan.testedBytes = t * rowBytes;
      t = t / 2 + t % 2;
      ++plan.splits;
    } while (plan.testedBytes >= budget && plan.splits < maxSplits);
  }
  plan.height = static_cast<int>((t + 3) & ~std::uint64_t{3});
  return plan;
}

}  // namespace ConversionLayout
