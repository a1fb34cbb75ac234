/*
 * Drives an Oculus headset: Init opens the session that the render targets, the tracking and the
 * submit depend on. In each frame Update samples the head, the hands and the buttons, BindEye and
 * ResolveEye draw and commit one eye at a time, and Present submits both eyes and copies the
 * runtime's mirror texture to the window. The eye poses stored by Update serve both the drawing
 * and the submit, so Update must not run between the two. ProcessInput compares the two newest
 * button samples and should therefore run once per Update.
 */
#include "vfframework/vfvr/oculusvr/oculusvr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfvr/trackingaxes.h"

namespace VF::VR {

namespace {

// Eye buffers beyond this edge are refused by every driver; a runtime
// asking for more is clamped rather than trusted.
constexpr std::int32_t k_maxEyeEdge = 16384;
// The longest a frame waits for its submit slot, however low the refresh
// rate the runtime reports.
constexpr double k_maxFrameWait = 0.1;

// The runtime's texts are fixed-size arrays; the length is capped at the array's size in case one
// has no terminating zero.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

bool IsFinitePose(const LibOVR::Posef& p) {
  return std::isfinite(p.Orientation.x) && std::isfinite(p.Orientation.y) && std::isfinite(p.Orientation.z) &&
         std::isfinite(p.Orientation.w) && std::isfinite(p.Position.x) && std::isfinite(p.Position.y) &&
         std::isfinite(p.Position.z);
}

}  // namespace

OculusVR::OculusVR() { Print(0, "Creating OculusVR"); }

// The mirror texture and the eye buffers were made with the session, so they go before it is
// destroyed. The OpenGL context must still be current if render targets were created; without them
// no OpenGL call is made here.
OculusVR::~OculusVR() {
  Print(0, "Exiting OculusVR");
  DestroyMirrorTexture();
  if (m_mirrorFramebuffer != 0) glDeleteFramebuffers(1, &m_mirrorFramebuffer);
  m_left.reset();
  m_right.reset();
  if (m_session != nullptr) m_entry->ovr_Destroy(m_session);
}

// Returns false when the runtime does not load, does not initialise or gives no session. In each
// case there is no session to work with, and the methods that need one check m_session and do
// nothing.
bool OculusVR::Init(int width, int height) {
  std::string error;
  if (!LibOVR::Load(&m_entryPoints, &error)) {
    m_entry = nullptr;
    Print(1, "Oculus runtime not available: %s", error.c_str());
    return false;
  }
  m_entry = &m_entryPoints;
  if (!LibOVR::Succeeded(m_entry->ovr_Initialize(nullptr))) {
    Print(1, "Oculus runtime not available: it did not initialise");
    return false;
  }
  LibOVR::GraphicsLuid luid{};
  m_session = nullptr;
  // Success with a null session counts as failure too. The runtime was already initialised at this
  // point, so it is shut down again before leaving.
  if (!LibOVR::Succeeded(m_entry->ovr_Create(&m_session, &luid)) || m_session == nullptr) {
    m_session = nullptr;
    m_entry->ovr_Shutdown();
    return false;
  }
  m_hmdDesc = m_entry->ovr_GetHmdDesc(m_session);
  Print(0, "VR Product name: %s", Bounded(m_hmdDesc.ProductName, sizeof(m_hmdDesc.ProductName)).c_str());
  Print(0, "VR Manufacturer: %s", Bounded(m_hmdDesc.Manufacturer, sizeof(m_hmdDesc.Manufacturer)).c_str());
  // Only remembers the size; the mirror texture itself is made in CreateRenderTargets, once its
  // framebuffer exists.
  m_mirrorWidth = width;
  m_mirrorHeight = height;
  m_mirrorBothEyes = true;
  return true;
}

// Asking with a null session describes the connected headset, type 0 meaning none. This works
// without a session but needs the entry points that Init loads.
bool OculusVR::IsAvailable() { return m_entry != nullptr && m_entry->ovr_GetHmdDesc(nullptr).Type != 0; }

void OculusVR::CreateRenderTargets() {
  if (m_session == nullptr) return;
  for (int eye = 0; eye < 2; ++eye) {
    LibOVR::Sizei size = m_entry->ovr_GetFovTextureSize(m_session, eye, m_hmdDesc.DefaultEyeFov[eye], 1.0f);
    // Each edge is doubled, giving four times the pixels the runtime recommends. Clamping to half
    // the limit first keeps the doubling from overflowing: 1344 becomes 2688, 9000 is cut to 8192
    // and becomes 16384, and a negative edge becomes 0.
    size.w = std::clamp(size.w, 0, k_maxEyeEdge / 2) * 2;
    size.h = std::clamp(size.h, 0, k_maxEyeEdge / 2) * 2;
    (eye == 0 ? m_left : m_right) = std::make_unique<VRTextureBuffer>(m_entry, m_session, size);
  }
  // Update copies each eye's offset from the head out of these descriptions.
  for (int eye = 0; eye < 2; ++eye)
    m_eyeRenderDesc[eye] = m_entry->ovr_GetRenderDesc2(m_session, eye, m_hmdDesc.DefaultEyeFov[eye]);
  if (m_mirrorFramebuffer == 0) glGenFramebuffers(1, &m_mirrorFramebuffer);
  CreateMirrorTexture();
  // This is context-wide state: from here on, writes to any sRGB colour attachment are converted
  // from linear values.
  glEnable(GL_FRAMEBUFFER_SRGB);
}

// Makes a mirror texture of the remembered size and attaches it to the mirror framebuffer, which
// must exist by now. A failure is only logged: the texture name stays 0, and attaching 0 leaves
// the framebuffer without a colour image.
void OculusVR::CreateMirrorTexture() {
  if (m_session == nullptr) return;
  LibOVR::MirrorTextureDesc desc{};
  desc.Format = LibOVR::k_format_R8G8B8A8_UNORM_SRGB;
  desc.Width = m_mirrorWidth;
  desc.Height = m_mirrorHeight;
  desc.MiscFlags = 0;
  desc.MirrorOptions = m_mirrorBothEyes ? LibOVR::k_mirrorOptionDefault : LibOVR::k_mirrorOptionLeftEyeOnly;
  m_mirrorTexture = nullptr;
  if (!LibOVR::Succeeded(m_entry->ovr_CreateMirrorTextureWithOptionsGL(m_session, &desc, &m_mirrorTexture)) ||
      m_mirrorTexture == nullptr) {
    m_mirrorTexture = nullptr;
    LibOVR::ErrorInfo info{};
    m_entry->ovr_GetLastErrorInfo(&info);
    Print(0, "ERROR: Failed to create mirror texture: %s", Bounded(info.ErrorString, sizeof(info.ErrorString)).c_str());
  }
  std::uint32_t texture = 0;
  if (m_mirrorTexture != nullptr) m_entry->ovr_GetMirrorTextureBufferGL(m_session, m_mirrorTexture, &texture);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The texture is detached first, so the framebuffer, which outlives it, does not keep a texture
// the runtime has taken back.
void OculusVR::DestroyMirrorTexture() {
  if (m_mirrorTexture == nullptr) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  m_entry->ovr_DestroyMirrorTexture(m_session, m_mirrorTexture);
  m_mirrorTexture = nullptr;
}

void OculusVR::SetMirrorBothEyes(bool both) {
  // The option is fixed when the texture is created. A width of -1 matches no window, so the next
  // Present destroys the mirror and builds it again with the new choice; without a mirror the flag
  // alone is enough.
  if (m_mirrorTexture != nullptr && both != m_mirrorBothEyes) m_mirrorWidth = -1;
  m_mirrorBothEyes = both;
}

void OculusVR::BindEye(int eye, EyeInfo& info) {
  VRTextureBuffer* buffer = (eye == 0 ? m_left : m_right).get();
  if (buffer == nullptr || !buffer->SetAndClearRenderSurface()) {
    // Without an image of the runtime the eye would be drawn into the
    // window; it is skipped instead.
    if (!m_warnedNoImage) Print(2, "VR eye %d has no swap-chain image of the runtime; not drawn", eye);
    m_warnedNoImage = true;
    // The zero size is how the caller learns that this eye must be skipped; the other fields of
    // info are left as they were.
    info.width = info.height = 0;
    return;
  }
  info.width = buffer->GetSize().w;
  info.height = buffer->GetSize().h;
  // The pose is converted to room axes for drawing, while Present hands the runtime the same pose
  // unconverted.
  info.eyeMatrix = OvrToRoom(m_eyeRenderPose[eye].Orientation);
  info.eyePosition = OvrToRoom(m_eyeRenderPose[eye].Position);
  const LibOVR::FovPort& fov = m_hmdDesc.DefaultEyeFov[eye == 0 ? 0 : 1];
  info.tanLeft = fov.LeftTan;
  info.tanRight = fov.RightTan;
  info.tanUp = fov.UpTan;
  info.tanDown = fov.DownTan;
}

void OculusVR::ResolveEye(int eye) {
  VRTextureBuffer* buffer = (eye == 0 ? m_left : m_right).get();
  if (buffer != nullptr) buffer->Commit();
}

std::uint32_t OculusVR::GetEyeDepthTexture(int eye) {
  const VRTextureBuffer* buffer = GetEyeBuffer(eye);
  return buffer != nullptr ? buffer->GetDepthTexture() : 0;
}

// The midpoint between the two eyes in room axes, as of the last Update.
glm::vec3 OculusVR::GetHeadPosition() {
  return (OvrToRoom(m_eyeRenderPose[0].Position) + OvrToRoom(m_eyeRenderPose[1].Position)) * 0.5f;
}

// Measured along the headset's own x axis, so turning the head does not change it: offsets of
// -0.032 and 0.032 give 0.064.
float OculusVR::GetEyeSeparation() { return m_hmdToEyePose[1].Position.x - m_hmdToEyePose[0].Position.x; }

bool OculusVR::IsHeadsetMounted() {
  if (m_session == nullptr) return false;
  LibOVR::SessionStatus status{};
  if (!LibOVR::Succeeded(m_entry->ovr_GetSessionStatus(m_session, &status))) return false;
  return status.HmdMounted != 0;
}

void OculusVR::Update(float seconds) {
  if (m_session == nullptr) return;
  for (int eye = 0; eye < 2; ++eye) m_hmdToEyePose[eye] = m_eyeRenderDesc[eye].HmdToEyePose;
  // Frame index 0 asks for the next frame. The poses are predicted for the moment that frame is
  // shown, not for now.
  const double displayTime = m_entry->ovr_GetPredictedDisplayTime(m_session, 0);
  // Read right before the tracking state, because Present passes it on as the time the poses were
  // sampled.
  m_sensorSampleTime = m_entry->ovr_GetTimeInSeconds();
  const LibOVR::TrackingState tracking = m_entry->ovr_GetTrackingState(m_session, displayTime, 1);
  // A head pose the runtime could not compute leaves the eyes where they were.
  if (IsFinitePose(tracking.HeadPose.ThePose)) {
    LibOVR::CalcEyePoses(tracking.HeadPose.ThePose, m_hmdToEyePose, m_eyeRenderPose);
  }
  // Runs before the two calls below, so a hand that has just appeared gets its pose and buttons in
  // this same Update, and one that has gone is null and skipped.
  UpdateControllers(tracking.HandStatusFlags);
  UpdateController(m_leftController, tracking.HandPoses[0].ThePose, LibOVR::ControllerLTouch, m_leftPrevious,
                   m_leftButtons, seconds);
  UpdateController(m_rightController, tracking.HandPoses[1].ThePose, LibOVR::ControllerRTouch, m_rightPrevious,
                   m_rightButtons, seconds);
}

void OculusVR::UpdateController(const std::shared_ptr<OculusController>& controller, const LibOVR::Posef& pose,
                                std::int32_t type, std::vector<std::int32_t>& previous,
                                std::vector<std::int32_t>& current, float seconds) {
  if (!controller) return;
  controller->UpdatePose(pose);
  // Starts zeroed, so a call that fills in nothing reads as no button pressed.
  LibOVR::InputState state{};
  m_entry->ovr_GetInputState(m_session, type, &state);
  controller->SetInputState(state);
  // The last sample must move to previous before the new one is read, or DeliverChanges would find
  // no difference.
  previous = current;
  current = controller->GetButtons();
  controller->Update(seconds);
}

// Brings the device list in line with the hands whose orientation is tracked: lost ones are
// removed, new ones created. The changed flag describes this Update alone, so ProcessInput has to
// see it before the next one.
void OculusVR::UpdateControllers(const std::uint32_t handStatus[2]) {
  const bool left = (handStatus[0] & LibOVR::k_statusOrientationTracked) != 0;
  const bool right = (handStatus[1] & LibOVR::k_statusOrientationTracked) != 0;
  m_controllersChanged = false;
  // Nothing to do when both hands are tracked and listed, or neither is. With one hand tracked the
  // list is scanned each time, usually without a change.
  if ((left && right && m_devices.size() == 2) || (!left && !right && m_devices.empty())) return;
  bool sawLeft = false;
  bool sawRight = false;
  for (auto it = m_devices.begin(); it != m_devices.end();) {
    const IControllerPtr& device = *it;
    if (device->GetDeviceClass() != 2) {
      ++it;
      continue;
    }
    const bool isRight = device->IsRightHand();
    (isRight ? sawRight : sawLeft) = true;
    if ((isRight && !right) || (!isRight && !left)) {
      // The member is reset before the erase, because device refers to the list element that the
      // erase removes.
      if (isRight && device == m_rightController) m_rightController.reset();
      if (!isRight && device == m_leftController) m_leftController.reset();
      it = m_devices.erase(it);
      m_controllersChanged = true;
    } else {
      ++it;
    }
  }
  if (right && !sawRight) {
    m_rightController = std::make_shared<OculusController>(m_entry, m_session, "right_controller");
    m_devices.push_back(m_rightController);
    // With both lists empty, the first Update fills only the current one, and DeliverChanges waits
    // until both hold six entries. A button already held when the controller appears therefore
    // gives no press event, though letting it go later does give a release.
    m_rightButtons.clear();
    m_rightPrevious.clear();
    m_controllersChanged = true;
  }
  if (left && !sawLeft) {
    m_leftController = std::make_shared<OculusController>(m_entry, m_session, "left_controller");
    m_devices.push_back(m_leftController);
    m_leftButtons.clear();
    m_leftPrevious.clear();
    m_controllersChanged = true;
  }
  VXASSERT(m_devices.size() < 3, "Something went very wrong, more than 2 devices present for Oculus");
}

// Reports each button whose touch or press state differs between the two samples, touch before
// press: going from neither to both gives OnTouch, then OnPress. The index j is the position
// GetButtons stored the entry at. The other controller is null while only one hand is tracked.
void OculusVR::DeliverChanges(const std::shared_ptr<OculusController>& controller,
                              const std::shared_ptr<OculusController>& other, const std::vector<std::int32_t>& previous,
                              const std::vector<std::int32_t>& current, IInputReceiver& receiver) {
  if (!controller || previous.size() != 6 || current.size() != 6) return;
  for (int j = 0; j < 6; ++j) {
    const bool wasTouched = previous[j] & IController::k_touched;
    const bool isTouched = current[j] & IController::k_touched;
    if (wasTouched != isTouched) {
      Print(0, isTouched ? "VREvent: ButtonTouch" : "VREvent: ButtonUntouch");
      if (isTouched) {
        receiver.OnTouch(controller, other, j);
      } else {
        receiver.OnUntouch(controller, other, j);
      }
    }
    const bool wasPressed = previous[j] & IController::k_pressed;
    const bool isPressed = current[j] & IController::k_pressed;
    if (wasPressed != isPressed) {
      Print(0, isPressed ? "VREvent: ButtonPress" : "VREvent: ButtonUnpress");
      if (isPressed) {
        receiver.OnPress(controller, other, j);
      } else {
        receiver.OnUnpress(controller, other, j);
      }
    }
  }
}

void OculusVR::ProcessInput(IInputReceiver& receiver) {
  if (m_leftController || m_rightController) {
    DeliverChanges(m_leftController, m_rightController, m_leftPrevious, m_leftButtons, receiver);
    DeliverChanges(m_rightController, m_leftController, m_rightPrevious, m_rightButtons, receiver);
  }
  // The receiver gets the new set of controllers after the button changes, also when the last one
  // has just gone.
  if (m_controllersChanged) receiver.SetControllers(m_devices, m_leftController, m_rightController);
}

// Waits until one refresh interval has passed since the last submit. At 90 Hz the interval is
// about 11.1 ms, so a frame that comes 4 ms after the last one sleeps about 7.1 ms; one that is
// already late does not wait.
void OculusVR::PaceFrame() {
  const double rate = m_hmdDesc.DisplayRefreshRate;
  double t = m_entry->ovr_GetTimeInSeconds();
  // No pacing for a rate that is not a positive number: waiting for
  // 1 / 0 seconds would never end.
  if (std::isfinite(rate) && rate > 0.0) {
    // A reported rate of 5 Hz would mean 0.2 s and is cut to 0.1 s.
    const double interval = std::min(1.0 / rate, k_maxFrameWait);
    const auto started = std::chrono::steady_clock::now();
    const auto limit = started + std::chrono::duration<double>(interval);
    // The second condition uses the system's steady clock, so the loop ends even if the runtime's
    // clock stands still.
    while (t - m_lastSubmitTime < interval && std::chrono::steady_clock::now() < limit) {
      const double wait = std::clamp(interval - (t - m_lastSubmitTime), 0.0, interval);
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      t = m_entry->ovr_GetTimeInSeconds();
    }
  }
  // Taken after the wait, so the next interval counts from this submit and not from the start of
  // the waiting.
  m_lastSubmitTime = t;
}

void OculusVR::Present(const ScreenBufferSizes& sizes) {
  if (m_session == nullptr) return;
  const std::int32_t width = sizes.m_windowWidth;
  const std::int32_t height = sizes.m_windowHeight;
  // Also true after SetMirrorBothEyes has set the width to -1. Afterwards the mirror and the
  // window have the same size.
  if (m_mirrorWidth != width || m_mirrorHeight != height) {
    DestroyMirrorTexture();
    m_mirrorWidth = width;
    m_mirrorHeight = height;
    CreateMirrorTexture();
  }
  LibOVR::LayerEyeFov layer{};
  layer.Header.Type = LibOVR::k_layerTypeEyeFov;
  layer.Header.Flags = LibOVR::k_layerFlagsHighQualityBottomLeft;
  for (int eye = 0; eye < 2; ++eye) {
    const VRTextureBuffer* buffer = GetEyeBuffer(eye);
    layer.ColorTexture[eye] = buffer != nullptr ? buffer->GetSwapChain() : nullptr;
    const LibOVR::Sizei size = buffer != nullptr ? buffer->GetSize() : LibOVR::Sizei{0, 0};
    layer.Viewport[eye] = LibOVR::Recti{0, 0, size.w, size.h};
    layer.Fov[eye] = m_hmdDesc.DefaultEyeFov[eye];
    // This has to be the pose the eye was drawn with, since the runtime corrects the image for
    // head movement relative to it.
    layer.RenderPose[eye] = m_eyeRenderPose[eye];
  }
  layer.SensorSampleTime = m_sensorSampleTime;
  LibOVR::ViewScaleDesc viewScale{};
  viewScale.HmdToEyePose[0] = m_hmdToEyePose[0];
  viewScale.HmdToEyePose[1] = m_hmdToEyePose[1];
  viewScale.HmdSpaceToWorldScaleInMeters = 500.0f;
  // The wait comes last before the submit, so the time spent building the layer counts towards the
  // interval.
  PaceFrame();
  const LibOVR::LayerHeader* layers[1] = {&layer.Header};
  m_entry->ovr_SubmitFrame2(m_session, 0, &viewScale, layers, 1);

  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The source rectangle runs from the top edge down to 0, which turns the mirror image upside
  // down for OpenGL's bottom-left origin. The sizes match, so nearest filtering copies pixel for
  // pixel.
  glBlitFramebuffer(0, m_mirrorHeight, m_mirrorWidth, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace VF::VR
