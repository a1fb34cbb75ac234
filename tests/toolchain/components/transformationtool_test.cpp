// The transformation tool in both hands of a started application, over
// converted 64³ projects (voxel size (0.5, 0.5, 2)) placed turned and
// scaled in a turned and moved room: the one-hand grab against the numpy
// model of scripts/transform_model.py, the box rows of the target choice,
// the two-hand turn and scale against their closed forms, the release of
// one hand of two, the touchpad gate (and the swipe control's teleport
// that asks it), the haptic ticks, the lost release, the one-hand surface
// paths, and hands or poses that give no number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/teleportcomponent.h"
#include "foundation/voxels/octree/itransformation.h"
#include "keyframes/keyframemanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/settledvolume.h"
#include "support/testfiles.h"
#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "narration/narrationplayer.h"
#include "screensaver/screensaver.h"
#include "support/keyframemanagerprobe.h"
#include "support/narrationplayerprobe.h"
#include "support/transformationtoolprobe.h"
#include "projects/voxelproject/voxelproject.h"
#include "projectfileio/metarecords.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/transformationtooltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using namespace TransformationRig;

// The held project follows the hand rigidly over 200 frames of moving and
// turning, as numpy's hand · inverse(grab hand) · start says, and a turn
// of the hand alone turns it about the hand.
TEST_F(TransformationToolTest, AOneHandGrabFollowsTheHandRigidlyAsNumpySays) {
  OpenPlaced(false);
  const glm::mat4 start = m_project->GetTransformation()->GetLocalMatrix();
  Json::Value request(Json::objectValue);
  request["room"]["angle"] = k_worldAngle;
  request["room"]["shift"] = Vec(k_worldShift);
  request["start"] = Columns(start);
  Json::Value& poses = request["poses"];
  auto record = [&poses](const TestSupport::TestController& c) {
    Json::Value pose(Json::objectValue);
    pose["position"] = Vec(c.GetPosition());
    Json::Value o(Json::arrayValue);
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) o.append(c.GetOrientation()[col][row]);
    pose["orientation"] = o;
    poses.append(pose);
  };
  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
  record(*m_controller);
  ASSERT_TRUE(Press(right));
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
  const glm::vec3 grabPosition = m_controller->GetPosition();
  std::vector<glm::mat4> placed;
  for (int frame = 1; frame <= 200; ++frame) {
    const float t = static_cast<float>(frame) / 200.0f;
    const glm::vec3 path = grabPosition + glm::vec3(0.2f * t, -0.1f * std::sin(3.0f * t), 0.15f * t * t);
    m_controller->SetPosition(path);
    m_controller->SetOrientation(glm::rotate(k_poseA, 1.3f * t, glm::normalize(glm::vec3(0.2f, 1.0f, 0.3f))));
    Update();
    record(*m_controller);
    placed.push_back(m_project->GetTransformation()->GetLocalMatrix());
  }
  const Json::Value answer = TestSupport::RunScriptOracle("transform_model.py", "onehand", request);
  ASSERT_EQ(answer["placements"].size(), placed.size());
  for (Json::ArrayIndex i = 0; i < answer["placements"].size(); ++i) {
    glm::mat4 want(1.0f);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) want[c][r] = answer["placements"][i][c * 4 + r].asFloat();
    ExpectClose(placed[i], want, 1e-5f, "frame " + std::to_string(i + 1));
  }
  EXPECT_TRUE(m_project->GetIsTransformationDirty());

  // Turning the hand where it stands keeps the object point at the hand.
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 handRoom = world->TransformPoint(m_controller->GetPosition());
  const glm::vec3 held = m_project->GetTransformation()->RoomToLocal(handRoom);
  const glm::vec3 heldData = glm::vec3(glm::inverse(m_project->GetTransformation()->GetLocalMatrix()) * glm::vec4(held, 1.0f));
  m_controller->SetOrientation(glm::rotate(m_controller->GetOrientation(), 0.8f, glm::vec3(0.0f, 0.0f, 1.0f)));
  Update();
  const glm::vec3 after = glm::vec3(m_project->GetTransformation()->GetLocalMatrix() * glm::vec4(heldData, 1.0f));
  EXPECT_TRUE(PlacedProject::Close(after, held, 1e-4f));
  ASSERT_TRUE(Release(right));
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_none);
}

// Row 11 of the target choice: the tip strictly inside one project's box
// grabs that project alone, inside neither grabs both, and the project
// lock skips the boxes. The start transforms are the placements; the box
// of the project grabbed alone turns orange, the other stays blue.
TEST_F(TransformationToolTest, TheBoxesDecideWhatTheTipGrabsUnlessTheProjectsAreLocked) {
  OpenPlaced(true);
  const ITransformation* main = m_project->GetTransformation();
  const ITransformation* attached = m_attached->GetTransformation();
  const std::pair<glm::vec3, glm::vec3> box = main->GetBoundingBox();
  const glm::vec3 mainCentre = main->VoxelToRoom(0.5f * (box.first + box.second));
  const std::pair<glm::vec3, glm::vec3> abox = attached->GetBoundingBox();
  const glm::vec3 attachedCentre = attached->VoxelToRoom(0.5f * (abox.first + abox.second));
  // A point just outside the main box's maximum corner along x.
  const glm::vec3 onFace = main->VoxelToRoom(glm::vec3(box.second.x, 0.5f * (box.first.y + box.second.y),
                                                       0.5f * (box.first.z + box.second.z)));
  struct Case {
    const char* name;
    glm::vec3 tip;
    bool lock;
    std::int32_t state;
    bool mainOnly;
    bool attachedOnly;
  };
  const Case cases[] = {
      {"inside the main box", mainCentre, false, 1, true, false},
      {"inside the attached box", attachedCentre, false, 2, false, true},
      {"inside neither", glm::vec3(4.0f, 4.0f, 4.0f), false, 3, false, false},
      {"on the main box's face (strict)", onFace, false, 3, false, false},
      {"locked, inside the main box", mainCentre, true, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformationTool::SharedState().projectLock = c.lock;
    TipAt(m_controller, c.tip, k_poseA);
    ASSERT_TRUE(Press(right));
    const TransformationTool::Shared& s = TransformationTool::SharedState();
    EXPECT_EQ(right->GetGrabState(), c.state);
    EXPECT_EQ(s.mainOnly, c.mainOnly);
    EXPECT_EQ(s.attachedOnly, c.attachedOnly);
    ExpectClose(s.startMain, main->GetLocalMatrix(), 1e-6f, "main start");
    ExpectClose(s.startAttached, attached->GetLocalMatrix(), 1e-6f, "attached start");
    ExpectClose(s.startMainInverse * s.startMain, glm::mat4(1.0f), 1e-5f, "main inverse");
    Update();
    const glm::ivec4 orange(222, 180, 87, 255);
    const glm::ivec4 blue(76, 157, 189, 100);
    EXPECT_TRUE(m_project->GetBoundingBoxEnabled());
    EXPECT_EQ(m_project->GetBoundingBoxColor(), c.mainOnly ? orange : blue);
    EXPECT_EQ(m_attached->GetBoundingBoxColor(), c.attachedOnly ? orange : blue);
    ASSERT_TRUE(Release(right));
    EXPECT_FALSE(TransformationTool::SharedState().mainOnly);
    EXPECT_FALSE(TransformationTool::SharedState().attachedOnly);
  }
}

// Two hands on the project: twice the distance doubles its scale, and a
// quarter turn of the line between the hands turns it by half the turn of
// the un-normalised vectors' quaternion: 45°, about 14° and about 76° for
// grab points 1, 0.5 and 2 object units apart. The object point at the
// hands' midpoint stays at their midpoint.
TEST_F(TransformationToolTest, TwoHandsTurnAndScaleTheObjectAsTheClosedFormsSay) {
  OpenPlaced(false);
  const float scale = Placement{}.scale;
  struct Case {
    const char* name;
    float units;       // grab points apart, in object units
    float turn;        // radians of the line between the hands, about z
    float stretch;     // distance factor
    float wantDegrees;
    float wantScale;
  };
  const Case cases[] = {
      {"apart only", 1.0f, 0.0f, 2.0f, 0.0f, 2.0f},
      {"quarter turn, 1 unit", 1.0f, 1.5707964f, 1.0f, 45.0f, 1.0f},
      {"quarter turn, 0.5 units", 0.5f, 1.5707964f, 1.0f, std::atan(0.25f) * 57.29578f, 1.0f},
      {"quarter turn, 2 units", 2.0f, 1.5707964f, 1.0f, std::atan(4.0f) * 57.29578f, 1.0f},
  };
  const glm::vec3 centre(0.2f, 0.9f, 1.1f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceProject(m_project, Placement{});
    const glm::mat4 start = m_project->GetTransformation()->GetLocalMatrix();
    const float half = 0.5f * c.units * scale;
    TipAt(m_controller, centre + glm::vec3(half, 0.0f, 0.0f));
    TipAt(m_leftHand, centre - glm::vec3(half, 0.0f, 0.0f));
    ASSERT_TRUE(Press(right));
    ASSERT_TRUE(Press(left));
    ASSERT_EQ(right->GetGrabState(), left->GetGrabState());
    const glm::vec3 midData = glm::vec3(glm::inverse(start) * glm::vec4(m_project->GetTransformation()->RoomToLocal(centre), 1.0f));
    const glm::vec3 arm(std::cos(c.turn) * half * c.stretch, std::sin(c.turn) * half * c.stretch, 0.0f);
    TipAt(m_controller, centre + arm);
    TipAt(m_leftHand, centre - arm);
    Update();
    const glm::mat4 now = m_project->GetTransformation()->GetLocalMatrix();
    const glm::mat3 turned = RotationOf(now) * glm::transpose(RotationOf(start));
    EXPECT_NEAR(Angle(turned) * 57.29578f, c.wantDegrees, 0.05f);
    EXPECT_NEAR(glm::length(glm::vec3(now[0])) / glm::length(glm::vec3(start[0])), c.wantScale, 1e-4f);
    const glm::vec3 mid = glm::vec3(now * glm::vec4(midData, 1.0f));
    EXPECT_TRUE(PlacedProject::Close(mid, m_project->GetTransformation()->RoomToLocal(centre), 1e-4f));
    ASSERT_TRUE(Release(left));
    ASSERT_TRUE(Release(right));
  }
}

// Releasing one hand of two leaves the object where it is, and the other
// hand goes on moving it rigidly from there.
TEST_F(TransformationToolTest, ReleasingOneHandOfTwoMovesNothingAndTheOtherContinues) {
  OpenPlaced(false);
  const glm::vec3 centre(0.2f, 0.9f, 1.1f);
  TipAt(m_controller, centre + glm::vec3(0.05f, 0.0f, 0.0f));
  TipAt(m_leftHand, centre - glm::vec3(0.05f, 0.0f, 0.0f));
  ASSERT_TRUE(Press(right));
  ASSERT_TRUE(Press(left));
  TipAt(m_controller, centre + glm::vec3(0.02f, 0.09f, 0.01f));
  TipAt(m_leftHand, centre - glm::vec3(0.03f, 0.04f, 0.0f));
  Update();
  const glm::mat4 before = m_project->GetTransformation()->GetLocalMatrix();
  ASSERT_TRUE(Release(left));
  Update();
  ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), before, 1e-5f, "after the release");
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
  // The right hand alone: a shift of the hand shifts the object as much.
  const glm::vec3 shift(0.1f, -0.05f, 0.02f);
  TipAt(m_controller, centre + glm::vec3(0.02f, 0.09f, 0.01f) + shift);
  Update();
  const glm::mat4 moved = m_project->GetTransformation()->GetLocalMatrix();
  ExpectClose(moved, glm::translate(glm::mat4(1.0f), shift) * before, 1e-5f, "one hand after");
}

