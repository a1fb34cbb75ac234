// The swipe gestures through the toolchain, as the controllers drive them:
// the handler that fits the head set's controller family; touchpad swipes
// and thumbstick flicks turning the world by 45 degrees about the head
// (against scripts/movement_oracle.py, numpy, float32); the swipes and
// flicks that must not turn; interrupts; the settings and modes that
// refuse a turn; flight with its ramp and its dashed ray against the same
// oracle; and axes that are no number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "handsrig.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/movementcomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

using Controller = VF::VR::IController;
constexpr float k_quarter = 0.7853982f;
constexpr int k_vive = 0;
constexpr int k_oculus = 1;
constexpr int k_windowsMR = 2;
constexpr int k_reverb = 3;
constexpr int k_otherDevice = 4;
const float k_nan = std::numeric_limits<float>::quiet_NaN();

std::vector<std::string> MovingTool() {
  return {"DefaultToolDevices:always:0", "SwipeControlComponent:queue:600", "TeleportComponent:always:0",
          "MovementComponent:queue:150"};
}

// A toolchain over a session core without GL in a head-set mode, whose
// slots hold tools that move the user; the head set reports `family`.
class SwipeRig {
 public:
  explicit SwipeRig(int family, int selectorState = 3) {
    core.AddKeyFrames();
    core.AddMenuStateMachine();
    core.AddVirtualDisplay();
    core.AddWristwatch();
    core.AddRoom();
    core.AddGeometrySync(false);
    core.GetVRSelector()->SetState(selectorState);
    SetFamily(family);
    MovementComponent::Grab() = MovementComponent::GrabState();
    GeometryRenderer::SetDashedLinePhase(0.0f);
    // The settings the engine's defaults give, read as each gesture needs
    // them.
    settings.SetBool("demoMode", false);
    settings.SetBool("primarySwipeToRotate", true);
    settings.SetBool("secondarySwipeToRotate", true);
    settings.SetBool("primaryTeleport", true);
    settings.SetBool("secondaryTeleport", true);
    settings.SetBool("primaryFreeFly", false);
    settings.SetBool("secondaryFreeFly", false);
    toolchain = std::make_shared<Toolchain>(&core);
    toolchain->GetToolFactory() = ToolFactory(&core);
    const std::vector<TestSupport::TestToolEntry> tools = {
        {"transformTool", "", "Transform", "", 0, MovingTool()},
        {"CutplaneTool", "", "Cut Plane", "", 1, MovingTool()},
        {"None", "", "None", "", 2, {"DefaultToolDevices:always:0"}},
    };
    toolchain->GetToolFactory().LoadToolsFromText(toolchain, HandsRig::CatalogueText(tools), "swipe catalogue");
    toolchain->SetToolSwitchListener([this](bool right, const std::string& name) {
      if (right) {
        toolchain->SetRightTool(name);
      } else {
        toolchain->SetLeftTool(name);
      }
    });
    toolchain->SetControllers({left, right}, left, right);
    World().SetHeadPosition(k_head);
  }
  ~SwipeRig() { toolchain->SetToolSwitchListener(nullptr); }
  SwipeRig(const SwipeRig&) = delete;
  SwipeRig& operator=(const SwipeRig&) = delete;

  void SetFamily(int family) { core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(family, true)); }
  VF::VRWorldTransform& World() { return *core.GetVRWorldTransform(); }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }
  std::shared_ptr<TestSupport::TestController>& Hand(bool rightHand) { return rightHand ? right : left; }
  std::shared_ptr<TestSupport::TestController>& Other(bool rightHand) { return rightHand ? left : right; }
  SwipeControlComponent& Swipe(bool rightHand) {
    return *toolchain->GetActiveTool(Hand(rightHand))->GetComponent<SwipeControlComponent>();
  }
  TeleportComponent& Teleport(bool rightHand) {
    return *toolchain->GetActiveTool(Hand(rightHand))->GetComponent<TeleportComponent>();
  }
  void SetMirror(bool on) { core.GetWorldState()->SetIsMirrorModeEnabled(on); }

  // One frame as the application runs it for the tools: the renderer
  // emptied, the toolchain's update, the world's animation.
  void Frame(float seconds) {
    Renderer().Clear(false);
    toolchain->Update(seconds);
    World().Update(seconds);
  }
  void Frames(int count, float seconds) {
    for (int i = 0; i < count; ++i) Frame(seconds);
  }
  // Lets a snap turn's animation (0.1 s) end.
  void Settle() { Frames(8, 0.016f); }

  // An event routed as the toolchain routes it, to the hand's active tool;
  // true when a component consumed it.
  using Operation = bool (ToolComponent::*)(ToolComponent::ControllerPtr, ToolComponent::ControllerPtr,
                                            std::uint32_t);
  bool Dispatch(Operation operation, bool rightHand, std::uint32_t button) {
    const ToolComponent::ControllerPtr controller = Hand(rightHand);
    const ToolComponent::ControllerPtr other = Other(rightHand);
    return DispatchToTool(toolchain->GetActiveTool(controller), [&](const Tool::ComponentPtr& component) {
      return ((*component).*operation)(controller, other, button);
    });
  }

  void Stick(bool rightHand, float x, float y) { Hand(rightHand)->axes[0] = glm::vec2(x, y); }
  void SetButton(bool rightHand, int button, std::int32_t state) { Hand(rightHand)->SetButton(button, state); }

  // A finger on the touchpad from `from` to `to` over `frames` frames of
  // `seconds`, then lifted; `during` runs after the first frame.
  void TouchpadSwipe(bool rightHand, glm::vec2 from, glm::vec2 to, int frames, float seconds,
                     const std::function<void()>& during = {}) {
    auto& hand = Hand(rightHand);
    hand->axes[0] = from;
    hand->SetButton(Controller::Touchpad, Controller::k_touched);
    Dispatch(&ToolComponent::OnTouch, rightHand, Controller::Touchpad);
    for (int i = 1; i <= frames; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(frames);
      hand->axes[0] = from + (to - from) * t;
      Frame(seconds);
      if (i == 1 && during) during();
    }
    hand->SetButton(Controller::Touchpad, 0);
    Dispatch(&ToolComponent::OnUntouch, rightHand, Controller::Touchpad);
  }

  static constexpr glm::vec3 k_head{0.25f, -0.1f, 1.6f};
  TestSupport::SessionCore core;
  std::shared_ptr<Toolchain> toolchain;
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  TestSupport::SettingsScope settings;
};

Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

