// Grab to move through the toolchain, as the controllers drive it: with the
// flip menu's toggle on, each frame's world translation against
// scripts/movement_oracle.py (numpy, float32); the hand-over to the other
// hand's held trigger without a jump; a trigger release that never reached
// the tool ending the grab at the next update; the toggle off, mirror mode
// and the hand's radial menu stopping the drag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>

#include "handsrig.h"
#include "support/flipmenuprobe.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/movementcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"

namespace {

using Controller = VF::VR::IController;
// The step handed to both updates of a frame. The oracle is never told it, so the expected
// translations depend on the hands' positions alone; a drag that scaled with the step would fail
// against them.
constexpr float k_dt = 0.016f;

// The shipped tools' movement components, as the catalogue gives them.
std::vector<std::string> MovingTool() {
  // These lists go into the catalogue entries of the two moving tools below. The "None" entry gets
  // only the first component, so a hand switched to it has no MovementComponent to take its
  // trigger.
  return {"DefaultToolDevices:always:0", "SwipeControlComponent:queue:600", "TeleportComponent:always:0",
          "MovementComponent:queue:150"};
}

// A toolchain over a session core without GL, in a head-set mode, whose
// slots hold tools that move the user.
class MovementRig {
 public:
  // Builds the session first, then the toolchain on it, then the catalogue, and hands over the
  // controllers last. The member initialisers have run by now, so left and right already exist
  // when SetControllers receives them.
  MovementRig() {
    core.AddKeyFrames();
    core.AddMenuStateMachine();
    core.AddVirtualDisplay();
    core.AddWristwatch();
    core.AddRoom();
    core.AddGeometrySync(false);
    core.GetVRSelector()->SetState(3);
    core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(1, true));
    // The grab is static state shared by both hands and by every rig in the process. Some tests
    // end with a grab still active, such as the hand-over test, where the left hand is never
    // released; without this reset the next rig would begin in the middle of a drag.
    MovementComponent::Grab() = MovementComponent::GrabState();
    toolchain = std::make_shared<Toolchain>(&core);
    // The factory is replaced before the catalogue is loaded into it; the other way round, the
    // assignment would throw away the tools just loaded.
    toolchain->GetToolFactory() = ToolFactory(&core);
    const std::vector<TestSupport::TestToolEntry> tools = {
        {"transformTool", "", "Transform", "", 0, MovingTool()},
        {"CutplaneTool", "", "Cut Plane", "", 1, MovingTool()},
        {"None", "", "None", "", 2, {"DefaultToolDevices:always:0"}},
    };
    toolchain->GetToolFactory().LoadToolsFromText(toolchain, HandsRig::CatalogueText(tools), "movement catalogue");
    // Carries out a tool switch at once by setting the named tool on the hand asked for. Inside
    // the lambda, right is the bool parameter and hides the controller member of the same name.
    toolchain->SetToolSwitchListener([this](bool right, const std::string& name) {
      if (right) {
        toolchain->SetRightTool(name);
      } else {
        toolchain->SetLeftTool(name);
      }
    });
    toolchain->SetControllers({left, right}, left, right);
  }
  // The listener holds this, and the toolchain is shared, so the listener is cleared before the
  // rig goes in case another owner keeps the toolchain longer.
  ~MovementRig() { toolchain->SetToolSwitchListener(nullptr); }
  // A copy would share the toolchain, whose listener and core pointer still refer to the first
  // rig.
  MovementRig(const MovementRig&) = delete;
  MovementRig& operator=(const MovementRig&) = delete;

  VF::VRWorldTransform& World() { return *core.GetVRWorldTransform(); }
  void SetGrabToMove(bool on) { FlipMenuProbe::SetGrabToMove(core.GetFlipMenu(), on); }
  void SetMirror(bool on) { core.GetWorldState()->SetIsMirrorModeEnabled(on); }

