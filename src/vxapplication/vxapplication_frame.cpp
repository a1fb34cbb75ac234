// The drawing of one frame: the once-per-frame passes around every view of
// the active VR device, the GUI and post-processing passes, and the state a
// frame leaves behind.
#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "vrwidgets/teleprompter.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/glreleasequeue.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_msaaResolveFactor = 16;
constexpr int k_monitorDpi = 92;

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
  // GL names whose last holder let go on a worker are deleted here, where
  // the context is current.
  VF::GLReleaseQueue::Drain();
  if (m_core == nullptr) return;
  const std::shared_ptr<VF::VR::IDevice> device = m_core->GetVRSelector()->GetVR();
  if (!device) return;
  VF::Camera* camera = m_core->GetCamera();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, m_screenViewportSizes.m_framebufferWidth, m_screenViewportSizes.m_framebufferHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  PreDrawGUI();
  if (CaptureManager* captures = m_core->GetCaptureManager()) captures->DoOffScreenRender(this);
  if (HUD* hud = m_core->GetHUD()) hud->Draw();
  if (m_iconified && !m_core->GetVRSelector()->ShouldUseVirtualDisplay()) return;

  device->SetViewportSize(m_screenViewportSizes);
  ArrangeDesktopMenus(*device);
  RenderOrthogonalPatches();
  // The count is asked again before each view: a device may change it.
  for (int eye = 0; eye < device->GetEyeCount(); ++eye) {
    VF::VR::EyeInfo info;
    device->BindEye(eye, info);
    m_vrViewportSizes = {info.width, info.height, info.width, info.height};
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->UpdateScreenSize(m_vrViewportSizes);
    SetFOV(info.tanLeft, info.tanRight, info.tanUp, info.tanDown);
    const bool msaa = ConfigManager::GetBoolVariable("MSAA");
    device->RefreshMSAA();
    // The scene depth of the eye is read by the volume renderer.
    const std::uint32_t target = device->GetEyeDepthTexture(eye);
    const glm::mat4 pose = device->GetEyeCount() == 1 ? DesktopViewerPose(camera->GetDirection()) : info.eyeMatrix;
    world->SetMatrix(pose);
    world->SetEyePosition(info.eyePosition);
    device->BindRenderTarget();
    NonGUIDraw(static_cast<int>(target), device->IsMultisampled(), false, false, 60.0f);
    if (msaa) {
      device->ResolveEyeScaled(eye, k_msaaResolveFactor);
    } else {
      device->ResolveEye(eye);
    }
    // Even views are the left eye's, odd ones the right's.
    if (MonitorLaser* laser = m_core->GetMonitorLaser()) {
      if (eye % 2 == 0) {
        laser->SetLeftEyePosition(camera->GetEye());
        laser->SetLeftEyeProjection(camera->GetProjection());
        laser->SetLeftEyeView(camera->GetView());
      } else {
        laser->SetRightEyePosition(camera->GetEye());
        laser->SetRightEyeProjection(camera->GetProjection());
        laser->SetRightEyeView(camera->GetView());
      }
    }
  }
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
    glm::mat4 head(1.0f);
    head[3] = glm::vec4(world->GetHeadPositionWorld(), 1.0f);
    client->UpdateHeadTransform(head * world->GetCombinedMatrix());
  }
  VF::ScreenBufferSizes sizes = m_screenViewportSizes;
  DroneCamera* drone = m_core->GetDroneCamera();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  if (drone && drone->GetIsDroneEnabled() && !(keyFrames && keyFrames->GetIsCapturing())) sizes = {0, 0, 0, 0};
  device->Present(sizes);

  if (CaptureManager* captures = m_core->GetCaptureManager()) captures->OnScreenRenderDone(this);
  ClearFrameQueues();
  if (RoomManager* room = m_core->GetRoom()) room->SetHighlightedChair(false, glm::mat4(1.0f));
  ResetDataSlices();
  // Each view drew the same strokes; the next frame queues its own.
  for (BaseProject* project : {m_core->GetProject(), static_cast<BaseProject*>(m_core->GetAttachedProject())}) {
    if (DrawingManager* drawings = project != nullptr ? project->GetDrawingManager() : nullptr)
      drawings->ClearFrameGeometry();
  }
  if (!m_iconified) DrawMonitorOnly();
  DrawDebugGUI();
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  VF::Shader::ResetCurrentProgram();
}

