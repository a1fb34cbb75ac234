// Keeping the mask octree consistent after bricks change on the GPU: the
// changed bricks are queued for saving, their stored descendants marked
// outdated, and their ancestors rebuilt level by level from their children
// (the most frequent child label, as a conversion's mask mode does). Also
// reading one stored block into a brick, dropping mask bricks, and the
// masked-volume queries.
#include <algorithm>
#include <queue>
#include <utility>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_idCount = 65536;
// The program's child samplers rest on units 8 to 15 and its data sampler
// on 0 while it paints; samplers of different types may not share a unit.
constexpr int k_restingChildUnit = 8;
constexpr int k_restingDataUnit = 0;

void SetUniformInt(VF::Shader* program, const char* name, int value) {
  const int location = program->GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

void SetUniformUint(VF::Shader* program, const char* name, unsigned value) {
  const int location = program->GetUniform(name).location;
  if (location != -1) glUniform1ui(location, value);
}

const char* const k_childSamplers[8] = {"u_mask0", "u_mask1", "u_mask2", "u_mask3",
                                        "u_mask4", "u_mask5", "u_mask6", "u_mask7"};

}  // namespace

int OctreeDriver::NodeDepth(int node) const {
  int depth = 0;
  const int k = std::max(2, m_treeK);
  while (node > 0) {
    node = (node - 1) / k;
    ++depth;
  }
  return depth;
}

void OctreeDriver::LoadMaskBrick(int node) {
  if (node < 0 || node >= static_cast<int>(m_maskBricks.size())) return;
  LoadMaskBricksIntoTextures({node});
}

void OctreeDriver::HandleUpdatedMaskBlocks(bool strokeTest) {
  if (ConfigManager::GetBoolVariable("demoMode")) {
    m_updatedMaskBlocks.clear();
    return;
  }
  if (m_updatedMaskBlocks.empty()) return;
  const int brickCount = static_cast<int>(m_maskBricks.size());
  for (const auto& [node, item] : m_updatedMaskBlocks) {
    if (node < 0 || node >= brickCount || !m_maskBricks[static_cast<std::size_t>(node)].hasData) continue;
    m_maskBlocksToSave.insert(node);
    m_maskBlocksToDownSample.insert(node);
    std::queue<std::pair<int, OctreeBox>> pending;
    pending.push({node, OctreeBox{item.min, item.max}});
    while (!pending.empty()) {
      const auto [m, box] = pending.front();
      pending.pop();
      for (int i = 0; i < m_treeK; ++i) {
        const OctreeBox child = GetChildBox(box, i, m_treeK);
        bool reached = false;
        if (strokeTest) {
          const float childBox[6] = {child.min.x, child.min.y, child.min.z, child.max.x, child.max.y, child.max.z};
          reached = m_renderer == nullptr || !m_renderer->IsBrickOutsideStroke(childBox);
        } else {
          reached = IsBoxInRoi(child.min, child.max);
        }
        if (!reached) continue;
        const std::int64_t c = static_cast<std::int64_t>(m) * m_treeK + 1 + i;
        if (c >= brickCount) continue;
        pending.push({static_cast<int>(c), child});
        if ((MaskEntryOf(static_cast<int>(c)) & 1u) == 0) {
          std::lock_guard<std::mutex> lock(m_saveMutex);
          m_maskFile.MarkMaskBlockAsOutdated(m_frame, static_cast<int>(c));
        }
      }
    }
  }
  m_updatedMaskBlocks.clear();
}

void OctreeDriver::PrepareParentForDownSampling(int node) {
  MaskBrick& parent = m_maskBricks[static_cast<std::size_t>(node)];
  const std::uint64_t entry = MaskEntryOf(node);
  if (entry == 0) {
    SetMaskBrickRaster(node, Raster::ConstructEmpty(Raster::R16, m_maskBlockSize));
    AppendMaskBlock(m_frame, node);
    return;
  }
  if ((entry & 1u) == 0) {
    if (!parent.hasData) LoadMaskBrick(node);
    return;
  }
  // Outdated: an ancestor was painted after this block was stored (or,
  // for 1, while none was). Its octants that no changed child covers must
  // show that ancestor's mask, not the stale block, before the children are
  // combined in; only then is it current again.
  if (!parent.hasData && entry >= 2) LoadMaskBrick(node);
  if (!parent.hasData) SetMaskBrickRaster(node, Raster::ConstructEmpty(Raster::R16, m_maskBlockSize));
  if (entry < 2) AppendMaskBlock(m_frame, node);
  int ancestor = node;
  while (ancestor != 0) {
    ancestor = (ancestor - 1) / m_treeK;
    const std::uint64_t a = MaskEntryOf(ancestor);
    if (a >= 2 && (a & 1u) == 0) break;
  }
  if (ancestor != node && !m_maskBricks[static_cast<std::size_t>(ancestor)].hasData) LoadMaskBrick(ancestor);
  UpSampleMaskBlocks({node});
  if ((MaskEntryOf(node) & 1u) != 0) {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    MarkMaskBlockAsUpToDate(m_frame, node);
  }
}

