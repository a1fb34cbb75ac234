// One frame of the application against a device that records what it is
// asked: the order of the device calls per eye, the field of view of each
// eye, the resolve chosen by "MSAA", the viewer pose handed to the world
// transform, each view's camera handed to the mouse laser, the update's
// controller flags, and the state a frame leaves.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "vfframework/shadertestsupport.h"
#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "monitorlaser/monitorlaser.h"
#include "narration/narrationplayer.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfscene/vfscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "support/primativemeshrendererprobe.h"
#include "support/testfiles.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vrwidgets/tablet.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vxapplication/notedproject.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

// Answers as configured and writes every call into one line of text.
class RecordingDevice : public VF::VR::IDevice {
 public:
  int eyes = 1;
  int trackingSpace = 1;
  glm::vec3 head{0.0f};
  int width = 64;
  int height = 48;
  std::vector<VF::VR::EyeInfo> records;  // per eye; missing eyes get a default
  std::ostringstream calls;

  bool Init(int, int) override { return true; }
  bool IsAvailable() override { return true; }
  void CreateRenderTargets() override {}
  void BindEye(int eye, VF::VR::EyeInfo& info) override {
    calls << "BindEye(" << eye << ") ";
    if (static_cast<std::size_t>(eye) < records.size()) info = records[static_cast<std::size_t>(eye)];
    info.width = width;
    info.height = height;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void ResolveEye(int eye) override { calls << "ResolveEye(" << eye << ") "; }
  void ResolveEyeScaled(int eye, int factor) override {
    calls << "ResolveEyeScaled(" << eye << "," << factor << ") ";
  }
  std::uint32_t GetEyeDepthTexture(int eye) override {
    calls << "GetEyeDepthTexture(" << eye << ") ";
    return 0;
  }
  void SetViewportSize(const VF::ScreenBufferSizes& s) override {
    calls << "SetViewportSize(" << s.m_framebufferWidth << "," << s.m_framebufferHeight << "," << s.m_windowWidth
          << "," << s.m_windowHeight << ") ";
  }
  void RefreshMSAA() override { calls << "RefreshMSAA "; }
  int GetEyeCount() override { return eyes; }
  glm::vec3 GetHeadPosition() override { return head; }
  void Update(float seconds) override { calls << "Update(" << seconds << ") "; }
  void Present(const VF::ScreenBufferSizes& s) override {
    calls << "Present(" << s.m_framebufferWidth << "," << s.m_framebufferHeight << "," << s.m_windowWidth << ","
          << s.m_windowHeight << ") ";
  }
  void ProcessInput(VF::VR::IInputReceiver& receiver) override {
    calls << "ProcessInput(" << (dynamic_cast<Toolchain*>(&receiver) != nullptr ? "toolchain" : "other") << ") ";
  }
  std::vector<VF::VR::IControllerPtr>& GetControllers() override { return m_controllers; }
  int GetTrackingSpace() override { return trackingSpace; }
  bool IsMultisampled() override {
    calls << "IsMultisampled ";
    return false;
  }
  void BindRenderTarget() override { calls << "BindRenderTarget "; }
  int GetControllerType() override { return 5; }

  std::string TakeCalls() {
    std::string text = calls.str();
    calls.str("");
    if (!text.empty()) text.pop_back();
    return text;
  }

 private:
  std::vector<VF::VR::IControllerPtr> m_controllers;
};

// The recording device whose calls also go into the shell's trace, so that
// they interleave with the managers' passes.
class TracingDevice : public RecordingDevice {
 public:
  void BindEye(int eye, VF::VR::EyeInfo& info) override {
    ShellTrace::AddFormat("device BindEye(%d)", eye);
    RecordingDevice::BindEye(eye, info);
  }
  void ResolveEye(int eye) override {
    ShellTrace::AddFormat("device ResolveEye(%d)", eye);
    RecordingDevice::ResolveEye(eye);
  }
  void ResolveEyeScaled(int eye, int factor) override {
    ShellTrace::AddFormat("device ResolveEyeScaled(%d,%d)", eye, factor);
    RecordingDevice::ResolveEyeScaled(eye, factor);
  }
  std::uint32_t GetEyeDepthTexture(int eye) override {
    ShellTrace::AddFormat("device GetEyeDepthTexture(%d)", eye);
    return RecordingDevice::GetEyeDepthTexture(eye);
  }
  void SetViewportSize(const VF::ScreenBufferSizes& s) override {
    ShellTrace::AddFormat("device SetViewportSize(%d,%d,%d,%d)", s.m_framebufferWidth, s.m_framebufferHeight,
                          s.m_windowWidth, s.m_windowHeight);
    RecordingDevice::SetViewportSize(s);
  }
  void RefreshMSAA() override {
    ShellTrace::Add("device RefreshMSAA");
    RecordingDevice::RefreshMSAA();
  }
  void Present(const VF::ScreenBufferSizes& s) override {
    ShellTrace::AddFormat("device Present(%d,%d,%d,%d)", s.m_framebufferWidth, s.m_framebufferHeight,
                          s.m_windowWidth, s.m_windowHeight);
    RecordingDevice::Present(s);
  }
  bool IsMultisampled() override {
    ShellTrace::Add("device IsMultisampled");
    return RecordingDevice::IsMultisampled();
  }
  void BindRenderTarget() override {
    ShellTrace::Add("device BindRenderTarget");
    RecordingDevice::BindRenderTarget();
  }
};

class ApplicationFrameTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_savedMsaa = ConfigManager::GetBoolVariable("MSAA");
    vxApplication::SetLastTrackingOrigin(1);
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    m_device = std::make_shared<RecordingDevice>();
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width() / 2, m_gl->Height() / 2});
  }
  void TearDown() override {
    m_app.Free();
    ConfigManager::SetBoolVariable("MSAA", m_savedMsaa);
    GlTest::TearDown();
  }

  vxApplication m_app;
  Core* m_core = nullptr;
  std::shared_ptr<RecordingDevice> m_device;
  bool m_savedMsaa = false;
};

