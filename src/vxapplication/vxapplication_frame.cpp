// The drawing of one frame: every eye through the active VR device.
#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_msaaResolveFactor = 16;

// The viewer pose of a one-view (desktop) device: looking along the
// camera's pitch with the heading left to the world transform's turn, so
// that placing the camera from the world transform gives back the camera's
// own direction.
glm::mat4 DesktopViewerPose(const glm::vec3& direction) {
  const float l = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  const glm::mat4 pitch(glm::vec4(0.0f, -1.0f, 0.0f, 0.0f), glm::vec4(-direction.z, 0.0f, l, 0.0f),
                        glm::vec4(-l, 0.0f, -direction.z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  return glm::rotate(glm::mat4(1.0f), 1.570796f, glm::vec3(0.0f, 0.0f, 1.0f)) * pitch;
}

}  // namespace

void vxApplication::DrawAll() {
  if (m_core == nullptr) return;
  const std::shared_ptr<VF::VR::IDevice> device = m_core->GetVRSelector()->GetVR();
  if (!device) return;
  VF::Camera* camera = m_core->GetCamera();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();

  device->SetViewportSize(m_screenViewportSizes);
  // The count is asked again before each view: a device may change it.
  for (int eye = 0; eye < device->GetEyeCount(); ++eye) {
    VF::VR::EyeInfo info;
    device->BindEye(eye, info);
    m_vrViewportSizes = {info.width, info.height, info.width, info.height};
    SetFOV(info.tanLeft, info.tanRight, info.tanUp, info.tanDown);
    const bool msaa = ConfigManager::GetBoolVariable("MSAA");
    device->RefreshMSAA();
    // The scene depth of the eye is read by the volume renderer, which
    // comes with the projects.
    device->GetEyeDepthTexture(eye);
    const glm::mat4 pose = device->GetEyeCount() == 1 ? DesktopViewerPose(camera->GetDirection()) : info.eyeMatrix;
    world->SetMatrix(pose);
    world->SetEyePosition(info.eyePosition);
    device->BindRenderTarget();
    NonGUIDraw(device->IsMultisampled());
    if (msaa) {
      device->ResolveEyeScaled(eye, k_msaaResolveFactor);
    } else {
      device->ResolveEye(eye);
    }
  }
  const VF::ScreenBufferSizes sizes = m_screenViewportSizes;
  device->Present(sizes);
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
  CheckGLError(false);
  VF::Shader::ResetCurrentProgram();
}

void vxApplication::NonGUIDraw(bool multisampled) {
  if (m_core == nullptr || !m_cameraController) return;
  if (multisampled) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
  glViewport(0, 0, m_vrViewportSizes.m_framebufferWidth, m_vrViewportSizes.m_framebufferHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);

  VF::Camera* camera = m_core->GetCamera();
  m_cameraController->UpdateCamera();
  camera->Update();
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Draw(camera);
  CheckGLError(false);
}

void vxApplication::SetFOV(float left, float right, float top, float bottom) {
  if (m_core == nullptr) return;
  VF::Camera* camera = m_core->GetCamera();
  camera->SetFrustum(left, right, top, bottom);
  const float radians = std::atan(top) + std::atan(bottom);
  // An empty frustum would give an infinite scale; the last one stays.
  if (radians > 0.0f) {
    camera->SetPixelsPerRadian(static_cast<float>(m_vrViewportSizes.m_framebufferHeight) / radians);
  }
}
