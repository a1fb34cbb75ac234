/*
 * Keeps one in-memory table of record offsets in step with a mask file on disk and with a backup
 * copy of that table. Init sizes the table, creates the file if needed and reads it; a table that
 * fails its checks is replaced from the backup, provided the file's records agree with it. An
 * append hands out the place of the old table to a new record and moves the table's offset behind
 * it, so AppendMaskOctreeIndex has to run afterwards to give the file a table again. Reads copy
 * their entries under m_saveMutex and then load the records through their own file handle.
 * m_isUsable gates record reads, appends and table writes, and stays false while a file is
 * refused.
 */
#include "foundation/voxels/masks/maskoctreefile.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "misc/logging.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectiotypes.h"
#include "projectfileio/record.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

constexpr int k_emptyBrickEdge = 4;

// Integer division rounds down, so adding 3 first rounds up: 5 gives 8 / 4 * 4 = 8, and 8 gives 11
// / 4 * 4 = 8. Zero and negative sizes give 0.
int RoundUpToFour(int v) { return v <= 0 ? 0 : ((v + 3) / 4) * 4; }

bool IsDemoMode() { return ConfigManager::GetBoolVariable("demoMode"); }

bool Exists(const VF::Path& path) {
  return !path.empty() && VF::FileSystem::IsFile(path, VF::Location::WorkingDir);
}

VF::FileHandle Open(const VF::Path& path, VF::IFile::MODE mode) {
  return VF::FileSystem::OpenFile(path, mode, VF::Location::WorkingDir);
}

// The table in memory carries no cache columns: the mask file keeps no
// rasters.
void DropCacheColumns(BlockIndex& index) {
  // Assigning new vectors lets go of the old storage, whereas clear() would keep the capacity
  // allocated.
  index.cachedRasters = std::vector<Raster>();
  index.accessStamps = std::vector<std::int64_t>();
}

// The header fields of the record at `offset` when a whole mask record of
// `bodySize` bytes lies there (both markers in place); read quietly, since
// the recovery probes places where no record may be.
bool MaskRecordAt(const VF::FileHandle& file, std::uint64_t offset, std::uint64_t fileSize, std::uint64_t bodySize,
                  ProjectIO::RecordHeader& header) {
  const std::uint64_t whole = bodySize + ProjectIO::k_recordOverhead;
  // The offset is compared first because the subtraction is unsigned: an offset past the end would
  // wrap to a huge remainder and pass.
  if (offset > fileSize || fileSize - offset < whole) return false;
  std::uint32_t fields[5] = {0, 0, 0, 0, 0};
  std::uint32_t end = 0;
  file.Seek(static_cast<std::size_t>(offset));
  if (!file.Read(reinterpret_cast<char*>(fields), sizeof fields)) return false;
  file.Seek(static_cast<std::size_t>(offset + whole - 4));
  if (!file.Read(reinterpret_cast<char*>(&end), sizeof end)) return false;
  // The start marker is the first of the five header words and the end marker the last four bytes
  // of the record, so a record whose writing stopped halfway is not taken for a whole one.
  if (fields[0] != ProjectIO::BlockStart || end != ProjectIO::BlockEnd) return false;
  header.size = static_cast<std::int32_t>(fields[1]);
  header.timepoint = static_cast<std::int32_t>(fields[2]);
  header.pyramidPath = static_cast<std::int32_t>(fields[3]);
  header.kind = static_cast<std::int32_t>(fields[4]);
  // A negative size turns into a huge unsigned value in the cast and so cannot equal the body
  // size.
  return static_cast<std::uint64_t>(header.size) == bodySize && header.kind == ProjectIO::k_maskBlockKind;
}

}  // namespace

