#pragma once
// The head-set device of the OpenVR runtime: both eyes rendered into 4-sample
// targets, resolved and submitted to the compositor, one or both mirrored to
// the window; a table of the tracked devices by their runtime index, and the
// runtime's events turned into controller events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/openvrruntime.h"
#include "misc/vfexport.h"
#include "vfframework/vfvr/vivevr/vivecontroller.h"
#include "vfframework/vfvr/vrdevice.h"

namespace VF::VR {

// One eye's OpenGL names.
struct FramebufferDesc {
  std::uint32_t depthTexture = 0;
  std::uint32_t renderTexture = 0;
  std::uint32_t renderFramebuffer = 0;
  std::uint32_t resolveTexture = 0;
  std::uint32_t resolveFramebuffer = 0;
  // Both framebuffers are complete; an eye that is not is never drawn into.
  bool complete = false;
};

class VOXMIRA_API ViveVR : public IDevice {
 public:
  ViveVR();
  ~ViveVR() override;

  bool Init(int width, int height) override;
  // As Init; a runtime error's text is also copied into `buffer`, cut to
  // `bufferSize` − 1 bytes and always terminated.
  bool InitReportingError(char* buffer, std::size_t bufferSize);
  bool IsAvailable() override;
  void CreateRenderTargets() override;
  void BindEye(int eye, EyeInfo& info) override;
  void ResolveEye(int eye) override;
  std::uint32_t GetEyeDepthTexture(int eye) override;
  void SetViewportSize(const ScreenBufferSizes& /*sizes*/) override {}
  void RefreshMSAA() override {}
  int GetEyeCount() override { return 2; }
  glm::vec3 GetHeadPosition() override;
  void Update(float seconds) override;
  void Present(const ScreenBufferSizes& sizes) override;
  void ProcessInput(IInputReceiver& receiver) override;
  std::vector<IControllerPtr>& GetControllers() override { return m_devices; }
  int GetTrackingSpace() override;
  bool IsMultisampled() override { return true; }
  void SetMirrorBothEyes(bool both) override { m_mirrorBothEyes = both; }
  bool GetMirrorBothEyes() override { return m_mirrorBothEyes; }
  void BindRenderTarget() override {}
  int GetControllerType() override;
  std::string GetControllerModelName(bool rightHand) override;
  bool IsHeadsetMounted() override;
  bool GetHeadsetModeFlag() override { return m_headsetMode; }
  bool GetPreviousHeadsetModeFlag() override { return m_previousHeadsetMode; }
  bool HasAButton() override;
  float GetEyeSeparation() override { return m_eyeSeparation; }

  std::string GetTrackedDeviceString(std::uint32_t index, std::int32_t property);
  ITrackedDevicePtr CreateDevice(std::uint32_t index);
  void UpdateDevices();
  void RefreshControllers(IInputReceiver& receiver);
  void ProcessEvent(const OpenVR::Event& event, IInputReceiver& receiver);

  ITrackedDevicePtr GetTrackedDevice(std::uint32_t index) const;
  std::int32_t GetSlotA() const { return m_slotA; }
  std::int32_t GetSlotB() const { return m_slotB; }
  const FramebufferDesc& GetEyeTarget(int eye) const { return eye == 0 ? m_leftEye : m_rightEye; }
  std::uint32_t GetRenderWidth() const { return m_renderWidth; }
  std::uint32_t GetRenderHeight() const { return m_renderHeight; }
  float GetUnpressTimer() const { return m_unpressTimer; }

 private:
  bool Start(char* buffer, std::size_t bufferSize, int runtimeLine, int compositorLine);
  OpenVR::CompositorTable* Compositor();
  void CreateEyeTarget(FramebufferDesc& desc);
  void DeleteEyeTarget(FramebufferDesc& desc);
  // pose[0] as a room matrix, the last finite one seen.
  glm::mat4 HeadPose() const { return m_headPose; }

  OpenVR::Runtime m_runtime;
  std::int32_t m_controllerType = 0;
  float m_eyeSeparation = 0.063f;
  bool m_mirrorBothEyes = true;
  float m_unpressTimer = 0.0f;
  OpenVR::SystemTable* m_system = nullptr;
  FramebufferDesc m_leftEye;
  FramebufferDesc m_rightEye;
  std::uint32_t m_renderWidth = 0;
  std::uint32_t m_renderHeight = 0;
  std::vector<OpenVR::TrackedDevicePose> m_poses;
  std::array<ITrackedDevicePtr, OpenVR::k_maxTrackedDevices> m_table;
  std::vector<IControllerPtr> m_devices;
  bool m_devicesNeedRefresh = false;
  bool m_headsetMode = false;
  bool m_previousHeadsetMode = false;
  IControllerPtr m_controllerA;
  IControllerPtr m_controllerB;
  std::int32_t m_slotA = -1;
  std::int32_t m_slotB = -1;
  glm::mat4 m_headPose{1.0f};
  bool m_warnedIncompleteEye = false;
};

}  // namespace VF::VR
