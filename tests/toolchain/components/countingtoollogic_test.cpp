// The counting tool's hand in a started application, with a converted
// 64³ UINT16 project (voxel size (0.5, 0.5, 2)) opened by path and placed
// in a turned and moved room: trigger presses at scripted tips, the
// eraser and its brush, and proofreading corrections, each step's store
// read back with LevelDB's Python binding and compared with the numpy
// model of scripts/counting_model.py (the tip from the controller's pose
// and the placement, the expected points per row of the tool's table);
// the key frame refreshed per press; the cursors in the geometry
// renderer's queues; the prompts after an automatic result and their
// answers; the radial sections of both states and their callbacks run
// through the radial menu; and the faults: a scale that is no size, a tip
// that is no number, no project and no counting manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "confetti/confettimanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/confirmationprompt.h"

namespace {

using IController = VF::VR::IController;
namespace S = RadialSection;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr int k_eraser = 7;
constexpr int k_autoColour = 6;
// The controller's orientation at every tip: a slanted turn, so that its
// -z axis (the pointer) is no axis of the room.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

// The colours of the seven point colours (red, green, blue).
const glm::ivec3 k_rgb[7] = {{240, 0, 15},  {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                             {0, 255, 255}, {0, 0, 255},   {139, 0, 139}};

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 1.0f;
};

// The world point of tracking point q: the room's turn about z, then its
// translation.
glm::vec3 WorldOf(const glm::vec3& q) {
  return glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) * glm::vec4(q, 1.0f)) +
         k_worldShift;
}

class CountingToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // Voxels shown as stored: one data unit is `scale` room units along
    // every axis, so the pick radius is 0.02 room units exactly.
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("radiusMultiplier", 2.5f);
    m_settings.SetFloat("autoCountKernel", 10.0f);
    m_settings.SetBool("showLastCountResult", true);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("CountingTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<CountingToolLogic>();
    scene = dynamic_cast<CountingToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    handler = dynamic_cast<CountingToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(handler, nullptr);
    FixRoom();
  }

  // Opens the volume (with an attached one beside it when asked) and
  // places the main project as `placement` says.
  VoxelProject* OpenPlaced(const Placement& placement, bool withAttached = false) {
    if (OpenVolumes(k_voxelSize, withAttached) == nullptr) return nullptr;
    EXPECT_EQ(m_core->GetCurrentProject(), m_project);
    Place(placement);
    EXPECT_EQ(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
    FixRoom();
    points = m_project->GetCountingPointManager();
    EXPECT_NE(points, nullptr);
    EXPECT_EQ(points->GetTotalCount(), 0);
    return m_project;
  }

  void Place(const Placement& placement) {
    m_placement = placement;
    PlaceProject(m_project, placement);
  }

  float Radius() const { return 0.02f / m_placement.scale; }

  // The controller held so that its pointer tip is at data point d (found
  // from the placement's numbers, not from the project).
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  void AimAtPosition(const glm::vec3& position) {
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(position);
  }
  // The world point of the tip as the pose gives it.
  glm::vec3 ExpectedTip() const {
    return WorldOf(m_controller->GetPosition() + glm::vec3(k_pose[3]) - 0.07f * glm::vec3(k_pose[2]));
  }

  void SetButton(int button, std::int32_t state) { m_controller->SetButton(button, state); }
  void Grip(bool held) {
    SetButton(IController::Grip, held ? IController::k_pressed : 0);
    if (held) {
      EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Grip));
    } else {
      EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, IController::Grip));
    }
  }
  bool PressTrigger() {
    SetButton(IController::Trigger, IController::k_pressed);
    const bool consumed = logic->OnPress(m_controller, nullptr, IController::Trigger);
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
    SetButton(IController::Trigger, 0);
    return consumed;
  }

  // ---- the model over the store's copies --------------------------------
  void BeginModel() {
    m_request = Json::Value(Json::objectValue);
    m_request["voxelSize"] = Vec(k_voxelSize);
    m_request["placement"]["position"] = Vec(m_placement.position);
    m_request["placement"]["axis"] = Vec(m_placement.axis);
    m_request["placement"]["angle"] = m_placement.angle;
    m_request["placement"]["scale"] = Number(m_placement.scale);
    m_request["world"]["angle"] = k_worldAngle;
    m_request["world"]["translation"] = Vec(k_worldShift);
    m_request["experiment"] = "default";
    m_request["autoCountColor"] = k_autoColour;
    m_request["before"] = SnapshotStore();
    m_request["steps"] = Json::Value(Json::arrayValue);
  }

  // The step just taken, with the controller as it is and the store after.
  Json::Value& Record(const std::string& name, const std::string& op, const std::string& expect, int colour) {
    Json::Value step(Json::objectValue);
    step["name"] = name;
    step["op"] = op;
    step["expect"] = expect;
    step["colour"] = colour;
    step["position"] = Vec(m_controller->GetPosition());
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) step["pose"].append(k_pose[col][row]);
    step["store"] = SnapshotStore();
    step["pending"] = Json::Value(Json::arrayValue);
    for (const glm::vec3& p : points->GetTempPoints()) step["pending"].append(Vec(p));
    if (points->GetState() == 1) {
      step["additions"] = m_project->GetCountProofreader()->GetAdditions();
      step["deletions"] = m_project->GetCountProofreader()->GetDeletions();
    }
    return m_request["steps"].append(step);
  }

  // A trigger press at data point d with the touchpad as given.
  void Press(const std::string& name, const glm::vec3& d, const std::string& expect, std::int32_t touchpad = 0) {
    Aim(d);
    SetButton(IController::Touchpad, touchpad);
    const int colour = scene->GetColorIndex();
    EXPECT_TRUE(PressTrigger()) << name;
    SetButton(IController::Touchpad, 0);
    Record(name, "press", expect, colour)["touchpad"] = touchpad != 0;
  }
  // One update of `dt` with the tip at d and the trigger as given.
  void Brush(const std::string& name, const glm::vec3& d, bool trigger, float dt, const std::string& expect) {
    Aim(d);
    SetButton(IController::Trigger, trigger ? IController::k_pressed : 0);
    logic->Update(dt);
    Json::Value& step = Record(name, "frame", expect, scene->GetColorIndex());
    step["dt"] = dt;
    step["trigger"] = trigger;
  }
  void Colour(int index) { scene->SetColorIndex(index); }

  void ExpectModelAgrees() {
    const Json::Value answer = TestSupport::RunScriptOracle("counting_model.py", "", m_request);
    const Json::Value& verdicts = answer["verdicts"];
    ASSERT_EQ(verdicts.size(), m_request["steps"].size()) << answer;
    for (const Json::Value& v : verdicts) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];
  }

  // The trigger-press table of normal counting, at the placement's scale:
  // every row of it, with the first press at the data origin of an empty
  // project and distances as multiples of the pick radius.
  void RunCountingTable() {
    const float r = Radius();
    const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const glm::vec3 far(3.0f, -2.0f, 5.0f);
    BeginModel();
    Colour(0);
    Press("first point, at the data origin of an empty project", glm::vec3(0.0f), "insert");
    Colour(3);
    Press("green near the red first point: recoloured in place", 0.5f * r * x, "recolour");
    Press("green near the green point: a second point", 0.6f * r * y, "second");
    Colour(5);
    Press("blue near green, touchpad touched: beside it", 0.4f * r * z, "beside", IController::k_touched);
    Colour(6);
    Press("violet near green, touchpad pressed: beside it", -0.3f * r * x, "beside", IController::k_pressed);
    Colour(5);
    Press("blue far from every point", far, "insert");
    Colour(1);
    Press("orange near the far blue point: recoloured", far + 0.9f * r * x, "recolour");
    Grip(true);
    EXPECT_EQ(scene->GetColorIndex(), k_eraser);
    Press("eraser 1.2 radii away: nothing", far + 1.2f * r * y, "eraseMiss");
    Press("eraser 0.8 radii away: erased", far + 0.8f * r * y, "erase");
    Press("eraser where nothing is left near", far, "eraseMiss");
    Grip(false);
    EXPECT_EQ(scene->GetColorIndex(), 1) << "the colour before the eraser, not red";
    Press("orange where the far point was", far + 0.2f * r * z, "insert");
    Press("orange again on it: a second point", far + 0.1f * r * z, "second");
    ExpectModelAgrees();
    EXPECT_EQ(points->GetTotalCount(), 6);
  }

  CountingToolLogic* logic = nullptr;
  CountingToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  CountingToolMenuHandler* handler = nullptr;
  CountingPointManager* points = nullptr;
  Placement m_placement;
  Json::Value m_request;
};