glm::vec3 Vec3Of(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

Json::Value RowsJson(const glm::mat4& m) {
  Json::Value rows(Json::arrayValue);
  for (int r = 0; r < 4; ++r) {
    Json::Value row(Json::arrayValue);
    for (int c = 0; c < 4; ++c) row.append(static_cast<double>(m[c][r]));
    rows.append(row);
  }
  return rows;
}

Json::Value RunOracle(const Json::Value& cases) { return TestSupport::RunCaseOracle("movement_oracle.py", cases); }

// The turn numpy expects from the world as it stands.
Json::Value ExpectedSnap(SwipeRig& rig, bool right) {
  Json::Value one(Json::objectValue);
  one["kind"] = "snap";
  one["angle"] = static_cast<double>(rig.World().GetRotation());
  one["translation"] = Vec3Json(rig.World().GetTranslation());
  one["head"] = Vec3Json(SwipeRig::k_head);
  one["right"] = right;
  Json::Value input(Json::arrayValue);
  input.append(one);
  return RunOracle(input)[0];
}

void ExpectVec3Near(const glm::vec3& got, const glm::vec3& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " coordinate " << i;
}

void ExpectTurned(SwipeRig& rig, const Json::Value& snap, const std::string& what) {
  EXPECT_NEAR(rig.World().GetRotation(), snap["angle"].asFloat(), 2e-6f) << what;
  ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(snap["translation"]), 2e-6f, what);
  // The head stays where it was in the world: the turn is about it.
  ExpectVec3Near(rig.World().GetHeadPositionWorld(), Vec3Of(snap["h0"]), 1e-5f, what + ", the head");
}

void ExpectUnturned(SwipeRig& rig, float angle, const glm::vec3& translation, const std::string& what) {
  EXPECT_FALSE(rig.World().IsAnimating()) << what;
  EXPECT_EQ(rig.World().GetRotation(), angle) << what;
  EXPECT_EQ(rig.World().GetTranslation(), translation) << what;
}

// ---- Handler choice -------------------------------------------------------

TEST(SwipeControl, TheHandlerFollowsTheControllerFamily) {
  struct FamilyCase {
    int family;
    bool thumbstick;
  };
  const FamilyCase families[] = {
      {k_vive, false}, {k_oculus, true}, {k_windowsMR, false}, {k_reverb, true}, {k_otherDevice, false}};
  for (const int state : {2, 3}) {
    for (const FamilyCase& c : families) {
      SCOPED_TRACE("selector state " + std::to_string(state) + ", family " + std::to_string(c.family));
      SwipeRig rig(c.family, state);
      SwipeControlComponent& swipe = rig.Swipe(true);
      EXPECT_EQ(swipe.activeHandler, nullptr) << "no handler before the first update";
      EXPECT_FALSE(swipe.AllowsRadialMenuWithGrip());
      rig.Frame(0.016f);
      const std::shared_ptr<SwipeHandler> expected =
          c.thumbstick ? std::shared_ptr<SwipeHandler>(swipe.thumbstickHandler) : swipe.touchpadHandler;
      EXPECT_EQ(swipe.activeHandler, expected);
      EXPECT_EQ(static_cast<int>(swipe.controllerModel), c.family);
      // The radial menus may open with the grip held only over a thumbstick.
      EXPECT_EQ(swipe.AllowsRadialMenuWithGrip(), c.thumbstick);
      EXPECT_EQ(rig.Swipe(false).activeHandler.get(), c.thumbstick ? static_cast<SwipeHandler*>(
                                                                         rig.Swipe(false).thumbstickHandler.get())
                                                                   : rig.Swipe(false).touchpadHandler.get());
    }
  }
}

TEST(SwipeControl, TheHandlerChangesWhenTheFamilyDoes) {
  SwipeRig rig(k_vive);
  SwipeControlComponent& swipe = rig.Swipe(true);
  const int sequence[] = {k_vive, k_reverb, k_reverb, k_windowsMR, k_oculus, k_otherDevice};
  for (const int family : sequence) {
    SCOPED_TRACE("family " + std::to_string(family));
    rig.SetFamily(family);
    rig.Frame(0.016f);
    const bool thumbstick = family == k_oculus || family == k_reverb;
    EXPECT_EQ(swipe.activeHandler.get(), thumbstick ? static_cast<SwipeHandler*>(swipe.thumbstickHandler.get())
                                                    : swipe.touchpadHandler.get());
  }
  // The handler that a change of family leaves keeps its own state: the
  // thumbstick's block is still there when that family returns.
  rig.SetFamily(k_oculus);
  rig.Frame(0.016f);
  SwipeControlComponent::Interrupt(&swipe);
  EXPECT_TRUE(swipe.thumbstickHandler->blocked);
  rig.SetFamily(k_vive);
  rig.Frame(0.016f);
  SwipeControlComponent::Interrupt(&swipe);
  EXPECT_TRUE(swipe.touchpadHandler->cancelled);
}