// One hand on the main project and the other on the attached one: each
// moves its own project rigidly. A hand that holds both against the other's
// one adopts the other's target, and nothing moves in that frame.
TEST_F(TransformationToolTest, HandsOnDifferentProjectsMoveEachItsOwnAndBothAgainstOneAdopts) {
  OpenPlaced(true);
  const ITransformation* main = m_project->GetTransformation();
  const ITransformation* attached = m_attached->GetTransformation();
  const std::pair<glm::vec3, glm::vec3> box = main->GetBoundingBox();
  const std::pair<glm::vec3, glm::vec3> abox = attached->GetBoundingBox();
  const glm::vec3 inMain = main->VoxelToRoom(0.5f * (box.first + box.second));
  const glm::vec3 inAttached = attached->VoxelToRoom(0.5f * (abox.first + abox.second));

  TipAt(m_controller, inMain);
  TipAt(m_leftHand, inAttached);
  ASSERT_TRUE(Press(right));
  ASSERT_TRUE(Press(left));
  ASSERT_EQ(right->GetGrabState(), TransformationTool::k_main);
  ASSERT_EQ(left->GetGrabState(), TransformationTool::k_attached);
  const glm::mat4 mainBefore = main->GetLocalMatrix();
  const glm::mat4 attachedBefore = attached->GetLocalMatrix();
  const glm::vec3 v1(0.05f, 0.0f, 0.02f);
  const glm::vec3 v2(-0.03f, 0.04f, 0.0f);
  TipAt(m_controller, inMain + v1);
  TipAt(m_leftHand, inAttached + v2);
  Update();
  Update();
  ExpectClose(main->GetLocalMatrix(), glm::translate(glm::mat4(1.0f), v1) * mainBefore, 1e-5f, "main");
  ExpectClose(attached->GetLocalMatrix(), glm::translate(glm::mat4(1.0f), v2) * attachedBefore, 1e-5f, "attached");
  ASSERT_TRUE(Release(left));
  ASSERT_TRUE(Release(right));

  // Both against one: the left hand, holding both, takes the right's main.
  TipAt(m_controller, inMain);
  TipAt(m_leftHand, glm::vec3(4.0f, 4.0f, 4.0f));
  ASSERT_TRUE(Press(right));
  ASSERT_TRUE(Press(left));
  ASSERT_EQ(left->GetGrabState(), TransformationTool::k_both);
  const glm::mat4 held = main->GetLocalMatrix();
  const glm::mat4 heldAttached = attached->GetLocalMatrix();
  TipAt(m_controller, inMain + v1);
  Update();
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
  EXPECT_EQ(left->GetGrabState(), TransformationTool::k_main);
  ExpectClose(main->GetLocalMatrix(), held, 1e-6f, "the adopting frame");
  ExpectClose(attached->GetLocalMatrix(), heldAttached, 1e-6f, "the attached in the adopting frame");
  ASSERT_TRUE(Release(left));
  ASSERT_TRUE(Release(right));
}

// A project box of no extent holds no tip (the test is strict) and the
// project still follows the hand with finite numbers.
TEST_F(TransformationToolTest, AProjectBoxOfNoExtentHoldsNoTipAndStaysFinite) {
  OpenPlaced(true);
  ITransformation* main = m_project->GetTransformation();
  const glm::vec3 corner(10.0f, 10.0f, 10.0f);
  main->SetBoundingBox(corner, corner);
  EXPECT_FLOAT_EQ(main->GetFitScale(), 0.01f);
  const glm::vec3 at = main->VoxelToRoom(corner);
  EXPECT_FALSE(TransformationTool::IsInsideProjectBox(at, *main, 0.0f));
  TipAt(m_controller, at);
  ASSERT_TRUE(Press(right));
  EXPECT_FALSE(TransformationTool::SharedState().mainOnly);
  const glm::mat4 before = main->GetLocalMatrix();
  const glm::vec3 v(0.02f, 0.01f, -0.03f);
  TipAt(m_controller, at + v);
  Update();
  EXPECT_TRUE(IsFiniteMatrix(main->GetLocalMatrix()));
  ExpectClose(main->GetLocalMatrix(), glm::translate(glm::mat4(1.0f), v) * before, 1e-5f, "main");
  ASSERT_TRUE(Release(right));
}

