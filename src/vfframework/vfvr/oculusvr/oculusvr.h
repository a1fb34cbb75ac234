/*
 * Implements the IDevice interface on one LibOVR session, with a VRTextureBuffer for each eye, a
 * mirror texture read through its own framebuffer, and two shared hand controllers. Several
 * interface calls have fixed answers here: viewport size, MSAA refresh and the window target need
 * no work, and the tracking space is reported as seated. Button state is held as a current and a
 * previous list per hand, which is what DeliverChanges takes to tell the receiver about
 * differences.
 */
#pragma once
// The head-set device of the Oculus runtime: each eye rendered into the
// current image of a swap chain of the session, both submitted as one layer
// paced to the head set's refresh rate, the runtime's mirror texture copied
// to the window, and the two Touch controllers added and removed as their
// tracking comes and goes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/libovrruntime.h"
#include "misc/vfexport.h"
#include "vfframework/vfvr/oculusvr/oculuscontroller.h"
#include "vfframework/vfvr/oculusvr/vftexturebuffer.h"
#include "vfframework/vfvr/vrdevice.h"

namespace VF::VR {

class VOXMIRA_API OculusVR : public IDevice {
 public:
  OculusVR();
  ~OculusVR() override;

  bool Init(int width, int height) override;
  bool IsAvailable() override;
  void CreateRenderTargets() override;
  void BindEye(int eye, EyeInfo& info) override;
  void ResolveEye(int eye) override;
  std::uint32_t GetEyeDepthTexture(int eye) override;
  void SetViewportSize(const ScreenBufferSizes& /*sizes*/) override {}
  void RefreshMSAA() override {}
  void BindRenderTarget() override {}
  int GetEyeCount() override { return 2; }
  glm::vec3 GetHeadPosition() override;
  void Update(float seconds) override;
  void Present(const ScreenBufferSizes& sizes) override;
  void ProcessInput(IInputReceiver& receiver) override;
  // Returns the member list itself, not a copy, so a caller that keeps the reference sees later
  // additions and removals.
  std::vector<IControllerPtr>& GetControllers() override { return m_devices; }
  int GetTrackingSpace() override { return Seated; }
  bool IsMultisampled() override { return false; }
  void SetMirrorBothEyes(bool both) override;
  bool GetMirrorBothEyes() override { return m_mirrorBothEyes; }
  // The same code that ViveVR::GetControllerType gives for this maker's head sets, so callers see
  // one type through either runtime.
  int GetControllerType() override { return 1; }
  std::string GetControllerModelName(bool /*rightHand*/) override { return std::string(); }
  bool IsHeadsetMounted() override;
  bool GetHeadsetModeFlag() override { return false; }
  bool GetPreviousHeadsetModeFlag() override { return false; }
  bool HasAButton() override { return true; }
  float GetEyeSeparation() override;

  void UpdateControllers(const std::uint32_t handStatus[2]);
  // Any eye other than 0 means the right one. The buffer stays owned by this object, and the
  // result is null while none has been created.
  const VRTextureBuffer* GetEyeBuffer(int eye) const { return eye == 0 ? m_left.get() : m_right.get(); }
  std::uint32_t GetMirrorFramebuffer() const { return m_mirrorFramebuffer; }
  std::shared_ptr<OculusController> GetLeftController() const { return m_leftController; }
  std::shared_ptr<OculusController> GetRightController() const { return m_rightController; }

 private:
  void CreateMirrorTexture();
  void DestroyMirrorTexture();
  // Waits until one refresh interval has passed since the last submit.
  void PaceFrame();
  void UpdateController(const std::shared_ptr<OculusController>& controller, const LibOVR::Posef& pose,
                        std::int32_t type, std::vector<std::int32_t>& previous, std::vector<std::int32_t>& current,
                        float seconds);
  void DeliverChanges(const std::shared_ptr<OculusController>& controller,
                      const std::shared_ptr<OculusController>& other, const std::vector<std::int32_t>& previous,
                      const std::vector<std::int32_t>& current, IInputReceiver& receiver);

  LibOVR::EntryPoints m_entryPoints{};
  const LibOVR::EntryPoints* m_entry = nullptr;
  // Each buffer's destructor calls the runtime with the session and entry table it was given, so
  // both buffers must be released before the session is destroyed.
  std::unique_ptr<VRTextureBuffer> m_left;
  std::unique_ptr<VRTextureBuffer> m_right;
  LibOVR::MirrorTexture m_mirrorTexture = nullptr;
  std::uint32_t m_mirrorFramebuffer = 0;
  LibOVR::EyeRenderDesc m_eyeRenderDesc[2]{};
  LibOVR::Posef m_hmdToEyePose[2]{};
  LibOVR::Posef m_eyeRenderPose[2]{};
  LibOVR::Session m_session = nullptr;
  LibOVR::HmdDesc m_hmdDesc{};
  std::int32_t m_mirrorWidth = 0;
  std::int32_t m_mirrorHeight = 0;
  double m_sensorSampleTime = 0.0;
  bool m_mirrorBothEyes = false;
  std::vector<IControllerPtr> m_devices;
  bool m_controllersChanged = false;
  std::shared_ptr<OculusController> m_leftController;
  std::shared_ptr<OculusController> m_rightController;
  // The smallest positive normal double, in effect zero. Measured from it, a clock reading of 5.0
  // s gives 5.0 s elapsed, far more than one refresh interval, so a first frame has nothing to
  // wait for.
  double m_lastSubmitTime = 2.2250738585072014e-308;
  std::vector<std::int32_t> m_leftButtons, m_rightButtons, m_leftPrevious, m_rightPrevious;
  bool m_warnedNoImage = false;
};

}  // namespace VF::VR