TEST(SwipeControl, OutsideAHeadSetModeNothingIsChosenOrUpdated) {
  for (const int state : {0, 1, 4}) {
    SCOPED_TRACE("selector state " + std::to_string(state));
    SwipeRig rig(k_oculus, state);
    SwipeControlComponent& swipe = rig.Swipe(true);
    rig.Stick(true, 0.9f, 0.0f);
    swipe.Update(0.016f);
    EXPECT_EQ(swipe.activeHandler, nullptr);
    EXPECT_EQ(static_cast<int>(swipe.controllerModel), 5) << "still the desktop's";
    EXPECT_FALSE(swipe.AllowsRadialMenuWithGrip());
    // Interrupting and input without a handler are harmless and consume
    // nothing.
    SwipeControlComponent::Interrupt(&swipe);
    SwipeControlComponent::Interrupt(nullptr);
    EXPECT_FALSE(swipe.OnPress(rig.right, rig.left, Controller::Touchpad));
    EXPECT_FALSE(swipe.OnTouch(rig.right, rig.left, Controller::Touchpad));
    rig.Stick(true, 0.0f, 0.0f);
    swipe.Update(0.016f);
    EXPECT_EQ(rig.World().GetRotation(), 0.0f);
  }
}

// ---- Touchpad swipes ----------------------------------------------------

TEST(TouchpadSwipe, AQuickSwipeTurnsTheWorldAboutTheHeadAsNumpyDoes) {
  struct TurnCase {
    const char* label;
    bool rightHand;
    glm::vec2 from;
    glm::vec2 to;
    bool rightTurn;
  };
  const TurnCase cases[] = {
      {"right hand, 0.5 to the right", true, {-0.25f, 0.02f}, {0.25f, -0.02f}, true},
      {"right hand, 0.5 to the left", true, {0.3f, 0.1f}, {-0.2f, 0.1f}, false},
      {"left hand, 0.6 to the right", false, {-0.3f, -0.4f}, {0.3f, -0.35f}, true},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.label);
    SwipeRig rig(k_vive);
    rig.World().SetRotation(0.3f);
    rig.World().SetTranslation(glm::vec3(1.0f, -0.5f, 0.2f));
    rig.Frame(0.016f);
    const Json::Value snap = ExpectedSnap(rig, c.rightTurn);
    const float before = rig.World().GetRotation();
    const glm::vec3 translation = rig.World().GetTranslation();
    // 15 frames of 0.02 s: a touch of 0.3 s.
    rig.TouchpadSwipe(c.rightHand, c.from, c.to, 15, 0.02f);
    // Animated, not set: nothing has moved at the moment of the turn.
    EXPECT_TRUE(rig.World().IsAnimating());
    EXPECT_EQ(rig.World().GetRotation(), before);
    EXPECT_EQ(rig.World().GetTranslation(), translation);
    rig.Frame(0.05f);
    EXPECT_TRUE(rig.World().IsAnimating()) << "half-way through the 0.1 s";
    rig.Settle();
    EXPECT_FALSE(rig.World().IsAnimating());
    ExpectTurned(rig, snap, "after the animation");
    EXPECT_NEAR(rig.World().GetRotation() - before, c.rightTurn ? -k_quarter : k_quarter, 1e-6f);
  }
}

TEST(TouchpadSwipe, SwipesOutsideTheGestureTurnNothing) {
  struct NoTurn {
    const char* label;
    glm::vec2 from;
    glm::vec2 to;
    int frames;
    float seconds;
    // Runs after the first frame of the touch.
    void (*during)(SwipeRig&);
  };
  const NoTurn cases[] = {
      {"0.04 s is too quick", {-0.25f, 0.0f}, {0.25f, 0.0f}, 2, 0.02f, nullptr},
      {"0.36 s is too slow", {-0.25f, 0.0f}, {0.25f, 0.0f}, 18, 0.02f, nullptr},
      {"0.5 at 45 degrees", {0.0f, 0.0f}, {0.35355f, 0.35355f}, 15, 0.02f, nullptr},
      {"0.39 to the right is too short", {-0.2f, 0.0f}, {0.19f, 0.0f}, 15, 0.02f, nullptr},
      {"0.5 upwards", {0.0f, -0.25f}, {0.0f, 0.25f}, 15, 0.02f, nullptr},
      {"the radial menu of the hand is shown", {-0.25f, 0.0f}, {0.25f, 0.0f}, 15, 0.02f,
       [](SwipeRig& rig) { rig.core.GetVirtualDisplay()->SetViewVisible(11, true); }},
      {"an interrupt during the touch", {-0.25f, 0.0f}, {0.25f, 0.0f}, 15, 0.02f,
       [](SwipeRig& rig) { SwipeControlComponent::Interrupt(&rig.Swipe(true)); }},
      {"the touchpad pressed during the touch", {-0.25f, 0.0f}, {0.25f, 0.0f}, 15, 0.02f,
       [](SwipeRig& rig) {
         rig.SetButton(true, Controller::Touchpad, Controller::k_touched | Controller::k_pressed);
         rig.Frame(0.001f);
         rig.SetButton(true, Controller::Touchpad, Controller::k_touched);
       }},
  };
  for (const NoTurn& c : cases) {
    SCOPED_TRACE(c.label);
    SwipeRig rig(k_vive);
    rig.World().SetRotation(-1.0f);
    rig.World().SetTranslation(glm::vec3(0.5f, 0.5f, 0.0f));
    rig.Frame(0.016f);
    rig.TouchpadSwipe(true, c.from, c.to, c.frames, c.seconds, [&] {
      if (c.during) c.during(rig);
    });
    rig.Settle();
    ExpectUnturned(rig, -1.0f, glm::vec3(0.5f, 0.5f, 0.0f), c.label);
  }

  // The limits themselves: 0.06 s and 0.34 s turn.
  for (const int frames : {3, 17}) {
    SCOPED_TRACE(std::to_string(frames) + " frames of 0.02 s");
    SwipeRig rig(k_vive);
    rig.Frame(0.016f);
    rig.TouchpadSwipe(true, {-0.25f, 0.0f}, {0.25f, 0.0f}, frames, 0.02f);
    rig.Settle();
    EXPECT_NEAR(rig.World().GetRotation(), -k_quarter, 1e-6f);
  }
}

