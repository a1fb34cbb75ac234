// Choosing the bricks the view needs and asking the project store for them.
#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "misc/frameactivity.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"

namespace {
glm::vec3 Centre(const OctreeBox& box) { return (box.min + box.max) * 0.5f; }
}  // namespace

// Bit 0 of the child index picks the upper half in x, bit 1 in y and bit 2 in z. Child 5 (binary
// 101) of the box 0..1 runs from (0.5, 0, 0.5) to (1, 0.5, 1). With four children z is not split,
// and each child keeps the parent's full height.
OctreeBox OctreeDriver::GetChildBox(const OctreeBox& box, int i, int k) {
  if (k != 8 && k != 4) {
    VXASSERT(false, "Unsupported number of children per node: %d", k);
    return OctreeBox{};
  }
  const glm::vec3 centre = Centre(box);
  OctreeBox child = box;
  for (int axis = 0; axis < (k == 8 ? 3 : 2); ++axis) {
    if ((i >> axis) & 1) {
      child.min[axis] = centre[axis];
    } else {
      child.max[axis] = centre[axis];
    }
  }
  return child;
}

bool OctreeDriver::LodSnapshot::IsBoxCutAway(const OctreeBox& box) const {
  for (const glm::vec4& plane : cutPlanes) {
    // An all-zero plane ends the list, so planes after it have no effect.
    if (plane == glm::vec4(0.0f)) break;
    const float reach = std::max(plane.x * box.min.x, plane.x * box.max.x) +
                        std::max(plane.y * box.min.y, plane.y * box.max.y) +
                        std::max(plane.z * box.min.z, plane.z * box.max.z) + plane.w;
    if (reach < 0.0f) return true;
  }
  return false;
}

bool OctreeDriver::LodSnapshot::IsBoxInRoi(const OctreeBox& box) const {
  // The comparisons are strict: a box that merely touches the region with a face is outside.
  return glm::all(glm::lessThan(box.min, roiMax)) && glm::all(glm::greaterThan(box.max, roiMin));
}

float OctreeDriver::LodSnapshot::GetAngularResolution(const OctreeBox& box) const {
  const glm::vec3 centre = Centre(box);
  const glm::vec3 half = (box.max - box.min) * 0.5f;
  // This is the signed distance from the head to the box, negative inside it. Inside, or when the
  // distance is NaN, the result is 0, the coarsest value, so the box counts as too coarse at any
  // positive limit.
  const glm::vec3 q = glm::abs(headPositionLocal - centre) - half;
  const float t = glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  if (!(t >= 0.0f)) return 0.0f;
  const glm::vec3 size = box.max - box.min;
  glm::vec3 r;
  // Voxels per radian along each axis: 64 voxels over a size of 1 give about 81 at distance 1 and
  // about 1281 at distance 20. At distance 0 the division yields infinity and atan a quarter turn.
  for (int axis = 0; axis < 3; ++axis) r[axis] = static_cast<float>(blockSize[axis]) / std::atan(size[axis] / t);
  // This is the median of the three: 100, 200 and 400 give max(min(400, 200), 100) = 200, so one
  // very thin or long axis does not decide alone.
  return std::max(std::min(r.z, std::max(r.y, r.x)), std::min(r.y, r.x));
}

bool OctreeDriver::LodSnapshot::IsBoxWanted(const OctreeBox& box) const {
  if (resolutionMode == 0) {
    if (!frustum.IntersectsBox(box.min, box.max)) return false;
    // A NaN metric passes.
    if (GetAngularResolution(box) > blockStop * pixelsPerRadian) return false;
    return !IsBoxCutAway(box);
  }
  if (IsBoxCutAway(box)) return false;
  return !useRoi || IsBoxInRoi(box);
}

