#pragma once
// The VR device the application renders through: once per eye it binds a
// render target and says where the eye is and how wide it sees, after the
// eyes it composes or submits the picture, and every frame it reports head
// and controller poses and hands controller events to a receiver. Every
// operation runs on the thread that owns the OpenGL context.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace VF {

// The window's sizes as the application keeps them.
struct ScreenBufferSizes {
  std::int32_t m_framebufferWidth = 0;
  std::int32_t m_framebufferHeight = 0;
  std::int32_t m_windowWidth = 0;
  std::int32_t m_windowHeight = 0;
};

namespace VR {

// What BindEye tells the application about one eye.
struct EyeInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Orientation of the eye in room space; no translation.
  glm::mat4 eyeMatrix{1.0f};
  // The eye's position in room space, or its sideways offset (anaglyph).
  glm::vec3 eyePosition{0.0f};
  // Tangents of the half-angles, all positive.
  float tanLeft = 0.0f;
  float tanRight = 0.0f;
  float tanUp = 0.0f;
  float tanDown = 0.0f;
};

// Receives the controller events of a device (the toolchain).
class VOXMIRA_API IInputReceiver {
 public:
  virtual ~IInputReceiver() = default;
  // `controller` is the one whose input changed, `other` the device's other
  // hand controller; either may be empty. `button` is an
  // IController::Button.
  virtual void OnPress(IControllerPtr controller, IControllerPtr other, int button) = 0;
  virtual void OnUnpress(IControllerPtr controller, IControllerPtr other, int button) = 0;
  virtual void OnTouch(IControllerPtr controller, IControllerPtr other, int button) = 0;
  virtual void OnUntouch(IControllerPtr controller, IControllerPtr other, int button) = 0;
  // The hand controllers changed: `first` is the left hand, `second` the
  // right one.
  virtual void SetControllers(const std::vector<IControllerPtr>& devices, IControllerPtr first,
                              IControllerPtr second) = 0;
};

class VOXMIRA_API IDevice {
 public:
  // Tracking space codes of GetTrackingSpace.
  enum TrackingSpace { Standing = 0, Seated = 1, Raw = 2 };
  // Controller family codes of GetControllerType; the desktop has none.
  static constexpr int k_noControllers = 5;
  static constexpr float k_defaultEyeSeparation = 0.032f;

  IDevice() = default;
  virtual ~IDevice() = default;
  IDevice(const IDevice&) = delete;
  IDevice& operator=(const IDevice&) = delete;

  virtual bool Init(int width, int height) = 0;
  virtual bool IsAvailable() = 0;
  virtual void CreateRenderTargets() = 0;
  virtual void BindEye(int eye, EyeInfo& info) = 0;
  virtual void ResolveEye(int eye) = 0;
  virtual void ResolveEyeScaled(int eye, int /*factor*/) { ResolveEye(eye); }
  virtual std::uint32_t GetEyeDepthTexture(int eye) = 0;
  virtual void SetViewportSize(const ScreenBufferSizes& sizes) = 0;
  virtual void RefreshMSAA() {}
  virtual int GetEyeCount() = 0;
  virtual glm::vec3 GetHeadPosition() = 0;
  virtual void Update(float seconds) = 0;
  virtual void Present(const ScreenBufferSizes& sizes) = 0;
  virtual void ProcessInput(IInputReceiver& receiver) = 0;
  virtual std::vector<IControllerPtr>& GetControllers() = 0;
  virtual int GetTrackingSpace() = 0;
  // The kind of hardware the session's other users are told about; 5 for
  // the desktop devices.
  virtual std::uint8_t GetHardwareType() { return 5; }
  // 2 for the head sets and the anaglyph device, 1 for the flat desktop
  // (null) device: long work that hides the room asks a head-set user to
  // take it off first.
  virtual int GetDeviceType() { return 2; }
  virtual bool IsMultisampled() { return false; }
  virtual void SetMirrorBothEyes(bool /*both*/) {}
  virtual bool GetMirrorBothEyes() { return false; }
  virtual void BindRenderTarget() {}
  virtual int GetControllerType() = 0;
  virtual std::string GetControllerModelName(bool /*rightHand*/) { return std::string(); }
  virtual bool IsHeadsetMounted() { return false; }
  virtual bool GetHeadsetModeFlag() { return false; }
  virtual bool GetPreviousHeadsetModeFlag() { return false; }
  virtual bool HasAButton() { return true; }
  virtual float GetEyeSeparation() { return k_defaultEyeSeparation; }
  virtual int GetCurrentEye() { return m_currentEye; }
  virtual void SetCurrentEye(int eye) { m_currentEye = eye; }

 protected:
  std::int32_t m_currentEye = 0;
};

}  // namespace VR
}  // namespace VF
