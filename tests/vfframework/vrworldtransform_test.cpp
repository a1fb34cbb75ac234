// The VR world transform against numpy (scripts/worldtransform_oracle.py):
// room <-> world mappings, placements, and the translation and turn
// animations with their shared clock in seconds. Also the clock faults of a
// millisecond counter (short frames never animating, slow 6.9 ms frames, an
// idle clock that overflows) and steps that are not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "support/testfiles.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Absolute, not relative. Near 10 neighbouring floats lie about 1e-6 apart, which leaves some ten
// steps for rounding.
constexpr double k_tolerance = 1e-5;

// Runs the oracle script once for the whole suite and keeps its numbers by name in a static map,
// which the tests only read.
class VRWorldTransformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string text;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/worldtransform_oracle.py");
    // The status is only stored here. SetUp asserts it, so a failed script fails each test before
    // its body runs.
    s_status = TestSupport::RunCommand(command, &text);
    s_expected = new std::map<std::string, std::vector<double>>();
    // Each line is a name followed by numbers, and reading stops at the first word that is not a
    // number. The entry is created by the first value, so a name without numbers stays out of the
    // map and is reported as missing by Expected.
    for (const std::string& line : TestSupport::NonEmptyLines(text)) {
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      double value = 0.0;
      while (fields >> value) (*s_expected)[name].push_back(value);
    }
  }
  static void TearDownTestSuite() {
    delete s_expected;
    s_expected = nullptr;
  }
  void SetUp() override { ASSERT_EQ(s_status, 0) << "worldtransform_oracle.py failed"; }

  static const std::vector<double>& Expected(const std::string& name) {
    // Returned for an unknown name, so the caller gets a valid reference and fails on its size
    // check instead of dereferencing end().
    static const std::vector<double> none;
    auto it = s_expected->find(name);
    EXPECT_NE(it, s_expected->end()) << "the oracle gave no " << name;
    return it == s_expected->end() ? none : it->second;
  }

  static void ExpectNear(const std::string& name, const float* values, std::size_t count) {
    SCOPED_TRACE(name);
    const std::vector<double>& expected = Expected(name);
    // Checked first, because the loop would otherwise read past a shorter list. It leaves only
    // this helper, not the test.
    ASSERT_EQ(expected.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_NEAR(values[i], expected[i], k_tolerance) << "element " << i;
  }
  static void ExpectNear(const std::string& name, const glm::vec3& v) { ExpectNear(name, &v.x, 3); }
  // glm stores matrices by column, so the script must list them that way: elements 12 to 14 are
  // the translation.
  static void ExpectNear(const std::string& name, const glm::mat4& m) { ExpectNear(name, &m[0][0], 16); }

  static int s_status;
  static std::map<std::string, std::vector<double>>* s_expected;
};

// Not zero until the script has run, so SetUp cannot mistake a script that was not started for a
// success.
int VRWorldTransformTest::s_status = -1;
std::map<std::string, std::vector<double>>* VRWorldTransformTest::s_expected = nullptr;

glm::mat4 RotX(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(1, 0, 0)); }
glm::mat4 RotZ(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 0, 1)); }

