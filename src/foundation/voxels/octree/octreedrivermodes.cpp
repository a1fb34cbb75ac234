// The fixed-level mode of the octree driver: streaming and drawing one level
// of the tree, its bound by what video memory holds of the ROI, and forced
// high resolution, which waits for every brick of that level.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfopengl.h"

namespace {

glm::vec3 Centre(const OctreeBox& box) { return (box.min + box.max) * 0.5f; }

// How long the forced loop waits for a brick without any arriving before it
// gives the rest up as unreadable.
constexpr std::chrono::seconds k_forcedStallTimeout{30};

}  // namespace

void OctreeDriver::SetResolutionMode(int mode) { m_resolutionMode = mode; }

void OctreeDriver::UpdateFixedLevel(int level, bool clamp) {
  m_fixedLevel = clamp && m_maxFixedLevel < level ? m_maxFixedLevel : level;
}

int OctreeDriver::NodeDepthByShift(int node) const {
  const int shift = m_treeK == 8 ? 3 : 2;
  int depth = 0;
  for (int n = node; n > 0; n = (n - 1) >> shift) ++depth;
  return depth;
}

void OctreeDriver::TraverseFixedLevel(int node, const OctreeBox& box) {
  const int depth = NodeDepthByShift(node);
  const bool wanted = depth == m_fixedLevel && m_traversalView.IsBoxWanted(box);
  m_leafBlocks[static_cast<std::size_t>(node)] = wanted;
  const BrickSlot& slot = m_bricks[static_cast<std::size_t>(node)];
  if (wanted && !m_emptyBlocks[static_cast<std::size_t>(node)] && !(slot.loaded && slot.frame == m_frame) &&
      !HasReadFailed(node)) {
    if (m_forceHighRes && m_finishedBlocks.count(node) != 0) {
      m_lastUse[static_cast<std::size_t>(node)] = m_useCounter++;
      return;
    }
    m_requests.push_back(BlockRequest{node, glm::length(Centre(box) - m_eyePositionLocal), box, box});
  }
  if (!wanted && depth < m_fixedLevel) {
    for (int i = 0; i < m_treeK; ++i) {
      const std::int64_t child = static_cast<std::int64_t>(node) * m_treeK + i + 1;
      if (child >= m_blockCountPerFrame) break;
      TraverseFixedLevel(static_cast<int>(child), GetChildBox(box, i, m_treeK));
    }
  }
  m_lastUse[static_cast<std::size_t>(node)] = m_useCounter++;
}

void OctreeDriver::UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax) {
  const glm::vec3 boxMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 boxMax = m_transformation->GetBoundingBox().second;
  const int height = m_pyramidHeight;
  const glm::vec3 f = m_treeK == 8 ? glm::vec3(0.5f) : glm::vec3(0.5f, 0.5f, 1.0f);
  const glm::vec3 size = boxMax - boxMin;
  glm::vec3 e(std::pow(f.x, static_cast<float>(height)) * size.x, std::pow(f.y, static_cast<float>(height)) * size.y,
              std::pow(f.z, static_cast<float>(height)) * size.z);
  if (e.x == 0.0f || e.y == 0.0f || e.z == 0.0f) {
    m_resolutionMode = 0;
    m_maxFixedLevel = 0;
    m_fixedLevel = 0;
    return;
  }
  int level = 0;
  if (m_resolutionMode != 0) {
    const auto span = [&](int axis) {
      return std::ceil((roiMax[axis] - boxMin[axis]) / e[axis]) - std::floor((roiMin[axis] - boxMin[axis]) / e[axis]);
    };
    level = 0;
    for (int l = height; l >= 1; --l) {
      const float product = span(0) * span(1) * span(2);
      // A product beyond int's range (or not a number) fits no budget.
      const bool fits = product == product && product <= 2147483647.0f &&
                        static_cast<int>(product) <= m_maxCachedBlockCountWithMasks;
      if (fits) {
        level = l;
        break;
      }
      e = e / f;
    }
  } else {
    std::vector<OctreeBox> queue{OctreeBox{boxMin, boxMax}};
    std::int64_t total = 0;
    level = -1;
    LodSnapshot roi;
    roi.roiMin = m_roiMin;
    roi.roiMax = m_roiMax;
    while (level < height) {
      total += static_cast<std::int64_t>(queue.size());
      if (total > m_maxCachedBlockCountWithMasks) break;
      std::vector<OctreeBox> next;
      for (const OctreeBox& box : queue)
        for (int i = 0; i < m_treeK; ++i) {
          const OctreeBox child = GetChildBox(box, i, m_treeK);
          if (roi.IsBoxInRoi(child)) next.push_back(child);
        }
      queue = std::move(next);
      ++level;
    }
  }
  m_maxFixedLevel = level;
  m_fixedLevel = std::min(m_fixedLevel, level);
}