// Runs in two parts because InitMaskOctreeFile and ReadMaskOctreeFile lock m_saveMutex themselves
// and the mutex is not recursive. The first part has to reserve the index: a new file gets it
// written as its empty table, and for an existing file its size is the number of entries the
// project needs.
void MaskOctreeFile::Init(const VF::Path& path, const MaskOctreeGeometry& geometry) {
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    m_maskFilePath = path;
    m_geometry = geometry;
    m_maskBlockSize = glm::ivec3(RoundUpToFour(geometry.brickSize.x), RoundUpToFour(geometry.brickSize.y),
                                 RoundUpToFour(geometry.brickSize.z));
    // ExpectedGrid reads m_geometry and m_maskBlockSize, so both are set before this call.
    m_maskGrid = ExpectedGrid();
    m_maskIndex = BlockIndex();
    m_maskIndex.Reserve(geometry.treeK, geometry.frames, geometry.levels);
    DropCacheColumns(m_maskIndex);
    m_isUsable = false;
  }
  // In demo mode nothing is created, so a missing file stays missing, the read below returns at
  // once and the object remains unusable.
  if (!path.empty() && !Exists(path)) InitMaskOctreeFile();
  ReadMaskOctreeFile();
}

ProjectIO::MainHeader MaskOctreeFile::ExpectedGrid() const {
  ProjectIO::MainHeader grid;
  grid.blockSize = m_maskBlockSize;
  grid.frames = m_geometry.frames;
  grid.levels = m_geometry.levels;
  grid.channels = static_cast<std::int32_t>(ProjectIO::Channels::SingleChannel);
  grid.dataType = static_cast<std::int32_t>(ProjectIO::DataType::UINT16);
  return grid;
}

// All factors are widened to 64 bits before they are multiplied, so large bricks do not overflow
// an int; negative edges count as 0. A block of 8 x 8 x 8 has rows of 16 bytes and a body of 16 *
// 8 * 8 = 1024 bytes. Every record of a file has this size, which lets the recovery step from one
// record to the next.
std::uint64_t MaskOctreeFile::GetRecordBodySize() const {
  const std::uint64_t row = (2 * static_cast<std::uint64_t>(std::max(m_maskBlockSize.x, 0)) + 3) / 4 * 4;
  return row * static_cast<std::uint64_t>(std::max(m_maskBlockSize.y, 0)) *
         static_cast<std::uint64_t>(std::max(m_maskBlockSize.z, 0));
}

VF::Path MaskOctreeFile::GetBackupPath() const {
  return m_maskFilePath.parent_path() / (m_maskFilePath.stem().string() + ".mib");
}

bool MaskOctreeFile::IsUsable() {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  return m_isUsable;
}

BlockIndex MaskOctreeFile::GetMaskIndex() {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  return m_maskIndex;
}

// The headers are written under the lock, which is released before AppendMaskOctreeIndex takes it
// again. m_isUsable has to be set by then, since that method does nothing for an unusable file.
void MaskOctreeFile::InitMaskOctreeFile() {
  if (IsDemoMode()) return;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_maskFilePath.empty()) return;
    VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_WRITE_UPDATE);
    if (!file.Valid()) {
      Print(2, "Mask file %s could not be created.", m_maskFilePath.string().c_str());
      return;
    }
    m_maskHeader = ProjectIO::FirstHeader{ProjectIO::IO_MAGIC_INT_MASK, k_maskVersion};
    m_maskGrid = ExpectedGrid();
    ProjectIO::WriteFirstHeader(file, m_maskHeader);
    ProjectIO::WriteMainHeader(file, m_maskGrid);
    file.Flush();
    // The table starts right behind the headers. The first appended record takes this place and
    // pushes the table back.
    m_maskIndex.indexOffset = file.Tell();
    m_isUsable = true;
  }
  AppendMaskOctreeIndex(false);
}

