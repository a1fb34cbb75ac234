// The volume drawing pass of the octree driver: the front-to-back list of
// the bricks to draw, one ray-casting pass per brick into the renderer's
// target, and the composite over the caller's framebuffer.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/octree/itransformation.h"
#include "raycaster/raycaster.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr float k_lodNear = 0.007f;
constexpr float k_lodFar = 100.0f;
// The walk's table of bricks; units 0 to 8 hold the pass's other textures.
constexpr int k_walkTableUnit = 9;

// A name the program does not declare is skipped. The program is current.
GLint Location(const VF::Shader& shader, const char* name) { return shader.GetUniform(name).location; }
void SetInt(const VF::Shader& shader, const char* name, int value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform1i(location, value);
}
void SetVec3(const VF::Shader& shader, const char* name, const glm::vec3& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform3fv(location, 1, glm::value_ptr(value));
}
void SetVec4(const VF::Shader& shader, const char* name, const glm::vec4& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform4fv(location, 1, glm::value_ptr(value));
}
void SetMat4(const VF::Shader& shader, const char* name, const glm::mat4& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

glm::vec3 Normalised(const glm::vec3& p, const glm::vec3& volumeMin, const glm::vec3& volumeMax) {
  return (p - volumeMin) / (volumeMax - volumeMin);
}

}  // namespace

bool OctreeDriver::HoldsFrameData(int node) const {
  if (node < 0 || node >= static_cast<int>(m_bricks.size())) return false;
  const BrickSlot& slot = m_bricks[static_cast<std::size_t>(node)];
  return slot.loaded && slot.frame == m_frame;
}

std::vector<DrawItem> OctreeDriver::GetDrawList() {
  std::lock_guard<std::mutex> lock(m_drawListMutex);
  return m_drawList;
}

float OctreeDriver::DistanceToHead(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  const glm::vec3 centre = (boxMin + boxMax) * 0.5f;
  const glm::vec3 halfExtent = (boxMax - boxMin) * 0.5f;
  const glm::vec3 q = glm::abs(m_headPositionLocal - centre) - halfExtent;
  const float d = glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  const float scale = m_transformation != nullptr ? m_transformation->GetScale() : 1.0f;
  return d * scale;
}

float OctreeDriver::GetAngularResolution(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  const glm::vec3 centre = (boxMin + boxMax) * 0.5f;
  const glm::vec3 halfExtent = (boxMax - boxMin) * 0.5f;
  const glm::vec3 q = glm::abs(m_headPositionLocal - centre) - halfExtent;
  const float t = glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  if (t < 0.0f) return 0.0f;
  const glm::vec3 size = boxMax - boxMin;
  glm::vec3 r;
  for (int a = 0; a < 3; ++a) r[a] = static_cast<float>(m_blockSize[a]) / std::atan(size[a] / t);
  return std::max(std::min(r.z, std::max(r.y, r.x)), std::min(r.y, r.x));
}

bool OctreeDriver::IsBoxInRoi(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  return glm::all(glm::lessThan(boxMin, m_roiMax)) && glm::all(glm::greaterThan(boxMax, m_roiMin));
}

void OctreeDriver::CollectDrawList(int node, const glm::vec3& boxMin, const glm::vec3& boxMax) {
  const int k = m_treeK;
  const int n = m_blockCountPerFrame;
  if (k < 1 || k > 8) return;
  const auto flag = [](const std::vector<bool>& set, int i) {
    return i >= 0 && i < static_cast<int>(set.size()) && set[static_cast<std::size_t>(i)];
  };
  bool childrenReady = true;
  bool childToDraw = false;
  for (int i = 0; i < k; ++i) {
    const int child = node * k + 1 + i;
    if (child >= n || !flag(m_roiBlocks, child)) continue;
    if (flag(m_emptyBlocks, child)) continue;
    childToDraw = true;
    // The traversal refines on the same rule, so a list never mixes the
    // bricks of two frames.
    if (!HoldsFrameData(child)) childrenReady = false;
  }
  const bool leaf = node * k + 1 >= n || flag(m_leafBlocks, node) || !childrenReady || !childToDraw;
  if (leaf) {
    if (!flag(m_emptyBlocks, node)) m_drawList.push_back(DrawItem{boxMin, boxMax, node});
    return;
  }
  struct Child {
    int id;
    OctreeBox box;
    float distance;
  };
  std::array<Child, 8> children{};
  const OctreeBox box{boxMin, boxMax};
  for (int i = 0; i < k; ++i) {
    const int child = node * k + 1 + i;
    Child& c = children[static_cast<std::size_t>(i)];
    c.box = GetChildBox(box, i, k);
    c.id = child < n && flag(m_roiBlocks, child) ? child : -1;
    c.distance = glm::length((c.box.min + c.box.max) * 0.5f - m_eyePositionLocal);
  }
  // At most eight: an insertion sort, nearest first.
  for (int i = 1; i < k; ++i) {
    const Child moving = children[static_cast<std::size_t>(i)];
    int j = i;
    for (; j > 0 && children[static_cast<std::size_t>(j - 1)].distance > moving.distance; --j)
      children[static_cast<std::size_t>(j)] = children[static_cast<std::size_t>(j - 1)];
    children[static_cast<std::size_t>(j)] = moving;
  }
  for (int i = 0; i < k; ++i) {
    const Child& c = children[static_cast<std::size_t>(i)];
    if (c.id != -1) CollectDrawList(c.id, c.box.min, c.box.max);
  }
}

void OctreeDriver::TakeDrawCamera(VF::Camera* camera) {
  m_lodCamera = *camera;
  m_lodCameraTaken = true;
  m_lodCamera.SetClipPlanes(k_lodNear, k_lodFar);
  // Update rebuilds the projection with the new planes (and the same view).
  m_lodCamera.Update();
  m_lodFrustum = ViewFrustum(m_lodCamera.GetProjection() * m_lodCamera.GetView() *
                             m_transformation->GetCorrectedTransform());
}