void OctreeDriver::SetForceHighRes(bool on) {
  const bool wasOn = m_forceHighRes;
  m_forceHighRes = on;
  m_useRoi = IsMaskPreviewOn();
  // The bricks an earlier capture drew belong to it: left over, they kept
  // the next capture's first update from asking for any of them.
  m_finishedBlocks.clear();
  if (on) {
    if (IsMaskPreviewOn() && !m_maskBlocksToSave.empty()) {
      AppendMaskOctreeIndex(true);
      VoxelProject* current = m_host != nullptr ? m_host->CurrentProject() : nullptr;
      ROIManager* roiManager = current != nullptr ? m_host->RoiManagerOf(current) : m_roiManager;
      for (int node = GetNextMaskBlockToSave(); node != -1; node = GetNextMaskBlockToSave()) {
        if (roiManager != nullptr) roiManager->SaveMaskBlock(static_cast<std::uint32_t>(node), false);
      }
    }
    m_savedResolutionMode = m_resolutionMode;
    m_savedFixedLevel = m_fixedLevel;
    m_resolutionMode = 1;
    const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
    m_fixedLevel = maxLevel != 0 && maxLevel - 1 < m_pyramidHeight ? maxLevel - 1 : m_pyramidHeight;
    const std::uint64_t cache = m_project.GetCacheSize();
    const std::uint64_t max = m_project.GetMaxCacheSize();
    if (cache >= max) {
      m_savedProjectCacheSize = 0;
    } else {
      m_savedProjectCacheSize = cache;
      m_project.SetCacheSize(max);
    }
    return;
  }
  if (wasOn) {
    m_resolutionMode = m_savedResolutionMode;
    m_fixedLevel = m_savedFixedLevel;
  }
  ClearCache();
  ClearMaskNodes(false, false);
  if (wasOn && m_savedProjectCacheSize != 0) {
    m_project.SetCacheSize(m_savedProjectCacheSize);
    m_savedProjectCacheSize = 0;
  }
}

void OctreeDriver::CollectFixedLevelDrawList(int node, const glm::vec3& boxMin, const glm::vec3& boxMax,
                                             std::set<std::uint64_t>& nodes) {
  if (node < 0 || static_cast<std::size_t>(node) >= m_leafBlocks.size() ||
      static_cast<std::size_t>(node) >= m_emptyBlocks.size())
    return;
  const int depth = NodeDepthByShift(node);
  if (depth == m_fixedLevel) {
    if (!m_leafBlocks[static_cast<std::size_t>(node)] || m_emptyBlocks[static_cast<std::size_t>(node)]) return;
    const bool take = m_forceHighRes ? m_finishedBlocks.count(node) == 0 : HoldsFrameData(node);
    if (take) {
      m_drawList.push_back(DrawItem{boxMin, boxMax, node});
      nodes.insert(static_cast<std::uint64_t>(node));
    }
    return;
  }
  if (depth > m_fixedLevel) return;
  struct Child {
    int id;
    OctreeBox box;
    float distance;
  };
  std::array<Child, 8> children{};
  const int k = std::clamp(m_treeK, 1, 8);
  for (int i = 0; i < k; ++i) {
    Child& c = children[static_cast<std::size_t>(i)];
    c.id = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(node) * k + 1 + i, 0x7fffffff));
    c.box = GetChildBox(OctreeBox{boxMin, boxMax}, i, k);
    c.distance = glm::length(Centre(c.box) - m_eyePositionLocal);
  }
  std::stable_sort(children.begin(), children.begin() + k,
                   [](const Child& a, const Child& b) { return a.distance < b.distance; });
  for (int i = 0; i < k; ++i) {
    const Child& c = children[static_cast<std::size_t>(i)];
    CollectFixedLevelDrawList(c.id, c.box.min, c.box.max, nodes);
  }
}

std::set<std::uint64_t> OctreeDriver::CollectFixedLevel() {
  std::set<std::uint64_t> nodes;
  std::lock_guard<std::mutex> lock(m_drawListMutex);
  m_drawList.clear();
  CollectFixedLevelDrawList(0, m_transformation->GetBoundingBox().first, m_transformation->GetBoundingBox().second,
                            nodes);
  return nodes;
}

void OctreeDriver::DrawFixedLevel(VF::Camera* camera) {
  TakeDrawCamera(camera);
  ReduceCacheByIDs(CollectFixedLevel());
  DrawItems(camera, GetDrawList());
}

