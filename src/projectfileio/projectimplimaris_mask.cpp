// The mask side of the Imaris back end: mask blocks read from the
// experiment's mask file (".vxk" beside the image) at the offsets that the
// callers take from its block table, kept in the mask cache beside the
// image blocks of the same positions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/index.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplimaris.h"
#include "projectfileio/record.h"
#include "taskmanager/serialtaskqueue.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

// Two bytes per voxel; the factor 2 in the byte counts below rests on it.
constexpr Raster::DataType k_maskType = static_cast<Raster::DataType>(1);  // R16

// For v of 0 or more: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8, so multiples of 4 stay as
// they are.
int RoundUp4(int v) { return (v + 3) / 4 * 4; }

VF::Path MaskFileOf(const VF::Path& image, const std::string& suffix) {
  return image.parent_path() / (image.stem().string() + suffix + ".vxk");
}

// For an image "a.ims", the experiment "default" leads to "a.vxk" and "test" to "a_test.vxk".
std::string SuffixOf(const std::string& experiment) { return experiment == "default" ? "" : "_" + experiment; }

}  // namespace

glm::ivec3 ProjectImplImaris::GetMaskBlockSize() {
  const glm::ivec3 block = GetBlockSize();
  return glm::ivec3(RoundUp4(block.x), RoundUp4(block.y), RoundUp4(block.z));
}

void ProjectImplImaris::SetPathToVxkFile(const std::string& experiment) {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  // The open handle stays: reads go on from it until CloseVxkFile.
  m_vxkPath = MaskFileOf(m_imagePath, SuffixOf(experiment));
}

VF::Path ProjectImplImaris::GetPathToVxkFile() {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  return m_vxkPath;
}

// Only works out the name; the current mask file and its handle stay as they are.
std::string ProjectImplImaris::GetVxkFilePathStr(const std::string& experiment) {
  return MaskFileOf(GetPathToVxgFile(), SuffixOf(experiment)).string();
}

void ProjectImplImaris::CloseVxkFile() {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  // With an empty handle the next ReadMaskRecord opens m_vxkPath afresh. Changing the experiment
  // therefore takes SetPathToVxkFile and then this call. Masks already cached are not touched;
  // DeleteAllMaskBlocks drops those.
  m_maskFile = VF::FileHandle();
}

