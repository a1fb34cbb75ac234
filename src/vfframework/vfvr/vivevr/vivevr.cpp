/*
 * Runs a head set through OpenVR: it starts the runtime, draws each eye into a multisampled
 * target, and turns poses and events into device objects and receiver calls. In a frame, Update
 * waits for poses, BindEye places the eye from the stored head pose, ResolveEye flattens the
 * samples, and Present submits both eyes and mirrors to the window. The device table is indexed by
 * the runtime's device index and shares its controllers with m_devices, while slots A and B are
 * indices into it. Devices are added and removed only during event handling, from the connection
 * flags the last Update stored.
 */
#include "vfframework/vfvr/vivevr/vivevr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/learningmodules/controllerexercise.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfvr/trackingaxes.h"

namespace VF::VR {

namespace {

constexpr const char* k_sourceName = "vfframework\\vfvr\\vivevr\\vivevr";
// Longest string property read; the runtime's own limit.
constexpr std::uint32_t k_maxStringProperty = 32 * 1024;
// Shortest time between two accepted releases of the buttons that ProcessEvent debounces.
constexpr float k_debounceSeconds = 0.2f;

// Binds to a static inside the function, built on first call, so the order in which source files
// initialise their globals does not matter.
const glm::mat4& k_trackingToRoom = TrackingToRoom();

// The runtime stores three rows of four, glm stores columns, so column j is gathered across the
// rows and the missing bottom row 0, 0, 0, 1 is added. The x translation m[0][3] ends up in
// result[3][0].
glm::mat4 ToMat4(const OpenVR::HmdMatrix34& m) {
  glm::mat4 result(1.0f);
  for (int j = 0; j < 4; ++j) result[j] = glm::vec4(m.m[0][j], m.m[1][j], m.m[2][j], j < 3 ? 0.0f : 1.0f);
  return result;
}

glm::mat4 WithoutTranslation(glm::mat4 m) {
  m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  return m;
}

// Runtime ids of button events to button codes.
int DefaultButtonCode(std::uint32_t id) {
  switch (id) {
    case OpenVR::Button_ApplicationMenu: return IController::Menu;
    case OpenVR::Button_Grip: return IController::Grip;
    case OpenVR::Button_A: return IController::AX;
    case OpenVR::Button_Axis0: return IController::Touchpad;
    case OpenVR::Button_Axis1: return IController::Trigger;
    default: return IController::None;
  }
}

// Must agree with WindowsMRController::MapButtons, or an event and the polled button list would
// name the same physical button differently.
int WindowsMRButtonCode(std::uint32_t id) {
  switch (id) {
    case OpenVR::Button_Grip: return IController::Grip;
    case OpenVR::Button_A: return IController::Menu;
    case OpenVR::Button_Axis0: return IController::AX;
    case OpenVR::Button_Axis1: return IController::Trigger;
    case OpenVR::Button_Axis2: return IController::Touchpad;
    default: return IController::None;
  }
}

// Cuts the text to fit and always terminates it when there is room for at least one byte. A buffer
// of 8 takes 7 characters and the terminator.
void CopyBounded(char* buffer, std::size_t bufferSize, const std::string& text) {
  if (buffer == nullptr || bufferSize == 0) return;
  const std::size_t n = std::min(text.size(), bufferSize - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// The pose list gets its full size at once, because Update has the runtime fill
// k_maxTrackedDevices entries and UpdateDevices may read them before the first Update.
ViveVR::ViveVR() : m_poses(OpenVR::k_maxTrackedDevices, OpenVR::TrackedDevicePose{}) { Print(0, "Creating ViveVR"); }

// The GL context must still be current, as the eye targets are deleted here.
ViveVR::~ViveVR() {
  Print(0, "Exiting ViveVR");
  DeleteEyeTarget(m_leftEye);
  DeleteEyeTarget(m_rightEye);
  m_poses.clear();
  m_runtime.Shutdown();
  // The table pointer is dead once the runtime has shut down.
  m_system = nullptr;
  // Others may keep controllers beyond this device; they must stop asking
  // a runtime that is gone.
  for (const ITrackedDevicePtr& device : m_table) {
    // Each controller holds its own copy of the table pointer, which clearing m_system does not
    // reach.
    if (auto controller = std::dynamic_pointer_cast<ViveController>(device)) controller->Detach();
  }
  m_controllerA.reset();
  m_controllerB.reset();
  m_devices.clear();
  for (ITrackedDevicePtr& device : m_table) device.reset();
}

// The two numbers are only printed in the failure log, where they tell this entry point from
// InitReportingError and a runtime failure from a compositor one.
bool ViveVR::Init(int /*width*/, int /*height*/) { return Start(nullptr, 0, 97, 106); }

// The buffer is emptied first and filled only when the runtime itself fails to start. A missing
// compositor shows in the return value and the log, with the buffer left empty.
bool ViveVR::InitReportingError(char* buffer, std::size_t bufferSize) {
  CopyBounded(buffer, bufferSize, std::string());
  return Start(buffer, bufferSize, 127, 136);
}

bool ViveVR::Start(char* buffer, std::size_t bufferSize, int runtimeLine, int compositorLine) {
  OpenVR::InitError error = OpenVR::k_initNone;
  m_system = m_runtime.Init(&error, OpenVR::k_applicationScene);
  if (m_system == nullptr) {
    const std::string description = m_runtime.ErrorDescription(error);
    Print(1, "Unable to init VR runtime: %s", description.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, runtimeLine);
    CopyBounded(buffer, bufferSize, description);
    return false;
  }
  if (Compositor() == nullptr) {
    Print(1, "Compositor initialization failed. See log file for details\n");
    PrintFunc("File:%s\nline:%d\n", k_sourceName, compositorLine);
    return false;
  }
  // ProcessEvent consumes this flag, so the device list is first built when the first event
  // arrives, by which time an Update can have filled the poses.
  m_devicesNeedRefresh = true;
  // Kept for BindEye, which treats types 2 and 3 alike. It therefore does not matter there that
  // telling them apart needs a controller slot that may not be filled yet.
  m_controllerType = GetControllerType();
  if (m_system->GetEyeToHeadTransform != nullptr) {
    const OpenVR::HmdMatrix34 left = m_system->GetEyeToHeadTransform(0);
    const OpenVR::HmdMatrix34 right = m_system->GetEyeToHeadTransform(1);
    // Distance between the eyes from the x translations: -0.032 on the left and 0.032 on the right
    // give 0.064. A value that is not finite leaves the earlier separation in place.
    const float separation = right.m[0][3] - left.m[0][3];
    if (std::isfinite(separation)) m_eyeSeparation = separation;
  }
  return true;
}

OpenVR::CompositorTable* ViveVR::Compositor() { return m_system != nullptr ? m_runtime.Compositor() : nullptr; }

bool ViveVR::IsAvailable() { return m_system != nullptr && Compositor() != nullptr; }

void ViveVR::CreateRenderTargets() {
  // Zeroed first, so that without a runtime the targets are made 0 x 0. Such attachments leave the
  // framebuffer incomplete, and BindEye then skips the eye.
  m_renderWidth = m_renderHeight = 0;
  if (m_system != nullptr) m_system->GetRecommendedRenderTargetSize(&m_renderWidth, &m_renderHeight);
  CreateEyeTarget(m_leftEye);
  CreateEyeTarget(m_rightEye);
}

// Builds a multisampled framebuffer to draw into and a single-sampled one to resolve into. Old
// objects are deleted first, so calling again replaces the target without leaking names.
void ViveVR::CreateEyeTarget(FramebufferDesc& desc) {
  DeleteEyeTarget(desc);
  // The cap of 1048576 keeps the unsigned size positive as a GLsizei; 4294967295 would otherwise
  // turn into -1. Sizes under the cap that the driver cannot provide are caught by the status
  // check.
  const GLsizei w = static_cast<GLsizei>(std::min<std::uint32_t>(m_renderWidth, 1u << 20));
  const GLsizei h = static_cast<GLsizei>(std::min<std::uint32_t>(m_renderHeight, 1u << 20));
  glGenFramebuffers(1, &desc.renderFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, desc.renderFramebuffer);
  glGenTextures(1, &desc.depthTexture);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, desc.depthTexture);
  // Depth and colour must have the same sample count and the same fixed-location setting, or the
  // framebuffer is incomplete. Change the 4 and GL_TRUE in both calls together.
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_DEPTH24_STENCIL8, w, h, GL_TRUE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, desc.depthTexture, 0);
  glGenTextures(1, &desc.renderTexture);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, desc.renderTexture);
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, desc.renderTexture, 0);
  const GLenum renderStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);

  glGenFramebuffers(1, &desc.resolveFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, desc.resolveFramebuffer);
  glGenTextures(1, &desc.resolveTexture);
  glBindTexture(GL_TEXTURE_2D, desc.resolveTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Only level 0 is allocated, and limiting the texture to it keeps it complete whatever filter a
  // reader applies.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, desc.resolveTexture, 0);
  const GLenum resolveStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Sizes the driver refuses leave GL errors behind; the status says it all.
  while (glGetError() != GL_NO_ERROR) {
  }
  desc.complete = renderStatus == GL_FRAMEBUFFER_COMPLETE && resolveStatus == GL_FRAMEBUFFER_COMPLETE;
  if (!desc.complete) {
    Print(2, "VR eye target of %u x %u is incomplete (status 0x%x, 0x%x); that eye is not drawn", m_renderWidth,
          m_renderHeight, renderStatus, resolveStatus);
  }
}