// Hands that start at one point give the scale factor 1; a pose that is no
// number moves nothing and gives no tick.
TEST_F(TransformationToolTest, HandsAtOnePointAndPosesOfNoNumberLeaveTheObjectFinite) {
  OpenPlaced(false);
  const glm::vec3 centre(0.2f, 0.9f, 1.1f);
  TipAt(m_controller, centre);
  TipAt(m_leftHand, centre);
  ASSERT_TRUE(Press(right));
  ASSERT_TRUE(Press(left));
  TipAt(m_controller, centre + glm::vec3(0.1f, 0.0f, 0.0f));
  TipAt(m_leftHand, centre - glm::vec3(0.1f, 0.0f, 0.0f));
  Update();
  const glm::mat4 now = m_project->GetTransformation()->GetLocalMatrix();
  EXPECT_TRUE(IsFiniteMatrix(now));
  EXPECT_NEAR(m_project->GetTransformation()->GetScale(), Placement{}.scale, 1e-5f);
  ASSERT_TRUE(Release(left));
  ASSERT_TRUE(Release(right));

  // Hands that start apart and meet would scale the object to nothing: it
  // keeps its pose, and one line says why.
  TipAt(m_controller, centre + glm::vec3(0.1f, 0.0f, 0.0f));
  TipAt(m_leftHand, centre - glm::vec3(0.1f, 0.0f, 0.0f));
  ASSERT_TRUE(Press(right));
  ASSERT_TRUE(Press(left));
  TipAt(m_controller, centre);
  TipAt(m_leftHand, centre);
  TestSupport::LogCapture log;
  Update();
  Update();
  ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), now, 1e-6f, "hands met");
  EXPECT_EQ(log.Count("the object keeps its pose"), 1u) << log.Text();
  ASSERT_TRUE(Release(left));
  ASSERT_TRUE(Release(right));

  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f));
  ASSERT_TRUE(Press(right));
  m_controller->pulses.clear();
  m_controller->SetPosition(glm::vec3(k_nan, 0.0f, 0.0f));
  Update();
  ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), now, 1e-6f, "a pose of no number");
  EXPECT_TRUE(m_controller->pulses.empty());
  ASSERT_TRUE(Release(right));
}

// One pulse of 0.5 per 0.05 of travel while grabbing, none at rest.
TEST_F(TransformationToolTest, HapticTicksComeWithTravelNotWithTime) {
  OpenPlaced(false);
  const glm::vec3 start(0.3f, 0.8f, 1.0f);
  Hold(m_controller, start);
  ASSERT_TRUE(Press(right));
  m_controller->pulses.clear();
  for (int frame = 0; frame < 20; ++frame) Update();
  EXPECT_TRUE(m_controller->pulses.empty()) << "ticks at rest";
  // 0.3 of travel in steps of 0.01: a tick each time 0.05 is passed.
  for (int step = 1; step <= 30; ++step) {
    Hold(m_controller, start + glm::vec3(0.01f * static_cast<float>(step), 0.0f, 0.0f));
    Update();
  }
  EXPECT_EQ(m_controller->pulses.size(), 5u);
  for (const auto& pulse : m_controller->pulses) {
    EXPECT_FLOAT_EQ(pulse.strength, 0.5f);
    EXPECT_EQ(pulse.axis, 0);
  }
  ASSERT_TRUE(Release(right));
}

// The touchpad press is consumed (no teleport) when the hand's teleport
// setting is off, or during a capture with a narration playing, or in
// exhibit mode; otherwise the teleport component gets it.
TEST_F(TransformationToolTest, TheTouchpadGateFollowsTheTeleportSettings) {
  OpenPlaced(false);
  struct Case {
    const char* name;
    bool rightHand;
    bool primary;
    bool secondary;
    bool consumed;
  };
  const Case cases[] = {
      {"right, primary on", true, true, false, false},
      {"right, primary off", true, false, true, true},
      {"left, secondary on", false, false, true, false},
      {"left, secondary off", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigManager::SetBoolVariable("primaryTeleport", c.primary);
    ConfigManager::SetBoolVariable("secondaryTeleport", c.secondary);
    TransformationTool* t = c.rightHand ? right : left;
    EXPECT_EQ(Press(t, IController::Touchpad), c.consumed);
    EXPECT_EQ(t->GetGrabState(), TransformationTool::k_none);
  }
}

// A grab whose trigger release was lost ends at the next update in a
// head-set state, not on the desktop; a grip grab ends with the grip.
TEST_F(TransformationToolTest, ALostReleaseEndsTheGrabInAHeadSetState) {
  OpenPlaced(false);
  VRSelector* selector = m_core->GetVRSelector();
  struct Case {
    const char* name;
    std::int32_t selectorState;
    std::uint32_t button;
    bool ends;
  };
  const Case cases[] = {
      {"head set, trigger lost", 3, IController::Trigger, true},
      {"desktop, trigger lost", 0, IController::Trigger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f));
    ASSERT_TRUE(Press(right, c.button));
    selector->SetState(c.selectorState);
    m_controller->SetButton(static_cast<int>(c.button), 0);
    Update();
    EXPECT_EQ(right->GetGrabState() == TransformationTool::k_none, c.ends);
    selector->SetState(0);
    Release(right, c.button);
  }
  // A grip grab with the grip still held lasts.
  selector->SetState(3);
  ASSERT_TRUE(Press(right, IController::Grip));
  Update();
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
  selector->SetState(0);
  Release(right, IController::Grip);
}

// A closed box of half-size `h` about `c` in mesh-set coordinates, its
// twelve triangles facing out.
struct Box {
  std::vector<float> points;
  std::vector<std::uint32_t> triangles;
};
Box BoxAbout(const glm::vec3& c, float h) {
  Box box;
  for (int i = 0; i < 8; ++i) {
    box.points.push_back(c.x + ((i & 1) ? h : -h));
    box.points.push_back(c.y + ((i & 2) ? h : -h));
    box.points.push_back(c.z + ((i & 4) ? h : -h));
  }
  box.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return box;
}

Json::Value Numbers(const std::vector<float>& values) {
  Json::Value list(Json::arrayValue);
  for (float v : values) list.append(v);
  return list;
}
Json::Value Numbers(const std::vector<std::uint32_t>& values) {
  Json::Value list(Json::arrayValue);
  for (std::uint32_t v : values) list.append(v);
  return list;
}

class TransformationSurfacesTest : public TransformationToolTest {
 protected:
  // The surfaces of the main project: a closed box, then a surface whose
  // only triangle has no area and one without triangles.
  void AddSurfaces(bool withAttached) {
    OpenPlaced(withAttached);
    if (HasFatalFailure()) return;
    meshes = m_project->GetMeshSetPtr().get();
    ASSERT_NE(meshes, nullptr);
    const Box box = BoxAbout(k_boxCentre, k_half);
    boxSurface = MeshSetTests::Surface("box.obj", box.points, box.triangles);
    boxSurface->SetVisible(true);
    meshes->AddMesh(boxSurface);
    flat = MeshSetTests::Surface("flat.obj", {k_flatAt.x, k_flatAt.y, k_flatAt.z, k_flatAt.x, k_flatAt.y, k_flatAt.z,
                                              k_flatAt.x, k_flatAt.y, k_flatAt.z},
                                 {0, 1, 2});
    meshes->AddMesh(flat);
    meshes->AddMesh(MeshSetTests::Surface("empty.obj", {}, {}));
    m_project->SetMoveMeshOnly(true);
    Frame();
    FixRoom();
    Frame();
    FixRoom();
    // Frames may move the room: the set's matrix is refreshed where the
    // tests' numbers have it.
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
  }
  glm::vec3 RoomOfSurfacePoint(const std::shared_ptr<SurfaceMesh>& surface, const glm::vec3& local) const {
    return glm::vec3(meshes->GetMeshWorldMatrix(surface) * glm::vec4(local, 1.0f));
  }

  const glm::vec3 k_boxCentre{1.0f, 2.0f, 3.0f};
  const float k_half = 0.06f;
  const glm::vec3 k_flatAt{-4.0f, 0.0f, 0.0f};
  MeshSet* meshes = nullptr;
  std::shared_ptr<SurfaceMesh> boxSurface;
  std::shared_ptr<SurfaceMesh> flat;
};

