/*
 * Keeps a block-cache budget that follows the free memory, and packs a metadata database into its
 * archive when it is closed. Reset installs a reserver whose hooks call back into the owner;
 * CacheSize later combines what that reserver holds with a sample of the free memory. The mutex
 * covers the reserver and the sample, while calls on the reserver go through a copy after the lock
 * is released.
 */
#include "projectfileio/readonlybackend.h"

#include "misc/logging.h"
#include "misc/systeminfo.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/readonlyblockcache.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

void ReadOnlyBudget::Reset(const std::weak_ptr<ProjectImplInterface>& owner) {
  // The hooks hold only a weak pointer, so the reserver does not keep its owner alive, and once
  // the owner is gone they do nothing.
  MemoryReserver reserver(
      [owner] {
        if (ProjectImplInterfacePtr self = owner.lock()) self->UpdateCacheSize();
      },
      [owner] {
        if (ProjectImplInterfacePtr self = owner.lock()) self->FreeBlock();
      });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reserver = reserver;
  }
  // With 12 GiB free the first budget is 8 GiB.
  reserver.SetCacheSize(static_cast<std::size_t>(2 * GetSystemMemoryStatus().availablePhysical / 3));
}

MemoryReserver ReadOnlyBudget::Reserver() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reserver;
}

std::uint64_t ReadOnlyBudget::CacheSize() {
  constexpr std::int64_t k_sampleMicroseconds = 20000;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  MemoryReserver reserver;
  std::uint64_t available = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A call 15 ms after the last sample reuses it, one 25 ms after reads the free memory again.
    if (m_sampledAt == 0 || now - m_sampledAt >= k_sampleMicroseconds) {
      m_available = GetSystemMemoryStatus().availablePhysical;
      m_sampledAt = now;
    }
    available = m_available;
    reserver = m_reserver;
  }
  return ReadOnlyBlockCache::ClampedCacheSize(reserver.GetMemoryInUse(), available, minimum.load(), maximum.load(),
                                              m_percent);
}

void ArchiveDatabase(DBAccessor& accessor, const VF::Path& archive, bool keepArchive, bool archiveRestored,
                     int method) {
  if (!accessor.IsOpen()) return;
  // Closed first, because the folder is deleted or packed below.
  accessor.Close();
  const VF::Path databaseFolder(accessor.GetPath());
  if (!VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir)) return;
  if (keepArchive) {
    // The archive on disk did not restore; it may still be mended by hand
    // and is worth more than the empty database that stood in for it.
    Print(0, "The metadata archive %s is left as it was; the database that stood in for it is dropped.",
          archive.string().c_str());
    VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    return;
  }
  if (archiveRestored && !accessor.HasChanged()) {
    DropDatabaseFolder(databaseFolder);
    return;
  }
  if (archiveRestored) BackUpRestoredArchive(archive);
  // The folder goes only after a successful write; otherwise the database stays on disk as the
  // copy holding the changes.
  if (WriteMetadataArchive(databaseFolder, archive, method)) DropDatabaseFolder(databaseFolder);
}

}  // namespace ProjectIO