TEST(TouchpadSwipe, TheDirectionOfASwipe) {
  struct Direction {
    glm::vec2 from;
    glm::vec2 to;
    std::int32_t expected;
  };
  const Direction cases[] = {
      {{-0.25f, 0.0f}, {0.25f, 0.0f}, SwipeHandler::k_right}, {{0.25f, 0.1f}, {-0.25f, 0.1f}, SwipeHandler::k_left},
      {{0.0f, -0.3f}, {0.05f, 0.3f}, SwipeHandler::k_up},     {{0.1f, 0.3f}, {0.1f, -0.3f}, SwipeHandler::k_down},
      {{0.0f, 0.0f}, {0.3f, 0.3f}, SwipeHandler::k_none},     {{0.0f, 0.0f}, {0.39f, 0.0f}, SwipeHandler::k_none},
      {{0.2f, 0.2f}, {0.2f, 0.2f}, SwipeHandler::k_none},     {{0.0f, 0.0f}, {k_nan, 0.5f}, SwipeHandler::k_none},
  };
  SwipeRig rig(k_vive);
  rig.Frame(0.016f);
  TouchpadSwipeHandler& touchpad = *rig.Swipe(true).touchpadHandler;
  for (const Direction& c : cases) {
    touchpad.swipeStart = c.from;
    touchpad.swipeEnd = c.to;
    EXPECT_EQ(touchpad.GetSwipeDirection(), c.expected) << c.from.x << "," << c.from.y << " to " << c.to.x << ","
                                                        << c.to.y;
  }
}

// ---- Thumbstick flicks --------------------------------------------------

TEST(ThumbstickFlick, ATurnHappensOnceWhenTheStickComesBackInsideRadiusPointSix) {
  for (const bool rightFlick : {true, false}) {
    SCOPED_TRACE(rightFlick ? "flicked right" : "flicked left");
    SwipeRig rig(k_oculus);
    rig.World().SetRotation(2.9f);
    rig.World().SetTranslation(glm::vec3(-2.0f, 3.0f, 0.1f));
    rig.Frame(0.016f);
    const Json::Value snap = ExpectedSnap(rig, rightFlick);
    const float sign = rightFlick ? 1.0f : -1.0f;
    // Held far out: the turn waits.
    rig.Stick(true, 0.9f * sign, 0.05f);
    rig.Frames(20, 0.016f);
    ExpectUnturned(rig, 2.9f, glm::vec3(-2.0f, 3.0f, 0.1f), "held at 0.9");
    // On the way back, still outside 0.6 (diagonally too).
    rig.Stick(true, 0.5f * sign, 0.4f);
    rig.Frames(3, 0.016f);
    ExpectUnturned(rig, 2.9f, glm::vec3(-2.0f, 3.0f, 0.1f), "at radius 0.64");
    rig.Stick(true, 0.55f * sign, 0.0f);
    rig.Frame(0.016f);
    EXPECT_TRUE(rig.World().IsAnimating()) << "inside 0.6: the turn starts";
    // Back to the centre and resting there: no second turn.
    rig.Stick(true, 0.0f, 0.0f);
    rig.Frames(20, 0.016f);
    ExpectTurned(rig, snap, "once");
    // Past pi the angle is taken on the other side of the circle.
    if (!rightFlick) EXPECT_LT(rig.World().GetRotation(), 0.0f);
  }
}

TEST(ThumbstickFlick, TheDirectionOfTheStick) {
  struct Direction {
    glm::vec2 stick;
    std::int32_t expected;
  };
  const Direction cases[] = {
      {{0.86f, 0.9f}, SwipeHandler::k_right}, {{-0.86f, -0.9f}, SwipeHandler::k_left},
      {{0.85f, 0.9f}, SwipeHandler::k_up},    {{0.0f, -0.86f}, SwipeHandler::k_down},
      {{0.85f, -0.85f}, SwipeHandler::k_none}, {{0.0f, 0.0f}, SwipeHandler::k_none},
  };
  SwipeRig rig(k_oculus);
  rig.Frame(0.016f);
  ThumbstickSwipeHandler& stick = *rig.Swipe(true).thumbstickHandler;
  for (const Direction& c : cases) {
    rig.Stick(true, c.stick.x, c.stick.y);
    EXPECT_EQ(stick.GetSwipeDirection(), c.expected) << c.stick.x << "," << c.stick.y;
  }
}