// Checks the numbers of the table only and reads no record. Call it with m_maskGrid already set to
// the grid of the file, because the frame count it needs comes from there.
bool MaskOctreeFile::IsTrustworthy(const BlockIndex& index, std::uint64_t fileSize) const {
  const std::uint64_t perFrame = ProjectIO::BlocksPerFrame(m_geometry.levels, m_geometry.treeK);
  // The file's own frames: a project that grew since holds more.
  const std::uint64_t needed = perFrame * static_cast<std::uint64_t>(std::max(m_maskGrid.frames, 0));
  // More entries than needed are accepted, fewer are not: with 9 blocks per frame and 3 frames in
  // the file, 45 entries pass and 18 fail. The test for a negative size matters because the cast
  // after it would make such a size look large enough.
  if (static_cast<std::uint64_t>(index.blocksPerFrame) != perFrame || index.size < 0 ||
      static_cast<std::uint64_t>(index.size) < needed || index.offsets.size() != static_cast<std::size_t>(index.size)) {
    Print(2, "Mask table of %d entries with %d blocks per frame does not fit the project (%llu blocks per frame).",
          index.size, index.blocksPerFrame, static_cast<unsigned long long>(perFrame));
    return false;
  }
  if (index.indexOffset < ProjectIO::k_firstRecordOffset || index.indexOffset > fileSize) {
    Print(2, "Mask table offset %llu lies outside the file.", static_cast<unsigned long long>(index.indexOffset));
    return false;
  }
  const std::uint64_t record = GetRecordBodySize() + ProjectIO::k_recordOverhead;
  for (std::size_t i = 0; i < index.offsets.size(); ++i) {
    const std::uint64_t offset = ProjectIO::MaskRecordOffset(index.offsets[i]);
    // Both 0 (no record) and 1 (changed, but no record) come out as 0 once the flag bit is
    // cleared, so neither has a place to check.
    if (offset == 0) continue;
    // A record must lie whole between the header and the table.
    if (offset < ProjectIO::k_firstRecordOffset || offset > index.indexOffset ||
        index.indexOffset - offset < record) {
      Print(2, "Mask table entry %zu names offset %llu, outside the records before the table at %llu.", i,
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(index.indexOffset));
      return false;
    }
  }
  return true;
}

// Compares the backup with the bytes of the mask file and changes nothing. It takes no lock, as it
// is reached from ReadMaskOctreeFile, which holds m_saveMutex. The positive blocks per frame are
// required by the divisions below.
bool MaskOctreeFile::BackupDescribesFile(const BlockIndex& backup, std::uint64_t fileSize) const {
  const VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ);
  if (!file.Valid() || backup.blocksPerFrame <= 0) return false;
  const std::uint64_t body = GetRecordBodySize();
  const std::uint64_t whole = body + ProjectIO::k_recordOverhead;
  const std::uint64_t table = backup.indexOffset;
  try {
    ProjectIO::RecordHeader header;
    for (std::size_t i = 0; i < backup.offsets.size(); ++i) {
      const std::uint64_t offset = ProjectIO::MaskRecordOffset(backup.offsets[i]);
      if (offset == 0) continue;
      // The table stores frame after frame: with 9 blocks per frame, entry 20 is node 2 of frame
      // 2. The record must carry the same pair in its header.
      const auto frame = static_cast<std::int32_t>(i / static_cast<std::size_t>(backup.blocksPerFrame));
      const auto node = static_cast<std::int32_t>(i % static_cast<std::size_t>(backup.blocksPerFrame));
      // The table's offset stands in for the file size here, so a record that reaches into the
      // table's place is refused.
      if (!MaskRecordAt(file, offset, table, body, header) || header.timepoint != frame || header.pyramidPath != node) {
        Print(2, "Mask table backup entry %zu names block %d : %d at %llu, which %s holds no record of.", i, frame,
              node, static_cast<unsigned long long>(offset), m_maskFilePath.string().c_str());
        return false;
      }
    }
    // Records appended after the backup's table was written stand where it
    // stood; a crash before the next table leaves them without one.
    std::uint64_t end = table;
    while (MaskRecordAt(file, end, fileSize, body, header)) end += whole;
    // The head of a table: its size, blocks per frame and entry count.
    std::int32_t head[3] = {0, 0, 0};
    // Twelve bytes are needed for the head. If fewer remain, the file was cut inside or before it
    // and there is no table to compare.
    const bool headThere = fileSize >= end && fileSize - end >= sizeof head;
    if (headThere) {
      file.Seek(static_cast<std::size_t>(end));
      if (!file.Read(reinterpret_cast<char*>(head), sizeof head)) return false;
    }
    // Bytes of an unfinished record may also stand here, so they count as a table only if both
    // counts agree and the blocks per frame are those of the backup.
    const bool isTable = headThere && head[0] > 0 && head[1] == backup.blocksPerFrame && head[2] == head[0];
    // Such a file is newer than its backup. With the backup's table at 1000 and records of 200
    // bytes, two later records put the end at 1400; a table found there names records the backup
    // does not know, and going back to 1000 would lose them.
    if (isTable && end > table) {
      Print(2, "%s holds %llu records after the place of the backup's table and then a table of its own.",
            m_maskFilePath.string().c_str(), static_cast<unsigned long long>((end - table) / whole));
      return false;
    }
    if (isTable) {
      // The table in the backup's place must be the backup's, as far as the
      // file still holds it; only the editor's state flags may differ (a
      // table rewritten in place just before the backup).
      const std::uint64_t held = std::min<std::uint64_t>((fileSize - end - sizeof head) / 8, backup.offsets.size());
      bool same = head[0] == backup.size;
      for (std::uint64_t i = 0; same && i < held; ++i) {
        std::uint64_t entry = 0;
        if (!file.ReadUInt64(entry)) return false;
        same = ProjectIO::MaskRecordOffset(entry) == ProjectIO::MaskRecordOffset(backup.offsets[i]);
      }
      if (!same) {
        Print(2, "The table at %llu of %s is not the one its backup holds.", static_cast<unsigned long long>(table),
              m_maskFilePath.string().c_str());
        return false;
      }
    }
  } catch (const std::exception& error) {
    Print(2, "Mask file %s: %s", m_maskFilePath.string().c_str(), error.what());
    return false;
  }
  return true;
}

