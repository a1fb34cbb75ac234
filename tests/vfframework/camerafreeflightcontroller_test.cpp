// The free-flight controller driven as the application drives it: records
// delivered through the event manager, one Update per frame. Expectations
// are closed forms of the camera's heading and pitch (a yaw about +Z turns
// the heading, a pitch tilts the direction out of the horizontal plane).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "support/logcapture.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using VF::BasicEvents::OnJoystickMoveEvent;
using VF::BasicEvents::OnKeyEvent;
using VF::BasicEvents::OnMouseButtonEvent;
using VF::BasicEvents::OnMouseMoveEvent;

constexpr std::uint64_t k_all = 0x7FFFFFFFFFFFFFFFull;
constexpr float k_tolerance = 1e-5f;
constexpr float k_startHeading = 0.3f;
const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();

enum Button { k_left = 0, k_right = 1, k_middle = 2 };
enum Action { k_press = 1, k_release = 2, k_repeat = 4 };

float Heading(const glm::vec3& d) { return std::atan2(d.y, d.x); }
float Pitch(const glm::vec3& d) { return std::asin(glm::clamp(d.z, -1.0f, 1.0f)); }
// Angles compared on the circle, so a wrap past +-pi is no difference.
float AngleBetween(float a, float b) { return std::fabs(std::remainder(a - b, 2.0f * static_cast<float>(M_PI))); }

void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = k_tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class FreeFlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_camera.SetUp(glm::vec3(0, 0, 1));
    m_camera.SetEye(glm::vec3(0, 0, 0));
    m_camera.SetDirection(Forward());
    m_controller.SetCamera(&m_camera);
    m_controller.SetSpeed(1.0f);
    m_manager.Subscribe<OnMouseButtonEvent>(&m_controller, k_all);
    m_manager.Subscribe<OnMouseMoveEvent>(&m_controller, k_all);
    m_manager.Subscribe<OnKeyEvent>(&m_controller, k_all);
    m_manager.Subscribe<OnJoystickMoveEvent>(&m_controller, k_all);
  }

  static glm::vec3 Forward() { return glm::vec3(std::cos(k_startHeading), std::sin(k_startHeading), 0.0f); }
  static glm::vec3 Left() { return glm::vec3(-std::sin(k_startHeading), std::cos(k_startHeading), 0.0f); }

  void Key(int key, int action) {
    OnKeyEvent event;
    event.key = key;
    event.code = 1000 + key;  // the GLFW code plays no part
    event.action = action;
    m_manager.Send(event, k_all);
  }
  void Button(int button, int action) {
    OnMouseButtonEvent event;
    event.button = button;
    event.action = action;
    m_manager.Send(event, k_all);
  }
  void Move(float x, float y) {
    OnMouseMoveEvent event;
    event.x = x;
    event.y = y;
    event.width = 1280;
    event.height = 1024;
    m_manager.Send(event, k_all);
  }
  void Stick(float side, float forward, float turn, float pitch) {
    OnJoystickMoveEvent event;
    event.axes[0] = side;
    event.axes[1] = forward;
    event.axes[2] = turn;
    event.axes[3] = pitch;
    m_manager.Send(event, k_all);
  }
  void Frame(float seconds = 1.0f / 60.0f, bool stopRotating = false) { m_controller.Update(seconds, stopRotating); }

  // A right-button drag from (x, y) by (dx, dy) pixels in `steps` moves,
  // applied by one frame.
  void Drag(float x, float y, float dx, float dy, int steps = 1) {
    Move(x, y);
    Button(k_right, k_press);
    for (int i = 1; i <= steps; ++i) Move(x + dx * i / steps, y + dy * i / steps);
    Button(k_right, k_release);
    Frame(0.0f);
  }

  VF::EventManager m_manager;
  VF::VRWorldTransform m_world;
  VF::Camera m_camera;
  VF::CameraFreeFlightController m_controller{&m_world};
};

