// What the manager shows each frame: the proofreading result panel and the
// points, and the points written into the volume renderer's mask brick.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingmaskinjection.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// How long the result panel stays after a session, in seconds.
constexpr float k_resultSeconds = 30.0f;
// Alpha of a point outside the region being proofread.
constexpr int k_fadedAlpha = 25;
const glm::ivec4 k_pendingColour(255, 0, 255, 255);
const glm::ivec4 k_lastPendingColour(0, 255, 255, 255);
// Where "Inject.cs" finds the mask brick and the points.
constexpr GLuint k_maskImageUnit = 2;
constexpr GLuint k_pointsBinding = 3;

// 0 means no test limit; BlockBytes reads it anew on each call, so a change takes effect at the
// next mask write.
std::int64_t g_blockBytesForTests = 0;

// An axis-aligned box in the points' own coordinates. It needs low <= high on each axis: with
// swapped corners Outside would be true for every real position.
struct Box {
  glm::vec3 low{0.0f};
  glm::vec3 high{0.0f};
  // Strictly outside on some axis: a point on a face is inside.
  bool Outside(const glm::vec3& p) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (p[axis] < low[axis] || p[axis] > high[axis]) return true;
    }
    return false;
  }
};

// Everything the three lists are tested against, read once per frame.
struct Visibility {
  // A default Visibility hides nothing: without planes, region clipping or proofreading the tests
  // below all let a point through. DrawPoints switches on only what applies to the frame.
  float size = 0.0f;
  std::vector<glm::vec4> planes;
  bool clipToRoi = false;
  Box roi;
  bool proofreading = false;
  Box proofBox;
  bool showAllProofPoints = false;

  // A plane (a, b, c, d) hides p when a x + b y + c z + d is negative, and one such plane is
  // enough. With (1, 0, 0, -0.2) a point at x = 0.1 gives -0.1 and is hidden, while one at x = 0.2
  // gives 0 and stays.
  bool BehindCutPlane(const glm::vec3& p) const {
    for (const glm::vec4& plane : planes) {
      if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < 0.0f) return true;
    }
    return false;
  }
  // False whenever no proofreading runs, so callers can also use the answer to choose the alpha:
  // outside a session points keep the full 255.
  bool OutsideProofBox(const glm::vec3& p) const { return proofreading && proofBox.Outside(p); }
  bool HiddenByRoi(const glm::vec3& p) const { return clipToRoi && roi.Outside(p); }
  // Outside the region being proofread a point shows only on request.
  bool Drawn(bool outsideProofBox) const { return !proofreading || !outsideProofBox || showAllProofPoints; }
};

// The test limit can only lower the driver's value, never raise it, unless the query gave nothing
// above 0. A result of 0 still works: Batches then puts one point in each batch.
std::int64_t BlockBytes() {
  GLint64 limit = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &limit);
  if (g_blockBytesForTests > 0 && (limit <= 0 || g_blockBytesForTests < limit)) return g_blockBytesForTests;
  return static_cast<std::int64_t>(limit);
}

// glUniform* writes to the program in use, so Use() must come first. Location -1 means the linked
// program has no such active uniform, and the value is skipped.
void SetUniform(VF::Shader& program, const char* name, int value) {
  const GLint location = program.GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

// glm stores matrices column by column, as OpenGL expects, hence GL_FALSE for the transpose.
void SetUniform(VF::Shader& program, const char* name, const glm::mat4& value) {
  const GLint location = program.GetUniform(name).location;
  if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, &value[0][0]);
}

}  // namespace

void CountingMaskInjection::LimitBlockBytesForTests(std::int64_t bytes) { g_blockBytesForTests = bytes; }

void CountingPointManager::Update(float dt, GeometryRenderer* renderer, RoomManager* room, BaseProject* project) {
  // The timer starts at 31, past the limit, so a new manager shows no panel of its own accord. It
  // stops advancing once it reaches 30.
  if (m_resultTimer < k_resultSeconds) m_resultTimer += dt;
  // m_showLastProofOutput keeps the panel up beyond the 30 seconds, but not during proofreading
  // (state 1).
  if (m_state != 1 && (m_resultTimer < k_resultSeconds || m_showLastProofOutput)) {
    if (CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr)
      proofreader->ShowResults(room);
  }
  if (!m_showCount) return;
  // Comes before drawing so that points taken from the session appear in this same frame.
  TakeSessionPoints();
  DrawPoints(renderer, project);
}