// Uses a unique_lock so that it can be released before the final assertion. Once the file is open
// to question m_isUsable is false, and every early return after that leaves it refused; only a
// table that passes or a finished recovery sets it again.
void MaskOctreeFile::ReadMaskOctreeFile() {
  std::unique_lock<std::mutex> lock(m_saveMutex);
  if (!Exists(m_maskFilePath)) return;
  m_isUsable = false;
  VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ_UPDATE);
  if (!file.Valid()) {
    Print(2, "Mask file %s could not be opened.", m_maskFilePath.string().c_str());
    return;
  }
  const std::uint64_t size = file.GetSize();
  ProjectIO::FirstHeader header;
  ProjectIO::MainHeader grid;
  try {
    file.Seek(0);
    ProjectIO::ReadFirstHeader(file, header);
    ProjectIO::ReadMainHeader(file, grid);
  } catch (const std::exception& error) {
    Print(2, "Mask file %s has no complete header: %s", m_maskFilePath.string().c_str(), error.what());
    return;
  }
  const ProjectIO::MainHeader expected = ExpectedGrid();
  if (header.magicInt != ProjectIO::IO_MAGIC_INT_MASK || header.version != static_cast<std::uint32_t>(k_maskVersion)) {
    Print(2, "Mask file %s has magic 0x%08X version %u; a mask file of version %d was expected.",
          m_maskFilePath.string().c_str(), static_cast<unsigned>(header.magicInt), header.version, k_maskVersion);
    return;
  }
  // A project that gained frames after its masks were written (a live
  // acquisition, an added time point) keeps them: only a file made for more
  // frames, or for another grid, is not this project's.
  if (grid.blockSize != expected.blockSize || grid.frames < 1 || grid.frames > expected.frames ||
      grid.levels != expected.levels || grid.channels != expected.channels || grid.dataType != expected.dataType) {
    Print(2,
          "Mask file %s was written for blocks of %d x %d x %d, %d frames, %d levels, %d channels, type %d; the "
          "project needs %d x %d x %d, %d frames, %d levels.",
          m_maskFilePath.string().c_str(), grid.blockSize.x, grid.blockSize.y, grid.blockSize.z, grid.frames,
          grid.levels, grid.channels, grid.dataType, expected.blockSize.x, expected.blockSize.y,
          expected.blockSize.z, expected.frames, expected.levels);
    return;
  }
  // IsTrustworthy counts the frames of m_maskGrid, so the grid has to be stored before the table
  // is checked. A refused header never gets this far and leaves the earlier values in place.
  m_maskHeader = header;
  m_maskGrid = grid;

  BlockIndex index;
  ProjectIO::IndexTableStatus status = ProjectIO::IndexTableStatus::Invalid;
  // An exception leaves the status at Invalid, so a table that breaks off while being read leads
  // to the recovery below, as a rejected one does.
  try {
    status = ProjectIO::ReadIndexTable(file, size, index);
  } catch (const std::exception& error) {
    Print(2, "Mask file %s: %s", m_maskFilePath.string().c_str(), error.what());
  }
  if (status == ProjectIO::IndexTableStatus::Complete && IsTrustworthy(index, size)) {
    // The size is taken before the move overwrites it. Entries are stored frame by frame, so
    // growing at the end keeps the position of every old one: 27 entries read into an index of 45
    // gain 18 zeros, which mean that the new frames have no records.
    const std::int32_t capacity = m_maskIndex.size;
    m_maskIndex = std::move(index);
    // A table written for fewer frames grows to the project's capacity.
    if (m_maskIndex.size < capacity) {
      m_maskIndex.offsets.resize(static_cast<std::size_t>(capacity), 0);
      m_maskIndex.size = capacity;
    }
    DropCacheColumns(m_maskIndex);
    m_isUsable = true;
    file.Close();
    try {
      WriteBackupLocked(size);
    } catch (const std::exception& error) {
      // A failed backup is only logged, since the mask file itself has been read and stays usable.
      Print(2, "Mask table backup %s could not be written: %s", GetBackupPath().string().c_str(), error.what());
    }
    return;
  }
  // The recovery resizes the file by its path and opens it anew, so this handle is closed first.
  file.Close();
  if (status == ProjectIO::IndexTableStatus::NoTail) {
    Print(2, "Mask file %s does not end in a table.", m_maskFilePath.string().c_str());
  }
  if (!RecoverFromBackup(size)) {
    // The mutex is released first so that it is not held while the assertion is reported.
    lock.unlock();
    VXASSERT(false, "Vxk file is broken.");
  }
}

