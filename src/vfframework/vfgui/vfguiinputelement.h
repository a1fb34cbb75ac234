#pragma once
// The receiver plumbing of the GUI elements that take input: one receiver
// per event type in Events joins its channel on Subscribe, with the
// element's mask, and leaves on Unsubscribe the manager it is actually in.
// The manager of the last Subscribe is kept for the events the element
// emits; a manager destroyed meanwhile detaches the receivers, which Target
// notices, so nothing is ever emitted to a manager that is gone.
//
// Rendering thread only, like the event manager.
#include <cstdint>
#include <tuple>

#include "misc/vfexport.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"

namespace VF {
namespace GUI {

template <typename... Events>
class VOXMIRA_API InputElement : public Element, public VF::EventReceiver<Events>... {
 public:
  // Children first, then every receiver joins its channel with `mask`.
  void Subscribe(VF::EventManager* manager, std::uint64_t mask) override {
    m_eventMask = mask;
    Element::Subscribe(manager, mask);
    (VF::Subscribe<Events>(manager, static_cast<VF::EventReceiver<Events>*>(this), mask), ...);
    m_manager = manager;
    m_subscribed = manager != nullptr;
  }
  // Children first, then every receiver leaves. The manager stays set.
  void Unsubscribe() override {
    Element::Unsubscribe();
    (LeaveChannel<Events>(), ...);
    m_subscribed = false;
  }
  // Children first; then input is taken or ignored. Visibility stays.
  void SetActive(bool active) override {
    Element::SetActive(active);
    m_inputEnabled = active;
  }

 protected:
  InputElement() = default;
  // Copies the element's fields and the input switch and manager; the
  // receivers are default-constructed, so a copy is subscribed nowhere and
  // not paused, whatever the original is.
  InputElement(const InputElement& other)
      : VF::EventReceiverBase(),
        Element(other),
        VF::EventReceiver<Events>()...,
        m_inputEnabled(other.m_inputEnabled),
        m_manager(other.m_manager) {}

  // Pointer indices are 0 and 1; events for any other pointer are ignored.
  static bool ValidPointer(std::int32_t pointer) { return pointer == 0 || pointer == 1; }

  // The manager events go to; null when it has gone away meanwhile.
  VF::EventManager* Target() const {
    using First = std::tuple_element_t<0, std::tuple<Events...>>;
    if (m_subscribed && static_cast<const VF::EventReceiver<First>*>(this)->GetEventManager() == nullptr) {
      return nullptr;
    }
    return m_manager;
  }

  bool m_inputEnabled = true;
  VF::EventManager* m_manager = nullptr;

 private:
  template <typename T>
  void LeaveChannel() {
    auto* receiver = static_cast<VF::EventReceiver<T>*>(this);
    VF::Unsubscribe<T>(receiver->GetEventManager(), receiver);
  }

  // Set between Subscribe and Unsubscribe (see Target).
  bool m_subscribed = false;
};

// The receiver sets in use.
using PointerInputElement =
    InputElement<VF::BasicEvents::GUIPointerMove, VF::BasicEvents::GUIPointerButton>;
using PointerScrollInputElement =
    InputElement<VF::BasicEvents::GUIPointerMove, VF::BasicEvents::GUIPointerButton, VF::BasicEvents::GUIScroll>;

}  // namespace GUI
}  // namespace VF
