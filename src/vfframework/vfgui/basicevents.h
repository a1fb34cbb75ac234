#pragma once
// The engine's input records. The window callbacks make them from GLFW's
// reports and a managed host builds them itself, so they are the engine's
// own format: plain structures with fixed int32/float fields, passed by
// constant reference and never kept.
#include <cstdint>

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

}  // namespace VF::BasicEvents