// Called with m_saveMutex held. It first checks the backup against itself, then against the
// project's geometry, then against the records in the file, and changes the mask file only when
// all three agree.
bool MaskOctreeFile::RecoverFromBackup(std::uint64_t fileSize) {
  const VF::Path backupPath = GetBackupPath();
  if (!Exists(backupPath)) return false;
  VF::FileHandle backup = Open(backupPath, VF::IFile::FILE_READ);
  if (!backup.Valid()) return false;
  std::uint64_t indexOffset = 0;
  std::uint64_t recordedSize = 0;
  BlockIndex index;
  try {
    VFSerialisation::ReadUInt64(backup, indexOffset);
    VFSerialisation::ReadUInt64(backup, recordedSize);
    // ReadBlockIndex bounds the entry count by the bytes the backup holds.
    if (!ProjectIO::ReadBlockIndex(backup, index)) return false;
  } catch (const std::exception& error) {
    Print(2, "Mask table backup %s: %s", backupPath.string().c_str(), error.what());
    return false;
  }
  backup.Close();
  // The backup states the table's offset twice, and its recorded file size must be the end of that
  // table: an offset of 1000 and a table of 400 bytes require 1400. This catches a backup that was
  // not written to its end.
  const bool agrees = index.indexOffset == indexOffset && index.index_magicword == ProjectIO::IO_INDEX_TABLE_DONE &&
                      recordedSize == indexOffset + ProjectIO::IndexTableBytes(index.offsets.size());
  // The records before the recorded table must all still be there.
  if (!agrees || indexOffset > fileSize || !IsTrustworthy(index, indexOffset)) {
    Print(2, "Mask table backup %s does not describe %s.", backupPath.string().c_str(),
          m_maskFilePath.string().c_str());
    return false;
  }
  if (!BackupDescribesFile(index, fileSize)) {
    Print(2, "The masks of %s are not used: the file has lost the end of its table and the backup %s describes another "
          "table; both are kept as they are.", m_maskFilePath.string().c_str(), backupPath.string().c_str());
    return false;
  }
  std::error_code error;
  // The resize works both ways: it cuts off what was appended after the backup, or lengthens a
  // file that ended inside its table. The table written next fills the bytes from indexOffset to
  // recordedSize.
  std::filesystem::resize_file(VF::FileSystem::GetAbsolutePath(m_maskFilePath, VF::Location::WorkingDir),
                               recordedSize, error);
  if (error) VXASSERT(false, "%s", error.message().c_str());
  VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ_UPDATE);
  if (!file.Valid()) return false;
  try {
    file.Seek(static_cast<std::size_t>(indexOffset));
    ProjectIO::WriteBlockIndex(file, index);
    file.Flush();
  } catch (const std::exception& writeError) {
    Print(2, "Mask file %s: %s", m_maskFilePath.string().c_str(), writeError.what());
    return false;
  }
  // The index in memory grows to the project's capacity as after a normal read, while the file
  // keeps the shorter table until AppendMaskOctreeIndex next runs.
  const std::int32_t capacity = m_maskIndex.size;
  m_maskIndex = std::move(index);
  if (m_maskIndex.size < capacity) {
    m_maskIndex.offsets.resize(static_cast<std::size_t>(capacity), 0);
    m_maskIndex.size = capacity;
  }
  DropCacheColumns(m_maskIndex);
  m_isUsable = true;
  Print(0, "The .vxk file has been recovered with last backup.");
  return true;
}

