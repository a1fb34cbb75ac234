/*
 * Steps a five-state machine once a frame and reports a level during a fade or when the configured
 * one changes. Both fades are linear in one shared timer, and the two resting states wait for
 * projectShown to change. Turning automatic brightness off overrides whichever state was running.
 */
#include "roommanager/roombrightness.h"

#include <algorithm>

namespace {
constexpr float k_perSecond = 0.33333334f;  // 1 / fade time
}

// Both fades last equally long, so the mirrored time meets the same level: dimming stopped at 1 s
// stands at 0.8, and brightening resumes from 2 s, also 0.8. After a rest longer than the fade,
// the clamp starts at 0.
void RoomBrightness::FlipTimer() { m_timer = std::max(k_fadeSeconds - m_timer, 0.0f); }

std::optional<float> RoomBrightness::Step(float dt, bool automatic, bool projectShown, float configured) {
  m_timer += dt;
  if (!automatic) {
    m_state = k_configured;
    m_wasConfigured = true;
  } else if (m_wasConfigured) {
    m_state = projectShown ? k_bright : k_dim;
    m_wasConfigured = false;
  }

  std::optional<float> applied;
  switch (m_state) {
    case k_bright:
      if (projectShown) {
        m_state = k_dimming;
        FlipTimer();
      }
      break;
    case k_dimming:
      if (m_timer > k_fadeSeconds) {
        m_state = k_dim;
        m_brightness = k_dimLevel;
      } else {
        m_brightness = (k_dimLevel - 1.0f) * m_timer * k_perSecond + 1.0f;
      }
      applied = m_brightness;
      if (!projectShown) {
        m_state = k_brightening;
        FlipTimer();
      }
      break;
    case k_dim:
      if (!projectShown) {
        m_state = k_brightening;
        FlipTimer();
      }
      break;
    case k_brightening:
      if (m_timer > k_fadeSeconds) {
        m_state = k_bright;
        m_brightness = 1.0f;
      } else {
        m_brightness = (1.0f - k_dimLevel) * m_timer * k_perSecond + k_dimLevel;
      }
      applied = m_brightness;
      if (projectShown) {
        m_state = k_dimming;
        FlipTimer();
      }
      break;
    case k_configured:
      // A NaN level compares unordered and counts as no change.
      if (configured < m_brightness || configured > m_brightness) {
        m_brightness = configured;
        applied = m_brightness;
      }
      break;
    default:
      break;
  }
  return applied;
}