  // Returns the member itself and not a copy of the pointer, so a reference taken from it stays
  // valid as long as the rig does.
  std::shared_ptr<TestSupport::TestController>& Hand(bool rightHand) { return rightHand ? right : left; }
  std::shared_ptr<TestSupport::TestController>& Other(bool rightHand) { return rightHand ? left : right; }
  // An event routed as the toolchain routes it, to the hand's active tool;
  // true when a component consumed it.
  using Operation = bool (ToolComponent::*)(ToolComponent::ControllerPtr, ToolComponent::ControllerPtr,
                                            std::uint32_t);
  // Looks the active tool up anew for each event, so a switch of tool in between is respected. The
  // operation is a member pointer of the base class, which lets one function send presses and
  // releases alike, with the hand's own controller first and the other hand's second.
  bool Dispatch(Operation operation, bool rightHand, std::uint32_t button) {
    const ToolComponent::ControllerPtr controller = Hand(rightHand);
    const ToolComponent::ControllerPtr other = Other(rightHand);
    return DispatchToTool(toolchain->GetActiveTool(controller), [&](const Tool::ComponentPtr& component) {
      return ((*component).*operation)(controller, other, button);
    });
  }
  // The trigger's press or release as the device reports it: the state
  // and then the event.
  bool PressTrigger(bool rightHand) {
    // The state must be set as well as the event sent: the update reads the trigger too, and a
    // press event without the state would have the grab ended at the next frame.
    Hand(rightHand)->SetButton(Controller::Trigger, Controller::k_pressed | Controller::k_touched);
    return Dispatch(&ToolComponent::OnPress, rightHand, Controller::Trigger);
  }
  bool ReleaseTrigger(bool rightHand) {
    Hand(rightHand)->SetButton(Controller::Trigger, 0);
    return Dispatch(&ToolComponent::OnUnpress, rightHand, Controller::Trigger);
  }
  // The tools update before the world does, so a translation read after this call already reflects
  // the hand positions set just before it.
  void Frame() {
    toolchain->Update(k_dt);
    World().Update(k_dt);
  }

  // Declared before the toolchain and therefore destroyed after it, since the toolchain and its
  // factory hold a pointer to this core.
  TestSupport::SessionCore core;
  std::shared_ptr<Toolchain> toolchain;
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  TestSupport::SettingsScope settings;
};

// Widening float to double is exact, so the oracle's input starts from the very float32 values the
// rig uses: 0.1f goes out as 0.10000000149, not as 0.1.
Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

