#include "monitorlaser/monitorlaser.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr int k_oculusState = 2;
constexpr int k_openVRState = 3;
constexpr int k_anaglyphState = 4;
// The beam starts a little ahead of the eye, and in a head-set a little
// below it, so that it reads as coming from the desk rather than from
// between the eyes.
constexpr float k_beamStartAhead = 0.25f;
constexpr float k_beamStartBelowInHeadSet = 0.1f;
constexpr float k_beamLength = 100.0f;
// The Oculus mirror shows each eye's image through its lens distortion,
// centred here in that eye's coordinates.
constexpr glm::vec2 k_rightLensCentre{-0.33f, 0.37f};
constexpr glm::vec2 k_leftLensCentre{0.33f, 0.37f};
constexpr float k_lensSquareTerm = 0.55f;
constexpr float k_lensFourthTerm = -0.25f;

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Written as c + d / (1 + k2 r^2 + k4 r^4): the same point as scaling the
// unit direction d / r, but defined at the lens centre itself.
glm::vec2 UndoLensDistortion(glm::vec2 point, glm::vec2 centre) {
  const glm::vec2 d = point - centre;
  const float r2 = glm::dot(d, d);
  return centre + d / (1.0f + k_lensSquareTerm * r2 + k_lensFourthTerm * r2 * r2);
}

glm::vec3 Unproject(const glm::mat4& inverse, glm::vec2 point, float depth) {
  const glm::vec4 p = inverse * glm::vec4(point, depth, 1.0f);
  return glm::vec3(p) / p.w;
}

}  // namespace

MonitorLaser::MonitorLaser(Core* core) : m_core(core) { ShellTrace::Add("MonitorLaser"); }

MonitorLaser::~MonitorLaser() { ShellTrace::Add("~MonitorLaser"); }

void MonitorLaser::Draw() {
  if (m_core == nullptr) return;
  const VRSelector* selector = m_core->GetVRSelector();
  const int state = selector != nullptr ? selector->GetCurrentState() : 0;
  const bool headSet = state == k_oculusState || state == k_openVRState;
  const glm::vec3 start = m_rayOrigin + glm::vec3(0.0f, 0.0f, headSet ? -k_beamStartBelowInHeadSet : 0.0f) +
                          k_beamStartAhead * m_rayDirection;
  const glm::vec3 end = start + k_beamLength * m_rayDirection;
  if (!m_active || !headSet) return;
  const MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (menus != nullptr && menus->IsMenuOpen()) return;
  const DroneCamera* drone = m_core->GetDroneCamera();
  if (drone != nullptr && drone->GetIsDroneEnabled()) return;
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  const glm::ivec4 colour(m_beamColour[0], m_beamColour[1], m_beamColour[2], 255);
  renderer->AddVertex(start, 2.0f * m_beamWidth, colour);
  renderer->EndPoints();
  renderer->AddVertex(start, m_beamWidth, colour);
  renderer->AddVertex(end, m_beamWidth, colour);
  renderer->EndCylinders();
}

void MonitorLaser::OnMouseMove(float x, float y, const VF::ScreenBufferSizes& sizes) {
  ShellTrace::AddFormat("MonitorLaser::OnMouseMove(%g,%g)", x, y);
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // A minimised window has no pixels to point at.
  if (sizes.m_windowHeight <= 0 || sizes.m_framebufferWidth <= 0 || sizes.m_framebufferHeight <= 0) return;
  const float windowHeight = static_cast<float>(sizes.m_windowHeight);
  // Back from the height-relative window units to the framebuffer's device
  // coordinates.
  const glm::vec2 device{windowHeight * x / static_cast<float>(sizes.m_framebufferWidth),
                         (windowHeight * y - 1.0f) / static_cast<float>(sizes.m_framebufferHeight)};
  const EyePoint eye = ToEyeCoordinates(device);
  const glm::mat4& projection = eye.rightEye ? m_rightEyeProjection : m_leftEyeProjection;
  const glm::mat4& view = eye.rightEye ? m_rightEyeView : m_leftEyeView;
  const glm::mat4 inverse = glm::inverse(projection * view);
  const glm::vec3 along = Unproject(inverse, eye.point, 1.0f) - Unproject(inverse, eye.point, -1.0f);
  const glm::vec3 origin = eye.rightEye ? m_rightEyePosition : m_leftEyePosition;
  // A camera that cannot be inverted (or a lens point at the edge of the
  // distortion) gives no ray; the last one is still the best guess.
  const float length = glm::length(along);
  if (!IsFinite(along) || !IsFinite(origin) || !std::isfinite(length) || length <= 0.0f) return;
  m_cursor = {x, y};
  m_rayOrigin = origin;
  m_rayDirection = along / length;
}

MonitorLaser::EyePoint MonitorLaser::ToEyeCoordinates(glm::vec2 point) const {
  const VRSelector* selector = m_core != nullptr ? m_core->GetVRSelector() : nullptr;
  const int state = selector != nullptr ? selector->GetCurrentState() : 0;
  const auto device = selector != nullptr ? selector->GetVR() : nullptr;
  EyePoint eye{point, false};
  if (device != nullptr && device->GetMirrorBothEyes()) {
    // Each half of the window is one eye's whole image.
    eye.rightEye = point.x >= 0.0f;
    eye.point.x = eye.rightEye ? 2.0f * point.x - 1.0f : 2.0f * point.x + 1.0f;
  } else if (selector != nullptr && selector->ShouldUseVirtualDisplay()) {
    eye.point.y = 0.5f * point.y;
  } else {
    eye.rightEye = state == k_anaglyphState;
  }
  if (state == k_oculusState) {
    eye.point = UndoLensDistortion(eye.point, eye.rightEye ? k_rightLensCentre : k_leftLensCentre);
  }
  return eye;
}
