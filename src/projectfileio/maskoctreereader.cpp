/*
 * Finds and loads 16-bit raster blocks from the .vxk file that belongs to the project's current
 * experiment. Init opens the file, compares its block size with the project's and loads the offset
 * table, which RefreshIndex can load again later. GetBlockByPoint turns a point and a level into a
 * table path, climbs towards the root while entries are marked, and lets GetBlock read the record
 * it ends on. Positions are counted in cells of a level, whose size comes from LevelExtent.
 * Without a valid file, the block reads return empty results.
 */
#include "projectfileio/maskoctreereader.h"

#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/common.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/logging.h"
#include "projectfileio/record.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Callers hand in points and levels; nothing they pass may make a
// conversion overflow.
int ClampToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it, so it is
  // sorted out first.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

// floor(log2 K): the number of axes a level splits.
int SplitAxes(int k) {
  // Gives 3 for K = 8, 2 for K = 4 and 0 for K below 2. The bound of 30 keeps the shift within a
  // positive int.
  int bits = 0;
  while (bits < 30 && (1 << (bits + 1)) <= k) ++bits;
  return bits;
}

}  // namespace

MaskOctreeReader::MaskOctreeReader() : m_project(ProjectIO::ProjectImplInterfacePtr()) {}

MaskOctreeReader::~MaskOctreeReader() = default;

void MaskOctreeReader::Init(ProjectIO::Project project, ProjectIO::DataType dataType, ProjectIO::Channels channels,
                            glm::ivec3 blockSize, int frames, int levels) {
  m_project = std::move(project);
  const VF::Path volume = m_project.GetPathToVxgFile();
  const std::string experiment = m_project.GetCurrentExperiment();
  // For a volume scan.vxg, the experiment "default" uses scan.vxk and an experiment "b" uses
  // scan_b.vxk in the same folder.
  const VF::Path path = experiment == "default"
                            ? VF::Path(volume).replace_extension(".vxk")
                            : volume.parent_path() / (volume.stem().string() + "_" + experiment + ".vxk");
  if (!VF::FileSystem::IsFile(path, VF::Location::WorkingDir)) {
    m_hasBlocks = false;
    return;
  }
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
  if (!file.Valid()) {
    m_hasBlocks = false;
    return;
  }
  m_file = std::move(file);
  // Stays false through each early return below and is decided only once the table has been
  // loaded.
  m_hasBlocks = false;
  try {
    m_file.Seek(0);
    ProjectIO::ReadFirstHeader(m_file, m_firstHeader);
    ProjectIO::ReadMainHeader(m_file, m_mainHeader);
  } catch (const std::exception& error) {
    Print(2, "Mask file %s has no complete header: %s", m_file.GetPath().string().c_str(), error.what());
    VXASSERT(false, "Vxk file is broken.");
    return;
  }
  // Blocks of another size would be cut and placed at the wrong voxels.
  const glm::ivec3 stored = m_mainHeader.blockSize;
  // The file stores sizes rounded up to a multiple of 4, so the project's size is rounded before
  // comparing: 30 becomes 32, and 32 stays 32.
  const glm::ivec3 expected((blockSize.x + 3) & ~3, (blockSize.y + 3) & ~3, (blockSize.z + 3) & ~3);
  if (stored != expected) {
    Print(2, "Mask file %s holds blocks of %d x %d x %d voxels, the project needs %d x %d x %d; it is not read",
          m_file.GetPath().string().c_str(), stored.x, stored.y, stored.z, expected.x, expected.y, expected.z);
    // Dropping the handle makes GetBlock, GetBlockByPoint and RefreshIndex stop at their validity
    // checks.
    m_file = VF::FileHandle();
    return;
  }
  if (!LoadTable(frames, levels)) return;
  // From here on the header holds the caller's values instead of the file's. Its block size is no
  // longer rounded, which is why MaskBlockSize rounds it again, and RefreshIndex takes frames and
  // levels from it.
  m_mainHeader = ProjectIO::MainHeader{blockSize, frames, levels, channels, dataType};
  // Entry 0 is the root block of time point 0; it alone decides whether the file counts as holding
  // blocks.
  m_hasBlocks = !m_index.offsets.empty() && m_index.offsets.front() != 0;
}