// A missing element reads as 0 in JsonCpp and raises no error, so callers check the size of the
// answer before they rely on it.
glm::vec3 Vec3Of(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// Takes an array with one object per case and gives back the answers in the same order, which is
// how the tests pair them up by index.
Json::Value RunOracle(const Json::Value& cases) { return TestSupport::RunCaseOracle("movement_oracle.py", cases); }

// A tolerance of 0 asks for exact equality, which the tests use where the world must not have
// moved at all. The checks are not fatal, so all three coordinates are reported.
void ExpectVec3Near(const glm::vec3& got, const glm::vec3& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " coordinate " << i;
}

// A controller path: a wobbly line through the room, different for each
// hand and phase.
std::vector<glm::vec3> Path(const glm::vec3& from, const glm::vec3& to, int frames, float wobble) {
  // The start is left out and the last point is not quite the given end: with 20 frames t runs
  // from 0.05 to 1, and at t = 1 a wobble of 0.1 still adds about 0.066 to y and 0.05 to z.
  // Callers that need the final position take back(), which requires at least one frame.
  std::vector<glm::vec3> path;
  for (int i = 1; i <= frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    path.push_back(from + (to - from) * t + glm::vec3(0.0f, wobble * std::sin(7.0f * t), 0.5f * wobble * t * t));
  }
  return path;
}

// Asks the oracle for all cases in one run, then replays each on its own rig with the same stored
// positions, comparing after every frame so that an error is caught where it begins and not only
// at the end.
TEST(GrabToMove, EveryFrameTheWorldFollowsTheControllerAsNumpyDoes) {
  struct GrabCase {
    const char* label;
    bool rightHand;
    float angle;
    glm::vec3 translation;
    glm::vec3 start;
    glm::vec3 end;
  };
  const GrabCase cases[] = {
      {"right hand, world not turned", true, 0.0f, glm::vec3(0.0f), glm::vec3(0.2f, 0.3f, 1.1f),
       glm::vec3(-0.4f, 0.5f, 1.3f)},
      {"right hand, world turned and moved", true, 0.9f, glm::vec3(1.5f, -2.0f, 0.25f), glm::vec3(0.1f, -0.2f, 1.0f),
       glm::vec3(0.6f, 0.4f, 0.7f)},
      {"left hand, turned the other way", false, -2.4f, glm::vec3(-3.0f, 0.5f, 0.0f), glm::vec3(-0.3f, 0.2f, 1.2f),
       glm::vec3(0.2f, -0.6f, 1.5f)},
  };
  Json::Value input(Json::arrayValue);
  std::vector<std::vector<glm::vec3>> paths;
  for (const GrabCase& c : cases) {
    paths.push_back(Path(c.start, c.end, 20, 0.1f));
    Json::Value one(Json::objectValue);
    one["kind"] = "grab";
    one["angle"] = static_cast<double>(c.angle);
    one["translation"] = Vec3Json(c.translation);
    Json::Value phase(Json::objectValue);
    phase["start"] = Vec3Json(c.start);
    Json::Value positions(Json::arrayValue);
    for (const glm::vec3& p : paths.back()) positions.append(Vec3Json(p));
    phase["positions"] = positions;
    // The first access creates "phases" as null, and append turns it into an array.
    one["phases"].append(phase);
    input.append(one);
  }
  const Json::Value expected = RunOracle(input);
  ASSERT_EQ(expected.size(), std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const GrabCase& c = cases[i];
    SCOPED_TRACE(c.label);
    MovementRig rig;
    rig.SetGrabToMove(true);
    rig.World().SetRotation(c.angle);
    rig.World().SetTranslation(c.translation);
    auto& hand = rig.Hand(c.rightHand);
    hand->SetPosition(c.start);
    rig.Frame();
    EXPECT_TRUE(rig.PressTrigger(c.rightHand)) << "the grab takes the trigger press";
    EXPECT_TRUE(MovementComponent::Grab().active);
    EXPECT_EQ(MovementComponent::Grab().hand, c.rightHand);
    // Not moved yet: the frame of the press leaves the world where it is.
    rig.Frame();
    ExpectVec3Near(rig.World().GetTranslation(), c.translation, 1e-6f, "before moving");
    const Json::Value& want = expected[static_cast<Json::ArrayIndex>(i)]["phases"][0];
    for (std::size_t f = 0; f < paths[i].size(); ++f) {
      hand->SetPosition(paths[i][f]);
      rig.Frame();
      // The largest coordinates here are around 3, where neighbouring floats lie about 2.4e-7
      // apart, so the tolerance allows roughly eight such steps.
      ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(want[static_cast<Json::ArrayIndex>(f)]), 2e-6f,
                     "frame " + std::to_string(f));
      EXPECT_FLOAT_EQ(rig.World().GetRotation(), c.angle);
    }
    // Pulling the controller towards oneself pulls the world along: the
    // world moves with the hand's displacement turned into the world.
    const glm::vec3 moved = rig.World().GetTranslation() - c.translation;
    // Subtracting two transformed points cancels the world's translation, leaving the hand's
    // displacement turned by the world's angle. It therefore does not matter that the world has
    // already moved by the time this is computed.
    const glm::vec3 handMoved = rig.World().TransformPoint(paths[i].back()) - rig.World().TransformPoint(c.start);
    ExpectVec3Near(moved, -handMoved, 1e-5f, "the world against the hand");

    EXPECT_TRUE(rig.ReleaseTrigger(c.rightHand));
    EXPECT_FALSE(MovementComponent::Grab().active);
    const glm::vec3 released = rig.World().GetTranslation();
    hand->SetPosition(c.start);
    rig.Frame();
    // The hand has gone back to its start, which would undo the whole drag if the grab were still
    // alive; the exact comparison shows it is not.
    ExpectVec3Near(rig.World().GetTranslation(), released, 0.0f, "after the release");
  }
}