// The touch test against numpy's sphere distance and ray parity in the
// surface's own coordinates: inside the closed box 0.06 from every face
// is touched (parity), 0.049 outside a face is (sphere), 0.051 is not; a
// triangle without area and a surface without triangles are never touched.
TEST_F(TransformationSurfacesTest, TheTouchTestAgreesWithNumpysSphereAndParity) {
  AddSurfaces(true);
  if (HasFatalFailure()) return;
  const std::vector<glm::vec3> tips = {
      k_boxCentre,
      k_boxCentre + glm::vec3(k_half + 0.049f, 0.0f, 0.0f),
      k_boxCentre + glm::vec3(0.0f, -(k_half + 0.051f), 0.0f),
      k_boxCentre + glm::vec3(0.0f, 0.0f, k_half + 0.3f),
      k_flatAt,
  };
  const Box box = BoxAbout(k_boxCentre, k_half);
  Json::Value request(Json::objectValue);
  request["points"] = Numbers(box.points);
  request["triangles"] = Numbers(box.triangles);
  for (const glm::vec3& tip : tips) request["tips"].append(Vec(tip));
  const Json::Value answer = TestSupport::RunScriptOracle("transform_model.py", "touch", request);
  ASSERT_EQ(answer["touched"].size(), tips.size());
  const std::vector<bool> expected = {true, true, false, false, false};
  for (std::size_t i = 0; i < tips.size(); ++i) {
    SCOPED_TRACE("tip " + std::to_string(i));
    // The oracle and the fixture agree on what each tip is for.
    ASSERT_EQ(answer["touched"][static_cast<Json::ArrayIndex>(i)].asBool(), expected[i]);
    TipAt(m_controller, RoomOfSurfacePoint(i == 4 ? flat : boxSurface, tips[i]), k_poseA);
    ASSERT_TRUE(Press(right));
    EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
    EXPECT_EQ(TransformationTool::SharedState().mainOnly, expected[i]);
    ExpectClose(TransformationTool::SharedState().startMain, meshes->GetTransform(), 1e-6f, "start");
    ASSERT_TRUE(Release(right));
  }
}

// The press table's rows with surfaces: which target each combination of
// surfaces-only modes, selections and touches grabs, the lone-grab flags,
// and the start transforms (surface: set · own; set; placement).
struct TableRow {
  const char* name;
  bool withAttached;
  bool mainSo;
  bool mainSel;
  bool attachedSo;
  bool attachedSel;
  bool touchMain;
  std::int32_t state;
  bool mainOnly;
  bool attachedOnly;
  char mainStart;      // 's' surface, 'm' set, 'p' placement, '-' not checked
  char attachedStart;
};

class TransformationTableTest : public TransformationSurfacesTest {
 protected:
  void RunRows(bool withAttached, const std::vector<TableRow>& rows) {
    AddSurfaces(withAttached);
    if (HasFatalFailure()) return;
    const glm::mat4 t1 = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
    const glm::mat4 t2 = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.25f, 0.0f));
    const glm::mat4 t3 = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.75f));
    const glm::mat4 t4 = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f));
    meshes->SetTransform(t1);
    boxSurface->SetTransform(t2);
    MeshSet* attachedSet = nullptr;
    std::shared_ptr<SurfaceMesh> attachedSquare;
    if (withAttached) {
      attachedSet = m_attached->GetMeshSetPtr().get();
      ASSERT_NE(attachedSet, nullptr);
      attachedSquare = MeshSetTests::Square("square.obj");
      attachedSet->AddMesh(attachedSquare);
      attachedSet->SetTransform(t3);
      attachedSquare->SetTransform(t4);
    }
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
    for (const TableRow& row : rows) {
      SCOPED_TRACE(row.name);
      m_project->SetMoveMeshOnly(row.mainSo);
      m_project->GetMeshManager()->SelectMesh(row.mainSel ? boxSurface : nullptr);
      if (withAttached) {
        m_attached->SetMoveMeshOnly(row.attachedSo);
        m_attached->GetMeshManager()->SelectMesh(row.attachedSel ? attachedSquare : nullptr);
      }
      const glm::vec3 tip = row.touchMain ? RoomOfSurfacePoint(boxSurface, k_boxCentre) : glm::vec3(4.0f, 4.0f, 4.0f);
      TipAt(m_controller, tip, k_poseA);
      ASSERT_TRUE(Press(right));
      const TransformationTool::Shared& s = TransformationTool::SharedState();
      EXPECT_EQ(right->GetGrabState(), row.state);
      EXPECT_EQ(s.mainOnly, row.mainOnly);
      EXPECT_EQ(s.attachedOnly, row.attachedOnly);
      auto start = [&](char kind, bool attached) {
        if (kind == 's') return attached ? t3 * t4 : t1 * t2;
        if (kind == 'm') return attached ? t3 : t1;
        return (attached ? m_attached : m_project)->GetTransformation()->GetLocalMatrix();
      };
      if (row.mainStart != '-') ExpectClose(s.startMain, start(row.mainStart, false), 1e-6f, "main start");
      if (row.attachedStart != '-')
        ExpectClose(s.startAttached, start(row.attachedStart, true), 1e-6f, "attached start");
      ASSERT_TRUE(Release(right));
    }
  }
};

TEST_F(TransformationTableTest, RowsWithoutAnAttachedProject) {
  RunRows(false, {
                     {"1: surfaces-only, selection", false, true, true, false, false, false, 1, false, false, 's', '-'},
                     {"2: surfaces-only, no selection", false, true, false, false, false, false, 1, false, false, 'm', '-'},
                     {"2: touched needs no test", false, true, false, false, false, true, 1, false, false, 'm', '-'},
                     {"3: whole project", false, false, false, false, false, false, 1, false, false, 'p', '-'},
                 });
}

TEST_F(TransformationTableTest, RowsWithAnAttachedProject) {
  RunRows(true, {
                    {"4: both selected", true, true, true, true, true, false, 2, false, false, 's', 's'},
                    {"5: attached selected", true, false, false, true, true, false, 2, false, false, 'p', 's'},
                    {"6: both sets, none touched", true, true, false, true, false, false, 3, false, false, 'm', 'm'},
                    {"6: main set touched", true, true, false, true, false, true, 1, true, false, 'm', 'm'},
                    {"7: attached set", true, false, false, true, false, false, 2, false, false, 'p', 'm'},
                    {"8: main selected, attached set", true, true, true, true, false, false, 1, false, false, 's', '-'},
                    {"9: main set, attached whole", true, true, false, false, false, false, 1, false, false, 'm', 'p'},
                    {"9: main set touched", true, true, false, false, false, true, 1, true, false, 'm', 'p'},
                    {"10: main selected, attached whole", true, true, true, false, false, false, 1, false, false, 's', '-'},
                });
}

