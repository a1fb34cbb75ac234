// Grabbing and moving the room's touchable objects through the toolchain,
// as the controllers drive it over a session core without GL: the hover's
// one pulse, highlight and callbacks; a one-handed grab against
// scripts/objectmover_model.py (numpy) in a turned and shifted world; the
// two-handed turn and scale against the model's quaternion, with only the
// right hand moving the object; the stored positions that coincide (ratio
// 1) and a lost controller's NaN pose (never set); objects that forbid two
// hands or moving; the deselect rules; the flip menu's switch; the image
// arc's full-press rule; the tutorial's "NoObjectMover" step; and the
// podium's and the image arc's hand feeds every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "handsrig.h"
#include "imagearc/imagearc.h"
#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "podium/podium.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vrwidgets/vrselector.h"

namespace {

using Controller = VF::VR::IController;
constexpr float k_dt = 0.016f;

std::vector<std::string> MoverTool() {
  return {"DefaultToolScene:always:0", "DefaultToolDevices:always:0", "DefaultToolObjectMover:queue:100"};
}

// A point the test can forbid two hands on.
class OneHandPoint : public InteractivePoint {
 public:
  bool AllowsTwoHanded() const override { return false; }
};

// What an object saw of the tools.
struct Seen {
  int grabs = 0;
  int releases = 0;
  int deselects = 0;
  std::vector<bool> enters;
  std::vector<bool> exits;
};

void Watch(InteractiveObject& object, Seen& seen) {
  object.SetPressCallback([&seen] { ++seen.grabs; });
  object.SetReleaseCallback([&seen] { ++seen.releases; });
  object.SetThirdCallback([&seen] { ++seen.deselects; });
  object.SetHoverEnterCallback([&seen](bool right) { seen.enters.push_back(right); });
  object.SetHoverExitCallback([&seen](bool right) { seen.exits.push_back(right); });
}

class MoverRig {
 public:
  MoverRig() {
    core.AddKeyFrames();
    core.AddMenuStateMachine();
    core.AddVirtualDisplay();
    // Before the flip menu, whose buttons join it as Core's do.
    core.AddObjectScene();
    core.AddWristwatch();
    core.AddRoom();
    core.AddGeometrySync(false);
    core.AddPodiumAndImageArc();
    core.GetVRSelector()->SetState(3);
    core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(0, true));
    TutorialProbe::Reset(Tutorial::GetInstance());
    settings.SetBool("isPrimaryWristHand", false);
    toolchain = std::make_shared<Toolchain>(&core);
    toolchain->GetToolFactory() = ToolFactory(&core);
    const std::vector<TestSupport::TestToolEntry> tools = {
        {"transformTool", "", "Transform", "", 0, MoverTool()},
        {"CutplaneTool", "", "Cut Plane", "", 1, MoverTool()},
        {"None", "", "None", "", 2, {"DefaultToolDevices:always:0"}},
    };
    toolchain->GetToolFactory().LoadToolsFromText(toolchain, HandsRig::CatalogueText(tools), "mover catalogue");
    toolchain->SetToolSwitchListener([this](bool right, const std::string& name) {
      if (right) {
        toolchain->SetRightTool(name);
      } else {
        toolchain->SetLeftTool(name);
      }
    });
    right->SetRightHand(true);
    left->SetRightHand(false);
    // Far apart and pointing at nothing until a test places them.
    Place(true, glm::vec3(5.0f, 0.0f, 0.0f));
    Place(false, glm::vec3(-5.0f, 0.0f, 0.0f));
    toolchain->SetControllers({left, right}, left, right);
  }
  ~MoverRig() {
    toolchain->SetToolSwitchListener(nullptr);
    TutorialProbe::Reset(Tutorial::GetInstance());
  }
  MoverRig(const MoverRig&) = delete;
  MoverRig& operator=(const MoverRig&) = delete;

  std::shared_ptr<TestSupport::TestController>& Hand(bool rightHand) { return rightHand ? right : left; }
  std::shared_ptr<TestSupport::TestController>& Other(bool rightHand) { return rightHand ? left : right; }

  void Place(bool rightHand, const glm::vec3& position, const glm::mat4& orientation = glm::mat4(1.0f)) {
    Hand(rightHand)->SetPosition(position);
    Hand(rightHand)->SetOrientation(orientation);
  }
  // The tracking position whose pointer tip (identity orientation, identity
  // world) lies at `tip`.
  static glm::vec3 HandForTip(const glm::vec3& tip) { return tip + glm::vec3(0.0f, 0.0f, 0.07f); }

  Tool& ActiveTool(bool rightHand) { return *toolchain->GetActiveTool(Hand(rightHand)); }
  DefaultToolObjectMover& Mover(bool rightHand) {
    DefaultToolObjectMover* mover = ActiveTool(rightHand).GetComponent<DefaultToolObjectMover>();
    EXPECT_NE(mover, nullptr);
    return *mover;
  }
  DefaultToolScene& Scene(bool rightHand) { return *ActiveTool(rightHand).GetComponent<DefaultToolScene>(); }

