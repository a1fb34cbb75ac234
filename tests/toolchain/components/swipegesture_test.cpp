// Snap turns as a user makes them, through the whole application over the
// scripted head-set runtimes: flicking the Oculus stick right and back, and
// a quick swipe to the right on the Vive touchpad, each turn the world by
// -pi/4 about the head, where scripts/movement_oracle.py (numpy) puts it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/core.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::ToolHarness;
constexpr float k_dt = 0.02f;

Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

Json::Value ExpectedSnap(float angle, const glm::vec3& translation, const glm::vec3& head) {
  Json::Value one(Json::objectValue);
  one["kind"] = "snap";
  one["angle"] = static_cast<double>(angle);
  one["translation"] = Vec3Json(translation);
  one["head"] = Vec3Json(head);
  one["right"] = true;
  Json::Value cases(Json::arrayValue);
  cases.append(one);
  return TestSupport::RunCaseOracle("movement_oracle.py", cases)[0];
}

// The frames' JSON, each with the head's pose (a frame without one has the
// head at the tracking origin).
std::string FramesJson(const std::string& head, const std::vector<std::string>& frames) {
  std::string text = "[";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& frame = frames[i];
    text += (i > 0 ? "," : "") + std::string("{\"head\":") + head + (frame == "{}" ? "" : ",") + frame.substr(1);
  }
  return text + "]";
}

class SwipeGestureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    settings.SetBool("demoMode", false);
    settings.SetBool("primarySwipeToRotate", true);
    settings.SetBool("primaryTeleport", true);
    settings.SetBool("primaryFreeFly", false);
  }

  // Runs every scripted frame as the application does for the world: the
  // frame, the head's place from the device, then the world's animation.
  // Returns the frame (counted from 0) whose update began the turn, -1 for
  // none, and keeps the world as it was just before that frame.
  int RunAll(ToolHarness& harness, int frames) {
    VF::VRWorldTransform& world = *harness.GetCore().GetVRWorldTransform();
    int turnedAt = -1;
    for (int frame = 0; frame < frames; ++frame) {
      const float angle = world.GetRotation();
      const glm::vec3 translation = world.GetTranslation();
      harness.RunFrame(k_dt);
      if (turnedAt < 0 && world.IsAnimating()) {
        turnedAt = frame;
        angleBefore = angle;
        translationBefore = translation;
      }
      world.SetHeadPosition(harness.GetDevice()->GetHeadPosition());
      world.Update(k_dt);
    }
    return turnedAt;
  }

  void ExpectTurnedAboutTheHead(ToolHarness& harness, const glm::vec3& head) {
    VF::VRWorldTransform& world = *harness.GetCore().GetVRWorldTransform();
    const Json::Value snap = ExpectedSnap(angleBefore, translationBefore, head);
    EXPECT_FALSE(world.IsAnimating());
    EXPECT_NEAR(world.GetRotation(), snap["angle"].asFloat(), 2e-6f);
    EXPECT_NEAR(world.GetRotation() - angleBefore, -0.7853982f, 2e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world.GetTranslation()[i], snap["translation"][i].asFloat(), 2e-6f);
    // The head stays where it was in the world.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world.GetHeadPositionWorld()[i], snap["h0"][i].asFloat(), 1e-5f);
    // It stood off the room's centre: a turn about the origin would have
    // moved it.
    EXPECT_GT(glm::length(glm::vec2(head)), 0.2f);
  }

  float angleBefore = 0.0f;
  glm::vec3 translationBefore{0.0f};
  TestSupport::SettingsScope settings;
};

TEST_F(SwipeGestureTest, FlickingTheOculusStickRightAndBackTurnsTheWorldAboutTheHead) {
  // Tracking space: y up, -z forward; the head stands off the room's
  // centre so that a turn about the origin would move it.
  std::vector<std::string> frames = {
      "{\"right\":{\"position\":[0.5,1.2,-0.6],\"axes\":[[0,0]]}}", "{}",
      "{\"right\":{\"axes\":[[0.93,0.05]]}}"};
  for (int i = 0; i < 5; ++i) frames.push_back("{}");
  frames.push_back("{\"right\":{\"axes\":[[0.3,0.0]]}}");
  for (int i = 0; i < 10; ++i) frames.push_back("{}");
  ToolHarness::Options options;
  options.runtime = TestSupport::HeadsetRuntime::LibOVR;
  options.description = "{\"frames\":" + FramesJson("{\"position\":[0.4,1.6,-0.3]}", frames) + "}";
  ToolHarness harness(options);
  ASSERT_TRUE(harness.Started()) << harness.Failure();
  ASSERT_EQ(harness.GetDevice()->GetControllerType(), 1);
  const int turnedAt = RunAll(harness, static_cast<int>(frames.size()));
  SwipeControlComponent* swipe = harness.GetToolchain().GetActiveTool(harness.GetToolchain().GetRightController())
                                     ->GetComponent<SwipeControlComponent>();
  ASSERT_NE(swipe, nullptr);
  EXPECT_EQ(swipe->activeHandler.get(), swipe->thumbstickHandler.get());
  // Held out for six frames, the stick turns nothing until it comes back.
  EXPECT_EQ(turnedAt, 8);
  ExpectTurnedAboutTheHead(harness, harness.GetDevice()->GetHeadPosition());
}

TEST_F(SwipeGestureTest, AQuickSwipeRightOnTheViveTouchpadTurnsTheWorldAboutTheHead) {
  std::vector<std::string> frames = {
      "{\"right\":{\"position\":[0.2,1.1,-0.4],\"axes\":[[-0.25,0.02]]}}",
      "{\"right\":{\"touched\":[\"touchpad\"]},\"events\":[{\"hand\":\"right\",\"kind\":\"touch\",\"button\":"
      "\"touchpad\"}]}"};
  // 15 frames of 0.02 s with the finger down (0.3 s), travelling 0.5 to
  // the right.
  for (int i = 1; i < 15; ++i) {
    const float x = -0.25f + 0.5f * static_cast<float>(i) / 14.0f;
    frames.push_back("{\"right\":{\"axes\":[[" + std::to_string(x) + ",0.0]]}}");
  }
  frames.push_back(
      "{\"right\":{\"touched\":[]},\"events\":[{\"hand\":\"right\",\"kind\":\"untouch\",\"button\":\"touchpad\"}]}");
  for (int i = 0; i < 8; ++i) frames.push_back("{}");
  ToolHarness::Options options;
  options.runtime = TestSupport::HeadsetRuntime::OpenVR;
  options.description =
      "{\"family\":\"vive\",\"frames\":" + FramesJson("{\"position\":[-0.3,1.7,0.25]}", frames) + "}";
  ToolHarness harness(options);
  ASSERT_TRUE(harness.Started()) << harness.Failure();
  ASSERT_EQ(harness.GetDevice()->GetControllerType(), 0);
  const int turnedAt = RunAll(harness, static_cast<int>(frames.size()));
  SwipeControlComponent* swipe = harness.GetToolchain().GetActiveTool(harness.GetToolchain().GetRightController())
                                     ->GetComponent<SwipeControlComponent>();
  ASSERT_NE(swipe, nullptr);
  EXPECT_EQ(swipe->activeHandler.get(), swipe->touchpadHandler.get());
  // The lift of the finger (frame 16) turns.
  EXPECT_EQ(turnedAt, 16);
  ExpectTurnedAboutTheHead(harness, harness.GetDevice()->GetHeadPosition());
}

}  // namespace
