#pragma once
// Test stand-in for the pointer code: turns the real window's mouse records
// (moves, left-button presses and releases, wheel steps) into the GUI's
// pointer events for a screen that fills the window, as pointer 0, on the
// same event manager. Canvas units: x from -halfHeight * aspect (left edge)
// to +halfHeight * aspect, y from +halfHeight (top) to -halfHeight, with
// the aspect of the window size each move record carries.
#include <cstdint>

#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace TestSupport {

class WindowPointerAdapter : public VF::EventReceiver<VF::BasicEvents::OnMouseMoveEvent>,
                             public VF::EventReceiver<VF::BasicEvents::OnMouseButtonEvent>,
                             public VF::EventReceiver<VF::BasicEvents::OnScrollEvent> {
 public:
  // Listens on `manager` and emits there with `guiMask`.
  WindowPointerAdapter(VF::EventManager& manager, std::uint64_t guiMask, float halfHeight = 1.0f)
      : m_manager(manager), m_mask(guiMask), m_halfHeight(halfHeight) {
    const std::uint64_t all = VF::EventManager::k_allChannels;
    manager.Subscribe<VF::BasicEvents::OnMouseMoveEvent>(this, all);
    manager.Subscribe<VF::BasicEvents::OnMouseButtonEvent>(this, all);
    manager.Subscribe<VF::BasicEvents::OnScrollEvent>(this, all);
  }

  void OnEvent(const VF::BasicEvents::OnMouseMoveEvent& e) override {
    // A window without extent has no canvas to map onto.
    if (e.width <= 0 || e.height <= 0) return;
    const float w = static_cast<float>(e.width);
    const float h = static_cast<float>(e.height);
    VF::BasicEvents::GUIPointerMove move;
    move.x = (e.x / w * 2.0f - 1.0f) * m_halfHeight * (w / h);
    move.y = (1.0f - e.y / h * 2.0f) * m_halfHeight;
    move.pointer = 0;
    m_manager.Emit(move, m_mask);
  }

  void OnEvent(const VF::BasicEvents::OnMouseButtonEvent& e) override {
    if (e.button != 0 || (e.action != 1 && e.action != 2)) return;
    VF::BasicEvents::GUIPointerButton button;
    button.pressed = e.action == 1;
    button.pointer = 0;
    m_manager.Emit(button, m_mask);
  }

  void OnEvent(const VF::BasicEvents::OnScrollEvent& e) override {
    VF::BasicEvents::GUIScroll scroll;
    scroll.amount = e.offset;
    scroll.pointerBound = true;
    scroll.pointer = 0;
    m_manager.Emit(scroll, m_mask);
  }

 private:
  VF::EventManager& m_manager;
  std::uint64_t m_mask;
  float m_halfHeight;
};

}  // namespace TestSupport