  using Operation = bool (ToolComponent::*)(ToolComponent::ControllerPtr, ToolComponent::ControllerPtr,
                                            std::uint32_t);
  bool Dispatch(Operation operation, bool rightHand, std::uint32_t button) {
    const ToolComponent::ControllerPtr controller = Hand(rightHand);
    const ToolComponent::ControllerPtr other = Other(rightHand);
    return DispatchToTool(toolchain->GetActiveTool(controller), [&](const Tool::ComponentPtr& component) {
      return ((*component).*operation)(controller, other, button);
    });
  }
  bool PressTrigger(bool rightHand, std::int32_t state = Controller::k_pressed | Controller::k_touched) {
    Hand(rightHand)->SetButton(Controller::Trigger, state);
    return Dispatch(&ToolComponent::OnPress, rightHand, Controller::Trigger);
  }
  bool ReleaseTrigger(bool rightHand) {
    Hand(rightHand)->SetButton(Controller::Trigger, 0);
    return Dispatch(&ToolComponent::OnUnpress, rightHand, Controller::Trigger);
  }
  void Frame() { toolchain->Update(k_dt); }

  template <class T>
  std::shared_ptr<T> AddObject(const glm::vec3& position) {
    auto object = std::make_shared<T>();
    object->SetPosition(position);
    core.GetObjectScene()->AddObject(object, "Default");
    return object;
  }

  TestSupport::SessionCore core;
  TestSupport::SettingsScope settings;
  std::shared_ptr<Toolchain> toolchain;
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
};

Json::Value Numbers(const float* values, int count) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < count; ++i) out.append(static_cast<double>(values[i]));
  return out;
}
Json::Value MatrixJson(const glm::mat4& m) { return Numbers(&m[0][0], 16); }
Json::Value ControllerJson(const glm::vec3& position, const glm::mat4& orientation) {
  Json::Value c(Json::objectValue);
  c["position"] = Numbers(&position.x, 3);
  c["orientation"] = MatrixJson(orientation);
  return c;
}
Json::Value ControllerJson(const Controller& controller) {
  return ControllerJson(controller.GetPosition(), controller.GetOrientation());
}
glm::mat4 MatrixOf(const Json::Value& v) {
  glm::mat4 m(1.0f);
  for (int i = 0; i < 16; ++i) (&m[0][0])[i] = v[i].asFloat();
  return m;
}
glm::vec3 Vec3Of(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

Json::Value RunModel(const Json::Value& cases) { return TestSupport::RunCaseOracle("objectmover_model.py", cases); }

void ExpectMatrixNear(const glm::mat4& got, const glm::mat4& expected, float tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
  }
}

glm::mat4 Turn(float degrees, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis));
}

// ---------------------------------------------------------------------------

// The pointer entering a pulsing object: one pulse of 1.0 on axis 0, the
// highlight and onHoverEnter with the hand; staying adds nothing; leaving
// calls onHoverExit with the hand and puts the highlight out. A quiet
// object is entered without a pulse.
TEST(ObjectMoverTest, EnteringAnObjectPulsesOnceLightsTheHighlightAndLeavingClearsIt) {
  for (const bool rightHand : {true, false}) {
    SCOPED_TRACE(rightHand ? "right hand" : "left hand");
    MoverRig rig;
    auto object = rig.AddObject<InteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
    Seen seen;
    Watch(*object, seen);
    rig.Frame();
    EXPECT_FALSE(rig.Scene(rightHand).IsHighlighted());
    EXPECT_TRUE(rig.Hand(rightHand)->pulses.empty());

    rig.Place(rightHand, MoverRig::HandForTip(glm::vec3(0.0f, 1.0f, 1.05f)));
    rig.Frame();
    ASSERT_EQ(rig.Hand(rightHand)->pulses.size(), 1u);
    EXPECT_FLOAT_EQ(rig.Hand(rightHand)->pulses[0].strength, 1.0f);
    EXPECT_EQ(rig.Hand(rightHand)->pulses[0].axis, 0);
    EXPECT_TRUE(rig.Scene(rightHand).IsHighlighted());
    EXPECT_EQ(seen.enters, std::vector<bool>{rightHand});
    EXPECT_TRUE(object->IsHovered(rightHand));
    EXPECT_TRUE(rig.Other(rightHand)->pulses.empty());

    rig.Place(rightHand, MoverRig::HandForTip(glm::vec3(0.02f, 1.0f, 1.0f)));
    rig.Frame();
    rig.Frame();
    EXPECT_EQ(rig.Hand(rightHand)->pulses.size(), 1u) << "pulsed again while staying";
    EXPECT_EQ(seen.enters.size(), 1u);
    EXPECT_TRUE(seen.exits.empty());

    rig.Place(rightHand, MoverRig::HandForTip(glm::vec3(0.5f, 1.0f, 1.0f)));
    rig.Frame();
    EXPECT_EQ(seen.exits, std::vector<bool>{rightHand});
    EXPECT_FALSE(object->IsHovered(rightHand));
    EXPECT_FALSE(rig.Scene(rightHand).IsHighlighted());
    EXPECT_EQ(rig.Hand(rightHand)->pulses.size(), 1u);

    object->SetPulseOnHover(false);
    rig.Place(rightHand, MoverRig::HandForTip(glm::vec3(0.0f, 1.0f, 1.0f)));
    rig.Frame();
    EXPECT_EQ(rig.Hand(rightHand)->pulses.size(), 1u) << "a quiet object pulsed";
    EXPECT_EQ(seen.enters.size(), 2u);
    EXPECT_TRUE(rig.Scene(rightHand).IsHighlighted());

    // A hidden object is not picked: the pointer leaves it.
    object->SetVisible(false);
    rig.Frame();
    EXPECT_EQ(seen.exits.size(), 2u);
    EXPECT_FALSE(rig.Scene(rightHand).IsHighlighted());
  }
}