TEST_F(ApplicationFrameTest, InitSetsUpTheCameraAndTheController) {
  VF::Camera* camera = m_core->GetCamera();
  EXPECT_EQ(camera->GetUp(), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(camera->GetNearPlane(), 0.07f);
  EXPECT_FLOAT_EQ(camera->GetFarPlane(), 100.0f);
  ASSERT_NE(m_app.GetCameraController(), nullptr);
  ASSERT_NE(m_app.GetToolchain(), nullptr);
  // The controller listens on all four of its channels: W held for a second
  // of frames carries the world one unit along the view.
  m_core->GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  VF::BasicEvents::OnKeyEvent w{3, 87, 1, 0, 0, 0};
  m_app.OnKeyPressed(w);
  for (int i = 0; i < 60; ++i) m_app.Update(1.0f / 60.0f);
  const glm::vec3 moved = m_core->GetVRWorldTransform()->GetTranslation();
  EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.y, 1.0f, 1e-4f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-5f);
}

TEST_F(ApplicationFrameTest, DeviceCallsFollowTheFrameOrder) {
  struct Case {
    int eyes;
    bool msaa;
    const char* expected;
  };
  const Case cases[] = {
      {1, false,
       "SetViewportSize(W,H,w,h) BindEye(0) RefreshMSAA GetEyeDepthTexture(0) BindRenderTarget IsMultisampled "
       "ResolveEye(0) Present(W,H,w,h)"},
      {1, true,
       "SetViewportSize(W,H,w,h) BindEye(0) RefreshMSAA GetEyeDepthTexture(0) BindRenderTarget IsMultisampled "
       "ResolveEyeScaled(0,16) Present(W,H,w,h)"},
      {2, false,
       "SetViewportSize(W,H,w,h) BindEye(0) RefreshMSAA GetEyeDepthTexture(0) BindRenderTarget IsMultisampled "
       "ResolveEye(0) BindEye(1) RefreshMSAA GetEyeDepthTexture(1) BindRenderTarget IsMultisampled ResolveEye(1) "
       "Present(W,H,w,h)"},
  };
  const std::string sizes = std::to_string(m_gl->Width()) + "," + std::to_string(m_gl->Height()) + "," +
                            std::to_string(m_gl->Width() / 2) + "," + std::to_string(m_gl->Height() / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.eyes) + " eyes, MSAA " + (c.msaa ? "on" : "off"));
    m_device->eyes = c.eyes;
    ConfigManager::SetBoolVariable("MSAA", c.msaa);
    m_device->TakeCalls();
    m_app.DrawAll();
    std::string expected = c.expected;
    for (std::size_t at; (at = expected.find("W,H,w,h")) != std::string::npos;) expected.replace(at, 7, sizes);
    EXPECT_EQ(m_device->TakeCalls(), expected);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ApplicationFrameTest, EachEyeGetsItsFieldOfViewAndPose) {
  m_device->eyes = 2;
  m_device->height = 48;
  VF::VR::EyeInfo left;
  left.tanLeft = 1.2f;
  left.tanRight = 0.8f;
  left.tanUp = 0.9f;
  left.tanDown = 1.1f;
  left.eyeMatrix = glm::mat4(1.0f);
  left.eyePosition = glm::vec3(-0.03f, 0.0f, 0.0f);
  VF::VR::EyeInfo right = left;
  right.tanLeft = 0.8f;
  right.tanRight = 1.2f;
  right.tanUp = 0.5f;
  right.tanDown = 0.7f;
  // A pose turned a quarter about Z: the camera looks along the room's -X.
  right.eyeMatrix = glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
  right.eyePosition = glm::vec3(0.03f, 0.0f, 0.0f);
  m_device->records = {left, right};
  m_core->GetVRWorldTransform()->SetTranslation({1.0f, 2.0f, 3.0f});
  m_app.DrawAll();

  // The last eye drawn leaves its frustum, scale and pose behind.
  VF::Camera* camera = m_core->GetCamera();
  EXPECT_FLOAT_EQ(camera->GetPixelsPerRadian(), 48.0f / (std::atan(0.5f) + std::atan(0.7f)));
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  EXPECT_EQ(world->GetMatrix(), right.eyeMatrix);
  EXPECT_EQ(world->GetEyePosition(), right.eyePosition);
  const glm::vec3 eye = camera->GetEye();
  EXPECT_NEAR(eye.x, 1.03f, 1e-6f);
  EXPECT_NEAR(eye.y, 2.0f, 1e-6f);
  EXPECT_NEAR(eye.z, 3.0f, 1e-6f);
  const glm::vec3 direction = camera->GetDirection();
  EXPECT_NEAR(direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
  EXPECT_NEAR(direction.z, -1.0f, 1e-6f);
  // The projection is the asymmetric frustum of the tangents (near 0.07).
  const glm::mat4 p = camera->GetProjection();
  EXPECT_NEAR(p[0][0], 2.0f / (0.8f + 1.2f), 1e-5f);
  EXPECT_NEAR(p[1][1], 2.0f / (0.5f + 0.7f), 1e-5f);
  EXPECT_NEAR(p[2][0], (1.2f - 0.8f) / (0.8f + 1.2f), 1e-5f);
  EXPECT_NEAR(p[2][1], (0.5f - 0.7f) / (0.5f + 0.7f), 1e-5f);
}

// The recording device mirroring both eyes side by side, which keeps the
// camera each view leaves when it is resolved.
class CameraKeepingDevice : public RecordingDevice {
 public:
  struct View {
    glm::vec3 eye{0.0f};
    glm::mat4 projection{1.0f};
    glm::mat4 view{1.0f};
  };
  explicit CameraKeepingDevice(const VF::Camera* camera) : m_camera(camera) {}
  bool GetMirrorBothEyes() override { return true; }
  void ResolveEye(int eye) override {
    RecordingDevice::ResolveEye(eye);
    Keep();
  }
  void ResolveEyeScaled(int eye, int factor) override {
    RecordingDevice::ResolveEyeScaled(eye, factor);
    Keep();
  }
  std::vector<View> resolved;

 private:
  void Keep() { resolved.push_back({m_camera->GetEye(), m_camera->GetProjection(), m_camera->GetView()}); }
  const VF::Camera* m_camera;
};

// Where the laser's ray through the point `q` of one eye's image lands in
// the camera `view`: the image point of the ray's far end, and whether that
// end lies in front of the camera.
struct Landing {
  glm::vec2 point{0.0f};
  bool ahead = false;
};
Landing LaserLanding(MonitorLaser& laser, const VF::ScreenBufferSizes& s, bool rightEye, glm::vec2 q,
                     const CameraKeepingDevice::View& view) {
  // The cursor whose half of the window shows q: each half is one eye's
  // whole image, the window's units run +-width/height across and 1 to -1
  // down.
  const float px = rightEye ? (q.x + 1.0f) / 2.0f : (q.x - 1.0f) / 2.0f;
  const float xn = px * static_cast<float>(s.m_framebufferWidth) / static_cast<float>(s.m_windowHeight);
  const float yn = (q.y * static_cast<float>(s.m_framebufferHeight) + 1.0f) / static_cast<float>(s.m_windowHeight);
  laser.OnMouseMove(xn, yn, s);
  const glm::vec4 clip = view.projection * view.view * glm::vec4(laser.GetRayOrigin() + laser.GetRayDirection(), 1.0f);
  return {glm::vec2(clip) / clip.w, clip.w > 0.0f};
}

TEST_F(ApplicationFrameTest, EachDrawnViewFeedsItsCameraToTheLasersEyeEvenLeftOddRight) {
  auto device = std::make_shared<CameraKeepingDevice>(m_core->GetCamera());
  m_core->GetVRSelector()->SetVR(device);
  m_core->GetVRSelector()->SetState(3);
  // Four views of distinct fields and poses: the laser must end with the
  // cameras of views 2 (left) and 3 (right).
  device->eyes = 4;
  for (int i = 0; i < 4; ++i) {
    VF::VR::EyeInfo info;
    info.tanLeft = 0.7f + 0.1f * static_cast<float>(i);
    info.tanRight = 1.1f - 0.05f * static_cast<float>(i);
    info.tanUp = 0.8f + 0.07f * static_cast<float>(i);
    info.tanDown = 0.9f;
    const float turn = 0.3f * static_cast<float>(i) - 0.4f;
    info.eyeMatrix = glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 0.0f, 1.0f));
    info.eyePosition = glm::vec3(i % 2 == 0 ? -0.032f : 0.032f, 0.01f * static_cast<float>(i), 1.6f);
    device->records.push_back(info);
  }
  m_core->GetVRWorldTransform()->SetTranslation({0.5f, -1.0f, 0.2f});
  m_app.DrawAll();
  ASSERT_EQ(device->resolved.size(), 4u);
  const CameraKeepingDevice::View left = device->resolved[2];
  const CameraKeepingDevice::View right = device->resolved[3];
  ASSERT_GT(glm::length(left.eye - right.eye), 0.01f);
  ASSERT_NE(left.projection, right.projection);

  MonitorLaser* laser = m_core->GetMonitorLaser();
  const VF::ScreenBufferSizes sizes = m_app.GetScreenViewportSize();
  const glm::vec2 q(0.3f, -0.25f);
  Landing landing = LaserLanding(*laser, sizes, false, q, left);
  EXPECT_EQ(laser->GetRayOrigin(), left.eye);
  EXPECT_TRUE(landing.ahead);
  EXPECT_NEAR(landing.point.x, q.x, 1e-4f);
  EXPECT_NEAR(landing.point.y, q.y, 1e-4f);
  landing = LaserLanding(*laser, sizes, true, q, right);
  EXPECT_EQ(laser->GetRayOrigin(), right.eye);
  EXPECT_TRUE(landing.ahead);
  EXPECT_NEAR(landing.point.x, q.x, 1e-4f);
  EXPECT_NEAR(landing.point.y, q.y, 1e-4f);

  // One view feeds the left eye alone: the right keeps the camera it had.
  device->eyes = 1;
  device->records = {device->records[1]};
  device->resolved.clear();
  m_app.DrawAll();
  ASSERT_EQ(device->resolved.size(), 1u);
  const CameraKeepingDevice::View only = device->resolved[0];
  ASSERT_GT(glm::length(only.eye - left.eye), 0.01f);
  landing = LaserLanding(*laser, sizes, false, q, only);
  EXPECT_EQ(laser->GetRayOrigin(), only.eye);
  EXPECT_NEAR(landing.point.x, q.x, 1e-4f);
  EXPECT_NEAR(landing.point.y, q.y, 1e-4f);
  landing = LaserLanding(*laser, sizes, true, q, right);
  EXPECT_EQ(laser->GetRayOrigin(), right.eye);
  EXPECT_NEAR(landing.point.x, q.x, 1e-4f);
  EXPECT_NEAR(landing.point.y, q.y, 1e-4f);

  m_core->GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  m_core->GetVRSelector()->SetState(1);
  m_core->GetVRSelector()->SetVR(m_device);
}

