// Touchable objects: where the sphere and the box stop being touched, the
// pose taken apart and put together again, and a rotation whose corner
// element is not 1 reported once per call until the user ignores it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/interactivepoint.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"

namespace {

// Rounded to float, so a turn by it leaves cosines near 1e-8 instead of 0. The rotated cases below
// stay far enough from the margin for that not to matter.
constexpr float k_quarterTurn = 1.5707964f;

// glm matrices are column-major, so the first index is the column. The tolerance is absolute, and
// EXPECT lets the loops go on, so one bad matrix lists each element that differs.
void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_NEAR(actual[column][row], expected[column][row], tolerance) << "element [" << column << "][" << row << "]";
    }
  }
}

// The rule is distance < radius + tolerance. In the exact case 0.5, 0.25 and 0.75 are all exact in
// binary, so 0.75 < 0.75 is tested without rounding and a change to <= would fail it. A negative
// tolerance is added like any other: 0.5 - 0.25 touches at 0.2 but not at 0.3.
TEST(InteractivePoint, TouchedStrictlyWithinRadiusPlusTolerance) {
  struct Case {
    const char* name;
    float radius;  // < 0: the default
    float tolerance;
    float distance;
    bool visible;
    bool inside;
  };
  const Case cases[] = {
      {"DefaultRadiusJustInside", -1.0f, 0.0f, 0.0999f, true, true},
      {"DefaultRadiusOnTheSurface", -1.0f, 0.0f, 0.1f, true, false},
      {"ExactlyRadiusPlusToleranceIsOutside", 0.5f, 0.25f, 0.75f, true, false},
      {"JustBelowRadiusPlusTolerance", 0.5f, 0.25f, 0.7499f, true, true},
      {"NegativeToleranceShrinksTheSphere", 0.5f, -0.25f, 0.3f, true, false},
      {"NegativeToleranceStillTouchesNearer", 0.5f, -0.25f, 0.2f, true, true},
      {"ZeroRadiusNeedsTolerance", 0.0f, 0.01f, 0.005f, true, true},
      {"HiddenAtItsCentre", 0.5f, 0.25f, 0.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetPositionRotation places this kind too, although it reports itself as not movable: without
    // that, the inside cases, probed around a centre away from the origin, would fail.
    FixedInteractivePoint point;
    // The negative marker leaves the constructor's radius in place, so the first two cases pin the
    // default: 0.0999 touches and 0.1 does not.
    if (c.radius >= 0.0f) point.SetRadius(c.radius);
    // A rotation does not change the sphere.
    const glm::vec3 centre(1.0f, -2.0f, 0.5f);
    point.SetPositionRotation(centre, glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 1.0f, 0.0f)));
    point.SetVisible(c.visible);
    // The probe moves along z, where the centre is 0.5. In float 0.5 + 0.1f rounds up and lies
    // about 0.10000002 from the centre, so the surface case stays outside. Another centre may
    // round the other way.
    EXPECT_EQ(point.IsInside(centre + glm::vec3(0.0f, 0.0f, c.distance), c.tolerance), c.inside);
  }
}