// ---- points in the store ---------------------------------------------------

TEST_F(CountingToolLogicTest, TriggerPressesFollowTheTableAtScaleOne) {
  Placement placement;
  placement.scale = 1.0f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  RunCountingTable();
}

// At scale 2 the pick radius is 0.01 data units: the eraser 1.2 radii away
// (0.012 data units, inside 0.02) must not erase.
TEST_F(CountingToolLogicTest, TriggerPressesFollowTheTableAtScaleTwo) {
  Placement placement;
  placement.scale = 2.0f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  RunCountingTable();
}

// The eraser held: the press erases, the next half second of frames erases
// nothing, then every frame erases what the tip passes; releasing the
// trigger starts the delay again.
TEST_F(CountingToolLogicTest, TheEraserHeldPastHalfASecondErasesWhatTheTipPasses) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  const float r = Radius();
  const glm::vec3 start(-1.0f, 0.5f, 2.0f);
  auto along = [&](int k) { return start + glm::vec3(3.0f * r * static_cast<float>(k), 0.0f, 0.0f); };
  BeginModel();
  Colour(2);
  for (int k = 0; k < 9; ++k) Press("point " + std::to_string(k), along(k), "insert");
  Grip(true);
  Aim(along(0));
  SetButton(IController::Trigger, IController::k_pressed);
  EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
  Record("the press erases point 0", "press", "erase", k_eraser);
  // 0.125 s frames: four of them reach the half second.
  for (int k = 1; k <= 4; ++k) Brush("waiting over point " + std::to_string(k), along(k), true, 0.125f, "brushWait");
  Brush("point 5 erased", along(5), true, 0.125f, "brushErase");
  Brush("point 6 erased", along(6) + glm::vec3(0.0f, 0.5f * r, 0.0f), true, 0.125f, "brushErase");
  Brush("1.5 radii from point 7: kept", along(7) + glm::vec3(0.0f, 1.5f * r, 0.0f), true, 0.125f, "brushMiss");
  Brush("the trigger let go", along(7), false, 0.125f, "brushReset");
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
  Brush("held again: waiting over point 7", along(7), true, 0.125f, "brushWait");
  Brush("still waiting over point 8", along(8), true, 0.125f, "brushWait");
  SetButton(IController::Trigger, 0);
  Grip(false);
  EXPECT_EQ(scene->GetColorIndex(), 2);
  Brush("no eraser: the trigger draws nothing away", along(8), true, 1.0f, "idle");
  Brush("no eraser, a second frame", along(8), true, 1.0f, "idle");
  SetButton(IController::Trigger, 0);
  ExpectModelAgrees();
  EXPECT_EQ(points->GetTotalCount(), 6);
}

