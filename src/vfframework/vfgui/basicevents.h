#pragma once
// The engine's input records. The window callbacks make them from GLFW's
// reports and a managed host builds them itself, so they are the engine's
// own format: plain structures with fixed int32/float fields, passed by
// constant reference and never kept.
//
// The GUI events further down travel between screen elements and the code
// that owns the screens. Their handlers take them by non-constant reference
// (they declare k_handlersMayModify): one event object goes to every
// receiver of an emission in turn, so a later handler sees what an earlier
// one set (a press taken by a button is not also taken by a draggable).
#include <cstdint>
#include <string>

namespace VF::BasicEvents {

// Engine key codes are 3..64 (see glfwcallbacks.h for the table); the host
// may send others (the fly controller reads 69 and 70).
struct OnKeyEvent {
  std::int32_t key = 0;     // engine key code
  std::int32_t code = 0;    // the GLFW key code it came from
  std::int32_t action = 0;  // 1 pressed, 2 released, 4 repeated
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t reserved3 = 0;
};

struct OnMouseButtonEvent {
  std::int32_t button = 0;  // 0 left, 1 right, 2 middle, -1 any other
  std::int32_t action = 0;  // 1 pressed, 2 released, -1 other
};

// Cursor position in screen coordinates from the top-left corner of the
// window's client area (y downwards), with the window's size at that time.
struct OnMouseMoveEvent {
  float x = 0.0f;
  float y = 0.0f;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct OnScrollEvent {
  float offset = 0.0f;  // vertical wheel offset
  bool flag = true;     // always true from the window layer
  std::int32_t reserved = 0;
};

struct OnCharEvent {
  std::uint32_t codePoint = 0;  // Unicode code point
};

// Sent only by the host (a game pad): side, forward, turn and pitch axes as
// the pad reports them, before any dead zone.
struct OnJoystickMoveEvent {
  float axes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// GUI input: the pointer code sends these in canvas units of the screen
// the pointer is on. Pointer indices are 0 and 1 (two hands or cursors);
// elements ignore any other.
struct GUIPointerMove {
  static constexpr bool k_handlersMayModify = true;
  float x = 0.0f;
  float y = 0.0f;
  std::int32_t pointer = 0;
};

struct GUIPointerButton {
  static constexpr bool k_handlersMayModify = true;
  bool pressed = false;   // true when the button goes down
  bool consumed = false;  // set by the element that took the press
  std::int32_t pointer = 0;
};

struct GUIScroll {
  static constexpr bool k_handlersMayModify = true;
  float amount = 0.0f;        // whole scroll steps; positive raises a slider
  bool pointerBound = false;  // act only where this pointer is over the receiver
  std::int32_t pointer = 0;
};

// A thumbstick held over a display view while its pointer hits it: sent to
// the documents subscribed with that view's mask. Vertical deflections
// arrive every frame, sideways ones one step per flick.
struct ScrollEvent {
  float amount = 0.0f;          // 0.2 × y held up or down, or x for a step
  std::uint8_t touchState = 0;  // the stick's button state (1 touched)
  std::int32_t hand = 0;        // the pointer id of the hit
};

// GUI output: what the elements tell the screen's owner.
struct GUIHover {
  static constexpr bool k_handlersMayModify = true;
  std::string text;
  std::int32_t pointer = 0;
  bool entered = false;  // false when the pointer left
  float value = 0.0f;    // the value under the pointer for value widgets
};

struct GUIPress {
  static constexpr bool k_handlersMayModify = true;
  std::string action;
  std::string argument;
  std::int32_t pointer = 0;
};

struct GUIAction {
  static constexpr bool k_handlersMayModify = true;
  std::string action;
  std::string argument;
  bool checked = false;
  float value = 0.0f;
  float value2 = 0.0f;
  // Emitters that do not say otherwise report an interaction still going on.
  bool inProgress = true;
  std::int32_t pointer = 0;
};

}  // namespace VF::BasicEvents
