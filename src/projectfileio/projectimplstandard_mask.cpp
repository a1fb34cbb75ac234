// The mask half of the native back end: the experiment's mask file, the mask
// table of the block cache and the three mask reads. Mask blocks share the
// positions of their image blocks; their stamps are not keys of the eviction
// heap, so a mask leaves the cache with its image block (FreeBlock) or when
// the octree streaming drops it (DeleteMaskBlocks, DeleteAllMaskBlocks).
//
// A mask read that fails marks its entry failed, as the volume side does:
// the asynchronous roads do not queue it again and the synchronous road
// tries it again. A result that arrives after its entry was dropped is not
// stored: the caller dropped it because the mask changed.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "misc/systeminfo.h"
#include "projectfileio/projectimplstandard.h"
#include "taskmanager/serialtaskqueue.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

constexpr const char* k_defaultExperiment = "default";

bool IsUseStamp(std::int64_t stamp) { return stamp < ProjectImplStandard::k_failed; }

// Mask blocks are the image block raised to whole groups of four voxels.
glm::ivec3 MaskBlockSize(glm::ivec3 blockSize) {
  return glm::ivec3((blockSize.x + 3) & ~3, (blockSize.y + 3) & ~3, (blockSize.z + 3) & ~3);
}

std::uint64_t MaskBytes(glm::ivec3 maskBlockSize) {
  if (maskBlockSize.x <= 0 || maskBlockSize.y <= 0 || maskBlockSize.z <= 0) return 0;
  return RasterLayout::ByteLength(Raster::R16, maskBlockSize);
}

VF::Path MaskPathFor(const VF::Path& volume, const std::string& suffix) {
  return volume.parent_path() / (volume.stem().string() + suffix + ".vxk");
}

}  // namespace

struct ProjectImplStandard::MaskSide {
  enum class Outcome { Read, HeaderFailed, BodyFailed, NoRoom };

  struct Record {
    RecordHeader header;
    std::shared_ptr<char[]> body;
    // What the body is accounted to while it lives.
    MemoryReservation reservation;
  };

  // Reads the record at `offset` of `file`, putting the file position back.
  // `reserve` is called with the record size once the header is known and
  // returns the reservation the body is accounted to, or nothing when there
  // is no room yet (NoRoom: the body is not read); it runs under the file
  // mutex and must not wait. A size the file cannot hold is refused before
  // that. REQUIRES: m_fileMutex held.
  static Outcome ReadRecord(const VF::FileHandle& file, std::uint64_t offset,
                            const std::function<std::optional<MemoryReservation>(std::uint64_t)>& reserve,
                            Record& record) {
    if (!file.Valid()) return Outcome::HeaderFailed;
    const std::size_t saved = file.Tell();
    struct RestorePosition {
      const VF::FileHandle& file;
      std::size_t position;
      ~RestorePosition() { file.Seek(position); }
    } restore{file, saved};

    bool headerRead = false;
    try {
      file.Seek(static_cast<std::size_t>(offset));
      headerRead = ReadRecordHeader(file, record.header);
    } catch (const std::exception& error) {
      Print(2, "Mask record header at %llu cannot be read: %s", static_cast<unsigned long long>(offset), error.what());
      headerRead = false;
    }
    if (headerRead && file.BytesRemaining() < static_cast<std::uint64_t>(record.header.size) + 4) {
      Print(2, "Mask record at %llu declares %d body bytes, more than the file holds.",
            static_cast<unsigned long long>(offset), record.header.size);
      headerRead = false;
    }
    if (!headerRead) return Outcome::HeaderFailed;
    std::optional<MemoryReservation> reserved = reserve(static_cast<std::uint64_t>(record.header.size));
    if (!reserved) return Outcome::NoRoom;
    record.reservation = std::move(*reserved);
    bool bodyRead = false;
    try {
      bodyRead = ReadRecordBody(file, record.header, record.body);
    } catch (const std::exception& error) {
      Print(2, "Mask record at %llu cannot be read: %s", static_cast<unsigned long long>(offset), error.what());
      bodyRead = false;
    }
    return bodyRead ? Outcome::Read : Outcome::BodyFailed;
  }