// Proofreading at scale 2: far from every point a press adds a proof
// point, with the touchpad engaged also near one; on an added point it
// moves it; on a point counted before the session it re-inserts it at the
// tip in its colour; the eraser takes added and counted points; stopping
// commits the added points in the automatic-count colour.
TEST_F(CountingToolLogicTest, ProofreadingPressesAddMoveReinsertAndErase) {
  Placement placement;
  placement.scale = 2.0f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  const float r = Radius();
  const glm::vec3 c1(1.0f, 2.0f, -3.0f), c2(-2.0f, 0.5f, 4.0f), far(4.0f, -4.0f, 1.0f);
  points->SetAutoCountColor(k_autoColour);
  BeginModel();
  Colour(0);
  Press("red point counted before", c1, "insert");
  Colour(4);
  Press("cyan point counted before", c2, "insert");
  points->SetupProofreading();
  points->StartProofreading();
  ASSERT_EQ(points->GetState(), 1);
  Record("session started", "start", "start", scene->GetColorIndex());
  Colour(0);
  Press("far from every point: added", far, "add");
  Press("near the red point, touchpad touched: added", c1 + 0.5f * r * glm::vec3(1, 0, 0), "addBeside",
        IController::k_touched);
  Press("on the first added point: moved to the tip", far + 0.3f * r * glm::vec3(0, 1, 0), "move");
  Press("on the cyan point: re-inserted at the tip", c2 + 0.6f * r * glm::vec3(0, 0, 1), "reinsert");
  Grip(true);
  Press("eraser on the moved point", far + 0.2f * r * glm::vec3(0, 1, 0), "proofErase");
  Press("eraser on the red point", c1 - 0.2f * r * glm::vec3(1, 0, 0), "proofErase");
  Press("eraser 1.5 radii from the re-inserted point", c2 + glm::vec3(1.5f * r, 0.0f, 0.6f * r), "proofEraseMiss");
  Grip(false);
  points->StopProofreading();
  ASSERT_EQ(points->GetState(), 0);
  Record("session stopped: the added point committed", "stop", "stop", scene->GetColorIndex());
  ExpectModelAgrees();
}

// With no point at all the proof search answers (0, 0, 0): a press at the
// data origin adds a proof point (an addition) rather than moving that
// answer, and the eraser there counts no deletion.
TEST_F(CountingToolLogicTest, TheEmptyProofSearchAnswerIsNeverNear) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  BeginModel();
  points->SetupProofreading();
  points->StartProofreading();
  ASSERT_EQ(points->GetState(), 1);
  Record("session started on an empty project", "start", "start", 0);
  Grip(true);
  Press("eraser at the data origin with no point", glm::vec3(0.0f), "proofEraseMiss");
  Grip(false);
  Press("press at the data origin with no point", glm::vec3(0.0f), "add");
  Press("press at the origin again: the added point moves", glm::vec3(0.0f, 0.0f, 0.001f), "move");
  ExpectModelAgrees();
  EXPECT_EQ(m_project->GetCountProofreader()->GetAdditions(), 1);
  EXPECT_EQ(m_project->GetCountProofreader()->GetDeletions(), 0);
}

// A scale of 0 or NaN makes the pick radius infinite or NaN: the tool adds
// and erases nothing, by press or brush, and says so once.
TEST_F(CountingToolLogicTest, AScaleThatIsNoSizeAddsAndErasesNothingAndWarnsOnce) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  const glm::vec3 p(0.5f, -0.5f, 1.0f);
  points->InsertPoint(p, 2);
  points->InsertPoint(-p, 3);
  TestSupport::LogCapture log;
  for (float scale : {0.0f, k_nan}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Placement bad;
    bad.scale = scale;
    Place(bad);
    BeginModel();
    // The tip is aimed at scale 1, where it lies on the first point.
    Placement aim;
    m_placement = aim;
    Colour(0);
    Aim(p);
    EXPECT_TRUE(PressTrigger());
    m_placement = bad;
    Record("a press", "press", "refused", 0);
    Grip(true);
    m_placement = aim;
    Aim(p);
    EXPECT_TRUE(PressTrigger());
    SetButton(IController::Trigger, IController::k_pressed);
    for (int frame = 0; frame < 8; ++frame) logic->Update(0.125f);
    SetButton(IController::Trigger, 0);
    m_placement = bad;
    Record("the eraser pressed and held", "press", "refused", k_eraser);
    Grip(false);
    ExpectModelAgrees();
    EXPECT_EQ(points->GetTotalCount(), 2);
  }
  EXPECT_EQ(log.Count("Counting tool: the project is shown at a scale of"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("Counting tool: the project is shown at a scale of 0; no point is added or erased")) << log.Text();
}

// A pose that is no number gives no tip: nothing is inserted or erased and
// no cursor is drawn.
TEST_F(CountingToolLogicTest, ATipThatIsNoNumberInsertsNothing) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  points->InsertPoint(glm::vec3(0.0f), 0);
  BeginModel();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  for (int colour : {0, 3, k_eraser}) {
    Colour(colour);
    AimAtPosition(glm::vec3(k_nan, 0.5f, 1.0f));
    EXPECT_TRUE(PressTrigger());
    Record("a press, colour " + std::to_string(colour), "press", "refused", colour);
    renderer->Clear(false);
    logic->Update(0.01f);
    EXPECT_TRUE(renderer->GetVertices().empty()) << colour;
  }
  ExpectModelAgrees();
  EXPECT_EQ(points->GetTotalCount(), 1);
}

// ---- key frames -------------------------------------------------------------

TEST_F(CountingToolLogicTest, EachPressRefreshesTheWorldStateKeyFrameUnderTheTime) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  struct Case {
    const char* name;
    bool active;
    std::pair<int, int> span;
    int button;
    int colour;
    bool promptOpen;
    bool refreshed;
  };
  const std::pair<int, int> none{-1, -1};
  const Case cases[] = {
      {"active, a key frame at the time", true, {1200, 300}, IController::Trigger, 0, false, true},
      {"a key frame starting at 0", true, {0, 40}, IController::Trigger, 2, false, true},
      {"a key frame of no length", true, {700, 0}, IController::Trigger, 2, false, true},
      {"the eraser with nothing near still refreshes", true, {800, 100}, IController::Trigger, k_eraser, false, true},
      {"no key frame at the time", true, none, IController::Trigger, 0, false, false},
      {"key frames not active", false, {1200, 300}, IController::Trigger, 0, false, false},
      {"a touchpad press", true, {1200, 300}, IController::Touchpad, 0, false, false},
      {"a grip press", true, {1200, 300}, IController::Grip, 0, false, false},
      {"a press ignored while the save prompt is open", true, {1200, 300}, IController::Trigger, 0, true, false},
  };
  float offset = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyFrames->SetAreKeyFramesActive(c.active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.span);
    // The other tracks' spans must not matter.
    Colour(c.colour);
    logic->savePromptShown = c.promptOpen;
    Aim(glm::vec3(offset, 0.0f, 0.0f));
    offset += 1.0f;
    const std::size_t before = track->GetRecordings().size();
    SetButton(c.button, IController::k_pressed);
    logic->OnPress(m_controller, nullptr, static_cast<std::uint32_t>(c.button));
    SetButton(c.button, 0);
    logic->OnUnpress(m_controller, nullptr, static_cast<std::uint32_t>(c.button));
    logic->savePromptShown = false;
    ASSERT_EQ(track->GetRecordings().size(), before + (c.refreshed ? 1u : 0u));
    if (c.refreshed) {
      EXPECT_EQ(track->GetRecordings().back().time, c.span);
      EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
    }
  }
}