// Surfaces-only with a selected surface: a shift of the hand shifts that
// surface in the room by as much (an anisotropic voxel size included), the
// set stays, the surface's new transform is inverse(set) · new, and the
// set is marked changed. Without a selection the set itself moves.
TEST_F(TransformationSurfacesTest, AGrabbedSurfaceOrSetFollowsTheHandInTheRoom) {
  AddSurfaces(false);
  if (HasFatalFailure()) return;
  for (bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "a selected surface" : "the surface set");
    m_project->GetMeshManager()->SelectMesh(selected ? boxSurface : nullptr);
    meshes->ClearTransformChanged();
    const glm::mat4 setBefore = meshes->GetTransform();
    const glm::mat4 worldBefore = meshes->GetMeshWorldMatrix(boxSurface);
    const glm::mat4 flatBefore = meshes->GetMeshWorldMatrix(flat);
    const glm::vec3 at(0.3f, 0.8f, 1.0f);
    Hold(m_controller, at, k_poseA);
    ASSERT_TRUE(Press(right));
    const glm::vec3 shift(0.05f, -0.03f, 0.02f);
    Hold(m_controller, at + shift, k_poseA);
    Update();
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
    ExpectClose(meshes->GetMeshWorldMatrix(boxSurface), glm::translate(glm::mat4(1.0f), shift) * worldBefore, 1e-5f,
                "the grabbed surface");
    EXPECT_TRUE(meshes->GetTransformChanged());
    if (selected) {
      ExpectClose(meshes->GetTransform(), setBefore, 1e-6f, "the set");
      // Stored in the project under the surface's name, and in the shared
      // world state for the peers.
      const MeshManager* manager = m_project->GetMeshManager();
      const glm::mat4 stored = ProjectIO::ReadRecordOr(manager->GetDBAccessor(),
                                                      manager->Key("meshTransform::box.obj"), glm::mat4(0.0f));
      ExpectClose(stored, boxSurface->GetTransform(), 1e-6f, "the stored transform");
      std::map<std::string, glm::mat4> shared;
      ASSERT_TRUE(m_core->GetWorldState()->GetStateBuffer().Get(
          StateSync::StateBuffer::k_independentMeshTransformsSection, shared));
      ASSERT_EQ(shared.count("box.obj"), 1u);
      ExpectClose(shared["box.obj"], boxSurface->GetTransform(), 1e-6f, "the shared transform");
      ExpectClose(meshes->GetMeshWorldMatrix(flat), flatBefore, 1e-6f, "another surface");
    } else {
      ExpectClose(meshes->GetMeshWorldMatrix(flat), glm::translate(glm::mat4(1.0f), shift) * flatBefore, 1e-5f,
                  "another surface");
    }
    EXPECT_TRUE(m_project->GetTransformation() != nullptr);
    ASSERT_TRUE(Release(right));
  }
}

// Two hands in surfaces-only mode scale and turn the surface set, not the
// project: twice the hands' distance doubles the set's scale along either
// room axis, and the placement stays.
TEST_F(TransformationSurfacesTest, TwoHandsScaleTheSurfaceSetAndLeaveThePlacement) {
  AddSurfaces(false);
  if (HasFatalFailure()) return;
  const glm::mat4 placed = m_project->GetTransformation()->GetLocalMatrix();
  const glm::mat4 before = meshes->GetTransform();
  const glm::vec3 centre(0.2f, 0.9f, 1.1f);
  for (const glm::vec3& axis : {glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(1.0f, 0.0f, 0.0f)}) {
    SCOPED_TRACE(axis.z > 0.0f ? "along z" : "along x");
    meshes->SetTransform(before);
    TipAt(m_controller, centre + 0.02f * axis);
    TipAt(m_leftHand, centre - 0.02f * axis);
    ASSERT_TRUE(Press(right));
    ASSERT_TRUE(Press(left));
    TipAt(m_controller, centre + 0.04f * axis);
    TipAt(m_leftHand, centre - 0.04f * axis);
    Update();
    const glm::mat4 now = meshes->GetTransform();
    EXPECT_NEAR(glm::length(glm::vec3(now[0])) / glm::length(glm::vec3(before[0])), 2.0f, 1e-3f);
    ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), placed, 1e-6f, "the placement");
    ASSERT_TRUE(Release(left));
    ASSERT_TRUE(Release(right));
  }
}

// Row 9: the main project's surfaces move, the attached project placed
// whole keeps its placement and its surface set.
TEST_F(TransformationSurfacesTest, OnlyTheSurfacesOfAProjectInSurfacesOnlyModeMove) {
  AddSurfaces(true);
  if (HasFatalFailure()) return;
  MeshSet* attachedSet = m_attached->GetMeshSetPtr().get();
  ASSERT_NE(attachedSet, nullptr);
  attachedSet->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 0.0f)));
  const glm::mat4 attachedSetBefore = attachedSet->GetTransform();
  const glm::mat4 attachedPlaced = m_attached->GetTransformation()->GetLocalMatrix();
  const glm::mat4 mainPlaced = m_project->GetTransformation()->GetLocalMatrix();
  const glm::mat4 setBefore = meshes->GetTransform();
  const glm::vec3 at(4.0f, 4.0f, 4.0f);  // touching nothing
  Hold(m_controller, at, k_poseA);
  ASSERT_TRUE(Press(right));
  Hold(m_controller, at + glm::vec3(0.1f, 0.0f, 0.0f), k_poseA);
  Update();
  EXPECT_GT(glm::length(glm::vec3(meshes->GetTransform()[3] - setBefore[3])), 1e-3f) << "the main set did not move";
  ExpectClose(attachedSet->GetTransform(), attachedSetBefore, 1e-6f, "the attached set");
  ExpectClose(m_attached->GetTransformation()->GetLocalMatrix(), attachedPlaced, 1e-6f, "the attached placement");
  ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), mainPlaced, 1e-6f, "the main placement");
  ASSERT_TRUE(Release(right));
}

// The one-hand paths with surfaces and an attached project: which of the
// main project's selected surface (its box), its set (seen on its other
// surface), the attached project's selected surface and its set follow
// the hand rigidly in the room, and which stay. The placements never move
// while some project is in surfaces-only mode. A project placed whole
// keeps its surfaces where they are, selected or not: its start is its
// placement, which is no transform for a surface set.
struct StepSixRow {
  const char* name;
  bool mainSo;
  bool mainSel;
  bool attachedSo;
  bool attachedSel;
  char tip;  // 'm' inside the main box, 'a' inside the attached box, '-' touching nothing
  const char* moves;  // main box, main set, attached box, attached set: 'r' with the hand, '.' stays
};

TEST_F(TransformationSurfacesTest, TheOneHandPathsWithSurfacesMoveWhatTheirRowSays) {
  AddSurfaces(true);
  if (HasFatalFailure()) return;
  MeshSet* attachedSet = m_attached->GetMeshSetPtr().get();
  ASSERT_NE(attachedSet, nullptr);
  const glm::vec3 attachedCentre(-1.0f, 0.5f, 2.0f);
  const Box box = BoxAbout(attachedCentre, k_half);
  const std::shared_ptr<SurfaceMesh> attachedBox = MeshSetTests::Surface("abox.obj", box.points, box.triangles);
  const std::shared_ptr<SurfaceMesh> attachedOther = MeshSetTests::Square("asquare.obj");
  attachedSet->AddMesh(attachedBox);
  attachedSet->AddMesh(attachedOther);
  const glm::mat4 mainSetStart = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
  const glm::mat4 attachedSetStart = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f));
  const std::vector<StepSixRow> rows = {
      {"6: the tip in neither set grabs both sets", true, false, true, false, '-', "rrrr"},
      {"6: the main set touched", true, false, true, false, 'm', "rr.."},
      {"6: the attached set touched", true, false, true, false, 'a', "..rr"},
      {"4: both selected", true, true, true, true, '-', "r.r."},
      {"5: the attached selected, the main whole", false, false, true, true, '-', "..r."},
      {"5: the attached selected, the main whole with a selection", false, true, true, true, '-', "..r."},
      {"7: the main whole, the attached set", false, false, true, false, '-', "..rr"},
      {"7: the main whole with a selection, the attached set", false, true, true, false, '-', "..rr"},
      {"8: the main selected, the attached set", true, true, true, false, '-', "r..."},
      {"9: the main set, the attached whole", true, false, false, false, '-', "rr.."},
      {"10: the main selected, the attached whole", true, true, false, false, '-', "r..."},
      {"10: the main selected, the attached whole with a selection", true, true, false, true, '-', "r..."},
  };
  const glm::mat4 mainPlaced = m_project->GetTransformation()->GetLocalMatrix();
  const glm::mat4 attachedPlaced = m_attached->GetTransformation()->GetLocalMatrix();
  const std::vector<std::shared_ptr<SurfaceMesh>> watched = {boxSurface, flat, attachedBox, attachedOther};
  auto setOf = [&](std::size_t i) { return i < 2 ? meshes : attachedSet; };
  auto refresh = [&] {
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
    attachedSet->Update(nullptr, glm::vec3(0.0f), 0.0f);
  };
  for (const StepSixRow& row : rows) {
    SCOPED_TRACE(row.name);
    meshes->SetTransform(mainSetStart);
    attachedSet->SetTransform(attachedSetStart);
    for (const auto& surface : watched) surface->SetTransform(glm::mat4(1.0f));
    m_project->SetMoveMeshOnly(row.mainSo);
    m_attached->SetMoveMeshOnly(row.attachedSo);
    m_project->GetMeshManager()->SelectMesh(row.mainSel ? boxSurface : nullptr);
    m_attached->GetMeshManager()->SelectMesh(row.attachedSel ? attachedBox : nullptr);
    refresh();
    std::vector<glm::mat4> before;
    for (std::size_t i = 0; i < watched.size(); ++i) before.push_back(setOf(i)->GetMeshWorldMatrix(watched[i]));
    glm::vec3 at(4.0f, 4.0f, 4.0f);
    if (row.tip == 'm') at = glm::vec3(meshes->GetMeshWorldMatrix(boxSurface) * glm::vec4(k_boxCentre, 1.0f));
    if (row.tip == 'a') at = glm::vec3(attachedSet->GetMeshWorldMatrix(attachedBox) * glm::vec4(attachedCentre, 1.0f));
    TipAt(m_controller, at, k_poseA);
    ASSERT_TRUE(Press(right));
    const glm::vec3 shift(0.04f, -0.03f, 0.05f);
    TipAt(m_controller, at + shift, k_poseA);
    Update();
    refresh();
    for (std::size_t i = 0; i < watched.size(); ++i) {
      const glm::mat4 now = setOf(i)->GetMeshWorldMatrix(watched[i]);
      const std::string what = watched[i]->GetName();
      if (row.moves[i] == 'r') {
        ExpectClose(now, glm::translate(glm::mat4(1.0f), shift) * before[i], 1e-5f, what + " with the hand");
      } else {
        ExpectClose(now, before[i], 1e-6f, what + " where it was");
      }
    }
    ExpectClose(m_project->GetTransformation()->GetLocalMatrix(), mainPlaced, 1e-6f, "the main placement");
    ExpectClose(m_attached->GetTransformation()->GetLocalMatrix(), attachedPlaced, 1e-6f, "the attached placement");
    ASSERT_TRUE(Release(right));
  }
}

