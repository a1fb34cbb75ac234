/*
 * Tracks whether each block, addressed by frame and path, is absent, loading, failed or cached,
 * and evicts cached blocks by their use stamps. One vector entry per block holds either its state
 * or, once cached, a counter value renewed at every hit. A caller claims a missing block through
 * LookUp and ends the claim with Store, MarkFailed or Forget. Where both locks are needed, m_mutex
 * is taken before m_heapMutex; reversing that order anywhere could deadlock.
 */
#include "projectfileio/readonlyblockcache.h"

#include <algorithm>

#include "vfframework/vfassert.h"

namespace ProjectIO {

std::uint64_t ReadOnlyBlockCache::ClampedCacheSize(std::uint64_t inUse, std::uint64_t available,
                                                   std::uint64_t minimum, std::uint64_t maximum,
                                                   std::uint64_t percent) {
  // Computed in 128 bits: the sum of two 64-bit sizes times a percentage
  // must not wrap round to a tiny budget.
  const unsigned __int128 share = (static_cast<unsigned __int128>(inUse) + available) * percent / 100;
  // Compared before narrowing, so the cast only sees values that fit 64 bits. With 6 GiB in use,
  // 10 GiB available and 50 percent, the share is 8 GiB. The minimum is applied last and wins over
  // a smaller maximum.
  const std::uint64_t size = share > maximum ? maximum : static_cast<std::uint64_t>(share);
  return std::max(size, minimum);
}

// The heap refers to the stamp vector itself, so LookUp can renew a stamp without touching the
// heap.
ReadOnlyBlockCache::ReadOnlyBlockCache() : m_heap(&m_blocks.accessStamps) {}

bool ReadOnlyBlockCache::Reserve(int k, int frames, int height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_blocks.Reserve(k, frames, height) || !m_masks.Reserve(k, frames, height)) return false;
  m_blocks.ResizeCache();
  m_masks.ResizeCache();
  m_frames = frames;
  std::lock_guard<std::mutex> heapLock(m_heapMutex);
  // Queued positions belong to the previous layout and would name other blocks in the new one.
  m_heap.Clear();
  return true;
}

std::int64_t ReadOnlyBlockCache::PositionLocked(int frame, int path) const {
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * m_blocks.blocksPerFrame;
  // The path is checked by itself because a sum can look valid: with 100 blocks per frame, frame 1
  // and path 107 give 207, which is frame 2, path 7.
  const bool inside = frame >= 0 && frame < m_frames && path >= 0 && path < m_blocks.blocksPerFrame && i < m_blocks.size &&
                      static_cast<std::size_t>(i) < m_blocks.accessStamps.size();
  const std::int64_t size = m_blocks.size;
  VXASSERT(i < size && inside, "Out of index.");
  return inside ? i : -1;
}

ReadOnlyBlockCache::Found ReadOnlyBlockCache::LookUp(int frame, int path, bool claim, bool retryFailed,
                                                     std::int64_t& position, Raster& block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  position = PositionLocked(frame, path);
  if (position < 0) return Found::Outside;
  const auto slot = static_cast<std::size_t>(position);
  std::int64_t& status = m_blocks.accessStamps[slot];
  if (IsUseStamp(status)) {
    status = m_useCounter++;
    block = m_blocks.cachedRasters[slot];
    return Found::Hit;
  }
  // A failed block answers Busy like a loading one, so it is not read again on every request
  // unless the caller asks for a retry.
  if (status == k_loading || (status == k_failed && !retryFailed)) return Found::Busy;
  // Marked under the same lock as the check: of two threads claiming one block, the first gets
  // Missing and the second Busy.
  if (claim) status = k_loading;
  return Found::Missing;
}

void ReadOnlyBlockCache::Store(std::int64_t position, const Raster& block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked again here, since Reserve may have changed the number of slots after the position was
  // handed out.
  if (position < 0 || static_cast<std::size_t>(position) >= m_blocks.accessStamps.size()) return;
  const auto slot = static_cast<std::size_t>(position);
  m_blocks.accessStamps[slot] = m_useCounter++;
  m_blocks.cachedRasters[slot] = block;
  m_failures.erase(position);
  std::lock_guard<std::mutex> heapLock(m_heapMutex);
  m_heap.Push(static_cast<std::uint64_t>(position));
}

