#pragma once
// The application object, as far as the scene, text, input and device code
// need it today: the start-up steps that give the camera its clip planes,
// the materials their global lighting, the text engine its program and the
// fly controller its receivers; the input handlers of the window callbacks
// and the host; one frame's update and drawing through the active VR
// device. The rest of the shell's start-up and frame comes with the
// application shell.
#include <cstdint>
#include <memory>

#include "misc/boundedrecord.h"
#include "vfframework/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class ExecutionDriver;
class Toolchain;
namespace VF {
class CameraFreeFlightController;
}

class VOXMIRA_API vxApplication {
 public:
  vxApplication();
  ~vxApplication();
  vxApplication(const vxApplication&) = delete;
  vxApplication& operator=(const vxApplication&) = delete;

  // Run after Core has read the material list (the lighting values land in
  // the globals that list registered) and with a current GL context. With a
  // Core set it also sets the camera's clip planes and up vector and makes
  // the fly controller and the toolchain.
  void Init();

  // One frame's logic, `seconds` the frame time: the world transform's
  // animation, the fly controller (blocked in the head-set modes, suspended
  // while the device tracks a standing user), the device's tracking and
  // controller input, the render statistics and the task manager's frame
  // jobs. Needs Init with a Core.
  void Update(float seconds);
  // One frame of drawing through the active VR device: every eye is bound,
  // given its field of view, drawn and resolved, then the device presents
  // to the window. Without a device or a Core it draws nothing.
  void DrawAll();
  // The scene of one eye: the camera placed from the world transform, then
  // the shared geometry.
  void NonGUIDraw(bool multisampled);
  // The camera's frustum from the four tangents of an eye (left, right,
  // top, bottom) and its pixels per radian from the height of the view
  // being drawn.
  void SetFOV(float left, float right, float top, float bottom);
  // The window's framebuffer and window sizes, handed to the device.
  void SetScreenViewportSize(const VF::ScreenBufferSizes& sizes) { m_screenViewportSizes = sizes; }
  const VF::ScreenBufferSizes& GetScreenViewportSize() const { return m_screenViewportSizes; }
  // The size of the view being drawn (the eye's target).
  const VF::ScreenBufferSizes& GetVRViewportSize() const { return m_vrViewportSizes; }

  // Owned by the application; null before Init.
  VF::CameraFreeFlightController* GetCameraController() const { return m_cameraController.get(); }
  const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }

  // The driver whose window the application draws into (the window layer's
  // re-dock lives there); set by the driver that embeds the application.
  void SetExecutionDriver(ExecutionDriver* driver) { m_driver = driver; }
  ExecutionDriver* GetExecutionDriver() const { return m_driver; }

  // Input handlers: the window callbacks and the host call them on the frame
  // thread. Each passes its record to the listeners of its type through the
  // Core's event manager (all channels); without a Core set they deliver
  // nothing.
  void SetCore(Core* core) { m_core = core; }
  Core* GetCore() const { return m_core; }
  void OnCharEvent(const VF::BasicEvents::OnCharEvent& event);
  void OnKeyPressed(const VF::BasicEvents::OnKeyEvent& event);
  // Hot key 100 (Alt+P, from the host) shows or hides the profiler overlay.
  void OnHotKey(int id);
  // The left button's press and release also go to the desktop mouse.
  void OnMousePressed(const VF::BasicEvents::OnMouseButtonEvent& event);
  // The desktop mouse gets the position divided by the view size; a record
  // with a non-finite position or an empty view reaches only the listeners.
  void OnMouseMove(const VF::BasicEvents::OnMouseMoveEvent& event);
  // A non-finite offset is dropped whole.
  void OnScrollEvent(const VF::BasicEvents::OnScrollEvent& event);
  void OnJoystickMove(const VF::BasicEvents::OnJoystickMoveEvent& event);
  void OnIconifyEvent(bool iconified) { m_iconified = iconified; }
  bool IsIconified() const { return m_iconified; }
  // Closing projects comes with the project shell; until then the calls are
  // recorded.
  void CloseOpenedProject() { ++m_closeOpenedProjectCalls; }
  std::uint64_t GetCloseOpenedProjectCalls() const { return m_closeOpenedProjectCalls; }
  bool IsProfilerOverlayShown() const { return m_profilerOverlayShown; }

  // The view size the desktop mouse positions are relative to, in screen
  // coordinates.
  void SetDesktopViewSize(int width, int height);
  // What the desktop mouse handling was given: it comes with the desktop
  // menus; until then the calls are recorded, newest kept.
  struct DesktopMouseCall {
    enum class Kind { Press, Release, Move, Scroll };
    Kind kind;
    float x;  // Move: relative x; Scroll: the offset
    float y;  // Move: relative y
  };
  const BoundedRecord<DesktopMouseCall>& GetDesktopMouseCalls() const { return m_desktopMouseCalls; }

 private:
  Core* m_core = nullptr;
  ExecutionDriver* m_driver = nullptr;
  std::unique_ptr<VF::CameraFreeFlightController> m_cameraController;
  std::shared_ptr<Toolchain> m_toolchain;
  VF::ScreenBufferSizes m_screenViewportSizes{};
  VF::ScreenBufferSizes m_vrViewportSizes{};
  // Set by the desktop menus while they take the mouse: a drag of the fly
  // controller stops. The menus come later; it stays false until then.
  bool m_frameInputFlag = false;
  // The tracking space seen last; the controller's suspended flag follows
  // its changes. Starts at seated, as the desktop devices report.
  int m_lastTrackingSpace = 1;
  bool m_iconified = false;
  bool m_profilerOverlayShown = false;
  std::uint64_t m_closeOpenedProjectCalls = 0;
  int m_desktopViewWidth = 0;
  int m_desktopViewHeight = 0;
  BoundedRecord<DesktopMouseCall> m_desktopMouseCalls;
};
