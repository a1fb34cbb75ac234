// Tracked-device pose filtering, the pointer, and the hand-over of the
// desktop controllers to the toolchain. No OpenGL.
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/logcapture.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

class Tracked : public VF::VR::ITrackedDevice {};

glm::mat4 TurnZ(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f)); }

class SmoothingSetting : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = ConfigManager::GetFloatVariable("controllerSmoothing"); }
  void TearDown() override { ConfigManager::SetFloatVariable("controllerSmoothing", m_saved); }
  float m_saved = 1.0f;
};

// A setting of 1 or less, or one that is not a number, stores every pose as
// it comes: 0 used to divide by zero and below 1 overshot the new pose.
TEST_F(SmoothingSetting, OneOrLessStoresThePoseUnchanged) {
  const float settings[] = {1.0f, 0.0f, 0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
  for (float setting : settings) {
    ConfigManager::SetFloatVariable("controllerSmoothing", setting);
    Tracked device;
    device.SetPosition({1.0f, 2.0f, 3.0f});
    device.SetPosition({4.0f, -5.0f, 6.0f});
    EXPECT_EQ(device.GetPosition(), glm::vec3(4.0f, -5.0f, 6.0f)) << setting;
    device.SetOrientation(TurnZ(0.3f));
    device.SetOrientation(TurnZ(1.1f));
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(device.GetOrientation()[c][r], TurnZ(1.1f)[c][r]) << setting;
    }
  }
}

TEST_F(SmoothingSetting, AboveOneMovesThatShareOfTheWay) {
  struct Case {
    float setting;
    glm::vec3 expected;  // after (2, 0, 4) then (6, 8, 0)
  };
  const Case cases[] = {{2.0f, {4.0f, 4.0f, 2.0f}}, {4.0f, {3.0f, 2.0f, 3.0f}}};
  for (const Case& c : cases) {
    ConfigManager::SetFloatVariable("controllerSmoothing", c.setting);
    Tracked device;
    // The first pose of a device at the origin is taken whole.
    device.SetPosition({2.0f, 0.0f, 4.0f});
    EXPECT_EQ(device.GetPosition(), glm::vec3(2.0f, 0.0f, 4.0f));
    device.SetPosition({6.0f, 8.0f, 0.0f});
    EXPECT_NEAR(glm::distance(device.GetPosition(), c.expected), 0.0f, 1e-5f) << c.setting;
  }
}

TEST_F(SmoothingSetting, OrientationTurnsHalfWayAndStaysARotation) {
  ConfigManager::SetFloatVariable("controllerSmoothing", 2.0f);
  Tracked device;
  device.SetOrientation(TurnZ(0.4f));  // taken whole from the identity
  device.SetOrientation(TurnZ(1.2f));  // half of the remaining 0.8 rad
  const glm::mat4 expected = TurnZ(0.8f);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(device.GetOrientation()[c][r], expected[c][r], 1e-5f) << c << "," << r;
  }
  // A translation handed in with the orientation is dropped.
  glm::mat4 moved = TurnZ(1.2f);
  moved[3] = glm::vec4(5.0f, 5.0f, 5.0f, 1.0f);
  device.SetOrientation(moved);
  EXPECT_EQ(device.GetOrientation()[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(TrackedDevicePointer, PointsThirtyDegreesDownFromTheTip) {
  Tracked device;
  ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
  device.SetPosition({1.0f, 2.0f, 3.0f});
  // Tracking space looks down -Z with +Y up: the pointer's forward axis is
  // tilted 30 degrees towards -Y.
  const glm::vec3 forward = -glm::vec3(device.GetPointerMatrix()[2]);
  EXPECT_NEAR(forward.y, -0.5f, 1e-6f);
  EXPECT_NEAR(forward.z, -0.8660254f, 1e-6f);
  EXPECT_NEAR(glm::distance(device.GetPointerPosition(), glm::vec3(1.0f, 2.0f, 3.0f) + 0.05f * forward), 0.0f,
              1e-6f);
  // Turned half a turn about Y, the tip is behind the grip.
  device.SetOrientation(glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f)));
  EXPECT_GT(device.GetPointerPosition().z, 3.0f);
}

// Counts the hand-overs the toolchain would take as new pairs.
class HandOverCounter : public Toolchain {
 public:
  void SetControllers(const std::vector<VF::VR::IControllerPtr>& devices, VF::VR::IControllerPtr left,
                      VF::VR::IControllerPtr right) override {
    if (left != GetLeftController() || right != GetRightController()) ++newPairs;
    Toolchain::SetControllers(devices, std::move(left), std::move(right));
  }
  int newPairs = 0;
};