TEST_F(ApplicationFrameTest, DesktopViewKeepsTheCameraDirectionInStepWithTheWorldTurn) {
  // One view: the pose comes from the camera's pitch and the heading from
  // the world's turn, so a camera whose heading is the world's keeps its
  // direction through the frame.
  m_device->eyes = 1;
  VF::Camera* camera = m_core->GetCamera();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const float pi = 3.14159265f;
  for (float turn : {0.0f, 0.7f, -2.0f, 3.0f}) {
    for (float pitch : {0.0f, 0.5f, -1.2f}) {
      SCOPED_TRACE("turn " + std::to_string(turn) + " pitch " + std::to_string(pitch));
      world->SetRotation(turn);
      const float heading = turn + pi / 2;
      const glm::vec3 d(std::cos(pitch) * std::cos(heading), std::cos(pitch) * std::sin(heading), std::sin(pitch));
      camera->SetDirection(d);
      m_app.DrawAll();
      const glm::vec3 after = camera->GetDirection();
      EXPECT_NEAR(after.x, d.x, 2e-5f);
      EXPECT_NEAR(after.y, d.y, 2e-5f);
      EXPECT_NEAR(after.z, d.z, 2e-5f);
      const glm::vec3 up = camera->GetUp();
      EXPECT_GT(up.z, 0.0f) << "the view stays upright";
    }
  }
}