// Call with m_saveMutex held. The offset and the file size come before the table, in the order in
// which RecoverFromBackup reads them.
void MaskOctreeFile::WriteBackupLocked(std::uint64_t fileSize) {
  VF::FileHandle backup = Open(GetBackupPath(), VF::IFile::FILE_WRITE_UPDATE);
  if (!backup.Valid()) {
    Print(2, "Mask table backup %s could not be opened.", GetBackupPath().string().c_str());
    return;
  }
  VFSerialisation::WriteUInt64(backup, m_maskIndex.indexOffset);
  VFSerialisation::WriteUInt64(backup, fileSize);
  ProjectIO::WriteBlockIndex(backup, m_maskIndex);
  backup.Flush();
}

void MaskOctreeFile::AppendMaskOctreeIndex(bool /*rewrite*/) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  if (!m_isUsable || !Exists(m_maskFilePath)) return;
  // The file is to end here: a table of 400 bytes at offset 1000 gives 1400. The same number goes
  // into the backup, where the recovery checks it against the offset and the entry count.
  const std::uint64_t end = m_maskIndex.indexOffset + ProjectIO::IndexTableBytes(m_maskIndex.offsets.size());
  {
    VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ_UPDATE);
    if (!file.Valid()) {
      Print(2, "Mask file %s could not be opened to write its table.", m_maskFilePath.string().c_str());
      return;
    }
    file.Seek(static_cast<std::size_t>(m_maskIndex.indexOffset));
    ProjectIO::WriteBlockIndex(file, m_maskIndex);
    // A file read for fewer frames than the project holds now has a table
    // for all of them: its header says so too, as the store's frame growth
    // rewrites it in place.
    const ProjectIO::MainHeader expected = ExpectedGrid();
    if (m_maskGrid.frames < expected.frames) {
      m_maskGrid.frames = expected.frames;
      file.Seek(ProjectIO::k_firstHeaderSize);
      ProjectIO::WriteMainHeader(file, m_maskGrid);
    }
    file.Flush();
  }
  // Whatever followed an older, longer table must not outlive it: the file
  // ends with this table.
  std::error_code error;
  std::filesystem::resize_file(VF::FileSystem::GetAbsolutePath(m_maskFilePath, VF::Location::WorkingDir), end,
                               error);
  if (error) {
    Print(2, "Mask file %s could not be cut after its table: %s", m_maskFilePath.string().c_str(),
          error.message().c_str());
  }
  // The backup is written last, so the table it holds has already been written to the mask file.
  WriteBackupLocked(end);
}