bool ProjectImplImaris::ReadMaskRecord(std::uint64_t offset, int frame, int path, std::shared_ptr<char[]>& body,
                                       std::string& problem) {
  const glm::ivec3 m = GetMaskBlockSize();
  // The leading 2ull makes the whole product 64-bit: a mask block of 2048 x 2048 x 512 already
  // takes 2^32 bytes.
  const std::uint64_t expected = 2ull * static_cast<std::uint64_t>(m.x) * m.y * m.z;
  // Held to the end, because the handle has a single file position: another seek between the
  // header and the body would mix two records.
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  if (!m_maskFile.Valid()) {
    m_maskFile = VF::FileSystem::OpenFile(m_vxkPath, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  }
  if (!m_maskFile.Valid()) {
    problem = "the mask file " + m_vxkPath.string() + " cannot be opened";
    return false;
  }
  // The position is put back after the read, whether it succeeded, was refused or threw.
  const std::size_t saved = m_maskFile.Tell();
  bool ok = false;
  try {
    RecordHeader header;
    if (offset >= m_maskFile.GetSize()) {
      problem = "the offset lies past the end of the file";
    } else {
      m_maskFile.Seek(static_cast<std::size_t>(offset));
      if (!ReadRecordHeader(m_maskFile, header)) {
        Print(0, "Imaris block size greater than expected");
        // The record must name the block that was asked for, so that a wrong offset cannot deliver
        // the mask of another place or time point.
        problem = "no record header there";
      } else if (header.pyramidPath != path || header.timepoint != frame) {
        problem = "the record there is of path " + std::to_string(header.pyramidPath) + ", time point " +
                  std::to_string(header.timepoint);
      } else if (static_cast<std::uint64_t>(header.size) != expected) {
        // Wrapped as a mask block, a shorter body would be read past.
        problem = "the record holds " + std::to_string(header.size) + " bytes, not the " + std::to_string(expected) +
                  " of a mask block";
      } else if (!ReadRecordBody(m_maskFile, header, body)) {
        problem = "its body cannot be read";
      } else {
        ok = true;
      }
    }
  } catch (const std::exception& e) {
    problem = std::string("the record is cut short: ") + e.what();
  }
  m_maskFile.Seek(saved);
  // A failed read hands out no half-filled body: callers take a null body to mean that no mask is
  // stored.
  if (!ok) body.reset();
  return ok;
}

// Makes the raster of one mask block. A null body stands for a block without a stored mask and
// gives an empty raster of the same size, which can be cached like any other and so is not asked
// for again.
Raster ProjectImplImaris::MaskRasterOf(const std::shared_ptr<char[]>& body, MemoryReservation reservation) {
  const glm::ivec3 m = GetMaskBlockSize();
  Raster raster;
  if (body) {
    // Shares the record body as the raster's bytes: no copy.
    const std::shared_ptr<std::uint8_t> bytes(body, reinterpret_cast<std::uint8_t*>(body.get()));
    raster = Raster::ConstructFromData(k_maskType, m, bytes);
  } else {
    raster = Raster::ConstructEmpty(k_maskType, m);
  }
  // An invalid raster is accepted without a report only for a block size of zero, as before
  // CreateIndex has chosen a geometry.
  VXASSERT(raster.Valid() || m == glm::ivec3(), "Got invalid mask raster block");
  if (raster.Valid()) raster.AssignMemoryReservation(reservation.SplitOff(raster.GetDataSize()));
  return raster;
}

// Takes the cache lock itself, so it must not be called with that lock held. Positions outside the
// index are ignored.
void ProjectImplImaris::SetMaskStatus(std::int64_t position, std::int64_t status) {
  auto lock = m_cache.Lock();
  BlockIndex& masks = m_cache.MasksLocked();
  if (position >= 0 && static_cast<std::size_t>(position) < masks.accessStamps.size()) {
    masks.accessStamps[static_cast<std::size_t>(position)] = status;
  }
}

// Status and raster change under one lock, so no reader can see a use stamp without its mask. Like
// SetMaskStatus it must be called with the cache lock free. With push the position is also handed
// to PushLocked.
void ProjectImplImaris::StoreMask(std::int64_t position, const Raster& mask, std::int64_t status, bool push) {
  auto lock = m_cache.Lock();
  BlockIndex& masks = m_cache.MasksLocked();
  if (position < 0 || static_cast<std::size_t>(position) >= masks.accessStamps.size()) return;
  masks.accessStamps[static_cast<std::size_t>(position)] = status;
  masks.cachedRasters[static_cast<std::size_t>(position)] = mask;
  if (push) m_cache.PushLocked(position);
}

std::int64_t ProjectImplImaris::GetMaskStatus(int frame, int path) {
  auto lock = m_cache.Lock();
  const BlockIndex& masks = m_cache.MasksLocked();
  // Positions run frame by frame: with 73 blocks per frame, path 5 of frame 2 is at 2 * 73 + 5 =
  // 151.
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * masks.blocksPerFrame;
  if (frame < 0 || path < 0 || i >= static_cast<std::int64_t>(masks.accessStamps.size())) {
    return ReadOnlyBlockCache::k_absent;
  }
  return masks.accessStamps[static_cast<std::size_t>(i)];
}

// Returns what the mask cache holds right now, possibly an invalid raster. It starts no read and
// does not renew the use stamp.
Raster ProjectImplImaris::GetMaskBlockRaster(int frame, int path) {
  auto lock = m_cache.Lock();
  const std::int64_t position = m_cache.PositionLocked(frame, path);
  if (position < 0) return Raster();
  return m_cache.MasksLocked().cachedRasters[static_cast<std::size_t>(position)];
}

void ProjectImplImaris::RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request,
                                         Predicate stillNeeded) {
  std::int64_t position = -1;
  {
    auto lock = m_cache.Lock();
    position = m_cache.PositionLocked(frame, path);
    if (position < 0 || !request) return;
    // Test and claim happen under one lock, so two callers cannot both queue the same mask. The
    // lock is released before the job is queued.
    std::int64_t& status = m_cache.MasksLocked().accessStamps[static_cast<std::size_t>(position)];
    if (status == ReadOnlyBlockCache::k_loading) return;
    status = ReadOnlyBlockCache::k_loading;
  }
  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    // No job will follow, so the claim is withdrawn; left loading, the mask would never be
    // requested again.
    SetMaskStatus(position, ReadOnlyBlockCache::k_absent);
    return;
  }
  // The job uses this on the worker, after this call has returned, so it carries along the project
  // made from the locked pointer.
  auto project = std::make_shared<Project>(self);
  self.reset();
  MemoryReserver reserver = GetReserver();
  m_queue->AddJob(new std::function<void()>(
      [this, project, position, frame, path, maskOffset, stillNeeded = std::move(stillNeeded), reserver]() {
        MaskReadJob(position, frame, path, maskOffset, stillNeeded, reserver);
      }));
}