void OctreeDriver::Draw(unsigned depthTexture, bool multisampled, VF::Camera* camera) {
  if (m_orthogonalPatchesEnabled) return;
  if (camera == nullptr || m_renderer == nullptr || m_renderSchemes == nullptr || m_transformation == nullptr) return;

  RayCaster* caster = GetProjectRayCaster();
  std::uint64_t paletteStamp = 0;
  if (caster != nullptr && caster->IsRayColorMapActive()) {
    caster->UploadRayColorMap();
    paletteStamp = caster->GetRayColorMapStamp();
  } else {
    m_renderSchemes->ApplyCurrentPalette();
    paletteStamp = m_renderSchemes->GetPaletteStamp();
  }
  m_renderer->RefreshPaletteRow(paletteStamp);
  m_pixelsPerRadian = camera->GetPixelsPerRadian();

  const GLenum depthTarget = multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(depthTarget, depthTexture);

  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  const glm::mat4 model = m_transformation->GetCorrectedTransform();
  const glm::mat4 inverseModel = m_transformation->GetInverseCorrectedTransform();
  m_renderer->SetVolumeExtent(volumeMax - volumeMin);

  RenderSchemes::Render* render = m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID());
  m_renderer->SetTargetBlendMode(0);
  m_renderer->SetBlitBlendMode(4);
  if (render != nullptr) {
    if (render->IsOptionEnabled("EMISSION") || render->IsOptionEnabled("IMPROVED_EMISSION_MODEL"))
      m_renderer->SetBlitBlendMode(3);
  }

  if (render != nullptr && render->IsOptionEnabled("ZMAP")) {
    const glm::mat4 m = camera->GetView() * model;
    float zMax = -3.4028235e38f;
    float zMin = 3.4028235e38f;
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3& base = corner < 4 ? volumeMin : volumeMax;
      const glm::vec4 p((corner & 1) ? -base.x : base.x, (corner & 2) ? -base.y : base.y, base.z, 1.0f);
      const float z = (m * p).z;
      zMax = std::max(zMax, z);
      zMin = std::min(zMin, z);
    }
    const float nearPlane = camera->GetNearPlane();
    const float farPlane = camera->GetFarPlane();
    zMax = std::min(std::max(zMax, -farPlane), -nearPlane);
    zMin = std::min(std::max(zMin, -farPlane), -nearPlane);
    m_renderer->SetZRange(glm::vec2(zMax, zMin));
  }

  m_renderer->SetWorldTransform(inverseModel, model);

  if (m_renderer->GetDilationState() == 1 && m_renderer->IsMaskDilationAllowed() && m_renderer->GetMaskOctreePreview())
    m_renderer->BeginDilationGathering();
  if (m_renderer->GetDilationState() == 2) RunMaskDilation();

  const int planeCount = std::min(m_cutPlaneCount, static_cast<int>(m_cutPlanes.size()));
  if (!m_renderer->GetMaskOctreePreview())
    for (int i = 0; i < planeCount; ++i) m_renderer->SetClipPlane(i, m_cutPlanes[static_cast<std::size_t>(i)]);

  const float volumeBox[6] = {volumeMin.x, volumeMin.y, volumeMin.z, volumeMax.x, volumeMax.y, volumeMax.z};
  const float roiBox[6] = {m_roiMin.x, m_roiMin.y, m_roiMin.z, m_roiMax.x, m_roiMax.y, m_roiMax.z};
  if (m_renderer->HasQueuedMaskStrokes()) {
    if (VF::Shader* program = m_renderer->GetMaskOctreeShader()) {
      program->Use();
      if (render != nullptr) {
        const auto thresholds = render->GetNativeThresholds(static_cast<int>(m_project.GetChannelCount()));
        SetVec4(*program, "u_nativeThresholdLow", thresholds.first);
        SetVec4(*program, "u_nativeThresholdHigh", thresholds.second);
      }
    }
    if (!m_bricks.empty()) m_bricks[0].texture.Bind(0);
    for (int i = 0; i < planeCount; ++i) m_renderer->SetClipPlane(i, m_cutPlanes[static_cast<std::size_t>(i)]);
    m_renderer->ApplyQueuedMaskStrokes(volumeBox, roiBox);
    m_createHistogram = true;
    m_calculateColoc = true;
    m_countVolume = true;
  }

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The scene's depth becomes distances in the volume's frame through the
  // renderer's world transform. Left as the last brick of an earlier draw
  // (or the identity before any), a project shown at another scale had its
  // rays end at the wrong distance: a 128-voxel stack placed one room unit
  // wide was cut off before its first voxel. Distances do not depend on
  // the brick's offset, so the volume's own model matrix serves.
  m_renderer->SetWorldTransform(inverseModel, model);
  m_renderer->BeginRenderTarget(*camera, multisampled, glm::ivec2(viewport[2], viewport[3]));

  {
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    m_drawList.clear();
  }

  glm::vec3 eye = m_fakeHeadPosition;
  if (!m_useFakeHeadPosition && m_host != nullptr) eye = m_host->EyePosition();
  m_eyePositionLocal = glm::vec3(inverseModel * glm::vec4(eye, 1.0f));

  if (m_forceHighRes)
    DrawForcedHighResolution(camera);
  else if (m_ignoreMaskOctree)
    DrawWithRendererMask(camera);
  else if (m_resolutionMode == 0)
    DrawLevelOfDetail(camera);
  else
    DrawFixedLevel(camera);
  FinishMaskProbePass();
  RunAnalysisPasses();

  ResetMaskRasterUpdated(true);
  m_renderer->BlitToScreen();

  glActiveTexture(GL_TEXTURE4);
  glBindTexture(depthTarget, 0);
  glActiveTexture(GL_TEXTURE0);
}