// The box spans from its position to position plus size along its own turned axes, and a point
// touches within 0.05 plus the tolerance of it. For a side of 0.4, x = 0.449 is 0.049 past the
// face and touches, 0.451 is not; a tolerance of 0.1 widens the reach to 0.15, so 0.549 touches.
TEST(InteractiveCuboid, TouchedWithinAMarginOfTheBoxInBoxUnits) {
  const glm::mat4 quarterTurnAboutZ = glm::rotate(glm::mat4(1.0f), k_quarterTurn, glm::vec3(0.0f, 0.0f, 1.0f));
  struct Case {
    const char* name;
    glm::vec3 size;
    float scale;
    glm::mat4 rotation;
    glm::vec3 position;
    float tolerance;
    glm::vec3 point;
    bool visible;
    bool inside;
  };
  const glm::mat4 identity(1.0f);
  const glm::vec3 origin(0.0f);
  // The cases near the limit keep at least 0.001 box units away from it, so float noise cannot
  // flip them; whether the limit itself counts as touched is left open. The corner case probes a
  // point that a box centred on its position would contain, but which is about 0.115 from the
  // corner.
  const Case cases[] = {
      {"Centre", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.0f, {0.2f, 0.1f, 0.05f}, true, true},
      {"JustWithinTheMarginPastTheFarFace", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.0f,
       {0.449f, 0.1f, 0.05f}, true, true},
      {"JustPastTheMargin", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.0f, {0.451f, 0.1f, 0.05f}, true, false},
      {"PastTheMarginWithinTolerance", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.1f, {0.549f, 0.1f, 0.05f},
       true, true},
      {"PositionIsTheCornerNotTheCentre", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.0f,
       {-0.1f, -0.05f, -0.025f}, true, false},
      {"EmptyBoxNearItsCorner", {0.0f, 0.0f, 0.0f}, 1.0f, identity, {1.0f, 1.0f, 1.0f}, 0.0f,
       {1.049f, 1.0f, 1.0f}, true, true},
      {"EmptyBoxPastMargin", {0.0f, 0.0f, 0.0f}, 1.0f, identity, {1.0f, 1.0f, 1.0f}, 0.0f, {1.0f, 1.051f, 1.0f},
       true, false},
      {"EmptyBoxMarginPlusTolerance", {0.0f, 0.0f, 0.0f}, 1.0f, identity, origin, 0.1f, {0.0f, 0.0f, -0.149f},
       true, true},
      {"EmptyBoxPastMarginPlusTolerance", {0.0f, 0.0f, 0.0f}, 1.0f, identity, origin, 0.1f,
       {0.0f, 0.0f, -0.151f}, true, false},
      // 0.03 along each axis is 0.052 away: the margin is a distance, not
      // a box around the box.
      {"EmptyBoxDiagonalPastMargin", {0.0f, 0.0f, 0.0f}, 1.0f, identity, origin, 0.0f, {0.03f, 0.03f, 0.03f},
       true, false},
      // Scale 2: the box spans [0, 0.2] in the room, and 0.09 beyond it is
      // 0.045 box units.
      {"ScaledMarginInBoxUnits", {0.1f, 0.1f, 0.1f}, 2.0f, identity, origin, 0.0f, {0.29f, 0.1f, 0.1f}, true,
       true},
      {"ScaledPastMargin", {0.1f, 0.1f, 0.1f}, 2.0f, identity, origin, 0.0f, {0.31f, 0.1f, 0.1f}, true, false},
      // The long side turns from x to y.
      {"RotatedAlongItsNewAxis", {0.4f, 0.1f, 0.1f}, 1.0f, quarterTurnAboutZ, origin, 0.0f,
       {-0.05f, 0.3f, 0.05f}, true, true},
      {"RotatedAwayFromItsOldAxis", {0.4f, 0.1f, 0.1f}, 1.0f, quarterTurnAboutZ, origin, 0.0f,
       {0.3f, 0.05f, 0.05f}, true, false},
      {"HiddenAtItsCentre", {0.4f, 0.2f, 0.1f}, 1.0f, identity, origin, 0.0f, {0.2f, 0.1f, 0.05f}, false, false},
      // A box scaled to nothing touches nothing, not even its corner.
      {"ZeroScaleAtItsCorner", {0.1f, 0.1f, 0.1f}, 0.0f, identity, origin, 0.1f, {0.0f, 0.0f, 0.0f}, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InteractiveCuboid box;
    box.SetBoxSize(c.size);
    box.SetBoxScale(c.scale);
    box.SetPositionRotation(c.position, c.rotation);
    box.SetVisible(c.visible);
    // For the quarter turn the point goes back into box axes as (y, -x, z): (-0.05, 0.3, 0.05)
    // becomes (0.3, 0.05, 0.05), inside the 0.4 side, while (0.3, 0.05, 0.05) becomes (0.05, -0.3,
    // 0.05), 0.3 off the box.
    EXPECT_EQ(box.IsInside(c.point, c.tolerance), c.inside);
  }
}

// The scale is the mean length of the three axis columns, and the rotation holds those columns
// divided by it. For lengths 1, 2 and 3 the mean is 2 and the rotation's columns keep lengths 0.5,
// 1 and 1.5, so multiplying by 2 again restores the uneven pose.
TEST(InteractiveCuboid, TakesAScaledPoseApartAndGivesItBack) {
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f)));
  const glm::vec3 position(0.3f, -1.25f, 2.0f);
  struct Case {
    const char* name;
    glm::vec3 axisScales;
    float expectedScale;
  };
  const Case cases[] = {
      {"Uniform2", {2.0f, 2.0f, 2.0f}, 2.0f},
      {"Unscaled", {1.0f, 1.0f, 1.0f}, 1.0f},
      {"UnevenAxesTakeTheirMean", {1.0f, 2.0f, 3.0f}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::mat4 pose = glm::scale(glm::translate(glm::mat4(1.0f), position) * rotation, c.axisScales);
    InteractiveCuboid box;
    box.SetTransform(pose);
    EXPECT_NEAR(box.GetBoxScale(), c.expectedScale, 1e-5f);
    // Exact equality holds because the translation column is copied; neither the turn nor the
    // scale in the pose alters it.
    EXPECT_EQ(box.GetPosition(), position);
    EXPECT_EQ(box.GetRotation()[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // With uneven axes the stored columns are not of unit length, so they cannot match the pure
    // rotation. Only the rebuilt transform is compared then.
    if (c.axisScales.x == c.axisScales.y && c.axisScales.y == c.axisScales.z) {
      ExpectMatrixNear(box.GetRotation(), rotation);
    }
    ExpectMatrixNear(box.GetTransform(), pose);
  }
}

// All three axes have length 0, so the mean is 0 and a plain division by it would give NaN. The
// rotation must stay finite all the same.
TEST(InteractiveCuboid, APoseWithoutAxesKeepsAFiniteRotation) {
  glm::mat4 pose(0.0f);
  pose[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  InteractiveCuboid box;
  box.SetBoxSize(glm::vec3(0.1f));
  box.SetTransform(pose);
  EXPECT_EQ(box.GetBoxScale(), 0.0f);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(box.GetRotation()[column][row]));
  }
  // A NaN or infinite rotation element times the zero scale would be NaN and fail here, so this
  // also guards the way back.
  ExpectMatrixNear(box.GetTransform(), pose);
  // The point is the box's own position and the tolerance is large, so the refusal comes from the
  // zero scale and not from distance.
  EXPECT_FALSE(box.IsInside(glm::vec3(1.0f, 2.0f, 3.0f), 1.0f));
  // A later proper pose mends it.
  box.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
  // The size of 0.1 outlived the degenerate pose: with scale 1 again the box runs from (1, 2, 3)
  // to (1.1, 2.1, 3.1), and this is its middle.
  EXPECT_TRUE(box.IsInside(glm::vec3(1.05f, 2.05f, 3.05f), 0.0f));
}

// Unlike the box, the point splits off no scale: the columns of length 3 stay in its rotation,
// which is why the transform comes back whole.
TEST(InteractivePoint, TransformKeepsItsAxesAndIgnoresAnyScale) {
  const glm::mat4 pose = glm::scale(
      glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 0.0f, -1.0f)) *
          glm::rotate(glm::mat4(1.0f), 1.1f, glm::vec3(0.0f, 0.0f, 1.0f)),
      glm::vec3(3.0f));
  InteractivePoint point;
  point.SetTransform(pose);
  EXPECT_EQ(point.GetPosition(), glm::vec3(2.0f, 0.0f, -1.0f));
  ExpectMatrixNear(point.GetTransform(), pose);
  // The sphere does not grow with the axes.
  EXPECT_TRUE(point.IsInside(glm::vec3(2.09f, 0.0f, -1.0f), 0.0f));
  // If the default radius of 0.1 were multiplied by the axes' 3, this point at 0.11 would be
  // touched.
  EXPECT_FALSE(point.IsInside(glm::vec3(2.11f, 0.0f, -1.0f), 0.0f));
}