TEST_F(ApplicationFrameTest, FrameLeavesNoQueuedGeometryAndNoCachedProgram) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  renderer->AddVertex({0.0f, 2.0f, 0.0f}, 0.2f, glm::ivec3(255, 0, 0));
  renderer->EndPoints();
  m_app.DrawAll();
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_EQ(renderer->GetPendingStart(), 0);

  // After a frame the next Use of a program binds it again, even when the
  // program cached before the frame is made current: whatever the frame's
  // passes bound is not trusted.
  VF::Shader* text = ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", "");
  ASSERT_NE(text, nullptr);
  text->Use();
  m_app.DrawAll();
  glUseProgram(0);
  text->Use();
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<std::uint32_t>(current), text->GetProgram());
  // Unbound behind the cache's back: the cache must forget it too, or the
  // next test's first Use of this program skips the bind and its uniforms
  // go to no program.
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ApplicationFrameTest, UpdateBlocksInHeadsetModesAndSuspendsWhileStanding) {
  VF::CameraFreeFlightController* controller = m_app.GetCameraController();
  VRSelector* selector = m_core->GetVRSelector();
  const struct {
    int state;
    bool blocked;
  } states[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
  for (const auto& s : states) {
    selector->SetState(s.state);
    m_app.Update(0.01f);
    EXPECT_EQ(controller->IsBlocked(), s.blocked) << "state " << s.state;
  }
  selector->SetState(1);

  // The tracking space decides only when it changes: a suspension set by
  // someone else stays while the device keeps reporting seated.
  const struct {
    int space;
    bool suspended;
  } spaces[] = {{0, true}, {0, true}, {1, false}, {2, false}, {0, true}};
  for (const auto& s : spaces) {
    m_device->trackingSpace = s.space;
    m_app.Update(0.01f);
    EXPECT_EQ(controller->IsSuspended(), s.suspended) << "space " << s.space;
  }
  m_device->trackingSpace = 1;
  m_app.Update(0.01f);
  controller->SetSuspended(true);
  m_app.Update(0.01f);
  EXPECT_TRUE(controller->IsSuspended());

  // The device is updated and hands its input to the toolchain once per
  // update, and the head position reaches the world transform.
  m_device->head = glm::vec3(0.1f, 0.2f, 1.7f);
  m_device->TakeCalls();
  m_app.Update(0.25f);
  EXPECT_EQ(m_device->TakeCalls(), "Update(0.25) ProcessInput(toolchain)");
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetTranslation(glm::vec3(0.0f));
  world->SetRotation(0.0f);
  const glm::vec3 head = world->GetHeadPositionWorld();
  EXPECT_NEAR(head.x, 0.1f, 1e-6f);
  EXPECT_NEAR(head.z, 1.7f, 1e-6f);
}

TEST_F(ApplicationFrameTest, UpdateRunsTheWorldAnimation) {
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetTranslation(glm::vec3(0.0f));
  world->AnimateTranslation(glm::vec3(4.0f, 0.0f, 0.0f));
  for (int i = 0; i < 600 && world->IsAnimating(); ++i) m_app.Update(1.0f / 60.0f);
  EXPECT_FALSE(world->IsAnimating());
  EXPECT_NEAR(world->GetTranslation().x, 4.0f, 1e-5f);
}

TEST_F(ApplicationFrameTest, WithoutADeviceNothingIsDrawnAndNothingFails) {
  m_core->GetVRSelector()->SetVR(nullptr);
  m_app.DrawAll();
  m_app.Update(0.016f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  vxApplication bare;
  bare.DrawAll();
  bare.Update(0.016f);
  bare.SetFOV(1.0f, 1.0f, 1.0f, 1.0f);
  bare.NonGUIDraw(0, false, false, false, 60.0f);
}


// The entries of the frame's passes in the shell's trace (the rest are the
// update's and the managers' own).
std::vector<std::string> FramePasses() {
  static const char* const k_prefixes[] = {
      "device ", "Teleprompter::Draw", "Tablet::PreDrawGui", "MenuStateMachine::OnUIPreRender",
      "MenuStateMachine::OnNarratorUIPreRender", "HUD::PreDrawGUI", "HUD::Draw", "CaptureManager::DoOffScreenRender",
      "CaptureManager::OnScreenRenderDone", "MenuStateMachine::UpdateScreenSize", "MenuStateMachine::OnUIRender",
      "MenuStateMachine::OnNonUIRender", "MultiplayerClient::UpdateHeadTransform", "VRSelector::Draw"};
  std::vector<std::string> passes;
  for (const std::string& entry : ShellTrace::Entries()) {
    for (const char* prefix : k_prefixes) {
      if (entry.rfind(prefix, 0) == 0) {
        passes.push_back(entry);
        break;
      }
    }
  }
  return passes;
}

std::string GlStateAfterFrame() {
  GLint mask = 0, function = 0, reference = 0, valueMask = 0, framebuffer = 0;
  glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
  glGetIntegerv(GL_STENCIL_FUNC, &function);
  glGetIntegerv(GL_STENCIL_REF, &reference);
  glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  std::ostringstream out;
  out << "gl " << int(glIsEnabled(GL_BLEND)) << ' ' << int(glIsEnabled(GL_DEPTH_TEST)) << ' '
      << int(glIsEnabled(GL_CULL_FACE)) << ' ' << int(glIsEnabled(GL_FRAMEBUFFER_SRGB)) << ' ' << (mask & 0xFF) << ' '
      << function << ' ' << reference << ' ' << (valueMask & 0xFF) << ' ' << framebuffer;
  return out.str();
}

TEST_F(ApplicationFrameTest, FramePassesAndTheStateLeftAgreeWithTheModel) {
  auto device = std::make_shared<TracingDevice>();
  m_core->GetVRSelector()->SetVR(device);
  ConfigManager::SetBoolVariable("MSAA", false);
  const bool savedFxaa = ConfigManager::GetBoolVariable("FXAA");
  struct Case {
    int eyes;
    bool iconified;
    int selectorState;  // 2: a head-set mode
    bool drone;
    bool capturing;
    bool fxaa;
  };
  const Case cases[] = {
      {1, false, 0, false, false, false}, {2, false, 0, false, false, false}, {1, true, 0, false, false, false},
      {2, true, 2, false, false, false},  {1, false, 0, true, false, false},  {1, false, 0, true, true, false},
      {1, false, 0, false, false, true},  {2, false, 2, false, false, true},
  };
  const VF::ScreenBufferSizes sizes = m_app.GetScreenViewportSize();
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.eyes) + " " + std::to_string(c.iconified) + " " +
                             std::to_string(c.selectorState == 2) + " " + std::to_string(c.drone) + " " +
                             std::to_string(c.capturing);
    SCOPED_TRACE("eyes iconified headset drone capturing: " + name + (c.fxaa ? ", FXAA" : ""));
    device->eyes = c.eyes;
    m_app.OnIconifyEvent(c.iconified);
    m_core->GetVRSelector()->SetState(c.selectorState);
    DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), c.drone);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), c.capturing);
    ConfigManager::SetBoolVariable("FXAA", c.fxaa);
    // A state the frame must replace where it sets one.
    glEnable(GL_BLEND);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glStencilMask(0x0F);
    glStencilFunc(GL_NEVER, 3, 0x0F);
    ShellTrace::Clear();
    m_app.DrawAll();
    std::vector<std::string> got = FramePasses();
    got.push_back(c.iconified && c.selectorState != 2 ? "gl unchanged" : GlStateAfterFrame());

    std::string output;
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " " +
        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_drawing_model.py") + " " + name + " " +
        std::to_string(sizes.m_framebufferWidth) + " " + std::to_string(sizes.m_framebufferHeight) + " " +
        std::to_string(sizes.m_windowWidth) + " " + std::to_string(sizes.m_windowHeight);
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    EXPECT_EQ(got, TestSupport::NonEmptyLines(output));
    if (c.iconified && c.selectorState != 2) {
      // The frame stopped after the HUD: the stencil is as it was.
      GLint mask = 0;
      glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
      EXPECT_EQ(mask & 0xFF, 0x0F);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  m_app.OnIconifyEvent(false);
  m_core->GetVRSelector()->SetState(1);
  DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), false);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  ConfigManager::SetBoolVariable("FXAA", savedFxaa);
  m_core->GetVRSelector()->SetVR(m_device);
}