// The frame the two hands' grab points are taken in at a press: the
// attached project's when it exists and is in surfaces-only mode and
// either the main project is not or the attached one has a selection;
// else the main project's. The two-hand direction stored for the main
// target is then inverse(start) applied to the difference of the points
// in that frame (set coordinates while some project is in surfaces-only
// mode, which the other project's set would not give; the room's
// placement frame otherwise, the same for both).
TEST_F(TransformationSurfacesTest, TheGrabPointsAreTakenInTheFrameTheModesChoose) {
  AddSurfaces(true);
  if (HasFatalFailure()) return;
  const std::shared_ptr<SurfaceMesh> attachedSquare = MeshSetTests::Square("square.obj");
  m_attached->GetMeshSetPtr()->AddMesh(attachedSquare);
  const struct {
    const char* name;
    bool mainSo;
    bool attachedSo;
    bool attachedSel;
    bool attachedFrame;
  } rows[] = {
      {"both in surfaces-only mode, no attached selection", true, true, false, false},
      {"both in surfaces-only mode, an attached selection", true, true, true, true},
      {"only the attached in surfaces-only mode", false, true, false, true},
      {"only the attached, with a selection", false, true, true, true},
      {"only the main in surfaces-only mode", true, false, false, false},
      {"neither", false, false, false, false},
  };
  const glm::vec3 rightTip(0.3f, 0.8f, 1.0f);
  const glm::vec3 leftTip(-0.2f, 1.1f, 0.7f);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_project->SetMoveMeshOnly(row.mainSo);
    m_project->GetMeshManager()->SelectMesh(nullptr);
    m_attached->SetMoveMeshOnly(row.attachedSo);
    m_attached->GetMeshManager()->SelectMesh(row.attachedSel ? attachedSquare : nullptr);
    TipAt(m_controller, rightTip, k_poseA);
    TipAt(m_leftHand, leftTip, k_poseA);
    ASSERT_TRUE(Press(right));
    const TransformationTool::Shared& s = TransformationTool::SharedState();
    const bool setSpace = row.mainSo || row.attachedSo;
    auto pointIn = [&](const VoxelProject* project, const glm::vec3& room) {
      const ITransformation& t = *project->GetTransformation();
      return setSpace ? glm::vec3(t.GetInverseMatrix() * glm::vec4(room, 1.0f)) : t.RoomToLocal(room);
    };
    auto direction = [&](const VoxelProject* project) {
      return glm::vec3(s.startMainInverse * glm::vec4(pointIn(project, rightTip) - pointIn(project, leftTip), 0.0f));
    };
    const glm::vec3 chosen = direction(row.attachedFrame ? m_attached : m_project);
    const glm::vec3 other = direction(row.attachedFrame ? m_project : m_attached);
    const float size = glm::length(chosen);
    ASSERT_GT(size, 0.0f);
    EXPECT_LT(glm::distance(s.twoHandDirectionMain, chosen), 1e-4f * size)
        << "stored (" << s.twoHandDirectionMain.x << ", " << s.twoHandDirectionMain.y << ", "
        << s.twoHandDirectionMain.z << ")";
    // Both placements live in the room's one frame: only set coordinates
    // tell the projects apart.
    if (setSpace) EXPECT_GT(glm::distance(other, chosen), 1e-2f * size) << "the two frames give the same points";
    ASSERT_TRUE(Release(right));
  }
}