TEST(InteractiveObject, KindsTellWhetherTheyMoveAndScale) {
  InteractivePoint point;
  FixedInteractivePoint fixed;
  InteractiveCuboid box;
  // The three arrays run in parallel, so a new kind needs an entry at the same place in each, and
  // a higher loop limit.
  const InteractiveObject* objects[] = {&point, &fixed, &box};
  const bool movable[] = {true, false, true};
  const bool scalable[] = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(objects[i]->IsMovable(), movable[i]);
    EXPECT_EQ(objects[i]->IsScalable(), scalable[i]);
  }
}

// The radius is stored in the x of the box size, so each setter overwrites the other's value. A
// point reads only that x: the 9s leave its reach at 0.25.
TEST(InteractiveObject, RadiusAndBoxSizeShareTheirFirstComponent) {
  InteractiveCuboid box;
  box.SetBoxSize(glm::vec3(0.2f, 0.3f, 0.4f));
  box.SetRadius(0.5f);
  EXPECT_EQ(box.GetBoxSize(), glm::vec3(0.5f, 0.3f, 0.4f));
  InteractivePoint point;
  point.SetBoxSize(glm::vec3(0.25f, 9.0f, 9.0f));
  EXPECT_TRUE(point.IsInside(glm::vec3(0.24f, 0.0f, 0.0f), 0.0f));
  EXPECT_FALSE(point.IsInside(glm::vec3(0.26f, 0.0f, 0.0f), 0.0f));
}