void vxApplication::ArrangeDesktopMenus(VF::VR::IDevice& device) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  VirtualDisplay* display = menus != nullptr ? menus->GetVirtualDisplay() : nullptr;
  auto* desktop = dynamic_cast<DesktopVR*>(&device);
  // A head set keeps the display hanging before the user's gaze.
  if (desktop == nullptr || m_core->GetVRSelector()->ShouldUseVirtualDisplay()) {
    if (display != nullptr) display->SetDesktopWindow(0, 0);
    return;
  }
  const int width = desktop->GetRenderWidth();
  const int height = desktop->GetRenderHeight();
  float shift = 0.0f;
  if (display != nullptr) {
    display->SetDesktopWindow(width, height);
    // With the menus open the project is drawn beside them, not behind.
    if (menus->IsMenuOpen()) shift = display->GetDesktopLayout(width, height).projectShift;
  }
  desktop->SetViewShift(shift);
}

std::array<VoxelProject*, 2> vxApplication::VoxelProjects() const {
  return {BaseProject::ToVoxelProject(m_core->GetProject()), m_core->GetAttachedProject()};
}

void vxApplication::RenderOrthogonalPatches() {
  if (m_core == nullptr || m_orthogonalPatchesRendered) return;
  m_orthogonalPatchesRendered = true;
  // The patches do not depend on the eye: rendered once, they are drawn in
  // every view from the projects' slice lists.
  for (VoxelProject* project : VoxelProjects()) {
    if (project != nullptr) project->GetOctree()->RenderOrthogonalPatches();
  }
}

void vxApplication::ResetDataSlices() {
  if (m_core == nullptr) return;
  for (VoxelProject* project : VoxelProjects()) {
    if (project != nullptr) project->ResetDataSliceRenderer();
  }
  m_orthogonalPatchesRendered = false;
}

void vxApplication::ClearFrameQueues() {
  if (m_core == nullptr) return;
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer()) spheres->Clear();
}

void vxApplication::EndFrameStep() {
  // A hidden window never draws and an iconified one stops before the end
  // of its frame, while the update keeps queueing geometry and spheres:
  // whatever a frame step did not draw goes with it.
  ClearFrameQueues();
}

void vxApplication::PreDrawGUI() {
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  if (Teleprompter* teleprompter = m_core->GetTeleprompter()) teleprompter->Draw();
  if (Tablet* tablet = m_core->GetTablet()) tablet->PreDrawGui();
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    menus->OnUIPreRender();
    menus->OnNarratorUIPreRender();
  }
  if (HUD* hud = m_core->GetHUD()) hud->PreDrawGUI();
  CheckGLError(true);
}

void vxApplication::DrawGUI(bool drawMenus) {
  glEnable(GL_FRAMEBUFFER_SRGB);
  if (drawMenus) {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->OnUIRender(m_core->GetCamera());
  }
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  CheckGLError(true);
}

void vxApplication::DrawDebugGUI() {
  glEnable(GL_FRAMEBUFFER_SRGB);
  m_frameInputFlag = false;
  CheckGLError(true);
}

void vxApplication::DrawMonitorOnly() {
  glViewport(0, 0, m_screenViewportSizes.m_framebufferWidth, m_screenViewportSizes.m_framebufferHeight);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  TextEngine::GetInstance().SetScreenSize(
      {m_screenViewportSizes.m_framebufferWidth, m_screenViewportSizes.m_framebufferHeight});
  TextEngine::GetInstance().SetDPI(k_monitorDpi, k_monitorDpi);
  m_core->GetVRSelector()->Draw();
  CheckGLError(true);
}

void vxApplication::DrawPostProcessing() {
  m_postProcessing.Update();
  if (!m_postProcessing.HasEnabledEffect()) return;
  GLint drawn = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  const int width = m_vrViewportSizes.m_windowWidth;
  const int height = m_vrViewportSizes.m_windowHeight;
  m_postProcessingFbo.BindDraw();
  m_postProcessingFbo.Resize(width, height);
  m_postProcessingFbo.BindDraw();
  glBlitFramebuffer(0, 0, m_vrViewportSizes.m_framebufferWidth, m_vrViewportSizes.m_framebufferHeight, 0, 0,
                    m_vrViewportSizes.m_framebufferWidth, m_vrViewportSizes.m_framebufferHeight, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  m_postProcessing.SetSourceSize(static_cast<float>(width), static_cast<float>(height));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawn));
  m_postProcessingFbo.BindColorTexture(0);
  m_postProcessing.Draw();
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

void vxApplication::SetScreenViewportSize(const VF::ScreenBufferSizes& sizes) {
  m_screenViewportSizes = sizes;
  if (m_core != nullptr && m_core->GetDroneCamera() != nullptr) m_core->GetDroneCamera()->SetCaptureSize(sizes);
}

void vxApplication::SetVRViewportSize(const VF::ScreenBufferSizes& sizes) {
  m_vrViewportSizes = sizes;
  if (m_core != nullptr && m_core->GetMenuStateMachine() != nullptr) {
    m_core->GetMenuStateMachine()->UpdateScreenSize(sizes);
  }
}