  // Opens the current mask file when the store holds no usable handle.
  // REQUIRES: m_fileMutex held.
  static void OpenMaskFileLocked(ProjectImplStandard& store) {
    if (store.m_maskFile.Valid() || store.m_vxkPath.empty()) return;
    store.m_maskFile = VF::FileSystem::OpenFile(store.m_vxkPath, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
  }

  // Position of (frame, path) in both tables; -1 (reported) when either
  // does not hold it. REQUIRES: m_cacheMutex held.
  static std::int64_t PositionLocked(const ProjectImplStandard& store, int frame, int path) {
    const std::int64_t i =
        static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * store.m_index.blocksPerFrame;
    const bool inside = i >= 0 && i < store.m_index.size &&
                        static_cast<std::size_t>(i) < store.m_index.accessStamps.size() &&
                        static_cast<std::size_t>(i) < store.m_maskIndex.accessStamps.size() &&
                        static_cast<std::size_t>(i) < store.m_maskIndex.cachedRasters.size();
    VXASSERT(inside, "Out of index.");
    return inside ? i : -1;
  }

  static std::int64_t& MaskStamp(ProjectImplStandard& store, std::int64_t position) {
    return store.m_maskIndex.accessStamps[static_cast<std::size_t>(position)];
  }

  // Whether `position` still names a mask entry (the table may have been
  // reset since a job was queued). REQUIRES: m_cacheMutex held.
  static bool HoldsMask(const ProjectImplStandard& store, std::int64_t position) {
    return position >= 0 && static_cast<std::size_t>(position) < store.m_maskIndex.accessStamps.size() &&
           static_cast<std::size_t>(position) < store.m_maskIndex.cachedRasters.size();
  }

  // Ends a mask read that did not store anything: `to` replaces a loading
  // stamp; an entry that meanwhile got a raster or was dropped stays.
  static void SettleMask(ProjectImplStandard& store, std::int64_t position, std::int64_t to) {
    std::lock_guard<std::mutex> cacheLock(store.m_cacheMutex);
    if (!HoldsMask(store, position)) return;
    std::int64_t& stamp = MaskStamp(store, position);
    if (stamp == k_loading) stamp = to;
  }

  // The record body as the mask raster of `maskBlockSize`, accounted to
  // `reservation`; empty (reported) when the body is too short to hold it.
  static Raster WrapMask(const Record& record, glm::ivec3 maskBlockSize, MemoryReservation reservation) {
    const std::uint64_t needed = MaskBytes(maskBlockSize);
    const bool holdsBlock = needed > 0 && static_cast<std::uint64_t>(record.header.size) >= needed;
    if (!holdsBlock) {
      VXASSERT(holdsBlock, "Got invalid mask raster block");
      return Raster();
    }
    // The raster shares the body's buffer: no copy of the ids is made.
    std::shared_ptr<std::uint8_t> bytes(record.body, reinterpret_cast<std::uint8_t*>(record.body.get()));
    Raster raster = Raster::ConstructFromData(Raster::R16, maskBlockSize, std::move(bytes));
    raster.AssignMemoryReservation(std::move(reservation));
    return raster;
  }

  static Raster BlankMask(glm::ivec3 maskBlockSize, MemoryReservation reservation) {
    if (MaskBytes(maskBlockSize) == 0) return Raster();
    Raster raster = Raster::ConstructEmpty(Raster::R16, maskBlockSize);
    raster.AssignMemoryReservation(std::move(reservation));
    return raster;
  }

  // The reader's part of RequestMaskBlock.
  static void MaskReadJob(ProjectImplStandard& store, std::int64_t position, glm::ivec3 maskBlockSize,
                          std::uint64_t maskOffset, MemoryReserver reserver) {
    Raster mask;
    if (maskOffset != 0) {
      Record record;
      Outcome outcome = Outcome::HeaderFailed;
      {
        std::lock_guard<std::mutex> fileLock(store.m_fileMutex);
        OpenMaskFileLocked(store);
        const auto reserve = [&reserver](std::uint64_t size) {
          return reserver.TryMakeReservation(static_cast<std::size_t>(2 * size));
        };
        outcome = ReadRecord(store.m_maskFile, maskOffset, reserve, record);
      }
      if (outcome == Outcome::NoRoom) {
        SettleMask(store, position, k_absent);
        return;
      }
      if (outcome != Outcome::Read) {
        ReportMaskFailure(outcome, record, maskOffset);
        SettleMask(store, position, k_failed);
        return;
      }
      mask = WrapMask(record, maskBlockSize, record.reservation);
    } else {
      // A position the mask file holds no block for is blank.
      std::optional<MemoryReservation> reserved =
          reserver.TryMakeReservation(static_cast<std::size_t>(2 * MaskBytes(maskBlockSize)));
      if (!reserved) {
        SettleMask(store, position, k_absent);
        return;
      }
      mask = BlankMask(maskBlockSize, std::move(*reserved));
    }
    if (!mask.Valid()) {
      VXASSERT(mask.Valid() || maskBlockSize == glm::ivec3(), "Got invalid mask raster block");
      SettleMask(store, position, k_failed);
      return;
    }
    Raster replaced;
    std::lock_guard<std::mutex> cacheLock(store.m_cacheMutex);
    if (!HoldsMask(store, position)) return;
    std::int64_t& stamp = MaskStamp(store, position);
    if (stamp != k_loading) return;
    // The mask takes the current use count without advancing it.
    stamp = store.m_useCounter;
    replaced = std::exchange(store.m_maskIndex.cachedRasters[static_cast<std::size_t>(position)], std::move(mask));
  }

  static void ReportMaskFailure(Outcome outcome, const Record& record, std::uint64_t maskOffset) {
    const bool maskstatus = false;
    if (outcome == Outcome::HeaderFailed) {
      VXASSERT(maskstatus, "Failed to read mask block header %d at %lld", record.header.pyramidPath,
               static_cast<long long>(maskOffset));
    } else {
      VXASSERT(maskstatus, "Failed to read mask block body %d at %lld", record.header.pyramidPath,
               static_cast<long long>(maskOffset));
    }
  }

  // The reader's part of GetBlockWithMask: the image record and then the mask
  // record, back to back under the file mutex.
  static void CombinedReadJob(ProjectImplStandard& store, std::int64_t position, int path, glm::ivec3 maskBlockSize,
                              std::uint64_t blockOffset, std::uint64_t maskOffset, MemoryReserver reserver) {
    ReadReasonScope reasons;
    const std::uint64_t blockBytes = store.BlockBytes();
    Record block;
    Record mask;
    Outcome blockOutcome = Outcome::HeaderFailed;
    Outcome maskOutcome = Outcome::HeaderFailed;
    VF::Path maskPath;
    {
      std::lock_guard<std::mutex> fileLock(store.m_fileMutex);
      maskPath = store.m_vxkPath;
      const auto reserveBlock = [&reserver, blockBytes](std::uint64_t size) {
        return reserver.TryMakeReservation(static_cast<std::size_t>(blockBytes + 2 * size));
      };
      blockOutcome = ReadRecord(store.m_file, blockOffset, reserveBlock, block);
      if (blockOutcome == Outcome::Read) {
        OpenMaskFileLocked(store);
        const auto reserveMask = [&reserver](std::uint64_t size) {
          return reserver.TryMakeReservation(static_cast<std::size_t>(2 * size));
        };
        maskOutcome = ReadRecord(store.m_maskFile, maskOffset, reserveMask, mask);
      }
    }
    if (blockOutcome == Outcome::NoRoom || maskOutcome == Outcome::NoRoom) {
      // Both are asked for again together; what was read goes now.
      block = Record();
      mask = Record();
      store.ForgetRead(position);
      SettleMask(store, position, k_absent);
      return;
    }
    if (blockOutcome != Outcome::HeaderFailed) {
      VXASSERT(block.header.pyramidPath == path, "Block path %d is not valid", path);
    }
    if (blockOutcome != Outcome::Read) {
      const bool status = false;
      VXASSERT(status, "Failed to read block %lld", static_cast<long long>(blockOffset));
    } else if (maskOutcome != Outcome::Read) {
      ReportMaskFailure(maskOutcome, mask, maskOffset);
    }
    if (blockOutcome != Outcome::Read || maskOutcome != Outcome::Read) {
      if (blockOutcome != Outcome::Read) {
        store.MarkFailed(position);
      } else {
        store.MarkFailed(position, maskPath);
      }
      SettleMask(store, position, k_failed);
      return;
    }
    if (store.m_isSigned) {
      ScrambleWithProjectKey(block.body.get(), static_cast<std::size_t>(block.header.size), store.m_projectKey, path);
    }
    std::weak_ptr<ProjectImplInterface> weak = store.Lock();
    store.m_decoder->AddTask(new Task([weak, position, maskBlockSize, block, mask]() mutable {
      ProjectImplInterfacePtr self = weak.lock();
      if (!self) return;
      CombinedDecodeJob(static_cast<ProjectImplStandard&>(*self), position, maskBlockSize, std::move(block),
                        std::move(mask));
    }));
  }

  // The decoder's part of GetBlockWithMask: both enter the cache with one
  // stamp.
  static void CombinedDecodeJob(ProjectImplStandard& store, std::int64_t position, glm::ivec3 maskBlockSize,
                                Record block, Record mask) {
    ReadReasonScope reasons;
    // The body's own reservation lives until the body goes; the rest pays
    // for the decoded block.
    MemoryReservation rest = block.reservation;
    MemoryReservation bodyReservation = rest.SplitOff(static_cast<std::size_t>(block.header.size));
    Raster raster = store.DecodeBlock(block.header, block.body.get(), rest);
    block.body.reset();
    bodyReservation = MemoryReservation();
    Raster maskRaster = raster.Valid() ? WrapMask(mask, maskBlockSize, mask.reservation) : Raster();
    mask.body.reset();
    if (!raster.Valid() || !maskRaster.Valid()) {
      store.MarkFailed(position);
      SettleMask(store, position, k_failed);
      return;
    }
    Raster replaced;
    std::lock_guard<std::mutex> cacheLock(store.m_cacheMutex);
    store.CacheRasterLocked(position, raster);
    if (!HoldsMask(store, position)) return;
    std::int64_t& stamp = MaskStamp(store, position);
    if (stamp != k_loading) return;
    stamp = store.m_index.accessStamps[static_cast<std::size_t>(position)];
    replaced =
        std::exchange(store.m_maskIndex.cachedRasters[static_cast<std::size_t>(position)], std::move(maskRaster));
  }
};

// ---------------------------------------------------------------------------
// Cached mask blocks

Raster ProjectImplStandard::GetMaskBlockRaster(int frame, int path) {
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  const std::int64_t position = MaskSide::PositionLocked(*this, frame, path);
  if (position < 0) return Raster();
  return m_maskIndex.cachedRasters[static_cast<std::size_t>(position)];
}

void ProjectImplStandard::RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request,
                                           Predicate stillNeeded) {
  if (!request) return;
  std::int64_t position = -1;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    position = MaskSide::PositionLocked(*this, frame, path);
    if (position < 0) return;
    std::int64_t& stamp = MaskSide::MaskStamp(*this, position);
    if (stamp == k_loading || stamp == k_failed) return;
    stamp = k_loading;
  }
  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    MaskSide::SettleMask(*this, position, k_absent);
    return;
  }
  const glm::ivec3 maskBlockSize = MaskBlockSize(GetBlockSize());
  const std::uint64_t offset = MaskRecordOffset(maskOffset);
  MemoryReserver reserver = GetReserver();
  m_reader->AddJob(new std::function<void()>([self, position, maskBlockSize, offset, stillNeeded, reserver]() {
    auto& store = static_cast<ProjectImplStandard&>(*self);
    if (!stillNeeded()) {
      MaskSide::SettleMask(store, position, k_absent);
      return;
    }
    MaskSide::MaskReadJob(store, position, maskBlockSize, offset, reserver);
  }));
}