TEST_F(ApplicationFrameTest, DesktopViewsAreSixtyDegreesHighAndSetFovScalesByTheViewHeight) {
  m_device->eyes = 1;
  m_device->width = 64;
  m_device->height = 48;
  m_app.DrawAll();
  VF::Camera* camera = m_core->GetCamera();
  // numpy's perspective for 60 degrees and the view's aspect.
  const double f = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
  EXPECT_NEAR(camera->GetProjection()[1][1], f, 1e-5);
  EXPECT_NEAR(camera->GetProjection()[0][0], f * 48.0 / 64.0, 1e-5);
  EXPECT_NEAR(camera->GetPixelsPerRadian(), 48.0 * 3.0 / 3.14159265358979, 1e-3);

  // The tangents of an eye give its frustum and a scale from the view's
  // height: 1000 / (pi/4 + pi/4).
  m_app.SetVRViewportSize({1000, 1000, 1000, 1000});
  m_app.SetFOV(1.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_NEAR(camera->GetPixelsPerRadian(), 636.6198, 1e-3);
  // An empty frustum keeps the last scale.
  m_app.SetFOV(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(camera->GetPixelsPerRadian(), 636.6198, 1e-3);
}

TEST_F(ApplicationFrameTest, FramesThatAreNotDrawnStillDropTheirQueues) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  ASSERT_TRUE(spheres->HasModel());
  // An iconified window stops its frame before the end, a hidden one never
  // draws; the update keeps queueing all the same.
  m_app.OnIconifyEvent(true);
  for (int frame = 0; frame < 10000; ++frame) {
    renderer->AddVertex({0.0f, 2.0f, 0.0f}, 0.2f, glm::ivec3(255, 0, 0));
    renderer->EndPoints();
    spheres->AddInstance(glm::mat4(1.0f), {1.0f, 0.0f, 0.0f, 1.0f});
    if (frame % 2 == 0) m_app.DrawAll();
    m_app.EndFrameStep();
    ASSERT_TRUE(renderer->GetVertices().empty()) << "frame " << frame;
    ASSERT_EQ(spheres->GetInstanceCount(), 0) << "frame " << frame;
  }
  m_app.OnIconifyEvent(false);
}


// The recording device that reads each eye's picture back when it is
// resolved, with the spheres the view left queued.
class EyeReadingDevice : public RecordingDevice {
 public:
  EyeReadingDevice(const PrimativeMeshRenderer* spheres, const VF::Camera* camera)
      : m_spheres(spheres), m_camera(camera) {}
  void ResolveEye(int eye) override {
    RecordingDevice::ResolveEye(eye);
    pictures.push_back(TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height));
    leftQueued.push_back(m_spheres->GetInstanceCount());
    positions.push_back(m_camera->GetEye());
    inverseViewProjections.push_back(glm::inverse(m_camera->GetProjection() * m_camera->GetView()));
  }
  void Forget() {
    pictures.clear();
    leftQueued.clear();
    positions.clear();
    inverseViewProjections.clear();
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<int> leftQueued;
  std::vector<glm::vec3> positions;  // the camera's eye in each view
  std::vector<glm::mat4> inverseViewProjections;

 private:
  const PrimativeMeshRenderer* m_spheres;
  const VF::Camera* m_camera;
};

// Two eyes at the same pose in front of the flip menu: the spheres its
// buttons queue while the first eye draws must not be drawn again, a
// second time over themselves, in the second eye, so both eyes see the same
// picture; spheres queued by the update are drawn in every eye and go with
// the frame step.
TEST_F(ApplicationFrameTest, BothEyesDrawTheSpheresOfTheirOwnViewOnce) {
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  ASSERT_TRUE(spheres->HasModel());
  FlipMenu* menu = m_core->GetFlipMenu();
  ASSERT_NE(menu, nullptr);
  auto device = std::make_shared<EyeReadingDevice>(spheres, m_core->GetCamera());
  device->eyes = 2;
  device->width = 64;
  device->height = 64;
  VF::VR::EyeInfo info;
  // Sixty degrees across, as the sphere model's edge margin takes it.
  info.tanLeft = info.tanRight = info.tanUp = info.tanDown = std::tan(0.5235988f);
  info.eyeMatrix = glm::mat4(1.0f);
  info.eyePosition = glm::vec3(0.0f);
  device->records = {info, info};
  ConfigManager::SetBoolVariable("MSAA", false);
  m_core->GetVRSelector()->SetVR(device);
  m_core->GetVRSelector()->SetState(3);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetTranslation(glm::vec3(0.0f));
  world->SetMatrix(glm::mat4(1.0f));
  // The menu's back (the wrist's -x after its quarter turns) faces the
  // eyes, which look down the room's -z.
  glm::mat4 wrist(1.0f);
  wrist[0] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  wrist[2] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
  wrist[3] = glm::vec4(0.0f, 0.0f, -0.3f - FlipMenu::k_lift, 1.0f);
  menu->SetTransform(wrist);
  menu->Update();
  menu->Update();
  ASSERT_TRUE(menu->IsVisible());

  struct Case {
    const char* what;
    int queuedByUpdate;
  };
  for (const Case& c : {Case{"the menu's spheres alone", 0}, Case{"with two spheres of the update", 2}}) {
    SCOPED_TRACE(c.what);
    spheres->Clear();
    for (int i = 0; i < c.queuedByUpdate; ++i) {
      const glm::mat4 place = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.04f * (i ? 1.0f : -1.0f), 0.05f, -0.4f)),
                                         glm::vec3(0.02f));
      spheres->AddInstance(place, {0.9f, 0.2f, 0.1f, 0.5f});
    }
    device->Forget();
    m_app.DrawAll();
    ASSERT_EQ(device->pictures.size(), 2u);
    EXPECT_EQ(device->leftQueued, std::vector<int>(2, c.queuedByUpdate)) << "a view left its own spheres behind";
    const std::vector<std::uint8_t>& left = device->pictures[0];
    const std::vector<std::uint8_t>& right = device->pictures[1];
    std::size_t differing = 0;
    for (std::size_t i = 0; i < left.size(); ++i) differing += left[i] != right[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "the eyes at one pose see different pictures";
    m_app.EndFrameStep();
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
  }
  // The pictures show the spheres: without the menu the eye sees another one.
  const std::vector<std::uint8_t> withMenu = device->pictures[0];
  menu->SetEnabled(false);
  device->pictures.clear();
  m_app.DrawAll();
  m_app.EndFrameStep();
  menu->SetEnabled(true);
  ASSERT_EQ(device->pictures.size(), 2u);
  EXPECT_NE(device->pictures[0], withMenu) << "the menu was not in view";

  // What each eye sees: the four spheres at the alpha of one layer over the
  // picture the same frame draws without them, as the numpy model of lit,
  // blended spheres has it.
  PrimativeMeshRendererProbe::SetDrawn(spheres, false);
  device->Forget();
  m_app.DrawAll();
  m_app.EndFrameStep();
  const std::vector<std::vector<std::uint8_t>> under = device->pictures;
  PrimativeMeshRendererProbe::SetDrawn(spheres, true);
  device->Forget();
  m_app.DrawAll();
  m_app.EndFrameStep();
  ASSERT_EQ(under.size(), 2u);
  ASSERT_EQ(device->pictures.size(), 2u);
  // The view draws with GL_FRAMEBUFFER_SRGB on: over an sRGB-capable target
  // the blend runs in linear.
  GLint encoding = GL_LINEAR;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                        &encoding);
  const bool srgbTarget = encoding == GL_SRGB;
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    ASSERT_NE(under[eye], device->pictures[eye]) << "no sphere was drawn";
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "under.rgba", std::string(under[eye].begin(), under[eye].end()));
    TestSupport::WriteFileBytes(dir / "pixels.rgba",
                                std::string(device->pictures[eye].begin(), device->pictures[eye].end()));
    std::ostringstream json;
    json << "{\"width\": " << device->width << ", \"height\": " << device->height << ", \"inverse_view_projection\": [";
    for (int i = 0; i < 16; ++i) json << (i ? ", " : "") << glm::value_ptr(device->inverseViewProjections[eye])[i];
    const glm::vec3 at = device->positions[eye];
    json << "], \"eye\": [" << at.x << ", " << at.y << ", " << at.z << "], \"background\": [0, 0, 0, 255], "
         << "\"background_file\": \"" << (dir / "under.rgba").string() << "\", \"sun\": [1, 0, 1], "
         << "\"sun_luminance\": 0.8, \"sky_luminance\": 0.3, \"srgb_target\": " << (srgbTarget ? "true" : "false")
         << ", \"spheres\": [";
    const char* const names[4] = {"GrabMove", "Podium", "CutSurfaces", "Mute"};
    for (int b = 0; b < 4; ++b) {
      const FlipMenuButton* button = menu->GetButton(names[b]);
      ASSERT_NE(button, nullptr) << names[b];
      const glm::vec3 centre(button->GetTransform()[3]);
      // sRGB as a user picks them: the on colour for a checked button.
      const glm::vec3 srgb = button->IsChecked() ? glm::vec3(0.87f, 0.70f, 0.34f) : glm::vec3(0.235f);
      json << (b ? ", " : "") << "{\"centre\": [" << centre.x << ", " << centre.y << ", " << centre.z
           << "], \"radius\": 0.045, \"srgba\": [" << srgb.x << ", " << srgb.y << ", " << srgb.z << ", 0.275]}";
    }
    json << "]}";
    TestSupport::WriteFileBytes(dir / "case.json", json.str());
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   TestSupport::ShellQuote(VOXMIRA_SPHERES_MODEL) + " " +
                                                   TestSupport::ShellQuote((dir / "case.json").string()) + " " +
                                                   TestSupport::ShellQuote((dir / "pixels.rgba").string()),
                                               &output);
    EXPECT_EQ(status, 0) << output;
  }

  m_core->GetVRSelector()->SetState(1);
  m_core->GetVRSelector()->SetVR(m_device);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The display's radial rings, queued while each eye draws the display, the