TEST_F(FreeFlightTest, HoldingWForOneSecondOfFramesMovesOneUnitForward) {
  m_world.SetEyePosition(glm::vec3(0.2f, -0.1f, 1.6f));
  Key(3, k_press);
  for (int i = 0; i < 60; ++i) Frame(1.0f / 60.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward());
  // The camera's eye is the world position of the tracked eye.
  ExpectVecNear(m_camera.GetEye(), m_world.GetEyePositionWorld());
  ExpectVecNear(m_camera.GetEye(), glm::vec3(0.2f, -0.1f, 1.6f) + Forward());
  // Flying never turns anything.
  EXPECT_EQ(m_world.GetRotation(), 0.0f);
  ExpectVecNear(m_camera.GetDirection(), Forward());
}

TEST_F(FreeFlightTest, SpeedScalesAndOppositeKeysCancel) {
  m_controller.SetSpeed(2.5f);
  Key(3, k_press);
  Frame(0.5f);
  ExpectVecNear(m_world.GetTranslation(), Forward() * 1.25f);
  Key(5, k_press);
  Frame(0.5f);
  ExpectVecNear(m_world.GetTranslation(), Forward() * 1.25f);
  Key(7, k_press);
  Key(8, k_press);
  Key(4, k_press);
  Key(6, k_press);
  Frame(0.5f);
  ExpectVecNear(m_world.GetTranslation(), Forward() * 1.25f);
}

TEST_F(FreeFlightTest, EachMovementKeyMovesItsWayUntilReleased) {
  const glm::vec3 up(0, 0, 1);
  const struct {
    int key;
    glm::vec3 way;
  } cases[] = {{3, Forward()}, {34, Forward()}, {5, -Forward()}, {35, -Forward()}, {4, Left()},  {32, Left()},
               {6, -Left()},   {33, -Left()},   {7, up},         {69, up},          {8, -up},    {70, -up}};
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    m_world.SetTranslation(glm::vec3(0.0f));
    Key(c.key, k_press);
    Frame(0.5f);
    ExpectVecNear(m_world.GetTranslation(), c.way * 0.5f);
    Key(c.key, k_release);
    Frame(0.5f);
    ExpectVecNear(m_world.GetTranslation(), c.way * 0.5f);
    // A repeat is neither a press nor a release.
    Key(c.key, k_repeat);
    Frame(0.5f);
    ExpectVecNear(m_world.GetTranslation(), c.way * 0.5f);
  }
  // Other keys move nothing.
  for (int key : {9, 31, 38, 56, 71, -1}) Key(key, k_press);
  m_world.SetTranslation(glm::vec3(0.0f));
  Frame(1.0f);
  EXPECT_EQ(m_world.GetTranslation(), glm::vec3(0.0f));
}

TEST_F(FreeFlightTest, RepeatDoesNotReleaseAHeldKey) {
  Key(3, k_press);
  Key(3, k_repeat);
  Key(3, k_repeat);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward());
}

TEST_F(FreeFlightTest, RightDragOfHundredPixelsYawsAndTurnsTheWorldAsMuch) {
  for (int steps : {1, 10}) {
    SCOPED_TRACE(std::to_string(steps) + " moves");
    m_camera.SetDirection(Forward());
    m_world.SetRotation(0.0f);
    Drag(200.0f, 300.0f, 100.0f, 0.0f, steps);
    const glm::vec3 d = m_camera.GetDirection();
    EXPECT_NEAR(Heading(d), k_startHeading - 0.2f, k_tolerance);
    EXPECT_NEAR(d.z, 0.0f, k_tolerance);
    EXPECT_NEAR(m_world.GetRotation(), -0.2f, k_tolerance);
  }
}