void ReadOnlyBlockCache::PushLocked(std::int64_t position) {
  std::lock_guard<std::mutex> heapLock(m_heapMutex);
  m_heap.Push(static_cast<std::uint64_t>(position));
}

void ReadOnlyBlockCache::Forget(std::int64_t position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position < 0 || static_cast<std::size_t>(position) >= m_blocks.accessStamps.size()) return;
  std::int64_t& status = m_blocks.accessStamps[static_cast<std::size_t>(position)];
  // Only a loading mark is undone; a block stored or a failure recorded in the meantime stands.
  if (status == k_loading) status = k_absent;
}

void ReadOnlyBlockCache::MarkFailed(std::int64_t position, const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position < 0 || static_cast<std::size_t>(position) >= m_blocks.accessStamps.size()) return;
  std::int64_t& status = m_blocks.accessStamps[static_cast<std::size_t>(position)];
  // Read after all, by another road.
  if (IsUseStamp(status)) return;
  status = k_failed;
  m_failures[position] = reason;
}

std::string ReadOnlyBlockCache::FailureOf(int frame, int path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (frame < 0 || path < 0 || path >= m_blocks.blocksPerFrame) return std::string();
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * m_blocks.blocksPerFrame;
  // No upper check on the frame is needed, as a position without a recorded failure is simply not
  // found.
  const auto found = m_failures.find(i);
  return found == m_failures.end() ? std::string() : found->second;
}

// Reads the state without renewing the use stamp, so asking does not affect the eviction order.
std::int64_t ReadOnlyBlockCache::StatusOf(int frame, int path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * m_blocks.blocksPerFrame;
  if (frame < 0 || path < 0 || i >= static_cast<std::int64_t>(m_blocks.accessStamps.size())) return k_absent;
  return m_blocks.accessStamps[static_cast<std::size_t>(i)];
}

bool ReadOnlyBlockCache::EvictOne() {
  Raster evicted;
  Raster evictedMask;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t position = 0;
    {
      std::lock_guard<std::mutex> heapLock(m_heapMutex);
      // Positions that no longer hold a block (evicted, loading again or
      // failed) are dropped, so every pop evicts a block.
      m_heap.Rebuild(k_failed);
      // False tells the caller that no cached block is left to give up.
      if (m_heap.Empty()) return false;
      position = m_heap.PopTop();
    }
    const auto slot = static_cast<std::size_t>(position);
    evicted = std::move(m_blocks.cachedRasters[slot]);
    m_blocks.cachedRasters[slot] = Raster();
    // From here LookUp reports the block as Missing, so it can be claimed and loaded again.
    m_blocks.accessStamps[slot] = k_absent;
    if (slot < m_masks.cachedRasters.size()) {
      evictedMask = std::move(m_masks.cachedRasters[slot]);
      m_masks.cachedRasters[slot] = Raster();
      // The mask leaves with its block, but a mark that is not a use stamp, such as loading, is
      // kept.
      if (IsUseStamp(m_masks.accessStamps[slot])) m_masks.accessStamps[slot] = k_absent;
    }
  }
  // The bytes return to the reserver with the last copy, here unless a
  // caller still holds one; outside the lock, as the reserver may wake
  // waiters.
  evicted = Raster();
  evictedMask = Raster();
  return true;
}

void ReadOnlyBlockCache::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The vectors keep their sizes, so positions already handed out stay valid and a read still
  // running can store its block afterwards.
  m_blocks.cachedRasters.assign(m_blocks.cachedRasters.size(), Raster());
  m_masks.cachedRasters.assign(m_masks.cachedRasters.size(), Raster());
  std::fill(m_blocks.accessStamps.begin(), m_blocks.accessStamps.end(), k_absent);
  std::fill(m_masks.accessStamps.begin(), m_masks.accessStamps.end(), k_absent);
  std::lock_guard<std::mutex> heapLock(m_heapMutex);
  m_heap.Clear();
}

}  // namespace ProjectIO