// The controller's orientation pointing the pointer (its -z tilted down
// 30 degrees) `degrees` away from straight up.
glm::mat4 PointingUp(float degrees) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(-150.0f + degrees), glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST(ThumbstickFlick, AnInterruptBlocksFlicksFlightAndTeleportsUntilTheStickRests) {
  SwipeRig rig(k_oculus);
  rig.settings.SetBool("primaryFreeFly", true);
  rig.right->SetPosition(glm::vec3(0.25f, 0.3f, 1.2f));
  rig.Frame(0.016f);
  SwipeControlComponent& swipe = rig.Swipe(true);
  TeleportComponent& teleport = rig.Teleport(true);

  // A flick armed, then interrupted (a radial menu opening, say): it is
  // dropped, and the stick's return does not turn.
  rig.Stick(true, 0.9f, 0.0f);
  rig.Frames(3, 0.016f);
  SwipeControlComponent::Interrupt(&swipe);
  rig.Frames(3, 0.016f);
  rig.Stick(true, 0.5f, 0.0f);
  rig.Frames(3, 0.016f);
  rig.Stick(true, -0.9f, 0.0f);
  rig.Frames(3, 0.016f);
  rig.Stick(true, 0.3f, 0.3f);
  rig.Frames(3, 0.016f);
  ExpectUnturned(rig, 0.0f, glm::vec3(0.0f), "flicks while blocked");

  // Still blocked (the stick never rested): no teleport from the grip and
  // the stick forward...
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.Stick(true, 0.0f, 0.9f);
  rig.Frames(3, 0.016f);
  EXPECT_FALSE(teleport.IsAiming());
  // ... and no flight with the controller pointing up.
  rig.right->SetOrientation(PointingUp(10.0f));
  rig.Frames(5, 0.016f);
  EXPECT_FALSE(swipe.thumbstickHandler->flying);
  EXPECT_EQ(rig.World().GetTranslation(), glm::vec3(0.0f));

  // Resting inside 0.2 on both axes lifts the block; 0.25 does not.
  rig.SetButton(true, Controller::Grip, 0);
  rig.right->SetOrientation(glm::mat4(1.0f));
  rig.Stick(true, 0.25f, 0.0f);
  rig.Frames(2, 0.016f);
  EXPECT_TRUE(swipe.thumbstickHandler->blocked);
  rig.Stick(true, 0.15f, -0.15f);
  rig.Frame(0.016f);
  EXPECT_FALSE(swipe.thumbstickHandler->blocked);

  // Now the grip and the stick forward aim a teleport...
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.Stick(true, 0.0f, 0.9f);
  rig.Frame(0.016f);
  EXPECT_TRUE(teleport.IsAiming());
  // ... which an interrupt cancels.
  SwipeControlComponent::Interrupt(&swipe);
  EXPECT_FALSE(teleport.IsAiming());
  rig.SetButton(true, Controller::Grip, 0);
  rig.Stick(true, 0.0f, 0.0f);
  rig.Frame(0.016f);
  // And a flick turns again.
  rig.Stick(true, 0.9f, 0.0f);
  rig.Frame(0.016f);
  rig.Stick(true, 0.0f, 0.0f);
  rig.Frame(0.016f);
  rig.Settle();
  EXPECT_NEAR(rig.World().GetRotation(), -k_quarter, 1e-6f);
}

TEST(ThumbstickFlick, ThePressOfAnyButtonEndsAimingOrFlying) {
  SwipeRig rig(k_oculus);
  rig.Frame(0.016f);
  TeleportComponent& teleport = rig.Teleport(true);
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.Stick(true, 0.0f, 0.9f);
  rig.Frame(0.016f);
  ASSERT_TRUE(teleport.IsAiming());
  // With the grip still held the press is not the handler's.
  rig.SetButton(true, Controller::Trigger, Controller::k_pressed);
  EXPECT_FALSE(rig.Swipe(true).OnPress(rig.right, rig.left, Controller::Trigger));
  EXPECT_TRUE(teleport.IsAiming());
  rig.SetButton(true, Controller::Grip, 0);
  EXPECT_TRUE(rig.Dispatch(&ToolComponent::OnPress, true, Controller::Trigger));
  EXPECT_FALSE(teleport.IsAiming());
  // Neither aiming nor flying: a press is left to the other components.
  EXPECT_FALSE(rig.Swipe(true).OnPress(rig.right, rig.left, Controller::Trigger));
}

// ---- Refused turns --------------------------------------------------------

TEST(SnapTurn, DemoModeMirrorModeAndTheHandsSettingRefuseIt) {
  struct Refusal {
    const char* label;
    const char* setting;  // set to `value`; null: mirror mode
    bool value;
    bool rightHand;
    bool turns;
  };
  const Refusal cases[] = {
      {"demo mode", "demoMode", true, true, false},
      {"mirror mode", nullptr, true, true, false},
      {"the right hand's swipe-to-rotate off", "primarySwipeToRotate", false, true, false},
      {"the left hand's swipe-to-rotate off", "secondarySwipeToRotate", false, false, false},
      {"the other hand's setting does not count", "secondarySwipeToRotate", false, true, true},
      {"the other hand's setting does not count, left", "primarySwipeToRotate", false, false, true},
  };
  for (const int family : {k_oculus, k_vive}) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (family == k_oculus ? ", thumbstick" : ", touchpad"));
      SwipeRig rig(family);
      if (c.setting != nullptr) {
        rig.settings.SetBool(c.setting, c.value);
      } else {
        rig.SetMirror(true);
      }
      rig.World().SetRotation(0.5f);
      rig.Frame(0.016f);
      if (family == k_oculus) {
        rig.Stick(c.rightHand, 0.95f, 0.0f);
        rig.Frame(0.016f);
        rig.Stick(c.rightHand, 0.0f, 0.0f);
        rig.Frame(0.016f);
      } else {
        rig.TouchpadSwipe(c.rightHand, {-0.25f, 0.0f}, {0.25f, 0.0f}, 15, 0.02f);
      }
      rig.Settle();
      if (c.turns) {
        EXPECT_NEAR(rig.World().GetRotation(), 0.5f - k_quarter, 1e-6f);
      } else {
        ExpectUnturned(rig, 0.5f, glm::vec3(0.0f), c.label);
        // Asked directly, the handler refuses as well.
        rig.Swipe(c.rightHand).activeHandler->SnapRotate(false);
        ExpectUnturned(rig, 0.5f, glm::vec3(0.0f), std::string(c.label) + ", asked directly");
      }
    }
  }
}

// ---- Flight ---------------------------------------------------------------