void OctreeDriver::DrawLevelOfDetail(VF::Camera* camera) {
  // The next update takes its view from here even while the root is
  // missing.
  TakeDrawCamera(camera);
  if (!HoldsFrameData(0)) return;
  {
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    CollectDrawList(0, m_transformation->GetBoundingBox().first, m_transformation->GetBoundingBox().second);
  }
  DrawItems(camera, GetDrawList());
}

glm::mat4 OctreeDriver::PlacementInVolume(int node) const {
  const int k = m_treeK;
  glm::vec3 offset(0.0f);
  float scale = 1.0f;
  if (k == 8 || k == 4) {
    for (int n = node; n > 0; n = (n - 1) / k) {
      const int octant = (n - 1) % k;
      offset *= 0.5f;
      scale *= 0.5f;
      for (int axis = 0; axis < (k == 8 ? 3 : 2); ++axis)
        if ((octant >> axis) & 1) offset[axis] += 0.5f;
    }
  }
  const glm::vec3 s(scale, scale, k == 8 ? scale : 1.0f);
  return glm::scale(glm::translate(glm::mat4(1.0f), offset), s);
}

void OctreeDriver::DrawWithRendererMask(VF::Camera* camera) {
  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  {
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    CollectDrawList(0, volumeMin, volumeMax);
  }
  TakeDrawCamera(camera);
  // The one mask brick spans the volume; every brick samples its own part.
  BrickTexture mask = m_renderer->GetMaskBrick();
  if (mask.GetTextureID() != 0 && mask.HasData()) {
    mask.Bind(6);
  } else {
    // No mask yet (the placeholder labels nothing, as no mask brick does):
    // a mask brick left on the unit must not be read as it, and with none
    // bound the pass skips the per-sample mask lookups.
    DenseVoxelRenderer::UnbindMaskBrick();
  }
  for (const DrawItem& item : GetDrawList()) {
    if (DistanceToHead(item.min, item.max) >= k_brickDrawDistance) continue;
    // A root of another frame, or none yet, is not shown as this frame.
    if (!HoldsFrameData(item.node)) continue;
    m_renderer->SetMaskSampleTransform(PlacementInVolume(item.node));
    DrawBrick(camera, item.node, item, nullptr);
  }
  m_renderer->SetMaskSampleTransform(glm::mat4(1.0f));
  PaintOwnStrokeIntoMaskOctree(volumeMin, volumeMax);
  if (mask.GetTextureID() != 0) {
    mask.Unbind();
    glBindImageTexture(0, mask.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    const float volumeBox[6] = {volumeMin.x, volumeMin.y, volumeMin.z, volumeMax.x, volumeMax.y, volumeMax.z};
    const float roiBox[6] = {m_roiMin.x, m_roiMin.y, m_roiMin.z, m_roiMax.x, m_roiMax.y, m_roiMax.z};
    m_renderer->RunMaskProbe(volumeBox, volumeBox, roiBox);
  }
  ResetMaskRasterUpdated(true);

  if (!m_multiplayerActive || m_host == nullptr) return;
  MaskStroke stroke{};
  stroke.inverseCubeRotation = glm::mat4(1.0f);
  if (const std::uint16_t id = m_renderer->GetMaskOperationID(); id != 0) {
    stroke.flags = 0x40000u + id;
    m_host->ShareMaskStroke(stroke);
    m_renderer->RequestMaskOperation(0);
    return;
  }
  const auto [second, first] = m_renderer->GetMaskIDPair();
  if (second == 0 || second == first) return;
  // The peer reads the radius word as the integer id.
  const std::uint32_t bits = first;
  std::memcpy(&stroke.radius, &bits, sizeof(bits));
  stroke.flags = 0x80000u + second;
  m_host->ShareMaskStroke(stroke);
}

void OctreeDriver::PaintOwnStrokeIntoMaskOctree(const glm::vec3& volumeMin, const glm::vec3& volumeMax) {
  // What is shown meanwhile is the shared brick, which the room's replay of
  // every user's strokes paints and which no save reads. The user's own
  // stroke of this frame goes into the mask octree as well, as it does out
  // of a session, so that unlocking saves it; the replay of the same stroke
  // stays on the shared brick. Probes, merges and deletes keep to the
  // shared brick.
  if (!m_renderer->GetMaskOctreePreview() || m_renderer->IsMaskProbeRequested() ||
      m_renderer->GetMaskOperationID() != 0 || m_renderer->IsAllBricksOperation() ||
      m_renderer->IsMaskOperationArmed())
    return;
  const float volumeBox[6] = {volumeMin.x, volumeMin.y, volumeMin.z, volumeMax.x, volumeMax.y, volumeMax.z};
  const float roiBox[6] = {m_roiMin.x, m_roiMin.y, m_roiMin.z, m_roiMax.x, m_roiMax.y, m_roiMax.z};
  for (const DrawItem& item : GetDrawList()) {
    const auto node = static_cast<std::size_t>(item.node);
    // Only bricks the tool asked to be painted this frame.
    if (item.node < 0 || node >= m_maskBricks.size() || node >= m_maskBlockUpdated.size() ||
        m_maskBlockUpdated[node])
      continue;
    if (DistanceToHead(item.min, item.max) >= k_brickDrawDistance || !HoldsFrameData(item.node)) continue;
    if (!m_maskBlocksToDownSample.empty()) {
      DownSampleMaskBlocks(m_maskBlocksToDownSample);
      m_maskBlocksToDownSample.clear();
    }
    PrepareMaskBrick(item.node);
    const float brickBox[6] = {item.min.x, item.min.y, item.min.z, item.max.x, item.max.y, item.max.z};
    PaintBrickMask(item.node, brickBox, volumeBox, roiBox);
    m_maskBricks[node].texture.Unbind();
    // The paint uniforms bind the brick's data for the visibility test.
    m_bricks[node].texture.Unbind();
  }
  glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
}

void OctreeDriver::DrawItems(VF::Camera* camera, const std::vector<DrawItem>& items) {
  const bool preview = m_renderer->GetMaskOctreePreview();
  // Showing every voxel without mask colours needs no mask bricks.
  const bool needsMasks = !(m_renderer->GetShowMaskedVoxels() && m_renderer->GetShowUnmaskedVoxels() &&
                            !m_renderer->GetShowMaskColors());
  if (!(preview && needsMasks)) {
    // No brick binds a mask brick now: one left on the unit by another pass
    // must not be read as this brick's labels (nor make every sample take
    // the masked road).
    DenseVoxelRenderer::UnbindMaskBrick();
  }
  const bool blended = BeginBlendedBricks(preview);
  if (blended && DrawAtlasBricks(camera, items)) {
    m_renderer->EndBlendedBricks();
    return;
  }
  for (const DrawItem& item : items) {
    if (DistanceToHead(item.min, item.max) >= k_brickDrawDistance) continue;
    if (preview && needsMasks) {
      if (!m_maskBlocksToDownSample.empty()) {
        DownSampleMaskBlocks(m_maskBlocksToDownSample);
        m_maskBlocksToDownSample.clear();
      }
      PrepareMaskBrick(item.node);
    }
    DrawBrick(camera, item.node, item, nullptr);
    if (preview && item.node < static_cast<int>(m_maskBricks.size()))
      m_maskBricks[static_cast<std::size_t>(item.node)].texture.Unbind();
  }
  if (blended) m_renderer->EndBlendedBricks();
}

bool OctreeDriver::BeginBlendedBricks(bool preview) {
  // Mask editing paints each brick's mask between the bricks, which the
  // target's blending cannot wait for.
  if (preview || m_bricksReadTarget) return false;
  RenderSchemes::Render* render = m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID());
  if (render == nullptr || render->GetBlendedShader(false) == nullptr) return false;
  // The volume body's options: maximum intensity keeps the brightest, with
  // several channels the largest of each; compositing puts each brick under
  // what the nearer ones left.
  using Blend = DenseVoxelRenderer::BrickBlend;
  Blend blend = Blend::under;
  if (render->IsOptionEnabled("MAXPROJECTION"))
    blend = render->IsOptionEnabled("COLORRGB") ? Blend::largest : Blend::brightest;
  return m_renderer->BeginBlendedBricks(blend);
}

