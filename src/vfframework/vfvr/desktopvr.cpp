#include "vfframework/vfvr/desktopvr.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "projects/projectshost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfopengl.h"

namespace {

// Sizes come from the window system; a minimised window reports 0 and
// nothing may make them negative.
int NonNegative(std::int32_t value) { return std::max<std::int32_t>(value, 0); }

int ScaledExtent(int extent, int factor) {
  const long long scaled = static_cast<long long>(extent) * std::max(factor, 1);
  return static_cast<int>(std::min<long long>(scaled, INT_MAX));
}

// The eye framebuffer has the window's stencil: the view's stencil groups
// keep one GUI panel off another, which a target without stencil bits
// would let through.
std::unique_ptr<VF::FBO> MakeEyeFramebuffer(int sampleCount) {
  auto framebuffer = std::make_unique<VF::FBO>(sampleCount);
  framebuffer->SetSRGB(true);
  framebuffer->SetDepthStencil(true);
  return framebuffer;
}

}  // namespace

DesktopController::DesktopController(const char* name, std::int32_t deviceIndex) {
  m_name = name;
  m_deviceIndex = deviceIndex;
}

const std::vector<glm::vec2>& DesktopController::GetAxes() const {
  static const std::vector<glm::vec2> axes(2, glm::vec2(0.0f));
  return axes;
}

const std::vector<std::int32_t>& DesktopController::GetButtons() const {
  static const std::vector<std::int32_t> buttons(5, 0);
  return buttons;
}

DesktopVR::DesktopVR(const char* name) : m_framebuffer(MakeEyeFramebuffer(VF::FBO::k_multisampleCount)), m_name(name) {
  Print(0, "Creating %s", m_name);
}

DesktopVR::~DesktopVR() {
  Print(0, "Exiting %s", m_name);
  m_devices.clear();
  m_framebuffer.reset();
}

int DesktopVR::MultisampleCount() {
  GLint samples = 0;
  GLint colour = 0;
  GLint depth = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &samples);
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colour);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depth);
  const int limit = std::min({samples, colour, depth});
  return std::clamp(limit, 1, VF::FBO::k_multisampleCount);
}

bool DesktopVR::Init(int width, int height) {
  m_renderWidth = NonNegative(width);
  m_renderHeight = NonNegative(height);
  m_controllersCreated = false;
  const bool msaa = ConfigManager::GetBoolVariable("MSAA");
  // A framebuffer made before must keep the form the flag says it has.
  if (HasFramebuffer() && msaa != m_msaa) m_framebuffer->Recreate(msaa);
  m_msaa = msaa;
  return true;
}

bool DesktopVR::HasFramebuffer() const { return m_framebuffer->m_id != VF::FBO::k_noFramebuffer; }

void DesktopVR::CreateRenderTargets() {
  m_msaa = ConfigManager::GetBoolVariable("MSAA");
  if (!HasPixels()) return;
  // The sample count is fixed when the object is made; a fresh object also
  // lets the form change (a texture cannot change its target).
  m_framebuffer = MakeEyeFramebuffer(MultisampleCount());
  if (m_msaa) {
    m_framebuffer->InitMultisample(m_renderWidth, m_renderHeight, true, true, true, true);
  } else {
    m_framebuffer->Init(m_renderWidth, m_renderHeight, true, true, true, true);
  }
}

std::uint32_t DesktopVR::GetEyeDepthTexture(int /*eye*/) {
  if (!HasFramebuffer() || !m_framebuffer->m_depthTexture) CreateRenderTargets();
  if (!HasFramebuffer() || !m_framebuffer->m_depthTexture) return 0;
  return m_framebuffer->m_depthTexture->GetName();
}

void DesktopVR::SetViewportSize(const VF::ScreenBufferSizes& sizes) {
  m_renderWidth = NonNegative(sizes.m_framebufferWidth);
  m_renderHeight = NonNegative(sizes.m_framebufferHeight);
  // Storage of no pixels would leave the framebuffer incomplete; the old
  // storage waits for the window to come back.
  if (!HasPixels() || !HasFramebuffer()) return;
  if (m_msaa) {
    m_framebuffer->ResizeMultisample(m_renderWidth, m_renderHeight);
  } else {
    m_framebuffer->Resize(m_renderWidth, m_renderHeight);
  }
}

void DesktopVR::RefreshMSAA() {
  const bool msaa = ConfigManager::GetBoolVariable("MSAA");
  if (msaa == m_msaa) return;
  m_msaa = msaa;
  if (HasFramebuffer()) m_framebuffer->Recreate(msaa);
}

void DesktopVR::ProcessInput(VF::VR::IInputReceiver& receiver) {
  if (m_controllersCreated) return;
  m_controllersCreated = true;
  m_rightController = std::make_shared<DesktopController>("right_controller", 1);
  m_leftController = std::make_shared<DesktopController>("left_controller", 0);
  // The receiver takes the second controller for the right hand.
  receiver.SetControllers(m_devices, m_leftController, m_rightController);
}