void MaskOctreeReader::RefreshIndex() {
  if (!m_file.Valid()) return;
  // Frames and levels are those Init stored. If the load fails, the table loaded before stays in
  // use.
  LoadTable(m_mainHeader.frames, m_mainHeader.levels);
}

bool MaskOctreeReader::LoadTable(int frames, int levels) {
  // The new table is built aside and moved into m_index only when complete, so a failed load
  // changes nothing there.
  BlockIndex index;
  ProjectIO::IndexTableStatus status = ProjectIO::IndexTableStatus::Invalid;
  try {
    // The table's offset and length are checked against the file before
    // anything is read into memory.
    status = ProjectIO::ReadIndexTable(m_file, m_file.GetSize(), index);
  } catch (const std::exception& error) {
    Print(2, "Mask file %s: %s", m_file.GetPath().string().c_str(), error.what());
    status = ProjectIO::IndexTableStatus::Invalid;
  }
  if (status != ProjectIO::IndexTableStatus::Complete) {
    VXASSERT(false, "Vxk file is broken.");
    return false;
  }
  // A table shorter than these frames and levels need is extended with zero entries, which read as
  // having no record.
  index.Reserve(8, frames, levels);
  // The reader keeps no blocks: the cache columns are not needed.
  index.cachedRasters = std::vector<Raster>();
  index.accessStamps = std::vector<std::int64_t>();
  m_index = std::move(index);
  return true;
}

glm::ivec3 MaskOctreeReader::MaskBlockSize() const {
  const glm::ivec3 size = m_mainHeader.blockSize;
  // Must round as Init does when it checks the file, because the length test and the raster in
  // GetBlock rely on this size.
  return glm::ivec3((size.x + 3) & ~3, (size.y + 3) & ~3, (size.z + 3) & ~3);
}

std::uint64_t MaskOctreeReader::Entry(int timepoint, int path) const {
  // Returns the entry with its flag bit still in place. Unlike BlockIndex::GetOffset, it neither
  // asserts nor logs, so callers can probe: a position outside the table reads as 0, the same as
  // no record.
  const std::int64_t i =
      static_cast<std::int64_t>(path) + static_cast<std::int64_t>(timepoint) * m_index.blocksPerFrame;
  if (i < 0 || i >= m_index.size || static_cast<std::size_t>(i) >= m_index.offsets.size()) return 0;
  return m_index.offsets[static_cast<std::size_t>(i)];
}

Raster MaskOctreeReader::GetBlock(int timepoint, int path, MemoryReservation reservation) {
  // The reader mutex is taken before the file mutex; code that needs both must keep this order to
  // avoid a deadlock.
  std::lock_guard<std::mutex> readerLock(m_readerMutex);
  if (!m_file.Valid()) return Raster();
  const std::uint64_t offset = ProjectIO::MaskRecordOffset(m_index.GetOffset(timepoint, path));

  ProjectIO::RecordHeader header;
  // Zeroed so that the checks after the read can tell a header that was never filled from one that
  // was.
  header.size = 0;
  std::shared_ptr<char[]> body;
  MemoryReservation bodyReservation;
  bool headerRead = false;
  bool bodyRead = false;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    // The position is restored after the read, for whoever else uses this handle. Read errors are
    // caught inside the block so that the restoring Seek is still reached.
    const std::size_t saved = m_file.Tell();
    try {
      m_file.Seek(static_cast<std::size_t>(offset));
      headerRead = ProjectIO::ReadRecordHeader(m_file, header);
    } catch (const std::exception& error) {
      Print(2, "Mask record header at %llu of %s cannot be read: %s", static_cast<unsigned long long>(offset),
            m_file.GetPath().string().c_str(), error.what());
      headerRead = false;
    }
    // A size the file cannot hold is refused before it is accounted.
    if (headerRead && m_file.BytesRemaining() < static_cast<std::uint64_t>(header.size) + 4) {
      Print(2, "Mask record at %llu declares %d body bytes, more than the file holds.",
            static_cast<unsigned long long>(offset), header.size);
      headerRead = false;
    }
    if (headerRead) {
      // The body's bytes are split off the caller's reservation before the body is read.
      bodyReservation = reservation.SplitOff(static_cast<std::size_t>(header.size));
      try {
        bodyRead = ProjectIO::ReadRecordBody(m_file, header, body);
      } catch (const std::exception& error) {
        Print(2, "Mask record at %llu of %s cannot be read: %s", static_cast<unsigned long long>(offset),
              m_file.GetPath().string().c_str(), error.what());
        bodyRead = false;
      }
    }
    m_file.Seek(saved);
  }

  const bool status = bodyRead;
  VXASSERT(status, "Failed to read block %lld", static_cast<long long>(offset));
  // A header whose marker was missing left its fields unread.
  if (headerRead || header.size != 0) {
    // The record carries its own path and time point, so a table entry that leads to another
    // block's record shows up here.
    VXASSERT(header.pyramidPath == path, "Block path %d is not valid", path);
    VXASSERT(header.timepoint == timepoint, "Time point %d is not valid", timepoint);
  }
  if (!bodyRead) return Raster();

  const glm::ivec3 size = MaskBlockSize();
  // A body longer than the block is accepted; a shorter one would leave the raster reaching past
  // its buffer.
  const bool holdsBlock = size.x > 0 && size.y > 0 && size.z > 0 &&
                          static_cast<std::uint64_t>(header.size) >= RasterLayout::ByteLength(Raster::R16, size);
  if (!holdsBlock) {
    VXASSERT(holdsBlock || m_mainHeader.blockSize == glm::ivec3(), "Got invalid raster block");
    return Raster();
  }
  // This pointer shares ownership with body: nothing is copied, and the array is still released
  // through its original owner, as an array.
  std::shared_ptr<std::uint8_t> bytes(body, reinterpret_cast<std::uint8_t*>(body.get()));
  Raster raster = Raster::ConstructFromData(Raster::R16, size, std::move(bytes));
  // The reservation goes with the raster, so the accounting is tied to the memory it stands for.
  raster.AssignMemoryReservation(std::move(bodyReservation));
  return raster;
}

