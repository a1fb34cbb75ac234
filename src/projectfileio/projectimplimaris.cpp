/*
 * Serves the blocks of an Imaris image straight from its resolution levels, addressed by frame and
 * tree path. Open binds the paths and the reader; CreateIndex then turns the reader's size and
 * level count into a geometry and a path map, and sets PS_VALID as its last step. From then on
 * PlaceOf translates a frame and path into a voxel position and a level, and both ways to a block
 * go through it and ReadBlock: GetBlock by a ReadJob on the queue, GetBlockSynchronous directly.
 * They share m_cache, where a finished read leaves its position stored, forgotten or marked
 * failed.
 */
#include "projectfileio/projectimplimaris.h"

#include <cmath>
#include <utility>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "projectfileio/readonlybackend.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "taskmanager/serialtaskqueue.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipformat.h"

namespace ProjectIO {

namespace {


}  // namespace

ProjectImplImaris::ProjectImplImaris() : m_queue(std::make_unique<SerialTaskQueue>()) {}

ProjectImplImaris::~ProjectImplImaris() {
  m_cache.Clear();
  m_queue->Stop();
  ArchiveMetadata();
}

void ProjectImplImaris::ArchiveMetadata() {
  ArchiveDatabase(m_dbAccessor, m_metaArchivePath, m_keepArchive, m_archiveRestored, VF::Zip::k_methodStored);
}

void ProjectImplImaris::Open(const VF::Path& folder, const std::string& name) {
  // Made absolute first, so that the image, archive and mesh paths derived below do not depend on
  // the working directory.
  m_projectFolder = VF::FileSystem::GetAbsolutePath(folder, VF::Location::WorkingDir);
  m_projectName = name;
  m_imagePath = m_projectFolder / (name + ".ims");
  m_metaArchivePath = m_projectFolder / (name + ".vxm");
  m_meshPath = m_projectFolder / (name + "_meshes");
  // Native and Imaris projects of one name in different folders must not
  // share (and archive, and delete) one database: the same lookup and owner
  // claim as native projects.
  m_dbAccessor.SetPath(MetadataFolderFor(m_projectFolder, name));
  // Cleared before the file is opened, so that a reason left by an earlier file cannot end up in
  // the message that CreateIndex prints.
  ReaderRefusal::Clear();
  UseReader(OpenHDF5(m_imagePath.string()));
}

void ProjectImplImaris::SetGeometryLimits(std::uint64_t blockBytes, std::uint64_t quadtreeBytes) {
  m_blockBytes = blockBytes;
  m_quadtreeBytes = quadtreeBytes;
}

// Takes over the reader and copies its spot sets. A reader without a native HDF5 reader is
// accepted here with empty counts, but CreateIndex refuses it.
void ProjectImplImaris::UseReader(DataProvider reader) {
  m_reader = std::move(reader);
  HDF5Reader* native = m_reader.Valid() ? m_reader.GetNativeHDF5Reader() : nullptr;
  m_counts = native != nullptr ? native->GetCounts() : std::vector<std::vector<glm::vec3>>();
}

void ProjectImplImaris::CreateIndex() {
  // Invalid while the geometry and the path map are rebuilt: PlaceOf turns every block request
  // away until the last line sets PS_VALID.
  m_status.store(PS_INVALID);
  std::string problem;
  ImarisGeometry geometry;
  if (!m_reader.Valid() || m_reader.GetNativeHDF5Reader() == nullptr) {
    problem = "it has no reader";
  } else if (ChooseImarisGeometry(m_reader.GetSize(), m_reader.GetResolutionLayersCount(),
                                  m_reader.GetBytesPerVoxel(), geometry, problem, m_blockBytes, m_quadtreeBytes)) {
    m_geometry = geometry;
    m_frameCount = m_reader.GetFrameCount();
    if (m_frameCount <= 0) {
      problem = "it holds no time point";
    } else if (!m_cache.Reserve(geometry.treeK, m_frameCount, geometry.height)) {
      problem = "its " + std::to_string(m_frameCount) + " time points of height " + std::to_string(geometry.height) +
                " need more than 2^30 blocks";
    }
  }
  // An empty problem is the mark of success: each check above either passes or fills it.
  if (!problem.empty()) {
    const std::string reason = ReaderRefusal::Reason();
    Print(2, "The Imaris file %s cannot be opened as a project: %s%s%s", m_imagePath.string().c_str(),
          problem.c_str(), reason.empty() ? "" : ": ", reason.c_str());
    // Back to an empty geometry, so that the getters do not report a tree that has no cache behind
    // it.
    m_geometry = ImarisGeometry{};
    m_frameCount = 0;
    return;
  }
  // The path map: child i of p doubles p's coordinates and adds its bits.
  const int k = geometry.treeK;
  const int perFrame = m_cache.BlocksPerFrame();
  m_paths.assign(static_cast<std::size_t>(perFrame), glm::ivec4(0));
  // Paths number the tree level by level, the children of p being k * p + 1 to k * p + k. With k =
  // 8, path 8 is child 7 of the root, at (1, 1, 1) depth 1; its child 1 is path 66, at (3, 2, 2)
  // depth 2. With k = 4 the third bit of i is never set, so z stays 0. The product is 64-bit so
  // that the bound cannot overflow.
  for (int p = 0; static_cast<std::int64_t>(k) * p + 1 < perFrame; ++p) {
    const glm::ivec4 parent = m_paths[static_cast<std::size_t>(p)];
    for (int i = 0; i < k; ++i) {
      m_paths[static_cast<std::size_t>(k * p + i + 1)] =
          glm::ivec4(2 * parent.x + (i & 1), 2 * parent.y + ((i >> 1) & 1), 2 * parent.z + ((i >> 2) & 1), parent.w + 1);
    }
  }
  InitMemoryReservation();
  m_status.store(PS_VALID);
}

bool ProjectImplImaris::PlaceOf(int frame, int path, Place& place) {
  const bool inside = m_status.load() == PS_VALID && path >= 0 && static_cast<std::size_t>(path) < m_paths.size() &&
                      frame >= 0 && frame < m_frameCount;
  // The assertion reports the bad index; the test below it still turns the request away if
  // execution goes on.
  VXASSERT(inside, "Out of index.");
  if (!inside) return false;
  const glm::ivec4 entry = m_paths[static_cast<std::size_t>(path)];
  // The position counts voxels of the chosen level, not of the full image. With blocks of (256,
  // 256, 64) and height 2, path 66 at (3, 2, 2) depth 2 gives voxel (768, 512, 128) in level 0,
  // the finest.
  place.voxel = glm::ivec3(entry) * m_geometry.blockSize;
  place.level = m_geometry.height - entry.w;
  VXASSERT(place.level >= 0 && place.level < m_reader.GetResolutionLayersCount(), "Wrong resolution layer");
  return true;
}

// Reads one block on the calling thread, for both roads. A failure is recorded in the cache here,
// so callers just return on an invalid raster.
Raster ProjectImplImaris::ReadBlock(std::int64_t position, int frame, int path, const Place& place,
                                    MemoryReservation& reservation) {
  // Whatever reason is found after the read must belong to this read.
  ReaderRefusal::Clear();
  Raster raster = m_reader.ReadBlockAtResolution(place.voxel, m_geometry.blockSize, frame, place.level);
  if (!raster.Valid()) {
    const std::string reason = ReaderRefusal::Reason();
    m_cache.MarkFailed(position, "the block at path " + std::to_string(path) + " of frame " + std::to_string(frame) +
                                     " in " + m_imagePath.string() + " cannot be read: " +
                                     (reason.empty() ? std::string("the read failed") : reason));
    return Raster();
  }
  // The raster takes just its own bytes out of the reservation; the rest stays with the caller.
  raster.AssignMemoryReservation(reservation.SplitOff(raster.GetDataSize()));
  return raster;
}

Raster ProjectImplImaris::GetBlock(int frame, int path, bool request, Predicate stillNeeded) {
  Place place;
  if (!PlaceOf(frame, path, place)) return Raster();
  return RequestBlock(m_cache, *this, frame, path, request, [&](std::int64_t position, std::shared_ptr<Project> project) {
    MemoryReserver reserver = GetReserver();
    // The job runs after this call has returned and uses this, so it carries the project along,
    // and its own copies of the place and the reserver.
    m_queue->AddJob(new std::function<void()>(
        [this, project, position, frame, path, place, stillNeeded = std::move(stillNeeded), reserver]() {
          ReadJob(position, frame, path, place, stillNeeded, reserver);
        }));
  });
}

void ProjectImplImaris::ReadJob(std::int64_t position, int frame, int path, Place place,
                                const Predicate& stillNeeded, MemoryReserver reserver) {
  if (stillNeeded && !stillNeeded()) {
    // Forgotten rather than failed, so that a later request can queue the block again.
    m_cache.Forget(position);
    return;
  }
  // Reserved before the read and with no cache lock held, since a reservation may evict blocks and
  // eviction takes that lock.
  MemoryReservation reservation =
      reserver.MakeReservation(2 * m_reader.GetDataSizeForBlock(m_geometry.blockSize));
  Raster raster = ReadBlock(position, frame, path, place, reservation);
  if (raster.Valid()) m_cache.Store(position, raster);
}

Raster ProjectImplImaris::GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) {
  Place place;
  if (!PlaceOf(frame, path, place)) return Raster();
  std::int64_t position = -1;
  Raster block;
  // A loading entry is read again here: both callers get the block.
  ReadOnlyBlockCache::Found found = m_cache.LookUp(frame, path, true, true, position, block);
  if (found == ReadOnlyBlockCache::Found::Hit) return block;
  if (found == ReadOnlyBlockCache::Found::Outside) return Raster();
  Raster raster = ReadBlock(position, frame, path, place, reservation);
  // ReadBlock has already marked the position as failed, so nothing is left to undo.
  if (!raster.Valid()) return Raster();
  if (addToCache) {
    m_cache.Store(position, raster);
  } else {
    m_cache.Forget(position);
  }
  return raster;
}

