#pragma once
// How an avatar's face moves: the emotion a user shows, the four morph
// targets of the head and their weights for it, the blink curve and the
// matrix every model is drawn with under the user's transform. Plain
// values without GL; any thread.
#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"

namespace Avatar {

// The look a user chooses; 5 is the look of a user the server has not heard
// from lately. Any other value draws as neutral.
enum Emotion : std::int32_t { Neutral = 0, Happy = 1, Sad = 2, Angry = 3, Party = 4, Inactive = 5 };

// The head's four morph targets for one emotion and their weights. Weight 0
// is the mouth's (scaled by the mouth weight when drawn); weight 1 comes
// from the blink curve when `blinks`.
struct Expression {
  std::array<std::int32_t, 4> targets{};
  std::array<float, 4> weights{};
  bool blinks = false;
};

// `sevenTargets`: the model's head has the avatar service's seven targets
// (its layout flag is "2.0"); otherwise the older, longer target list.
VOXMIRA_API Expression ExpressionFor(std::int32_t emotion, bool sevenTargets);

// The eye's closing while the blink timer runs from 0.4 s to 0: it closes
// fully at 0.2 s and is open outside that span.
VOXMIRA_API float BlinkWeight(float timerSeconds);

// A wait of 5 to 6 seconds until the next blink (the runtime's rand).
VOXMIRA_API float NewBlinkWait();

// The mouth value (a voice amplitude scale) as the weight of the mouth
// target: twice the value, held to 0..1.
VOXMIRA_API float MouthWeight(float mouthValue);

// Half a turn about the vertical axis and 0.648 down, put between the
// user's head transform and every model: the service's models face the
// other way and have their origin above the head's.
VOXMIRA_API glm::mat4 RootAdjustment();

}  // namespace Avatar
