// Mask editing on the driver's side: the preview switch, the per-brick paint
// dispatch, rebuilding outdated mask bricks from their nearest current
// ancestor, handing finished bricks to the ROI manager for saving, and the
// questions about the ids in use.
#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_idCount = 65536;

void SetInt(VF::Shader* program, const char* name, int value) {
  const int location = program->GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

void SetVec4(VF::Shader* program, const char* name, const glm::vec4& value) {
  const int location = program->GetUniform(name).location;
  if (location != -1) glUniform4f(location, value.x, value.y, value.z, value.w);
}

void SetVec3(VF::Shader* program, const char* name, const glm::vec3& value) {
  const int location = program->GetUniform(name).location;
  if (location != -1) glUniform3f(location, value.x, value.y, value.z);
}

void BindMaskImage(unsigned unit, const BrickTexture& texture) {
  glBindImageTexture(unit, texture.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
}

}  // namespace

std::uint64_t OctreeDriver::MaskEntryOf(int node) {
  // The file's accessor clears bit 0; the raw entry is needed here.
  const BlockIndex index = m_maskFile.GetMaskIndex();
  const std::int64_t i = static_cast<std::int64_t>(m_frame) * m_blockCountPerFrame + node;
  if (node < 0 || i < 0 || i >= static_cast<std::int64_t>(index.offsets.size())) return 0;
  return index.offsets[static_cast<std::size_t>(i)];
}

void OctreeDriver::SetMaskBrickRaster(int node, Raster raster) {
  MaskBrick& mask = m_maskBricks[static_cast<std::size_t>(node)];
  mask.texture.CreatePlaceholder();
  mask.texture.Upload(std::move(raster));
  mask.texture.Bind(6);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  mask.texture.Unbind();
  mask.frame = m_frame;
  if (!mask.hasData) ++m_loadedMaskBlockCount;
  mask.hasData = true;
}

void OctreeDriver::LoadMaskBricksIntoTextures(const std::vector<int>& nodes) {
  for (auto& [node, raster] : m_maskFile.LoadMaskBricks(m_frame, nodes)) {
    if (node < 0 || node >= static_cast<int>(m_maskBricks.size()) || !raster.Valid()) continue;
    SetMaskBrickRaster(node, std::move(raster));
  }
}

void OctreeDriver::ToggleMaskPreviewMode(bool on) {
  ROIManager* roi = m_roiManager;
  if (on) {
    ToggleMaskPreviewMode(false);
    ClearCache();
    m_resolutionMode = 0;
    if (m_renderer != nullptr) m_renderer->SetMaskOctreePreview(true);
    const glm::vec3 boxMin = m_transformation != nullptr ? m_transformation->GetBoundingBox().first : glm::vec3(-1.0f);
    const glm::vec3 boxMax = m_transformation != nullptr ? m_transformation->GetBoundingBox().second : glm::vec3(1.0f);
    if (roi != nullptr) {
      roi->SetIsRoiDrawn(true);
      roi->SetRoiBB(boxMin, boxMax, true);
      roi->SetAreMenusDirty({true, true});
      roi->SetMaskEditMode(0);
      roi->SetEnableResizingForMaskOctree(true);
      roi->SetLocked(true);
    }
    if (m_renderer != nullptr) m_renderer->SetMaskUpdatePending(true);
    if (m_host != nullptr) m_host->ShareRoi(boxMin, boxMax, true, false);
    return;
  }
  if (roi != nullptr) roi->SelectRoiByID(0);
  if (!m_maskBlocksToDownSample.empty()) {
    DownSampleMaskBlocks(m_maskBlocksToDownSample);
    m_maskBlocksToDownSample.clear();
  }
  AppendMaskOctreeIndex(true);
  if (roi != nullptr) {
    for (int node = GetNextMaskBlockToSave(); node != -1; node = GetNextMaskBlockToSave())
      roi->SaveMaskBlock(static_cast<std::uint32_t>(node), false);
    roi->SetEnableResizingForMaskOctree(false);
    roi->SetLocked(false);
    roi->SetShowRoi(false);
  }
  ClearMaskNodes(false, false);
}

void OctreeDriver::PrepareMaskBrick(int node) {
  if (node < 0 || node >= static_cast<int>(m_maskBricks.size())) return;
  const std::uint64_t entry = MaskEntryOf(node);
  if ((entry & 1u) != 0) {
    int ancestor = node;
    while (ancestor != 0) {
      ancestor = (ancestor - 1) / m_treeK;
      const std::uint64_t a = MaskEntryOf(ancestor);
      if (a >= 2 && (a & 1u) == 0) break;
    }
    if (!m_maskBricks[static_cast<std::size_t>(ancestor)].hasData) LoadMaskBricksIntoTextures({ancestor});
    if (m_maskBricks[static_cast<std::size_t>(node)].hasData) {
      // The record is reserved only now: its even offset would clear the
      // outdated bit, and a rebuild that has to wait for the brick would
      // then never run.
      if (entry < 2) AppendMaskBlock(m_frame, node);
      UpSampleMaskBlocks({node});
    } else {
      Print(1, "block %d is not ready, wait for next update", node);
    }
  }
  m_maskBricks[static_cast<std::size_t>(node)].texture.Bind(6);
}

void OctreeDriver::UpSampleMaskBlocks(const std::vector<int>& nodes) {
  struct Member {
    int node = 0;
    // Child indices from the head down to the node.
    std::deque<int> path;
  };
  struct Group {
    int head = 0;
    std::vector<Member> members;
  };
  std::vector<Group> groups;
  const int nodeCount = static_cast<int>(m_maskBricks.size());
  for (const int n : nodes) {
    if (n <= 0 || n >= nodeCount) continue;
    Member member{n, {}};
    int a = n;
    while (a != 0) {
      member.path.push_front((a - 1) % m_treeK);
      a = (a - 1) / m_treeK;
      auto group = std::find_if(groups.begin(), groups.end(), [a](const Group& g) { return g.head == a; });
      if (group != groups.end()) {
        group->members.push_back(member);
        break;
      }
      const std::uint64_t entry = MaskEntryOf(a);
      if (entry >= 2 && (entry & 1u) == 0) {
        groups.push_back(Group{a, {member}});
        break;
      }
    }
  }
  if (groups.empty()) return;

  VF::Shader* program = ShaderManager::GetInstance().GetComputeShader("Upsample.cs");
  if (program == nullptr) return;
  program->Use();
  const glm::ivec3 groupsPerAxis = m_maskBlockSize / 4;
  for (const Group& group : groups) {
    if (!m_maskBricks[static_cast<std::size_t>(group.head)].hasData) continue;
    BindMaskImage(0, m_maskBricks[static_cast<std::size_t>(group.head)].texture);
    for (const Member& member : group.members) {
      // Each member is placed by its own path: members of one group can
      // sit at different depths below the head.
      OctreeBox box{glm::vec3(0.0f), glm::vec3(1.0f)};
      for (const int child : member.path) box = GetChildBox(box, child, m_treeK);
      BindMaskImage(1, m_maskBricks[static_cast<std::size_t>(member.node)].texture);
      SetVec3(program, "u_bbMin", box.min);
      SetVec3(program, "u_bbMax", box.max);
      glDispatchCompute(static_cast<GLuint>(groupsPerAxis.x), static_cast<GLuint>(groupsPerAxis.y),
                        static_cast<GLuint>(groupsPerAxis.z));
      glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    }
  }
  glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  for (const Group& group : groups) {
    if (!m_maskBricks[static_cast<std::size_t>(group.head)].hasData) continue;
    for (const Member& member : group.members) {
      if ((MaskEntryOf(member.node) & 1u) != 0) {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        MarkMaskBlockAsUpToDate(m_frame, member.node);
      }
      m_maskBlocksToSave.insert(member.node);
    }
  }
}

void OctreeDriver::SetMaskPaintUniforms(VF::Shader* program, int node) {
  if (program == nullptr) return;
  program->Use();
  SetInt(program, "u_editCurrent", ConfigManager::GetBoolVariable("eraseCurrentMask") ? 1 : 0);
  const bool blank = ConfigManager::GetBoolVariable("maskBlank");
  SetInt(program, "u_paintVisible", blank ? 0 : 1);
  if (!blank) {
    m_bricks[static_cast<std::size_t>(node)].texture.Bind(0);
    RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
    if (render != nullptr) {
      const auto thresholds = render->GetNativeThresholds(static_cast<int>(m_project.GetChannelCount()));
      SetVec4(program, "u_nativeThresholdLow", thresholds.first);
      SetVec4(program, "u_nativeThresholdHigh", thresholds.second);
    }
  }
  if (m_renderer != nullptr && m_renderer->GetMaskOperationID() == 0) {
    SetInt(program, "u_considerPlanes", ConfigManager::GetBoolVariable("cutplaneMaskInteraction") ? 1 : 0);
    SetInt(program, "u_editPainted", ConfigManager::GetBoolVariable("overwriteExistingMaskOnly") ? 1 : 0);
  }
}

void OctreeDriver::SendCutPlanesToRenderer() {
  if (m_renderer == nullptr) return;
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  for (int i = 0; i < m_cutPlaneCount && i < static_cast<int>(m_cutPlanes.size()); ++i)
    m_renderer->SetClipPlane(i, m_cutPlanes[static_cast<std::size_t>(i)]);
}

void OctreeDriver::PaintBrickMask(int node, const float brickBox[6], const float volumeBox[6], const float roiBox[6]) {
  if (m_renderer == nullptr || node < 0 || node >= static_cast<int>(m_maskBricks.size())) return;
  if (m_maskBlockUpdated[static_cast<std::size_t>(node)]) return;
  m_maskBlockUpdated[static_cast<std::size_t>(node)] = true;
  if (m_renderer->IsBrickOutsideStroke(brickBox)) return;
  if (MaskEntryOf(node) < 2) AppendMaskBlock(m_frame, node);
  BindMaskImage(0, m_maskBricks[static_cast<std::size_t>(node)].texture);
  if (m_roiManager == nullptr || m_roiManager->GetMaskEditMode() == 0)
    SetMaskPaintUniforms(m_renderer->GetMaskOctreeShader(), node);
  SendCutPlanesToRenderer();
  // A probe only counts here; FinishMaskProbePass chooses once every
  // touched brick of the frame has been counted.
  if (m_renderer->PaintMaskBrick(brickBox, volumeBox, roiBox)) m_maskProbeCounted = true;
  m_updatedMaskBlocks[node] = DrawItem{glm::vec3(brickBox[0], brickBox[1], brickBox[2]),
                                       glm::vec3(brickBox[3], brickBox[4], brickBox[5]), node};
}

void OctreeDriver::FinishMaskProbePass() {
  if (!m_maskProbeCounted || m_renderer == nullptr) return;
  m_maskProbeCounted = false;
  if (!m_renderer->FinishMaskProbe()) return;
  ResetMaskRasterUpdated(true);
  if (!m_multiplayerActive || m_host == nullptr) return;
  MaskStroke stroke{};
  stroke.inverseCubeRotation = glm::mat4(1.0f);
  if (m_renderer->GetMaskOperationID() != 0) {
    stroke.radius = 0.0f;
    stroke.flags = 0x40000u + m_renderer->GetMaskOperationID();
  } else {
    const auto [p0, p1] = m_renderer->GetMaskIDPair();
    if (p0 == 0 || p0 == p1) return;
    // The peer reads the radius word as the integer id.
    const std::uint32_t bits = p1;
    std::memcpy(&stroke.radius, &bits, sizeof(bits));
    stroke.flags = 0x80000u + p0;
  }
  m_host->ShareMaskStroke(stroke);
}

void OctreeDriver::OnDrawFinish() {
  if (m_renderer == nullptr || !m_renderer->GetMaskOctreePreview()) return;
  if (m_renderer->IsMaskOperationArmed()) {
    m_renderer->SetMaskOperationArmed(false);
    m_renderer->SetAllBricksOperation(true);
    ResetMaskRasterUpdated(false);
  } else if (m_renderer->IsAllBricksOperation()) {
    m_renderer->SetAllBricksOperation(false);
    HandleUpdatedMaskBlocks(false);
  }
}

void OctreeDriver::ResetMaskRasterUpdated(bool value) { m_maskBlockUpdated.assign(m_maskBricks.size(), value); }

int OctreeDriver::GetNextMaskBlockToSave() {
  while (!m_maskBlocksToSave.empty()) {
    const int node = *m_maskBlocksToSave.begin();
    m_maskBlocksToSave.erase(m_maskBlocksToSave.begin());
    if ((MaskEntryOf(node) & 1u) == 0) {
      std::lock_guard<std::mutex> lock(m_saveMutex);
      m_isSavingMaskBlock = true;
      return node;
    }
  }
  return -1;
}

void OctreeDriver::SaveUpdatedMaskBlocks(bool async) {
  int node = GetNextMaskBlockToSave();
  if (node == -1) return;
  AppendMaskOctreeIndex(true);
  while (node != -1) {
    if (m_roiManager != nullptr) m_roiManager->SaveMaskBlock(static_cast<std::uint32_t>(node), async);
    node = GetNextMaskBlockToSave();
  }
}

void OctreeDriver::SetIsSavingMaskBlock(bool saving) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  m_isSavingMaskBlock = saving;
}