struct Dash {
  GeometryVertex a;
  GeometryVertex b;
};

std::vector<Dash> DashesOf(const GeometryRenderer& renderer) {
  const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  std::vector<Dash> dashes;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) dashes.push_back({vertices[lines[i]], vertices[lines[i + 1]]});
  return dashes;
}

void ExpectDashes(const GeometryRenderer& renderer, const Json::Value& expected, const std::string& what) {
  EXPECT_EQ(renderer.GetLineIndices().size(), renderer.GetVertices().size()) << what << ": only the ray is drawn";
  const std::vector<Dash> got = DashesOf(renderer);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (int end = 0; end < 2; ++end) {
      const GeometryVertex& v = end == 0 ? got[i].a : got[i].b;
      const Json::Value& e = expected[static_cast<Json::ArrayIndex>(i)][end];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.position[k], e[k].asFloat(), 1e-5f) << what << " dash " << i;
      EXPECT_FLOAT_EQ(v.size, 0.005f);
      EXPECT_EQ(v.colour[0], 0);
      EXPECT_EQ(v.colour[1], 255);
      EXPECT_EQ(v.colour[2], 0);
      EXPECT_NEAR(static_cast<int>(v.colour[3]), e[7].asInt(), 1) << what << " dash " << i;
    }
  }
}

struct FlightSetup {
  float angle = 0.6f;
  glm::vec3 translation{0.4f, -1.1f, 0.0f};
  // 0.5 from the head (k_head).
  glm::vec3 position = SwipeRig::k_head + glm::vec3(0.3f, -0.4f, 0.0f);
  glm::mat4 orientation = PointingUp(12.0f);
};

Json::Value FlightCase(const FlightSetup& s, const std::vector<float>& frames, bool rayFirst) {
  Json::Value one(Json::objectValue);
  one["kind"] = "fly";
  one["angle"] = static_cast<double>(s.angle);
  one["translation"] = Vec3Json(s.translation);
  one["head"] = Vec3Json(SwipeRig::k_head);
  one["position"] = Vec3Json(s.position);
  one["orientation"] = RowsJson(s.orientation);
  one["ramp"] = 0.0;
  one["phase"] = 0.0;
  Json::Value dts(Json::arrayValue);
  for (const float dt : frames) dts.append(static_cast<double>(dt));
  one["frames"] = dts;
  one["ray_first"] = rayFirst;
  Json::Value input(Json::arrayValue);
  input.append(one);
  return RunOracle(input)[0];
}

TEST(Flight, TheThumbstickFliesAlongTheControllerRampingUpOverTwoSeconds) {
  const FlightSetup s;
  std::vector<float> frames(130, 0.02f);
  frames[7] = 0.013f;
  const Json::Value expected = FlightCase(s, frames, /*rayFirst=*/true);
  ASSERT_EQ(expected["frames"].size(), frames.size());

  SwipeRig rig(k_oculus);
  rig.settings.SetBool("primaryFreeFly", true);
  rig.World().SetRotation(s.angle);
  rig.World().SetTranslation(s.translation);
  rig.right->SetPosition(s.position);
  rig.right->SetOrientation(s.orientation);
  rig.Frame(0.016f);
  GeometryRenderer::SetDashedLinePhase(0.0f);
  ThumbstickSwipeHandler& handler = *rig.Swipe(true).thumbstickHandler;
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.Stick(true, 0.0f, 0.9f);
  std::vector<glm::vec3> translations;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    rig.Frame(frames[f]);
    const Json::Value& want = expected["frames"][static_cast<Json::ArrayIndex>(f)];
    const std::string what = "frame " + std::to_string(f);
    ASSERT_TRUE(handler.flying) << what;
    ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(want["translation"]), 2e-5f, what);
    EXPECT_NEAR(handler.flyRamp, want["ramp"].asFloat(), 1e-6f) << what;
    ExpectDashes(rig.Renderer(), want["dashes"], what);
    translations.push_back(rig.World().GetTranslation());
  }
  // After 1 s (frame 49 ends at 0.993 s, frame 50 at 1.013 s) the
  // controller 0.5 from the head flies 0.5 × 1 × 0.5 = 0.25 units a second
  // along its axis; after 2 s, 0.5.
  const glm::vec3 axis = Vec3Of(expected["z"]);
  const glm::vec3 step = translations[50] - translations[49];
  EXPECT_NEAR(glm::length(step) / 0.02f, 0.25f * 1.013f, 1e-3f);
  EXPECT_NEAR(glm::dot(glm::normalize(step), -axis), 1.0f, 1e-5f);
  EXPECT_NEAR(glm::length(translations[129] - translations[128]) / 0.02f, 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(handler.flyRamp, 2.0f);

  // Letting the stick fall below 0.2 ends the flight and its ray.
  rig.Stick(true, 0.0f, 0.1f);
  const glm::vec3 landed = rig.World().GetTranslation();
  rig.Frames(3, 0.02f);
  EXPECT_FALSE(handler.flying);
  EXPECT_EQ(handler.flyRamp, 0.0f);
  EXPECT_EQ(rig.World().GetTranslation(), landed);
  EXPECT_TRUE(rig.Renderer().GetVertices().empty());
}