// ---- cursors ----------------------------------------------------------------

TEST_F(CountingToolLogicTest, ThePointCursorIsAGlowPointOfTheColourOrTheKernelSphere) {
  Placement placement;
  placement.scale = 2.0f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(menus, nullptr);
  const float glow = points->GetDefaultPointRadius() * 2.5f;
  struct Case {
    const char* name;
    bool menuOpen;
    int tab;
    bool sphere;
  };
  const Case cases[] = {
      {"menu closed", false, CountingToolMenuHandler::k_manualTab, false},
      {"menu closed on the Automated tab", false, CountingToolMenuHandler::k_automatedTab, false},
      {"menu open on the Manual tab", true, CountingToolMenuHandler::k_manualTab, false},
      {"menu open on the Proofread tab", true, CountingToolMenuHandler::k_proofreadTab, false},
      {"menu open on the Automated tab", true, CountingToolMenuHandler::k_automatedTab, true},
  };
  for (const Case& c : cases) {
    for (int colour = 0; colour < 7; ++colour) {
      SCOPED_TRACE(std::string(c.name) + ", colour " + std::to_string(colour));
      menus->SetIsMenuOpen(c.menuOpen, false);
      handler->currentTab = c.tab;
      Colour(colour);
      Aim(glm::vec3(0.3f * static_cast<float>(colour), -0.2f, 0.1f));
      renderer->Clear(false);
      logic->Update(0.01f);
      ASSERT_EQ(renderer->GetVertices().size(), 1u);
      const GeometryVertex& v = renderer->GetVertices()[0];
      EXPECT_TRUE(Close(v.position, ExpectedTip())) << v.position.x << " " << ExpectedTip().x;
      // Radius scale x "autoCountKernel" x 0.5 = 2 x 10 x 0.5.
      EXPECT_FLOAT_EQ(v.size, c.sphere ? 10.0f : glow);
      EXPECT_EQ(renderer->GetSphereIndices().size(), c.sphere ? 1u : 0u);
      EXPECT_EQ(renderer->GetPointIndices().size(), c.sphere ? 0u : 1u);
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(k_rgb[colour], 255));
      EXPECT_EQ(m_tool->labelState, 0);
    }
  }
  menus->SetIsMenuOpen(false, false);
  // While key frames are captured no cursor is drawn.
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  renderer->Clear(false);
  logic->Update(0.01f);
  EXPECT_TRUE(renderer->GetVertices().empty());
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
}

// The three segments of a cross: each its own two-vertex strip, ±half along
// x, then y, then z, of the given size and colour.
void ExpectCross(const GeometryRenderer& renderer, std::size_t first, const glm::vec3& centre) {
  ASSERT_GE(renderer.GetVertices().size(), first + 6);
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 offset(0.0f);
    offset[axis] = 0.01f;
    const GeometryVertex& a = renderer.GetVertices()[first + 2 * static_cast<std::size_t>(axis)];
    const GeometryVertex& b = renderer.GetVertices()[first + 2 * static_cast<std::size_t>(axis) + 1];
    EXPECT_TRUE(Close(a.position, centre + offset)) << axis;
    EXPECT_TRUE(Close(b.position, centre - offset)) << axis;
    for (const GeometryVertex* v : {&a, &b}) {
      EXPECT_FLOAT_EQ(v->size, 0.001f);
      EXPECT_EQ(glm::ivec4(v->colour[0], v->colour[1], v->colour[2], v->colour[3]), glm::ivec4(255, 0, 0, 255));
    }
  }
}