void OctreeDriver::DrawForcedHighResolution(VF::Camera* camera) {
  m_finishedBlocks.clear();
  TakeDrawCamera(camera);
  if (m_blockSize != glm::ivec3(0)) {
    m_useRoi = IsMaskPreviewOn();
    ReduceCacheByIDs(CollectFixedLevel());
  }
  std::vector<DrawItem> items = GetDrawList();
  const std::size_t expected = items.size();
  auto lastProgress = std::chrono::steady_clock::now();
  // Whether the last bound passed without a brick drawn since.
  bool stalled = false;
  while (m_finishedBlocks.size() != expected) {
    bool inserted = false;
    for (const DrawItem& item : items) {
      if (m_finishedBlocks.count(item.node) != 0) continue;
      if (DistanceToHead(item.min, item.max) >= k_brickDrawDistance) {
        m_finishedBlocks.insert(item.node);
        inserted = true;
        continue;
      }
      if (!HoldsFrameData(item.node)) {
        // The store never serves a failed read again: such a brick would
        // keep the loop waiting for ever.
        if (HasReadFailed(item.node) || NoteReadFailure(item.node)) {
          Print(1, "A brick of the capture could not be read and is left out: %s", m_readFailure.c_str());
          m_finishedBlocks.insert(item.node);
          inserted = true;
          continue;
        }
        break;
      }
      BindAncestorMaskBrick(item.node);
      DrawBrick(camera, item.node, item, nullptr);
      m_finishedBlocks.insert(item.node);
      inserted = true;
    }
    if (inserted) {
      lastProgress = std::chrono::steady_clock::now();
      stalled = false;
      Print(0, "%d blocks drawn for this frame so far; total of %d blocks expected.",
            static_cast<int>(m_finishedBlocks.size()), static_cast<int>(expected));
    }
    if (m_finishedBlocks.size() == expected) break;
    if (std::chrono::steady_clock::now() - lastProgress > k_forcedStallTimeout) {
      // The sweep and the store both wait on the first brick not drawn: a
      // brick that never comes would hold back every brick after it. It is
      // left out and the rest goes on; when the next one does not come
      // either, the store has stopped delivering and the rest is left out.
      const auto waiting = std::find_if(items.begin(), items.end(),
                                        [this](const DrawItem& item) { return m_finishedBlocks.count(item.node) == 0; });
      if (stalled || waiting == items.end()) {
        Print(1, "%d of %d blocks of the capture did not arrive within %lld s and are left out",
              static_cast<int>(expected - m_finishedBlocks.size()), static_cast<int>(expected),
              static_cast<long long>(k_forcedStallTimeout.count()));
        break;
      }
      Print(1, "Block %d of the capture did not arrive within %lld s and is left out", waiting->node,
            static_cast<long long>(k_forcedStallTimeout.count()));
      m_finishedBlocks.insert(waiting->node);
      stalled = true;
      lastProgress = std::chrono::steady_clock::now();
      if (m_finishedBlocks.size() == expected) break;
    }
    Update();
    {
      std::lock_guard<std::mutex> lock(m_drawListMutex);
      m_drawList.clear();
    }
    // The window's message queue would be peeked here once the shell polls
    // events.
    m_useRoi = IsMaskPreviewOn();
    ReduceCacheByIDs(CollectFixedLevel());
    items = GetDrawList();
    std::stable_sort(items.begin(), items.end(), [this](const DrawItem& a, const DrawItem& b) {
      return glm::length((a.min + a.max) * 0.5f - m_eyePositionLocal) <
             glm::length((b.min + b.max) * 0.5f - m_eyePositionLocal);
    });
    {
      std::lock_guard<std::mutex> lock(m_drawListMutex);
      m_drawList = items;
    }
    PublishSnapshot();
    if (items.empty() && m_finishedBlocks.size() != expected) {
      // Nothing left to wait for: every remaining brick went from the list.
      break;
    }
  }
  DenseVoxelRenderer::UnbindMaskBrick();
  if (m_renderer != nullptr) m_renderer->SetMaskSampleTransform(glm::mat4(1.0f));
}

void OctreeDriver::BindAncestorMaskBrick(int node) {
  if (!IsMaskPreviewOn() || node < 0 || static_cast<std::size_t>(node) >= m_maskBricks.size()) return;
  int reached = node;
  glm::vec3 offset(0.0f);
  float scale = 1.0f;
  if ((MaskEntryOf(node) & 1u) != 0) {
    while (reached > 0) {
      const int octant = (reached - 1) % m_treeK;
      offset *= 0.5f;
      scale *= 0.5f;
      for (int axis = 0; axis < (m_treeK == 8 ? 3 : 2); ++axis)
        if ((octant >> axis) & 1) offset[axis] += 0.5f;
      reached = (reached - 1) / m_treeK;
      const std::uint64_t entry = MaskEntryOf(reached);
      if ((entry & 1u) == 0 && entry >= 2) break;
    }
    if (!m_maskBricks[static_cast<std::size_t>(reached)].hasData) LoadMaskBricksIntoTextures({reached});
  }
  m_maskBricks[static_cast<std::size_t>(reached)].texture.Bind(6);
  const glm::vec3 s(scale, scale, m_treeK == 8 ? scale : 1.0f);
  glm::mat4 transform(1.0f);
  transform[0][0] = s.x;
  transform[1][1] = s.y;
  transform[2][2] = s.z;
  transform[3] = glm::vec4(offset, 1.0f);
  m_renderer->SetMaskSampleTransform(transform);
}