TEST_F(FreeFlightTest, VerticalDragPitchesWithoutTurningTheWorld) {
  const struct {
    float dy;
    float pitch;
  } cases[] = {{50.0f, -0.1f}, {-50.0f, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    m_camera.SetDirection(Forward());
    Drag(400.0f, 400.0f, 0.0f, c.dy);
    const glm::vec3 d = m_camera.GetDirection();
    EXPECT_NEAR(Pitch(d), c.pitch, k_tolerance);
    EXPECT_NEAR(Heading(d), k_startHeading, k_tolerance);
    EXPECT_NEAR(m_world.GetRotation(), 0.0f, k_tolerance);
  }
}

// 0.1 rad steps: the 15th reaches 1.5 rad, the 16th would pass the pole.
TEST_F(FreeFlightTest, PitchStopsAtThePoleWhileYawStillFollows) {
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    m_camera.SetDirection(Forward());
    m_world.SetRotation(0.0f);
    Drag(500.0f, 500.0f, 0.0f, sign * 2000.0f, 40);
    glm::vec3 d = m_camera.GetDirection();
    EXPECT_NEAR(Pitch(d), -sign * 1.5f, 1e-4f);
    EXPECT_NEAR(Heading(d), k_startHeading, 1e-4f);
    // Diagonal moves at the pole: the pitch is dropped, the yaw applies.
    Drag(500.0f, 500.0f, 100.0f, sign * 100.0f, 2);
    d = m_camera.GetDirection();
    EXPECT_NEAR(Pitch(d), -sign * 1.5f, 1e-4f);
    EXPECT_NEAR(Heading(d), k_startHeading - 0.2f, 1e-4f);
    EXPECT_NEAR(m_world.GetRotation(), -0.2f, 1e-4f);
  }
}

// Placed from the viewer pose, the camera's up vector tilts with the view
// (at right angles to it). The pole still stops the pitch and the yaw is
// still about the vertical: after each drag the camera is placed again, as
// the application's drawing does every frame.
TEST_F(FreeFlightTest, PitchStopsAtThePoleWithTheUpVectorOfThePose) {
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    m_camera.SetDirection(Forward());
    m_world.SetRotation(0.0f);
    for (int i = 0; i < 8; ++i) {
      Drag(500.0f, 500.0f, 0.0f, sign * 200.0f);
      const glm::vec3 d = m_camera.GetDirection();
      const glm::vec3 left = glm::normalize(glm::cross(glm::vec3(0, 0, 1), d));
      m_camera.SetUp(glm::cross(d, left));
    }
    EXPECT_NEAR(Pitch(m_camera.GetDirection()), -sign * 1.2f, 1e-4f);
    EXPECT_NEAR(Heading(m_camera.GetDirection()), k_startHeading, 1e-4f);
    Drag(500.0f, 500.0f, 100.0f, 0.0f);
    EXPECT_NEAR(Heading(m_camera.GetDirection()), k_startHeading - 0.2f, 1e-4f);
    EXPECT_NEAR(Pitch(m_camera.GetDirection()), -sign * 1.2f, 1e-4f);
    EXPECT_NEAR(m_world.GetRotation(), -0.2f, 1e-4f);
    m_camera.SetUp(glm::vec3(0, 0, 1));
  }
}

TEST_F(FreeFlightTest, MiddleButtonEndsADragAndBlocksANewOne) {
  auto heading = [this] { return Heading(m_camera.GetDirection()); };
  Move(0.0f, 0.0f);
  Button(k_right, k_press);
  Move(50.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading - 0.1f, k_tolerance);

  Button(k_middle, k_press);
  Move(100.0f, 0.0f);
  Button(k_middle, k_release);
  Move(150.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading - 0.1f, k_tolerance) << "the middle button ended the drag";

  Button(k_middle, k_press);
  Button(k_right, k_press);
  Move(200.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading - 0.1f, k_tolerance) << "no drag starts while the middle button is held";

  Button(k_middle, k_release);
  Button(k_right, k_press);
  Move(250.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading - 0.2f, k_tolerance) << "a right press after the release drags again";
}