void ViveVR::DeleteEyeTarget(FramebufferDesc& desc) {
  if (desc.renderFramebuffer != 0) glDeleteFramebuffers(1, &desc.renderFramebuffer);
  if (desc.resolveFramebuffer != 0) glDeleteFramebuffers(1, &desc.resolveFramebuffer);
  if (desc.depthTexture != 0) glDeleteTextures(1, &desc.depthTexture);
  if (desc.renderTexture != 0) glDeleteTextures(1, &desc.renderTexture);
  if (desc.resolveTexture != 0) glDeleteTextures(1, &desc.resolveTexture);
  // Resetting the descriptor keeps the deleted names from being bound or deleted a second time.
  desc = FramebufferDesc{};
}

// Binds the eye's target and fills in its size, pose and view tangents. A width and height of 0
// tell the caller to skip the eye, and the other fields are then left as they were.
void ViveVR::BindEye(int eye, EyeInfo& info) {
  const FramebufferDesc& desc = eye == 0 ? m_leftEye : m_rightEye;
  const int w = static_cast<int>(m_renderWidth);
  const int h = static_cast<int>(m_renderHeight);
  if (!desc.complete) {
    // Drawing would land in the window or nowhere; the eye is skipped.
    if (!m_warnedIncompleteEye) Print(2, "VR eye %d has no complete render target; not drawn", eye);
    // One latch serves both eyes, so the log gets a single line instead of one for each frame.
    m_warnedIncompleteEye = true;
    info.width = info.height = 0;
    return;
  }
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_FRAMEBUFFER, desc.renderFramebuffer);
  glViewport(0, 0, w, h);
  info.width = w;
  info.height = h;

  glm::mat4 eyeToHead(1.0f);
  // These types get a plain sideways shift of half the separation, so 0.064 puts the eyes at
  // -0.032 and 0.032 with no rotation. The others use the runtime's full transform, which may also
  // turn the eye.
  if (m_controllerType == 2 || m_controllerType == 3) {
    eyeToHead[3][0] = (eye == 0 ? -0.5f : 0.5f) * m_eyeSeparation;
  } else if (m_system != nullptr) {
    eyeToHead = ToMat4(m_system->GetEyeToHeadTransform(eye));
  }
  // Reads from right to left: eye to head, head to tracking space, then Y up to Z up. The last
  // step takes a tracking point (1, 2, 3) to (1, -3, 2).
  const glm::mat4 p = (k_trackingToRoom * HeadPose()) * eyeToHead;
  info.eyePosition = glm::vec3(p[3]);
  info.eyeMatrix = WithoutTranslation(p);

  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  if (m_system != nullptr) m_system->GetProjectionRaw(eye, &left, &right, &top, &bottom);
  // The raw tangents are signed around the view axis, while EyeInfo takes magnitudes.
  info.tanLeft = std::fabs(left);
  info.tanRight = std::fabs(right);
  // OpenVR's raw projection names the vertical pair the other way round, so its bottom value is
  // the upward tangent and its top value the downward one.
  info.tanUp = std::fabs(bottom);
  info.tanDown = std::fabs(top);
}

