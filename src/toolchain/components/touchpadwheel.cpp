#include "toolchain/components/touchpadwheel.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "misc/logging.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr float k_turnRadius = 0.3f;
constexpr float k_deadRadius = 0.01f;
constexpr float k_gain = 0.4f;
constexpr float k_newVelocityShare = 0.3f;
constexpr float k_oldVelocityShare = 0.7f;
constexpr float k_touchBraking = 0.9f;
constexpr float k_inertiaDecay = 0.99f;
constexpr float k_snapLow = 0.49f;
constexpr float k_snapHigh = 0.51f;
constexpr float k_snapSpeed = 2.0f;
constexpr float k_pulseStrength = 0.5f;
constexpr float k_flipStep = 0.1f;
constexpr float k_fullTurn = 6.2831855f;
constexpr float k_pi = 3.14159265f;
constexpr float k_halfPi = 1.57079633f;

bool IsFinite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

TouchpadWheel::TouchpadWheel(int wheels) : m_count(std::clamp(wheels, 1, k_maxWheels)) {}

void TouchpadWheel::Touch(const glm::vec2& position) {
  touching = true;
  if (IsFinite(position) && glm::length(position) > 0.001f) lastDirection = glm::normalize(position);
}

void TouchpadWheel::Update(TouchpadWheel& wheel, const std::shared_ptr<VF::VR::IController>& controller,
                           float seconds) {
  // A first frame or a paused clock has no duration: a turn divided by it
  // would make the velocity, and with it the value, infinite for good.
  const bool timed = std::isfinite(seconds) && seconds > 0.0f;
  const float dt = timed ? seconds : 0.0f;
  const int active = std::clamp(wheel.active, 0, wheel.m_count - 1);

  wheel.delta = 0.0f;
  wheel.turning = false;
  if (wheel.touching && controller && !controller->GetAxes().empty()) {
    const glm::vec2 p = controller->GetAxes()[0];
    const float r = glm::length(p);
    if (IsFinite(p) && std::isfinite(r)) {
      if (r > k_turnRadius) {
        const glm::vec2 u = p / r;
        const glm::vec2 last = wheel.lastDirection;
        // The sine of the signed angle from the last direction to u; both
        // are unit length, but rounding may take it a hair beyond ±1.
        const float sine = std::clamp(u.y * last.x - u.x * last.y, -1.0f, 1.0f);
        wheel.delta += k_gain * std::asin(sine);
        wheel.lastDirection = u;
        wheel.turning = true;
      } else if (r > k_deadRadius) {
        wheel.lastDirection = p / r;
        wheel.velocity[active] *= k_touchBraking;
      }
    }
  }

  wheel.value[active] += wheel.delta;
  if (wheel.turning) {
    // A frame time so short that the turn divided by it overflows is no
    // more a measure of speed than a frame time of zero.
    if (timed) {
      const float filtered = k_newVelocityShare * wheel.delta / dt + k_oldVelocityShare * wheel.velocity[active];
      if (std::isfinite(filtered)) wheel.velocity[active] = filtered;
    }
  } else if (wheel.inertia[active]) {
    wheel.velocity[active] *= k_inertiaDecay;
    wheel.value[active] += dt * wheel.velocity[active];
  }

  for (int i = 0; i < wheel.m_count; ++i) {
    std::int32_t n = wheel.notches[i];
    if (n < 1) {
      if (!wheel.m_warnedNotches) {
        Print(1, "A touchpad dial was given %d notches; it turns with 1 notch instead.", n);
        wheel.m_warnedNotches = true;
      }
      n = 1;
    }
    const float count = static_cast<float>(n);
    const float step = k_fullTurn / count;
    float s = wheel.value[i] / step;
    if (wheel.wrap) {
      s = (count + s) - count * std::floor((count + s) / count);
      // Rounding can land a hair below zero or on n itself.
      if (!(s < count)) s = 0.0f;
      if (s < 0.0f) s = 0.0f;
    } else {
      s = std::clamp(s, 0.0f, count - 1.0f);
    }
    wheel.value[i] = s * step;
    const float whole = std::floor(s);
    if (!wheel.touching) {
      if (s - whole < k_snapLow) wheel.value[i] += k_snapSpeed * dt;
      if (s - whole > k_snapHigh) wheel.value[i] -= k_snapSpeed * dt;
    }
    const auto k = static_cast<std::int32_t>(whole);
    if (controller && k != wheel.notch[i]) {
      wheel.notch[i] = k;
      controller->SetVibration(k_pulseStrength, 0);
      if (wheel.onNotch) wheel.onNotch();
    }
  }

  const float t = wheel.flip;
  const float next = (wheel.requested % 2 != 0) ? std::min(t + k_flipStep, k_pi) : std::max(t - k_flipStep, 0.0f);
  wheel.flip = next;
  if ((t - k_halfPi) * (next - k_halfPi) < 0.0f) wheel.active = std::clamp(wheel.requested, 0, wheel.m_count - 1);
}

int TouchpadWheel::NotchStep(int from, int to, int notches) {
  const int last = notches - 1;
  if ((to < from && !(to == 0 && from == last)) || (from == 0 && to == last)) return 1;
  if ((to > from && !(from == 0 && to == last)) || (to == 0 && from == last)) return -1;
  return 0;
}