void ProjectImplImaris::MaskReadJob(std::int64_t position, int frame, int path, std::uint64_t offset,
                                    const Predicate& stillNeeded, MemoryReserver reserver) {
  if (stillNeeded && !stillNeeded()) {
    // Back to absent, so that the mask can be requested again once it is needed.
    SetMaskStatus(position, ReadOnlyBlockCache::k_absent);
    return;
  }
  const glm::ivec3 m = GetMaskBlockSize();
  const std::size_t bytes = 2u * static_cast<std::size_t>(m.x) * m.y * m.z;
  std::shared_ptr<char[]> body;
  // Offset 0 means that no mask is stored: body stays null and MaskRasterOf supplies an empty mask
  // without touching the file.
  if (offset != 0) {
    std::string problem;
    if (!ReadMaskRecord(offset, frame, path, body, problem)) {
      // Left loading: not queued again; the synchronous road tries again.
      VXASSERT(false, "Failed to read mask block %d at %lld: %s", path, static_cast<long long>(offset),
               problem.c_str());
      return;
    }
  }
  // Reserved only now: a reservation may evict, which takes the cache
  // mutex, and the mask-file mutex must not be held then.
  MemoryReservation reservation = reserver.MakeReservation(2 * bytes);
  const Raster mask = MaskRasterOf(body, reservation);
  auto lock = m_cache.Lock();
  const std::int64_t stamp = m_cache.CounterLocked();
  // StoreMask takes the same lock, so it has to be free by then.
  lock.unlock();
  StoreMask(position, mask, stamp, false);
}

// Returns the image block only once its mask is cached too, unless there is no stored mask;
// otherwise it queues what is lacking and returns an invalid raster, and the caller asks again.
// Three cases follow: only the mask cached, only the image cached, or neither, where one job reads
// both.
Raster ProjectImplImaris::GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                           Predicate stillNeeded) {
  Place place;
  if (!PlaceOf(frame, path, place)) return Raster();
  bool imageCached = false;
  bool maskCached = false;
  bool imageLoading = false;
  std::int64_t position = -1;
  {
    auto lock = m_cache.Lock();
    position = m_cache.PositionLocked(frame, path);
    if (position < 0) return Raster();
    const auto slot = static_cast<std::size_t>(position);
    BlockIndex& blocks = m_cache.BlocksLocked();
    BlockIndex& masks = m_cache.MasksLocked();
    imageCached = ReadOnlyBlockCache::IsUseStamp(blocks.accessStamps[slot]);
    // A failed image counts as loading here, so the combined job below is not queued for it again.
    imageLoading = blocks.accessStamps[slot] == ReadOnlyBlockCache::k_loading ||
                   blocks.accessStamps[slot] == ReadOnlyBlockCache::k_failed;
    maskCached = ReadOnlyBlockCache::IsUseStamp(masks.accessStamps[slot]);
    if (imageCached && maskCached) {
      // Both get the same stamp, so that image and mask count as equally recently used.
      const std::int64_t stamp = m_cache.TakeStampLocked();
      blocks.accessStamps[slot] = stamp;
      masks.accessStamps[slot] = stamp;
      return blocks.cachedRasters[slot];
    }
  }
  if (maskCached) return GetBlock(frame, path, request, std::move(stillNeeded));
  // Clears the lowest bit, so that 1 becomes 0, no stored mask, and 4097 becomes 4096.
  maskOffset &= ~std::uint64_t{1};
  if (imageCached) {
    RequestMaskBlock(frame, path, maskOffset, request, std::move(stillNeeded));
    return Raster();
  }
  // Without a stored mask the image is loaded alone. A later call finds it cached and goes through
  // RequestMaskBlock with offset 0, which caches an empty mask; from then on both are cached.
  if (maskOffset == 0) return GetBlock(frame, path, request, std::move(stillNeeded));
  if (!request || imageLoading) return Raster();
  {
    auto lock = m_cache.Lock();
    const auto slot = static_cast<std::size_t>(position);
    std::int64_t& image = m_cache.BlocksLocked().accessStamps[slot];
    // Another caller may have claimed it in between.
    if (image == ReadOnlyBlockCache::k_loading || ReadOnlyBlockCache::IsUseStamp(image)) return Raster();
    // Both positions are claimed together, since one job fills both. Neither GetBlock nor
    // RequestMaskBlock should queue its half meanwhile.
    image = ReadOnlyBlockCache::k_loading;
    m_cache.MasksLocked().accessStamps[slot] = ReadOnlyBlockCache::k_loading;
  }
  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    // Both claims are withdrawn, as no job will settle them.
    m_cache.Forget(position);
    SetMaskStatus(position, ReadOnlyBlockCache::k_absent);
    return Raster();
  }
  auto project = std::make_shared<Project>(self);
  self.reset();
  MemoryReserver reserver = GetReserver();
  m_queue->AddJob(new std::function<void()>(
      [this, project, position, frame, path, place, maskOffset, stillNeeded = std::move(stillNeeded), reserver]() {
        CombinedReadJob(position, frame, path, place, maskOffset, stillNeeded, reserver);
      }));
  return Raster();
}