// The widgets' "scale" is the pick reach, not the pose: a handle given 0.1
// (the display's) or 0 (a series' handle, touched only within the tool's
// tolerance) keeps its transform, and a box only changes its first extent.
TEST(InteractiveObject, SetScaleChangesThePickReachNotThePose) {
  struct Case {
    const char* name;
    float scale;
    float tolerance;
    float distance;
    bool inside;
  };
  const Case cases[] = {
      {"DisplayHandleJustInside", 0.1f, 0.0f, 0.099f, true},
      {"DisplayHandleJustOutside", 0.1f, 0.0f, 0.101f, false},
      {"ZeroNeedsTheTolerance", 0.0f, 0.0f, 0.001f, false},
      {"ZeroWithinTheTolerance", 0.0f, 0.05f, 0.049f, true},
  };
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)) *
                         glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 0.0f, 1.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InteractivePoint point;
    point.SetTransform(pose);
    point.SetScale(c.scale);
    ExpectMatrixNear(point.GetTransform(), pose);
    // The fourth column of the pose is the handle's position, so the probe is offset from it along
    // the room's y.
    EXPECT_EQ(point.IsInside(glm::vec3(pose[3]) + glm::vec3(0.0f, c.distance, 0.0f), c.tolerance), c.inside);
  }
  InteractiveCuboid box;
  box.SetBoxSize(glm::vec3(0.2f, 0.3f, 0.4f));
  box.SetBoxScale(2.0f);
  // This replaces the first extent of 0.2 by 0.5 and leaves the box scale at 2, so the box's first
  // side in the room grows from 0.4 to 1.
  box.SetScale(0.5f);
  EXPECT_EQ(box.GetBoxSize(), glm::vec3(0.5f, 0.3f, 0.4f));
  EXPECT_EQ(box.GetBoxScale(), 2.0f);
}

// The moved flag outlives the grab: the pose a drag ended on is still
// passed on after the release, until whoever passes it clears the flag.
TEST(InteractiveObject, MovedFlagStaysSetAfterTheReleaseUntilCleared) {
  InteractiveCuboid box;
  EXPECT_FALSE(box.IsMoved());
  box.SetGrabbed(true);
  EXPECT_FALSE(box.IsMoved()) << "grabbing alone is not a move";
  box.SetMoved(true);
  box.SetGrabbed(false);
  EXPECT_TRUE(box.IsMoved());
  box.SetMoved(false);
  EXPECT_FALSE(box.IsMoved());
  EXPECT_FALSE(box.IsGrabbed());
}