bool OctreeDriver::GetIsSavingMaskBlock() {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  return m_isSavingMaskBlock;
}

BrickTexture OctreeDriver::GetMaskOctreeVoxelGrid(int node) {
  if (node < 0 || node >= static_cast<int>(m_maskBricks.size())) return PlaceholderMask();
  return m_maskBricks[static_cast<std::size_t>(node)].texture;
}

bool OctreeDriver::ReadRootMaskIDs(std::vector<bool>& seen) {
  seen.assign(k_idCount, false);
  if (m_maskBricks.empty() || !m_maskBricks[0].hasData) return false;
  const BrickTexture& brick = m_maskBricks[0].texture;
  Raster raster = Raster::ConstructEmpty(Raster::R16, (brick.GetSize() + 3) / 4 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(raster.GetDataSize()),
                    raster.GetData());
  const auto* ids = reinterpret_cast<const std::uint16_t*>(raster.GetData());
  for (std::size_t i = 0; i < raster.GetDataSize() / 2; ++i)
    if (ids[i] != 0) seen[ids[i]] = true;
  return true;
}

std::uint16_t OctreeDriver::GetMaskIDCount() {
  std::vector<bool> seen;
  if (!ReadRootMaskIDs(seen)) {
    Print(2, "Voxel grid for mask with path 0 has no data");
    return 0;
  }
  return static_cast<std::uint16_t>(std::count(seen.begin(), seen.end(), true));
}