void ProjectImplImaris::CombinedReadJob(std::int64_t position, int frame, int path, Place place, std::uint64_t offset,
                                        const Predicate& stillNeeded, MemoryReserver reserver) {
  if (stillNeeded && !stillNeeded()) {
    m_cache.Forget(position);
    SetMaskStatus(position, ReadOnlyBlockCache::k_absent);
    return;
  }
  // The predicate was asked above for image and mask together. An empty one is passed on, so that
  // the image read cannot be called off separately while the mask is still read.
  ReadJob(position, frame, path, place, Predicate(), reserver);
  std::shared_ptr<char[]> body;
  std::string problem;
  if (!ReadMaskRecord(offset, frame, path, body, problem)) {
    Print(1, "The mask block of path %d at %llu in %s cannot be read: %s", path,
          static_cast<unsigned long long>(offset), GetPathToVxkFile().string().c_str(), problem.c_str());
    return;
  }
  const glm::ivec3 m = GetMaskBlockSize();
  // Twice the 2 bytes per voxel, as in MaskReadJob: a 128 x 128 x 128 block takes 4,194,304 bytes
  // and 8,388,608 are reserved. ReadMaskRecord has released the mask-file mutex by now, which a
  // reservation needs.
  MemoryReservation reservation = reserver.MakeReservation(4u * static_cast<std::size_t>(m.x) * m.y * m.z);
  const Raster mask = MaskRasterOf(body, reservation);
  auto lock = m_cache.Lock();
  const std::int64_t stamp = m_cache.CounterLocked() - 1;
  lock.unlock();
  StoreMask(position, mask, stamp, false);
}

Raster ProjectImplImaris::GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                                  bool addToCache) {
  std::int64_t position = -1;
  {
    auto lock = m_cache.Lock();
    // Works on frame 0 only: the position is taken there, and ReadMaskRecord accepts only a record
    // of time point 0.
    position = m_cache.PositionLocked(0, path);
    if (position < 0) return Raster();
    const auto slot = static_cast<std::size_t>(position);
    BlockIndex& masks = m_cache.MasksLocked();
    if (ReadOnlyBlockCache::IsUseStamp(masks.accessStamps[slot])) {
      masks.accessStamps[slot] = m_cache.TakeStampLocked();
      return masks.cachedRasters[slot];
    }
    // Keeps RequestMaskBlock from queueing the same mask while it is read here without the lock. A
    // mask that is already loading is read again all the same, which also gives an earlier failed
    // read another try.
    masks.accessStamps[slot] = ReadOnlyBlockCache::k_loading;
  }
  std::shared_ptr<char[]> body;
  // Offsets 0 and 1 both mean no stored mask and lead to an empty raster.
  if (maskOffset > 1) {
    std::string problem;
    if (!ReadMaskRecord(maskOffset, 0, path, body, problem)) {
      VXASSERT(false, "Failed to read block %lld: %s", static_cast<long long>(maskOffset), problem.c_str());
      return Raster();
    }
  }
  const Raster mask = MaskRasterOf(body, std::move(reservation));
  if (addToCache) {
    auto lock = m_cache.Lock();
    const std::int64_t stamp = m_cache.TakeStampLocked();
    lock.unlock();
    StoreMask(position, mask, stamp, true);
  } else {
    // The mask goes to the caller alone. Its claim must be lifted, or RequestMaskBlock would take
    // it for loading from then on.
    SetMaskStatus(position, ReadOnlyBlockCache::k_absent);
  }
  return mask;
}

void ProjectImplImaris::DeleteAllMaskBlocks() {
  auto lock = m_cache.Lock();
  BlockIndex& masks = m_cache.MasksLocked();
  // The vectors keep their length, since positions index them directly; the image blocks are left
  // alone.
  masks.cachedRasters.assign(masks.cachedRasters.size(), Raster());
  std::fill(masks.accessStamps.begin(), masks.accessStamps.end(), ReadOnlyBlockCache::k_absent);
}

