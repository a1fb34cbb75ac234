/*
 * Counts objects in a region by cutting it into tiles, finding a resident octree brick for each,
 * filtering it on the GPU and climbing the result to points, which are merged across tiles and
 * given to the counting point manager. A synchronous run does this in one loop. An asynchronous
 * run posts a main-thread job per tile, each job queues a climbing task, and the task that
 * finishes last passes the merged points back through its callback. The collected points and the
 * count of finished tiles are guarded by m_lock. Asynchronous work holds the counter weakly, so
 * the counter must be owned by a shared_ptr.
 */
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

// Tiles are at most this many voxels on each axis: a voxel coordinate of a
// tile fits in one 8-bit channel of the distance field's state.
constexpr int k_maxTileVoxels = 256;

bool PositiveAndFinite(const glm::vec3& v) {
  // Written as !(v > 0) rather than v <= 0 so that NaN is refused as well.
  for (int a = 0; a < 3; ++a)
    if (!(v[a] > 0.0f) || !std::isfinite(v[a])) return false;
  return true;
}

// Converts the configured kernel to voxels per axis, with a floor of one voxel: a kernel of 3 over
// voxels of 0.5, 0.5 and 4 gives 6, 6 and 1. It runs in the constructor's initialiser list, before
// the geometry has been checked, so it has to cope with unusable voxel sizes itself.
glm::vec3 KernelVoxelsOf(const glm::vec3& voxelSize) {
  const float kernel = ConfigManager::GetFloatVariable("autoCountKernel");
  glm::vec3 voxels(1.0f);
  if (!std::isfinite(kernel) || !PositiveAndFinite(voxelSize)) return voxels;
  for (int a = 0; a < 3; ++a) voxels[a] = std::max(kernel / voxelSize[a], 1.0f);
  return voxels;
}

// The physical centre of the voxels a region reads, around which the
// climbers place their points. The region starts at the brick voxel nearest
// the tile's start and its size is rounded up to whole groups of 4, so this
// is not always the tile's own centre: a tile of 22 voxels is read as 24,
// and its points would land a voxel off around the tile's centre.
glm::vec3 RegionCentre(const CountingTile& tile, const NodeLocation& location, const TileRegion& region,
                       const glm::vec3& voxelSize) {
  // Undoes the scaling of FindContainingNode: location.lo is relative to the node and divided by
  // the scale, so multiplying it back and subtracting it from the tile's start leaves the node's
  // lower corner.
  const glm::vec3 nodeMin = tile.lo - location.lo * region.scale;
  return nodeMin + (glm::vec3(region.offset) + glm::vec3(region.size) * 0.5f) * voxelSize * region.scale;
}

}  // namespace

AutoCounterDisField::AutoCounterDisField(OctreeDriver* octree, CountingPointManager* points, TaskManager* tasks,
                                         const CountingGeometry& geometry, const glm::vec3& regionMin,
                                         const glm::vec3& regionMax, float threshold, bool async)
    : m_separableConv(geometry.voxelSize, threshold),
      m_distanceField(geometry.voxelSize, threshold),
      m_climber(geometry.voxelSize, KernelVoxelsOf(geometry.voxelSize)),
      m_octree(octree),
      m_countingPoints(points),
      m_taskManager(tasks),
      m_regionMin(regionMin),
      m_regionMax(regionMax),
      m_blockSize(geometry.blockSize),
      m_dims(geometry.dims),
      m_voxelSize(geometry.voxelSize),
      m_pyramidHeight(geometry.height),
      m_treeK(geometry.treeK),
      m_async(async),
      m_startTime(static_cast<std::uint64_t>(GetTimeMicroseconds())) {
  // A region with both corners at zero stands for the whole volume, which is centred on the
  // origin: a dimension of 100 runs from -50 to 50.
  if (m_regionMin == glm::vec3(0.0f) && m_regionMax == glm::vec3(0.0f)) {
    m_regionMin = -m_dims * 0.5f;
    m_regionMax = m_dims * 0.5f;
  }
  m_separableConv.SetKernelSize(m_climber.GetKernelSize());
  m_separableConv.SetChannel(ConfigManager::GetIntVariable("autoCountChn"));
  // Bad geometry sets a flag instead of throwing. MakeTiles then returns no tiles and Run takes
  // the synchronous branch, so a refused run still reports completion.
  if (m_treeK != 4 && m_treeK != 8) {
    Print(2, "Auto counting refused: the project's tree has %d children per node, not 4 or 8", m_treeK);
    m_refused = true;
  } else if (!PositiveAndFinite(m_voxelSize) || !PositiveAndFinite(m_dims) || m_pyramidHeight < 0 ||
             m_pyramidHeight > 30 || m_blockSize.x <= 0 || m_blockSize.y <= 0 || m_blockSize.z <= 0) {
    Print(2, "Auto counting refused: the project's voxel size, dimensions or bricks are not usable");
    m_refused = true;
  }
}

