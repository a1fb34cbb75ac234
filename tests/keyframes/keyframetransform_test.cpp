/*
 * Checks the key-frame transform functions against cases printed by a Python model, and against a
 * few properties that need no model. A case is one line of text: for the spline and eased blends a
 * mode, three times and several poses, for the matrix test a mode and three groups of numbers.
 * Poses travel as sixteen floats, which two converters turn into transforms and back, so model and
 * code are compared component by component. The remaining tests fix exact results for equal key
 * frames and the straight blend for empty knot intervals.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "keyframes/keyframetransform.h"
#include "support/testfiles.h"

namespace {

using Sixteen = std::array<float, 16>;

// Runs the model through the shell and returns its output split into lines. Error output is merged
// in, so a failing script shows its message in the test report. An empty result is reported too,
// since the callers' loops would otherwise pass without comparing anything. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> OracleLines(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/keyframe_model.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << "the model printed no case for " << arguments;
  return lines;
}

// Does not report a short or malformed line itself. The stream stays failed after the first bad
// read, so one check of the stream after the last call covers all the calls before it.
Sixteen ReadSixteen(std::istream& in) {
  Sixteen values{};
  for (float& v : values) in >> v;
  return values;
}

// Layout of the sixteen: 0-2 position, 3-6 rotation as x, y, z, w, 7 scale, and 8-15 the same
// again for the secondary pose. The glm constructor takes w first, hence v[6] before v[3].
KeyFrameTransform ToTransform(const Sixteen& v) {
  KeyFrameTransform t;
  t.position = {v[0], v[1], v[2]};
  t.rotation = glm::quat(v[6], v[3], v[4], v[5]);
  t.scale = v[7];
  t.secondaryPosition = {v[8], v[9], v[10]};
  t.secondaryRotation = glm::quat(v[14], v[11], v[12], v[13]);
  t.secondaryScale = v[15];
  return t;
}

// Must stay the exact inverse of ToTransform, or poses would be compared against the wrong
// components.
Sixteen FromTransform(const KeyFrameTransform& t) {
  return {t.position.x,
          t.position.y,
          t.position.z,
          t.rotation.x,
          t.rotation.y,
          t.rotation.z,
          t.rotation.w,
          t.scale,
          t.secondaryPosition.x,
          t.secondaryPosition.y,
          t.secondaryPosition.z,
          t.secondaryRotation.x,
          t.secondaryRotation.y,
          t.secondaryRotation.z,
          t.secondaryRotation.w,
          t.secondaryScale};
}

// A failed ASSERT leaves only this helper, so the calling loop goes on with its next case.
void ExpectNear(const Sixteen& actual, const Sixteen& expected, double tolerance, const std::string& where) {
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_TRUE(std::isfinite(actual[i])) << where << " component " << i;
    ASSERT_NEAR(actual[i], expected[i], tolerance) << where << " component " << i;
  }
}

TEST(KeyFrameTransform, SplineFollowsTheModelOverRandomPosesAndItsGuards) {
  const auto lines = OracleLines("spline 17 8");
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string mode;
    int t0 = 0, t1 = 0, t = 0;
    in >> mode >> t0 >> t1 >> t;
    ASSERT_EQ(mode, "spline") << line;
    // The reads follow the order on the line: the neighbour before, the two ends, the neighbour
    // after. The spline call takes the two ends first and both neighbours last.
    const Sixteen before = ReadSixteen(in), from = ReadSixteen(in), to = ReadSixteen(in), after = ReadSixteen(in);
    const Sixteen expected = ReadSixteen(in);
    ASSERT_TRUE(in) << line;
    const KeyFrameTransform result =
        SplineKeyFrameTransform(t0, ToTransform(from), t1, ToTransform(to), t, ToTransform(before), ToTransform(after));
    ExpectNear(FromTransform(result), expected, 1e-5, line.substr(0, 40));
  }
}

TEST(KeyFrameTransform, EqualKeyFramesGiveTheirValueExactly) {
  KeyFrameTransform pose;
  pose.position = {0.1f, -3.7f, 12.25f};
  pose.rotation = glm::normalize(glm::quat(0.3f, 0.5f, -0.2f, 0.7f));
  pose.scale = 1.75f;
  KeyFrameTransform other;
  other.position = {5.0f, 1.0f, -2.0f};
  // Compared without tolerance, once with neighbours that differ from the pose and once with equal
  // ones. Steps of 37 start at 0 and end at 999.
  for (int t = 0; t <= 1000; t += 37) {
    EXPECT_EQ(SplineKeyFrameTransform(0, pose, 1000, pose, t, other, other), pose) << t;
    EXPECT_EQ(SplineKeyFrameTransform(0, pose, 1000, pose, t, pose, pose), pose) << t;
  }
}

TEST(KeyFrameTransform, ZeroKnotIntervalGivesTheStraightBlend) {
  // P3 + 0.01 lands on P2 and P0 - 0.01 on P1: both outer knot intervals
  // are empty.
  const glm::vec3 p1(1.0f, 2.0f, 3.0f), p2(4.0f, 6.0f, 3.0f);
  for (float u : {0.0f, 0.25f, 0.5f, 1.0f}) {
    const glm::vec3 result = SplineVec3(p1, p1, p2, p2 - glm::vec3(0.01f), u);
    EXPECT_TRUE(std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z)) << u;
    // For u = 0.25 this gives (1.75, 3, 3).
    const glm::vec3 straight = p1 + (p2 - p1) * u;
    EXPECT_NEAR(result.x, straight.x, 1e-5) << u;
    EXPECT_NEAR(result.y, straight.y, 1e-5) << u;
    EXPECT_NEAR(result.z, straight.z, 1e-5) << u;
  }
}

TEST(KeyFrameTransform, EasedBlendIsSlerpOnSmoothstep) {
  const auto lines = OracleLines("ease 23 10");
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string mode;
    int t0 = 0, t1 = 0, t = 0;
    in >> mode >> t0 >> t1 >> t;
    const Sixteen from = ReadSixteen(in), to = ReadSixteen(in), expected = ReadSixteen(in);
    ASSERT_TRUE(in) << line;
    const Sixteen result = FromTransform(EaseKeyFrameTransform(t0, ToTransform(from), t1, ToTransform(to), t));
    ExpectNear(result, expected, 1e-6, line.substr(0, 30));
  }
}

TEST(KeyFrameTransform, MatrixRoundTripMatchesScipy) {
  const auto lines = OracleLines("matrix 5 40");
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string mode;
    in >> mode;
    const Sixteen m = ReadSixteen(in), expected = ReadSixteen(in), back = ReadSixteen(in);
    ASSERT_TRUE(in) << line;
    // make_mat4 takes the floats column by column, and value_ptr below reads them back in that
    // order, so the model's numbers must be column-major.
    const glm::mat4 matrix = glm::make_mat4(m.data());
    Sixteen result = FromTransform(KeyFrameTransformFromMatrix(matrix));
    // q and -q are one rotation: align the sign with scipy's.
    const float dot = result[3] * expected[3] + result[4] * expected[4] + result[5] * expected[5] + result[6] * expected[6];
    // For example (0, 0, 0, 1) against (0, 0, 0, -1) has dot -1 and is negated before the
    // comparison.
    if (dot < 0.0f)
      for (int i = 3; i < 7; ++i) result[i] = -result[i];
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(result[i], expected[i], 1e-4) << line;
    for (int i = 3; i < 16; ++i) ASSERT_NEAR(result[i], expected[i], 1e-5) << i << " " << line;
    // Built from a new decomposition, not from the sign-aligned result; either sign gives the same
    // matrix.
    const glm::mat4 rebuilt = KeyFrameTransformToMatrix(KeyFrameTransformFromMatrix(matrix));
    const float* r = glm::value_ptr(rebuilt);
    // The tolerance is absolute up to magnitude 1 and relative above it: an entry of 250 may
    // differ by 0.025, one of 0.001 by 0.0001.
    for (int i = 0; i < 16; ++i) ASSERT_NEAR(r[i], back[i], 1e-4 * std::max(1.0f, std::fabs(back[i]))) << i << " " << line;
  }
}

}  // namespace
