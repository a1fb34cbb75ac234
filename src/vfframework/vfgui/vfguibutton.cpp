/*
 * Turns pointer moves and button events into hover, press and action events for the clickable and
 * draggable GUI elements. The move handlers record per pointer whether it is over the element, and
 * the button handlers rely on that record instead of testing a position, so a move has to arrive
 * before the press it belongs to. Button and CheckBox share the press and release logic of
 * CompletesClick, while the two draggable classes keep drag state of their own. Results leave
 * through the Emit helpers, which send to Target() under m_eventMask.
 */
#include "vfframework/vfgui/vfguibutton.h"

#include <cmath>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/vfgui/vfguielementclasses.h"

namespace VF::GUI {

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIHover;
using VF::BasicEvents::GUIPointerButton;
using VF::BasicEvents::GUIPointerMove;
using VF::BasicEvents::GUIPress;

// The receiver base is default-constructed instead of copied, so a copy takes over the action and
// argument but none of the state that base holds for the source.
PointerElement::PointerElement(const PointerElement& other)
    : VF::EventReceiverBase(),
      PointerInputElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument) {}

// Returns true just for a release that follows a press, both made while the pointer hovers and
// input is enabled. The caller must have checked event.pointer, which indexes m_hovered here. An
// accepted press returns false but leaves m_pressed set, which Button uses to tell it from a
// refused one.
bool PointerElement::CompletesClick(const GUIPointerButton& event) {
  const std::int32_t p = event.pointer;
  if (!m_hovered[p] || !m_inputEnabled) {
    // A release elsewhere cancels the click without an event.
    m_pressed = false;
    return false;
  }
  if (event.pressed) {
    m_pressed = true;
    return false;
  }
  // Cleared before returning, so a second release without a new press is not a click.
  const bool click = m_pressed;
  m_pressed = false;
  return click;
}

void PointerElement::EmitHover(std::int32_t pointer, bool entered) {
  GUIHover event;
  event.text = m_argument;
  event.pointer = pointer;
  event.entered = entered;
  event.value = 0.0f;
  VF::Emit(Target(), event, m_eventMask);
}

void PointerElement::EmitPress(std::int32_t pointer) {
  GUIPress event;
  event.action = m_action;
  event.argument = m_argument;
  event.pointer = pointer;
  VF::Emit(Target(), event, m_eventMask);
}

// The meaning of the values depends on the caller: DraggableWindow puts the pointer's x and y in
// value and value2 and sets inProgress to false when a drag ends, CheckBox reports its new state
// in checked, and the others send zeros.
void PointerElement::EmitAction(const std::string& argument, bool checked, float value, float value2, bool inProgress,
                                std::int32_t pointer) {
  GUIAction event;
  event.action = m_action;
  event.argument = argument;
  event.checked = checked;
  event.value = value;
  event.value2 = value2;
  event.inProgress = inProgress;
  event.pointer = pointer;
  VF::Emit(Target(), event, m_eventMask);
}

// Button

Button::Button(const Button& other) : VF::EventReceiverBase(), PointerElement(other) {}

std::unique_ptr<Element> Button::CopySelf() const { return std::unique_ptr<Element>(new Button(*this)); }

// Hover events go out on changes only: ten moves inside the button emit one enter. When input is
// disabled under a resting pointer, the next move takes the leaving path and emits the leave, so
// listeners see the pair completed.
void Button::OnEvent(GUIPointerMove& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (m_inputEnabled && Inside({event.x, event.y})) {
    const bool entered = !m_hovered[p];
    m_hovered[p] = true;
    if (entered) EmitHover(p, true);
    return;
  }
  const bool left = m_hovered[p];
  m_hovered[p] = false;
  if (left) EmitHover(p, false);
}

void Button::OnEvent(GUIPointerButton& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (CompletesClick(event)) {
    EmitAction(m_argument, false, 0.0f, 0.0f, true, p);
  } else if (event.pressed && m_pressed) {
    EmitPress(p);
  }
}

std::unique_ptr<Element> Button::Create(const ElementSettings&) { return std::make_unique<Button>(); }

void Button::Configure(Element& element, const ElementSettings& settings) {
  auto& button = static_cast<Button&>(element);
  button.m_action = settings.action;
  button.m_argument = settings.argument;
}

// CheckBox