// The back end is read-only: the raster is dropped and the caller told so.
bool ProjectImplImaris::AddBlock(Raster, int, int, MemoryReservation, bool) { return false; }

void ProjectImplImaris::InitMemoryReservation() { m_budget.Reset(Lock()); }

MemoryReserver ProjectImplImaris::GetReserver() { return m_budget.Reserver(); }

std::uint64_t ProjectImplImaris::GetCacheSize() { return m_budget.CacheSize(); }

void ProjectImplImaris::UpdateCacheSize() { m_budget.Update(); }

void ProjectImplImaris::SetCacheSize(std::uint64_t bytes) { m_budget.Set(bytes); }

void ProjectImplImaris::Terminate() { m_queue->Stop(); }

void ProjectImplImaris::Wait() { m_queue->WaitForAll(); }

int ProjectImplImaris::GetFrameCount() { return m_reader.Valid() ? m_reader.GetFrameCount() : 0; }

Channels ProjectImplImaris::GetChannelCount() {
  return m_reader.Valid() ? m_reader.GetChannelsCount() : SingleChannel;
}

DataType ProjectImplImaris::GetDataType() { return m_reader.Valid() ? m_reader.GetDataType() : UINT8; }

glm::vec3 ProjectImplImaris::GetVoxelSize() {
  HDF5Reader* reader = m_reader.Valid() ? m_reader.GetNativeHDF5Reader() : nullptr;
  return reader != nullptr ? reader->GetVoxelDimensions() : glm::vec3(0.0f);
}

