#pragma once
// The application object, as far as the scene and text code need it today:
// the start-up steps that give the materials their global lighting and the
// text engine its program, and the input handlers of the window callbacks
// and the host. The frame loop and the rest of the start-up come with the
// application shell.
#include <cstdint>

#include "misc/boundedrecord.h"
#include "vfframework/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

class Core;

class VOXMIRA_API vxApplication {
 public:
  // Run after Core has read the material list (the lighting values land in
  // the globals that list registered) and with a current GL context.
  void Init();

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
  bool m_iconified = false;
  bool m_profilerOverlayShown = false;
  std::uint64_t m_closeOpenedProjectCalls = 0;
  int m_desktopViewWidth = 0;
  int m_desktopViewHeight = 0;
  BoundedRecord<DesktopMouseCall> m_desktopMouseCalls;
};
