#pragma once
// What the read-only back ends (Imaris files, MouseLight trees) share
// besides their block cache: a memory budget that follows the machine's
// free memory, and packing their metadata database into its archive when
// they go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/memorymanagement/memoryreserver.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/readonlyblockcache.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

class ReadOnlyBudget {
 public:
  // `percent`: the share of what the cache holds plus what is free that the
  // budget may take.
  explicit ReadOnlyBudget(std::uint64_t percent) : m_percent(percent) {}

  // A new reserver whose hooks reach `owner` while it lives: before every
  // reservation its UpdateCacheSize, as purge its FreeBlock. Its first
  // budget is two thirds of the free memory.
  void Reset(const std::weak_ptr<ProjectImplInterface>& owner);
  MemoryReserver Reserver();
  // The budget now: ClampedCacheSize of what is held and free. The free
  // memory is sampled at most every 20 ms: reading it costs more than
  // loading a small block, and loads on every core would wait on it.
  std::uint64_t CacheSize();
  void Update() { Set(CacheSize()); }
  void Set(std::uint64_t bytes) { Reserver().SetCacheSize(static_cast<std::size_t>(bytes)); }

  std::atomic<std::uint64_t> minimum{0};
  std::atomic<std::uint64_t> maximum{std::uint64_t{1} << 40};

 private:
  const std::uint64_t m_percent;
  std::mutex m_mutex;
  MemoryReserver m_reserver;
  // Guarded by m_mutex.
  std::uint64_t m_available = 0;
  std::int64_t m_sampledAt = 0;  // steady clock, microseconds; 0 never
};

// The cached block (frame, path) of `impl`, or an empty raster; on a miss
// with `request` the entry is marked loading and `queue` is called with its
// position and a handle that keeps `impl` alive until the queued read has
// run (a back end whose last owner is such a read goes on its worker).
template <typename Queue>
Raster RequestBlock(ReadOnlyBlockCache& cache, ProjectImplInterface& impl, int frame, int path, bool request,
                    Queue queue) {
  std::int64_t position = -1;
  Raster block;
  const ReadOnlyBlockCache::Found found = cache.LookUp(frame, path, request, false, position, block);
  if (found == ReadOnlyBlockCache::Found::Hit) return block;
  if (found != ReadOnlyBlockCache::Found::Missing || !request) return Raster();
  ProjectImplInterfacePtr self = impl.Lock();
  if (!self) {
    cache.Forget(position);
    return Raster();
  }
  queue(position, std::make_shared<Project>(std::move(self)));
  return Raster();
}

// Closes the database of `accessor` and packs its folder into `archive`
// with ZIP `method`, removing the folder once the archive reads back whole.
// With `keepArchive` (the database did not come from the archive on disk)
// the archive is left as it is and the folder dropped. With
// `archiveRestored` (the database came from that archive) an unchanged
// database is dropped without rewriting the archive, and a changed one
// first turns the archive into its backup.
void ArchiveDatabase(DBAccessor& accessor, const VF::Path& archive, bool keepArchive, bool archiveRestored,
                     int method);

}  // namespace ProjectIO