void CountingPointManager::DrawPoints(GeometryRenderer* renderer, BaseProject* project) {
  if (renderer == nullptr) return;
  Visibility view;
  // With a multiplier of 2 the size is 2 * 0.005 = 0.01.
  view.size = ConfigManager::GetFloatVariable("radiusMultiplier") * m_defaultPointRadius;
  if (VoxelProject* voxels = BaseProject::ToVoxelProject(project)) {
    OctreeDriver* octree = voxels->GetOctree();
    view.planes = octree->GetCutPlaneList();
    const int count = octree->GetCutPlaneCount();
    // Only the first `count` planes are in use. The clamp keeps a negative count from becoming a
    // huge size and a too large one from adding zero planes: 6 planes with count 2 leave 2.
    view.planes.resize(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(view.planes.size()))));
  }
  // With no planes left BehindCutPlane is false for every point.
  if (m_showOutsideCutplanes) view.planes.clear();
  if (const ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr) {
    view.clipToRoi = roi->GetShowRoi() && !m_showOutsideROI;
    // Sorted per axis because Box needs low <= high: corners at x = 0.4 and x = -0.4 give -0.4 to
    // 0.4.
    view.roi = {glm::min(roi->GetMin(), roi->GetMax()), glm::max(roi->GetMin(), roi->GetMax())};
  }
  if (m_state == 1) {
    if (const CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr) {
      view.proofreading = true;
      const auto [low, high] = proofreader->GetCurrentRegionBox();
      view.proofBox = {low, high};
      view.showAllProofPoints = ConfigManager::GetBoolVariable("showAllProofPoints");
    }
  }

  if (!m_points.empty()) {
    for (const ColorPoint& point : m_points) {
      // Kept for two uses: whether the point is drawn at all, and whether it is faded.
      const bool outside = view.OutsideProofBox(point.position);
      if (view.HiddenByRoi(point.position)) continue;
      if (view.BehindCutPlane(point.position)) continue;
      // The constructor makes colours 0 to 6 visible; a point with any other colour id gets a
      // false entry here and stays hidden.
      if (!IsColorVisible(point.color)) continue;
      if (!view.Drawn(outside)) continue;
      renderer->AddVertex(point.position, view.size, glm::ivec4(GetColorByID(point.color), outside ? k_fadedAlpha : 255));
    }
    renderer->EndPoints();
  }

  // The flag is read through its getter, which takes the mutex, because counting workers may set
  // it meanwhile.
  if (GetDrawTempPoints() && !m_tempPoints.empty()) {
    const glm::ivec3 autoCount = GetColorByID(m_autoCountColor);
    for (const glm::vec3& position : m_tempPoints) {
      if (view.BehindCutPlane(position)) continue;
      const bool outside = view.OutsideProofBox(position);
      if (view.HiddenByRoi(position)) continue;
      // While proofreading, pending points take the colour they would be committed in, faded
      // outside the current region; otherwise they are magenta. Colour visibility is not tested
      // for them.
      if (m_state == 1) {
        if (!view.Drawn(outside)) continue;
        renderer->AddVertex(position, view.size, glm::ivec4(autoCount, outside ? k_fadedAlpha : 255));
      } else {
        renderer->AddVertex(position, view.size, k_pendingColour);
      }
    }
    renderer->EndPoints();
  }

  // The last discarded list is drawn whole: cut planes, region and proofreading box do not apply
  // to it.
  if (m_drawLastTempPoints && !m_lastTempPoints.empty()) {
    for (const glm::vec3& position : m_lastTempPoints) renderer->AddVertex(position, view.size, k_lastPendingColour);
    renderer->EndPoints();
  }
}