void OctreeDriver::DownSampleMaskBlocks(const std::unordered_set<int>& nodes) {
  if (nodes.empty() || nodes.count(0) != 0) return;
  if (m_treeK != 4 && m_treeK != 8) {
    VXASSERT(m_treeK == 4 || m_treeK == 8, "Tree K %d is neither 4 nor 8", m_treeK);
    return;
  }
  const int brickCount = static_cast<int>(m_maskBricks.size());
  int deepest = 0;
  for (const int n : nodes)
    if (n > 0 && n < brickCount) deepest = std::max(deepest, NodeDepth(n));
  if (deepest == 0) return;
  std::unordered_set<int> parents;
  for (const int n : nodes)
    if (n > 0 && n < brickCount && NodeDepth(n) == deepest) parents.insert((n - 1) / m_treeK);

  VF::Shader* program = ShaderManager::GetInstance().GetComputeShader("MaskOctree.cs");
  if (program == nullptr) return;
  const glm::ivec3 groups = m_maskBlockSize / 4;
  // Ascending, so that runs are repeatable.
  std::vector<int> ordered(parents.begin(), parents.end());
  std::sort(ordered.begin(), ordered.end());
  for (const int p : ordered) {
    PrepareParentForDownSampling(p);
    MaskBrick& parent = m_maskBricks[static_cast<std::size_t>(p)];
    if (!parent.hasData) {
      Print(2, "Mask block %d could not be read; its children are not combined into it", p);
      continue;
    }
    glBindImageTexture(0, parent.texture.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    unsigned bitMask = 0;
    std::vector<int> bound;
    for (int j = 0; j < m_treeK; ++j) {
      const int c = p * m_treeK + 1 + j;
      if (nodes.count(c) == 0 || c >= brickCount) continue;
      MaskBrick& child = m_maskBricks[static_cast<std::size_t>(c)];
      child.texture.Bind(static_cast<unsigned>(j));
      bound.push_back(j);
      if (child.hasData) bitMask |= 1u << j;
    }
    program->Use();
    SetUniformUint(program, "u_sampleMode", 1u);
    SetUniformUint(program, "u_bitMask", bitMask);
    SetUniformInt(program, "u_treeK", m_treeK);
    SetUniformInt(program, "u_voxels", k_restingChildUnit + 8);
    for (int j = 0; j < 8; ++j) SetUniformInt(program, k_childSamplers[j], j);
    glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    for (int j = 0; j < 8; ++j) SetUniformInt(program, k_childSamplers[j], k_restingChildUnit + j);
    SetUniformInt(program, "u_voxels", k_restingDataUnit);
    SetUniformUint(program, "u_sampleMode", 0u);
    for (const int j : bound) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(j));
      glBindTexture(GL_TEXTURE_3D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    m_maskBlocksToSave.insert(p);
  }
  glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  if (parents.count(0) != 0) return;
  for (const int n : nodes)
    if (n > 0 && n < brickCount && NodeDepth(n) != deepest) parents.insert(n);
  DownSampleMaskBlocks(parents);
}

void OctreeDriver::FlushPendingMaskEdits() {
  if (!m_maskBlocksToDownSample.empty()) {
    const std::unordered_set<int> nodes = std::move(m_maskBlocksToDownSample);
    m_maskBlocksToDownSample.clear();
    DownSampleMaskBlocks(nodes);
  }
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  // A brick without data would be saved as the placeholder: only bricks
  // holding data go to their records.
  for (auto it = m_maskBlocksToSave.begin(); it != m_maskBlocksToSave.end();) {
    const bool held = *it >= 0 && *it < static_cast<int>(m_maskBricks.size()) &&
                      m_maskBricks[static_cast<std::size_t>(*it)].hasData;
    it = held ? std::next(it) : m_maskBlocksToSave.erase(it);
  }
  if (m_maskBlocksToSave.empty()) return;
  SaveUpdatedMaskBlocks(false);
  if (m_roiManager != nullptr) m_roiManager->WaitForMaskAppends();
}

void OctreeDriver::ClearMaskNodes(bool keepRoot, bool keepStoredBlocks) {
  FlushPendingMaskEdits();
  for (std::size_t node = keepRoot ? 1 : 0; node < m_maskBricks.size(); ++node) {
    if (node < m_maskBlockUpdated.size()) m_maskBlockUpdated[node] = true;
    MaskBrick& mask = m_maskBricks[node];
    if (!mask.hasData) continue;
    mask.texture.ResetToPlaceholder();
    mask.hasData = false;
  }
  // The store's cached mask rasters are what those bricks held when they
  // were first read: unless kept, they go too, so that a brick read again
  // shows what the file now holds.
  if (!keepStoredBlocks) m_project.DeleteAllMaskBlocks();
  m_loadedMaskBlockCount = 0;
}

void OctreeDriver::ClearOutdatedMaskRasters() {
  if (m_maskBlocksToSave.empty()) return;
  std::vector<int> nodes(m_maskBlocksToSave.begin(), m_maskBlocksToSave.end());
  m_project.DeleteMaskBlocks(std::move(nodes), m_frame);
}

std::vector<std::uint16_t> OctreeDriver::GetMaskedTags() const {
  std::vector<std::uint16_t> tags;
  const int count = std::min(k_idCount, static_cast<int>(m_maskedVolumes.size()));
  for (int id = 1; id < count; ++id)
    if (m_maskedVolumes[static_cast<std::size_t>(id)] > 0.0f) tags.push_back(static_cast<std::uint16_t>(id));
  return tags;
}

float OctreeDriver::GetMaskedVolumeByID(std::uint16_t id) const {
  return id < m_maskedVolumes.size() ? m_maskedVolumes[id] : 0.0f;
}