// The parent's box is tested, not the node's own, because children are requested when their parent
// is to be refined. In forced mode a node must also be unfinished, and either head the draw list
// or wait until the head has its data.
bool OctreeDriver::LodSnapshot::IsRequestWanted(int node, const OctreeBox& parentBox) const {
  if (!IsBoxWanted(parentBox)) return false;
  if (!forceHighRes) return true;
  if (finishedBlocks.count(node) != 0) return false;
  return drawListHead != -1 && (drawListHead == node || drawListHeadHasData);
}

OctreeDriver::LodSnapshot OctreeDriver::MakeSnapshot() const {
  LodSnapshot view;
  view.frustum = m_lodFrustum;
  view.headPositionLocal = m_headPositionLocal;
  view.pixelsPerRadian = m_pixelsPerRadian;
  view.blockStop = ConfigManager::GetFloatVariable("blockStop");
  view.blockSize = m_blockSize;
  view.resolutionMode = m_resolutionMode;
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    // The clamp keeps the copied range inside m_cutPlanes whatever the count says.
    const int count = std::clamp(m_cutPlaneCount, 0, static_cast<int>(m_cutPlanes.size()));
    view.cutPlanes.assign(m_cutPlanes.begin(), m_cutPlanes.begin() + count);
  }
  view.useRoi = m_useRoi;
  view.roiMin = m_roiMin;
  view.roiMax = m_roiMax;
  view.forceHighRes = m_forceHighRes;
  if (m_forceHighRes) {
    // The forced loop changes both on the frame thread; the readers see
    // them only through this copy.
    view.finishedBlocks = m_finishedBlocks;
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    if (!m_drawList.empty()) {
      view.drawListHead = m_drawList.front().node;
      view.drawListHeadHasData = HoldsFrameData(view.drawListHead);
    }
  }
  return view;
}

// The snapshot is built before the lock is taken, so readers wait for no more than a pointer swap.
// A reader still using the previous snapshot keeps it alive through its own shared pointer.
void OctreeDriver::PublishSnapshot() {
  auto snapshot = std::make_shared<const LodSnapshot>(MakeSnapshot());
  std::lock_guard<std::mutex> lock(m_sharedView->mutex);
  m_sharedView->snapshot = std::move(snapshot);
}

std::function<bool()> OctreeDriver::MakePredicate(const BlockRequest& request) const {
  // Holds the shared view, not the driver, so a read that outlives the
  // driver still asks something valid.
  return [view = m_sharedView, node = request.node, parentBox = request.parentBox]() {
    // The pointer is copied under the lock and the test runs outside it. Before the first
    // PublishSnapshot there is no snapshot, and the request is turned down.
    std::shared_ptr<const LodSnapshot> snapshot;
    {
      std::lock_guard<std::mutex> lock(view->mutex);
      snapshot = view->snapshot;
    }
    return snapshot != nullptr && snapshot->IsRequestWanted(node, parentBox);
  };
}