glm::vec3 MaskOctreeReader::LevelExtent(int level) {
  const glm::ivec3 blockSize = m_project.GetBlockSize();
  const int k = m_project.GetTreeK();
  // s counts the levels below this one. With blocks of 32 voxels and height 3, a block of level 1
  // spans 32 * 4 = 128 voxels in x and y. In z, k = 8 doubles per level as well, while k = 4 gives
  // a factor of 1 and the extent stays at 32.
  const int s = m_project.GetPyramidHeight() - level;
  const double grow = std::pow(2.0, s);
  const double growZ = std::pow(static_cast<double>(k / 4), s);
  return glm::vec3(static_cast<float>(blockSize.x * grow), static_cast<float>(blockSize.y * grow),
                   static_cast<float>(blockSize.z * growZ));
}

int MaskOctreeReader::GetLevelIndexByPoint(int /*timepoint*/, int level, glm::vec3 point) {
  if (level <= 0) return 0;
  const glm::vec3 extent = LevelExtent(level);
  const auto k = static_cast<std::uint64_t>(m_project.GetTreeK());
  int cx = ClampToInt(std::floor(point.x / extent.x));
  int cy = ClampToInt(std::floor(point.y / extent.y));
  int cz = ClampToInt(std::floor(point.z / extent.z));
  // Modular arithmetic: deep levels wrap instead of overflowing.
  std::uint64_t j = 0;
  // Each pass takes the lowest bit of every coordinate as one base-k digit, x as 1, y as 2 and z
  // as 4. With k = 8, cell (3, 1, 0) of level 2 gives 3 + 8 * 1 = 11. Once all coordinates are 0,
  // the remaining digits are 0 too.
  std::uint64_t power = 1;
  for (int d = 0; d < level && (cx != 0 || cy != 0 || cz != 0); ++d) {
    const std::int64_t digit = cx % 2 + 2 * (cy % 2) + 4 * (cz % 2);
    j += power * static_cast<std::uint64_t>(digit);
    cx /= 2;
    cy /= 2;
    cz /= 2;
    power *= k;
  }
  // The index counts within its level; a table path also needs the number of blocks in the coarser
  // levels added, as GetBlockByPoint does.
  return static_cast<int>(j);
}