CheckBox::CheckBox(const CheckBox& other)
    : VF::EventReceiverBase(), PointerElement(other), m_enabled(other.m_enabled), m_checked(other.m_checked) {}

std::unique_ptr<Element> CheckBox::CopySelf() const { return std::unique_ptr<Element>(new CheckBox(*this)); }

// The copy constructor copies the two flags without setting the uniforms, so they are brought in
// line with the flags here.
void CheckBox::Subscribe(VF::EventManager* manager, std::uint64_t mask) {
  PointerElement::Subscribe(manager, mask);
  UpdateStateUniforms(m_checked, m_enabled);
}

void CheckBox::OnEvent(GUIPointerMove& event) {
  if (!ValidPointer(event.pointer)) return;
  m_hovered[event.pointer] = m_inputEnabled && Inside({event.x, event.y});
}

void CheckBox::OnEvent(GUIPointerButton& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (CompletesClick(event)) {
    m_checked = !m_checked;
    // The uniforms are set before the action goes out: a handler may read
    // the box or replace its state with SetChecked, and that must win.
    UpdateStateUniforms(m_checked, m_enabled);
    EmitAction(m_argument, m_checked, 0.0f, 0.0f, false, p);
  }
}

void CheckBox::SetChecked(bool checked) {
  m_checked = checked;
  UpdateStateUniforms(m_checked, m_enabled);
}

// Both flags have to change together: m_enabled feeds the uniform that shows the state,
// m_inputEnabled is what the pointer handlers test.
void CheckBox::SetEnabled(bool enabled) {
  m_enabled = enabled;
  m_inputEnabled = enabled;
  UpdateStateUniforms(m_checked, m_enabled);
}

void CheckBox::UpdateStateUniforms(bool checked, bool enabled) {
  SetFloatParameter("u_checked", checked ? 1.0f : 0.0f);
  SetFloatParameter("u_enabled", enabled ? 1.0f : 0.0f);
}

std::unique_ptr<Element> CheckBox::Create(const ElementSettings&) { return std::make_unique<CheckBox>(); }

void CheckBox::Configure(Element& element, const ElementSettings& settings) {
  auto& box = static_cast<CheckBox&>(element);
  box.m_action = settings.action;
  box.m_argument = settings.argument;
  // Goes through SetChecked so that the uniform follows the flag; no action is emitted for the
  // initial state.
  box.SetChecked(settings.checked);
}

// Draggable

Draggable::Draggable(const Draggable& other)
    : VF::EventReceiverBase(),
      PointerElement(other),
      m_dragging(other.m_dragging),
      m_dragPointer(other.m_dragPointer),
      m_dropped(other.m_dropped),
      m_position(other.m_position),
      m_lastPointer(other.m_lastPointer) {}

std::unique_ptr<Element> Draggable::CopySelf() const { return std::unique_ptr<Element>(new Draggable(*this)); }

// The layout still supplies the half size, but its centre is replaced by m_position, otherwise
// each layout would put the element back where it started.
void Draggable::Update(const LayoutInfo& info, float dt, bool) {
  Element::Update(info, dt, false);
  m_centre = m_position;
}

// Tests around m_position because a drag moves that at once, while m_centre follows at the next
// Update. The comparisons are strict: with a centre of 0.5 and a half size of 0.1, 0.59 is inside
// and 0.61 is not. A NaN coordinate fails them and counts as outside.
bool Draggable::InsideAtPosition(const glm::vec2& point) const {
  return std::fabs(m_position.x - point.x) < m_halfSize.x && std::fabs(m_position.y - point.y) < m_halfSize.y &&
         ClipContains(point);
}

void Draggable::OnEvent(GUIPointerMove& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (m_inputEnabled) {
    m_lastPointer = glm::vec2(event.x, event.y);
    // The pointer off the panel (and a position that is not finite) is
    // outside the clip rectangle: the element stays where it was last held.
    if (m_dragging && p == m_dragPointer && std::isfinite(event.x) && std::isfinite(event.y) &&
        ClipContains(m_lastPointer)) {
      // The centre jumps to the pointer, with no grab offset kept: an element held 0.05 right of
      // its centre shifts by that much on the first move.
      m_position = m_lastPointer;
      m_hovered[p] = true;
      return;
    }
    if (InsideAtPosition(m_lastPointer)) {
      m_hovered[p] = true;
      return;
    }
  }
  m_hovered[p] = false;
}