void DesktopVR::BindFramebuffer() {
  if (HasFramebuffer()) {
    m_framebuffer->Bind();
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

void DesktopVR::BindRenderTarget() { BindFramebuffer(); }

void DesktopVR::BlitToWindow(int width, int height) {
  if (!HasFramebuffer() || width <= 0 || height <= 0) return;
  m_framebuffer->BindRead();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DesktopVR::FillTangents(VF::VR::EyeInfo& info, float verticalTangent) const {
  info.width = m_renderWidth;
  info.height = m_renderHeight;
  // Without pixels there is no aspect; a square one keeps the frustum finite.
  const float aspect =
      HasPixels() ? static_cast<float>(m_renderWidth) / static_cast<float>(m_renderHeight) : 1.0f;
  info.tanUp = verticalTangent;
  info.tanDown = verticalTangent;
  info.tanLeft = aspect * verticalTangent;
  info.tanRight = aspect * verticalTangent;
  ShiftFrustum(info.tanLeft, info.tanRight);
}

void DesktopVR::ShiftFrustum(float& tanLeft, float& tanRight) const {
  if (!HasPixels()) return;
  // An off-centre frustum of the same width: the left edge's tangent grows
  // by what the right one loses, which moves the centre to the right.
  const float half = 0.5f * (tanLeft + tanRight);
  const float shift = std::clamp(2.0f * m_viewShift / static_cast<float>(m_renderWidth), -0.9f, 0.9f);
  tanLeft = half * (1.0f + shift);
  tanRight = half * (1.0f - shift);
}

void DesktopVR::SetViewShift(float pixels) {
  if (!std::isfinite(pixels)) return;
  m_viewShift = pixels;
}

NullVR::NullVR() : DesktopVR("NullVR") {}

NullVR::~NullVR() = default;

void NullVR::BindEye(int /*eye*/, VF::VR::EyeInfo& info) {
  FillTangents(info, k_tangent);
  info.eyeMatrix = glm::mat4(1.0f);
  info.eyePosition = glm::vec3(0.0f);
  BindFramebuffer();
}

void NullVR::ResolveEye(int /*eye*/) { BlitToWindow(m_renderWidth, m_renderHeight); }

void NullVR::ResolveEyeScaled(int /*eye*/, int factor) {
  BlitToWindow(ScaledExtent(m_renderWidth, factor), ScaledExtent(m_renderHeight, factor));
}

AnaglyphVR::AnaglyphVR(Core* core) : DesktopVR("AnaglyphVR"), m_core(core) {}

AnaglyphVR::~AnaglyphVR() = default;

void AnaglyphVR::BindEye(int eye, VF::VR::EyeInfo& info) {
  SetCurrentEye(eye);
  FillTangents(info, k_tangent);
  const bool left = eye == 0;

  // The eyes converge on the project; without one they keep the last
  // separation.
  if (m_core != nullptr && ProjectsHost::Of(m_core)->CurrentProject() != nullptr) {
    const glm::mat4 model = ProjectsHost::Of(m_core)->CurrentProject()->GetTransformation()->GetMatrix();
    const glm::vec3 head = ViewerHost::Of(m_core)->WorldTransform()->GetHeadPositionWorld();
    const float separation = glm::distance(head, glm::vec3(model[3])) * k_separationPerDistance;
    if (std::isfinite(separation)) m_eyeSeparation = separation;
  }

  const glm::mat4 toeIn = glm::rotate(glm::mat4(1.0f), left ? -k_toeIn : k_toeIn, glm::vec3(0.0f, 1.0f, 0.0f));
  glm::vec3 d(0.0f, 1.0f, 0.0f);
  if (m_core != nullptr) d = ViewerHost::Of(m_core)->Camera()->GetDirection();
  const float h = std::sqrt(d.x * d.x + d.y * d.y);
  // Eye axes of the camera's view: X right, Y up (towards the room's Z),
  // -Z along the horizontal part of the view; Rz turns them into the room.
  const glm::mat4 view(glm::vec4(0.0f, -1.0f, 0.0f, 0.0f), glm::vec4(-d.z, 0.0f, h, 0.0f),
                       glm::vec4(-h, 0.0f, -d.z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::mat4 rz = glm::rotate(glm::mat4(1.0f), 1.570796f, glm::vec3(0.0f, 0.0f, 1.0f));
  info.eyeMatrix = rz * view * toeIn;
  info.eyePosition = glm::vec3(m_eyeSeparation * (left ? -0.5f : 0.5f), 0.0f, 0.0f);

  if (left) {
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
  } else {
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  BindFramebuffer();

  if (left && m_core != nullptr) {
    const VF::Camera* camera = ViewerHost::Of(m_core)->Camera();
    m_savedEye = camera->GetEye();
    m_savedDirection = camera->GetDirection();
    m_savedUp = camera->GetUp();
    m_cameraSaved = true;
  }
}

void AnaglyphVR::Present(const VF::ScreenBufferSizes& /*sizes*/) {
  BlitToWindow(m_renderWidth, m_renderHeight);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Only a camera saved this frame is put back; a Present without eyes
  // leaves the camera alone.
  if (m_cameraSaved && m_core != nullptr) {
    VF::Camera* camera = ViewerHost::Of(m_core)->Camera();
    camera->SetEye(m_savedEye);
    camera->SetDirection(m_savedDirection);
    camera->SetUp(m_savedUp);
    m_cameraSaved = false;
  }
}