TEST_F(VRWorldTransformTest, StartsAsTheIdentity) {
  VF::VRWorldTransform transform;
  const glm::vec3 p(1.5f, -2.0f, 3.0f);
  EXPECT_EQ(transform.TransformPoint(p), p);
  EXPECT_EQ(transform.InverseTransformPoint(p), p);
  EXPECT_EQ(transform.GetCombinedMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(transform.GetEyePositionWorld(), glm::vec3(0.0f));
  EXPECT_EQ(transform.GetHeadPositionWorld(), glm::vec3(0.0f));
  EXPECT_FALSE(transform.IsAnimating());
}

TEST_F(VRWorldTransformTest, QuarterTurnMapsRoomToWorldAndBack) {
  VF::VRWorldTransform transform;
  // Turning first takes (1,0,0) to (0,1,0), and the translation then to (1,1,0), the point given
  // to the inverse below. Translating first would give (0,2,0).
  transform.SetRotation(static_cast<float>(M_PI / 2));
  transform.SetTranslation(glm::vec3(1, 0, 0));
  ExpectNear("quarter.transform", transform.TransformPoint(glm::vec3(1, 0, 0)));
  ExpectNear("quarter.inverse", transform.InverseTransformPoint(glm::vec3(1, 1, 0)));
}

TEST_F(VRWorldTransformTest, GeneralPlacementMatchesNumpy) {
  VF::VRWorldTransform transform;
  transform.SetRotation(0.7f);
  transform.SetTranslation(glm::vec3(2.0f, -3.0f, 0.5f));
  // Turns about different axes do not commute, so a product taken in the wrong order shows up in
  // the results.
  const glm::mat4 pose = RotX(1.1f) * RotZ(-0.4f);
  transform.SetMatrix(pose);
  transform.SetEyePosition(glm::vec3(0.3f, 1.2f, -0.4f));
  transform.SetHeadPosition(glm::vec3(0.1f, 0.2f, 1.7f));
  const glm::vec3 p(-1.5f, 0.25f, 2.0f);

  EXPECT_FLOAT_EQ(transform.GetRotation(), 0.7f);
  EXPECT_EQ(transform.GetMatrix(), pose);
  ExpectNear("general.transform", transform.TransformPoint(p));
  ExpectNear("general.inverse", transform.InverseTransformPoint(p));
  ExpectNear("general.eyeWorld", transform.GetEyePositionWorld());
  ExpectNear("general.headWorld", transform.GetHeadPositionWorld());
  ExpectNear("general.combined", transform.GetCombinedMatrix());
  ExpectNear("general.toWorld", transform.ToWorld(pose));
  ExpectNear("general.toLocal", transform.ToLocal(pose));
  // With an identity pose the result depends only on the point and the placement; the next line
  // adds the pose's own turn.
  ExpectNear("general.toWorldAtIdentity", transform.ToWorldAt(glm::mat4(1.0f), p));
  ExpectNear("general.toWorldAt", transform.ToWorldAt(pose, p));
  // Round trip.
  const glm::vec3 back = transform.InverseTransformPoint(transform.TransformPoint(p));
  // Checks the two mappings against each other, without the oracle.
  EXPECT_NEAR(glm::length(back - p), 0.0f, 1e-5f);
}

TEST_F(VRWorldTransformTest, TranslationAnimatesHalfWayThenClampsExactlyOnTarget) {
  VF::VRWorldTransform transform;
  transform.AnimateTranslation(glm::vec3(10, 0, 0));
  EXPECT_TRUE(transform.IsAnimating());
  // An animation lasts 0.1 s, so this step ends half way, at x = 5.
  transform.Update(0.05);
  ExpectNear("translate.half", transform.GetTranslation());
  EXPECT_TRUE(transform.IsAnimating());
  // The clock would now stand at 0.11 s. Without the clamp x would run on to 11.
  transform.Update(0.06);
  EXPECT_EQ(transform.GetTranslation(), glm::vec3(10, 0, 0));
  EXPECT_FALSE(transform.IsAnimating());
  transform.Update(0.05);
  EXPECT_EQ(transform.GetTranslation(), glm::vec3(10, 0, 0));
}

TEST_F(VRWorldTransformTest, AnimationEndsExactlyOnAnAwkwardTarget) {
  VF::VRWorldTransform transform;
  // Near 1e4 floats lie about 0.00098 apart, so start + (target - start) gives a z of about
  // -0.000977 instead of -0.001. The exact comparison below passes only if the target itself is
  // stored at the end.
  transform.SetTranslation(glm::vec3(0.1f, -7.3f, 1e4f));
  const glm::vec3 target(0.3f, 0.7f, -1e-3f);
  transform.AnimateTranslation(target);
  // Nine frames make 0.15 s, well past the end whatever the rounding of 1/60.
  for (int i = 0; i < 9; ++i) transform.Update(1.0 / 60.0);
  EXPECT_EQ(transform.GetTranslation(), target);
  EXPECT_FALSE(transform.IsAnimating());
}

// A millisecond counter truncated each frame never moves on frames under
// 1 ms and runs 17 % slow on 6.9 ms frames.
TEST_F(VRWorldTransformTest, ShortFramesAnimateAtTheRightSpeed) {
  struct Case {
    const char* name;
    float seconds;
    int frames;
  };
  // The frames add up to 0.05 s and 0.0483 s, so x should be near 5 and 4.83. Whole milliseconds
  // per frame would give 0 and 4.2.
  const Case cases[] = {{"translate.submillisecond", 0.0005f, 100}, {"translate.frames69", 0.0069f, 7}};
  for (const Case& c : cases) {
    VF::VRWorldTransform transform;
    transform.AnimateTranslation(glm::vec3(10, 0, 0));
    for (int i = 0; i < c.frames; ++i) transform.Update(c.seconds);
    ExpectNear(c.name, transform.GetTranslation());
  }
  VF::VRWorldTransform transform;
  transform.AnimateTranslation(glm::vec3(10, 0, 0));
  transform.Update(0.0009);
  // 0.0009 s is 0.9 % of the way, so x is about 0.09; a clock that dropped the fraction would
  // leave it at 0.
  EXPECT_GT(transform.GetTranslation().x, 0.08f);
}

// An int32 millisecond clock counting while idle overflows after 24.8 days
// of frames; a long-idle transform must still animate from the start.
TEST_F(VRWorldTransformTest, IdleClockDoesNotCount) {
  VF::VRWorldTransform transform;
  // 3e9 is beyond the int32 limit of 2147483647. Idle time carried into the animation would also
  // put x at 10 after the first step instead of 5.
  for (int i = 0; i < 3000; ++i) transform.Update(1000.0);  // 3e9 ms
  transform.AnimateTranslation(glm::vec3(10, 0, 0));
  transform.Update(0.05);
  ExpectNear("translate.half", transform.GetTranslation());
}

TEST_F(VRWorldTransformTest, TurnFromThreeToMinusThreeGoesThroughPi) {
  VF::VRWorldTransform transform;
  transform.SetRotation(3.0f);
  // The plain difference is -6 rad; the short way round is 2 pi - 6, about 0.283 rad, in the
  // positive direction.
  transform.AnimateRotation(-3.0f);
  // Eleven updates, one more than the 0.1 s needs, so rounding in the summed steps cannot leave
  // the turn unfinished. Step 0 is checked after the first 0.01 s.
  for (int step = 0; step <= 10; ++step) {
    transform.Update(0.01);
    const float angle = transform.GetRotation();
    // Compared as a point on the circle, since angles a full turn apart, such as 3.2 and 3.2 - 2
    // pi, are the same rotation.
    const float circle[2] = {std::cos(angle), std::sin(angle)};
    ExpectNear("turn.step" + std::to_string(step), circle, 2);
    // Never near 0: the short arc stays on the far side of the circle.
    EXPECT_GT(std::fabs(angle), 2.9f) << "step " << step;
    // The matrices follow the angle.
    const glm::vec3 x = transform.TransformPoint(glm::vec3(1, 0, 0));
    // With no translation the turned x axis is (cos, sin), so matrices left at an older angle
    // would fail here.
    EXPECT_NEAR(x.x, circle[0], 1e-5f);
    EXPECT_NEAR(x.y, circle[1], 1e-5f);
    const glm::vec3 back = transform.InverseTransformPoint(x);
    EXPECT_NEAR(glm::length(back - glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
  }
  EXPECT_FALSE(transform.IsAnimating());
  // The angle must end as the requested -3, not as the equivalent 3.283 reached by adding the arc
  // to 3.
  EXPECT_NEAR(transform.GetRotation(), -3.0f, 1e-5f);
}

TEST_F(VRWorldTransformTest, TurnAndTranslationStartedTogetherShareTheClock) {
  VF::VRWorldTransform transform;
  transform.AnimateTranslation(glm::vec3(0, 4, 0));
  // Both are started before any Update, so neither has progress that the restarted clock could
  // disturb.
  transform.AnimateRotation(1.0f);
  transform.Update(0.03);
  ExpectNear("both.t", transform.GetTranslation());
  const float angle = transform.GetRotation();
  ExpectNear("both.angle", &angle, 1);
  // Completes the 0.1 s for both, so one clock reaching its end must finish the two animations
  // together.
  transform.Update(0.07);
  EXPECT_FALSE(transform.IsAnimating());
  EXPECT_EQ(transform.GetTranslation(), glm::vec3(0, 4, 0));
  EXPECT_NEAR(transform.GetRotation(), 1.0f, 1e-6f);
}

// A turn started while a translation runs restarts the shared clock; the
// translation goes on from where it is instead of jumping back to its start.
TEST_F(VRWorldTransformTest, TurnStartedMidTranslationDoesNotJumpBack) {
  VF::VRWorldTransform transform;
  transform.AnimateTranslation(glm::vec3(10, 0, 0));
  transform.Update(0.05);
  float previous = transform.GetTranslation().x;
  // x is 5 here. If the clock restarted but the old start of 0 were kept, the next frame would put
  // x at 1, which the check against `previous` catches.
  transform.AnimateRotation(0.5f);
  // Twelve frames make 0.12 s counted from the turn, enough for both to finish after the restart.
  for (int i = 0; i < 12; ++i) {
    transform.Update(0.01);
    EXPECT_GE(transform.GetTranslation().x, previous) << "frame " << i;
    previous = transform.GetTranslation().x;
  }
  EXPECT_EQ(transform.GetTranslation(), glm::vec3(10, 0, 0));
  EXPECT_NEAR(transform.GetRotation(), 0.5f, 1e-6f);
  EXPECT_FALSE(transform.IsAnimating());
}

TEST_F(VRWorldTransformTest, StopAnimationKeepsTheValuesReached) {
  VF::VRWorldTransform transform;
  transform.AnimateTranslation(glm::vec3(10, 0, 0));
  transform.AnimateRotation(1.0f);
  transform.Update(0.05);
  const glm::vec3 translation = transform.GetTranslation();
  const float angle = transform.GetRotation();
  // Both animations must be under way before the stop; otherwise unchanged values afterwards would
  // prove nothing.
  EXPECT_NEAR(translation.x, 5.0f, 1e-5f);
  EXPECT_GT(angle, 0.3f);
  EXPECT_LT(angle, 0.7f);
  transform.StopAnimation();
  EXPECT_FALSE(transform.IsAnimating());
  transform.Update(0.05);
  // Longer than a whole animation, so one that was merely paused would reach its target here. The
  // values are compared exactly because nothing may recompute them.
  transform.Update(1.0);
  EXPECT_EQ(transform.GetTranslation(), translation);
  EXPECT_EQ(transform.GetRotation(), angle);
}

TEST_F(VRWorldTransformTest, StepsThatAreNotPositiveNumbersAdvanceNothing) {
  // Each value slips past a different simple check: NaN compares false with everything, so `step
  // <= 0` lets it through, and positive infinity passes `step > 0`.
  const double steps[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), -0.05, 0.0};
  for (double step : steps) {
    SCOPED_TRACE(step);
    VF::VRWorldTransform transform;
    transform.AnimateTranslation(glm::vec3(10, 0, 0));
    transform.AnimateRotation(1.0f);
    transform.Update(step);
    EXPECT_EQ(transform.GetTranslation(), glm::vec3(0.0f));
    EXPECT_EQ(transform.GetRotation(), 0.0f);
    // Still running: an infinite step must not count as reaching the end.
    EXPECT_TRUE(transform.IsAnimating());
    // Shows the clock was left at zero. A NaN added to it would spoil every later sum, and -0.05
    // would cancel this step and leave x at 0.
    transform.Update(0.05);
    EXPECT_NEAR(transform.GetTranslation().x, 5.0f, 1e-5f);
  }
}

}  // namespace