// The trigger pauses a playing narration and still grabs; the grip grabs
// without pausing it; while a narration plays the placements are not
// marked for the session.
TEST_F(TransformationToolTest, TheTriggerPausesAPlayingNarrationAndMovesMarkNothingWhileItPlays) {
  OpenPlaced(false);
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  ASSERT_NE(narration, nullptr);
  struct Case {
    const char* name;
    std::uint32_t button;
    int stateAfter;
    bool dirty;
  };
  const Case cases[] = {
      {"trigger", IController::Trigger, NarrationPlayer::Paused, true},
      {"grip", IController::Grip, NarrationPlayer::Playing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NarrationPlayerProbe::SetState(narration, NarrationPlayer::Playing);
    m_project->SetIsTransformationDirty(false);
    const glm::vec3 at(0.3f, 0.8f, 1.0f);
    Hold(m_controller, at);
    ASSERT_TRUE(Press(right, c.button));
    EXPECT_EQ(right->GetGrabState(), TransformationTool::k_main);
    EXPECT_EQ(narration->GetState(), c.stateAfter);
    Hold(m_controller, at + glm::vec3(0.1f, 0.0f, 0.0f));
    Update();
    EXPECT_EQ(m_project->GetIsTransformationDirty(), c.dirty);
    ASSERT_TRUE(Release(right, c.button));
  }
  NarrationPlayerProbe::SetState(narration, NarrationPlayer::Idle);
}

// The touchpad is also consumed during a key-frame capture while a
// narration plays, and in exhibit mode.
TEST_F(TransformationToolTest, CaptureWithANarrationAndExhibitModeHoldTheTeleportBack) {
  OpenPlaced(false);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  struct Case {
    const char* name;
    bool capturing;
    bool playing;
    bool exhibit;
    bool consumed;
  };
  const Case cases[] = {
      {"nothing", false, false, false, false},
      {"capture alone", true, false, false, false},
      {"narration alone", false, true, false, false},
      {"capture with a narration", true, true, false, true},
      {"exhibit mode", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
    NarrationPlayerProbe::SetState(narration, c.playing ? NarrationPlayer::Playing : NarrationPlayer::Idle);
    m_core->GetScreenSaver()->SetIsExhibitMode(c.exhibit);
    EXPECT_EQ(Press(right, IController::Touchpad), c.consumed);
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  NarrationPlayerProbe::SetState(narration, NarrationPlayer::Idle);
}

// The other hand re-captures its grab frames when this hand's grab starts
// unless one hand holds the main target and the other the attached one.
TEST_F(TransformationToolTest, TheOtherHandRecapturesUnlessTheHandsHoldDifferentTargets) {
  OpenPlaced(true);
  const ITransformation* main = m_project->GetTransformation();
  const ITransformation* attached = m_attached->GetTransformation();
  const std::pair<glm::vec3, glm::vec3> box = main->GetBoundingBox();
  const std::pair<glm::vec3, glm::vec3> abox = attached->GetBoundingBox();
  const glm::vec3 tips[4] = {glm::vec3(0.0f), main->VoxelToRoom(0.5f * (box.first + box.second)),
                             attached->VoxelToRoom(0.5f * (abox.first + abox.second)), glm::vec3(4.0f, 4.0f, 4.0f)};
  const glm::mat4 marker = glm::translate(glm::mat4(1.0f), glm::vec3(123.0f));
  for (std::int32_t mine = 1; mine <= 3; ++mine) {
    for (std::int32_t theirs = 0; theirs <= 3; ++theirs) {
      SCOPED_TRACE("this " + std::to_string(mine) + ", other " + std::to_string(theirs));
      left->SetGrabState(theirs);
      TransformationToolProbe::SetGrabFrameMain(*left, marker);
      Hold(m_leftHand, glm::vec3(0.1f, 0.5f, 0.7f));
      TipAt(m_controller, tips[mine], k_poseA);
      m_controller->SetButton(IController::Trigger, IController::k_pressed);
      ASSERT_TRUE(right->OnPress(m_controller, m_leftHand, IController::Trigger));
      ASSERT_EQ(right->GetGrabState(), mine);
      const bool differ = (mine == 1 && theirs == 2) || (mine == 2 && theirs == 1);
      EXPECT_EQ(TransformationToolProbe::GrabFrameMain(*left) == marker, differ);
      left->SetGrabState(0);
      ASSERT_TRUE(Release(right));
    }
  }
}

// A release refreshes the world-state key frame under the current time,
// and only when there is one.
TEST_F(TransformationToolTest, AReleaseRefreshesTheWorldStateKeyFrameUnderTheTime) {
  OpenPlaced(false);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  struct Case {
    std::pair<int, int> span;
    bool refreshed;
  };
  const Case cases[] = {{{-1, -1}, false}, {{2, 5}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.span.first) + ", " + std::to_string(c.span.second));
    keyFrames->SetAreKeyFramesActive(true);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.span);
    Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f));
    ASSERT_TRUE(Press(right));
    const std::size_t before = track->GetRecordings().size();
    ASSERT_TRUE(Release(right));
    ASSERT_EQ(track->GetRecordings().size(), before + (c.refreshed ? 1u : 0u));
    if (c.refreshed) {
      EXPECT_EQ(track->GetRecordings().back().time, c.span);
      EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
    }
  }
  keyFrames->SetAreKeyFramesActive(false);
}

// Without "showBoundingBox" the boxes stay as they are and the controller's
// grab highlight follows the trigger and a lone grab.
TEST_F(TransformationToolTest, WithoutBoxesTheGrabHighlightFollowsTheTriggerAndALoneGrab) {
  OpenPlaced(true);
  ConfigManager::SetBoolVariable("showBoundingBox", false);
  DefaultToolScene* scene = right->tool->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  const ITransformation* main = m_project->GetTransformation();
  const std::pair<glm::vec3, glm::vec3> box = main->GetBoundingBox();
  const glm::vec3 inMain = main->VoxelToRoom(0.5f * (box.first + box.second));
  // The opening's fading box ends.
  m_project->StopFadingBoundingBox();
  // Both projects held: the highlight is left as it was.
  scene->SetHighlighted(false);
  TipAt(m_controller, glm::vec3(4.0f, 4.0f, 4.0f), k_poseA);
  ASSERT_TRUE(Press(right));
  Update();
  EXPECT_FALSE(scene->IsHighlighted());
  ASSERT_TRUE(Release(right));
  // The main project alone: lit while the trigger is held, off after.
  TipAt(m_controller, inMain, k_poseA);
  ASSERT_TRUE(Press(right));
  Update();
  EXPECT_TRUE(scene->IsHighlighted());
  EXPECT_FALSE(m_project->GetBoundingBoxEnabled());
  ASSERT_TRUE(Release(right));
  Update();
  EXPECT_FALSE(scene->IsHighlighted());
}

// Without a main project nothing is consumed.
TEST_F(TransformationToolTest, WithoutAProjectNothingIsConsumed) {
  for (std::uint32_t button : {IController::Trigger, IController::Grip, IController::Touchpad}) {
    EXPECT_FALSE(Press(right, button));
    EXPECT_FALSE(Release(right, button));
  }
  Update();
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_none);
}

}  // namespace

namespace {

// The teleport of the tool's own swipe control, through the toolchain as
// the head set drives it: the swipe control sees the touchpad and the
// stick before the transformation tool, so it asks the tool's gate before
// it aims and again before it lets the user go.
class TransformationTeleportTest : public TransformationToolTest {
 protected:
  enum class Gate { Open, Exhibit, CaptureWithNarration, NarrationAlone, CaptureAlone };

  void SetGate(Gate hold) {
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(),
                                       hold == Gate::CaptureWithNarration || hold == Gate::CaptureAlone);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(),
                                   hold == Gate::CaptureWithNarration || hold == Gate::NarrationAlone
                                       ? NarrationPlayer::Playing
                                       : NarrationPlayer::Idle);
    m_core->GetScreenSaver()->SetIsExhibitMode(hold == Gate::Exhibit);
  }
  void TearDown() override {
    if (m_core != nullptr) SetGate(Gate::Open);
    TransformationToolTest::TearDown();
  }

  Toolchain& Chain() { return *m_app.GetToolchain(); }
  std::shared_ptr<TestSupport::TestController>& HandOf(bool rightHand) { return rightHand ? m_controller : m_leftHand; }
  TeleportComponent& Teleport(bool rightHand) {
    return *Chain().GetActiveTool(HandOf(rightHand))->GetComponent<TeleportComponent>();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      Chain().Update(0.02f);
      m_core->GetVRWorldTransform()->Update(0.02f);
    }
  }
  // A head set of `family` in state 3, the hand held in front of the head
  // pointing down to the floor ahead.
  void HeadSet(int family, bool rightHand) {
    m_core->GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(family, true));
    m_core->GetVRSelector()->SetState(3);
    const glm::mat4 down = glm::rotate(glm::mat4(1.0f), -0.9f, glm::vec3(1.0f, 0.0f, 0.0f));
    HandOf(rightHand)->SetOrientation(down);
    HandOf(rightHand)->SetPosition(glm::vec3(0.0f, 1.2f, 0.0f));
    // Every case starts from the same room, so an earlier teleport cannot
    // take the floor ahead out of reach.
    FixRoom();
    Frames(2);
  }
};