TEST(GrabToMove, ReleasingWhileTheOtherHandHoldsItsTriggerHandsTheGrabOverWithoutAJump) {
  MovementRig rig;
  rig.SetGrabToMove(true);
  const float angle = 0.7f;
  const glm::vec3 translation(0.5f, 1.0f, -0.2f);
  rig.World().SetRotation(angle);
  rig.World().SetTranslation(translation);
  const glm::vec3 leftStart(-0.3f, 0.1f, 1.0f);
  const glm::vec3 rightStart(0.3f, 0.2f, 1.1f);
  rig.left->SetPosition(leftStart);
  rig.right->SetPosition(rightStart);
  rig.Frame();
  // The left trigger is held from the start; the right hand's press takes
  // the grab over.
  ASSERT_TRUE(rig.PressTrigger(false));
  ASSERT_TRUE(rig.PressTrigger(true));
  EXPECT_TRUE(MovementComponent::Grab().hand);

  const std::vector<glm::vec3> rightPath = Path(rightStart, glm::vec3(-0.2f, 0.6f, 1.3f), 12, 0.05f);
  // While the right hand drags, the left hand wanders; after the hand-over
  // it drags from where it is.
  const std::vector<glm::vec3> leftWander = Path(leftStart, glm::vec3(-0.1f, -0.2f, 0.9f), 12, 0.03f);
  // Taken from the path and not from the end point passed to it, because the wobble shifts the
  // last point: y is about -0.18 here, not -0.2. The second phase has to start exactly where the
  // left hand really is.
  const glm::vec3 leftAtHandOver = leftWander.back();
  const std::vector<glm::vec3> leftPath = Path(leftAtHandOver, glm::vec3(0.4f, 0.3f, 1.4f), 12, 0.08f);

  Json::Value one(Json::objectValue);
  one["kind"] = "grab";
  one["angle"] = static_cast<double>(angle);
  one["translation"] = Vec3Json(translation);
  // Both phases belong to one case with a single starting translation, so the second continues
  // from where the first left the world, as the grab does.
  for (int phase = 0; phase < 2; ++phase) {
    Json::Value p(Json::objectValue);
    p["start"] = Vec3Json(phase == 0 ? rightStart : leftAtHandOver);
    Json::Value positions(Json::arrayValue);
    for (const glm::vec3& q : phase == 0 ? rightPath : leftPath) positions.append(Vec3Json(q));
    p["positions"] = positions;
    one["phases"].append(p);
  }
  Json::Value input(Json::arrayValue);
  input.append(one);
  const Json::Value expected = RunOracle(input)[0]["phases"];
  ASSERT_EQ(expected.size(), 2u);

  for (std::size_t f = 0; f < rightPath.size(); ++f) {
    rig.right->SetPosition(rightPath[f]);
    rig.left->SetPosition(leftWander[f]);
    rig.Frame();
    ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(expected[0][static_cast<Json::ArrayIndex>(f)]), 2e-6f,
                   "right hand's frame " + std::to_string(f));
  }
  const glm::vec3 atHandOver = rig.World().GetTranslation();
  EXPECT_TRUE(rig.ReleaseTrigger(true));
  EXPECT_TRUE(MovementComponent::Grab().active);
  EXPECT_FALSE(MovementComponent::Grab().hand) << "the left hand holds the grab now";
  // No jump: the frame after the hand-over, with neither hand moved, keeps
  // the world where the right hand left it.
  rig.Frame();
  ExpectVec3Near(rig.World().GetTranslation(), atHandOver, 1e-6f, "the hand-over frame");
  for (std::size_t f = 0; f < leftPath.size(); ++f) {
    rig.left->SetPosition(leftPath[f]);
    // The released right hand moves too; it no longer counts.
    rig.right->SetPosition(rightStart + glm::vec3(0.05f * static_cast<float>(f), 0.0f, 0.0f));
    rig.Frame();
    ExpectVec3Near(rig.World().GetTranslation(), Vec3Of(expected[1][static_cast<Json::ArrayIndex>(f)]), 2e-6f,
                   "left hand's frame " + std::to_string(f));
  }
}

// Runs the same missed release twice, with the left trigger free and held, since the update must
// either drop the grab or pass it on.
TEST(GrabToMove, AReleaseTheToolMissedEndsTheGrabAtTheNextUpdate) {
  for (const bool otherHolds : {false, true}) {
    SCOPED_TRACE(otherHolds ? "the other trigger held: the grab passes to it" : "the other trigger free");
    MovementRig rig;
    rig.SetGrabToMove(true);
    rig.right->SetPosition(glm::vec3(0.2f, 0.0f, 1.0f));
    rig.left->SetPosition(glm::vec3(-0.2f, 0.0f, 1.0f));
    rig.Frame();
    if (otherHolds) ASSERT_TRUE(rig.PressTrigger(false));
    ASSERT_TRUE(rig.PressTrigger(true));
    rig.right->SetPosition(glm::vec3(0.1f, 0.1f, 1.0f));
    rig.Frame();
    const glm::vec3 dragged = rig.World().GetTranslation();
    // The hand moved by (-0.1, 0.1, 0), a length of about 0.14, so this confirms a real drag
    // before the trigger is let go.
    EXPECT_GT(glm::length(dragged), 0.1f);
    // The device lets go of the trigger, but no release event comes.
    rig.right->SetButton(Controller::Trigger, 0);
    // The hand moves in the same frame in which the trigger is found up. That movement must not
    // reach the world, so the trigger has to be checked before the drag is applied.
    rig.right->SetPosition(glm::vec3(-0.5f, 0.4f, 1.2f));
    rig.Frame();
    EXPECT_EQ(MovementComponent::Grab().active, otherHolds);
    // A grab that simply ends keeps its last hand, so this stays true for the right; only passing
    // it to the left makes it false.
    EXPECT_EQ(MovementComponent::Grab().hand, !otherHolds);
    ExpectVec3Near(rig.World().GetTranslation(), dragged, 1e-6f, "the frame that finds the trigger up");
    rig.right->SetPosition(glm::vec3(0.6f, -0.4f, 0.8f));
    rig.Frame();
    ExpectVec3Near(rig.World().GetTranslation(), dragged, 1e-6f, "the right hand no longer drags");
    if (otherHolds) {
      rig.left->SetPosition(glm::vec3(-0.3f, 0.0f, 1.0f));
      rig.Frame();
      // The world is not turned, so the left hand's step of -0.1 in x moves the translation by
      // +0.1.
      ExpectVec3Near(rig.World().GetTranslation(), dragged + glm::vec3(0.1f, 0.0f, 0.0f), 1e-6f,
                     "the left hand drags from where it was");
    }
  }
}