TEST_F(FreeFlightTest, DragEndsOnReleaseOrStopRotatingAndIgnoresTheLeftButton) {
  auto heading = [this] { return Heading(m_camera.GetDirection()); };
  Move(0.0f, 0.0f);
  Button(k_left, k_press);
  Move(50.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading, k_tolerance) << "the left button drags nothing";

  Button(k_right, k_press);
  Frame(1.0f / 60.0f, /*stopRotating=*/true);
  Move(100.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading, k_tolerance) << "stopRotating ended the drag";

  Button(k_right, k_press);
  Button(k_left, k_release);
  Move(150.0f, 0.0f);
  Button(k_right, k_release);
  Move(200.0f, 0.0f);
  Frame();
  EXPECT_NEAR(heading(), k_startHeading - 0.1f, k_tolerance);
}

TEST_F(FreeFlightTest, StickDeadZoneIsPointOne) {
  const struct {
    float forward;
    float moved;
  } cases[] = {{0.1f, 0.0f}, {-0.1f, 0.0f}, {0.11f, 0.11f}, {-0.11f, -0.11f}, {0.05f, 0.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forward);
    m_world.SetTranslation(glm::vec3(0.0f));
    Stick(0.0f, c.forward, 0.0f, 0.0f);
    Frame(1.0f);
    ExpectVecNear(m_world.GetTranslation(), Forward() * c.moved);
  }
  // The side axis is negated: a deflection to the right moves right.
  m_world.SetTranslation(glm::vec3(0.0f));
  Stick(0.5f, 0.0f, 0.0f, 0.0f);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), -Left() * 0.5f);
}

TEST_F(FreeFlightTest, StickValuesThatAreNotNumbersAreIgnored) {
  const struct {
    float side, forward;
    glm::vec3 moved;
  } cases[] = {{k_nan, 0.5f, Forward() * 0.5f},
               {0.5f, k_nan, -Left() * 0.5f},
               {k_inf, -k_inf, glm::vec3(0.0f)},
               {0.0f, 5.0f, Forward()},  // pads report -1..1
               {0.0f, -1e30f, -Forward()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.forward));
    m_world.SetTranslation(glm::vec3(0.0f));
    Stick(c.side, c.forward, k_nan, k_nan);
    Frame(1.0f);
    ExpectVecNear(m_world.GetTranslation(), c.moved);
    ExpectVecNear(m_camera.GetDirection(), Forward());
  }
  // A cursor position that is not a number turns nothing, then or later,
  // and neither does a frame step that is not a number.
  const glm::vec3 before = m_world.GetTranslation();
  Move(0.0f, 0.0f);
  Button(k_right, k_press);
  Move(k_nan, 0.0f);
  Move(50.0f, 0.0f);
  Frame(k_nan);
  EXPECT_EQ(m_world.GetTranslation(), before);
  EXPECT_NEAR(Heading(m_camera.GetDirection()), k_startHeading - 0.1f, k_tolerance);
}

// A stick turn goes through Rotate, which turns the world by the heading
// change: counted once, the world and the view stay in step, so re-aiming
// the camera from the world transform leaves the view where the turn put
// it.
TEST_F(FreeFlightTest, StickTurnCountsOnceAndKeepsTheViewInStepWithTheWorld) {
  // The viewer looks along the room's +Y with +Z up.
  m_world.SetMatrix(glm::rotate(glm::mat4(1.0f), static_cast<float>(M_PI / 2), glm::vec3(1, 0, 0)));
  m_controller.UpdateCamera();
  EXPECT_NEAR(Heading(m_camera.GetDirection()), static_cast<float>(M_PI / 2), k_tolerance);

  Stick(0.0f, 0.0f, 0.5f, 0.0f);
  Frame(1.0f);
  EXPECT_NEAR(Heading(m_camera.GetDirection()), static_cast<float>(M_PI / 2) - 0.5f, k_tolerance);
  EXPECT_NEAR(m_world.GetRotation(), -0.5f, k_tolerance);

  m_controller.UpdateCamera();
  EXPECT_NEAR(Heading(m_camera.GetDirection()), static_cast<float>(M_PI / 2) - 0.5f, k_tolerance);

  // The same holds for a drag.
  Stick(0.0f, 0.0f, 0.0f, 0.0f);
  Drag(10.0f, 10.0f, -150.0f, 0.0f);
  EXPECT_NEAR(m_world.GetRotation(), -0.2f, k_tolerance);
  m_controller.UpdateCamera();
  EXPECT_NEAR(Heading(m_camera.GetDirection()), static_cast<float>(M_PI / 2) - 0.2f, k_tolerance);
}