AutoCounterDisField::~AutoCounterDisField() = default;

CountingGeometry CountingGeometryOf(ProjectIO::Project& project) {
  CountingGeometry geometry;
  geometry.blockSize = project.GetBlockSize();
  geometry.dims = project.GetProjectDimensions();
  geometry.voxelSize = project.GetVoxelSize();
  geometry.height = project.GetPyramidHeight();
  geometry.treeK = project.GetTreeK();
  return geometry;
}

// Size of a voxel at this depth relative to full resolution: with a height of 3, depth 3 gives 1
// and depth 1 gives 4. A tree of 4 children does not divide z, so z stays at 1.
glm::vec3 AutoCounterDisField::ScaleAt(int depth) const {
  const float factor = std::pow(2.0f, static_cast<float>(m_pyramidHeight - depth));
  return glm::vec3(factor, factor, m_treeK == 8 ? factor : 1.0f);
}

// Works in whole voxels counted from the volume's lower corner. Each loop continues where the last
// span ended, so tiles neither overlap nor leave gaps, and none crosses a brick boundary. With
// bricks of 64 and a region of 100 voxels starting at voxel 50, an axis splits into [50, 64), [64,
// 128) and [128, 150).
std::vector<CountingTile> AutoCounterDisField::MakeTiles() const {
  std::vector<CountingTile> tiles;
  if (m_refused) return tiles;
  glm::ivec3 n, o, e, t;
  for (int a = 0; a < 3; ++a) {
    const float inverse = 1.0f / m_voxelSize[a];
    const float count = (m_regionMax[a] - m_regionMin[a]) * inverse;
    const float origin = (m_dims[a] * 0.5f + m_regionMin[a]) * inverse;
    // A region that is not finite, or far outside any volume, counts
    // nothing.
    if (!std::isfinite(count) || !std::isfinite(origin) || std::fabs(count) > 1.0e9f || std::fabs(origin) > 1.0e9f)
      return tiles;
    // The limit of 1e9 above keeps both casts and their sum within int, as 2e9 is still below
    // 2147483647.
    n[a] = static_cast<int>(count);
    o[a] = static_cast<int>(origin);
    e[a] = o[a] + n[a];
    t[a] = std::min(n[a], k_maxTileVoxels);
  }
  // [a, b) of one axis from an offset: at most the tile extent, never past
  // the region, and ending at the first brick boundary after its start.
  const auto span = [&](int axis, int offset, int& a, int& b) {
    const int block = std::max(1, m_blockSize[axis]);
    a = o[axis] + offset;
    b = std::min(a + t[axis], e[axis]);
    // Rounds down for negative starts too, where plain division would round towards zero: with
    // bricks of 64, a = -1 belongs to brick -1 and ends at 0. The end therefore lies beyond the
    // start, which the tile loops need in order to advance.
    const int floorA = a >= 0 ? a / block : -((-a + block - 1) / block);
    b = std::min(b, (floorA + 1) * block);
  };
  for (int x = 0; x < n.x;) {
    int ax = 0, bx = 0;
    span(0, x, ax, bx);
    for (int y = 0; y < n.y;) {
      int ay = 0, by = 0;
      span(1, y, ay, by);
      for (int z = 0; z < n.z;) {
        int az = 0, bz = 0;
        span(2, z, az, bz);
        CountingTile tile;
        tile.a = glm::ivec3(ax, ay, az);
        tile.b = glm::ivec3(bx, by, bz);
        tile.lo = glm::vec3(tile.a) * m_voxelSize - m_dims / 2.0f;
        tile.hi = glm::vec3(tile.b) * m_voxelSize - m_dims / 2.0f;
        tile.centre = (tile.lo + tile.hi) / 2.0f;
        tiles.push_back(tile);
        z = bz - o.z;
      }
      y = by - o.y;
    }
    x = bx - o.x;
  }
  return tiles;
}