void ViveVR::ResolveEye(int eye) {
  const FramebufferDesc& desc = eye == 0 ? m_leftEye : m_rightEye;
  if (!desc.complete) return;
  const int w = static_cast<int>(m_renderWidth);
  const int h = static_cast<int>(m_renderHeight);
  // Keeps sRGB encoding from being applied on the write into the resolve texture. BindEye switches
  // it on again for the next eye.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, desc.renderFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, desc.resolveFramebuffer);
  // A multisample resolve requires source and destination rectangles of the same size, so any
  // scaling is left to the mirror copy in Present.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glEnable(GL_MULTISAMPLE);
}

// This is the multisampled depth texture, so it must be bound as GL_TEXTURE_2D_MULTISAMPLE and
// read sample by sample.
std::uint32_t ViveVR::GetEyeDepthTexture(int eye) { return (eye == 0 ? m_leftEye : m_rightEye).depthTexture; }

glm::vec3 ViveVR::GetHeadPosition() { return glm::vec3((k_trackingToRoom * HeadPose())[3]); }

// Both eyes must have gone through ResolveEye first, because the compositor and the window copy
// read the resolve targets.
void ViveVR::Present(const ScreenBufferSizes& sizes) {
  OpenVR::CompositorTable* compositor = Compositor();
  if (compositor != nullptr) {
    for (int eye = 0; eye < 2; ++eye) {
      const FramebufferDesc& desc = eye == 0 ? m_leftEye : m_rightEye;
      // The runtime takes an OpenGL texture name carried in the pointer's value; it is not an
      // address.
      OpenVR::Texture texture{reinterpret_cast<void*>(static_cast<std::uintptr_t>(desc.resolveTexture)),
                              OpenVR::k_textureOpenGL, OpenVR::k_colorSpaceLinear};
      compositor->Submit(eye, &texture, nullptr, 0);
    }
  }
  const int w = static_cast<int>(m_renderWidth);
  const int h = static_cast<int>(m_renderHeight);
  const int width = sizes.m_framebufferWidth;
  const int height = sizes.m_framebufferHeight;
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_leftEye.resolveFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (m_mirrorBothEyes) {
    glBlitFramebuffer(0, 0, w, h, 0, 0, width / 2, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_rightEye.resolveFramebuffer);
    // Starts at width / 2 and ends at width, so an odd column goes to the right half: a window
    // 1921 wide is split into 960 and 961.
    glBlitFramebuffer(0, 0, w, h, width / 2, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    // The destination is twice the window's height and centred on it, so GL clips the top and
    // bottom quarters of the eye image. At height 1000 it runs from -500 to 1500, and the window
    // shows the middle half.
    glBlitFramebuffer(0, 0, w, h, 0, static_cast<int>(height * -0.5), width, static_cast<int>(height * 1.5),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_MULTISAMPLE);
}

void ViveVR::Update(float seconds) {
  // Saved before the new value is read, so that a change of mode can be seen by comparing the two
  // during this frame.
  m_previousHeadsetMode = m_headsetMode;
  if (m_system != nullptr) {
    std::int32_t error = 0;
    m_headsetMode = m_system->GetInt32TrackedDeviceProperty(0, OpenVR::Prop_HeadsetMode_Int32, &error) == 3;
  }
  // Stops counting once the debounce time is reached, so the timer does not grow without bound.
  if (m_unpressTimer < k_debounceSeconds) m_unpressTimer += seconds;
  OpenVR::CompositorTable* compositor = Compositor();
  if (compositor == nullptr) return;
  // Blocks until the compositor wants the next frame, which paces the caller. It also refreshes
  // the connection flags that UpdateDevices works from.
  compositor->WaitGetPoses(m_poses.data(), OpenVR::k_maxTrackedDevices, nullptr, 0);
  // Device 0 is the head set in OpenVR. Its pose is stored in tracking space and converted where
  // it is used, unlike the device poses below, which are stored in room space. A pose that is not
  // finite leaves the last good one.
  const glm::mat4 head = ToMat4(m_poses[0].mDeviceToAbsoluteTracking);
  if (IsFinite(head)) m_headPose = head;
  for (std::uint32_t index = 0; index < OpenVR::k_maxTrackedDevices; ++index) {
    const ITrackedDevicePtr& device = m_table[index];
    if (!device) continue;
    const glm::mat4 m = k_trackingToRoom * ToMat4(m_poses[index].mDeviceToAbsoluteTracking);
    // A pose the runtime could not compute must not become the device's.
    if (IsFinite(m)) {
      device->SetPosition(glm::vec3(m[3]));
      device->SetOrientation(WithoutTranslation(m));
    }
    // Runs even when the pose was refused, so queued vibration keeps playing while tracking is
    // lost.
    device->Update(seconds);
  }
}

void ViveVR::ProcessInput(IInputReceiver& receiver) {
  if (m_system == nullptr) return;
  OpenVR::Event event{};
  while (m_system->PollNextEvent(&event, sizeof(OpenVR::Event))) {
    ProcessEvent(event, receiver);
    // Cleared so that fields the runtime does not write for the next event cannot carry over from
    // this one.
    event = OpenVR::Event{};
  }
}

// Events that concern no device carry an index beyond the table, which yields null here.
ITrackedDevicePtr ViveVR::GetTrackedDevice(std::uint32_t index) const {
  return index < OpenVR::k_maxTrackedDevices ? m_table[index] : nullptr;
}

void ViveVR::ProcessEvent(const OpenVR::Event& event, IInputReceiver& receiver) {
  // Must come before the device lookup, or the first event would find an empty table and empty
  // slots.
  if (m_devicesNeedRefresh) {
    m_devicesNeedRefresh = false;
    RefreshControllers(receiver);
  }
  const ITrackedDevicePtr device = GetTrackedDevice(event.trackedDeviceIndex);
  IControllerPtr controller = m_controllerA;
  IControllerPtr other = m_controllerB;
  // Only a device in slot B is reported as B. Every other event, including one without a device,
  // goes out with controller A first and B as the other.
  if (device && device == m_controllerB) {
    controller = m_controllerB;
    other = m_controllerA;
  }

  const std::uint32_t id = event.data.controller.button;
  // Relies on the runtime numbering press, unpress, touch and untouch consecutively.
  const bool isButtonEvent = event.eventType >= OpenVR::Event_ButtonPress && event.eventType <= OpenVR::Event_ButtonUntouch;
  bool windowsMR = false;
  // The button field means something only in button events; for the others the code is computed
  // but never passed on.
  int code = DefaultButtonCode(id);
  // The model name takes calls into the runtime, so it is asked for only when a button code
  // depends on it.
  if (device && isButtonEvent) {
    windowsMR = ControllerExercise::IsWindowsMRController(
        GetTrackedDeviceString(static_cast<std::uint32_t>(device->GetDeviceIndex()), OpenVR::Prop_ModelNumber_String));
  }
  if (windowsMR) {
    code = WindowsMRButtonCode(id);
    if (code == IController::AX) {
      // The thumbstick's click counts only while the stick is pushed; the
      // release that ends a counted click counts too. Each controller
      // keeps its own latch, so one hand cannot release the other's.
      auto vive = std::dynamic_pointer_cast<ViveController>(device);
      OpenVR::ControllerState state{};
      const bool read = vive && vive->ReadState(&state);
      // With the stick at (0.3, -0.7) a press passes as AX and sets the latch. A release at the
      // centre then passes once and clears it, and a further release there becomes None.
      if (read && state.rAxis[0].x != 0.0f && state.rAxis[0].y != 0.0f) {
        vive->SetTouchLatch(true);
      } else if (vive && vive->GetTouchLatch() && event.eventType == OpenVR::Event_ButtonUnpress) {
        vive->SetTouchLatch(false);
      } else {
        code = IController::None;
      }
    }
  }

  if (event.eventType == OpenVR::Event_ButtonUnpress &&
      ((code == IController::Grip && GetControllerType() == 1) || (code == IController::Touchpad && windowsMR))) {
    // Drops the release entirely and does not restart the timer. After an accepted release, one
    // 0.05 s later is lost and one 0.25 s later passes. The timer is shared by both controllers.
    if (m_unpressTimer < k_debounceSeconds) return;
    m_unpressTimer = 0.0f;
  }

  switch (event.eventType) {
    case OpenVR::Event_TrackedDeviceActivated:
      Print(0, "VREvent: Tracked device activated");
      RefreshControllers(receiver);
      break;
    case OpenVR::Event_TrackedDeviceDeactivated:
      Print(0, "VREvent: Tracked device deactivated");
      RefreshControllers(receiver);
      break;
    case OpenVR::Event_TrackedDeviceRoleChanged:
      Print(0, "VREvent: Tracked device RoleChanged");
      RefreshControllers(receiver);
      break;
    case OpenVR::Event_TrackedDeviceUpdated:
      Print(0, "VREvent: TrackedDeviceUpdated");
      break;
    case OpenVR::Event_ButtonPress:
      Print(0, "VREvent: ButtonPress");
      // A button without a mapping still reaches the receiver, with the code None.
      receiver.OnPress(controller, other, code);
      break;
    case OpenVR::Event_ButtonUnpress:
      Print(0, "VREvent: ButtonUnpress");
      receiver.OnUnpress(controller, other, code);
      break;
    case OpenVR::Event_ButtonTouch:
      Print(0, "VREvent: ButtonTouch");
      receiver.OnTouch(controller, other, code);
      break;
    case OpenVR::Event_ButtonUntouch:
      Print(0, "VREvent: ButtonUntouch");
      receiver.OnUntouch(controller, other, code);
      break;
    default:
      break;
  }
}

// Brings the device table up to date first, because the slots chosen afterwards are looked up in
// it. The receiver is handed the list and both controllers each time, even when nothing changed.
void ViveVR::RefreshControllers(IInputReceiver& receiver) {
  UpdateDevices();
  auto slot = [this](std::int32_t role) -> std::int32_t {
    if (m_system == nullptr) return -1;
    const std::uint32_t index = m_system->GetTrackedDeviceIndexForControllerRole(role);
    // For a role nobody holds the runtime answers with an index outside the table, which becomes
    // -1, the mark of an empty slot.
    return index < OpenVR::k_maxTrackedDevices ? static_cast<std::int32_t>(index) : -1;
  };
  const std::int32_t left = slot(OpenVR::RoleLeftHand);
  const std::int32_t right = slot(OpenVR::RoleRightHand);
  // Keeps a controller in its slot when the runtime swaps the hands. With A = 3 and B = 4, new
  // roles of left 4 and right 3 match B here, and A is set to 3 again, so nothing moves.
  if (left != -1 && left == m_slotB) {
    m_slotA = right;
  } else if (right != -1 && right == m_slotA) {
    m_slotB = left;
  } else {
    m_slotA = left;
    m_slotB = right;
  }
  // A slot that lost its device loses its controller too: a disconnected
  // controller must not go on receiving events.
  m_controllerA = m_slotA != -1 ? std::dynamic_pointer_cast<IController>(m_table[m_slotA]) : nullptr;
  m_controllerB = m_slotB != -1 ? std::dynamic_pointer_cast<IController>(m_table[m_slotB]) : nullptr;
  receiver.SetControllers(m_devices, m_controllerA, m_controllerB);
}

// Compares the stored connection flags with the table and changes only entries that differ, so a
// controller that stays connected keeps its object and its latch and queued vibration.
void ViveVR::UpdateDevices() {
  for (std::uint32_t index = 0; index < OpenVR::k_maxTrackedDevices; ++index) {
    const bool connected = m_poses[index].bDeviceIsConnected;
    ITrackedDevicePtr& entry = m_table[index];
    if (!connected && entry) {
      // Copied before the entry is reset, as the log line below still needs it.
      const std::string name = entry->GetName();
      m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                     [&](const IControllerPtr& d) { return d.get() == entry.get(); }),
                      m_devices.end());
      // A receiver may still hold this controller, so it is told to stop asking the runtime about
      // an index that another device may take over.
      if (auto vive = std::dynamic_pointer_cast<ViveController>(entry)) vive->Detach();
      entry.reset();
      Print(0, "Removed OpenVR device: %s", name.c_str());
    } else if (connected && !entry) {
      ITrackedDevicePtr device = CreateDevice(index);
      // A device class that is not handled leaves the entry empty, so creation is tried again at
      // the next refresh.
      if (device) {
        if (auto controller = std::dynamic_pointer_cast<IController>(device)) m_devices.push_back(controller);
        entry = device;
        Print(0, "Added OpenVR device: %s", device->GetName().c_str());
      }
    }
  }
}