// The object only stores these and hands them back; the caller invokes them. The recorded order is
// therefore that of the calls below, not of the setters.
TEST(InteractiveObject, CallbacksAreKeptForTheTools) {
  InteractivePoint point;
  std::vector<std::string> calls;
  point.SetPressCallback([&] { calls.push_back("press"); });
  point.SetReleaseCallback([&] { calls.push_back("release"); });
  point.SetThirdCallback([&] { calls.push_back("third"); });
  point.SetHoverEnterCallback([&](bool hand) { calls.push_back(std::string("enter ") + (hand ? "1" : "0")); });
  point.SetHoverExitCallback([&](bool hand) { calls.push_back(std::string("exit ") + (hand ? "1" : "0")); });
  point.GetHoverEnterCallback()(true);
  point.GetPressCallback()();
  point.GetReleaseCallback()();
  point.GetThirdCallback()();
  point.GetHoverExitCallback()(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"enter 1", "press", "release", "third", "exit 0"}));
  InteractiveCuboid fresh;
  // An unset callback comes back as an empty std::function. Calling one throws
  // std::bad_function_call, so test it first.
  EXPECT_FALSE(fresh.GetPressCallback());
  EXPECT_FALSE(fresh.GetHoverExitCallback());
}

// One test for the whole check: once ignored it stays silent for the rest
// of the process.
TEST(InteractiveObject, ARotationWithoutUnitCornerIsReportedUntilIgnored) {
  std::vector<Platform::MessageBoxRequest> boxes;
  // One answer is used up per box. Once both are gone the handler answers Cancel, so an unexpected
  // further box would still be counted instead of being silenced.
  std::vector<int> answers = {Platform::k_answerCancel, Platform::k_answerNo};  // Continue, then Ignore
  const Platform::MessageBoxHandler saved =
      Platform::SetMessageBoxHandler([&](const Platform::MessageBoxRequest& request) {
        boxes.push_back(request);
        const int answer = answers.empty() ? Platform::k_answerCancel : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
      });
  TestSupport::LogCapture log;

  InteractiveCuboid box;
  glm::mat4 skewed(1.0f);
  skewed[3][3] = 2.0f;

  // A proper rotation, and any SetTransform, report nothing.
  box.SetPositionRotation(glm::vec3(1.0f), glm::mat4(1.0f));
  // Here the bad corner arrives in a pose, not as a rotation. These silent calls must come before
  // the Ignore answer, after which an empty list would prove nothing.
  box.SetTransform(skewed);
  InteractivePoint point;
  point.SetTransform(skewed);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.Text(), "");

  box.SetPositionRotation(glm::vec3(0.5f), skewed);
  // ASSERT, because the first box is indexed below.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(log.Has("interactiveobject(69): m_rotation[3][3] == 1.0f")) << log.Text();
  EXPECT_TRUE(log.Has("RotationMatrix[3].w is not equal to 1.0")) << log.Text();
  EXPECT_NE(boxes[0].text.find("RotationMatrix[3].w is not equal to 1.0"), std::string::npos) << boxes[0].text;
  // The values are kept all the same.
  EXPECT_EQ(box.GetRotation()[3][3], 2.0f);
  EXPECT_EQ(box.GetPosition(), glm::vec3(0.5f));

  // Continue: the next one is reported again, from another object too;
  // Ignore silences every later one.
  point.SetPositionRotation(glm::vec3(0.0f), skewed);
  // The second box was raised by a point and got the Ignore answer. The two calls after it, one on
  // each kind, show that the silence is shared by all objects and not kept per object.
  EXPECT_EQ(boxes.size(), 2u);
  // The first two reports are dropped, so the empty text below speaks for the last two calls
  // alone.
  log.Clear();
  box.SetPositionRotation(glm::vec3(0.0f), skewed);
  point.SetPositionRotation(glm::vec3(0.0f), skewed);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(log.Text(), "");

  // The installed handler refers to this test's local lists, so it must not be called once they
  // are gone.
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace
