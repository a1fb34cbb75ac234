#pragma once
// The GUI elements that answer the pointer: buttons ("Button"), check boxes
// ("CheckBox"), elements the pointer drags about ("Draggable") and windows
// whose screen follows a drag ("DraggableWindow"). Each hit-tests pointer
// positions against its rectangle and clip rectangle, keeps per-pointer
// hover and a pressed flag in the element, and tells the screen's owner
// what happened through hover, press and action events, emitted to the
// manager of its last Subscribe with its event mask. An element that was
// never subscribed gets no input and emits nothing.
//
// Pointer indices are 0 and 1; events for any other pointer are ignored.
// Rendering thread only, like the event manager.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiinputelement.h"

namespace VF {
namespace GUI {

struct ElementSettings;

// What the pointer-driven elements (these four and the radio button) share:
// the two pointer receivers, the input switch, the action and argument of
// their events and the manager they emit to.
class VOXMIRA_API PointerElement : public PointerInputElement {
 public:
  using PointerInputElement::m_inputEnabled;
  std::string m_action;
  std::string m_argument;

 protected:
  PointerElement() = default;
  // Copies the element's and these fields; the copy is subscribed nowhere.
  PointerElement(const PointerElement& other);

  // Inside the element's rectangle and its clip rectangle (strict).
  bool Inside(const glm::vec2& point) const { return Contains(point) && ClipContains(point); }
  // The click logic of buttons, check boxes and radio buttons: a press
  // while hovered by that pointer sets pressed; any button event elsewhere
  // (or while input is off) clears it. True for a release that completes a
  // click; pressed is then cleared. The pointer must be 0 or 1.
  bool CompletesClick(const VF::BasicEvents::GUIPointerButton& event);

  void EmitHover(std::int32_t pointer, bool entered);
  void EmitPress(std::int32_t pointer);
  void EmitAction(const std::string& argument, bool checked, float value, float value2, bool inProgress,
                  std::int32_t pointer);
};

class VOXMIRA_API Button : public PointerElement {
 public:
  Button() = default;
  std::unique_ptr<Element> CopySelf() const override;

  // Hover events while input is enabled and the pointer is inside.
  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  // Press at the press, action at the release, both over the element; a
  // release elsewhere cancels the click silently.
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

  // The loader's construction and attributes ("action", "argument").
  static std::unique_ptr<Element> Create(const ElementSettings& settings);
  static void Configure(Element& element, const ElementSettings& settings);

 protected:
  Button(const Button& other);
};

// Shows its state through the float uniforms "u_checked" and "u_enabled"
// of its material (1 or 0; nothing when the material lacks them).
class VOXMIRA_API CheckBox : public PointerElement {
 public:
  CheckBox() = default;
  std::unique_ptr<Element> CopySelf() const override;
  // As PointerElement::Subscribe, then the uniforms are brought up to date.
  void Subscribe(VF::EventManager* manager, std::uint64_t mask) override;

  // Hover only, no hover events.
  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  // A press and a release over the box toggle it and send an action with
  // the new state.
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

  // No event is sent.
  void SetChecked(bool checked);
  bool IsChecked() const { return m_checked; }
  // Also switches input; SetActive switches input only.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  void UpdateStateUniforms(bool checked, bool enabled);

  // "action", "argument", "checked".
  static std::unique_ptr<Element> Create(const ElementSettings& settings);
  static void Configure(Element& element, const ElementSettings& settings);

  bool m_enabled = true;
  bool m_checked = false;

 protected:
  CheckBox(const CheckBox& other);
};

// Follows the pointer while it is dragged: drawn centred at its position,
// whatever its layout values say; its children are never laid out. A press
// it takes is marked consumed, so that a draggable under it stays put. The
// pointer that pressed it holds it until that pointer's release, wherever
// a move takes the pointer inside the clip rectangle (a quick move leaves
// the small element's box at once).
class VOXMIRA_API Draggable : public PointerElement {
 public:
  Draggable() = default;
  std::unique_ptr<Element> CopySelf() const override;
  // The base layout without the children, then centre := position.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

  glm::vec2 GetPosition() const { return m_position; }
  void SetPosition(const glm::vec2& position) { m_position = position; }
  bool IsDragging() const { return m_dragging; }
  // Ends a drag with no drop.
  void StopDragging() {
    m_dragging = false;
    m_dropped = false;
  }
  // Whether a drag ended with its pointer's release since the last call: a
  // press, the moves and the release can all come between two frames of
  // the element's owner, which then never sees it dragging.
  bool TakeDrop() {
    const bool dropped = m_dropped;
    m_dropped = false;
    return dropped;
  }

  // "action"; the argument is always empty.
  static std::unique_ptr<Element> Create(const ElementSettings& settings);
  static void Configure(Element& element, const ElementSettings& settings);

  bool m_dragging = false;
  // The pointer that holds it while it is dragged.
  std::int32_t m_dragPointer = 0;
  bool m_dropped = false;
  glm::vec2 m_position{0.0f, 0.0f};
  glm::vec2 m_lastPointer{0.0f, 0.0f};

 protected:
  Draggable(const Draggable& other);

 private:
  // Containment around the position instead of the laid-out centre.
  bool InsideAtPosition(const glm::vec2& point) const;
};

// Reports a drag through actions carrying the pointer position; the window
// itself stays where its layout puts it and its screen moves it. A drag
// ends with one action with inProgress false, at the release or when the
// pointer leaves the window.
class VOXMIRA_API DraggableWindow : public PointerElement {
 public:
  DraggableWindow() = default;
  std::unique_ptr<Element> CopySelf() const override;

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

  bool IsDragging(std::int32_t pointer) const { return ValidPointer(pointer) && m_dragging[pointer]; }

  // "action", "argument".
  static std::unique_ptr<Element> Create(const ElementSettings& settings);
  static void Configure(Element& element, const ElementSettings& settings);

  bool m_dragging[2] = {false, false};
  float m_lastX[2] = {0.0f, 0.0f};
  float m_lastY[2] = {0.0f, 0.0f};

 protected:
  DraggableWindow(const DraggableWindow& other);
};

// Stores a check box's state as the bool configuration variable `name`,
// saves the configuration and tells the change listener. A null value is
// refused with a logged error.
VOXMIRA_API void SetConfigVariableAndSave(const char* name, const bool* value);

}  // namespace GUI
}  // namespace VF