TEST_F(CountingToolLogicTest, TheEraserCursorCrossesTheTipAndTheNearCandidate) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const float r = Radius();
  const glm::vec3 point(0.4f, -0.3f, 0.2f);
  points->InsertPoint(point, 1);
  Colour(4);
  SetButton(IController::Grip, IController::k_pressed);
  struct Case {
    const char* name;
    glm::vec3 tip;
    bool candidate;
  };
  const Case cases[] = {
      {"0.7 radii from the point", point + glm::vec3(0.7f * r, 0.0f, 0.0f), true},
      {"0.95 radii from the point", point + glm::vec3(0.0f, 0.0f, -0.95f * r), true},
      {"1.3 radii from the point", point + glm::vec3(0.0f, 1.3f * r, 0.0f), false},
      {"far away", glm::vec3(5.0f, 5.0f, 5.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aim(c.tip);
    renderer->Clear(false);
    logic->Update(0.01f);
    EXPECT_EQ(scene->GetColorIndex(), k_eraser);
    EXPECT_EQ(m_tool->labelState, 1);
    ASSERT_EQ(renderer->GetVertices().size(), c.candidate ? 12u : 6u);
    EXPECT_TRUE(renderer->GetPointIndices().empty());
    ExpectCross(*renderer, 0, ExpectedTip());
    if (c.candidate) ExpectCross(*renderer, 6, RoomOf(m_placement, point));
  }
  // Proofreading: the candidate is the nearest added point.
  points->SetupProofreading();
  points->StartProofreading();
  const glm::vec3 added(-1.0f, 1.0f, 0.5f);
  points->AddTempPoint(added);
  Aim(added + glm::vec3(0.0f, 0.5f * r, 0.0f));
  renderer->Clear(false);
  logic->Update(0.01f);
  ASSERT_EQ(renderer->GetVertices().size(), 12u);
  ExpectCross(*renderer, 6, RoomOf(m_placement, added));
  points->StopProofreading();

  // Letting go of the grip: the colour before it, the point cursor.
  SetButton(IController::Grip, 0);
  renderer->Clear(false);
  logic->Update(0.01f);
  EXPECT_EQ(scene->GetColorIndex(), 4);
  EXPECT_EQ(m_tool->labelState, 0);
  EXPECT_EQ(renderer->GetVertices().size(), 1u);
}

// The grip's press and release, and the update following the grip's state,
// both return to the colour chosen before, whichever it is.
TEST_F(CountingToolLogicTest, ReleasingTheGripRestoresTheColourBeforeIt) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  for (int colour : {1, 4, 6, 0}) {
    SCOPED_TRACE(colour);
    Colour(colour);
    Grip(true);
    EXPECT_EQ(scene->GetColorIndex(), k_eraser);
    Grip(false);
    EXPECT_EQ(scene->GetColorIndex(), colour);
    // Through the updates alone.
    SetButton(IController::Grip, IController::k_pressed);
    logic->Update(0.01f);
    EXPECT_EQ(scene->GetColorIndex(), k_eraser);
    logic->Update(0.01f);
    EXPECT_EQ(scene->GetColorIndex(), k_eraser);
    SetButton(IController::Grip, 0);
    logic->Update(0.01f);
    EXPECT_EQ(scene->GetColorIndex(), colour);
  }
}

// ---- prompts ----------------------------------------------------------------

int TraceCount(const std::string& entry) {
  int count = 0;
  for (const std::string& e : ShellTrace::Entries()) count += e == entry ? 1 : 0;
  return count;
}

TEST_F(CountingToolLogicTest, AnEmptyResultAsksToSaveAndAsksToAdjustTheShader) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ASSERT_NE(prompt, nullptr);
  const std::size_t shown = prompt->GetShownPrompts().size();
  points->SetDrawTempPoints(true);
  ShellTrace::Clear();
  logic->Update(0.01f);
  ASSERT_EQ(prompt->GetShownPrompts().size(), shown + 1);
  const ConfirmationPrompt::Shown& save = prompt->GetShownPrompts().back();
  EXPECT_EQ(save.title, "Save the results?");
  EXPECT_EQ(save.message, "Indicate what to do with the generated points.");
  EXPECT_EQ(save.buttons[0], "Save");
  EXPECT_EQ(save.buttons[1], "Cancel");
  EXPECT_EQ(save.buttons[2], "");
  EXPECT_EQ(TraceCount("HUD::DisplayText(Please adjust shader settings and try again.,3000,1)"), 1);
  EXPECT_TRUE(logic->savePromptShown);
  for (int frame = 0; frame < 4; ++frame) logic->Update(0.01f);
  EXPECT_EQ(TraceCount("HUD::ShowStatusMessage(Would you like to save these points?)"), 0);
  EXPECT_EQ(TraceCount("HUD::DisplayText(Please adjust shader settings and try again.,3000,1)"), 1);
  EXPECT_EQ(prompt->GetShownPrompts().size(), shown + 1);
  // A press waits for the answer.
  Aim(glm::vec3(0.0f));
  EXPECT_FALSE(PressTrigger());
  EXPECT_EQ(points->GetTotalCount(), 0);
  ASSERT_TRUE(prompt->Press(1));
  EXPECT_FALSE(points->GetDrawTempPoints());
  logic->Update(0.01f);
  EXPECT_FALSE(logic->savePromptShown);
  EXPECT_TRUE(PressTrigger());
  EXPECT_EQ(points->GetTotalCount(), 1);
}