glm::vec3 MaskOctreeReader::GetBlockOffset(int /*timepoint*/, int level, int index) {
  glm::vec3 corner(0.0f, 0.0f, 0.0f);
  if (level <= 0) return corner;
  const glm::vec3 extent = LevelExtent(level);
  const int k = m_project.GetTreeK();
  const int axes = SplitAxes(k);
  const auto j = static_cast<std::int64_t>(index);
  // Undoes the digit coding: index 11 at level 2 with k = 8 has bits 8, 2 and 1 set, which gives x
  // = 2 + 1 and y = 1, so the corner lies 3 extents along x and 1 along y.
  for (int d = level - 1; d >= 0; --d) {
    // Digits above the index's own bits cannot be set.
    if (static_cast<std::int64_t>(d) * axes + 2 >= 62) continue;
    const std::int64_t h = std::int64_t{1} << (d * axes);
    const float step = static_cast<float>(std::ldexp(1.0, d));
    if ((j & h) == h) corner.x += step * extent.x;
    if ((j & (2 * h)) == 2 * h) corner.y += step * extent.y;
    // With k = 4 a digit has two bits, and 4 * h would be the x bit of the next coarser digit, so
    // z is read only for k = 8.
    if (k == 8 && (j & (4 * h)) == 4 * h) corner.z += step * extent.z;
  }
  return corner;
}

MaskBlock MaskOctreeReader::GetBlockByPoint(int timepoint, int& level, glm::vec3 point) {
  if (!m_file.Valid()) return MaskBlock();
  const int k = m_project.GetTreeK();
  // Also keeps the division by k - 1 in the path formula from dividing by zero.
  if (k < 2) return MaskBlock();
  const int axes = SplitAxes(k);
  // A marked entry stands for its nearest unmarked ancestor. The climb ends
  // at the root: the root has no ancestor, so a marked root is read as it is.
  for (int current = level;;) {
    // Recomputed on each step of the climb, since a cell's size depends on the level.
    const glm::vec3 extent = LevelExtent(current);
    const int c[3] = {ClampToInt(std::floor(point.x / extent.x)), ClampToInt(std::floor(point.y / extent.y)),
                      ClampToInt(std::floor(point.z / extent.z))};
    int cell[3] = {c[0], c[1], c[2]};
    // Bits from the coarsest down: a coordinate below 0 sets none, one past
    // the level's last cell sets all, so outside points land in edge blocks.
    double j = 0.0;
    for (int u = current - 1; u >= 0; --u) {
      const double half = std::ldexp(1.0, u);
      for (int a = axes - 1; a >= 0; --a) {
        if (a > 2) continue;
        // At level 2, cell 9 passes both tests (9 >= 2 leaves 7, 7 >= 1) and ends as cell 3, the
        // last one.
        if (static_cast<double>(cell[a]) >= half) {
          cell[a] = ClampToInt(cell[a] - half);
          j += std::ldexp(1.0, a) * std::pow(static_cast<double>(k), u);
        }
      }
    }
    const int index = ClampToInt(j);
    // The first term counts the blocks of all coarser levels: at level 2 with k = 8 it is 63 / 7 =
    // 9, so index 11 has path 20. Working in double lets very deep levels saturate at INT_MAX.
    const int path = current == 0 ? 0 : ClampToInt((std::pow(static_cast<double>(k), current) - 1.0) / (k - 1) + j);
    MaskBlock block;
    block.offset = GetBlockOffset(timepoint, current, index);
    block.timepoint = timepoint;
    block.path = path;
    const std::uint64_t entry = Entry(timepoint, path);
    if (entry == 0) {
      // The caller's level becomes the level the climb ended on, and the block carries its corner
      // and path even when it has no raster.
      level = current;
      return block;
    }
    if ((entry & 1) != 0 && current > 0) {
      --current;
      continue;
    }
    level = current;
    // Reached with entry 1 at the root: a mark without a record, so there is nothing to read.
    if (ProjectIO::MaskRecordOffset(entry) == 0) return block;
    const glm::ivec3 size = MaskBlockSize();
    const std::uint64_t bytes = RasterLayout::ByteLength(Raster::R16, glm::max(size, glm::ivec3(0)));
    MemoryReservation reservation = m_project.GetReserver().MakeReservation(static_cast<std::size_t>(2 * bytes + 8));
    block.raster = GetBlock(timepoint, path, std::move(reservation));
    return block;
  }
}

// Entry 1 is a mark alone and does not count. A marked entry that also names a record does,
// although GetBlockByPoint would pass over it for its ancestor unless it is the root.
bool MaskOctreeReader::DoesBlockExist(int timepoint, int path) { return Entry(timepoint, path) > 1; }