// One hand holds the object in a turned and shifted world: every frame the
// object keeps its pose relative to the controller (numpy), the podium and
// the image arc get the hand's world position and matrix, and the release
// leaves the object where the hand put it. The grab pulses 0.25, calls
// onGrab once and sets the grabbed and moved flags; the release calls
// onRelease and clears grabbed.
TEST(ObjectMoverTest, AOneHandedGrabKeepsTheObjectsPoseRelativeToTheController) {
  for (const bool rightHand : {true, false}) {
    SCOPED_TRACE(rightHand ? "right hand" : "left hand");
    MoverRig rig;
    VF::VRWorldTransform& world = *rig.core.GetVRWorldTransform();
    world.SetRotation(0.6f);
    world.SetTranslation(glm::vec3(0.4f, -1.2f, 0.3f));
    auto object = rig.AddObject<InteractiveCuboid>(glm::vec3(0.0f));
    object->SetBoxSize(glm::vec3(0.2f, 0.1f, 0.3f));
    object->SetBoxScale(1.5f);
    object->SetPositionRotation(glm::vec3(0.3f, 0.2f, 1.1f), Turn(30.0f, glm::vec3(1.0f, 2.0f, 0.5f)));
    Seen seen;
    Watch(*object, seen);

    // The tip onto the box's centre, through the world.
    const glm::vec3 centre = glm::vec3(object->GetTransform() * glm::vec4(0.1f, 0.05f, 0.15f, 1.0f));
    const glm::mat4 grabTurn = Turn(-20.0f, glm::vec3(0.3f, 1.0f, 0.2f));
    const glm::vec3 roomTip = world.InverseTransformPoint(centre);
    const glm::vec3 grabPosition = roomTip + 0.07f * glm::vec3(grabTurn[2]);
    rig.Place(rightHand, grabPosition, grabTurn);
    rig.Frame();
    ASSERT_TRUE(rig.Scene(rightHand).IsHighlighted());
    rig.Hand(rightHand)->pulses.clear();
    const glm::mat4 startPose = object->GetTransform();
    EXPECT_TRUE(rig.PressTrigger(rightHand));
    ASSERT_EQ(rig.Hand(rightHand)->pulses.size(), 1u);
    EXPECT_FLOAT_EQ(rig.Hand(rightHand)->pulses[0].strength, 0.25f);
    EXPECT_EQ(seen.grabs, 1);
    EXPECT_TRUE(object->IsGrabbed());
    EXPECT_TRUE(object->IsMoved());

    Json::Value c(Json::objectValue);
    c["kind"] = "rigid";
    c["angle"] = 0.6;
    const glm::vec3 shift = world.GetTranslation();
    c["translation"] = Numbers(&shift.x, 3);
    c["object"] = MatrixJson(startPose);
    c["grab"] = ControllerJson(*rig.Hand(rightHand));
    c["frames"] = Json::Value(Json::arrayValue);
    std::vector<glm::mat4> got;
    std::vector<glm::vec3> podiumPositions;
    std::vector<glm::mat4> podiumMatrices;
    std::vector<glm::vec3> arcPositions;
    for (int i = 1; i <= 8; ++i) {
      const float t = static_cast<float>(i) / 8.0f;
      const glm::vec3 position = grabPosition + glm::vec3(0.3f * t, -0.2f * t * t, 0.15f * std::sin(3.0f * t));
      const glm::mat4 orientation = Turn(70.0f * t, glm::vec3(0.2f, -0.5f, 1.0f)) * grabTurn;
      rig.Place(rightHand, position, orientation);
      rig.Frame();
      c["frames"].append(ControllerJson(position, orientation));
      got.push_back(object->GetTransform());
      podiumPositions.push_back(rightHand ? rig.core.GetPodium()->GetControllerPosition()
                                          : rig.core.GetPodium()->GetOtherControllerPosition());
      podiumMatrices.push_back(rightHand ? rig.core.GetPodium()->GetControllerTransform()
                                         : rig.core.GetPodium()->GetOtherControllerTransform());
      arcPositions.push_back((rightHand ? rig.core.GetImageArc()->GetFirstControllerPosition() : rig.core.GetImageArc()->GetSecondControllerPosition()));
    }
    Json::Value cases(Json::arrayValue);
    cases.append(c);
    const Json::Value answer = RunModel(cases);
    ASSERT_EQ(answer.size(), 1u);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
      ExpectMatrixNear(got[i], MatrixOf(answer[0]["poses"][k]), 2e-5f, "frame " + std::to_string(i) + " pose");
      const glm::vec3 hand = Vec3Of(answer[0]["hands"][k]["position"]);
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(podiumPositions[i][j], hand[j], 1e-5f) << "podium frame " << i;
        EXPECT_NEAR(arcPositions[i][j], hand[j], 1e-5f) << "image arc frame " << i;
      }
      ExpectMatrixNear(podiumMatrices[i], MatrixOf(answer[0]["hands"][k]["matrix"]), 1e-5f,
                       "podium matrix frame " + std::to_string(i));
    }
    EXPECT_GT(glm::distance(glm::vec3(got.back()[3]), glm::vec3(startPose[3])), 0.1f) << "the object did not move";

    const glm::mat4 placed = object->GetTransform();
    EXPECT_TRUE(rig.ReleaseTrigger(rightHand));
    EXPECT_EQ(seen.releases, 1);
    EXPECT_FALSE(object->IsGrabbed());
    rig.Place(rightHand, grabPosition + glm::vec3(0.0f, 0.5f, 0.0f));
    rig.Frame();
    ExpectMatrixNear(object->GetTransform(), placed, 0.0f, "after the release");
  }
}

