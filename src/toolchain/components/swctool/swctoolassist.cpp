// Assisted skeleton tracing on the frame thread: each frame a square cut
// through the volume just ahead of the pointer is rendered, shown at the
// pointer and read back, and its analysis snaps the node to be placed to
// the bright fibre's centre and sizes it to the fibre.
#include <GL/glew.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/swctool/swctoolassist.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_patch = SWCPatch::k_size;
const int k_cornerColour[4] = {255, 255, 255, 255};
const glm::ivec4 k_snapColour(255, 0, 0, 200);

glm::vec3 Direction(const glm::mat4& m, const glm::vec3& d) { return glm::vec3(m * glm::vec4(d, 0.0f)); }

// One channel of the patch, rows padded to four bytes; it only grows, and
// the frame thread is its only user.
std::vector<std::uint8_t>& ReadBackBuffer() {
  static std::vector<std::uint8_t> buffer;
  return buffer;
}

}  // namespace

std::uint32_t SWCPatch::ChannelFormat(std::int32_t channel) {
  switch (channel) {
    case 2:
      return GL_GREEN;
    case 3:
      return GL_BLUE;
    case 4:
      return GL_ALPHA;
    default:
      return GL_RED;
  }
}

bool SWCPatch::ReadAndAnalyse(const VF::TexturePtr& texture, std::int32_t channel, Result& result, int& width,
                              int& height) {
  width = height = 0;
  if (!texture || texture->GetName() == VF::Texture::k_noName) return false;
  texture->Bind(0);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  width = w;
  height = h;
  // The analysis reads 512 rows of 512 bytes: any other size would be read
  // past its end or only in part.
  if (w != k_size || h != k_size) return false;
  const std::size_t stride = (static_cast<std::size_t>(w) + 3) & ~static_cast<std::size_t>(3);
  std::vector<std::uint8_t>& buffer = ReadBackBuffer();
  if (buffer.size() < stride * static_cast<std::size_t>(h)) buffer.resize(stride * static_cast<std::size_t>(h));
  // The rows land as the stride says only with the packing this sets, and
  // in client memory only with no pack buffer bound.
  GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0, packBuffer = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glGetTexImage(GL_TEXTURE_2D, 0, ChannelFormat(channel), GL_UNSIGNED_BYTE, buffer.data());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
  result = Analyse(buffer.data(), stride);
  return true;
}

glm::mat4 SWCToolLogic::GetControllerFrameInProject(const ControllerPtr& controller) const {
  const VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (!controller || transformation == nullptr) return glm::mat4(NAN);
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::mat4 pose = world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation();
  return transformation->GetInverseDataMatrix() * pose;
}

glm::vec3 SWCToolLogic::PrepareAssisted(const ControllerPtr& controller, const glm::vec3& tip) {
  m_assisted = false;
  m_snapped = false;
  const std::string hand = RightHand() ? "R" : "L";
  if (ConfigManager::GetIntVariable(("assistedTracingCh." + hand).c_str()) == 0) return tip;
  const std::string sizeName = "patchSize" + hand;
  const float size = ConfigManager::GetFloatVariable(sizeName.c_str());
  // A patch of no positive finite size makes the slice frame singular: the
  // hand traces at the tip with the wheel's radius until the size is mended.
  if (!(size > 0.0f) || !std::isfinite(size)) {
    const bool same = m_refusedPatchSize == size || (std::isnan(size) && std::isnan(m_refusedPatchSize));
    if (!m_patchSizeRefused || !same)
      Print(1, "Skeleton tool: \"%s\" is %g; assisted tracing needs a positive patch size", sizeName.c_str(),
            static_cast<double>(size));
    m_patchSizeRefused = true;
    m_refusedPatchSize = size;
    return tip;
  }
  m_patchSizeRefused = false;
  if (!controller || !IsFinitePoint(tip)) return tip;
  const glm::mat4 frame = GetControllerFrameInProject(controller);
  const glm::vec3 z(frame[2]);
  const float h = size / 2.0f;
  const glm::vec3 centre = tip - (h / 2.0f) * z;
  if (!IsFinitePoint(centre) || !IsFinitePoint(glm::vec3(frame[0])) || !IsFinitePoint(glm::vec3(frame[1])))
    return tip;
  m_assisted = true;
  m_patchHalf = h;
  m_controllerFrame = frame;
  return centre;
}

