#pragma once
// Desktop mouse control of the current project, as far as the application
// asks of it today: made on Core's camera, given Core, subscribed to the
// key, scroll, mouse-button and mouse-move events, and told each frame
// whether it is disabled and whether a menu is open. Turning and zooming
// the project come with the projects in the scene; until then the events
// it receives are counted.
#include <cstdint>

#include "misc/coretrace.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;
namespace VF {
class Camera;
}

class ProjectMouseController final : public VF::EventReceiver<VF::BasicEvents::OnKeyEvent>,
                                     public VF::EventReceiver<VF::BasicEvents::OnScrollEvent>,
                                     public VF::EventReceiver<VF::BasicEvents::OnMouseButtonEvent>,
                                     public VF::EventReceiver<VF::BasicEvents::OnMouseMoveEvent> {
 public:
  explicit ProjectMouseController(VF::Camera* camera) : m_camera(camera) { ShellTrace::Add("ProjectMouseController"); }
  // The receiver bases leave the event manager as they are destroyed.
  ~ProjectMouseController() override { ShellTrace::Add("~ProjectMouseController"); }
  ProjectMouseController(const ProjectMouseController&) = delete;
  ProjectMouseController& operator=(const ProjectMouseController&) = delete;

  void SetCore(Core* core) {
    ShellTrace::Add("ProjectMouseController::SetCore");
    m_core = core;
  }
  void SetDisabled(bool disabled) {
    ShellTrace::AddFormat("ProjectMouseController::SetDisabled(%d)", disabled ? 1 : 0);
    m_disabled = disabled;
  }
  void SetMenuOpen(bool open) {
    ShellTrace::AddFormat("ProjectMouseController::SetMenuOpen(%d)", open ? 1 : 0);
    m_menuOpen = open;
  }
  void Update() { ShellTrace::Add("ProjectMouseController::Update"); }

  void OnEvent(const VF::BasicEvents::OnKeyEvent& /*event*/) override { ++m_events; }
  void OnEvent(const VF::BasicEvents::OnScrollEvent& /*event*/) override { ++m_events; }
  void OnEvent(const VF::BasicEvents::OnMouseButtonEvent& /*event*/) override { ++m_events; }
  void OnEvent(const VF::BasicEvents::OnMouseMoveEvent& /*event*/) override { ++m_events; }

  bool IsDisabled() const { return m_disabled; }
  bool IsMenuOpen() const { return m_menuOpen; }
  std::uint64_t GetReceivedEvents() const { return m_events; }
  Core* GetCore() const { return m_core; }
  VF::Camera* GetCamera() const { return m_camera; }

 private:
  Core* m_core = nullptr;
  VF::Camera* m_camera;
  bool m_disabled = false;
  bool m_menuOpen = false;
  std::uint64_t m_events = 0;
};