// The podium hears both hands every frame: the right as the controller its
// reset button follows, the left as the other one; the image arc keeps the
// right hand as its first controller and the left as its second.
TEST(ObjectMoverTest, BothHandsFeedThePodiumAndTheImageArcEveryFrame) {
  MoverRig rig;
  rig.Place(true, glm::vec3(0.3f, 1.0f, 1.2f), Turn(40.0f, glm::vec3(0.0f, 1.0f, 0.0f)));
  rig.Place(false, glm::vec3(-0.3f, 1.1f, 1.0f), Turn(-25.0f, glm::vec3(1.0f, 0.0f, 0.0f)));
  Podium& podium = *rig.core.GetPodium();
  for (int frame = 0; frame < 2; ++frame) {
    // Stale values a frame must overwrite.
    podium.SetControllerPosition(glm::vec3(9.0f));
    podium.SetOtherControllerPosition(glm::vec3(9.0f));
    podium.SetControllerTransform(glm::mat4(2.0f));
    podium.SetOtherControllerTransform(glm::mat4(2.0f));
    rig.Frame();
    for (int j = 0; j < 3; ++j) {
      EXPECT_FLOAT_EQ(podium.GetControllerPosition()[j], rig.right->GetPosition()[j]) << "frame " << frame;
      EXPECT_FLOAT_EQ(podium.GetOtherControllerPosition()[j], rig.left->GetPosition()[j]) << "frame " << frame;
    }
    ExpectMatrixNear(podium.GetControllerTransform(), rig.right->GetOrientation(), 1e-6f, "right matrix");
    ExpectMatrixNear(podium.GetOtherControllerTransform(), rig.left->GetOrientation(), 1e-6f, "left matrix");
  }
  const ImageArc& arc = *rig.core.GetImageArc();
  for (int j = 0; j < 3; ++j) {
    EXPECT_FLOAT_EQ(arc.GetFirstControllerPosition()[j], rig.right->GetPosition()[j]);
    EXPECT_FLOAT_EQ(arc.GetSecondControllerPosition()[j], rig.left->GetPosition()[j]);
  }
}

// Both hands on one box: the left grabs, then the right. Moving both
// controllers apart along the line between the tips to twice their
// distance scales the box by 2 about the tips' midpoint without turning it;
// a later turn of the pair follows numpy's quaternion model. The left
// hand's own rigid pose would differ, so matching the model shows that
// only the right hand's mover moved it (the left hand is updated last).
TEST(ObjectMoverTest, TwoHandsScaleAndTurnTheObjectAsTheQuaternionModelDoes) {
  MoverRig rig;
  auto object = rig.AddObject<InteractiveCuboid>(glm::vec3(0.0f));
  object->SetBoxSize(glm::vec3(0.6f, 0.2f, 0.2f));
  object->SetPositionRotation(glm::vec3(-0.3f, 0.9f, 1.0f), glm::mat4(1.0f));
  Seen seen;
  Watch(*object, seen);
  const glm::vec3 leftTip(-0.2f, 1.0f, 1.1f);
  const glm::vec3 rightTip(0.2f, 1.0f, 1.1f);
  rig.Place(false, MoverRig::HandForTip(leftTip));
  rig.Place(true, MoverRig::HandForTip(rightTip));
  rig.Frame();
  const glm::mat4 startPose = object->GetTransform();
  EXPECT_TRUE(rig.PressTrigger(false));
  EXPECT_TRUE(rig.PressTrigger(true));
  EXPECT_EQ(seen.grabs, 1) << "onGrab runs once for the held object";

  Json::Value c(Json::objectValue);
  c["kind"] = "twohanded";
  c["angle"] = 0.0;
  const glm::vec3 noShift(0.0f);
  c["translation"] = Numbers(&noShift.x, 3);
  c["object"] = MatrixJson(startPose);
  c["left"] = ControllerJson(*rig.left);
  c["right"] = ControllerJson(*rig.right);
  c["frames"] = Json::Value(Json::arrayValue);
  std::vector<glm::mat4> got;
  const auto frame = [&](const glm::vec3& l, const glm::mat4& lo, const glm::vec3& r, const glm::mat4& ro) {
    rig.Place(false, l, lo);
    rig.Place(true, r, ro);
    rig.Frame();
    Json::Value f(Json::objectValue);
    f["left"] = ControllerJson(l, lo);
    f["right"] = ControllerJson(r, ro);
    c["frames"].append(f);
    got.push_back(object->GetTransform());
  };
  // Apart along x to twice the distance, in three steps.
  for (int i = 1; i <= 3; ++i) {
    const float spread = 0.2f * static_cast<float>(i) / 3.0f;
    frame(MoverRig::HandForTip(leftTip - glm::vec3(spread, 0.0f, 0.0f)), glm::mat4(1.0f),
          MoverRig::HandForTip(rightTip + glm::vec3(spread, 0.0f, 0.0f)), glm::mat4(1.0f));
  }
  const glm::mat4 doubled = got.back();
  // Then the pair turns and shifts, the controllers turning too.
  for (int i = 1; i <= 4; ++i) {
    const float t = static_cast<float>(i) / 4.0f;
    const glm::vec3 middle = 0.5f * (leftTip + rightTip) + glm::vec3(0.05f * t, 0.1f * t, -0.05f * t);
    const glm::vec3 half = glm::vec3(Turn(50.0f * t, glm::vec3(0.2f, 0.3f, 1.0f)) * glm::vec4(0.4f, 0.0f, 0.0f, 0.0f));
    const glm::mat4 lo = Turn(15.0f * t, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::mat4 ro = Turn(-10.0f * t, glm::vec3(0.0f, 1.0f, 0.0f));
    frame(middle - half + 0.07f * glm::vec3(lo[2]), lo, middle + half + 0.07f * glm::vec3(ro[2]), ro);
  }
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value answer = RunModel(cases);
  ASSERT_EQ(answer.size(), 1u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ExpectMatrixNear(got[i], MatrixOf(answer[0]["poses"][static_cast<Json::ArrayIndex>(i)]), 5e-5f,
                     "frame " + std::to_string(i));
  }

  // Independently of the model: twice the size, the same axes, and the
  // tips' midpoint stays where it was.
  const glm::mat3 startAxes(startPose);
  const glm::mat3 doubledAxes(doubled);
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(doubledAxes[col][row], 2.0f * startAxes[col][row], 1e-5f);
  }
  const glm::vec3 middle = 0.5f * (leftTip + rightTip);
  const glm::vec3 localMiddle = glm::vec3(glm::inverse(startPose) * glm::vec4(middle, 1.0f));
  const glm::vec3 middleNow = glm::vec3(doubled * glm::vec4(localMiddle, 1.0f));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(middleNow[j], middle[j], 1e-5f);
  EXPECT_NEAR(object->GetBoxScale(), 2.0f, 0.1f) << "the last frames keep about twice the size";

  // The right hand lets go: the left carries on rigidly from where it is.
  const glm::mat4 atRelease = object->GetTransform();
  EXPECT_TRUE(rig.ReleaseTrigger(true));
  EXPECT_EQ(seen.releases, 1);
  const glm::vec3 leftNow = rig.left->GetPosition();
  rig.Place(false, leftNow + glm::vec3(0.0f, 0.1f, 0.0f), rig.left->GetOrientation());
  rig.Frame();
  const glm::mat4 shifted = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f, 0.0f)) * atRelease;
  ExpectMatrixNear(object->GetTransform(), shifted, 2e-5f, "the left hand alone");
}