TEST_F(TransformationTeleportTest, TheSwipeControlsTeleportAsksTheToolsGate) {
  OpenPlaced(false);
  constexpr int k_touchpadFamily = 0;
  constexpr int k_thumbstickFamily = 1;
  struct Case {
    const char* name;
    int family;
    bool rightHand;
    bool primary;
    bool secondary;
    Gate atPress;
    Gate atRelease;
    bool aims;
    bool moves;
  };
  const Case cases[] = {
      {"touchpad, open", k_touchpadFamily, true, true, true, Gate::Open, Gate::Open, true, true},
      {"touchpad, right hand, primaryTeleport off", k_touchpadFamily, true, false, true, Gate::Open, Gate::Open,
       false, false},
      {"touchpad, left hand, secondaryTeleport off", k_touchpadFamily, false, true, false, Gate::Open, Gate::Open,
       false, false},
      {"touchpad, left hand, primaryTeleport off", k_touchpadFamily, false, false, true, Gate::Open, Gate::Open, true,
       true},
      {"touchpad, exhibit mode", k_touchpadFamily, true, true, true, Gate::Exhibit, Gate::Exhibit, false, false},
      {"touchpad, left hand, exhibit mode", k_touchpadFamily, false, true, true, Gate::Exhibit, Gate::Exhibit, false,
       false},
      {"touchpad, exhibit mode begun while aiming", k_touchpadFamily, true, true, true, Gate::Open, Gate::Exhibit,
       true, false},
      {"touchpad, a narration alone", k_touchpadFamily, true, true, true, Gate::NarrationAlone, Gate::NarrationAlone,
       true, true},
      {"stick, open", k_thumbstickFamily, true, true, true, Gate::Open, Gate::Open, true, true},
      {"stick, left hand, secondaryTeleport off", k_thumbstickFamily, false, true, false, Gate::Open, Gate::Open, false,
       false},
      {"stick, capture with a narration", k_thumbstickFamily, true, true, true, Gate::CaptureWithNarration,
       Gate::CaptureWithNarration, false, false},
      {"stick, capture alone", k_thumbstickFamily, true, true, true, Gate::CaptureAlone, Gate::CaptureAlone, true,
       true},
      {"stick, exhibit mode", k_thumbstickFamily, true, true, true, Gate::Exhibit, Gate::Exhibit, false, false},
      {"stick, a narration begun during a capture while aiming", k_thumbstickFamily, true, true, true,
       Gate::CaptureAlone, Gate::CaptureWithNarration, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGate(Gate::Open);
    ConfigManager::SetBoolVariable("primaryTeleport", c.primary);
    ConfigManager::SetBoolVariable("secondaryTeleport", c.secondary);
    HeadSet(c.family, c.rightHand);
    const auto& hand = HandOf(c.rightHand);
    const auto& other = HandOf(!c.rightHand);
    const glm::vec3 before = m_core->GetVRWorldTransform()->GetTranslation();
    SetGate(c.atPress);
    hand->SetButton(IController::Grip, IController::k_pressed);
    if (c.family == k_touchpadFamily) {
      hand->SetButton(IController::Touchpad, IController::k_pressed | IController::k_touched);
      Chain().Press(hand, other, IController::Touchpad);
    } else {
      hand->axes[0] = glm::vec2(0.0f, 0.95f);
    }
    Frames(10);
    EXPECT_EQ(Teleport(c.rightHand).IsAiming(), c.aims);
    SetGate(c.atRelease);
    if (c.family == k_touchpadFamily) {
      hand->SetButton(IController::Touchpad, IController::k_touched);
      Chain().Unpress(hand, other, IController::Touchpad);
    } else {
      hand->axes[0] = glm::vec2(0.0f, 0.0f);
      Frames(1);
    }
    hand->SetButton(IController::Grip, 0);
    hand->SetButton(IController::Touchpad, 0);
    Frames(30);
    const glm::vec3 after = m_core->GetVRWorldTransform()->GetTranslation();
    EXPECT_EQ(glm::distance(before, after) > 0.05f, c.moves)
        << "the world moved by " << glm::distance(before, after);
    EXPECT_FALSE(Teleport(c.rightHand).IsAiming());
    EXPECT_EQ((c.rightHand ? right : left)->GetGrabState(), TransformationTool::k_none);
  }
}

}  // namespace

namespace {

// The volume pass of the main project after a grab moved and turned it,
// against the numpy caster of the same volume at the project's new
// placement (maximum intensity through the grey palette, the nearest
// voxel of the one root brick): at least 99.5 % of the pixels within 2
// levels. The caster at the placement before the grab does not match: the
// picture follows the grab.
class TransformationVolumeTest : public TransformationToolTest {
 protected:
  void SetUp() override {
    MenuPictures::UseCasterSettings(m_settings);
    TransformationToolTest::SetUp();
  }
  std::string CaseJson(const VF::Camera& camera, const glm::mat4& model, const glm::vec3& box, float window,
                       float gain, const std::string& vxg) const {
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << camera.GetNearPlane()
         << ",\"far\":" << camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(camera.GetView() * model) << ",\"box\":" << TestSupport::JsonVector(box)
         << ",\"volume\":" << TestSupport::JsonString(vxg) << ",\"windowBottom\":0,\"window\":" << window
         << ",\"threshold\":[0,1],\"gain\":" << gain << "}";
    return text.str();
  }
  std::string Verdict(const std::vector<std::uint8_t>& picture, const std::string& json) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), json);
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    if (const char* keep = std::getenv("TRANSFORM_VOLUME_DUMP")) {
      TestSupport::WriteFileBytes(std::string(keep) + name + ".json", json);
      TestSupport::WriteFileBytes(std::string(keep) + name + ".rgba", std::string(picture.begin(), picture.end()));
    }
    std::string said;
    TestSupport::RunCommand("/usr/bin/python3 " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/../../menustates/scripts/palette_caster.py") +
                                " " + TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  static constexpr int k_size = 96;
  int m_verdicts = 0;
};

TEST_F(TransformationVolumeTest, TheMainProjectIsDrawnAtItsNewPlacementAsTheNumpyCasterDrawsIt) {
  m_settings.SetBool("showBoundingBox", false);
  OpenPlaced(false);
  if (HasFatalFailure()) return;
  ITransformation* t = m_project->GetTransformation();
  const glm::mat4 modelBefore = t->GetCorrectedTransform();
  const glm::vec3 at(0.2f, 0.9f, 1.1f);
  Hold(m_controller, at, k_poseA);
  ASSERT_TRUE(Press(right));
  const glm::mat4 turned = glm::rotate(k_poseA, 0.5f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.3f)));
  Hold(m_controller, at + glm::vec3(0.3f, -0.2f, 0.1f), turned);
  Update();
  ASSERT_TRUE(Release(right));
  const glm::mat4 model = t->GetCorrectedTransform();
  ASSERT_GT(glm::length(glm::vec3(model[3] - modelBefore[3])), 0.05f) << "the grab did not move the project";

  RenderSchemes::Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
  for (const char* option : {"CUT_PLANE", "ROI", "JITTER", "COLORRGB"}) render.EnableOption(option, false, false);
  render.EnableOption("MAXPROJECTION", true, true);
  m_project->GetRenderSchemes()->SetCurrentPalette(0);
  constexpr float k_window = 4000.0f;  // the ramp's values stay below
  render.GetVec2Uniform("Window")->value = glm::vec2(0.0f, k_window / 65535.0f);
  render.GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
  const float gain = render.GetFloatUniform("Brightness")->GetShaderValue() *
                     render.GetFloatUniform("Contrast")->GetShaderValue();
  // The box outline is not the volume pass's: it goes, without a fade.
  m_project->SetBoundingBoxEnabled(false);
  m_project->StopFadingBoundingBox();
  const std::pair<glm::vec3, glm::vec3> box = t->GetBoundingBox();
  const glm::vec3 half = 0.5f * (box.second - box.first);
  const glm::vec3 centre(model * glm::vec4(0.5f * (box.first + box.second), 1.0f));
  const float radius = glm::length(glm::vec3(model * glm::vec4(half, 0.0f)));
  VF::Camera camera;
  MenuPictures::AimCamera(camera, centre + glm::normalize(glm::vec3(0.3f, 0.45f, 2.6f)) * (2.2f * radius), centre,
                          0.01f * radius, 100.0f * radius);
  camera.Update();
  OctreeDriver* octree = m_project->GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  const std::vector<std::uint8_t> picture = MenuPictures::SettledVolume(*m_project, camera, k_size);
  ASSERT_FALSE(HasFatalFailure());
  const std::string vxg = m_project->GetProjectFile().GetPathToVxgFile().string();
  if (const char* keep = std::getenv("TRANSFORM_VOLUME_DUMP"))
    std::filesystem::copy_file(vxg, std::string(keep) + "volume.vxg", std::filesystem::copy_options::overwrite_existing);
  const std::string now = Verdict(picture, CaseJson(camera, model, half, k_window, gain, vxg));
  EXPECT_EQ(now.rfind("ok", 0), 0u) << now << " (" << vxg << ")";
  const std::string before = Verdict(picture, CaseJson(camera, modelBefore, half, k_window, gain, vxg));
  EXPECT_NE(before.rfind("ok", 0), 0u) << "the picture matches the placement before the grab too";
}

}  // namespace