void CountingPointManager::CreateMaskRasterWithPoints(VoxelProject* project) {
  if (project == nullptr) return;
  const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  const ROIManager* roi = project->GetROIManager();
  if (dvr == nullptr || roi == nullptr) {
    Print(1, "Counting points cannot be written into the mask: the project has no volume renderer or region of "
          "interest.");
    return;
  }
  const glm::vec3 blockSize(project->GetProjectFile().GetBlockSize());
  const glm::vec3 m = roi->GetMin();
  const glm::vec3 M = roi->GetMax();

  // The mask test is strict: a point on a face of the region stays out.
  auto strictlyInside = [&m, &M](const glm::vec3& p) {
    return p.x > m.x && p.y > m.y && p.z > m.z && p.x < M.x && p.y < M.y && p.z < M.z;
  };
  // Counted before any OpenGL call, so that too many points are refused with the mask untouched.
  const std::int64_t count = std::count_if(m_points.begin(), m_points.end(),
                                           [&](const ColorPoint& point) { return strictlyInside(point.position); });
  // One grid addresses at most 512^3 points.
  if (count > CountingMaskInjection::k_maxPoints) {
    Print(2, "%lld counting points lie inside the region of interest, more than the %lld that can be written into "
          "the mask at once: the mask is left as it was.",
          static_cast<long long>(count), static_cast<long long>(CountingMaskInjection::k_maxPoints));
    return;
  }
  // Tightly packed x, y, z, matching k_bytesPerPoint. The test must be the same as in the count
  // above, since the batches index this array by `count`.
  std::vector<float> positions;
  positions.reserve(static_cast<std::size_t>(count) * 3);
  for (const ColorPoint& point : m_points) {
    const glm::vec3& p = point.position;
    if (!strictlyInside(p)) continue;
    positions.push_back(p.x);
    positions.push_back(p.y);
    positions.push_back(p.z);
  }

  // T maps a voxel of the mask brick to a position; the shader goes back.
  const glm::vec3 s = (M - m) / blockSize;
  // Per axis, position = m + s * voxel. A region from -0.5 to 0.5 over 100 voxels gives s = 0.01,
  // so voxel 50 lies at 0, and the inverse takes position 0 back to 50.
  glm::mat4 transform(1.0f);
  transform[0] = glm::vec4(s.x, 0.0f, 0.0f, 0.0f);
  transform[1] = glm::vec4(0.0f, s.y, 0.0f, 0.0f);
  transform[2] = glm::vec4(0.0f, 0.0f, s.z, 0.0f);
  transform[3] = glm::vec4(m, 1.0f);
  const glm::mat4 inverse = glm::inverse(transform);

  VF::Shader* program = ShaderManager::GetInstance().GetComputeShader("Inject.cs");
  // Checked before UploadMaskRaster, so a failed build leaves the mask alone.
  if (!program->IsLinked()) {
    Print(2, "Counting points cannot be written into the mask: the program \"Inject.cs\" did not build; the mask "
          "is left as it was.");
    return;
  }
  dvr->UploadMaskRaster(false);
  const BrickTexture brick = dvr->GetMaskBrick();

  // GL_TRUE binds all layers of level 0, so the shader can write at any depth of the brick.
  glBindImageTexture(k_maskImageUnit, brick.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  // More points than one storage block holds go in several dispatches,
  // each from the start of the buffer.
  for (const auto& [first, points] : CountingMaskInjection::Batches(count, BlockBytes())) {
    // Each batch replaces the buffer's contents. With 24-byte blocks, 5 points go as (0, 2), (2,
    // 2) and (4, 1), the second read from float 6. No points give an empty buffer and a grid of
    // (0, 1, 1), hence zero groups along x and a dispatch that does no work.
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(points * CountingMaskInjection::k_bytesPerPoint),
                 points > 0 ? positions.data() + first * 3 : nullptr, GL_DYNAMIC_READ);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_pointsBinding, buffer);
    program->Use();
    // The shader needs the real count because whole groups overshoot it: 1000 points give a grid
    // of (512, 2, 1) and groups of (128, 1, 1), which is 8192 invocations.
    SetUniform(*program, "u_pointCount", static_cast<int>(points));
    SetUniform(*program, "u_iTransform", inverse);
    const glm::ivec3 groups = CountingMaskInjection::Groups(CountingMaskInjection::Grid(points));
    glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
    // Makes the image writes visible to later image accesses, the next batch's included, and to
    // texture uploads and readbacks.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_pointsBinding, 0);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  // The points are in the brick: the buffer is not needed any more.
  glDeleteBuffers(1, &buffer);

  // Set only after the dispatches are issued; the early returns above leave the flag as it was.
  dvr->SetMaskUpdatePending(true);
}
