/*
 * Turns the finger's position on the touchpad into a notch index and copies a slice of the volume
 * into a texture of its own. The touch callbacks record in `wheel` whether a finger is down and in
 * which direction it lies; Update hands that state to the wheel and publishes the notch as the
 * current and previous index. RenderDataPatch is independent of the wheel and needs a current GL
 * context.
 */
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;

}  // namespace

CutPlaneToolScene::CutPlaneToolScene(Tool* owner) : DefaultToolScene(owner) {
  wheel.wrap = true;
  wheel.inertia = {true, true};
  wheel.onNotch = nullptr;
}

// Defaulted here and not in the header, where VF::FBO is only declared: the unique_ptr needs the
// complete type to delete it.
CutPlaneToolScene::~CutPlaneToolScene() = default;

bool CutPlaneToolScene::SlabClipping(const ControllerPtr& controller) const {
  const bool right = controller && controller->IsRightHand();
  return ConfigManager::GetBoolVariable(right ? "useSlabClippingR" : "useSlabClippingL");
}

bool CutPlaneToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (!SlabClipping(controller)) return false;
  if (button == k_touchpad && controller) {
    wheel.touching = true;
    const std::vector<glm::vec2>& axes = controller->GetAxes();
    // Without axes the direction is zero and fails the length test, so the last direction stays
    // and nothing is divided by zero. A finger at (0.3, 0.4) has length 0.5 and is stored as (0.6,
    // 0.8).
    const glm::vec2 d = axes.empty() ? glm::vec2(0.0f) : axes.front();
    const float length = glm::length(d);
    if (std::isfinite(length) && length > 0.001f) wheel.lastDirection = d / length;
  }
  return true;
}

bool CutPlaneToolScene::OnUntouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  // Cleared before the setting is asked, so a wheel touched while clipping was on is still
  // released after it is turned off.
  if (button == k_touchpad) wheel.touching = false;
  return SlabClipping(controller);
}

void CutPlaneToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches[0] = k_notches;
  wheel.inertia[0] = false;
  wheel.velocity[0] = 0.0f;
  // Both indices start equal, so the starting notch does not look like a turn.
  wheelIndex = previousWheelIndex = wheel.notch[0];
}

void CutPlaneToolScene::Update(float seconds) {
  TouchpadWheel::Update(wheel, tool != nullptr ? tool->controller : nullptr, seconds);
  // Saved first: after this call the two indices differ exactly when the notch changed in this
  // update.
  previousWheelIndex = wheelIndex;
  wheelIndex = wheel.notch[0];
}

void CutPlaneToolScene::RenderDataPatch(const glm::vec3& centre, const glm::mat4& orientation, float size) {
  VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  const std::shared_ptr<DataSliceRenderer> slices = project != nullptr ? project->GetDataSliceRenderer() : nullptr;
  if (transformation == nullptr || !slices) return;
  // Remembered before the first patch makes its frame buffer: making it
  // binds it.
  GLint draw = 0;
  GLint read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  const auto restore = [&] {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  };
  // Made at the first patch: the frame buffer needs the GL context, which
  // the catalogue's configuration does not have.
  if (!patchFramebuffer) {
    patchFramebuffer = std::make_unique<VF::FBO>(1);
    if (patchFramebuffer->Init(k_patchSize, k_patchSize, false, true, true, false) != 0) {
      Print(1, "Cut plane tool: the %d x %d raw data patch frame buffer could not be made; no patch is shown",
            k_patchSize, k_patchSize);
      // A null pointer makes the next call try again.
      patchFramebuffer.reset();
      restore();
      return;
    }
  }
  const glm::mat4 model = transformation->GetModelMatrix();
  const int none[4] = {0, 0, 0, 0};
  const glm::vec3 corners[3] = {{-0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}};
  for (const glm::vec3& k : corners) {
    // The zero w drops any translation in `orientation`; the position comes from `centre` alone.
    // With the identity, centre 0 and size 2 the corners are (-1, 0, 1), (1, 0, 1) and (-1, 0,
    // -1), before the model matrix.
    const glm::vec3 p = centre + size * glm::vec3(orientation * glm::vec4(k, 0.0f));
    slices->AddSlice(glm::vec3(model * glm::vec4(p, 1.0f)), 0.0f, none);
  }
  const auto scene = [&](const glm::vec3& local) {
    return glm::vec3(model * glm::vec4(centre + size * glm::vec3(orientation * glm::vec4(local, 0.0f)), 1.0f));
  };
  const glm::vec3 origin(model * glm::vec4(centre, 1.0f));
  // The columns are half the square's edge along local x, half along local -z, and a thin step
  // along its normal. The inverse therefore maps the square to -1..1 in x and y: the corner (-0.5,
  // 0, 0.5) becomes (-1, -1, 0). A size of 0 would leave no inverse.
  glm::mat4 frame(1.0f);
  frame[0] = glm::vec4(scene({0.5f, 0.0f, 0.0f}) - origin, 0.0f);
  frame[1] = glm::vec4(scene({0.0f, 0.0f, -0.5f}) - origin, 0.0f);
  frame[2] = glm::vec4(scene({0.0f, 0.01f, 0.0f}) - origin, 0.0f);
  frame[3] = glm::vec4(origin, 1.0f);
  const glm::mat4 slice = glm::inverse(frame);

  VF::FBO& rendered = project->GetOctree()->RenderSlice(slice, glm::mat4(1.0f), false);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, rendered.m_id);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, patchFramebuffer->m_id);
  glBlitFramebuffer(0, 0, k_patchSize, k_patchSize, 0, 0, k_patchSize, k_patchSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  restore();
  slices->SetSliceTexture(patchFramebuffer->m_colorTexture);
  slices->UpdateSliceRecords();
}