// same way: both eyes at one pose see one picture, and the rings are in it.
TEST_F(ApplicationFrameTest, BothEyesDrawTheDisplaysRingsOnce) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ASSERT_NE(menus, nullptr);
  VirtualDisplay* display = menus->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  ASSERT_TRUE(spheres->HasModel());
  auto device = std::make_shared<EyeReadingDevice>(spheres, m_core->GetCamera());
  device->eyes = 2;
  device->width = 64;
  device->height = 64;
  VF::VR::EyeInfo info;
  info.tanLeft = info.tanRight = info.tanUp = info.tanDown = std::tan(0.5235988f);
  device->records = {info, info};
  ConfigManager::SetBoolVariable("MSAA", false);
  m_core->GetVRSelector()->SetVR(device);
  m_core->GetVRSelector()->SetState(3);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetTranslation(glm::vec3(0.0f));
  world->SetMatrix(glm::mat4(1.0f));
  auto first = std::make_shared<DesktopController>("first", 0);
  auto second = std::make_shared<DesktopController>("second", 1);
  display->SetControllers(first, second);
  display->SetViewVisible(12, true);
  display->SetViewVisible(13, true);
  // Rings in front of the eyes, which look down the room's -z; the ring's
  // frame scales its unit spheres, as a controller's does.
  const auto ringAt = [](float x) {
    return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, -0.5f)), glm::vec3(0.05f));
  };
  display->SetRadialTransform(ringAt(-0.12f), true);
  display->SetRadialTransform(ringAt(0.12f), false);
  display->SetSelectedRadial(2, true);
  menus->SetIsMenuOpen(true, false);

  std::vector<std::vector<std::uint8_t>> withRings;
  for (const int sections : {0xFF, 0}) {
    display->SetActiveRadialSections(true, sections);
    display->SetActiveRadialSections(false, sections);
    device->Forget();
    m_app.DrawAll();
    m_app.EndFrameStep();
    ASSERT_EQ(device->pictures.size(), 2u);
    EXPECT_EQ(device->leftQueued, std::vector<int>(2, 0)) << "a view left its rings behind";
    if (sections != 0) withRings = device->pictures;
  }
  ASSERT_EQ(withRings.size(), 2u);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < withRings[0].size(); ++i) differing += withRings[0][i] != withRings[1][i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "the eyes at one pose see different rings";
  EXPECT_TRUE(withRings[0] != device->pictures[0]) << "no ring was in view";

  menus->SetIsMenuOpen(false, false);
  display->SetControllers(nullptr, nullptr);
  m_core->GetVRSelector()->SetState(1);
  m_core->GetVRSelector()->SetVR(m_device);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ApplicationFrameTest, TwoProjectsAreDrawnBackToFrontTheMainOneFirstOnATie) {
  m_device->eyes = 1;
  auto* main = new NotedProject(m_core, false, "main");
  auto* attached = new NotedProject(m_core, true, "attached");
  m_core->SetProject(main);
  m_core->SetAttachedProject(attached);
  struct Case {
    float mainDistance;
    float attachedDistance;
    std::vector<std::string> order;
  };
  const Case cases[] = {{1.0f, 3.0f, {"project attached", "project main"}},
                        {4.0f, 2.0f, {"project main", "project attached"}},
                        {2.5f, 2.5f, {"project main", "project attached"}}};
  for (const Case& c : cases) {
    // The eye of the frame's view: the world transform's eye in the room.
    m_app.DrawAll();
    const glm::vec3 eye = m_core->GetVRWorldTransform()->GetEyePositionWorld();
    main->GetTransformation()->SetPosition(eye + glm::vec3(0.0f, 0.0f, c.mainDistance));
    attached->GetTransformation()->SetPosition(eye + glm::vec3(c.attachedDistance, 0.0f, 0.0f));
    ShellTrace::Clear();
    m_app.DrawAll();
    std::vector<std::string> order;
    for (const std::string& entry : ShellTrace::Entries()) {
      if (entry.rfind("project ", 0) == 0) order.push_back(entry);
    }
    EXPECT_EQ(order, c.order) << c.mainDistance << " " << c.attachedDistance;
  }
  m_core->SetProject(nullptr);
}