namespace {

// One instance of the atlas programs (common.glsl.in's BrickRecord, std430).
struct BrickRecord {
  glm::vec4 centre;
  glm::vec4 extent;
  glm::vec4 bbMin;
  glm::vec4 bbMax;
  glm::vec4 dataLow;
  glm::vec4 dataHigh;
  glm::vec4 atlasScale;
  glm::vec4 atlasOffset;
  glm::vec4 atlasLow;
  glm::vec4 atlasHigh;
  glm::vec4 eye;
  glm::mat4 clipToBrick;
};
static_assert(sizeof(BrickRecord) == 240, "the records' layout is the programs' std430 one");

// The walk's table holds at most this many cells (4 MB).
constexpr std::uint64_t k_walkCellLimit = std::uint64_t(1) << 21;

// The walk's table of `drawn` over the volume's box: one cell per position
// of the finest drawn brick, 1 + the brick's index in `drawn` or 0. False
// (no walk) when a brick does not lie on that grid, two share a cell, or
// the grid outgrows its limit.
bool WalkCells(const std::vector<const DrawItem*>& drawn, glm::vec3 volumeMin, glm::vec3 volumeMax,
               glm::ivec3& cells, std::vector<std::uint16_t>& entries) {
  if (drawn.empty() || drawn.size() >= 65535) return false;
  const glm::vec3 size = volumeMax - volumeMin;
  glm::vec3 finest(FLT_MAX);
  for (const DrawItem* item : drawn) finest = glm::min(finest, item->max - item->min);
  if (glm::any(glm::lessThanEqual(finest, glm::vec3(0.0f))) || glm::any(glm::lessThanEqual(size, glm::vec3(0.0f))))
    return false;
  const glm::vec3 count = size / finest;
  if (glm::any(glm::greaterThan(count, glm::vec3(static_cast<float>(k_walkCellLimit))))) return false;
  cells = glm::ivec3(glm::round(count));
  const auto onGrid = [](glm::vec3 x, glm::vec3 cell) {
    return glm::all(glm::lessThanEqual(glm::abs(x - cell), glm::vec3(1e-3f)));
  };
  if (glm::any(glm::lessThan(cells, glm::ivec3(1))) || !onGrid(count, glm::vec3(cells))) return false;
  const std::uint64_t total = static_cast<std::uint64_t>(cells.x) * static_cast<std::uint64_t>(cells.y) *
                              static_cast<std::uint64_t>(cells.z);
  if (total > k_walkCellLimit) return false;
  entries.assign(static_cast<std::size_t>(total), 0);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    // As the walk finds a brick's cells: from its place in the volume's box.
    const glm::vec3 low = (drawn[i]->min - volumeMin) / size * glm::vec3(cells);
    const glm::vec3 high = (drawn[i]->max - volumeMin) / size * glm::vec3(cells);
    const glm::ivec3 from = glm::ivec3(glm::round(low));
    const glm::ivec3 to = glm::ivec3(glm::round(high));
    if (!onGrid(low, glm::vec3(from)) || !onGrid(high, glm::vec3(to))) return false;
    if (glm::any(glm::lessThan(from, glm::ivec3(0))) || glm::any(glm::greaterThan(to, cells)) ||
        glm::any(glm::lessThanEqual(to, from)))
      return false;
    for (int z = from.z; z < to.z; ++z)
      for (int y = from.y; y < to.y; ++y)
        for (int x = from.x; x < to.x; ++x) {
          std::uint16_t& cell = entries[static_cast<std::size_t>(x + cells.x * (y + cells.y * z))];
          if (cell != 0) return false;
          cell = static_cast<std::uint16_t>(i + 1);
        }
  }
  return true;
}

}  // namespace