Raster ProjectImplStandard::GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                             Predicate stillNeeded) {
  std::int64_t position = -1;
  std::int64_t blockStamp = k_absent;
  std::int64_t maskStamp = k_absent;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    position = MaskSide::PositionLocked(*this, frame, path);
    if (position < 0) return Raster();
    const auto slot = static_cast<std::size_t>(position);
    blockStamp = m_index.accessStamps[slot];
    maskStamp = m_maskIndex.accessStamps[slot];
    if (IsUseStamp(blockStamp) && IsUseStamp(maskStamp)) {
      const std::int64_t stamp = m_useCounter++;
      m_index.accessStamps[slot] = stamp;
      m_maskIndex.accessStamps[slot] = stamp;
      return m_index.cachedRasters[slot];
    }
  }
  const std::uint64_t offset = MaskRecordOffset(maskOffset);
  if (IsUseStamp(maskStamp)) return GetBlock(frame, path, request, std::move(stillNeeded));
  if (IsUseStamp(blockStamp)) {
    RequestMaskBlock(frame, path, offset, request, std::move(stillNeeded));
    return Raster();
  }
  if (offset == 0) return GetBlock(frame, path, request, std::move(stillNeeded));
  if (!request) return Raster();

  std::uint64_t blockOffset = 0;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    // Either read may have started or finished since the look-up.
    position = MaskSide::PositionLocked(*this, frame, path);
    if (position < 0) return Raster();
    std::int64_t& block = m_index.accessStamps[static_cast<std::size_t>(position)];
    std::int64_t& mask = MaskSide::MaskStamp(*this, position);
    if (block != k_absent || mask == k_failed) return Raster();
    blockOffset = m_index.GetOffset(frame, path);
    // A block not written yet cannot be read; it becomes readable when its
    // record is written.
    if (blockOffset == 0) {
      block = k_failed;
      return Raster();
    }
    block = k_loading;
    mask = k_loading;
  }
  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_index.accessStamps[static_cast<std::size_t>(position)] = k_absent;
    if (MaskSide::HoldsMask(*this, position)) MaskSide::MaskStamp(*this, position) = k_absent;
    return Raster();
  }
  const glm::ivec3 maskBlockSize = MaskBlockSize(GetBlockSize());
  MemoryReserver reserver = GetReserver();
  m_reader->AddJob(
      new std::function<void()>([self, position, path, maskBlockSize, blockOffset, offset, stillNeeded, reserver]() {
        auto& store = static_cast<ProjectImplStandard&>(*self);
        if (!stillNeeded()) {
          store.ForgetRead(position);
          MaskSide::SettleMask(store, position, k_absent);
          return;
        }
        MaskSide::CombinedReadJob(store, position, path, maskBlockSize, blockOffset, offset, reserver);
      }));
  return Raster();
}