TEST(GrabToMove, TheToggleMirrorModeAndTheRadialMenuStopTheDrag) {
  struct StopCase {
    const char* label;
    // Applied after the grab began.
    void (*stop)(MovementRig&);
    // All three stop the dragging, but they differ in the release: with the radial menu shown a
    // component still consumes it, while after mirror mode or the toggle none does.
    bool releaseStillConsumed;
  };
  const StopCase cases[] = {
      {"mirror mode", [](MovementRig& rig) { rig.SetMirror(true); }, false},
      {"the toggle turned off", [](MovementRig& rig) { rig.SetGrabToMove(false); }, false},
      {"the hand's radial menu shown", [](MovementRig& rig) { rig.core.GetVirtualDisplay()->SetViewVisible(11, true); },
       true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    MovementRig rig;
    rig.SetGrabToMove(true);
    rig.right->SetPosition(glm::vec3(0.0f, 0.0f, 1.0f));
    rig.Frame();
    ASSERT_TRUE(rig.PressTrigger(true));
    rig.right->SetPosition(glm::vec3(0.0f, 0.2f, 1.0f));
    rig.Frame();
    const glm::vec3 dragged = rig.World().GetTranslation();
    ExpectVec3Near(dragged, glm::vec3(0.0f, -0.2f, 0.0f), 1e-6f, "dragging");
    c.stop(rig);
    for (int f = 0; f < 3; ++f) {
      // Even the first of these positions differs from the dragged one, 0.5 against 0.2 in y, so a
      // drag still running would show in the first frame.
      rig.right->SetPosition(glm::vec3(0.3f * static_cast<float>(f), 0.5f, 1.0f));
      rig.Frame();
      ExpectVec3Near(rig.World().GetTranslation(), dragged, 0.0f, "stopped, frame " + std::to_string(f));
    }
    EXPECT_EQ(rig.ReleaseTrigger(true), c.releaseStillConsumed);
  }
}

TEST(GrabToMove, WithTheToggleOffOrInMirrorModeTheTriggerIsNotTaken) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirror mode" : "toggle off");
    MovementRig rig;
    // The toggle is deliberately on in the mirror case, so that only mirror mode can be what
    // refuses the trigger there.
    rig.SetGrabToMove(mirror);
    rig.SetMirror(mirror);
    rig.right->SetPosition(glm::vec3(0.0f, 0.0f, 1.0f));
    rig.Frame();
    EXPECT_FALSE(rig.PressTrigger(true));
    EXPECT_FALSE(MovementComponent::Grab().active);
    rig.right->SetPosition(glm::vec3(0.4f, 0.4f, 1.0f));
    rig.Frame();
    EXPECT_EQ(rig.World().GetTranslation(), glm::vec3(0.0f));
    EXPECT_FALSE(rig.ReleaseTrigger(true));
  }
}

TEST(GrabToMove, OnlyTheGrabbingHandsReleaseEndsIt) {
  MovementRig rig;
  rig.SetGrabToMove(true);
  rig.right->SetPosition(glm::vec3(0.0f, 0.0f, 1.0f));
  rig.Frame();
  ASSERT_TRUE(rig.PressTrigger(true));
  // The left hand's grip and trigger releases are not the grab's.
  rig.left->SetButton(Controller::Grip, 0);
  EXPECT_FALSE(rig.Dispatch(&ToolComponent::OnUnpress, false, Controller::Grip));
  EXPECT_TRUE(MovementComponent::Grab().active);
  // The grabbing hand's grip release ends it as its trigger's would.
  rig.right->SetButton(Controller::Grip, 0);
  // The right trigger was never let go, so its state still reads as pressed and no frame runs in
  // between: the grip event itself ends the grab. The left trigger is not held, so there is no
  // hand to pass it to.
  EXPECT_TRUE(rig.Dispatch(&ToolComponent::OnUnpress, true, Controller::Grip));
  EXPECT_FALSE(MovementComponent::Grab().active);
}

}  // namespace