bool OctreeDriver::DrawAtlasBricks(VF::Camera* camera, const std::vector<DrawItem>& items) {
  RenderSchemes::Render* render = m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID());
  if (render == nullptr) return false;
  VF::Shader* full = render->GetAtlasShader(false);
  if (full == nullptr) return false;
  VF::Shader* plain = render->GetAtlasShader(true);

  // The bricks DrawBrick would draw, in the same order.
  const auto [dataMin, dataMax] = m_transformation->GetDataBox();
  const bool oneChannel = !render->IsOptionEnabled("COLORRGB");
  std::vector<const DrawItem*> drawn;
  drawn.reserve(items.size());
  std::int32_t format = 0;
  const std::int32_t* swizzle = nullptr;
  glm::ivec3 slotSize(0);
  std::uint64_t hidden = 0;
  for (const DrawItem& item : items) {
    if (DistanceToHead(item.min, item.max) >= k_brickDrawDistance) continue;
    if (!m_lodFrustum.IntersectsBox(item.min, item.max)) continue;
    if (item.node < 0 || item.node >= static_cast<int>(m_bricks.size())) continue;
    if (glm::any(glm::greaterThanEqual(item.min, dataMax)) || glm::any(glm::lessThanEqual(item.max, dataMin))) continue;
    const BrickSlot& slot = m_bricks[static_cast<std::size_t>(item.node)];
    if (slot.texture.IsRefused()) continue;
    // The placeholder of a brick not yet loaded is of another format: those
    // bricks are drawn one by one, as before.
    if (!slot.loaded) return false;
    // No sample of the brick passes the window and threshold: it adds
    // nothing to any ray, in either blending.
    const float largest = slot.texture.GetLargestSample();
    if (oneChannel && largest >= 0.0f && render->IsHiddenUpTo(largest)) {
      ++hidden;
      continue;
    }
    if (format == 0) {
      format = slot.texture.GetInternalFormat();
      swizzle = slot.texture.GetSwizzle();
    } else if (slot.texture.GetInternalFormat() != format ||
               !std::equal(swizzle, swizzle + 4, slot.texture.GetSwizzle())) {
      return false;
    }
    slotSize = glm::max(slotSize, slot.texture.GetSize());
    drawn.push_back(&item);
  }
  if (drawn.empty()) {
    m_culledBricks += hidden;
    return true;
  }
  if (BrickAtlas::BytesPerTexel(format) == 0) return false;
  // One ray per pixel walking the bricks ("volumeBricksWalked") takes its
  // table out of the brick budget whenever it can draw, so that the atlas
  // keeps its slots from pass to pass.
  const bool linear = ConfigManager::GetBoolVariable("interpolateVoxels");
  VF::Shader* walk = ConfigManager::GetBoolVariable("volumeBricksWalked") ? render->GetWalkShader(!linear) : nullptr;
  glm::ivec3 cells(0);
  std::vector<std::uint16_t> table;
  if (walk != nullptr && !WalkCells(drawn, m_transformation->GetBoundingBox().first,
                                    m_transformation->GetBoundingBox().second, cells, table))
    walk = nullptr;
  const std::uint64_t tableReserve = walk != nullptr ? BrickAtlas::TableReserve(cells) : 0;
  const std::uint64_t atlasBudget = m_vramBudget > tableReserve ? m_vramBudget - tableReserve : 0;
  // Bricks of one size filling every cell of the walk's table, sampled
  // nearest, take the slot of their cell in an atlas of the table's shape:
  // the atlas then holds the volume's texels as one texture would, and the
  // walk crosses it in one segment instead of one per brick (at 256^3 in
  // 512 bricks, a quarter to a third of a frame on llvmpipe went to the
  // segments' set-up). Without interpolation no sample blends texels across
  // a brick's face: a sample takes the texel of the brick whose box holds
  // it, as in that brick's own slot, up to rounding on the face.
  glm::ivec3 shape(0);
  if (walk != nullptr && !linear && drawn.size() == table.size() &&
      std::none_of(table.begin(), table.end(), [](std::uint16_t cell) { return cell == 0; }) &&
      std::all_of(drawn.begin(), drawn.end(), [&](const DrawItem* item) {
        return m_bricks[static_cast<std::size_t>(item->node)].texture.GetSize() == slotSize;
      }))
    shape = cells;
  if (!m_atlas.Reserve(format, swizzle, slotSize, static_cast<int>(drawn.size()), atlasBudget, linear, shape))
    return false;
  m_culledBricks += hidden;

  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  const glm::vec3 volumeCentre = (volumeMin + volumeMax) * 0.5f;
  const glm::mat4 model = m_transformation->GetCorrectedTransform();
  const glm::mat4 inverseModel = m_transformation->GetInverseCorrectedTransform();
  glm::vec3 head = m_fakeHeadPosition;
  if (m_host != nullptr && !m_useFakeHeadPosition) head = m_host->HeadPosition();

  // Which program each brick takes: the plain one unless head clipping can
  // reach it (no mask brick is bound on this road, no sample is integer).
  std::vector<BrickRecord> records(drawn.size());
  std::vector<bool> plainBrick(drawn.size(), plain != nullptr);
  const glm::mat4 viewProjection = camera->GetProjection() * camera->GetView();
  const glm::mat4 inverseView = camera->GetInverseView();
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const DrawItem& item = *drawn[i];
    const glm::vec3 brickCentre = (item.min + item.max) * 0.5f;
    // The brick's frame as DrawBrick sets it, composed as the renderer
    // composes it for a pass of the brick's own: the rays of grazing pixels
    // then fall into the same bricks.
    const glm::mat4 brickWorld = model * glm::translate(glm::mat4(1.0f), brickCentre - volumeCentre);
    const glm::mat4 brickInverse = glm::translate(glm::mat4(1.0f), volumeCentre - brickCentre) * inverseModel;
    if (plain != nullptr && m_useHeadClipping) {
      m_renderer->SetWorldTransform(brickInverse, brickWorld);
      m_renderer->SetMapScale(item.max - item.min);
      plainBrick[i] = !m_renderer->HeadReaches(true, head);
    }
    BrickRecord& record = records[i];
    record.centre = glm::vec4(brickCentre - volumeCentre, 0.0f);
    record.extent = glm::vec4((item.max - item.min) * 0.5f, 0.0f);
    record.bbMin = glm::vec4(Normalised(item.min, volumeMin, volumeMax), 0.0f);
    record.bbMax = glm::vec4(Normalised(item.max, volumeMin, volumeMax), 0.0f);
    record.dataLow = glm::vec4(dataMin - brickCentre, 0.0f);
    record.dataHigh = glm::vec4(dataMax - brickCentre, 0.0f);
    record.eye = glm::vec4(glm::vec3((brickInverse * inverseView)[3]), 0.0f);
    record.clipToBrick = glm::inverse(viewProjection * brickWorld);
  }

  // The pass's own state, the volume's frame: the programs add each brick's
  // centre where the per-brick passes had it in their matrices.
  m_renderer->SetWorldTransform(inverseModel, model);
  m_renderer->SetMapScale(volumeMax - volumeMin);
  m_renderer->SetDataBox(dataMin - volumeCentre, dataMax - volumeCentre);
  const int planeCount = std::min(m_cutPlaneCount, static_cast<int>(m_cutPlanes.size()));
  for (int i = 0; i < planeCount; ++i) {
    const glm::vec4 plane = m_cutPlanes[static_cast<std::size_t>(i)];
    const glm::vec3 normal = glm::vec3(plane);
    const glm::vec3 unit = glm::normalize(normal);
    const glm::vec3 q = -plane.w * normal / glm::dot(normal, normal);
    m_renderer->SetClipPlane(i, glm::vec4(unit, -glm::dot(unit, q)));
  }
  RayCaster* caster = GetProjectRayCaster();
  const bool rayColorMap = caster != nullptr && caster->IsRayColorMapActive();
  const glm::mat4 view = camera->GetView();

  const GLsizeiptr bytes = static_cast<GLsizeiptr>(records.size() * sizeof(BrickRecord));
  if (m_brickRecords == 0) glGenBuffers(1, &m_brickRecords);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_brickRecords);
  if (static_cast<std::uint64_t>(bytes) > m_brickRecordBytes) {
    glBufferData(GL_SHADER_STORAGE_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    m_brickRecordBytes = static_cast<std::uint64_t>(bytes);
  }

  // The bricks drawn by one run of draws, [begin, end): their records go
  // up, then one instanced draw per run of the same program.
  const auto drawBatch = [&](std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_brickRecords);
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(begin * sizeof(BrickRecord)),
                    static_cast<GLsizeiptr>((end - begin) * sizeof(BrickRecord)), &records[begin]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_brickRecords);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, m_atlas.GetTextureID());
    for (std::size_t first = begin; first < end;) {
      std::size_t last = first + 1;
      while (last < end && plainBrick[last] == plainBrick[first]) ++last;
      VF::Shader& shader = plainBrick[first] ? *plain : *full;
      render->Apply(shader);
      SetInt(shader, "u_useHeadClipping", m_useHeadClipping ? 1 : 0);
      SetInt(shader, "u_useRayColorMap", rayColorMap ? 1 : 0);
      SetMat4(shader, "u_rayTransform", caster != nullptr ? caster->GetTransform() : glm::mat4(1.0f));
      SetMat4(shader, "u_WV", view * model);
      m_renderer->DrawBrickInstances(*camera, shader, head, static_cast<int>(first), static_cast<int>(last - first));
      ++m_atlasDraws;
      first = last;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, 0);
  };

  // q = (p + map) / (2 map) in the brick's unit cube is texel origin + q
  // size of the atlas; the clamp stops at the slot's outer texel centres,
  // as the brick's own texture clamped to its edge.
  const auto placeRecord = [&](std::size_t i, int slot) {
    const BrickTexture& texture = m_bricks[static_cast<std::size_t>(drawn[i]->node)].texture;
    const BrickAtlas::Placement placement = m_atlas.PlacementOf(slot);
    const glm::vec3 atlas(placement.atlasSize);
    const glm::vec3 size(texture.GetSize());
    const glm::vec3 origin(placement.origin);
    BrickRecord& record = records[i];
    record.atlasScale = glm::vec4(size / (2.0f * glm::vec3(record.extent) * atlas), 0.0f);
    record.atlasOffset = glm::vec4((origin + 0.5f * size) / atlas, 0.0f);
    record.atlasLow = glm::vec4((origin + 0.5f) / atlas, 0.0f);
    record.atlasHigh = glm::vec4((origin + size - 0.5f) / atlas, 0.0f);
  };

  // The walk: every brick in the atlas at once, head clipping out of reach
  // of all of them (the plain program), the table taken by the driver.
  const bool allPlain = std::all_of(plainBrick.begin(), plainBrick.end(), [](bool b) { return b; });
  if (walk != nullptr && plain != nullptr && allPlain && m_atlas.GetSlotCount() >= static_cast<int>(drawn.size())) {
    bool placed = true;
    const bool whole = shape != glm::ivec3(0) && m_atlas.GetGrid() == shape;
    for (std::size_t cell = 0; whole && cell < table.size() && placed; ++cell) {
      const std::size_t i = static_cast<std::size_t>(table[cell]) - 1;
      const int slot = m_atlas.PlaceAt(drawn[i]->node, m_bricks[static_cast<std::size_t>(drawn[i]->node)].texture,
                                       static_cast<int>(cell));
      placed = slot >= 0;
      if (placed) placeRecord(i, slot);
    }
    for (std::size_t i = 0; !whole && i < drawn.size() && placed; ++i) {
      const int slot = m_atlas.Place(drawn[i]->node, m_bricks[static_cast<std::size_t>(drawn[i]->node)].texture);
      placed = slot >= 0;
      if (placed) placeRecord(i, slot);
    }
    if (placed && whole) {
      // One record for all of them: the volume's box over the whole atlas,
      // every cell of the table pointing to it, so that the walk's first
      // cell spans the table.
      const glm::vec3 atlas(m_atlas.PlacementOf(0).atlasSize);
      BrickRecord all{};
      all.extent = glm::vec4((volumeMax - volumeMin) * 0.5f, 0.0f);
      all.bbMax = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
      all.dataLow = glm::vec4(dataMin - volumeCentre, 0.0f);
      all.dataHigh = glm::vec4(dataMax - volumeCentre, 0.0f);
      all.atlasScale = glm::vec4(1.0f / (2.0f * glm::vec3(all.extent)), 0.0f);
      all.atlasOffset = glm::vec4(0.5f, 0.5f, 0.5f, 0.0f);
      all.atlasLow = glm::vec4(0.5f / atlas, 0.0f);
      all.atlasHigh = glm::vec4((atlas - 0.5f) / atlas, 0.0f);
      all.eye = glm::vec4(glm::vec3((inverseModel * inverseView)[3]), 0.0f);
      all.clipToBrick = glm::inverse(viewProjection * model);
      records.push_back(all);
      std::fill(table.begin(), table.end(), static_cast<std::uint16_t>(records.size()));
    }
    if (placed && m_atlas.SetTable(cells, table)) {
      // The volume's own record, last: its box is the one the walk's rays
      // cross, in the volume's frame.
      BrickRecord volume{};
      volume.extent = glm::vec4((volumeMax - volumeMin) * 0.5f, 0.0f);
      volume.bbMax = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
      volume.dataLow = glm::vec4(dataMin - volumeCentre, 0.0f);
      volume.dataHigh = glm::vec4(dataMax - volumeCentre, 0.0f);
      volume.eye = glm::vec4(glm::vec3((inverseModel * inverseView)[3]), 0.0f);
      volume.clipToBrick = glm::inverse(viewProjection * model);
      records.push_back(volume);
      const GLsizeiptr all = static_cast<GLsizeiptr>(records.size() * sizeof(BrickRecord));
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_brickRecords);
      if (static_cast<std::uint64_t>(all) > m_brickRecordBytes) {
        glBufferData(GL_SHADER_STORAGE_BUFFER, all, nullptr, GL_STREAM_DRAW);
        m_brickRecordBytes = static_cast<std::uint64_t>(all);
      }
      glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, all, records.data());
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_brickRecords);
      glActiveTexture(GL_TEXTURE0 + k_walkTableUnit);
      glBindTexture(GL_TEXTURE_3D, m_atlas.GetTableID());
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_3D, m_atlas.GetTextureID());
      render->Apply(*walk);
      SetInt(*walk, "u_useHeadClipping", m_useHeadClipping ? 1 : 0);
      SetInt(*walk, "u_useRayColorMap", rayColorMap ? 1 : 0);
      SetMat4(*walk, "u_rayTransform", caster != nullptr ? caster->GetTransform() : glm::mat4(1.0f));
      SetMat4(*walk, "u_WV", view * model);
      SetInt(*walk, "u_brickTable", k_walkTableUnit);
      // The walk's one ray, from matrices inverted in double precision.
      SetMat4(*walk, "u_clipToView", glm::mat4(glm::inverse(glm::dmat4(camera->GetProjection()))));
      SetMat4(*walk, "u_viewToVolume", glm::mat4(glm::inverse(glm::dmat4(view) * glm::dmat4(model))));
      m_renderer->DrawBrickInstances(*camera, *walk, head, static_cast<int>(records.size()) - 1, 1);
      ++m_atlasDraws;
      ++m_walkDraws;
      glActiveTexture(GL_TEXTURE0 + k_walkTableUnit);
      glBindTexture(GL_TEXTURE_3D, 0);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_3D, 0);
      m_atlas.Release();
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
      return true;
    }
    m_atlas.Release();
  }

  std::size_t begin = 0;
  std::size_t end = drawn.size();
  for (std::size_t i = 0; i < end; ++i) {
    const DrawItem& item = *drawn[i];
    const BrickTexture& texture = m_bricks[static_cast<std::size_t>(item.node)].texture;
    int slot = m_atlas.Place(item.node, texture);
    if (slot < 0) {
      // Every slot holds a brick of this batch: those are drawn first.
      drawBatch(begin, i);
      begin = i;
      m_atlas.Release();
      slot = m_atlas.Place(item.node, texture);
      if (slot < 0) {
        end = i;
        break;
      }
    }
    placeRecord(i, slot);
  }
  drawBatch(begin, end);
  m_atlas.Release();
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return true;
}

