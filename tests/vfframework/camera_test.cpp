// The camera against GLM as an independent reference: the projection is the
// glm::frustum of the near rectangle (and glm::perspective for a field of
// view), the view is glm::lookAt from the eye along the direction, the
// inverse view glm::inverse of it. Also the target lock, the
// setters-only-store rule, and the states that cannot give a sound matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "support/logcapture.h"
#include "vfframework/vfcamera.h"

namespace {

// Drives VF::Camera through its setters, calls Update or UpdateView, and compares the matrices
// with ones GLM computes from the same inputs. UpdateView rebuilds the view, its inverse and its
// two parts; Update rebuilds the projection as well, so a test sets its inputs first and updates
// last. Results that involve rounding go through MatNear and VecNear, while plain equality is used
// where a matrix must not have changed. The later tests feed inputs that have no sound result and
// expect the old value to stay and one error to be logged.
static_assert(!std::is_polymorphic_v<VF::Camera>, "the camera is a plain value type");
// The tests depend on this: MakeSoundCamera returns a camera by value, and the "never set" case
// assigns a fresh camera over a used one.
static_assert(std::is_copy_constructible_v<VF::Camera> && std::is_copy_assignable_v<VF::Camera>);

// About eight float steps at 1.0, which leaves room for a few roundings but not for a wrong term.
constexpr float k_tolerance = 1e-6f;
// Each ordered comparison with NaN is false, which decides how the checks in MatNear and VecNear
// are written.
const float k_nan = std::numeric_limits<float>::quiet_NaN();

// GLM indexes the column first, m[c][r], so the outer loop runs over rows to print the matrix as
// it is written on paper.
std::string ToString(const glm::mat4& m) {
  std::ostringstream text;
  // Nine significant digits tell any two floats apart; the default six could print two elements
  // alike that MatNear has just found different.
  text.precision(9);
  for (int r = 0; r < 4; ++r) {
    text << "\n  [";
    for (int c = 0; c < 4; ++c) text << (c ? ", " : "") << m[c][r];
    text << "]";
  }
  return text.str();
}

// Elementwise, 1e-6 absolute, scaled up by the largest element of the column
// when that exceeds 1: float rounding grows with the magnitudes summed (a
// translation column of an eye far from the origin, the focal terms of a
// narrow field of view).
::testing::AssertionResult MatNear(const glm::mat4& actual, const glm::mat4& expected) {
  for (int c = 0; c < 4; ++c) {
    float scale = 1.0f;
    // Starting from 1 keeps the plain absolute limit for small columns. With a largest expected
    // element of 40, each element of that column may be off by 4e-5.
    for (int r = 0; r < 4; ++r) scale = std::max(scale, std::fabs(expected[c][r]));
    for (int r = 0; r < 4; ++r) {
      // Written as a negated <= so that a NaN in the actual matrix fails the check; a test for
      // "greater than" would let it through.
      if (!(std::fabs(actual[c][r] - expected[c][r]) <= k_tolerance * scale)) {
        return ::testing::AssertionFailure() << "element [" << c << "][" << r << "] differs\nactual:"
                                             << ToString(actual) << "\nexpected:" << ToString(expected);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult VecNear(const glm::vec3& actual, const glm::vec3& expected) {
  for (int i = 0; i < 3; ++i) {
    // Same NaN-proof form, but with no scaling. Floats near 10 are about 9.5e-7 apart, so a
    // coordinate of that size may be one step off, and one near 40 has to match exactly.
    if (!(std::fabs(actual[i] - expected[i]) <= k_tolerance)) {
      return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                           << ") != (" << expected.x << ", " << expected.y << ", "
                                           << expected.z << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Needed beside the equality checks: an infinity already present in the earlier matrix would
// compare equal to itself and go unnoticed.
bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// A camera with a sound frustum and view, as an owner leaves it after setup.
VF::Camera MakeSoundCamera() {
  VF::Camera camera;
  // The up vector of a new camera is zero, which gives no right axis, so without this line the
  // view could not be built.
  camera.SetUp({0.0f, 0.0f, 1.0f});
  camera.SetClipPlanes(0.07f, 100.0f);
  camera.SetFieldOfView(60.0f, 1.5f);
  camera.SetEye({1.0f, 2.0f, 3.0f});
  camera.SetDirection({0.3f, 1.0f, -0.2f});
  // Builds projection and view together. Without it the camera would still hold identity matrices,
  // and the tests for kept values could not tell "kept" from "reset".
  camera.Update();
  return camera;
}

// No update is called, so these are the values a camera is constructed with. The target is already
// consistent with the rest: eye (0, 0, 0) plus direction (0, 1, 0).
TEST(Camera, StartsAtTheOriginLookingAlongPlusYWithIdentityMatrices) {
  const VF::Camera camera;
  const glm::mat4 identity(1.0f);
  EXPECT_EQ(camera.GetProjection(), identity);
  EXPECT_EQ(camera.GetView(), identity);
  EXPECT_EQ(camera.GetInverseView(), identity);
  EXPECT_EQ(camera.GetViewRotation(), identity);
  EXPECT_EQ(camera.GetViewTranslation(), identity);
  EXPECT_EQ(camera.GetEye(), glm::vec3(0.0f));
  EXPECT_EQ(camera.GetUp(), glm::vec3(0.0f));
  EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(camera.GetTarget(), glm::vec3(0.0f, 1.0f, 0.0f));
  EXPECT_FALSE(camera.GetCaptureFlag());
}

// The four sides are distances from the view axis at depth 1, each counted outwards, so they do
// not depend on the near plane. A negative side lies across the axis: left = -0.2 puts the left
// edge to the right of it.
struct FrustumCase {
  const char* name;
  float left, right, top, bottom, nearPlane, farPlane;
};

TEST(Camera, ProjectionEqualsGlmFrustumOfTheNearRectangle) {
  const std::vector<FrustumCase> cases = {
      {"symmetric, the application's planes", 1.0f, 1.0f, 1.0f, 1.0f, 0.07f, 100.0f},
      {"wider to the right", 1.0f, 3.0f, 1.0f, 1.0f, 0.1f, 10.0f},
      {"head-set eye, asymmetric both ways", 1.0592f, 0.8391f, 0.9325f, 1.1918f, 0.07f, 100.0f},
      {"taller upwards", 0.5f, 0.5f, 2.0f, 0.25f, 1.0f, 2.0f},
      {"narrow telephoto", 0.01f, 0.01f, 0.0075f, 0.0075f, 0.5f, 5000.0f},
      {"one side past the axis", -0.2f, 1.0f, 0.7f, 0.7f, 0.3f, 50.0f},
      {"far nearer than near", 1.0f, 1.0f, 1.0f, 1.0f, 10.0f, 1.0f},
  };
  // The case with far nearer than near belongs here and not among the refused ones: its depth
  // range is 1 - 10 = -9, which is not zero, so the formulas still hold.
  for (const FrustumCase& c : cases) {
    SCOPED_TRACE(c.name);
    VF::Camera camera;
    camera.SetUp({0.0f, 0.0f, 1.0f});
    camera.SetFrustum(c.left, c.right, c.top, c.bottom);
    camera.SetClipPlanes(c.nearPlane, c.farPlane);
    camera.Update();
    const float n = c.nearPlane;
    // glm::frustum wants signed coordinates on the near plane, hence the factor n and the minus on
    // left and bottom. For left = -0.2 and n = 0.3 the left edge comes out at +0.06.
    const glm::mat4 expected =
        glm::frustum(-c.left * n, c.right * n, -c.bottom * n, c.top * n, n, c.farPlane);
    EXPECT_TRUE(MatNear(camera.GetProjection(), expected));
    // Width over height; the near distance cancels out. The case that is wider to the right gives
    // (1 + 3) / (1 + 1) = 2.
    EXPECT_FLOAT_EQ(camera.GetAspect(), (c.left + c.right) / (c.top + c.bottom));
    EXPECT_EQ(camera.GetNearPlane(), c.nearPlane);
    EXPECT_EQ(camera.GetFarPlane(), c.farPlane);
  }
}

// The angle is the vertical one, in degrees, and the aspect widens the sides from it. For 60
// degrees and 16:9, top and bottom are tan 30 = 0.577, left and right 0.577 * 16 / 9 = 1.026.
TEST(Camera, FieldOfViewEqualsGlmPerspective) {
  struct Case {
    float degrees, aspect;
  };
  for (const Case& c : std::vector<Case>{{90.0f, 2.0f}, {60.0f, 16.0f / 9.0f}, {110.0f, 1.0f}, {1.0f, 0.5f}, {170.0f, 1.25f}}) {
    SCOPED_TRACE(::testing::Message() << c.degrees << " degrees, aspect " << c.aspect);
    VF::Camera camera;
    camera.SetFieldOfView(c.degrees, c.aspect);
    camera.SetClipPlanes(0.07f, 100.0f);
    camera.Update();
    EXPECT_TRUE(MatNear(camera.GetProjection(), glm::perspective(glm::radians(c.degrees), c.aspect, 0.07f, 100.0f)));
    EXPECT_EQ(camera.GetAspect(), c.aspect);
  }
}

TEST(Camera, ProjectionElementsOfTheWorkedCases) {
  VF::Camera camera;
  camera.SetClipPlanes(0.07f, 100.0f);

  camera.SetFieldOfView(90.0f, 2.0f);  // top = bottom = 1, left = right = 2
  camera.Update();
  EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
  // 2 / (left + right) = 2 / (2 + 2). The element [1][1] is 2 / (top + bottom) = 2 / 2 in the same
  // way.
  EXPECT_FLOAT_EQ(camera.GetProjection()[0][0], 0.5f);
  EXPECT_FLOAT_EQ(camera.GetProjection()[1][1], 1.0f);
  EXPECT_FLOAT_EQ(camera.GetProjection()[2][0], 0.0f);
  EXPECT_FLOAT_EQ(camera.GetProjection()[2][1], 0.0f);
  // (far + near) / (near - far) with 0.07 and 100; the next line is -2 * far * near / (far -
  // near), where 2 * 100 * 0.07 = 14.
  EXPECT_FLOAT_EQ(camera.GetProjection()[2][2], 100.07f / -99.93f);
  EXPECT_FLOAT_EQ(camera.GetProjection()[3][2], -14.0f / 99.93f);
  // This -1 copies the negated eye-space z into w, which makes the perspective divide work for a
  // camera looking down -Z.
  EXPECT_EQ(camera.GetProjection()[2][3], -1.0f);
  EXPECT_EQ(camera.GetProjection()[3][3], 0.0f);

  camera.SetFrustum(1.0f, 3.0f, 1.0f, 1.0f);
  camera.Update();
  EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
  EXPECT_FLOAT_EQ(camera.GetProjection()[0][0], 0.5f);
  // The off-centre term, (right - left) / (right + left) = (3 - 1) / 4. It was 0 for the symmetric
  // frustum above, although width and aspect are the same in both.
  EXPECT_FLOAT_EQ(camera.GetProjection()[2][0], 0.5f);
}

// Selects the setter that receives ViewCase::value: SetDirection for Direction, LookAt for Target.
enum class Aim { Direction, Target };

struct ViewCase {
  const char* name;
  glm::vec3 eye;
  glm::vec3 up;
  Aim aim;
  glm::vec3 value;  // the direction given, or the point looked at
};

TEST(Camera, ViewEqualsGlmLookAtAndItsParts) {
  const std::vector<ViewCase> cases = {
      {"Z-up, along +X from the origin", {0, 0, 0}, {0, 0, 1}, Aim::Direction, {1, 0, 0}},
      {"Z-up, unnormalised oblique direction", {1, 2, 3}, {0, 0, 1}, Aim::Direction, {0.3f, 1.0f, -0.2f}},
      {"Y-up, looking down -Z", {0, 0, 5}, {0, 1, 0}, Aim::Direction, {0, 0, -1}},
      {"up not perpendicular and not unit", {-4, 7, 0.5f}, {0.2f, 0.3f, 3.0f}, Aim::Direction, {2, -1, -0.5f}},
      {"looking at a point", {10, -3, 2}, {0, 0, 1}, Aim::Target, {0, 0, 0}},
      {"looking steeply down at a point", {0.1f, 0.2f, 40}, {0, 0, 1}, Aim::Target, {0, 0, 0}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    VF::Camera camera;
    camera.SetUp(c.up);
    camera.SetEye(c.eye);
    // LookAt takes a point, so the eye has to be subtracted: from (10, -3, 2) to the origin the
    // way is (-10, 3, -2).
    const glm::vec3 towards = c.aim == Aim::Direction ? c.value : c.value - c.eye;
    if (c.aim == Aim::Direction)
      camera.SetDirection(c.value);
    else
      camera.LookAt(c.value);
    camera.UpdateView();

    const glm::vec3 direction = glm::normalize(towards);
    EXPECT_TRUE(VecNear(camera.GetDirection(), direction));
    const glm::mat4 lookAt = glm::lookAt(c.eye, c.eye + direction, c.up);
    EXPECT_TRUE(MatNear(camera.GetView(), lookAt));
    EXPECT_TRUE(MatNear(camera.GetInverseView(), glm::inverse(lookAt)));
    // The split: a rotation about the eye and the move of the eye to the origin.
    EXPECT_TRUE(MatNear(camera.GetViewRotation(), glm::lookAt(glm::vec3(0.0f), direction, c.up)));
    EXPECT_TRUE(MatNear(camera.GetViewTranslation(), glm::translate(glm::mat4(1.0f), -c.eye)));
    // The order matters: with column vectors the right-hand factor acts first, so the eye is moved
    // to the origin before the rotation. Swapped, the world would turn about its own origin.
    EXPECT_TRUE(MatNear(camera.GetViewRotation() * camera.GetViewTranslation(), camera.GetView()));
    // Camera to world: the eye in the last column, the back vector in the third.
    EXPECT_TRUE(VecNear(glm::vec3(camera.GetInverseView()[3]), c.eye));
    EXPECT_TRUE(VecNear(glm::vec3(camera.GetInverseView()[2]), -direction));
  }
}

TEST(Camera, LookingAlongXInAZUpWorld) {
  VF::Camera camera;
  camera.SetUp({0.0f, 0.0f, 1.0f});
  camera.SetDirection({1.0f, 0.0f, 0.0f});
  camera.UpdateView();
  // Direction x up: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  EXPECT_TRUE(VecNear(glm::vec3(camera.GetInverseView()[0]), {0.0f, -1.0f, 0.0f}));  // right
  EXPECT_TRUE(VecNear(glm::vec3(camera.GetInverseView()[1]), {0.0f, 0.0f, 1.0f}));   // true up
  // The eye is at the origin, so this point lies one unit ahead, and ahead is -Z in eye space.
  EXPECT_TRUE(VecNear(glm::vec3(camera.GetView() * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)), {0.0f, 0.0f, -1.0f}));
}

TEST(Camera, SetDirectionPutsTheTargetAtEyePlusTheDirectionAsGiven) {
  VF::Camera camera;
  camera.SetEye({1.0f, 1.0f, 1.0f});
  camera.SetDirection({0.0f, 2.0f, 0.0f});
  EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
  // Only the direction is normalised. The target uses the vector's full length, (1, 1, 1) + (0, 2,
  // 0), and that distance counts once the target is locked.
  EXPECT_EQ(camera.GetTarget(), glm::vec3(1.0f, 3.0f, 1.0f));
}

// Unlocked, a moved eye keeps its direction; locked, the direction becomes target minus eye,
// normalised. From (4, -1, 1) to (1, 3, 1) that is (-3, 4, 0), of length 5, so (-0.6, 0.8, 0).
TEST(Camera, TargetLockDecidesWhetherMovingTheEyeTurnsTheCamera) {
  struct Case {
    bool locked;
    glm::vec3 newEye;
    glm::vec3 expectedDirection;
  };
  // The camera starts at (1, 1, 1) looking along +Y at the target (1, 3, 1).
  const std::vector<Case> cases = {
      {false, {5.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
      {false, {1.0f, 10.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
      {true, {5.0f, 3.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}},
      {true, {4.0f, -1.0f, 1.0f}, glm::normalize(glm::vec3(-3.0f, 4.0f, 0.0f))},
      {true, {1.0f, 10.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},  // past the target: turns round
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "locked " << c.locked << ", eye (" << c.newEye.x << ", " << c.newEye.y
                                      << ", " << c.newEye.z << ")");
    VF::Camera camera;
    camera.SetUp({0.0f, 0.0f, 1.0f});
    camera.SetEye({1.0f, 1.0f, 1.0f});
    camera.SetDirection({0.0f, 2.0f, 0.0f});
    // Locked only after the starting pose is set, so the next SetEye is the only one that can turn
    // the camera.
    camera.SetTargetLock(c.locked);
    camera.SetEye(c.newEye);
    EXPECT_EQ(camera.GetEye(), c.newEye);
    EXPECT_TRUE(VecNear(camera.GetDirection(), c.expectedDirection));
    camera.UpdateView();
    const glm::mat4 expectedView = glm::lookAt(c.newEye, c.newEye + c.expectedDirection, glm::vec3(0, 0, 1));
    EXPECT_TRUE(MatNear(camera.GetView(), expectedView));
    if (c.locked) {  // the target sits on the view axis, in front of the eye
      const glm::vec3 inEyeSpace(camera.GetView() * glm::vec4(1.0f, 3.0f, 1.0f, 1.0f));
      EXPECT_NEAR(inEyeSpace.x, 0.0f, 1e-5f);
      EXPECT_NEAR(inEyeSpace.y, 0.0f, 1e-5f);
      EXPECT_LT(inEyeSpace.z, 0.0f);
    }
  }
}

TEST(Camera, SettersOnlyStoreUntilTheOwnerUpdates) {
  VF::Camera camera = MakeSoundCamera();
  const glm::mat4 projection = camera.GetProjection();
  const glm::mat4 view = camera.GetView();
  const glm::mat4 inverseView = camera.GetInverseView();

  // Each value differs from what MakeSoundCamera stored, so a matrix rebuilt too early would show
  // up in the equality checks.
  camera.SetFrustum(0.5f, 0.7f, 0.4f, 0.6f);
  camera.SetClipPlanes(1.0f, 20.0f);
  camera.SetUp({0.0f, 1.0f, 0.0f});
  camera.SetEye({-5.0f, 0.0f, 0.0f});
  camera.LookAt({0.0f, 0.0f, 9.0f});
  EXPECT_EQ(camera.GetProjection(), projection);
  EXPECT_EQ(camera.GetView(), view);
  EXPECT_EQ(camera.GetInverseView(), inverseView);

  camera.UpdateView();  // the view follows; the projection does not
  EXPECT_EQ(camera.GetProjection(), projection);
  EXPECT_TRUE(MatNear(camera.GetView(), glm::lookAt(glm::vec3(-5, 0, 0), glm::vec3(0, 0, 9), glm::vec3(0, 1, 0))));

  camera.Update();
  // The near plane is 1 here, so the sides enter glm::frustum unscaled, with left and bottom
  // negated.
  EXPECT_TRUE(MatNear(camera.GetProjection(), glm::frustum(-0.5f, 0.7f, -0.6f, 0.4f, 1.0f, 20.0f)));
}

TEST(Camera, SetProjectionHoldsUntilTheNextUpdate) {
  VF::Camera camera = MakeSoundCamera();
  const glm::mat4 built = camera.GetProjection();
  // An orthographic matrix has 1 at [3][3] where the camera's own projection has 0, so the two
  // cannot be confused.
  const glm::mat4 given = glm::ortho(-1.0f, 1.0f, -2.0f, 2.0f, 0.5f, 8.0f);
  camera.SetProjection(given);
  EXPECT_EQ(camera.GetProjection(), given);
  camera.UpdateView();
  EXPECT_EQ(camera.GetProjection(), given);
  camera.Update();
  // Exact equality holds because Update works from the stored frustum and clip planes, which
  // SetProjection leaves alone.
  EXPECT_EQ(camera.GetProjection(), built);
}

TEST(Camera, StoresTheOwnersValues) {
  VF::Camera camera;
  // The two arctangents are about 43 and 50 degrees, together 1.623 radians, so the value is about
  // 665. No frustum is set in this test: the camera hands back what it was given.
  camera.SetPixelsPerRadian(1080.0f / (std::atan(0.9325f) + std::atan(1.1918f)));
  camera.SetCaptureFlag(true);
  camera.SetClipPlanes(0.07f, 100.0f);
  camera.SetUp({0.0f, 0.0f, 2.0f});
  EXPECT_FLOAT_EQ(camera.GetPixelsPerRadian(), 1080.0f / (std::atan(0.9325f) + std::atan(1.1918f)));
  EXPECT_TRUE(camera.GetCaptureFlag());
  EXPECT_EQ(camera.GetNearPlane(), 0.07f);
  EXPECT_EQ(camera.GetFarPlane(), 100.0f);
  EXPECT_EQ(camera.GetUp(), glm::vec3(0.0f, 0.0f, 2.0f));  // stored as given, not normalised
  camera.SetCaptureFlag(false);
  EXPECT_FALSE(camera.GetCaptureFlag());
}

// The formulas divide by the frustum's width, height and depth range: a
// frustum without one of them keeps the last projection instead of filling
// it with infinities, and says so in the log.
TEST(Camera, EmptyFrustumKeepsTheLastProjection) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; k_nan has namespace
    // scope and needs no capture.
    void (*breakIt)(VF::Camera&);
  };
  // An empty width means left + right = 0, as with 0.5 and -0.5, and not equal sides. A zero field
  // of view makes all four sides tan 0 = 0, and equal planes give a depth range of 5 - 5 = 0.
  const std::vector<Case> cases = {
      {"never set", [](VF::Camera& c) { c = VF::Camera(); c.SetUp({0, 0, 1}); }},
      {"zero width", [](VF::Camera& c) { c.SetFrustum(0.5f, -0.5f, 1.0f, 1.0f); }},
      {"zero height", [](VF::Camera& c) { c.SetFrustum(1.0f, 1.0f, 0.0f, 0.0f); }},
      {"zero field of view", [](VF::Camera& c) { c.SetFieldOfView(0.0f, 1.5f); }},
      {"near equals far", [](VF::Camera& c) { c.SetClipPlanes(5.0f, 5.0f); }},
      {"not a number", [](VF::Camera& c) { c.SetClipPlanes(k_nan, 100.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VF::Camera camera = MakeSoundCamera();
    const glm::mat4 before = camera.GetProjection();
    c.breakIt(camera);
    // This case replaces the whole camera, so "before" no longer describes it and identity is the
    // matrix to be kept.
    if (std::string(c.name) == "never set") {
      ASSERT_EQ(camera.GetProjection(), glm::mat4(1.0f));
    } else {
      ASSERT_TRUE(IsFinite(before));
    }
    const glm::mat4 kept = camera.GetProjection();
    const float aspect = camera.GetAspect();
    // Opened after breakIt so that the count below covers Update alone.
    TestSupport::LogCapture log;
    camera.Update();
    EXPECT_EQ(camera.GetProjection(), kept);
    EXPECT_TRUE(IsFinite(camera.GetProjection()));
    EXPECT_TRUE(std::isfinite(camera.GetAspect()));
    // The aspect is held back together with the projection; a new aspect beside an old matrix
    // would describe two different frustums.
    EXPECT_EQ(camera.GetAspect(), aspect);
    EXPECT_EQ(log.Count("E: Camera::Update"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("File:")) << log.Text();
  }
}

// Update must not give up when the projection fails: a camera with zero height still has to follow
// its eye and direction.
TEST(Camera, EmptyFrustumStillRebuildsTheView) {
  VF::Camera camera = MakeSoundCamera();
  camera.SetFrustum(1.0f, 1.0f, 0.0f, 0.0f);
  camera.SetEye({0.0f, 0.0f, 0.0f});
  camera.SetDirection({1.0f, 0.0f, 0.0f});
  TestSupport::LogCapture log;
  camera.Update();
  EXPECT_TRUE(MatNear(camera.GetView(), glm::lookAt(glm::vec3(0.0f), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1))));
}

// The right axis is up x back: with a zero up vector, or one along the view
// axis, there is none. The view keeps its last sound value (identity for a
// camera that never had one) and the error is logged.
TEST(Camera, UpVectorWithoutASideAxisKeepsTheLastView) {
  struct Case {
    const char* name;
    glm::vec3 up;
    glm::vec3 direction;
  };
  // Parallel vectors have a zero cross product whatever their lengths and signs, so the refusal
  // has to cover opposite and unnormalised pairs as well as equal ones.
  const std::vector<Case> cases = {
      {"zero up", {0, 0, 0}, {1, 0, 0}},
      {"up along the direction", {0, 0, 1}, {0, 0, 3}},
      {"up against the direction", {0, 0, 1}, {0, 0, -1}},
      {"up and direction parallel but neither unit", {0, 2, 0}, {0, 0.5f, 0}},
      {"up not a number", {k_nan, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh camera must stay at identity and a used one at its real view; the second run is what
    // tells keeping the view apart from resetting it.
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(fresh ? "fresh camera" : "camera with a view");
      VF::Camera camera = fresh ? VF::Camera() : MakeSoundCamera();
      const glm::mat4 view = camera.GetView();
      const glm::mat4 inverseView = camera.GetInverseView();
      const glm::mat4 rotation = camera.GetViewRotation();
      const glm::mat4 translation = camera.GetViewTranslation();
      camera.SetUp(c.up);
      camera.SetDirection(c.direction);
      TestSupport::LogCapture log;
      camera.UpdateView();
      // All four matrices must stay together. If only some were replaced, rotation times
      // translation would no longer equal the view.
      EXPECT_EQ(camera.GetView(), view);
      EXPECT_EQ(camera.GetInverseView(), inverseView);
      EXPECT_EQ(camera.GetViewRotation(), rotation);
      EXPECT_EQ(camera.GetViewTranslation(), translation);
      EXPECT_TRUE(IsFinite(camera.GetView()));
      EXPECT_EQ(log.Count("E: Camera::UpdateView"), 1u) << log.Text();
    }
  }
}

// Up x back is (0, 0.001, 1) x (0, 0, 1) = (0.001, 0, 0): short, but a usable right axis once
// normalised. A limit for refusing up vectors has to lie below this length.
TEST(Camera, UpVectorNearlyAlongTheDirectionStillGivesTheLookAtView) {
  VF::Camera camera;
  const glm::vec3 up(0.0f, 1e-3f, 1.0f);
  camera.SetUp(up);
  camera.SetDirection({0.0f, 0.0f, -1.0f});
  camera.UpdateView();
  EXPECT_TRUE(MatNear(camera.GetView(), glm::lookAt(glm::vec3(0.0f), glm::vec3(0, 0, -1), up)));
}

// Normalising a zero vector gives NaN: a request without a direction leaves
// the camera looking where it looked.
TEST(Camera, RequestWithoutADirectionKeepsTheViewDirection) {
  struct Case {
    const char* name;
    void (*request)(VF::Camera&);
    // A refused SetDirection leaves the old target in place, while LookAt stores its point even
    // when that is the eye itself and only the direction is kept.
    glm::vec3 expectedTarget;
  };
  // Each starts at (1, 1, 1) looking along +Y at (1, 3, 1).
  const std::vector<Case> cases = {
      {"SetDirection with zero", [](VF::Camera& c) { c.SetDirection({0, 0, 0}); }, {1, 3, 1}},
      {"SetDirection with NaN", [](VF::Camera& c) { c.SetDirection({k_nan, 0, 0}); }, {1, 3, 1}},
      {"LookAt the eye", [](VF::Camera& c) { c.LookAt({1, 1, 1}); }, {1, 1, 1}},
      {"locked SetEye onto the target", [](VF::Camera& c) { c.SetTargetLock(true); c.SetEye({1, 3, 1}); }, {1, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VF::Camera camera;
    camera.SetUp({0.0f, 0.0f, 1.0f});
    camera.SetEye({1.0f, 1.0f, 1.0f});
    camera.SetDirection({0.0f, 2.0f, 0.0f});
    TestSupport::LogCapture log;
    c.request(camera);
    EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(camera.GetTarget(), c.expectedTarget);
    // The prefix matches an error from any Camera method, so a request that passes through two of
    // them must still log just once.
    EXPECT_EQ(log.Count("E: Camera::"), 1u) << log.Text();
    // The kept direction +Y is at right angles to the up vector, so a view can still be built
    // after the refused request.
    camera.UpdateView();
    EXPECT_TRUE(IsFinite(camera.GetView()));
  }
}

}  // namespace
