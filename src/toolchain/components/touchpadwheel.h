#pragma once
// A dial turned by circling a finger on the controller's touchpad, with a
// click at each notch, optional inertia, settling into the middle of a
// notch once the finger lifts, and (for two wheels) a flip between the two
// sides of the dial. A plain record that a tool embeds and updates once per
// frame; the finger always drives the active wheel.
//
// The owner configures notches, inertia, wrap and the callback, keeps
// `touching` and `lastDirection` current through Touch and Untouch, and
// reads `notch`, `value` and `flip`. Frame thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"

namespace VF::VR {
class IController;
}

class VOXMIRA_API TouchpadWheel {
 public:
  static constexpr int k_maxWheels = 2;

  // `wheels` is 1 or 2 (other counts are held to that range).
  explicit TouchpadWheel(int wheels = 1);

  int GetWheelCount() const { return m_count; }

  // One frame of `seconds`: the finger's turn of the active wheel, inertia,
  // notches, settling, the click and callback at each change of notch, and
  // the flip. Without a controller the finger is not read, nothing clicks
  // and the notches stay; a frame time that is not a positive finite number
  // advances nothing that is measured in time.
  static void Update(TouchpadWheel& wheel, const std::shared_ptr<VF::VR::IController>& controller, float seconds);

  // +1 for a turn from notch `from` to `to` towards lower notches, -1 for
  // one towards higher notches, across the wrap of a dial of `notches`
  // notches the short way; 0 when the notch stayed.
  static int NotchStep(int from, int to, int notches);

  // The owner's touch and untouch of the touchpad: `position` is the
  // touch's axis 0.
  void Touch(const glm::vec2& position);
  void Untouch() { touching = false; }

  std::array<float, k_maxWheels> value{};
  std::array<float, k_maxWheels> velocity{};
  std::array<std::int32_t, k_maxWheels> notches{1, 1};
  std::array<std::int32_t, k_maxWheels> notch{};
  std::array<bool, k_maxWheels> inertia{};
  bool wrap = false;
  bool turning = false;
  float delta = 0.0f;
  bool touching = false;
  glm::vec2 lastDirection{0.0f};
  std::int32_t active = 0;
  std::int32_t requested = 0;
  float flip = 0.0f;
  std::function<void()> onNotch;

 private:
  int m_count;
  // A notch count below 1 is told once per wheel record.
  bool m_warnedNotches = false;
};
