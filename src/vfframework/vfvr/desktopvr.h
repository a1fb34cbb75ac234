#pragma once
// The two desktop devices: NullVR draws one plain view into the window,
// AnaglyphVR draws two eyes into one framebuffer through colour masks (left
// red, right green and blue) and copies the pair to the window. Both render
// into a framebuffer of the window's size with its 24 depth and 8 stencil
// bits, multisampled while the "MSAA" setting is on, and hand the receiver
// one pair of desktop controllers after each Init.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;

namespace VF {
class FBO;
}

// The desktop's stand-in for hand controllers: never moves unless told to,
// no buttons pressed, no axes deflected.
class VOXMIRA_API DesktopController : public VF::VR::IController {
 public:
  DesktopController(const char* name, std::int32_t deviceIndex);

  int GetDeviceClass() const override { return 2; }
  void Update(float /*seconds*/) override {}
  void SetPosition(const glm::vec3& position) override { m_position = position; }
  void SetOrientation(const glm::mat4& orientation) override { m_orientation = orientation; }
  const std::vector<glm::vec2>& GetAxes() const override;
  const std::vector<std::int32_t>& GetButtons() const override;
  void SetVibration(float /*strength*/, int /*axis*/) override {}
};

// What the two desktop devices share: the framebuffer, the render size, the
// MSAA state and the controllers.
class VOXMIRA_API DesktopVR : public VF::VR::IDevice {
 public:
  ~DesktopVR() override;

  bool Init(int width, int height) override;
  bool IsAvailable() override { return true; }
  // A render size without pixels (a minimised window) creates nothing.
  void CreateRenderTargets() override;
  std::uint32_t GetEyeDepthTexture(int eye) override;
  void SetViewportSize(const VF::ScreenBufferSizes& sizes) override;
  void RefreshMSAA() override;
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float /*seconds*/) override {}
  void ProcessInput(VF::VR::IInputReceiver& receiver) override;
  std::vector<VF::VR::IControllerPtr>& GetControllers() override { return m_devices; }
  int GetTrackingSpace() override { return Seated; }
  // The form the framebuffer has: after RefreshMSAA that is the "MSAA"
  // setting, and the depth texture's sampler must match it.
  bool IsMultisampled() override { return m_msaa; }
  void BindRenderTarget() override;
  int GetControllerType() override { return k_noControllers; }

  // Pixels to the right that the view's centre is drawn at: the host moves
  // the room aside while the menus take the other side of the window. The
  // frustum keeps its width and height, so nothing in the view grows or
  // shrinks; 0, the default, is the centred view. A shift that is not a
  // number is not taken; the centre stays inside the window.
  void SetViewShift(float pixels);
  float GetViewShift() const { return m_viewShift; }
  // The shift applied to a centred frustum's horizontal tangents: the
  // eyes' own, and the desktop window's camera, which sets its field of
  // view itself.
  void ShiftFrustum(float& tanLeft, float& tanRight) const;

  // The samples of the multisampled form: 16, or fewer where the context
  // offers fewer (asking for more leaves the attachments without storage).
  static int MultisampleCount();

  // The framebuffer the eyes are drawn into (not yet created while its
  // name is VF::FBO::k_noFramebuffer).
  const VF::FBO& GetFramebuffer() const { return *m_framebuffer; }
  int GetRenderWidth() const { return m_renderWidth; }
  int GetRenderHeight() const { return m_renderHeight; }

 protected:
  explicit DesktopVR(const char* name);

  bool HasFramebuffer() const;
  bool HasPixels() const { return m_renderWidth > 0 && m_renderHeight > 0; }
  // Binds the framebuffer to GL_FRAMEBUFFER, or the window while there is
  // none (binding a name never generated is an OpenGL error).
  void BindFramebuffer();
  // Colour blit of (0, 0, width, height) from the framebuffer to the window,
  // nearest filtering; leaves both targets unbound.
  void BlitToWindow(int width, int height);
  // The eyes' tangents for a view of the render size.
  void FillTangents(VF::VR::EyeInfo& info, float verticalTangent) const;

  std::unique_ptr<VF::FBO> m_framebuffer;
  std::vector<VF::VR::IControllerPtr> m_devices;
  VF::VR::IControllerPtr m_leftController;
  VF::VR::IControllerPtr m_rightController;
  int m_renderWidth = 0;
  int m_renderHeight = 0;
  bool m_msaa = false;
  bool m_controllersCreated = false;
  float m_viewShift = 0.0f;

 private:
  const char* m_name;
};

class VOXMIRA_API NullVR : public DesktopVR {
 public:
  static constexpr float k_tangent = 0.83849674f;

  NullVR();
  ~NullVR() override;

  void BindEye(int eye, VF::VR::EyeInfo& info) override;
  void ResolveEye(int eye) override;
  void ResolveEyeScaled(int eye, int factor) override;
  int GetEyeCount() override { return 1; }
  void Present(const VF::ScreenBufferSizes& /*sizes*/) override {}
  int GetDeviceType() override { return 1; }
};

class VOXMIRA_API AnaglyphVR : public DesktopVR {
 public:
  static constexpr float k_tangent = 0.57699645f;
  // Eye separation per unit of distance from the head to the project: the
  // eyes converge on the project (tan of the toe-in angle, times 2).
  static constexpr float k_separationPerDistance = 0.034910105f;
  // Each eye turns inwards by this angle (1 degree).
  static constexpr float k_toeIn = 0.01745328f;

  explicit AnaglyphVR(Core* core);
  ~AnaglyphVR() override;

  void BindEye(int eye, VF::VR::EyeInfo& info) override;
  void ResolveEye(int /*eye*/) override {}
  void ResolveEyeScaled(int /*eye*/, int /*factor*/) override {}
  int GetEyeCount() override { return 2; }
  void Present(const VF::ScreenBufferSizes& sizes) override;
  float GetEyeSeparation() override { return m_eyeSeparation; }

 private:
  Core* m_core;
  float m_eyeSeparation = k_defaultEyeSeparation;
  // The camera as it was before the eyes were drawn; Present puts it back.
  bool m_cameraSaved = false;
  glm::vec3 m_savedEye{0.0f};
  glm::vec3 m_savedDirection{0.0f, 1.0f, 0.0f};
  glm::vec3 m_savedUp{0.0f, 0.0f, 1.0f};
};