// A node is replaced by its children once all those in the region are ready and at least one holds
// data; until then it stays in place and asks for them, so no hole opens. A budget of 3 reaches
// the root, its children and its grandchildren.
void OctreeDriver::TraverseLevelOfDetail(int node, const OctreeBox& box, int depthBudget) {
  const bool leaf = !m_traversalView.IsBoxWanted(box) || depthBudget == 1;
  m_leafBlocks[node] = leaf;

  // Nodes are numbered level by level: with eight children, node 0 has 1 to 8 and node 1 has 9 to
  // 16. The 64-bit product cannot overflow for deep nodes, whose children may lie past the end.
  const std::int64_t firstChild = static_cast<std::int64_t>(node) * m_treeK + 1;
  bool allReady = true;
  bool allEmpty = true;
  for (int i = 0; i < m_treeK; ++i) {
    const std::int64_t child = firstChild + i;
    if (child >= m_blockCountPerFrame) break;
    const bool inRoi = !m_useRoi || m_traversalView.IsBoxInRoi(GetChildBox(box, i, m_treeK));
    m_roiBlocks[child] = inRoi;
    // Children outside the region touch neither flag. If all are outside, both flags stay true,
    // and the node neither descends nor requests anything.
    if (!inRoi) continue;
    const BrickSlot& slot = m_bricks[child];
    // A brick loaded for another frame is not ready; a node known to be empty is, as there is
    // nothing to wait for.
    if (!(slot.loaded && slot.frame == m_frame) && !m_emptyBlocks[child]) allReady = false;
    if (!m_emptyBlocks[child]) allEmpty = false;
  }

  if (firstChild < m_blockCountPerFrame && !leaf && allReady && !allEmpty) {
    for (int i = 0; i < m_treeK; ++i) {
      const std::int64_t child = firstChild + i;
      if (child >= m_blockCountPerFrame) break;
      if (m_roiBlocks[child]) TraverseLevelOfDetail(static_cast<int>(child), GetChildBox(box, i, m_treeK), depthBudget - 1);
    }
  } else if (!m_emptyBlocks[node]) {
    if (!leaf && !allReady) RequestChildren(node, box);
    if (m_outlineBricks && m_host != nullptr) {
      if (m_host->HasDebugBoxes(m_isAttached)) {
        const bool hasChildren = firstChild < m_blockCountPerFrame;
        const std::array<std::int32_t, 4> colour =
            hasChildren ? std::array<std::int32_t, 4>{1, 10, 1, 255} : std::array<std::int32_t, 4>{10, 10, 1, 255};
        m_host->DrawDebugBox(m_isAttached, "octreeBrick", box.min, box.max, glm::mat4(1.0f), -1.0f, 0.0005f, colour);
      }
    }
  }
  // Stamped after the recursion, so a node is marked as more recently used than the descendants
  // visited under it.
  m_lastUse[node] = m_useCounter++;
}

void OctreeDriver::RequestChildren(int node, const OctreeBox& box) {
  for (int i = 0; i < m_treeK; ++i) {
    const std::int64_t child = static_cast<std::int64_t>(node) * m_treeK + i + 1;
    if (child >= m_blockCountPerFrame) break;
    const OctreeBox childBox = GetChildBox(box, i, m_treeK);
    const BrickSlot& slot = m_bricks[child];
    if (slot.loaded && slot.frame == m_frame) continue;
    // A node the project does not hold, or could not read, is never asked
    // for again.
    if (m_emptyBlocks[child] || HasReadFailed(static_cast<int>(child))) continue;
    if (m_forceHighRes && m_finishedBlocks.count(static_cast<int>(child)) != 0) continue;
    const bool inRoi = !m_useRoi || m_traversalView.IsBoxInRoi(childBox);
    m_roiBlocks[child] = inRoi;
    if (!inRoi) continue;
    const float distance = glm::length(Centre(childBox) - m_eyePositionLocal);
    // The request carries both boxes: the parent's is the one MakePredicate tests when the read
    // asks whether it is still wanted.
    m_requests.push_back(BlockRequest{static_cast<std::int32_t>(child), distance, box, childBox});
  }
}

std::uint64_t OctreeDriver::MaskOffsetOf(int frame, int node) { return m_maskFile.GetOctreeBlockEntryOffset(frame, node); }

void OctreeDriver::FetchRoot() {
  // The root is read whatever the view, and goes to Admit without the memory checks of
  // LoadRequestedBlock.
  auto always = []() { return true; };
  Raster raster = IsMaskPreviewOn() ? m_project.GetBlockWithMask(m_frame, 0, MaskOffsetOf(m_frame, 0), true, always)
                                    : m_project.GetBlock(m_frame, 0, true, always);
  if (raster.Valid()) {
    Admit(0, std::move(raster));
  } else if (!NoteReadFailure(0)) {
    ++m_missingBlockCount;
  }
}

// Failures are kept per frame and node, so a node that failed in one frame can still be read in
// another.
bool OctreeDriver::HasReadFailed(int node) const { return m_failedBricks.count({m_frame, node}) != 0; }

