#pragma once
// The block cache of the read-only back ends (Imaris files, MouseLight block
// trees): per (frame, path) position a cached raster and a status that is
// absent, loading, failed or the use stamp of the block's last store or hit,
// and an eviction heap keyed by those statuses, so that eviction takes the
// least recently used block. A mask cache of the same positions goes with
// it: evicting a block drops its mask block too.
//
// Lock order: the cache mutex, then the heap mutex. Nothing here calls a
// reserver or a reader, so callers may reserve and read between calls but
// never while holding Lock().
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/index.h"
#include "projectfileio/minheap.h"

namespace ProjectIO {

class ReadOnlyBlockCache {
 public:
  static constexpr std::int64_t k_absent = INT64_MAX;
  static constexpr std::int64_t k_loading = INT64_MAX - 1;
  // A read that failed: not queued again by GetBlock (no caller spins on it),
  // tried again by the synchronous road.
  static constexpr std::int64_t k_failed = INT64_MAX - 2;
  static bool IsUseStamp(std::int64_t status) { return status < k_failed; }

  // The budget of a cache: `percent` of what it holds plus what the machine
  // has free, no more than `maximum`, no less than `minimum` (which wins
  // over a smaller maximum).
  static std::uint64_t ClampedCacheSize(std::uint64_t inUse, std::uint64_t available, std::uint64_t minimum,
                                        std::uint64_t maximum, std::uint64_t percent);

  ReadOnlyBlockCache();
  ReadOnlyBlockCache(const ReadOnlyBlockCache&) = delete;
  ReadOnlyBlockCache& operator=(const ReadOnlyBlockCache&) = delete;

  // Sizes both caches for `frames` frames of a tree of branching `k` and
  // height `height`, every status absent. False (reported) when the table
  // would reach 2^30 positions.
  bool Reserve(int k, int frames, int height);
  std::int32_t BlocksPerFrame() const { return m_blocks.blocksPerFrame; }

  // What a look-up found.
  enum class Found { Hit, Missing, Busy, Outside };
  // The position of (frame, path) and, on a hit, the block with a new use
  // stamp. A position outside the table is reported ("Out of index.").
  // With `claim` a missing block (absent; failed too when `retryFailed`) is
  // marked loading before the lock is let go, so that one caller reads it.
  Found LookUp(int frame, int path, bool claim, bool retryFailed, std::int64_t& position, Raster& block);
  // Stores a read block with a new use stamp and pushes it for eviction.
  void Store(std::int64_t position, const Raster& block);
  // A loading entry whose read did not run becomes absent again.
  void Forget(std::int64_t position);
  // A loading entry whose read failed is marked failed, with `reason`.
  void MarkFailed(std::int64_t position, const std::string& reason);
  std::string FailureOf(int frame, int path);
  std::int64_t StatusOf(int frame, int path);
  // Drops the least recently used block and its mask block; false when no
  // block is cached.
  bool EvictOne();
  // Drops every cached raster of both caches (closing).
  void Clear();

  // For the mask side of a back end, with Lock() held: both tables, the
  // use counter and the eviction heap.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }
  BlockIndex& BlocksLocked() { return m_blocks; }
  BlockIndex& MasksLocked() { return m_masks; }
  // The position of (frame, path), or -1 (reported) outside the table.
  std::int64_t PositionLocked(int frame, int path) const;
  // A new use stamp, or the counter's value without taking one.
  std::int64_t TakeStampLocked() { return m_useCounter++; }
  std::int64_t CounterLocked() const { return m_useCounter; }
  void PushLocked(std::int64_t position);

 private:
  std::mutex m_mutex;
  BlockIndex m_blocks;
  BlockIndex m_masks;
  std::int64_t m_useCounter = 0;
  int m_frames = 0;
  std::unordered_map<std::int64_t, std::string> m_failures;
  std::mutex m_heapMutex;
  MinHeap m_heap;
};

}  // namespace ProjectIO
