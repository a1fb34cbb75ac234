#pragma once
// The arithmetic of a conversion that depends only on sizes: the block size
// and height of the octree, the memory each kind of block task reserves, and
// how a layer of planes is cut into slabs. Kept apart from the driver so
// that it can be checked without reading or writing anything.
#include <cstdint>

#include <glm/vec3.hpp>

namespace ConversionLayout {

// The most voxels one block may hold before its axes are rounded up to 4.
constexpr std::uint64_t k_maxBlockVoxels = 67108864;

struct BlockLayout {
  glm::ivec3 blockSize{0, 0, 0};
  int pyramidHeight = 0;
  // blockSize * 2^pyramidHeight: the extent the octree covers.
  glm::ivec3 paddedSize{0, 0, 0};
  // (8^(height + 1) - 1) / 7.
  int blockCountPerFrame = 0;
};

// Halves (rounding up) until a block holds at most k_maxBlockVoxels, then
// rounds every axis up to a multiple of 4. False when the octree would not
// fit the int32 quantities of a project (padded extent or block count).
bool ComputeBlockLayout(glm::ivec3 imageSize, BlockLayout& layout);

// The least cache budget a conversion of this source needs: three blocks'
// worth when the source fits one block, else 24 of the halved size. Every
// axis stays at least 1 while halving, so a thin source is not estimated
// at 0.
std::uint64_t MinimalNeededRAM(glm::ivec3 imageSize, std::uint64_t bytesPerVoxel);

// n + n / 255 + 16: the most bytes LZ4 may make of n.
std::uint64_t Lz4Bound(std::uint64_t n);
// The bytes of one block whose rows are padded to 4 voxels.
std::uint64_t RawBlockBytes(glm::ivec3 blockSize, std::uint64_t bytesPerVoxel);
// What a leaf (2 blocks) and a parent task (17 blocks) reserve; counted in
// compressed-bound bytes unless the volume holds mask labels.
std::uint64_t LeafTaskBytes(std::uint64_t rawBlockBytes, bool maskMode);
std::uint64_t ParentTaskBytes(std::uint64_t rawBlockBytes, bool maskMode);

// The bytes a memory budget must exceed for every block task of a
// conversion to be granted its reservation: a leaf, a parent when the tree
// has levels below the root, and on the plane path a slab of one block row
// beside the larger of a plane task and a leaf.
std::uint64_t RequiredBudget(const BlockLayout& layout, std::uint64_t bytesPerVoxel, bool maskMode, bool planeWise);
// What a plane task reserves: two padded planes.
std::uint64_t PlaneTaskBytes(const BlockLayout& layout, std::uint64_t bytesPerVoxel);
// The bytes of a slab `height` rows high.
std::uint64_t SlabBytes(const BlockLayout& layout, std::uint64_t bytesPerVoxel, int height);

struct SlabPlan {
  // Rows of the padded image in one slab, and 2^splits slabs per layer.
  int height = 0;
  int splits = 0;
  // The size of the last layer height tested against the budget.
  std::uint64_t testedBytes = 0;
};

// Halves the layer height (rounding up) until the height tested last fits
// under `budget`, one halving past the first one that fits; never more
// than maxSplits halvings (a slab of one block row when maxSplits is the
// pyramid height).
SlabPlan PlanSlabs(glm::ivec3 paddedSize, glm::ivec3 blockSize, std::uint64_t bytesPerVoxel, std::uint64_t budget,
                   int maxSplits);

}  // namespace ConversionLayout