std::uint16_t OctreeDriver::GetNextUnusedMaskID(std::uint16_t from) {
  if (m_host != nullptr && m_host->IsSessionUser())
    return static_cast<std::uint16_t>(from % 65535 + 1);
  if (m_maskBricks.empty()) return 0;
  if (!m_maskBricks[0].hasData) {
    Raster root = GetMaskBlockFromFile(m_frame, 0);
    // A node without a record reads as the 4^3 placeholder: no data.
    if (root.Valid() && root.GetSize() == m_maskBlockSize) SetMaskBrickRaster(0, std::move(root));
  }
  std::vector<bool> seen;
  if (!ReadRootMaskIDs(seen)) {
    Print(1, "Voxel grid for mask with path 0 has no data");
    // Id 0 means "no mask": the id after 65535 is 1.
    const std::uint16_t next = static_cast<std::uint16_t>(from + 1);
    return next == 0 ? 1 : next;
  }
  if (std::count(seen.begin(), seen.end(), true) == 65535) return 0;
  std::uint16_t id = from;
  for (int step = 0; step < k_idCount; ++step) {
    id = static_cast<std::uint16_t>(id + 1);
    if (id != 0 && !seen[id]) return id;
  }
  return 0;
}

void OctreeDriver::ResetMaskedVolume() {
  m_maskedVolumes.assign(k_idCount, 0.0f);
  if (m_roiManager != nullptr) m_roiManager->SetAreMenusDirty({true, true});
}
