#include "avatarmanager/avatarexpression.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Avatar {

namespace {

struct Row {
  std::array<std::int32_t, 4> seven;
  std::array<std::int32_t, 4> other;
  std::array<float, 4> weights;
  bool blinks;
};

// Indexed by emotion. The seven-target layout is mouthOpen, mouthSmile,
// eyesClosed, mouthShrugLower, browInnerUp, browOuterUpLeft and
// browOuterUpRight as the download asks for them.
constexpr std::array<Row, 6> k_rows{{
    {{0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 0.0f, 0.0f, 0.0f}, true},
    {{0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
    {{0, 6, 5, 2}, {0, 2, 30, 40}, {2.0f, 0.0f, 0.5f, 0.5f}, true},
    {{0, 5, 3, 4}, {0, 30, 41, 42}, {2.0f, 0.75f, 0.5f, 0.5f}, false},
    {{0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
    {{0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 1.0f, 0.0f, 0.0f}, false},
}};

}  // namespace

Expression ExpressionFor(std::int32_t emotion, bool sevenTargets) {
  const Row& row = k_rows[emotion >= 0 && emotion < static_cast<std::int32_t>(k_rows.size())
                              ? static_cast<std::size_t>(emotion)
                              : static_cast<std::size_t>(Neutral)];
  return Expression{sevenTargets ? row.seven : row.other, row.weights, row.blinks};
}

// r of 0 to 32767; this runtime's rand goes up to RAND_MAX, far beyond.
float NewBlinkWait() { return 5.0f + static_cast<float>(std::rand() % 32768) / 32767.0f; }

float BlinkWeight(float timerSeconds) { return 1.0f - std::min(std::fabs(1.0f - 5.0f * timerSeconds), 1.0f); }

float MouthWeight(float mouthValue) { return std::clamp(2.0f * mouthValue, 0.0f, 1.0f); }

glm::mat4 RootAdjustment() {
  glm::mat4 a(1.0f);
  a[0] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
  a[2] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  a[3] = glm::vec4(0.0f, -0.648f, 0.0f, 1.0f);
  return a;
}

}  // namespace Avatar