// Entries lie frame by frame: with 9 blocks per frame, node 3 of frame 2 is entry 21. The index is
// computed in 64 bits so that it cannot overflow before the range check. The pointer is good only
// while the lock is held, since a read may replace the whole table.
std::uint64_t* MaskOctreeFile::EntryLocked(int frame, int node) {
  const std::int64_t i =
      static_cast<std::int64_t>(frame) * m_maskIndex.blocksPerFrame + static_cast<std::int64_t>(node);
  if (frame < 0 || node < 0 || i >= m_maskIndex.size || static_cast<std::size_t>(i) >= m_maskIndex.offsets.size()) {
    return nullptr;
  }
  return &m_maskIndex.offsets[static_cast<std::size_t>(i)];
}

// Reserves the place under the lock and leaves the writing to the ROI manager. The new record lies
// where the table of the file stood, so the file has no valid table until AppendMaskOctreeIndex
// writes it at the new offset; a stop in between is repaired from the backup at the next read.
void MaskOctreeFile::AppendMaskBlock(int frame, int node) {
  if (IsDemoMode()) return;
  ROIManager* roiManager = m_roiManager;
  std::uint64_t entry = 0;
  const std::uint64_t bodySize = GetRecordBodySize();
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    std::uint64_t* slot = EntryLocked(frame, node);
    if (slot == nullptr) {
      VXASSERT(false, "Out of index.");
      return;
    }
    // Entries above 1 hold the offset of a record, with or without the outdated flag. A node is
    // therefore given room once, and a repeated call reserves nothing.
    if (*slot > 1) return;
    // Reserving room in a file that is absent or refused would point the
    // table at bytes nobody writes.
    if (!m_isUsable || roiManager == nullptr) {
      Print(2, "Mask block %d of frame %d not appended: %s.", node, frame,
            m_isUsable ? "no ROI manager writes the mask file" : "the mask file is not open");
      return;
    }
    const std::int64_t i = static_cast<std::int64_t>(frame) * m_maskIndex.blocksPerFrame + node;
    entry = m_maskIndex.indexOffset;
    Print(0, "Offset for block %d set to %llu.", static_cast<int>(i), static_cast<unsigned long long>(entry));
    // An outdated flag without a record (1) gives way to the new record.
    *slot = entry;
    // Taking the offset and moving it on happen under one lock, so two threads cannot be given
    // overlapping room.
    m_maskIndex.indexOffset += bodySize + ProjectIO::k_recordOverhead;
  }
  // The mutex is free by now, so the manager may call methods of this class that lock it.
  roiManager->AppendMaskBlock(frame, node, entry, bodySize);
}

// Works on a copied entry and the caller's handle, without the lock. Failures, including
// exceptions from the reading functions, end in an empty raster and do not reach the caller as
// exceptions.
Raster MaskOctreeFile::ReadRecord(const VF::FileHandle& file, int frame, int node, std::uint64_t entry) {
  const std::uint64_t offset = ProjectIO::MaskRecordOffset(entry);
  ProjectIO::RecordHeader header;
  std::shared_ptr<char[]> body;
  try {
    if (offset > file.GetSize()) {
      Print(2, "Mask record of block %d : %d at %llu lies past the end of the file.", frame, node,
            static_cast<unsigned long long>(offset));
      return Raster();
    }
    file.Seek(static_cast<std::size_t>(offset));
    if (!ProjectIO::ReadRecordHeader(file, header)) {
      VXASSERT(false, "Invalid header %d : %d at %lld", frame, node, static_cast<long long>(entry));
      return Raster();
    }
    // This has to come before the body is read: the raster below takes its dimensions from
    // m_maskBlockSize, so a body of another size would not match it. The frame and node comparison
    // keeps a wrong table entry from passing off another block's voxels as this one's.
    if (static_cast<std::uint64_t>(header.size) != GetRecordBodySize() || header.timepoint != frame ||
        header.pyramidPath != node || header.kind != ProjectIO::k_maskBlockKind) {
      Print(2, "Mask record at %llu holds %d bytes of block %d : %d (kind %d); %llu bytes of block %d : %d expected.",
            static_cast<unsigned long long>(offset), header.size, header.timepoint, header.pyramidPath, header.kind,
            static_cast<unsigned long long>(GetRecordBodySize()), frame, node);
      return Raster();
    }
    if (!ProjectIO::ReadRecordBody(file, header, body)) {
      VXASSERT(false, "Invalid body %d : %d at %lld", frame, node, static_cast<long long>(entry));
      return Raster();
    }
  } catch (const std::exception& error) {
    Print(2, "Mask record of block %d : %d at %llu: %s", frame, node, static_cast<unsigned long long>(offset),
          error.what());
    return Raster();
  }
  // This shared_ptr shares ownership with body and only changes the pointer type, so the voxels
  // are not copied and live as long as the last owner.
  std::shared_ptr<std::uint8_t> bytes(body, reinterpret_cast<std::uint8_t*>(body.get()));
  return Raster::ConstructFromData(Raster::R16, m_maskBlockSize, std::move(bytes));
}