Raster ProjectImplStandard::GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                                    bool addToCache) {
  WriteLogLine([this] {
    return std::to_string(GetTimeMilliseconds()) + " GetMaskBlockSynchronous.\n Cache size: " +
           std::to_string(GetCacheSize()) + "Free ram: " +
           std::to_string(GetSystemMemoryStatus().availablePhysical) + "\n";
  });
  if (!StatusAllowsReads()) return Raster();
  std::int64_t position = -1;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    position = MaskSide::PositionLocked(*this, 0, path);
    if (position < 0) return Raster();
    const auto slot = static_cast<std::size_t>(position);
    std::int64_t& stamp = m_maskIndex.accessStamps[slot];
    if (IsUseStamp(stamp)) {
      stamp = m_useCounter++;
      return m_maskIndex.cachedRasters[slot];
    }
    stamp = k_loading;
  }

  const glm::ivec3 maskBlockSize = MaskBlockSize(GetBlockSize());
  const std::uint64_t offset = MaskRecordOffset(maskOffset);
  Raster raster;
  if (offset == 0) {
    raster = MaskSide::BlankMask(maskBlockSize, std::move(reservation));
    if (!raster.Valid()) {
      VXASSERT(raster.Valid() || GetBlockSize() == glm::ivec3(), "Got invalid raster block");
      MaskSide::SettleMask(*this, position, k_failed);
      return Raster();
    }
  } else {
    MaskSide::Record record;
    MaskSide::Outcome outcome = MaskSide::Outcome::HeaderFailed;
    {
      std::lock_guard<std::mutex> fileLock(m_fileMutex);
      MaskSide::OpenMaskFileLocked(*this);
      const auto reserve = [&reservation](std::uint64_t size) {
        return std::optional<MemoryReservation>(reservation.SplitOff(static_cast<std::size_t>(size)));
      };
      outcome = MaskSide::ReadRecord(m_maskFile, offset, reserve, record);
    }
    if (outcome != MaskSide::Outcome::HeaderFailed) {
      VXASSERT(record.header.pyramidPath == path, "Block path %d is not valid", path);
      VXASSERT(record.header.timepoint == 0, "Time point %d is not valid", 0);
    }
    if (outcome != MaskSide::Outcome::Read) {
      const bool status = false;
      VXASSERT(status, "Failed to read block %lld", static_cast<long long>(offset));
      MaskSide::SettleMask(*this, position, k_failed);
      return Raster();
    }
    raster = MaskSide::WrapMask(record, maskBlockSize, record.reservation);
    if (!raster.Valid()) {
      MaskSide::SettleMask(*this, position, k_failed);
      return Raster();
    }
  }

  Raster replaced;
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (!MaskSide::HoldsMask(*this, position)) return raster;
  std::int64_t& stamp = MaskSide::MaskStamp(*this, position);
  if (addToCache) {
    stamp = m_useCounter++;
    replaced = std::exchange(m_maskIndex.cachedRasters[static_cast<std::size_t>(position)], raster);
    std::lock_guard<std::mutex> heapLock(m_heapMutex);
    m_heap.Push(static_cast<std::uint64_t>(position));
  } else if (!IsUseStamp(stamp)) {
    stamp = k_absent;
  }
  return raster;
}