// Descends from the root for as long as one child holds the whole tile; a tile lying across a
// split stays with the parent. Bit a of the child index selects the upper half of axis a. The
// returned corners are relative to the node and divided by its scale, so a tile starting 10 units
// inside a node of scale 2 has lo = 5.
NodeLocation AutoCounterDisField::FindContainingNode(const glm::vec3& lo, const glm::vec3& hi, int& depth) const {
  NodeLocation location;
  depth = 0;
  glm::vec3 nodeMin = -m_dims / 2.0f;
  glm::vec3 nodeMax = m_dims / 2.0f;
  for (int level = 0; level < m_pyramidHeight; ++level) {
    bool descended = false;
    for (int c = 0; c < m_treeK && !descended; ++c) {
      glm::vec3 childMin = nodeMin;
      glm::vec3 childMax = nodeMax;
      for (int a = 0; a < 3; ++a) {
        if (a == 2 && m_treeK != 8) continue;
        const float middle = (nodeMin[a] + nodeMax[a]) / 2.0f;
        if ((c >> a) & 1) {
          childMin[a] = middle;
        } else {
          childMax[a] = middle;
        }
      }
      const bool contains = childMin.x <= lo.x && childMin.y <= lo.y && childMin.z <= lo.z && hi.x <= childMax.x &&
                            hi.y <= childMax.y && hi.z <= childMax.z;
      if (!contains) continue;
      // The root is 0 and the children of a node follow one another: child 3 of node 2 in a tree
      // of 8 is 2 * 8 + 1 + 3 = 20. StepToParentNode inverts this with (20 - 1) / 8 = 2 and (20 -
      // 1) % 8 = 3.
      location.id = location.id * m_treeK + 1 + c;
      ++depth;
      nodeMin = childMin;
      nodeMax = childMax;
      descended = true;
    }
    if (!descended) break;
  }
  const glm::vec3 inverse = 1.0f / ScaleAt(depth);
  location.lo = (lo - nodeMin) * inverse;
  location.hi = (hi - nodeMin) * inverse;
  return location;
}

// Re-expresses the corners in the parent's frame. In scaled units a node has the same width at
// every depth, so one step serves all levels: with a step of 64, lo = 10 in an upper child becomes
// (10 + 64) / 2 = 37. The root is left as it is. The caller must lower its depth along with this
// call.
void AutoCounterDisField::StepToParentNode(NodeLocation& location) const {
  if (location.id <= 0) return;
  const int c = (location.id - 1) % m_treeK;
  const glm::vec3 step = m_dims * std::pow(2.0f, -static_cast<float>(m_pyramidHeight));
  for (int a = 0; a < 3; ++a) {
    if (a == 2 && m_treeK != 8) continue;
    const float bit = static_cast<float>((c >> a) & 1);
    location.lo[a] = (location.lo[a] + bit * step[a]) / 2.0f;
    location.hi[a] = (location.hi[a] + bit * step[a]) / 2.0f;
  }
  location.id = (location.id - 1) / m_treeK;
}

TileRegion AutoCounterDisField::RegionOf(const NodeLocation& location, int depth) const {
  TileRegion region;
  region.node = location.id;
  region.depth = depth;
  glm::vec3 loVoxels, hiVoxels;
  for (int a = 0; a < 3; ++a) {
    loVoxels[a] = std::roundf(location.lo[a] / m_voxelSize[a]);
    hiVoxels[a] = std::roundf(location.hi[a] / m_voxelSize[a]);
    const int size = std::max(0, static_cast<int>(hiVoxels[a] - loVoxels[a]));
    // Rounds up to a multiple of 4, so the region may reach past the tile's end. A tile so thin at
    // this depth that both ends round to the same voxel keeps size 0.
    region.size[a] = (size + 3) / 4 * 4;
    region.offset[a] = static_cast<int>(loVoxels[a]);
  }
  region.loVoxels = loVoxels;
  region.scale = ScaleAt(depth);
  return region;
}

// Climbs towards the root until a node has data, or straight to the root when low resolution is
// wanted. Location and depth are changed to match the brick returned. Null means there is no
// octree or the root has no slot.
BrickTexture* AutoCounterDisField::ResidentBrick(NodeLocation& location, int& depth, bool useLowRes) const {
  if (m_octree == nullptr) return nullptr;
  OctreeDriver::BrickSlot* slot = m_octree->GetNodeByID(location.id);
  while (depth > 0 && (useLowRes || slot == nullptr || !slot->texture.HasData())) {
    StepToParentNode(location);
    --depth;
    slot = m_octree->GetNodeByID(location.id);
  }
  return slot != nullptr ? &slot->texture : nullptr;
}