// Chooses the object by the runtime's device class; the plain devices carry 1 for the head set and
// 3 for a base station, beside the 2 that ViveController reports.
ITrackedDevicePtr ViveVR::CreateDevice(std::uint32_t index) {
  if (m_system == nullptr || index >= OpenVR::k_maxTrackedDevices) return nullptr;
  ITrackedDevicePtr device;
  switch (m_system->GetTrackedDeviceClass(index)) {
    case OpenVR::ClassHMD:
      device = std::make_shared<PlainTrackedDevice>(1);
      break;
    case OpenVR::ClassController:
      // The same model test as in ProcessEvent, so polled buttons and events follow the same
      // mapping.
      if (ControllerExercise::IsWindowsMRController(GetTrackedDeviceString(index, OpenVR::Prop_ModelNumber_String))) {
        device = std::make_shared<WindowsMRController>(m_system, static_cast<std::int32_t>(index));
      } else {
        device = std::make_shared<ViveController>(m_system, static_cast<std::int32_t>(index));
      }
      break;
    case OpenVR::ClassTrackingReference:
      device = std::make_shared<PlainTrackedDevice>(3);
      break;
    default:
      return nullptr;
  }
  device->SetName(GetTrackedDeviceString(index, OpenVR::Prop_RenderModelName_String));
  device->SetDeviceIndex(static_cast<std::int32_t>(index));
  return device;
}