// ---------------------------------------------------------------------------
// Mask ids

std::vector<std::uint16_t> ProjectImplStandard::GetAllMaskIDs(const std::string& suffix) {
  VF::Path path;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!suffix.empty()) {
      m_vxkPath = MaskPathFor(m_vxgPath, suffix);
      m_maskFile.Close();
    } else if (m_vxkPath.stem() != m_vxgPath.stem()) {
      m_vxkPath = MaskPathFor(m_vxgPath, std::string());
      m_maskFile.Close();
    }
    path = m_vxkPath;
  }
  if (!VF::FileSystem::IsFile(path, VF::Location::WorkingDir)) return {};
  const glm::ivec3 maskBlockSize = MaskBlockSize(GetBlockSize());
  if (MaskBytes(maskBlockSize) == 0) return {};

  // The root block is read from the file just chosen, through a handle of
  // its own: a root cached from another experiment's file is never taken
  // for this one's.
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
  if (!file.Valid()) return {};
  BlockIndex table;
  try {
    if (ReadIndexTable(file, file.GetSize(), table) != IndexTableStatus::Complete) return {};
  } catch (const std::exception& error) {
    Print(2, "The block table of %s cannot be read: %s", file.GetPath().string().c_str(), error.what());
    return {};
  }
  const std::uint64_t root = MaskRecordOffset(table.offsets.front());
  if (root == 0) return {};
  MemoryReserver reserver = GetReserver();
  // This thread holds none of the store's locks: it may wait for room.
  const auto reserve = [&reserver](std::uint64_t size) {
    return std::optional<MemoryReservation>(reserver.MakeReservation(static_cast<std::size_t>(2 * size)));
  };
  MaskSide::Record record;
  if (MaskSide::ReadRecord(file, root, reserve, record) != MaskSide::Outcome::Read) return {};
  file.Close();
  const Raster raster = MaskSide::WrapMask(record, maskBlockSize, record.reservation);
  if (!raster.Valid()) return {};

  std::vector<bool> seen(65536, false);
  std::vector<std::uint16_t> ids;
  for (int z = 0; z < maskBlockSize.z; ++z) {
    for (int y = 0; y < maskBlockSize.y; ++y) {
      const std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < maskBlockSize.x; ++x) {
        std::uint16_t id = 0;
        std::memcpy(&id, row + 2 * static_cast<std::size_t>(x), sizeof(id));
        if (id != 0 && !seen[id]) {
          seen[id] = true;
          ids.push_back(id);
        }
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---------------------------------------------------------------------------
// Dropping cached masks

void ProjectImplStandard::DeleteAllMaskBlocks() {
  std::vector<Raster> dropped;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const auto capacity = static_cast<std::size_t>(std::max(m_index.size, 0));
    dropped = std::move(m_maskIndex.cachedRasters);
    m_maskIndex.cachedRasters.assign(capacity, Raster());
    m_maskIndex.accessStamps.assign(capacity, k_absent);
  }
  // The bytes go back to the reserver here, outside the cache mutex.
}

void ProjectImplStandard::DeleteMaskBlocks(const std::vector<int>& paths, int frame) {
  std::vector<Raster> dropped;
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  for (int path : paths) {
    const std::int64_t position = MaskSide::PositionLocked(*this, frame, path);
    if (position < 0) continue;
    const auto slot = static_cast<std::size_t>(position);
    dropped.push_back(std::exchange(m_maskIndex.cachedRasters[slot], Raster()));
    m_maskIndex.accessStamps[slot] = k_absent;
  }
}

// ---------------------------------------------------------------------------
// The mask file

VF::Path ProjectImplStandard::GetPathToVxkFile() {
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  return m_vxkPath;
}

void ProjectImplStandard::SetPathToVxkFile(const std::string& experiment) {
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  if (experiment == k_defaultExperiment) {
    m_vxkPath = VF::Path(m_vxgPath).replace_extension(".vxk");
  } else {
    m_vxkPath = MaskPathFor(m_vxgPath, "_" + experiment);
  }
}

void ProjectImplStandard::CloseVxkFile() {
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_maskFile.Close();
}

}  // namespace ProjectIO