// Automatic results with a previous one to compare: the colour choice
// first (the status question every frame, no save prompt meanwhile), then
// the save prompt (its question every frame); the answers keep the chosen
// list in the store in the automatic-count colour, or drop it, and reset
// the automatic counter.
TEST_F(CountingToolLogicTest, AResultWithAPreviousOneAsksForTheColourThenToSave) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ASSERT_NE(prompt, nullptr);
  points->SetAutoCountColor(k_autoColour);
  const auto [boxLow, boxHigh] = m_project->GetTransformation()->GetBoundingBox();
  const glm::vec3 low = glm::min(boxLow, boxHigh), high = glm::max(boxLow, boxHigh);
  const std::vector<glm::vec3> previous = {{1.0f, 2.0f, 3.0f}, {-2.0f, 1.5f, -8.0f}};
  const std::vector<glm::vec3> fresh = {{0.5f, -0.5f, 4.0f}, {3.0f, 3.0f, 3.0f}, {-1.0f, -1.0f, -1.0f}};
  TextureManager& textures = TextureManager::GetInstance();
  const VF::TexturePtr magenta = textures.GetTexture("checkMarkMagenta.pvr", true);
  const VF::TexturePtr cyan = textures.GetTexture("checkMarkCyan.pvr", true);
  EXPECT_EQ(magenta, logic->textures[7]);
  EXPECT_EQ(cyan, logic->textures[6]);
  ASSERT_NE(magenta, cyan);
  struct Case {
    const char* name;
    int colourAnswer;  // 0 magenta (this result), 1 cyan (the previous one)
    int saveAnswer;    // 0 save, 1 cancel
    const std::vector<glm::vec3>* kept;
  };
  const Case cases[] = {
      {"the previous result, saved", 1, 0, &previous},
      {"this result, saved", 0, 0, &fresh},
      {"this result, cancelled", 0, 1, nullptr},
      {"the previous result, cancelled", 1, 1, nullptr},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous result is a discarded one; the counter made, as a run
    // leaves it, and this result in as temporary points.
    m_project->ResetAutoCounter();
    m_project->TiledConvolution(false);
    points->ClearTempPoints(false);
    points->InsertTempPoints(previous, low, high);
    points->ClearTempPoints(false);
    points->InsertTempPoints(fresh, low, high);
    points->SetDrawTempPoints(true);
    points->SetDrawLastTempPoints(true);
    ASSERT_TRUE(points->GetDrawLastTempPoints());

    const std::size_t shown = prompt->GetShownPrompts().size();
    ShellTrace::Clear();
    logic->Update(0.01f);
    ASSERT_EQ(prompt->GetShownPrompts().size(), shown + 1);
    const ConfirmationPrompt::Shown choice = prompt->GetShownPrompts().back();
    EXPECT_EQ(choice.buttons[0], "Magenta Points");
    EXPECT_EQ(choice.buttons[1], "Cyan Points");
    EXPECT_EQ(choice.title, "");
    EXPECT_EQ(choice.message, "");
    ASSERT_EQ(choice.payloads.size(), 2u);
    EXPECT_EQ(choice.payloads[0], magenta);
    EXPECT_EQ(choice.payloads[1], cyan);
    EXPECT_TRUE(logic->colorPromptShown);
    for (int frame = 0; frame < 3; ++frame) logic->Update(0.01f);
    EXPECT_EQ(TraceCount("HUD::ShowStatusMessage(Which color looks better?)"), 3);
    EXPECT_EQ(TraceCount("HUD::ShowStatusMessage(Would you like to save these points?)"), 0);
    EXPECT_EQ(prompt->GetShownPrompts().size(), shown + 1) << "no save prompt while the colour is chosen";

    ASSERT_TRUE(prompt->Press(c.colourAnswer));
    EXPECT_FALSE(points->GetDrawLastTempPoints());
    ASSERT_EQ(points->GetTempPoints().size(), (c.colourAnswer == 0 ? fresh : previous).size());
    ShellTrace::Clear();
    logic->Update(0.01f);
    EXPECT_FALSE(logic->colorPromptShown);
    ASSERT_EQ(prompt->GetShownPrompts().size(), shown + 2);
    EXPECT_EQ(prompt->GetShownPrompts().back().title, "Save the results?");
    EXPECT_EQ(TraceCount("HUD::DisplayText(Please adjust shader settings and try again.,3000,1)"), 0);
    for (int frame = 0; frame < 5; ++frame) logic->Update(0.01f);
    EXPECT_EQ(TraceCount("HUD::ShowStatusMessage(Would you like to save these points?)"), 5);
    EXPECT_EQ(TraceCount("HUD::ShowStatusMessage(Which color looks better?)"), 0);

    ASSERT_TRUE(prompt->Press(c.saveAnswer));
    EXPECT_FALSE(points->GetDrawTempPoints());
    EXPECT_TRUE(points->GetTempPoints().empty());
    EXPECT_TRUE(m_project->AreClimbersDone()) << "the counter is reset";
    logic->Update(0.01f);
    EXPECT_FALSE(logic->savePromptShown);
    EXPECT_EQ(prompt->GetShownPrompts().size(), shown + 2);
    Json::Value& step = Record(c.name, "saved", "none", 0);
    step["points"] = Json::Value(Json::arrayValue);
    if (c.kept != nullptr)
      for (const glm::vec3& p : *c.kept) step["points"].append(Vec(p));
  }
  ExpectModelAgrees();
}

// Without a previous result, or with "showLastCountResult" off, the save
// prompt comes straight away.
TEST_F(CountingToolLogicTest, AResultWithoutAPreviousOneAsksToSaveAtOnce) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  for (bool showLast : {true, false}) {
    SCOPED_TRACE(showLast);
    m_settings.SetBool("showLastCountResult", showLast);
    if (!showLast) {
      points->InsertTempPoints({glm::vec3(1.0f)}, glm::vec3(-100.0f), glm::vec3(100.0f));
      points->ClearTempPoints(false);
    }
    points->InsertTempPoints({glm::vec3(2.0f)}, glm::vec3(-100.0f), glm::vec3(100.0f));
    points->SetDrawTempPoints(true);
    points->SetDrawLastTempPoints(true);
    EXPECT_FALSE(points->GetDrawLastTempPoints());
    const std::size_t shown = prompt->GetShownPrompts().size();
    logic->Update(0.01f);
    ASSERT_EQ(prompt->GetShownPrompts().size(), shown + 1);
    EXPECT_EQ(prompt->GetShownPrompts().back().title, "Save the results?");
    EXPECT_FALSE(logic->colorPromptShown);
    ASSERT_TRUE(prompt->Press(1));
    logic->Update(0.01f);
    EXPECT_FALSE(logic->savePromptShown);
  }
}

// Proofreading and the loss of the project clear the prompt flags and no
// prompt is opened meanwhile.
TEST_F(CountingToolLogicTest, ProofreadingAndNoProjectClearThePromptFlags) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  points->SetupProofreading();
  points->StartProofreading();
  ASSERT_TRUE(points->GetDrawTempPoints());
  logic->savePromptShown = true;
  logic->colorPromptShown = true;
  const std::size_t shown = prompt->GetShownPrompts().size();
  for (int frame = 0; frame < 3; ++frame) logic->Update(0.01f);
  EXPECT_FALSE(logic->savePromptShown);
  EXPECT_FALSE(logic->colorPromptShown);
  EXPECT_EQ(prompt->GetShownPrompts().size(), shown);
  // While proofreading, a press with a flag set still acts.
  logic->savePromptShown = true;
  Aim(glm::vec3(1.0f));
  EXPECT_TRUE(PressTrigger());
  EXPECT_EQ(points->GetTempPointCount(), 1);
  points->StopProofreading();

  m_app.CloseOpenedProject();
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  logic->savePromptShown = true;
  logic->colorPromptShown = true;
  logic->Update(0.01f);
  EXPECT_FALSE(logic->savePromptShown);
  EXPECT_FALSE(logic->colorPromptShown);
}

// ---- radial sections ----------------------------------------------------------