TEST_F(ApplicationFrameTest, ASkyBoxChangeRefreshesTheMenusOnce) {
  struct Listener : VF::EventReceiver<VF::BasicEvents::GUIAction> {
    int refreshes = 0;
    void OnEvent(VF::BasicEvents::GUIAction& e) override {
      if (e.action == "button_octreeTab" && e.argument == "refresh") ++refreshes;
    }
  } listener;
  m_core->GetMenuStateMachine()->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(
      &listener, VF::EventManager::k_allChannels);
  const int saved = ConfigManager::GetIntVariable("skyboxID");
  struct Step {
    int skybox;
    int clientState;
    int refreshes;  // after the frame
  };
  // The first frame draws a sky box for the first time; then only changes
  // count, and none while the session records.
  const Step steps[] = {{0, 0, 1}, {0, 0, 1}, {-1, 0, 2}, {-1, 0, 2}, {0, 3, 2}, {-2, 0, 3}};
  for (const Step& s : steps) {
    ConfigManager::SetIntVariable("skyboxID", s.skybox);
    m_core->GetMultiplayerClient()->SetState(s.clientState);
    m_app.DrawAll();
    EXPECT_EQ(listener.refreshes, s.refreshes) << "sky box " << s.skybox << ", client state " << s.clientState;
  }
  m_core->GetMultiplayerClient()->SetState(0);
  ConfigManager::SetIntVariable("skyboxID", saved);
  m_core->GetMenuStateMachine()->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&listener);
}