Raster MaskOctreeFile::GetMaskBlockFromFile(int frame, int node) {
  std::uint64_t entry = 0;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    const std::uint64_t* slot = EntryLocked(frame, node);
    // For an unusable file or a position outside the index the entry stays 0, so the caller gets
    // the same small zero raster as for a node without a record.
    if (slot != nullptr && m_isUsable) entry = *slot;
  }
  if (entry <= 1) {
    return Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_emptyBrickEdge));
  }
  VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ_UPDATE);
  if (!file.Valid()) {
    Print(2, "Mask file %s could not be opened.", m_maskFilePath.string().c_str());
    return Raster();
  }
  return ReadRecord(file, frame, node, entry);
}

// All entries are copied under one lock, so they come from the same state of the table, and the
// file is read after its release. The result keeps the order of the nodes but may be shorter,
// which is why each raster is paired with its node. For an unusable file it is empty.
std::vector<std::pair<int, Raster>> MaskOctreeFile::LoadMaskBricks(int frame, const std::vector<int>& nodes) {
  std::vector<std::pair<int, Raster>> bricks;
  std::vector<std::uint64_t> entries(nodes.size(), 0);
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (!m_isUsable) return bricks;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      const std::uint64_t* slot = EntryLocked(frame, nodes[j]);
      if (slot != nullptr) entries[j] = *slot;
    }
  }
  VF::FileHandle file = Open(m_maskFilePath, VF::IFile::FILE_READ_UPDATE);
  if (!file.Valid()) return bricks;
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    if (entries[j] <= 1) {
      VXASSERT(false, "Mask block meta data is corrupted.");
      continue;
    }
    Raster raster = ReadRecord(file, frame, nodes[j], entries[j]);
    if (raster.Valid()) bricks.emplace_back(nodes[j], std::move(raster));
  }
  return bricks;
}

std::uint64_t MaskOctreeFile::GetOctreeBlockEntryOffset(int frame, int node) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  const std::uint64_t* slot = EntryLocked(frame, node);
  return slot == nullptr ? 0 : ProjectIO::MaskRecordOffset(*slot);
}

std::uint64_t MaskOctreeFile::GetOctreeBlockOffsetByPath(int frame, int node) {
  std::uint64_t entry = 0;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    const std::uint64_t* slot = EntryLocked(frame, node);
    if (slot != nullptr) entry = *slot;
  }
  if (entry < 2) {
    VXASSERT(false, "Mask block meta data is corrupted.");
    return 0;
  }
  // The flag bit is removed before the header is skipped: an entry of 1001 means a record at 1000,
  // whose body starts at 1020.
  return ProjectIO::MaskRecordOffset(entry) + k_recordBodyOffset;
}

void MaskOctreeFile::MarkMaskBlockAsUpToDate(int frame, int node) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  std::uint64_t* slot = EntryLocked(frame, node);
  // Clears bit 0 only, so 1001 becomes 1000 and 1, a change without a record, becomes 0. An entry
  // that is already even stays the same.
  if (slot != nullptr) *slot &= ~std::uint64_t{1};
}

void MaskOctreeFile::MarkMaskBlockAsOutdated(int frame, int node) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  std::uint64_t* slot = EntryLocked(frame, node);
  // Adding 1 to an even number sets bit 0 and leaves the offset intact: 1000 becomes 1001 and 0
  // becomes 1. Without the test, a second call would turn 1001 into 1002 and spoil the offset.
  if (slot != nullptr && (*slot & 1u) == 0) *slot += 1;
}