TEST(Flight, TheThumbstickNeedsTheSettingTheGripAndAnUpwardPointer) {
  struct NoFlight {
    const char* label;
    bool freeFly;
    bool grip;
    float degreesFromUp;
  };
  const NoFlight cases[] = {
      {"free flight off", false, true, 5.0f},
      {"no grip and no teleport aimed", true, false, 5.0f},
      {"the pointer 25 degrees from up", true, true, 25.0f},
  };
  for (const NoFlight& c : cases) {
    SCOPED_TRACE(c.label);
    SwipeRig rig(k_oculus);
    rig.settings.SetBool("primaryFreeFly", c.freeFly);
    rig.right->SetPosition(glm::vec3(0.5f, 0.0f, 1.6f));
    rig.right->SetOrientation(PointingUp(c.degreesFromUp));
    rig.Frame(0.016f);
    rig.SetButton(true, Controller::Grip, c.grip ? Controller::k_pressed : 0);
    rig.Stick(true, 0.0f, 0.9f);
    rig.Frames(10, 0.02f);
    EXPECT_FALSE(rig.Swipe(true).thumbstickHandler->flying);
    EXPECT_EQ(rig.World().GetTranslation(), glm::vec3(0.0f));
  }
}

TEST(Flight, TheTouchpadFliesWhileItStaysPressedAfterAimingUpwards) {
  const FlightSetup s;
  const std::vector<float> frames(60, 0.02f);
  const Json::Value expected = FlightCase(s, frames, /*rayFirst=*/false);

  SwipeRig rig(k_vive);
  rig.settings.SetBool("primaryFreeFly", true);
  rig.World().SetRotation(s.angle);
  rig.World().SetTranslation(s.translation);
  rig.right->SetPosition(s.position);
  rig.right->SetOrientation(glm::mat4(1.0f));
  rig.Frame(0.016f);
  TouchpadSwipeHandler& handler = *rig.Swipe(true).touchpadHandler;
  // A quick touch of the right hand that travels too little to turn
  // records the right hand as the one that may fly.
  rig.TouchpadSwipe(true, {0.0f, 0.0f}, {0.1f, 0.0f}, 5, 0.02f);
  EXPECT_TRUE(handler.flightHand);
  ExpectUnturned(rig, s.angle, s.translation, "the quick touch");

  // The grip held and the touchpad pressed aim a teleport; pointing up
  // turns it into flight.
  rig.right->SetOrientation(s.orientation);
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.SetButton(true, Controller::Touchpad, Controller::k_pressed | Controller::k_touched);
  ASSERT_TRUE(rig.Dispatch(&ToolComponent::OnPress, true, Controller::Touchpad));
  ASSERT_TRUE(rig.Teleport(true).IsAiming());
  GeometryRenderer::SetDashedLinePhase(0.0f);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    rig.Frame(frames[f]);
    const Json::Value& want = expected["frames"][static_cast<Json::ArrayIndex>(f)];
    const std::string what = "frame " + std::to_string(f);
    ASSERT_TRUE(handler.flying) << what;
    EXPECT_FALSE(rig.Teleport(true).IsAiming()) << what;
    ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(want["translation"]), 2e-5f, what);
    // The first frame also holds what the teleport aimed before the flight
    // took over.
    if (f > 0) ExpectDashes(rig.Renderer(), want["dashes"], what);
  }
  // Once the grip is let go the flight goes on while the touchpad stays
  // pressed; releasing the touchpad ends it.
  rig.SetButton(true, Controller::Grip, 0);
  rig.Frame(0.02f);
  EXPECT_TRUE(handler.flying);
  rig.SetButton(true, Controller::Touchpad, Controller::k_touched);
  EXPECT_FALSE(rig.Dispatch(&ToolComponent::OnUnpress, true, Controller::Touchpad));
  const glm::vec3 landed = rig.World().GetTranslation();
  rig.Frames(3, 0.02f);
  EXPECT_FALSE(handler.flying);
  EXPECT_EQ(handler.flyRamp, 0.0f);
  EXPECT_EQ(rig.World().GetTranslation(), landed);
}

TEST(Flight, TheTouchpadFlightEndsWhenTheDeviceNoLongerReportsThePress) {
  // A release event the tool never saw: the update finds the touchpad up.
  SwipeRig rig(k_vive);
  rig.settings.SetBool("primaryFreeFly", true);
  rig.right->SetPosition(glm::vec3(0.5f, 0.0f, 1.6f));
  rig.Frame(0.016f);
  TouchpadSwipeHandler& handler = *rig.Swipe(true).touchpadHandler;
  rig.TouchpadSwipe(true, {0.0f, 0.0f}, {0.1f, 0.0f}, 5, 0.02f);
  rig.right->SetOrientation(PointingUp(5.0f));
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.SetButton(true, Controller::Touchpad, Controller::k_pressed | Controller::k_touched);
  ASSERT_TRUE(rig.Dispatch(&ToolComponent::OnPress, true, Controller::Touchpad));
  rig.Frames(3, 0.02f);
  ASSERT_TRUE(handler.flying);
  rig.SetButton(true, Controller::Touchpad, Controller::k_touched);
  rig.Frame(0.02f);
  const glm::vec3 landed = rig.World().GetTranslation();
  EXPECT_FALSE(handler.flying);
  rig.Frames(3, 0.02f);
  EXPECT_EQ(rig.World().GetTranslation(), landed);
}

