#pragma once
// Automatic counting of blob-like objects (cells, nuclei) in one channel of
// an open project, on the bricks the octree driver already holds on the
// GPU. The region of interest (the whole volume without one) is cut into
// tiles of at most 256 voxels per axis, each ending at the first brick
// boundary after its start; each tile is smoothed and thresholded, turned
// into a distance map and searched for peaks by climbers; the peaks of all
// tiles are merged into one point per object and handed to the project's
// counting points as temporary points.
//
// Asynchronous runs filter one tile per frame-thread job and climb each tile
// in a task on the project's workers; the last task merges and hands the
// points to the frame thread. Jobs and tasks keep only a weak reference: a
// counter that the project drops is discarded with its pending work, and a
// task that is running keeps it alive until it returns.
//
// Positions are physical and centred on the volume: finest voxel i sits at
// i x voxel size - dimensions / 2.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/autoannotation/autocounting/autocounter.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/autoannotation/autocounting/distancefield.h"
#include "foundation/voxels/autoannotation/autocounting/separableconv.h"

class CountingPointManager;
class OctreeDriver;
class TaskManager;

// What the counter needs of the project's octree.
struct CountingGeometry {
  glm::ivec3 blockSize{0};
  // Physical size of the padded volume.
  glm::vec3 dims{0.0f};
  glm::vec3 voxelSize{1.0f};
  int height = 0;
  // 8 for an octree, 4 for a tree that halves x and y only.
  int treeK = 8;
};

namespace ProjectIO {
class Project;
}

// The geometry of an opened project's octree.
VOXMIRA_API CountingGeometry CountingGeometryOf(ProjectIO::Project& project);

// A box in one node's brick: the node and the box's corners relative to the
// node's minimum corner, divided by the voxel scale of the node's level.
struct NodeLocation {
  std::int32_t id = 0;
  glm::vec3 lo{0.0f};
  glm::vec3 hi{0.0f};
};

// One tile: its finest-level voxel range [a, b) and physical box.
struct CountingTile {
  glm::ivec3 a{0};
  glm::ivec3 b{0};
  glm::vec3 lo{0.0f};
  glm::vec3 hi{0.0f};
  glm::vec3 centre{0.0f};
};

// Where a tile is read: the brick's node and level, the region inside the
// brick, and the voxel scale of that level.
struct TileRegion {
  std::int32_t node = 0;
  int depth = 0;
  glm::vec3 loVoxels{0.0f};
  glm::ivec3 offset{0};
  glm::ivec3 size{0};
  glm::vec3 scale{1.0f};
};

class VOXMIRA_API AutoCounterDisField : public AutoCounter,
                                        public std::enable_shared_from_this<AutoCounterDisField> {
 public:
  // Over a project's octree driver, counting points and geometry, and its
  // region of interest (all zero for the whole volume); reads the counting
  // settings. threshold: normalised, in [1/255, 1].
  AutoCounterDisField(OctreeDriver* octree, CountingPointManager* points, TaskManager* tasks,
                      const CountingGeometry& geometry, const glm::vec3& regionMin, const glm::vec3& regionMax,
                      float threshold, bool async);
  ~AutoCounterDisField() override;
  AutoCounterDisField(const AutoCounterDisField&) = delete;
  AutoCounterDisField& operator=(const AutoCounterDisField&) = delete;

  // On the frame thread. An asynchronous run must be owned by a shared
  // pointer (its jobs and tasks refer back to it).
  void Run() override;
  float GetProgress() override;

  // The tiles of the region, x outermost, z innermost.
  std::vector<CountingTile> MakeTiles() const;
  // The deepest node whose box holds the tile's box.
  NodeLocation FindContainingNode(const glm::vec3& lo, const glm::vec3& hi, int& depth) const;
  // The same box expressed in the node's parent.
  void StepToParentNode(NodeLocation& location) const;
  // The region of the node's brick that a location covers.
  TileRegion RegionOf(const NodeLocation& location, int depth) const;
  // The voxel scale of the bricks at `depth`.
  glm::vec3 ScaleAt(int depth) const;

  const glm::vec3& GetRegionMin() const { return m_regionMin; }
  const glm::vec3& GetRegionMax() const { return m_regionMax; }
  const glm::vec3& GetKernelVoxels() const { return m_climber.GetKernelSize(); }
  bool IsAsync() const { return m_async; }

 private:
  // The node's brick after falling back to coarser ones; null when even
  // the root has no brick.
  BrickTexture* ResidentBrick(NodeLocation& location, int& depth, bool useLowRes) const;
  // The resident brick that a tile is read from, the tile's region in it
  // and the physical centre of that region; null when there is none.
  BrickTexture* LocateTile(const CountingTile& tile, bool useLowRes, TileRegion& region, glm::vec3& centre) const;
  void FilterTile(BrickTexture* brick, const TileRegion& region, std::shared_ptr<BrickTexture>& map,
                  std::shared_ptr<Raster>& raster);
  void RunSynchronous(const std::vector<CountingTile>& tiles, bool useLowRes);
  void PostTiles(const std::vector<CountingTile>& tiles, bool useLowRes);
  void QueueClimb(std::shared_ptr<Raster> raster, const glm::vec3& centre, const glm::vec3& scale);
  // Under m_lock, once every tile's points are in; returns the merged
  // points.
  std::vector<glm::vec3> CompleteRun();
  // On the frame thread: the counting points get the run's result.
  void Deliver(const std::vector<glm::vec3>& points);

  SeparableConv m_separableConv;
  DistanceField m_distanceField;
  Climber m_climber;
  OctreeDriver* m_octree = nullptr;
  CountingPointManager* m_countingPoints = nullptr;
  TaskManager* m_taskManager = nullptr;
  std::mutex m_lock;
  std::vector<glm::vec3> m_collectedPoints;  // guarded by m_lock
  std::int32_t m_tilesTotal = 1;
  std::int32_t m_tilesDone = 0;  // guarded by m_lock
  std::atomic<std::int32_t> m_tilesStarted{0};
  glm::vec3 m_regionMin{0.0f};
  glm::vec3 m_regionMax{0.0f};
  glm::ivec3 m_blockSize{0};
  glm::vec3 m_dims{0.0f};
  glm::vec3 m_voxelSize{1.0f};
  std::int32_t m_pyramidHeight = 0;
  std::int32_t m_treeK = 8;
  bool m_async = true;
  std::uint64_t m_startTime = 0;
  // A synchronous run reports itself complete once Run has returned.
  bool m_synchronousDone = false;
  // A project whose geometry cannot be counted: Run completes at once.
  bool m_refused = false;
};
