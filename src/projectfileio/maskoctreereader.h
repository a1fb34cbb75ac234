#pragma once
// Reads the mask file (".vxk") of a native project's current experiment on
// its own, apart from the project's block cache: mask blocks by octree path,
// or by a point in full-resolution voxel coordinates at a chosen level. It
// never writes; it keeps no blocks.
//
// Geometry: with K the project's branching factor, H its pyramid height and
// s = H - l, a block of level l spans block size x * 2^s, y * 2^s and
// z * (K / 4)^s voxels (so with K = 4 a level does not grow along z).
//
// Init and RefreshIndex take no lock and must not run while another thread
// is inside the reader. The point operations and DoesBlockExist read the
// table without a lock; GetBlock serialises itself.
#include <cstdint>
#include <glm/vec3.hpp>
#include <mutex>

#include "foundation/memorymanagement/memoryreservation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/index.h"
#include "projectfileio/project.h"
#include "projectfileio/projectiotypes.h"
#include "projectfileio/volumeheaders.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

struct MaskBlock {
  Raster raster;                       // empty when the block has no record or could not be read
  glm::vec3 offset{0.0f, 0.0f, 0.0f};  // lowest corner, full-resolution voxels
  std::int32_t timepoint = 0;
  std::int32_t path = 0;
};

class VOXMIRA_API MaskOctreeReader {
 public:
  MaskOctreeReader();
  virtual ~MaskOctreeReader();
  MaskOctreeReader(const MaskOctreeReader&) = delete;
  MaskOctreeReader& operator=(const MaskOctreeReader&) = delete;

  // Finds the mask file of the project's current experiment and loads its
  // table. Callers pass the project's own data type, channels, block size,
  // frame count and pyramid height. Without a usable file GetHasBlocks is
  // false; a missing file keeps the file and table of an earlier Init.
  void Init(ProjectIO::Project project, ProjectIO::DataType dataType, ProjectIO::Channels channels,
            glm::ivec3 blockSize, int frames, int levels);
  // Re-reads the table after a writer appended blocks and a new table; a
  // file that does not end in a table leaves the old one.
  void RefreshIndex();

  // The mask block stored for (timepoint, path), accounted to `reservation`,
  // which must hold at least the record's size; empty on failure. Blocks
  // are R16 rasters of the block size given to Init, each axis raised to a
  // multiple of four, as mask files store them.
  virtual Raster GetBlock(int timepoint, int path, MemoryReservation reservation);
  // The block that holds `point` at `level`; a block the mask editor marked
  // (bit 0 of its entry) is stood in for by the nearest unmarked ancestor,
  // and `level` then names that ancestor's level. Points outside the volume
  // land in the nearest edge block.
  MaskBlock GetBlockByPoint(int timepoint, int& level, glm::vec3 point);
  // The index of the block within its level; coordinates outside the level
  // wrap (only their low `level` bits count).
  int GetLevelIndexByPoint(int timepoint, int level, glm::vec3 point);
  // The lowest corner of block `index` of `level`.
  glm::vec3 GetBlockOffset(int timepoint, int level, int index);
  // Whether the table names a record for (timepoint, path), marked or not.
  bool DoesBlockExist(int timepoint, int path);
  bool GetHasBlocks() const { return m_hasBlocks; }

 private:
  glm::vec3 LevelExtent(int level);
  // The table entry of (timepoint, path); 0 outside the table.
  std::uint64_t Entry(int timepoint, int path) const;
  // Reads the table from the end of the file and sizes it for `frames` and
  // `levels`. False (reported) when the file does not end in a readable
  // table; the table is then unchanged.
  bool LoadTable(int frames, int levels);
  glm::ivec3 MaskBlockSize() const;

  ProjectIO::Project m_project;
  ProjectIO::FirstHeader m_firstHeader;
  ProjectIO::MainHeader m_mainHeader;
  BlockIndex m_index;
  VF::FileHandle m_file;
  std::mutex m_readerMutex;
  std::mutex m_fileMutex;
  bool m_hasBlocks = false;
};