// The right hand grabs first and carries the box, then the left joins: the
// reference is taken where the box is now, so a frame in which nobody moves
// leaves it there, and spreading the hands then scales it about the tips'
// midpoint as the model does from that pose.
TEST(ObjectMoverTest, TheSecondHandJoiningTakesTheReferenceWhereTheObjectIsNow) {
  MoverRig rig;
  auto object = rig.AddObject<InteractiveCuboid>(glm::vec3(0.0f));
  object->SetBoxSize(glm::vec3(0.6f, 0.2f, 0.2f));
  object->SetPositionRotation(glm::vec3(-0.3f, 0.9f, 1.0f), glm::mat4(1.0f));
  const glm::vec3 leftTip(-0.2f, 1.0f, 1.1f);
  const glm::vec3 rightTip(0.2f, 1.0f, 1.1f);
  rig.Place(true, MoverRig::HandForTip(rightTip));
  rig.Frame();
  ASSERT_TRUE(rig.PressTrigger(true));
  // Carried along and turned about the vertical.
  const glm::vec3 carry(0.05f, 0.1f, 0.0f);
  const glm::mat4 ro = Turn(25.0f, glm::vec3(0.0f, 0.0f, 1.0f));
  rig.Place(true, MoverRig::HandForTip(rightTip + carry), ro);
  rig.Frame();
  const glm::mat4 carried = object->GetTransform();
  const glm::vec3 leftNow = glm::vec3(carried * glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
  rig.Place(false, MoverRig::HandForTip(leftNow));
  rig.Frame();
  ExpectMatrixNear(object->GetTransform(), carried, 1e-6f, "the left hand pointing");
  ASSERT_TRUE(rig.PressTrigger(false));
  rig.Frame();
  ExpectMatrixNear(object->GetTransform(), carried, 2e-5f, "the frame after the left hand joined");

  Json::Value c(Json::objectValue);
  c["kind"] = "twohanded";
  c["angle"] = 0.0;
  const glm::vec3 noShift(0.0f);
  c["translation"] = Numbers(&noShift.x, 3);
  c["object"] = MatrixJson(carried);
  c["left"] = ControllerJson(*rig.left);
  c["right"] = ControllerJson(*rig.right);
  c["frames"] = Json::Value(Json::arrayValue);
  const glm::vec3 l = MoverRig::HandForTip(leftNow - glm::vec3(0.1f, 0.0f, 0.0f));
  const glm::vec3 r = MoverRig::HandForTip(rightTip + carry + glm::vec3(0.1f, 0.0f, 0.05f));
  rig.Place(false, l);
  rig.Place(true, r, ro);
  rig.Frame();
  Json::Value f(Json::objectValue);
  f["left"] = ControllerJson(l, glm::mat4(1.0f));
  f["right"] = ControllerJson(r, ro);
  c["frames"].append(f);
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value answer = RunModel(cases);
  ASSERT_EQ(answer.size(), 1u);
  ExpectMatrixNear(object->GetTransform(), MatrixOf(answer[0]["poses"][0]), 5e-5f, "spread");
}

// Both grabs begin with the two controllers at one point: the stored
// distance is zero, so the ratio is 1 rather than infinite, and the object
// keeps a finite pose. A lost controller (NaN position) never puts a NaN
// pose on the object.
TEST(ObjectMoverTest, CoincidingGrabPositionsKeepTheScaleAndANaNPoseIsNeverSet) {
  MoverRig rig;
  auto object = rig.AddObject<InteractiveCuboid>(glm::vec3(0.0f));
  object->SetBoxSize(glm::vec3(0.4f));
  object->SetPositionRotation(glm::vec3(-0.2f, 0.8f, 0.9f), glm::mat4(1.0f));
  const glm::vec3 tip(0.0f, 1.0f, 1.1f);
  rig.Place(false, MoverRig::HandForTip(tip));
  rig.Place(true, MoverRig::HandForTip(tip));
  rig.Frame();
  const glm::mat4 startPose = object->GetTransform();
  ASSERT_TRUE(rig.PressTrigger(false));
  ASSERT_TRUE(rig.PressTrigger(true));
  Json::Value c(Json::objectValue);
  c["kind"] = "twohanded";
  c["angle"] = 0.0;
  const glm::vec3 noShift(0.0f);
  c["translation"] = Numbers(&noShift.x, 3);
  c["object"] = MatrixJson(startPose);
  c["left"] = ControllerJson(*rig.left);
  c["right"] = ControllerJson(*rig.right);
  c["frames"] = Json::Value(Json::arrayValue);
  const glm::mat4 lo = Turn(20.0f, glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::vec3 l = MoverRig::HandForTip(tip - glm::vec3(0.1f, 0.0f, 0.0f));
  const glm::vec3 r = MoverRig::HandForTip(tip + glm::vec3(0.1f, 0.05f, 0.0f));
  rig.Place(false, l, lo);
  rig.Place(true, r);
  rig.Frame();
  Json::Value f(Json::objectValue);
  f["left"] = ControllerJson(l, lo);
  f["right"] = ControllerJson(r, glm::mat4(1.0f));
  c["frames"].append(f);
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value answer = RunModel(cases);
  ASSERT_EQ(answer.size(), 1u);
  const glm::mat4 pose = object->GetTransform();
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) ASSERT_TRUE(std::isfinite(pose[col][row])) << col << "," << row;
  }
  ExpectMatrixNear(pose, MatrixOf(answer[0]["poses"][0]), 5e-5f, "ratio 1");
  EXPECT_NEAR(object->GetBoxScale(), 1.0f, 1e-5f);
  EXPECT_GT(glm::distance(glm::vec3(pose[3]), glm::vec3(startPose[3])), 1e-3f) << "the object did not move";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  rig.Place(true, glm::vec3(nan, 1.0f, 1.0f));
  rig.Place(false, glm::vec3(nan, 1.0f, 1.0f));
  rig.Frame();
  ExpectMatrixNear(object->GetTransform(), pose, 0.0f, "after a NaN pose");
  ASSERT_TRUE(rig.ReleaseTrigger(true));
  rig.Frame();
  ExpectMatrixNear(object->GetTransform(), pose, 0.0f, "the left hand's NaN pose");
}