void OctreeDriver::DrawBrick(VF::Camera* camera, int node, const DrawItem& item, VF::Shader* supplied) {
  VF::Shader* shader = supplied;
  RenderSchemes::Render* render = m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID());
  if (shader == nullptr && render != nullptr) shader = render->GetShader();
  if (shader == nullptr) return;
  if (!m_lodFrustum.IntersectsBox(item.min, item.max)) return;
  if (node < 0 || node >= static_cast<int>(m_bricks.size())) return;
  // A brick of padding alone shows nothing.
  const auto [imageMin, imageMax] = m_transformation->GetDataBox();
  if (glm::any(glm::greaterThanEqual(item.min, imageMax)) || glm::any(glm::lessThanEqual(item.max, imageMin))) return;

  const bool preview = m_renderer->GetMaskOctreePreview();
  const bool placeholder = preview && !m_renderer->GetShowMaskedVoxels() && !m_renderer->GetShowUnmaskedVoxels();
  BrickTexture& brick = m_bricks[static_cast<std::size_t>(node)].texture;
  // Its upload was refused: the texture holds no samples of this brick.
  if (brick.IsRefused()) return;
  if (placeholder)
    PlaceholderMask().Bind(0);
  else
    brick.Bind(0);

  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  const glm::vec3 brickCentre = (item.min + item.max) * 0.5f;
  const glm::vec3 volumeCentre = (volumeMin + volumeMax) * 0.5f;
  const glm::mat4 t1 = glm::translate(glm::mat4(1.0f), brickCentre - volumeCentre);
  const glm::mat4 t2 = glm::translate(glm::mat4(1.0f), volumeCentre - brickCentre);
  const glm::mat4 model = m_transformation->GetCorrectedTransform();

  const int planeCount = std::min(m_cutPlaneCount, static_cast<int>(m_cutPlanes.size()));
  for (int i = 0; i < planeCount; ++i) {
    const glm::vec4 plane = m_cutPlanes[static_cast<std::size_t>(i)];
    const glm::vec3 normal = glm::vec3(plane);
    const glm::vec3 unit = glm::normalize(normal);
    // The point of the plane nearest the origin; planes need not have unit
    // normals, and -d * n lies on the plane only when they do.
    const glm::vec4 q = t2 * glm::vec4(-plane.w * normal / glm::dot(normal, normal), 1.0f);
    m_renderer->SetClipPlane(i, glm::vec4(unit, -glm::dot(unit, glm::vec3(q))));
  }
  m_renderer->SetWorldTransform(t2 * m_transformation->GetInverseCorrectedTransform(), model * t1);
  m_renderer->SetMapScale(item.max - item.min);
  // The padding beyond the image is not drawn: rays keep to the part of the
  // brick inside the data box.
  const auto [dataMin, dataMax] = m_transformation->GetDataBox();
  m_renderer->SetDataBox(dataMin - brickCentre, dataMax - brickCentre);

  glm::vec3 head = m_fakeHeadPosition;
  if (m_host != nullptr && !m_useFakeHeadPosition) head = m_host->HeadPosition();
  if (supplied == nullptr && render != nullptr) {
    // The render's plain program leaves out what no sample of this brick
    // needs (mask lookups, head clipping, integer samples).
    const bool blended = m_renderer->DrawingBlendedBricks();
    if (blended) shader = render->GetBlendedShader(false);
    if (m_renderer->PlainSamples(m_useHeadClipping, head))
      if (VF::Shader* plain = blended ? render->GetBlendedShader(true) : render->GetPlainShader()) shader = plain;
    render->Apply(*shader);
    SetInt(*shader, "u_useHeadClipping", m_useHeadClipping ? 1 : 0);
    SetVec3(*shader, "u_bbMin", Normalised(item.min, volumeMin, volumeMax));
    SetVec3(*shader, "u_bbMax", Normalised(item.max, volumeMin, volumeMax));
    RayCaster* caster = GetProjectRayCaster();
    const bool rayColorMap = caster != nullptr && caster->IsRayColorMapActive();
    SetInt(*shader, "u_useRayColorMap", rayColorMap ? 1 : 0);
    SetVec3(*shader, "u_bbMinObj", item.min);
    SetVec3(*shader, "u_bbMaxObj", item.max);
    SetMat4(*shader, "u_rayTransform", caster != nullptr ? caster->GetTransform() : glm::mat4(1.0f));
  }
  if (shader->GetUniform("u_WV").location != -1) {
    glm::mat4 view = camera->GetView();
    if (supplied != nullptr && m_host != nullptr) view = m_host->CameraView();
    SetMat4(*shader, "u_WV", view * model * t1);
  }

  if (!m_renderer->DrawingBlendedBricks()) {
    m_renderer->BindRenderTargetTexture();
    // The pass reads the colour target at its own texel while writing it:
    // earlier bricks' framebuffer writes must be visible to those fetches.
    glTextureBarrier();
  }
  m_renderer->DrawVolumePass(*camera, *shader, head);

  if (!m_ignoreMaskOctree && preview) {
    const glm::vec3 roiMin = m_roiMin;
    const glm::vec3 roiMax = m_roiMax;
    const float brickBox[6] = {item.min.x, item.min.y, item.min.z, item.max.x, item.max.y, item.max.z};
    const float volumeBox[6] = {volumeMin.x, volumeMin.y, volumeMin.z, volumeMax.x, volumeMax.y, volumeMax.z};
    const float roiBox[6] = {roiMin.x, roiMin.y, roiMin.z, roiMax.x, roiMax.y, roiMax.z};
    PaintBrickMask(node, brickBox, volumeBox, roiBox);
  }

  if (placeholder)
    PlaceholderMask().Unbind();
  else
    brick.Unbind();
}

void OctreeDriver::DrawSubBoundingBoxes() {
  if (m_forceHighRes || !ConfigManager::GetBoolVariable("showSubBoundBoxs")) return;
  if (m_host == nullptr || !m_host->HasDebugBoxes(m_isAttached)) return;
  const std::vector<DrawItem> items = GetDrawList();
  for (const DrawItem& item : items) {
    if (!HoldsFrameData(item.node)) continue;
    if (m_useRoi && !IsBoxInRoi(item.min, item.max)) continue;
    m_host->DrawDebugBox(m_isAttached, "subBoundingBox" + std::to_string(item.node), item.min, item.max,
                         glm::mat4(1.0f), -1.0f, 0.0005f, {10, 10, 1, 255});
  }
}