void SWCToolLogic::DrawAssistedPatch(VoxelProject& project, const glm::vec3& tip) {
  const ITransformation* transformation = project.GetTransformation();
  if (transformation == nullptr) return;
  const float h = m_patchHalf;
  const glm::vec3 x(m_controllerFrame[0]);
  const glm::vec3 y(m_controllerFrame[1]);
  const glm::vec3 z(m_controllerFrame[2]);
  const glm::mat4 P = transformation->GetDataMatrix();

  const std::shared_ptr<DataSliceRenderer> slices = project.GetDataSliceRenderer();
  if (slices) {
    for (const glm::vec3& corner : {tip - (h / 2.0f) * x, tip + (h / 2.0f) * x, tip - (h / 2.0f) * x - h * z})
      slices->AddSlice(TransformPoint(P, corner), 0.0f, k_cornerColour);
  }

  const glm::vec3 O = TransformPoint(P, tip - (h / 2.0f) * z);
  const glm::vec3 F = TransformPoint(P, tip - h * z);
  const glm::vec3 R = TransformPoint(P, tip + (h / 2.0f) * x - (h / 2.0f) * z);
  const glm::vec3 U = TransformPoint(P, tip + 0.01f * h * y - (h / 2.0f) * z);
  glm::mat4 frame(1.0f);
  frame[0] = glm::vec4(R - O, 0.0f);
  frame[1] = glm::vec4(F - O, 0.0f);
  frame[2] = glm::vec4(U - O, 0.0f);
  frame[3] = glm::vec4(O, 1.0f);
  const glm::mat4 slice = glm::inverse(frame);

  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  const auto restore = [&] {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  };
  // Made by the first patch: the catalogue that configures the tool may
  // have no OpenGL context. A buffer that cannot be made stays 0 x 0, and
  // the read-back below refuses it.
  if (!m_patchBufferMade) {
    m_patchBufferMade = true;
    if (m_patchBuffer.Init(k_patch, k_patch, false, true, true, false) != 0)
      Print(1, "Skeleton tool: the %d x %d assisted tracing patch buffer could not be made", k_patch, k_patch);
  }
  OctreeDriver* octree = project.GetOctree();
  VF::FBO& rendered = octree->RenderSlice(slice, glm::mat4(1.0f), true);
  const bool refused = octree->GetSliceRefused();
  if (m_patchBuffer.m_id != VF::FBO::k_noFramebuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, rendered.m_id);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_patchBuffer.m_id);
    glBlitFramebuffer(0, 0, k_patch, k_patch, 0, 0, k_patch, k_patch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  restore();
  if (slices) {
    slices->SetSliceTexture(m_patchBuffer.m_colorTexture);
    slices->UpdateSliceRecords();
  }

  const std::int32_t channel =
      ConfigManager::GetIntVariable(RightHand() ? "assistedTracingCh.R" : "assistedTracingCh.L");
  SWCPatch::Result result;
  int width = 0, height = 0;
  const bool analysed = SWCPatch::ReadAndAnalyse(m_patchBuffer.m_colorTexture, channel, result, width, height);
  if (!analysed) {
    if (!m_readBackWarned)
      Print(1, "Skeleton tool: the assisted tracing patch is %d x %d, not %d x %d; no radius is estimated", width,
            height, k_patch, k_patch);
    m_readBackWarned = true;
  } else {
    m_readBackWarned = false;
  }
  // A refused slice holds no image of the data: its black is no fibre.
  const bool usable = analysed && !refused;
  const float cx = usable ? static_cast<float>(result.cx) : k_patch / 2.0f;
  const float cy = usable ? static_cast<float>(result.cy) : k_patch / 2.0f;
  m_snappedPosition = tip + h * ((cx / k_patch - 0.5f) * x - (cy / k_patch) * z);
  m_snapped = true;
  const float estimate = usable ? result.estimate : std::numeric_limits<float>::quiet_NaN();
  // The controller's axes back in the room: the patch's pixel is h / 512
  // along each, whatever the data's own axes.
  const glm::vec3 v = (estimate / k_patch) * (Direction(P, x) + Direction(P, y) + Direction(P, z));
  m_radius = std::sqrt(((h * v.x) * (h * v.x) + (h * v.y) * (h * v.y) + (h * v.z) * (h * v.z)) / 3.0f);

  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (renderer != nullptr && std::isfinite(m_radius) && IsFinitePoint(m_snappedPosition)) {
    renderer->AddVertex(TransformPoint(P, m_snappedPosition), m_radius, k_snapColour);
    renderer->EndSpheres();
  }
}