void Draggable::OnEvent(GUIPointerButton& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  // Has to come before the hover test below: a pointer dragged out of the clip rectangle no longer
  // hovers, yet its release must still end the drag.
  if (!event.pressed && m_dragging && p == m_dragPointer) {
    // The holding pointer's release drops it wherever it is.
    const bool click = m_pressed;
    m_pressed = false;
    m_dragging = false;
    m_dropped = true;
    // m_pressed stays set for the whole drag, as events of other pointers return before they reach
    // it, so a drop after a long move emits the action just like a click in place.
    if (click && m_inputEnabled) EmitAction(std::string(), false, 0.0f, 0.0f, true, 0);
    return;
  }
  // While one pointer holds the element, presses and releases of the other are ignored.
  if (m_dragging) return;
  // A press already consumed by another receiver is refused, so overlapping elements are not
  // picked up together.
  if (!m_hovered[p] || !m_inputEnabled || event.consumed) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    m_dragging = true;
    m_dropped = false;
    m_dragPointer = p;
    event.consumed = true;
    return;
  }
  m_pressed = false;
}

std::unique_ptr<Element> Draggable::Create(const ElementSettings&) { return std::make_unique<Draggable>(); }

void Draggable::Configure(Element& element, const ElementSettings& settings) {
  auto& draggable = static_cast<Draggable&>(element);
  draggable.m_action = settings.action;
  draggable.m_argument.clear();
}

// DraggableWindow

DraggableWindow::DraggableWindow(const DraggableWindow& other)
    : VF::EventReceiverBase(),
      PointerElement(other),
      m_dragging{other.m_dragging[0], other.m_dragging[1]},
      m_lastX{other.m_lastX[0], other.m_lastX[1]},
      m_lastY{other.m_lastY[0], other.m_lastY[1]} {}

std::unique_ptr<Element> DraggableWindow::CopySelf() const {
  return std::unique_ptr<Element>(new DraggableWindow(*this));
}

void DraggableWindow::OnEvent(GUIPointerMove& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (!m_inputEnabled) {
    m_hovered[p] = false;
    return;
  }
  const glm::vec2 point(event.x, event.y);
  // Leaving the window ends this pointer's drag. The final action carries the last position
  // recorded inside, not the one outside: after moves to x 0.4 and then out to 0.9, it reports
  // 0.4.
  if (!Contains(point)) {
    m_hovered[p] = false;
    if (m_dragging[p]) {
      m_dragging[p] = false;
      EmitAction(m_argument, false, m_lastX[p], m_lastY[p], false, p);
    }
    return;
  }
  if (!ClipContains(point)) {
    // Over the window but where it is clipped away: no hover, but the drag
    // goes on.
    m_hovered[p] = false;
    return;
  }
  // Recorded only where the window is visible, so the closing action of a drag never reports a
  // clipped point.
  m_lastX[p] = event.x;
  m_lastY[p] = event.y;
  m_hovered[p] = true;
  if (m_dragging[p]) EmitAction(m_argument, false, event.x, event.y, true, p);
}

void DraggableWindow::OnEvent(GUIPointerButton& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  if (!m_hovered[p] || !m_inputEnabled) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    m_dragging[p] = true;
    // Marks the press as taken, so that a Draggable receiving the same event later does not start
    // a drag as well.
    event.consumed = true;
    return;
  }
  const bool click = m_pressed;
  m_pressed = false;
  m_dragging[p] = false;
  // A release has no position taken from its event here; the last hovering move supplies it.
  if (click) EmitAction(m_argument, false, m_lastX[p], m_lastY[p], false, p);
}

std::unique_ptr<Element> DraggableWindow::Create(const ElementSettings&) {
  return std::make_unique<DraggableWindow>();
}

void DraggableWindow::Configure(Element& element, const ElementSettings& settings) {
  auto& window = static_cast<DraggableWindow&>(element);
  window.m_action = settings.action;
  window.m_argument = settings.argument;
}

// A null name or value is logged and nothing is stored; when both are null, the missing name is
// the one reported.
void SetConfigVariableAndSave(const char* name, const bool* value) {
  if (name == nullptr || value == nullptr) {
    Print(2, "A check box setting was not stored: %s", name == nullptr ? "no variable name" : "no value");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // Stores, saves and then calls the change listener when one is set.
  ConfigManager::SetBoolVariable(name, *value);
}

}  // namespace VF::GUI