TEST(DesktopControllers, HandedOverOncePerInitLeftFirst) {
  NullVR device;
  HandOverCounter toolchain;
  device.ProcessInput(toolchain);
  device.ProcessInput(toolchain);
  ASSERT_EQ(toolchain.newPairs, 1);
  const VF::VR::IControllerPtr left = toolchain.GetLeftController();
  const VF::VR::IControllerPtr right = toolchain.GetRightController();
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->GetName(), "left_controller");
  EXPECT_EQ(left->GetDeviceIndex(), 0);
  EXPECT_FALSE(left->IsRightHand());
  EXPECT_EQ(right->GetName(), "right_controller");
  EXPECT_EQ(right->GetDeviceIndex(), 1);
  EXPECT_TRUE(right->IsRightHand());
  // The controllers are not tracked devices of the list.
  EXPECT_TRUE(device.GetControllers().empty());

  EXPECT_TRUE(device.Init(64, 32));
  device.ProcessInput(toolchain);
  device.ProcessInput(toolchain);
  ASSERT_EQ(toolchain.newPairs, 2);
  EXPECT_NE(toolchain.GetLeftController(), left);
  EXPECT_NE(toolchain.GetRightController(), right);
  EXPECT_TRUE(toolchain.GetRightController()->IsRightHand());
  EXPECT_FALSE(toolchain.GetLeftController()->IsRightHand());
}

TEST(DesktopControllers, ToolchainIgnoresTheSamePair) {
  HandOverCounter toolchain;
  auto a = std::make_shared<DesktopController>("a", 0);
  auto b = std::make_shared<DesktopController>("b", 1);
  toolchain.SetControllers({}, a, b);
  // Whatever the flags became since, the same pair again changes nothing.
  b->SetRightHand(false);
  toolchain.SetControllers({}, a, b);
  EXPECT_FALSE(b->IsRightHand());
  EXPECT_EQ(toolchain.newPairs, 1);
  // Swapped hands are a new pair.
  toolchain.SetControllers({}, b, a);
  EXPECT_TRUE(a->IsRightHand());
  EXPECT_FALSE(b->IsRightHand());
}

TEST(DesktopControllers, NeitherSmoothNorPressAnything) {
  ConfigManager::SetFloatVariable("controllerSmoothing", 4.0f);
  DesktopController controller("right_controller", 1);
  controller.SetPosition({1.0f, 1.0f, 1.0f});
  controller.SetPosition({3.0f, 3.0f, 3.0f});
  EXPECT_EQ(controller.GetPosition(), glm::vec3(3.0f));
  controller.SetOrientation(TurnZ(0.2f));
  controller.SetOrientation(TurnZ(0.6f));
  EXPECT_EQ(controller.GetOrientation(), TurnZ(0.6f));
  ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
  EXPECT_EQ(controller.GetDeviceClass(), 2);
  EXPECT_EQ(controller.GetButtons(), std::vector<std::int32_t>(5, 0));
  EXPECT_EQ(controller.GetAxes(), std::vector<glm::vec2>(2, glm::vec2(0.0f)));
}

TEST(DesktopDevices, ReportSeatedWithoutControllersOrHeadSet) {
  NullVR null;
  AnaglyphVR anaglyph(nullptr);
  VF::VR::IDevice* devices[] = {&null, &anaglyph};
  for (VF::VR::IDevice* device : devices) {
    EXPECT_TRUE(device->Init(16, 16));
    EXPECT_TRUE(device->IsAvailable());
    EXPECT_EQ(device->GetTrackingSpace(), 1);
    EXPECT_EQ(device->GetControllerType(), 5);
    EXPECT_EQ(device->GetControllerModelName(true), "");
    EXPECT_EQ(device->GetHeadPosition(), glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(device->GetEyeSeparation(), 0.032f);
    EXPECT_TRUE(device->HasAButton());
    EXPECT_FALSE(device->IsHeadsetMounted());
  }
  EXPECT_EQ(null.GetEyeCount(), 1);
  EXPECT_EQ(anaglyph.GetEyeCount(), 2);
}

TEST(DesktopDevices, LogTheirLifeByName) {
  TestSupport::LogCapture log;
  {
    NullVR null;
    AnaglyphVR anaglyph(nullptr);
    EXPECT_TRUE(log.Has("I: Creating NullVR"));
    EXPECT_TRUE(log.Has("I: Creating AnaglyphVR"));
    EXPECT_FALSE(log.Has("Exiting"));
  }
  EXPECT_EQ(log.Count("I: Exiting NullVR"), 1u);
  EXPECT_EQ(log.Count("I: Exiting AnaglyphVR"), 1u);
}

}  // namespace