// An object that forbids two hands, held by both: each hand's mover moves
// it rigidly in turn and the hand updated last (the left) decides. An
// object that cannot move is grabbed (callbacks, flags) but stays put.
TEST(ObjectMoverTest, OneHandedObjectsFollowTheLastHandAndFixedOnesStayPut) {
  {
    MoverRig rig;
    auto object = rig.AddObject<OneHandPoint>(glm::vec3(0.0f, 1.0f, 1.0f));
    rig.Place(false, MoverRig::HandForTip(glm::vec3(-0.03f, 1.0f, 1.0f)));
    rig.Place(true, MoverRig::HandForTip(glm::vec3(0.03f, 1.0f, 1.0f)));
    rig.Frame();
    ASSERT_TRUE(rig.PressTrigger(false));
    ASSERT_TRUE(rig.PressTrigger(true));
    const glm::vec3 start = object->GetPosition();
    rig.Place(false, rig.left->GetPosition() + glm::vec3(0.0f, 0.0f, 0.2f));
    rig.Place(true, rig.right->GetPosition() + glm::vec3(0.3f, 0.0f, 0.0f));
    rig.Frame();
    const glm::vec3 expected = start + glm::vec3(0.0f, 0.0f, 0.2f);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(object->GetPosition()[j], expected[j], 1e-5f) << "coordinate " << j;
  }
  {
    MoverRig rig;
    auto object = rig.AddObject<FixedInteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
    Seen seen;
    Watch(*object, seen);
    rig.Place(true, MoverRig::HandForTip(glm::vec3(0.0f, 1.0f, 1.0f)));
    rig.Frame();
    EXPECT_TRUE(rig.PressTrigger(true));
    EXPECT_EQ(seen.grabs, 1);
    EXPECT_TRUE(object->IsGrabbed());
    EXPECT_TRUE(object->IsMoved());
    rig.Place(true, MoverRig::HandForTip(glm::vec3(0.4f, 1.2f, 1.0f)));
    rig.Frame();
    EXPECT_EQ(object->GetPosition(), glm::vec3(0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(rig.Scene(true).IsHighlighted()) << "the held object lights the highlight";
    EXPECT_TRUE(rig.ReleaseTrigger(true));
    EXPECT_EQ(seen.releases, 1);
    EXPECT_FALSE(object->IsGrabbed());
  }
}

// onDeselect: after A is released, a trigger release away from it (over
// another object or over nothing) calls A's deselect, again and again; a
// press and release on A itself does not. Once B is grabbed and released,
// B is the one deselected.
TEST(ObjectMoverTest, ReleasingAwayFromTheLastReleasedObjectDeselectsIt) {
  MoverRig rig;
  auto a = rig.AddObject<FixedInteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
  auto b = rig.AddObject<FixedInteractivePoint>(glm::vec3(1.0f, 1.0f, 1.0f));
  Seen seenA;
  Seen seenB;
  Watch(*a, seenA);
  Watch(*b, seenB);
  const auto clickAt = [&rig](const glm::vec3& tip) {
    rig.Place(true, MoverRig::HandForTip(tip));
    rig.Frame();
    rig.PressTrigger(true);
    rig.ReleaseTrigger(true);
  };
  clickAt(a->GetPosition());
  EXPECT_EQ(seenA.releases, 1);
  EXPECT_EQ(seenA.deselects, 0);
  clickAt(glm::vec3(0.5f, 3.0f, 1.0f));
  EXPECT_EQ(seenA.deselects, 1) << "a release over nothing";
  clickAt(glm::vec3(0.5f, 3.0f, 1.0f));
  EXPECT_EQ(seenA.deselects, 2) << "every release away from it";
  clickAt(a->GetPosition());
  EXPECT_EQ(seenA.deselects, 2) << "a release on the object itself";
  clickAt(b->GetPosition());
  EXPECT_EQ(seenA.deselects, 3) << "a release over another object";
  clickAt(glm::vec3(0.5f, 3.0f, 1.0f));
  EXPECT_EQ(seenA.deselects, 3);
  EXPECT_EQ(seenB.deselects, 1);
}

// A trigger press over nothing by the hand that "isPrimaryWristHand" does
// not name switches the flip menu off, and its release on again; the other
// hand leaves it alone. A press that grabs does not touch it.
TEST(ObjectMoverTest, TheHandWithoutTheFlipMenuSwitchesItOffWhilePressingOverNothing) {
  struct Case {
    bool leftWrist;
    bool rightHand;
    bool switches;
  };
  for (const Case& k : {Case{false, true, true}, Case{false, false, false}, Case{true, false, true},
                        Case{true, true, false}}) {
    SCOPED_TRACE(std::string("isPrimaryWristHand ") + (k.leftWrist ? "true" : "false") +
                 (k.rightHand ? ", right hand" : ", left hand"));
    MoverRig rig;
    rig.settings.SetBool("isPrimaryWristHand", k.leftWrist);
    FlipMenu& flip = *rig.core.GetFlipMenu();
    rig.Frame();
    EXPECT_FALSE(rig.PressTrigger(k.rightHand));
    EXPECT_EQ(flip.IsEnabled(), !k.switches);
    EXPECT_FALSE(rig.ReleaseTrigger(k.rightHand));
    EXPECT_TRUE(flip.IsEnabled());

    auto object = rig.AddObject<FixedInteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
    rig.Place(k.rightHand, MoverRig::HandForTip(object->GetPosition()));
    rig.Frame();
    EXPECT_TRUE(rig.PressTrigger(k.rightHand));
    EXPECT_TRUE(flip.IsEnabled()) << "a grab switched the flip menu off";
  }
}

// The flip menu's buttons pressed with the trigger as the user presses
// them: only while the menu shows on the wrist turned to the head; each
// press of "GrabMove" switches grab-to-move, and outside the head-set
// states the same press does nothing.
TEST(ObjectMoverTest, AFlipMenuButtonIsPressedOnlyWhileTheMenuShows) {
  for (const int state : {3, 0}) {
    SCOPED_TRACE("state " + std::to_string(state));
    MoverRig rig;
    FlipMenu& flip = *rig.core.GetFlipMenu();
    rig.core.GetVRSelector()->SetState(state);
    rig.core.GetVRWorldTransform()->SetMatrix(glm::mat4(1.0f));
    // The back of the wrist towards +z, the head's view axis.
    glm::mat4 wrist(1.0f);
    wrist[0] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
    wrist[2] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    wrist[3] = glm::vec4(2.0f, 1.0f, -3.0f, 1.0f);
    for (bool expected : {true, false}) {
      flip.SetTransform(wrist);
      flip.Update();
      flip.Update();
      EXPECT_EQ(flip.IsVisible(), state == 3);
      const auto button = flip.GetButton("GrabMove")->GetObject();
      rig.Place(true, MoverRig::HandForTip(button->GetPosition()));
      rig.Frame();
      rig.PressTrigger(true);
      rig.ReleaseTrigger(true);
      rig.Place(true, glm::vec3(5.0f, 0.0f, 0.0f));
      rig.Frame();
      EXPECT_EQ(flip.GetGrabToMove(), state == 3 && expected);
      EXPECT_EQ(flip.GetButton("GrabMove")->IsChecked(), state == 3 && expected);
    }
  }
}

// The image arc hears of full trigger presses only (touched and pressed):
// the hand and the controller's world position, which restarts the swing;
// a press that is only pressed still grabs.
TEST(ObjectMoverTest, OnlyAFullTriggerPressTellsTheImageArc) {
  MoverRig rig;
  VF::VRWorldTransform& world = *rig.core.GetVRWorldTransform();
  world.SetTranslation(glm::vec3(1.0f, 2.0f, 0.0f));
  auto object = rig.AddObject<FixedInteractivePoint>(world.TransformPoint(glm::vec3(0.0f, 1.0f, 1.0f)));
  rig.Place(false, MoverRig::HandForTip(glm::vec3(0.0f, 1.0f, 1.0f)));
  rig.Frame();
  ImageArc& arc = *rig.core.GetImageArc();
  // Marks that only a full press overwrites.
  const glm::vec3 mark(-7.0f, 8.0f, 9.0f);
  arc.SetGrabStart(mark);
  arc.SetActiveController(7);
  EXPECT_TRUE(rig.PressTrigger(false, Controller::k_pressed));
  EXPECT_TRUE(object->IsGrabbed());
  EXPECT_EQ(arc.GetActiveController(), 7) << "state 2 told the image arc";
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(arc.GetGrabPoint()[j], mark[j]) << "state 2 told the image arc";
  rig.ReleaseTrigger(false);

  EXPECT_TRUE(rig.PressTrigger(false));
  EXPECT_NE(arc.GetActiveController(), 1) << "the left hand is the second controller";
  EXPECT_EQ(arc.GetSwing(), 0.0f);
  const glm::vec3 expected = world.TransformPoint(rig.left->GetPosition());
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(arc.GetGrabPoint()[j], expected[j]);
}

// A tutorial step with "NoObjectMover": no hover, no grab, no release; the
// trigger passes on. A running step without it grabs and reports
// "MenuMoveStep" at the grab and at the release, each ending its step.
TEST(ObjectMoverTest, ATutorialStepWithNoObjectMoverPassesTheTriggerOn) {
  MoverRig rig;
  auto object = rig.AddObject<InteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
  Seen seen;
  Watch(*object, seen);
  Tutorial& tutorial = Tutorial::GetInstance();
  Tutorial::Step blocked;
  blocked.options["NoObjectMover"] = true;
  blocked.endevent = "MenuMoveStep";
  Tutorial::Step move;
  move.endevent = "MenuMoveStep";
  Tutorial::Step last;
  last.endevent = "Done";
  TutorialProbe::Run(tutorial, {blocked, move, move, last});
  rig.Place(true, MoverRig::HandForTip(object->GetPosition()));
  rig.Frame();
  EXPECT_TRUE(seen.enters.empty());
  EXPECT_TRUE(rig.right->pulses.empty());
  EXPECT_FALSE(rig.PressTrigger(true));
  EXPECT_FALSE(object->IsGrabbed());
  EXPECT_FALSE(rig.ReleaseTrigger(true));
  EXPECT_EQ(tutorial.GetCurrentStep(), 0) << "a blocked mover reported a move";

  tutorial.NotifyEvent("MenuMoveStep");
  ASSERT_EQ(tutorial.GetCurrentStep(), 1);
  rig.Frame();
  EXPECT_EQ(seen.enters.size(), 1u);
  EXPECT_TRUE(rig.PressTrigger(true));
  EXPECT_TRUE(rig.ReleaseTrigger(true));
  EXPECT_EQ(tutorial.GetCurrentStep(), 3) << "the grab and the release each end a step";
  EXPECT_TRUE(tutorial.IsRunning());
}

// The held object leaves the room (its owner drops it): the hand is free
// again and points at and grabs the next object.
TEST(ObjectMoverTest, AHeldObjectThatIsDestroyedFreesTheHand) {
  MoverRig rig;
  auto first = rig.AddObject<InteractivePoint>(glm::vec3(0.0f, 1.0f, 1.0f));
  rig.Place(true, MoverRig::HandForTip(first->GetPosition()));
  rig.Frame();
  ASSERT_TRUE(rig.PressTrigger(true));
  rig.core.GetObjectScene()->RemoveObject(first, "Default");
  first.reset();
  rig.Frame();
  EXPECT_FALSE(rig.Mover(true).GetGrab().grabbing);
  auto second = rig.AddObject<InteractivePoint>(glm::vec3(0.5f, 1.0f, 1.0f));
  Seen seen;
  Watch(*second, seen);
  rig.Place(true, MoverRig::HandForTip(second->GetPosition()));
  rig.Frame();
  EXPECT_EQ(seen.enters.size(), 1u);
  rig.ReleaseTrigger(true);
  EXPECT_TRUE(rig.PressTrigger(true));
  EXPECT_EQ(seen.grabs, 1);
}

// A grab handed over from outside (the menu's move handle): the object
// follows the controller from the pose it had, and the trigger's release
// ends it.
TEST(ObjectMoverTest, AGrabStateHandedInMovesTheObjectWithTheController) {
  MoverRig rig;
  auto handle = rig.AddObject<InteractivePoint>(glm::vec3(2.0f, 0.0f, 1.0f));
  rig.Place(true, glm::vec3(0.0f, 1.0f, 1.0f));
  rig.Frame();
  DefaultToolObjectMover& mover = rig.Mover(true);
  DefaultToolObjectMover::GrabState grab = mover.GetGrab();
  grab.grabbing = true;
  grab.target = handle;
  grab.objectPose = handle->GetTransform();
  grab.newPose = glm::mat4(1.0f);
  mover.UpdateControllerPose(grab, rig.right);
  mover.SetGrab(grab);
  handle->SetGrabbed(true);
  rig.Place(true, glm::vec3(0.1f, 1.2f, 1.0f));
  rig.Frame();
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(handle->GetPosition()[j], glm::vec3(2.1f, 0.2f, 1.0f)[j], 1e-5f);
  EXPECT_TRUE(rig.ReleaseTrigger(true));
  EXPECT_FALSE(handle->IsGrabbed());
  EXPECT_FALSE(mover.GetGrab().grabbing);
}

}  // namespace