TEST_F(FreeFlightTest, StickPitchAxisIsNegated) {
  Stick(0.0f, 0.0f, 0.0f, 0.5f);
  Frame(1.0f);
  EXPECT_NEAR(Pitch(m_camera.GetDirection()), 0.5f, k_tolerance);
  EXPECT_NEAR(Heading(m_camera.GetDirection()), k_startHeading, k_tolerance);
  EXPECT_NEAR(m_world.GetRotation(), 0.0f, k_tolerance);
}

TEST_F(FreeFlightTest, SuspendedMovesAndTurnsNothingButTheEyeFollows) {
  m_controller.SetSuspended(true);
  Key(3, k_press);
  Stick(0.5f, 0.5f, 0.5f, 0.5f);
  m_world.SetTranslation(glm::vec3(1, 2, 3));
  Frame(1.0f);
  EXPECT_EQ(m_world.GetTranslation(), glm::vec3(1, 2, 3));
  EXPECT_EQ(m_world.GetRotation(), 0.0f);
  ExpectVecNear(m_camera.GetDirection(), Forward());
  ExpectVecNear(m_camera.GetEye(), glm::vec3(1, 2, 3));

  // Dragging still turns: only keys and sticks are off.
  Drag(0.0f, 0.0f, 100.0f, 0.0f);
  EXPECT_NEAR(Heading(m_camera.GetDirection()), k_startHeading - 0.2f, k_tolerance);

  m_controller.SetSuspended(false);
  Stick(0.0f, 0.0f, 0.0f, 0.0f);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), glm::vec3(1, 2, 3) + glm::vec3(m_camera.GetDirection()));
}

TEST_F(FreeFlightTest, BlockedIgnoresKeysAndButtonsAndReleasesHeldKeys) {
  m_controller.SetBlocked(true);
  Key(3, k_press);
  Frame(1.0f);
  m_controller.SetBlocked(false);
  Frame(1.0f);
  EXPECT_EQ(m_world.GetTranslation(), glm::vec3(0.0f)) << "a press while blocked is ignored";

  Key(3, k_press);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward());
  m_controller.SetBlocked(true);
  m_controller.SetBlocked(false);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward());  // blocking released the key

  // A drag in progress stops: moves while blocked turn nothing, and a
  // button record while blocked ends the drag.
  Move(0.0f, 0.0f);
  Button(k_right, k_press);
  Frame();
  m_controller.SetBlocked(true);
  Move(100.0f, 0.0f);
  Button(k_right, k_press);
  Frame();
  m_controller.SetBlocked(false);
  Move(200.0f, 0.0f);
  Frame();
  ExpectVecNear(m_camera.GetDirection(), Forward());

  // The pad is not blocked.
  m_controller.SetBlocked(true);
  m_world.SetTranslation(glm::vec3(0.0f));
  Stick(0.0f, 0.5f, 0.0f, 0.0f);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward() * 0.5f);
}

TEST_F(FreeFlightTest, UpdateCameraAimsFromTheWorldTransform) {
  m_world.SetRotation(static_cast<float>(M_PI / 2));
  m_world.SetTranslation(glm::vec3(1, 2, 3));
  m_world.SetEyePosition(glm::vec3(0.5f, 0.0f, 1.6f));
  m_world.SetMatrix(glm::rotate(glm::mat4(1.0f), static_cast<float>(M_PI / 2), glm::vec3(1, 0, 0)));
  m_controller.UpdateCamera();
  ExpectVecNear(m_camera.GetDirection(), glm::vec3(-1, 0, 0));
  ExpectVecNear(m_camera.GetUp(), glm::vec3(0, 0, 1));
  ExpectVecNear(m_camera.GetEye(), glm::vec3(1.0f, 2.5f, 4.6f));
  // The view was rebuilt: the eye sits at the view's origin, looking down -Z.
  const glm::vec4 eye = m_camera.GetView() * glm::vec4(1.0f, 2.5f, 4.6f, 1.0f);
  ExpectVecNear(glm::vec3(eye), glm::vec3(0.0f));
  const glm::vec4 ahead = m_camera.GetView() * glm::vec4(0.0f, 2.5f, 4.6f, 1.0f);
  ExpectVecNear(glm::vec3(ahead), glm::vec3(0, 0, -1));
}