// Returns false when the project reports no failure, which lets callers tell a failed read from
// one that was turned down or found nothing. The first message is kept for the whole driver.
bool OctreeDriver::NoteReadFailure(int node) {
  std::string failure = m_project.GetBlockReadFailure(m_frame, node);
  if (failure.empty()) return false;
  m_failedBricks.emplace(m_frame, node);
  if (m_readFailure.empty()) m_readFailure = std::move(failure);
  return true;
}

void OctreeDriver::LoadRequestedBlock(const BlockRequest& request) {
  const int node = request.node;
  const bool preview = IsMaskPreviewOn();
  std::function<bool()> predicate = MakePredicate(request);
  Raster raster = preview ? m_project.GetBlockWithMask(m_frame, node, MaskOffsetOf(m_frame, node), true, predicate)
                          : m_project.GetBlock(m_frame, node, true, predicate);

  bool admitted = false;
  if (raster.Valid()) {
    // Negative sizes become 0 before the cast; -1 would otherwise turn into a huge unsigned
    // number.
    const std::uint64_t blockBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_blockBytes));
    const std::uint64_t maskBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_maskBlockBytes));
    const std::uint64_t loaded = m_loadedBlockCount.load();
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(std::max(0, m_freeVRamKB[0])) * 1024;
    bool room;
    if (m_resolutionMode != 0) {
      room = loaded * blockBytes <= m_vramBudget;
    } else if (preview) {
      // The preview counts the new brick and its mask in advance: with 10 of each loaded, 4 MB
      // bricks and 1 MB masks, 11 + 44 = 55 MB must fit.
      room = (static_cast<std::uint64_t>(std::max(0, m_loadedMaskBlockCount)) + 1) * maskBytes +
                 (loaded + 1) * blockBytes <=
             m_vramBudget;
    } else {
      room = loaded * blockBytes <= m_memoryBudget && 8 * blockBytes <= freeBytes;
    }
    // Admit raises this count, so the check spreads uploads over several updates. It looks at what
    // is already uploaded, so the total can pass the limit by one brick.
    room = room && m_uploadedBlockCount.load() * blockBytes <= k_maxUploadBytesPerUpdate;
    if (room) {
      Admit(node, std::move(raster));
      admitted = true;
    }
  }
  if (!admitted) {
    // The raster is moved from only on admission, so Valid() still describes the read here. A
    // brick dropped for lack of room is not marked, and can be requested again.
    if (!raster.Valid() && NoteReadFailure(node)) return;
    ++m_missingBlockCount;
    // A node marked empty counts as ready in TraverseLevelOfDetail, so it no longer holds back its
    // siblings.
    if (!m_project.DoesBlockExist(m_frame, node)) m_emptyBlocks[node] = true;
  }
}

void OctreeDriver::Admit(int node, Raster raster) {
  BrickSlot& slot = m_bricks[node];
  // A slot that already holds another frame's brick just gets a new texture. Counting and pushing
  // here alone keeps the node from entering the heap twice.
  if (!slot.loaded) {
    slot.loaded = true;
    ++m_loadedBlockCount;
    std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
    m_cacheHeap.Push(static_cast<std::uint64_t>(node));
  }
  slot.frame = m_frame;
  m_lastUse[node] = m_useCounter++;
  slot.texture.Upload(std::move(raster));

  if (IsMaskPreviewOn() && !m_maskBricks[node].hasData) {
    MaskBrick& mask = m_maskBricks[node];
    mask.frame = m_frame;
    Raster maskRaster = m_project.GetMaskBlockRaster(m_frame, node);
    if (maskRaster.Valid()) {
      mask.texture.Upload(std::move(maskRaster));
      mask.hasData = true;
      ++m_loadedMaskBlockCount;
      // glTexParameteri acts on the bound texture, hence the bind first. Nearest filtering returns
      // stored mask values unmixed: linear filtering between 2 and 4 could give 3, a different
      // value.
      mask.texture.Bind(6);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      mask.texture.Unbind();
    }
  }
  if (m_host != nullptr && m_host->IsTabletOpen()) m_createHistogram = true;
  ++m_uploadedBlockCount;
  FrameActivity::Note();
}