TEST(TouchpadTeleport, TheGripAndATouchpadPressAimAndTheReleaseLetsGo) {
  struct PressCase {
    const char* label;
    bool teleportSetting;
    bool grip;
    std::uint32_t button;
    bool aims;
  };
  const PressCase cases[] = {
      {"teleport on, grip held, touchpad", true, true, Controller::Touchpad, true},
      {"the hand's teleport setting off", false, true, Controller::Touchpad, false},
      {"without the grip", true, false, Controller::Touchpad, false},
      {"another button", true, true, Controller::Trigger, false},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.label);
    SwipeRig rig(k_vive);
    rig.settings.SetBool("primaryTeleport", c.teleportSetting);
    rig.Frame(0.016f);
    rig.SetButton(true, Controller::Grip, c.grip ? Controller::k_pressed : 0);
    rig.SetButton(true, c.button, Controller::k_pressed | Controller::k_touched);
    EXPECT_EQ(rig.Swipe(true).OnPress(rig.right, rig.left, c.button), c.aims);
    EXPECT_EQ(rig.Teleport(true).IsAiming(), c.aims);
    if (!c.aims) continue;
    rig.Frames(10, 0.02f);
    EXPECT_TRUE(rig.Teleport(true).IsAiming()) << "aiming while the touchpad stays pressed";
    // The release hands the teleport its release.
    rig.SetButton(true, Controller::Touchpad, Controller::k_touched);
    EXPECT_TRUE(rig.Swipe(true).OnUnpress(rig.right, rig.left, Controller::Touchpad));
    EXPECT_FALSE(rig.Teleport(true).IsAiming());
    EXPECT_TRUE(rig.Teleport(true).releasePending);
  }
  // A touchpad found up while aiming (its release missed) cancels the aim.
  SwipeRig rig(k_vive);
  rig.Frame(0.016f);
  rig.SetButton(true, Controller::Grip, Controller::k_pressed);
  rig.SetButton(true, Controller::Touchpad, Controller::k_pressed | Controller::k_touched);
  ASSERT_TRUE(rig.Swipe(true).OnPress(rig.right, rig.left, Controller::Touchpad));
  rig.SetButton(true, Controller::Touchpad, 0);
  rig.Frame(0.02f);
  EXPECT_FALSE(rig.Teleport(true).IsAiming());
  EXPECT_FALSE(rig.Teleport(true).releasePending);
}

TEST(Flight, OnATouchpadOnlyTheRightHandStartsIt) {
  for (const bool rightHand : {false, true}) {
    SCOPED_TRACE(rightHand ? "right hand, but the last quick touch was the left's" : "left hand");
    SwipeRig rig(k_vive);
    rig.settings.SetBool("primaryFreeFly", true);
    rig.settings.SetBool("secondaryFreeFly", true);
    rig.Hand(rightHand)->SetPosition(glm::vec3(0.5f, 0.0f, 1.6f));
    rig.Frame(0.016f);
    rig.TouchpadSwipe(false, {0.0f, 0.0f}, {0.1f, 0.0f}, 5, 0.02f);
    rig.Hand(rightHand)->SetOrientation(PointingUp(5.0f));
    rig.SetButton(rightHand, Controller::Grip, Controller::k_pressed);
    rig.SetButton(rightHand, Controller::Touchpad, Controller::k_pressed | Controller::k_touched);
    ASSERT_TRUE(rig.Dispatch(&ToolComponent::OnPress, rightHand, Controller::Touchpad));
    rig.Frames(5, 0.02f);
    EXPECT_FALSE(rig.Swipe(rightHand).touchpadHandler->flying);
    EXPECT_TRUE(rig.Teleport(rightHand).IsAiming()) << "still aiming the teleport";
    EXPECT_EQ(rig.World().GetTranslation(), glm::vec3(0.0f));
  }
}

// ---- Axes that are no number -------------------------------------------

TEST(NoNumberAxes, NoTurnAndNoFlight) {
  // A thumbstick flying, then reading NaN: the flight stops.
  {
    SwipeRig rig(k_oculus);
    rig.settings.SetBool("primaryFreeFly", true);
    rig.right->SetPosition(glm::vec3(0.5f, 0.0f, 1.6f));
    rig.right->SetOrientation(PointingUp(5.0f));
    rig.Frame(0.016f);
    rig.SetButton(true, Controller::Grip, Controller::k_pressed);
    rig.Stick(true, 0.0f, 0.9f);
    rig.Frames(5, 0.02f);
    ASSERT_TRUE(rig.Swipe(true).thumbstickHandler->flying);
    const glm::vec3 at = rig.World().GetTranslation();
    rig.Stick(true, k_nan, k_nan);
    rig.Frames(5, 0.02f);
    EXPECT_EQ(rig.World().GetTranslation(), at);
    EXPECT_FALSE(rig.Swipe(true).thumbstickHandler->flying);
    for (const GeometryVertex& v : rig.Renderer().GetVertices()) EXPECT_TRUE(std::isfinite(v.position.x));
  }
  // NaN on either axis from the rest position arms no flick; NaN while a
  // flick waits does not count as the stick's return.
  for (const glm::vec2 bad : {glm::vec2(k_nan, 0.0f), glm::vec2(0.0f, k_nan), glm::vec2(k_nan, k_nan)}) {
    SwipeRig rig(k_oculus);
    rig.Frame(0.016f);
    ThumbstickSwipeHandler& handler = *rig.Swipe(true).thumbstickHandler;
    rig.Stick(true, bad.x, bad.y);
    rig.Frames(5, 0.016f);
    EXPECT_FALSE(handler.leftFlickPending || handler.rightFlickPending);
    rig.Stick(true, 0.9f, 0.0f);
    rig.Frames(2, 0.016f);
    ASSERT_TRUE(handler.rightFlickPending);
    rig.Stick(true, bad.x, bad.y);
    rig.Frames(5, 0.016f);
    rig.Settle();
    ExpectUnturned(rig, 0.0f, glm::vec3(0.0f), "NaN while a flick waits");
    EXPECT_TRUE(handler.rightFlickPending);
  }
  // A touchpad that reads NaN through the whole touch: no swipe.
  {
    SwipeRig rig(k_vive);
    rig.Frame(0.016f);
    rig.TouchpadSwipe(true, {k_nan, k_nan}, {k_nan, k_nan}, 15, 0.02f);
    rig.Settle();
    ExpectUnturned(rig, 0.0f, glm::vec3(0.0f), "a touchpad of NaN");
    EXPECT_EQ(rig.Swipe(true).touchpadHandler->GetSwipeDirection(), SwipeHandler::k_none);
  }
}

}  // namespace