TEST_F(ApplicationFrameTest, TheSessionsSkyBoxValueIsDecodedWhileItDrivesTheRoom) {
  StateSync::WorldState* shared = m_core->GetWorldState();
  ASSERT_NE(shared, nullptr);
  RoomManager* room = m_core->GetRoom();
  const int saved = ConfigManager::GetIntVariable("skyboxID");
  ConfigManager::SetIntVariable("skyboxID", 0);
  struct Case {
    int clientState;
    int narrationState;
    int shared;
    bool roomOn;
    bool passthrough;
    int drawn;  // the index the sky box is drawn with
    bool keep;  // floor and display kept
  };
  const Case cases[] = {
      // Bit value 8 keeps the floor and the display and is not an index.
      {2, 0, 9, false, false, 1, true},
      {2, 0, 1, true, false, 1, false},
      {0, 2, 8, true, false, 0, true},
      {0, 3, -1, false, false, -1, false},
      // A connected participant in passthrough sees the green screen.
      {2, 0, 0, true, true, -2, false},
      // Not driven: the configuration's index, the room as it is.
      {0, 0, 9, false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clientState) + " " + std::to_string(c.narrationState) + " " +
                 std::to_string(c.shared));
    room->SetRoomVisibleState(true);
    room->KeepFloorAndTV(false);
    m_core->GetMultiplayerClient()->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narrationState);
    shared->SetSkyboxID(c.shared);
    shared->SetIsRoomOn(c.roomOn);
    shared->SetIsPassthroughModeEnabled(c.passthrough);
    m_app.DrawAll();
    EXPECT_EQ(m_app.GetSkyboxScene()->GetSkyboxIndex(), c.drawn);
    EXPECT_EQ(room->GetKeepTVandFloor(), c.keep);
    const bool driven = c.clientState == 2 || c.narrationState == 2 || c.narrationState == 3;
    EXPECT_EQ(room->GetRoomVisibilityState(), driven ? c.roomOn : true);
  }
  m_core->GetMultiplayerClient()->SetState(0);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  shared->Reset();
  room->SetRoomVisibleState(true);
  ConfigManager::SetIntVariable("skyboxID", saved);
}

}  // namespace

// A thumbnail's one-shot receiver (a saved look's, a report's picture) gets
// one off-screen frame of its size, however many frames are drawn before
// the next update, and the update lets it go; its callback switches the
// thumbnail capture off, as the installers do. A video sink gets a frame
// each time the views are drawn and stays.
TEST_F(ApplicationFrameTest, AThumbnailsOneShotReceiverGetsOneFrameAndTheUpdateLetsItGo) {
  CaptureManager* captures = m_core->GetCaptureManager();
  ASSERT_NE(captures, nullptr);
  m_app.DrawAll();

  std::vector<glm::ivec3> frames;
  captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(
      glm::ivec2(135, 97), false, [&frames, captures](const Raster& frame) {
        frames.push_back(frame.GetSize());
        captures->SetIsThumbnailCapture(false);
      }));
  captures->SetIsThumbnailCapture(true);
  m_app.DrawAll();
  m_app.DrawAll();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], glm::ivec3(135, 97, 1));
  EXPECT_EQ(captures->GetLastRaster().GetSize(), glm::ivec3(135, 97, 1));
  EXPECT_FALSE(captures->GetIsThumbnailCapture());
  EXPECT_NE(captures->GetCaptureReceiver(), nullptr);
  captures->Update(0.01f);
  EXPECT_EQ(captures->GetCaptureReceiver(), nullptr);

  struct VideoReceiver : CaptureReciever {
    void Update(float) override {}
    glm::ivec2 GetSize() override { return {64, 64}; }
    bool IsAlphaNeeded() override { return false; }
    void PushFrame(Raster) override { ++pushed; }
    bool IsFrameNeeded() override { return true; }
    bool IsDone() override { return false; }
    bool IsOffscreen() override { return true; }
    float GetNextFrameTime() override { return -1.0f; }
    int pushed = 0;
  };
  auto video = std::make_shared<VideoReceiver>();
  captures->SetReciever(video);
  m_app.DrawAll();
  m_app.DrawAll();
  captures->Update(0.01f);
  EXPECT_EQ(captures->GetCaptureReceiver(), video);
  EXPECT_EQ(video->pushed, 2);
  captures->SetReciever(nullptr);
}