TEST_F(CountingToolLogicTest, TheRadialSectionsOfCountingShowAndToggleTheOptions) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TextureManager& t = TextureManager::GetInstance();
  // The eight icons, in their order.
  const char* names[8] = {"show.pvr",      "hide.pvr",          "Counting_SHOWOutsideROI.pvr",
                          "Counting_HIDEOutsideROI.pvr", "next_icon.pvr", "previous_icon.pvr",
                          "checkMarkCyan.pvr", "checkMarkMagenta.pvr"};
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(logic->textures[static_cast<std::size_t>(i)], nullptr) << names[i];
    EXPECT_EQ(logic->textures[static_cast<std::size_t>(i)], t.GetTexture(names[i], true)) << names[i];
    for (int j = 0; j < i; ++j) EXPECT_NE(logic->textures[static_cast<std::size_t>(i)], logic->textures[static_cast<std::size_t>(j)]);
  }
  // The right section is the tool's own business until proofreading.
  int rightRuns = 0;
  radial->SetSectionLabel(S::Right, "Kept");
  radial->SetSectionCallback(S::Right, RadialEventKind::Select, [&rightRuns] { ++rightRuns; });
  struct Case {
    bool shown;
    bool outside;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.shown ? "shown" : "hidden") + (c.outside ? ", outside shown" : ", outside hidden"));
    points->SetShowCount(c.shown, {false, false});
    points->SetShowOutsideROI(c.outside, {false, false});
    EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
    EXPECT_EQ(IconOf(*radial, S::Up), t.GetTexture(c.shown ? "hide.pvr" : "show.pvr", true));
    EXPECT_EQ(radial->GetSectionLabel(S::Up), c.shown ? "Hide Counting Points" : "Show Counting Points");
    EXPECT_EQ(IconOf(*radial, S::Left),
              t.GetTexture(c.outside ? "Counting_HIDEOutsideROI.pvr" : "Counting_SHOWOutsideROI.pvr", true));
    EXPECT_EQ(radial->GetSectionLabel(S::Left), c.outside ? "Hide Points Outside ROI" : "Show Points Outside ROI");
    EXPECT_EQ(IconOf(*radial, S::Down), radial->GetBlankTexture());
    EXPECT_EQ(radial->GetSectionLabel(S::Down), "");
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(radial->callbacks[static_cast<std::size_t>(kind)].count(S::Down), 0u);
    EXPECT_EQ(radial->GetSectionLabel(S::Right), "Kept");

    ChooseSection(*radial, m_controller, S::Up);
    EXPECT_EQ(points->GetShowCount(), !c.shown);
    EXPECT_EQ(points->GetShowOutsideROI(), c.outside);
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(true, true));
    // The section sets the opposite of what the press saw: chosen again
    // before the next press, it sets the same.
    ChooseSection(*radial, m_controller, S::Up);
    EXPECT_EQ(points->GetShowCount(), !c.shown);
    points->SetAreMenusDirty({false, false});
    ChooseSection(*radial, m_controller, S::Left);
    EXPECT_EQ(points->GetShowOutsideROI(), !c.outside);
    EXPECT_EQ(points->GetShowCount(), !c.shown);
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(true, true));
  }
  ChooseSection(*radial, m_controller, S::Right);
  EXPECT_EQ(rightRuns, 1);
}

TEST_F(CountingToolLogicTest, TheShowTogglesActOnABoundAttachedProjectToo) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  CountingPointManager* other = attached->GetCountingPointManager();
  ASSERT_NE(other, nullptr);
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "not bound");
    attached->SetIsBound(bound);
    attached->SetIsCurrent(false);
    ASSERT_EQ(m_core->HasBoundProject(), bound);
    points->SetShowCount(true, {false, false});
    points->SetShowOutsideROI(false, {false, false});
    other->SetShowCount(true, {false, false});
    other->SetShowOutsideROI(false, {false, false});
    EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
    ChooseSection(*radial, m_controller, S::Up);
    ChooseSection(*radial, m_controller, S::Left);
    EXPECT_FALSE(points->GetShowCount());
    EXPECT_TRUE(points->GetShowOutsideROI());
    EXPECT_EQ(other->GetShowCount(), !bound);
    EXPECT_EQ(other->GetShowOutsideROI(), bound);
    EXPECT_EQ(other->GetAreMenusDirty(), std::make_pair(bound, bound));
  }
}

TEST_F(CountingToolLogicTest, TheRadialSectionsOfProofreadingStepThroughTheRegions) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TextureManager& t = TextureManager::GetInstance();
  ConfettiManager* confetti = m_core->GetConfettiManager();
  ASSERT_NE(confetti, nullptr);
  // More points than one region holds, spread through the box: a grid of
  // regions.
  const auto [a, b] = m_project->GetTransformation()->GetBoundingBox();
  const glm::vec3 low = glm::min(a, b), high = glm::max(a, b);
  std::mt19937 random(97);
  std::uniform_real_distribution<float> unit(0.05f, 0.95f);
  for (int i = 0; i < 400; ++i) {
    const glm::vec3 f(unit(random), unit(random), unit(random));
    points->InsertPoint(low + f * (high - low), i % 7);
  }
  points->SetupProofreading();
  points->StartProofreading();
  CountProofreader* proofreader = m_project->GetCountProofreader();
  ASSERT_TRUE(proofreader->HasRegions());
  proofreader->SetSamplingStep(1);
  const int regions = proofreader->GetRegionCount();
  ASSERT_GE(regions, 4);
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
  EXPECT_EQ(IconOf(*radial, S::Right), t.GetTexture("next_icon.pvr", true));
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Next Region");
  EXPECT_EQ(IconOf(*radial, S::Left), t.GetTexture("previous_icon.pvr", true));
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Previous Region");
  for (int section : {S::Up, S::Down}) {
    EXPECT_EQ(IconOf(*radial, section), radial->GetBlankTexture());
    EXPECT_EQ(radial->GetSectionLabel(section), "");
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(radial->callbacks[static_cast<std::size_t>(kind)].count(section), 0u);
  }

  const std::size_t bursts = confetti->GetBursts().size();
  constexpr std::size_t fountain = ConfettiManager::k_fountainBursts;
  const int start = proofreader->GetCurrentRegion();
  ShellTrace::Clear();
  for (int step = 1; start + step < regions; ++step) {
    ChooseSection(*radial, m_controller, S::Right);
    EXPECT_EQ(proofreader->GetCurrentRegion(), start + step);
  }
  EXPECT_EQ(TraceCount("HUD::DisplayText(Finished! Use menu to save.,3000,1)"), 0);
  EXPECT_EQ(confetti->GetBursts().size(), bursts);
  ChooseSection(*radial, m_controller, S::Right);
  EXPECT_EQ(proofreader->GetCurrentRegion(), regions - 1);
  EXPECT_EQ(TraceCount("HUD::DisplayText(Finished! Use menu to save.,3000,1)"), 1);
  EXPECT_EQ(confetti->GetBursts().size(), bursts + fountain);
  ChooseSection(*radial, m_controller, S::Right);
  EXPECT_EQ(confetti->GetBursts().size(), bursts + 2 * fountain);

  for (int back = regions - 2; back >= 0; --back) {
    ChooseSection(*radial, m_controller, S::Left);
    EXPECT_EQ(proofreader->GetCurrentRegion(), back);
  }
  ChooseSection(*radial, m_controller, S::Left);
  EXPECT_EQ(proofreader->GetCurrentRegion(), 0);

  // Back to counting: the touchpad leaves the Right section as it was.
  points->StopProofreading();
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Next Region");
  EXPECT_EQ(IconOf(*radial, S::Right), t.GetTexture("next_icon.pvr", true));
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Counting Points");
}

