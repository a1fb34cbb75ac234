#pragma once
// The writer's side of a project's mask file (".vxk") and its table backup
// ("<stem>.mib"): creating the file, reading and checking its table,
// reserving room for new mask records, writing the table behind the last
// record and repairing a file whose last append never finished. The octree
// driver forwards its mask-file operations here; the records themselves are
// written by the project's ROIManager at the offsets handed out.
//
// The table is always written at the reserved offset (the end of the last
// reserved record) and the file is cut right after it, so a stale tail can
// never pass for a table; every table write also rewrites the backup. A
// table is checked against the file and the project before it is trusted;
// a file whose table fails falls back to the backup.
//
// Threads: the index and every write of the table or the backup are
// guarded by one mutex (m_saveMutex); record reads open their own handle.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/index.h"
#include "projectfileio/volumeheaders.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

class ROIManager;

// What the file must agree with: the project's brick size, frame count,
// pyramid height and children per node.
struct MaskOctreeGeometry {
  glm::ivec3 brickSize{0, 0, 0};
  int frames = 0;
  int levels = 0;
  int treeK = 8;
};

class VOXMIRA_API MaskOctreeFile {
 public:
  static constexpr std::uint64_t k_recordBodyOffset = 20;
  static constexpr std::int32_t k_maskVersion = 2;

  MaskOctreeFile() = default;
  MaskOctreeFile(const MaskOctreeFile&) = delete;
  MaskOctreeFile& operator=(const MaskOctreeFile&) = delete;

  // Reserves the index for `geometry`, then, when `path` is not empty and
  // names no file, creates the file (not in demo mode), and reads it.
  void Init(const VF::Path& path, const MaskOctreeGeometry& geometry);
  // The ROI manager that writes appended records (the project's; null
  // for none). It must outlive this file's calls to AppendMaskBlock.
  void SetROIManager(ROIManager* roiManager) { m_roiManager = roiManager; }

  // Creates (or truncates) the file with its header and an empty table.
  // Nothing in demo mode.
  void InitMaskOctreeFile();
  // Reads and checks header and table, refreshing the backup, or repairs
  // the file from the backup. A file that differs from the project or
  // cannot be repaired is refused with a log line and left untouched; no
  // record of it can then be read or appended.
  void ReadMaskOctreeFile();
  // Writes the table at the reserved offset, cuts the file after it and
  // rewrites the backup. `rewrite` is accepted for the callers' sake; the
  // table goes to the same place either way. Nothing when the file does
  // not exist or was refused. A failed write throws the serialisation
  // primitive's std::runtime_error.
  void AppendMaskOctreeIndex(bool rewrite);
  // Reserves a record for (frame, node) and has the ROI manager write it.
  // Nothing in demo mode, for a position outside the index, for a node that
  // has a record, or when there is no file or ROI manager to write it.
  void AppendMaskBlock(int frame, int node);

  // The mask brick of (frame, node): an R16 raster of the mask block size;
  // a 4 x 4 x 4 raster of zeros when the node has no record; an empty
  // raster (reported) when the record cannot be read or does not belong to
  // (frame, node).
  Raster GetMaskBlockFromFile(int frame, int node);
  // The stored mask bricks of `nodes` in `frame`, read through one handle;
  // nodes without a record or whose record fails are reported and left out.
  std::vector<std::pair<int, Raster>> LoadMaskBricks(int frame, const std::vector<int>& nodes);

  // The entry of (frame, node) with bit 0 cleared; 0 for absent or outside.
  std::uint64_t GetOctreeBlockEntryOffset(int frame, int node);
  // Where the body of the record of (frame, node) starts; 0 (reported)
  // when the node has no record.
  std::uint64_t GetOctreeBlockOffsetByPath(int frame, int node);
  void MarkMaskBlockAsUpToDate(int frame, int node);
  // An even entry gains bit 0 (a stored block becomes outdated, a missing
  // one changed-and-missing); an odd one stays as it is.
  void MarkMaskBlockAsOutdated(int frame, int node);

  const VF::Path& GetMaskOctreePath() const { return m_maskFilePath; }
  VF::Path GetBackupPath() const;
  // Bytes of one record body: rows of 2 * x bytes padded to 4, times y, z.
  std::uint64_t GetRecordBodySize() const;
  glm::ivec3 GetMaskBlockSize() const { return m_maskBlockSize; }
  // Whether the file was created or read and may be appended to.
  bool IsUsable();
  // A copy of the index, for inspection.
  BlockIndex GetMaskIndex();

 private:
  ProjectIO::MainHeader ExpectedGrid() const;
  // Checks a table read from the file or the backup: project geometry and
  // every entry inside the records before the table.
  bool IsTrustworthy(const BlockIndex& index, std::uint64_t fileSize) const;
  // Repairs the file from the backup; false when there is none or it
  // cannot be trusted.
  bool RecoverFromBackup(std::uint64_t fileSize);
  // Whether the backup's table is one this file had: every record it names
  // is in the file and of the block it names, and what follows its table's
  // place is no later table (records appended after it and then a table
  // would be cut off by the recovery) nor another table in its place.
  bool BackupDescribesFile(const BlockIndex& backup, std::uint64_t fileSize) const;
  void WriteBackupLocked(std::uint64_t fileSize);
  // Reads and checks the record at `entry` into a raster; empty on failure.
  Raster ReadRecord(const VF::FileHandle& file, int frame, int node, std::uint64_t entry);
  // The entry of (frame, node), or nullptr outside the index. Call with
  // m_saveMutex held.
  std::uint64_t* EntryLocked(int frame, int node);

  VF::Path m_maskFilePath;
  MaskOctreeGeometry m_geometry;
  glm::ivec3 m_maskBlockSize{0, 0, 0};
  ProjectIO::FirstHeader m_maskHeader{ProjectIO::IO_MAGIC_INT_MASK, k_maskVersion};
  ProjectIO::MainHeader m_maskGrid;
  BlockIndex m_maskIndex;
  bool m_isUsable = false;
  ROIManager* m_roiManager = nullptr;
  std::mutex m_saveMutex;
};