// The size of the padded tree, not of the image, which GetImageDimensions gives. Height 2 with
// blocks of (256, 256, 64) makes 4 blocks a side: 1024 x 1024 x 256 voxels for k = 8, but a depth
// of 64 for k = 4, where one block spans the stack.
glm::vec3 ProjectImplImaris::GetProjectDimensions(glm::vec3 voxelSize) {
  const std::int64_t side = std::int64_t{1} << std::max(0, m_geometry.height);
  const glm::ivec3 block = m_geometry.blockSize;
  const float x = static_cast<float>(side * block.x);
  const float y = static_cast<float>(side * block.y);
  const float z = static_cast<float>(m_geometry.treeK == 8 ? side * block.z : block.z);
  return glm::vec3(x, y, z) * voxelSize;
}

glm::ivec3 ProjectImplImaris::GetImageDimensions() const {
  return m_reader.Valid() ? m_reader.GetSize() : glm::ivec3(0);
}

SWCP::Graph ProjectImplImaris::GetSWCGraph() {
  HDF5Reader* reader = m_reader.Valid() ? m_reader.GetNativeHDF5Reader() : nullptr;
  return reader != nullptr ? reader->GetSWCGraph() : SWCP::Graph();
}

void ProjectImplImaris::SetExperiment(const std::string&) {
  if (!m_dbAccessor.IsOpen() || !m_reader.Valid()) return;
  const glm::vec3 stored = m_dbAccessor.GetValue<glm::vec3>("voxelSize", glm::vec3(0.0f));
  // A component that is not a number counts as zero as well.
  const auto unset = [](float v) { return !(v != 0.0f); };
  // All three components must be unset: a stored (0.5, 0.5, 0) is kept as it is, together with its
  // unit.
  if (unset(stored.x) && unset(stored.y) && unset(stored.z)) {
    m_dbAccessor.PutValue<glm::vec3>("voxelSize", std::as_const(m_reader).GetVoxelDimensions());
    m_dbAccessor.PutValue<std::string>("voxelUnit", m_reader.GetVoxelUnit());
  }
}

}  // namespace ProjectIO