// ---- without a project or a counting manager -----------------------------------

TEST_F(CountingToolLogicTest, WithoutAProjectNothingIsConsumedOrDrawn) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  Aim(glm::vec3(0.0f));
  for (int colour : {0, k_eraser}) {
    Colour(colour);
    for (std::uint32_t button : {IController::Trigger, IController::Touchpad, IController::Grip, IController::Menu}) {
      EXPECT_FALSE(logic->OnPress(m_controller, nullptr, button)) << button;
      EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, button)) << button;
    }
    renderer->Clear(false);
    logic->Update(0.01f);
    EXPECT_TRUE(renderer->GetVertices().empty());
  }
}

TEST_F(CountingToolLogicTest, AProjectWithoutACountingManagerIsNotTouched) {
  auto* bare = new VoxelProject(nullptr);
  ASSERT_EQ(bare->GetCountingPointManager(), nullptr);
  m_core->SetProject(bare);
  ASSERT_EQ(m_core->GetCurrentProject(), bare);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  const std::size_t shown = prompt->GetShownPrompts().size();
  Aim(glm::vec3(0.0f));
  for (int colour : {0, k_eraser}) {
    Colour(colour);
    for (std::uint32_t button : {IController::Trigger, IController::Touchpad, IController::Grip}) {
      EXPECT_FALSE(logic->OnPress(m_controller, nullptr, button)) << button;
    }
    renderer->Clear(false);
    logic->Update(0.01f);
    EXPECT_TRUE(renderer->GetVertices().empty());
  }
  EXPECT_EQ(prompt->GetShownPrompts().size(), shown);
  m_core->SetProject(nullptr);
}

// ---- the region of the points ----------------------------------------------

// "create_roi_with_points" on the Manual tab, after a box was drawn: the box
// becomes region 1, stored in voxels and in physical units (read back from a copy of the store by
// LevelDB's Python binding), and is shown: the current render's "ROI" option
// and the renderer's box in the volume's unit cube, both from the numbers
// by hand. Frames of the application keep it.
TEST_F(CountingToolLogicTest, TheRegionOfThePointsIsStoredAndShown) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  // 64^3 voxels of (0.5, 0.5, 2): the box -(16, 16, 64) ... (16, 16, 64).
  ASSERT_EQ(m_project->GetTransformation()->GetBoundingBox(),
            std::make_pair(glm::vec3(-16.0f, -16.0f, -64.0f), glm::vec3(16.0f, 16.0f, 64.0f)));
  Press("a point to count in", glm::vec3(2.0f, 3.0f, 4.0f), "insert");
  ROIManager* roi = m_project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  roi->SetRoiBB(glm::vec3(-4.0f, 2.0f, -32.0f), glm::vec3(8.0f, 12.0f, 16.0f), true);
  handler->currentTab = CountingToolMenuHandler::k_manualTab;
  VF::BasicEvents::GUIAction action;
  action.action = "create_roi_with_points";
  handler->OnMenuEvent(action);
  for (int frame = 0; frame < 3; ++frame) Frame();

  EXPECT_EQ(roi->GetSelectedRoiID(), 1);
  EXPECT_TRUE(roi->GetShowRoi());
  EXPECT_TRUE(roi->GetLocked());
  std::string dumped;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/../../projects/scripts/roi_oracle.py") +
                                        " dump " + TestSupport::ShellQuote(SnapshotStore()) + " 2>&1",
                                    &dumped),
            0)
      << dumped;
  // The record in voxels, and both corners in physical units beside it.
  EXPECT_EQ(dumped,
            "default::roiMax::1 8 12 16\ndefault::roiMeta::1 1 -8 4 -16 16 24 8\ndefault::roiMin::1 -4 2 -32\n");

  RenderSchemes* schemes = m_project->GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);
  RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID());
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->IsOptionEnabled("ROI"));
  const std::shared_ptr<DenseVoxelRenderer> renderer = m_project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  // (lower - box lower) / extent and (upper - lower) / extent.
  const glm::mat4 box = renderer->GetRoiTransform();
  EXPECT_TRUE(Close(glm::vec3(box[3]), glm::vec3(0.375f, 0.5625f, 0.25f), 1e-6f));
  EXPECT_TRUE(Close(glm::vec3(box[0][0], box[1][1], box[2][2]), glm::vec3(0.375f, 0.3125f, 0.375f), 1e-6f));
}

}  // namespace