BrickTexture* AutoCounterDisField::LocateTile(const CountingTile& tile, bool useLowRes, TileRegion& region,
                                              glm::vec3& centre) const {
  int depth = 0;
  NodeLocation location = FindContainingNode(tile.lo, tile.hi, depth);
  BrickTexture* brick = ResidentBrick(location, depth, useLowRes);
  if (brick == nullptr) return nullptr;
  // Must follow ResidentBrick, which may have moved location and depth to a coarser node.
  region = RegionOf(location, depth);
  centre = RegionCentre(tile, location, region, m_voxelSize);
  return brick;
}

// Chains the two filters: the map written by the convolution is the distance field's input. Both
// filters are members that keep their inputs between calls, so tiles have to pass through here one
// at a time; asynchronous runs therefore filter in main-thread jobs and not in worker tasks.
void AutoCounterDisField::FilterTile(BrickTexture* brick, const TileRegion& region,
                                     std::shared_ptr<BrickTexture>& map, std::shared_ptr<Raster>& raster) {
  m_separableConv.SetRegion(region.offset, region.size, region.scale);
  m_separableConv.SetInputTexture(brick);
  map = std::make_shared<BrickTexture>();
  map->CreatePlaceholder();
  m_separableConv.SetOutputTexture(map);
  m_separableConv.Apply(raster);
  m_distanceField.SetInputTexture(map);
  m_distanceField.SetInputRaster(raster);
  m_distanceField.Apply(raster);
}

void AutoCounterDisField::Run() {
  const bool useLowRes = ConfigManager::GetBoolVariable("autoCountUseLowRes");
  const std::vector<CountingTile> tiles = MakeTiles();
  // The flag is the run's sign of completion (the project's climbers are
  // done once it is set): a result left pending by an earlier run must not
  // make this one look finished before it starts.
  if (m_countingPoints != nullptr) m_countingPoints->SetDrawTempPoints(false);
  if (m_async && !m_refused) {
    PostTiles(tiles, useLowRes);
  } else {
    RunSynchronous(tiles, useLowRes);
  }
}

void AutoCounterDisField::RunSynchronous(const std::vector<CountingTile>& tiles, bool useLowRes) {
  std::vector<glm::vec3> tilePoints;
  for (const CountingTile& tile : tiles) {
    TileRegion region;
    glm::vec3 centre;
    BrickTexture* brick = LocateTile(tile, useLowRes, region, centre);
    if (brick == nullptr) continue;
    std::shared_ptr<BrickTexture> map;
    std::shared_ptr<Raster> raster;
    FilterTile(brick, region, map, raster);
    m_climber.SetInput(map, raster, centre, region.scale);
    const std::vector<glm::vec3> points = m_climber.ClimbOnGPU();
    tilePoints.insert(tilePoints.end(), points.begin(), points.end());
  }
  // The last brick belongs to an octree slot and not to this object, so the filters must not keep
  // pointing at it after the loop.
  m_separableConv.ClearInputs();
  m_distanceField.ClearInputs();
  m_climber.SetInput(nullptr, nullptr, glm::vec3(0.0f), glm::vec3(1.0f));
  // Each tile's points are merged on their own, so an object that several
  // tiles share would be counted once per tile: the tiles' points are
  // merged once more, across tiles, as an asynchronous run merges them.
  if (m_countingPoints != nullptr) {
    if (!tilePoints.empty())
      m_countingPoints->InsertTempPoints(m_climber.FilterPoints(tilePoints), m_regionMin, m_regionMax);
    // Set even when no point was found, because this flag is what marks the run as finished.
    m_countingPoints->SetDrawTempPoints(true);
    m_countingPoints->SetDrawLastTempPoints(true);
  }
  m_synchronousDone = true;
}