std::string ViveVR::GetTrackedDeviceString(std::uint32_t index, std::int32_t property) {
  if (m_system == nullptr) return std::string();
  std::int32_t error = 0;
  // With no buffer the runtime returns the size needed, terminator included: a three-letter name
  // gives 4. A length of 0 covers a missing property, so the error code is not examined.
  const std::uint32_t length = m_system->GetStringTrackedDeviceProperty(index, property, nullptr, 0, &error);
  if (length == 0) return std::string();
  // The first answer sizes the buffer; a runtime that then writes a longer
  // text is cut at that size, and an unterminated one is terminated.
  const std::uint32_t size = std::min(length, k_maxStringProperty);
  std::vector<char> buffer(size, '\0');
  m_system->GetStringTrackedDeviceProperty(index, property, buffer.data(), size, &error);
  buffer[size - 1] = '\0';
  // Ends at the first terminator, so padding behind a shorter text does not become part of the
  // string.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

int ViveVR::GetTrackingSpace() {
  OpenVR::CompositorTable* compositor = Compositor();
  if (compositor == nullptr) return Seated;
  switch (compositor->GetTrackingSpace()) {
    case OpenVR::UniverseStanding: return Standing;
    case OpenVR::UniverseRawAndUncalibrated: return Raw;
    default: return Seated;
  }
}

// Maps the head set's manufacturer name to a type code. An unknown name, or the empty one returned
// when there is no runtime, gives 4.
int ViveVR::GetControllerType() {
  const std::string manufacturer = GetTrackedDeviceString(0, OpenVR::Prop_ManufacturerName_String);
  if (manufacturer == "HTC") return 0;
  if (manufacturer == "WindowsMR") {
    // Either hand will do for the model test; slot B is preferred, and with both slots empty the
    // model is an empty string.
    const std::int32_t slot = m_slotB != -1 ? m_slotB : m_slotA;
    const std::string model =
        slot != -1 ? GetTrackedDeviceString(static_cast<std::uint32_t>(slot), OpenVR::Prop_ModelNumber_String)
                   : std::string();
    return ControllerExercise::IsWindowsMRController(model) ? 3 : 2;
  }
  if (manufacturer == "Oculus") return 1;
  return 4;
}

std::string ViveVR::GetControllerModelName(bool rightHand) {
  const std::int32_t slot = rightHand ? m_slotB : m_slotA;
  if (slot == -1) return std::string();
  return GetTrackedDeviceString(static_cast<std::uint32_t>(slot), OpenVR::Prop_ModelNumber_String);
}

// The runtime reports the wear sensor as a button bit of device 0. When no state can be read the
// head set counts as not worn.
bool ViveVR::IsHeadsetMounted() {
  if (m_system == nullptr) return false;
  OpenVR::ControllerState state{};
  if (!m_system->GetControllerState(0, &state, sizeof(state))) return false;
  return ((state.ulButtonPressed >> OpenVR::Button_ProximitySensor) & 1u) != 0;
}

// One connected controller answers for both hands, slot A first. Without a controller the answer
// is false, so it can change once one is switched on.
bool ViveVR::HasAButton() {
  const std::int32_t slot = m_slotA != -1 ? m_slotA : m_slotB;
  if (slot == -1 || m_system == nullptr) return false;
  std::int32_t error = 0;
  const std::uint64_t buttons =
      m_system->GetUint64TrackedDeviceProperty(static_cast<std::uint32_t>(slot), OpenVR::Prop_SupportedButtons_Uint64, &error);
  return ((buttons >> OpenVR::Button_A) & 1u) != 0;
}

}  // namespace VF::VR
