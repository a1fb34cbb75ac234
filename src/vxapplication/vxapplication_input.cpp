#include <cmath>

#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_profilerHotKey = 100;
constexpr int k_leftButton = 0;
constexpr int k_pressed = 1;
constexpr int k_released = 2;
constexpr int k_escapeKey = 38;

template <typename T>
void Deliver(Core* core, const T& event) {
  if (core) core->GetEventManager()->Send(event, VF::EventManager::k_allChannels);
}

}  // namespace

void vxApplication::OnCharEvent(const VF::BasicEvents::OnCharEvent& event) { Deliver(m_core, event); }

void vxApplication::OnKeyPressed(const VF::BasicEvents::OnKeyEvent& event) {
  // Escape is the way back from a full-screen detach: the detached window
  // covers the host that would otherwise take it back.
  if (event.key == k_escapeKey && event.action == k_released && m_driver && m_driver->IsDetached()) {
    m_driver->RedockIntoHost();
  }
  // The application's other shortcuts (on release) come with the menus.
  Deliver(m_core, event);
}

void vxApplication::OnHotKey(int id) {
  if (id == k_profilerHotKey) m_profilerOverlayShown = !m_profilerOverlayShown;
}

void vxApplication::OnMousePressed(const VF::BasicEvents::OnMouseButtonEvent& event) {
  Deliver(m_core, event);
  if (event.button != k_leftButton) return;
  if (event.action == k_pressed) {
    m_desktopMouseCalls.Add({DesktopMouseCall::Kind::Press, 0.0f, 0.0f});
  } else if (event.action == k_released) {
    m_desktopMouseCalls.Add({DesktopMouseCall::Kind::Release, 0.0f, 0.0f});
  }
}

void vxApplication::OnMouseMove(const VF::BasicEvents::OnMouseMoveEvent& event) {
  Deliver(m_core, event);
  // Relative positions from an empty view would be infinite.
  if (m_desktopViewWidth <= 0 || m_desktopViewHeight <= 0) return;
  if (!std::isfinite(event.x) || !std::isfinite(event.y)) return;
  m_desktopMouseCalls.Add({DesktopMouseCall::Kind::Move, event.x / static_cast<float>(m_desktopViewWidth),
                           event.y / static_cast<float>(m_desktopViewHeight)});
}

void vxApplication::OnScrollEvent(const VF::BasicEvents::OnScrollEvent& event) {
  // The host may send any float; a NaN offset would turn every listener's
  // state into NaN.
  if (!std::isfinite(event.offset)) return;
  Deliver(m_core, event);
  m_desktopMouseCalls.Add({DesktopMouseCall::Kind::Scroll, event.offset, 0.0f});
}

void vxApplication::OnJoystickMove(const VF::BasicEvents::OnJoystickMoveEvent& event) { Deliver(m_core, event); }

void vxApplication::SetDesktopViewSize(int width, int height) {
  m_desktopViewWidth = width;
  m_desktopViewHeight = height;
}