void AutoCounterDisField::PostTiles(const std::vector<CountingTile>& tiles, bool useLowRes) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_collectedPoints.clear();
    m_tilesDone = 0;
  }
  // The total must be final before a climbing task compares its count with it, so the jobs posted
  // below must not run until the loop is over. If one ran after the first of three tiles was
  // posted, 1 == 1 would end the run early.
  m_tilesTotal = 0;
  m_tilesStarted = 0;
  const std::weak_ptr<AutoCounterDisField> self = weak_from_this();
  for (const CountingTile& tile : tiles) {
    TileRegion region;
    glm::vec3 centre;
    BrickTexture* resident = LocateTile(tile, useLowRes, region, centre);
    // A tile without a brick is not counted in the total, so the run does not wait for it.
    if (resident == nullptr) continue;
    ++m_tilesTotal;
    // A copy shares the brick's texture, so the brick stays on the GPU for
    // the job even if the driver lets it go meanwhile.
    BrickTexture brick = *resident;
    m_taskManager->AddMainThreadJob(new std::function<void()>([self, region, brick, centre]() mutable {
      const std::shared_ptr<AutoCounterDisField> counter = self.lock();
      if (counter == nullptr) return;
      std::shared_ptr<BrickTexture> map;
      std::shared_ptr<Raster> raster;
      counter->FilterTile(&brick, region, map, raster);
      // The filters point at the brick held in this job's closure, which dies with the job, so
      // they have to let go of it here.
      counter->m_separableConv.ClearInputs();
      counter->m_distanceField.ClearInputs();
      counter->QueueClimb(std::move(raster), centre, region.scale);
    }));
  }
  // Without a tile there is nothing to wait for.
  if (m_tilesTotal == 0) {
    std::vector<glm::vec3> merged;
    {
      // CompleteRun needs the lock; the scope ends before Deliver so that the manager is not
      // called while it is held.
      std::lock_guard<std::mutex> lock(m_lock);
      merged = CompleteRun();
    }
    Deliver(merged);
  }
}

void AutoCounterDisField::QueueClimb(std::shared_ptr<Raster> raster, const glm::vec3& centre,
                                     const glm::vec3& scale) {
  const std::weak_ptr<AutoCounterDisField> self = weak_from_this();
  m_taskManager->AddTask(new Task([self, raster = std::move(raster), centre, scale](Task::Callback& done) {
    const std::shared_ptr<AutoCounterDisField> counter = self.lock();
    if (counter == nullptr) return;
    counter->m_tilesStarted.fetch_add(1);
    std::vector<glm::vec3> points;
    // Climbing happens outside the lock, so tiles can be climbed in parallel. A null raster adds
    // no points but still counts as done below, otherwise the total would never be reached.
    if (raster != nullptr) points = counter->m_climber.ClimbOnCPU(*raster, centre, scale);
    std::lock_guard<std::mutex> lock(counter->m_lock);
    counter->m_collectedPoints.insert(counter->m_collectedPoints.end(), points.begin(), points.end());
    ++counter->m_tilesDone;
    // The count is raised and compared under the same lock, so just one task gets past this line.
    // Its capture calls CompleteRun at once, on this task's thread and with the lock still held;
    // only Deliver is left to the callback.
    if (counter->m_tilesDone != counter->m_tilesTotal) return;
    // The counting points belong to the frame thread: the result goes there.
    done = [self, merged = counter->CompleteRun()] {
      if (const std::shared_ptr<AutoCounterDisField> owner = self.lock()) owner->Deliver(merged);
    };
  }));
}

// The caller must hold m_lock, since the collected points are read here. The time printed counts
// from the counter's construction, not from Run.
std::vector<glm::vec3> AutoCounterDisField::CompleteRun() {
  Print(0, "%d points before filtering", static_cast<int>(m_collectedPoints.size()));
  std::vector<glm::vec3> merged = m_climber.FilterPoints(m_collectedPoints);
  Print(0, "%d points after filtering", static_cast<int>(merged.size()));
  const double seconds = static_cast<double>(static_cast<std::uint64_t>(GetTimeMicroseconds()) - m_startTime) * 1e-6;
  Print(0, "---------------------- time = %.2f s", seconds);
  return merged;
}

void AutoCounterDisField::Deliver(const std::vector<glm::vec3>& points) {
  if (m_countingPoints != nullptr) {
    // Called for an empty result as well, unlike in the synchronous run.
    m_countingPoints->InsertTempPoints(points, m_regionMin, m_regionMax);
    m_countingPoints->SetDrawTempPoints(true);
    m_countingPoints->SetDrawLastTempPoints(true);
  }
}

float AutoCounterDisField::GetProgress() {
  if (m_synchronousDone) return 1.0f;
  // A run without tiles has started all of them.
  const float started = m_tilesTotal > 0
                            ? static_cast<float>(m_tilesStarted.load()) / static_cast<float>(m_tilesTotal)
                            : 1.0f;
  // Started tiles weigh a fifth and the climber's own progress the rest: 5 of 10 tiles started
  // with the climber at 0.25 gives 0.1 + 0.2 = 0.3.
  return started * 0.2f + m_climber.GetProgress() * 0.8f;
}
