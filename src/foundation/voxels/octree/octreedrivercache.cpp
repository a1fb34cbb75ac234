// The brick cache: least-recently-used eviction within the video-memory
// budget, and the wholesale clearing operations.
#include <algorithm>
#include <limits>

#include "foundation/voxels/octree/octreedriver.h"
#include "vfframework/vfopengl.h"

namespace {
// Every admitted brick carries a real stamp, so nothing in the heap is
// dropped as stale.
constexpr std::int64_t k_noStaleKey = std::numeric_limits<std::int64_t>::max();
}  // namespace

// Drops the brick's texture and lowers the loaded count if the slot was loaded, so a second call
// does not count it twice. The heap entry is left alone: callers have to take it out themselves.
void OctreeDriver::FreeBrick(int node) {
  BrickSlot& slot = m_bricks[node];
  slot.texture.ResetToPlaceholder();
  if (slot.loaded) {
    slot.loaded = false;
    --m_loadedBlockCount;
  }
}

// Frees the brick at the top of the freshly rebuilt heap, and with withMask its mask as well.
// Returns false when the heap is empty, which is what ends the loops in EnforceBudgets. The lock
// covers the heap work and not the texture release.
bool OctreeDriver::EvictLeastRecentlyUsed(bool withMask) {
  std::uint64_t top;
  {
    std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
    m_cacheHeap.Rebuild(k_noStaleKey);
    if (m_cacheHeap.Empty()) return false;
    top = m_cacheHeap.PopTop();
  }
  const int node = static_cast<int>(top);
  FreeBrick(node);
  if (withMask && node < static_cast<int>(m_maskBricks.size()) && m_maskBricks[node].hasData) {
    m_maskBricks[node].texture.ResetToPlaceholder();
    m_maskBricks[node].hasData = false;
    --m_loadedMaskBlockCount;
  }
  return true;
}

// Evicts until the bricks fit. In resolution mode 0 with the mask preview on, data and masks share
// the video budget: 100 bricks of 4 MiB with 100 masks of 2 MiB take 600 MiB, and a 512 MiB budget
// is met after 15 pairs have gone. Negative sizes count as 0, as they would otherwise wrap to huge
// unsigned values.
void OctreeDriver::EnforceBudgets() {
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_blockBytes));
  if (m_resolutionMode == 0 && IsMaskPreviewOn()) {
    const std::uint64_t maskBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_maskBlockBytes));
    while (static_cast<std::uint64_t>(std::max(0, m_loadedMaskBlockCount)) * maskBytes +
               m_loadedBlockCount.load() * blockBytes >
           m_vramBudget) {
      if (!EvictLeastRecentlyUsed(true)) break;
    }
    return;
  }
  if (m_resolutionMode != 0) m_memoryBudget = m_vramBudget;
  auto overBudget = [&]() {
    if (m_loadedBlockCount.load() * blockBytes > m_memoryBudget) return true;
    // Forced high resolution also keeps room for eight more bricks: at 4 MiB each, eviction goes
    // on below 32 MiB free.
    return m_forceHighRes && static_cast<std::uint64_t>(std::max(0, m_freeVRamKB[0])) * 1024 < 8 * blockBytes;
  };
  while (overBudget()) {
    if (!EvictLeastRecentlyUsed(false)) break;
    // The test above reads the stored free-memory figure, so it must be refreshed after each
    // eviction.
    if (m_forceHighRes) QueryFreeVideoMemory();
  }
}

void OctreeDriver::ClearCache() {
  for (BrickSlot& slot : m_bricks) {
    if (!slot.loaded) continue;
    slot.texture.ResetToPlaceholder();
    slot.loaded = false;
  }
  m_loadedBlockCount = 0;
  for (;;) {
    // Locked anew for each pop and released on leaving the loop, so the heap lock is not held
    // while the draw list lock is taken.
    std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
    if (m_cacheHeap.Empty()) break;
    m_cacheHeap.PopTop();
  }
  std::lock_guard<std::mutex> lock(m_drawListMutex);
  m_drawList.clear();
}

// Keeps only the bricks named in keep. The heap gives up entries just from its top, so it is
// drained and the kept ones are pushed back; ids in keep that were not in the heap are not added.
void OctreeDriver::ReduceCacheByIDs(const std::set<std::uint64_t>& keep) {
  for (std::size_t node = 0; node < m_bricks.size(); ++node) {
    if (keep.count(node) == 0 && m_bricks[node].loaded) FreeBrick(static_cast<int>(node));
  }
  std::vector<std::uint64_t> kept;
  for (;;) {
    std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
    if (m_cacheHeap.Empty()) break;
    const std::uint64_t top = m_cacheHeap.PopTop();
    if (keep.count(top) != 0) kept.push_back(top);
  }
  std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
  for (std::uint64_t node : kept) m_cacheHeap.Push(node);
}