void ProjectImplImaris::DeleteMaskBlocks(const std::vector<int>& paths, int frame) {
  auto lock = m_cache.Lock();
  BlockIndex& masks = m_cache.MasksLocked();
  for (const int path : paths) {
    const std::int64_t position = m_cache.PositionLocked(frame, path);
    if (position < 0) continue;
    masks.cachedRasters[static_cast<std::size_t>(position)] = Raster();
    masks.accessStamps[static_cast<std::size_t>(position)] = ReadOnlyBlockCache::k_absent;
  }
}

// Lists the distinct non-zero IDs in ascending order, as found in the root mask block of frame 0;
// no other block is searched. A file that is absent, incomplete or without a root mask gives an
// empty list.
std::vector<std::uint16_t> ProjectImplImaris::GetAllMaskIDs(const std::string& suffix) {
  VF::Path file;
  {
    // The scope ends before the root block is read: ReadMaskRecord locks this mutex again, and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    if (!suffix.empty()) {
      // A new path always goes with an emptied handle, or the reads would go on from the file
      // opened before. An empty suffix selects the file of the default experiment.
      m_vxkPath = MaskFileOf(m_imagePath, suffix);
      m_maskFile = VF::FileHandle();
    } else if (m_vxkPath.stem() != m_imagePath.stem()) {
      m_vxkPath = MaskFileOf(m_imagePath, "");
      m_maskFile = VF::FileHandle();
    }
    file = m_vxkPath;
  }
  if (!VF::FileSystem::IsFile(file, VF::Location::WorkingDir)) return {};
  std::uint64_t rootOffset = 0;
  try {
    // A handle of its own, so that these seeks need no mutex and leave the position of m_maskFile
    // alone.
    const VF::FileHandle own = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    if (!own.Valid() || own.GetSize() < 20) return {};
    const std::size_t size = own.GetSize();
    // The file ends in an 8-byte table offset and a 4-byte marker. In a file of 1000 bytes the
    // marker is at 996 and the offset at 988. Without the marker the table is not taken as
    // finished, and nothing is listed.
    own.Seek(size - 4);
    std::int32_t tail = 0;
    if (!own.ReadInt(tail) || tail != IO_INDEX_TABLE_DONE) return {};
    own.Seek(size - 12);
    std::uint64_t tableOffset = 0;
    if (!own.ReadUInt64(tableOffset) || tableOffset >= size) return {};
    own.Seek(static_cast<std::size_t>(tableOffset));
    BlockIndex table;
    // Bounds the entry count by what the file holds before allocating.
    if (!ReadBlockIndex(own, table) || table.offsets.empty()) return {};
    rootOffset = table.offsets[0];
    // Entry 0 is the root of frame 0. Offsets below 2 mean that it has no stored mask, hence no
    // IDs to find.
    if (rootOffset < 2) return {};
    own.Seek(static_cast<std::size_t>(rootOffset));
    RecordHeader header;
    // Tried here first, so that an unreadable header ends quietly in an empty list;
    // GetMaskBlockSynchronous would answer it with an assertion.
    if (!ReadRecordHeader(own, header)) return {};
  } catch (const std::exception& e) {
    Print(1, "The mask file %s cannot be listed: %s", file.string().c_str(), e.what());
    return {};
  }
  const glm::ivec3 m = GetMaskBlockSize();
  const std::size_t recordBytes = 2u * static_cast<std::size_t>(m.x) * m.y * m.z;
  // Not added to the cache: the block is needed for this scan alone.
  const Raster root = GetMaskBlockSynchronous(0, rootOffset, GetReserver().MakeReservation(2 * recordBytes), false);
  if (!root.Valid()) return {};
  // One flag for each value a uint16 can take, so that an ID is added once however many voxels
  // carry it.
  std::vector<bool> seen(65536, false);
  std::vector<std::uint16_t> ids;
  const glm::ivec3 size = root.GetSize();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = root.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        std::uint16_t id = 0;
        // Copied byte by byte, since row points to bytes and need not be aligned for a uint16.
        std::memcpy(&id, row + 2 * static_cast<std::size_t>(x), 2);
        if (id != 0 && !seen[id]) {
          seen[id] = true;
          ids.push_back(id);
        }
      }
    }
  }
  // The scan finds IDs in voxel order: voxels 7, 3, 0, 7 give 7, 3, returned as 3, 7.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace ProjectIO
