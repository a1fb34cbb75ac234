#pragma once
// The room's light: bright while no project is shown, fading to a dim level
// over three seconds when one opens and back when it closes, or held at a
// configured level when automatic brightness is off. Pure state, so the
// fades can be checked frame by frame without a GL context.
#include <optional>

class RoomBrightness {
 public:
  enum State : int { k_bright = 0, k_dimming = 1, k_dim = 2, k_brightening = 3, k_configured = 4 };

  static constexpr float k_dimLevel = 0.4f;
  static constexpr float k_fadeSeconds = 3.0f;

  // One frame. `configured` is the level to hold while automatic brightness
  // is off. Returns the brightness to apply this frame, if any.
  std::optional<float> Step(float dt, bool automatic, bool projectShown, float configured);

  int GetState() const { return m_state; }
  float GetBrightness() const { return m_brightness; }
  float GetTimer() const { return m_timer; }

 private:
  // An interrupted fade continues from the brightness it had reached.
  void FlipTimer();

  int m_state = k_bright;
  float m_timer = 0.0f;
  float m_brightness = 1.0f;
  bool m_wasConfigured = false;
};