TEST_F(FreeFlightTest, WithoutACameraNothingHappens) {
  VF::VRWorldTransform world;
  VF::CameraFreeFlightController controller(&world);
  m_manager.Subscribe<OnKeyEvent>(&controller, k_all);
  Key(3, k_press);
  controller.Update(1.0f, false);
  controller.UpdateCamera();
  controller.Rotate(glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(world.GetTranslation(), glm::vec3(0.0f));
  EXPECT_EQ(world.GetRotation(), 0.0f);
}

TEST_F(FreeFlightTest, DestroyedControllerLeavesItsChannels) {
  auto controller = std::make_unique<VF::CameraFreeFlightController>(&m_world);
  m_manager.Subscribe<OnKeyEvent>(controller.get(), k_all);
  m_manager.Subscribe<OnMouseMoveEvent>(controller.get(), k_all);
  controller.reset();
  EXPECT_EQ(m_manager.GetChannel<OnKeyEvent>().Receivers().size(), 1u);
  EXPECT_EQ(m_manager.GetChannel<OnMouseMoveEvent>().Receivers().size(), 1u);
  Key(3, k_press);
  Move(1.0f, 1.0f);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward());
}

// Records wait for the frame; a host sending while no frame runs cannot
// grow the queue without bound, and a full queue loses no key release.
TEST_F(FreeFlightTest, QueueStaysBoundedWithoutFramesAndKeepsTheLastKeyState) {
  TestSupport::LogCapture log;
  const std::size_t limit = VF::CameraFreeFlightController::k_maxQueuedRecords;
  for (std::size_t i = 0; i < 3 * limit; ++i) {
    Key(3, (i % 2) ? k_release : k_press);
    Key(5, k_repeat);
  }
  // Keys that change nothing, enough to fill the queue after W's release.
  for (std::size_t i = 0; i < limit + 10; ++i) Key(9, k_press);
  Key(4, k_press);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Left());  // W ended released, A held
  Key(4, k_release);

  // Pad records merge: only the last one counts.
  m_world.SetTranslation(glm::vec3(0.0f));
  for (std::size_t i = 0; i < 3 * limit; ++i) {
    Stick(0.0f, (i % 2) ? 1.0f : 0.0f, 0.0f, 0.0f);
    Key(6, k_repeat);
  }
  Stick(0.0f, 0.25f, 0.0f, 0.0f);
  Frame(1.0f);
  ExpectVecNear(m_world.GetTranslation(), Forward() * 0.25f);

  // Runs of cursor moves merge; the drag turns as far.
  Stick(0.0f, 0.0f, 0.0f, 0.0f);
  Move(0.0f, 0.0f);
  Button(k_right, k_press);
  for (int i = 1; i <= 5000; ++i) Move(i * 0.1f, 0.0f);
  Frame();
  EXPECT_LT(AngleBetween(Heading(m_camera.GetDirection()), k_startHeading - 1.0f), 1e-3f);
  EXPECT_LT(AngleBetween(m_world.GetRotation(), -1.0f), 1e-3f);
  EXPECT_FALSE(log.Has("dropped")) << log.Text();

  // Button records cannot be merged: beyond the limit they are dropped and
  // the next frame says how many.
  for (std::size_t i = 0; i < limit + 904; ++i) Button(k_left, k_press);
  Frame();
  EXPECT_TRUE(log.Has("904 input records dropped")) << log.Text();
}

}  // namespace
