// The decorator tool's hand in a started application, with a converted
// 64³ UINT16 project (voxel size (0.5, 0.5, 2)) opened by path and placed
// in a turned and moved room. Arrows and boxes are placed with scripted
// clicks; each store is read back with LevelDB's Python binding and
// compared with scripts/decorator_model.py, which works out the tips from
// the controller's poses and the placement in numpy (the head at the
// first click, voxel units, the radius from the thickness and the scale,
// the colour). Also: the held second press that cancels (and its pulse),
// press-drag-release, switching the kind while placing, the selection
// that keeps what the tip passed until one press deletes it, the lost grip
// release, key-frame capture, key-frame refreshes, the radial sections
// (also on a bound attached project), colours chosen in the panel, and
// the faults: a scale that is no size, a tip that is no number, no
// project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using IController = VF::VR::IController;
namespace S = RadialSection;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr int k_untouchedNotch = 25;
constexpr float k_frame = 1.0f / 60.0f;
// The controller's orientation at every tip: a slanted turn, so that its
// -z axis (the pointer) is no axis of the room.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
// Ten centimetres in tracking space, along no axis.
const glm::vec3 k_tenCentimetres = 0.1f * glm::normalize(glm::vec3(0.3f, -0.8f, 0.52f));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 1.0f;
};

class DecoratorToolTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // Voxels shown as stored: one data unit is `scale` room units along
    // every axis.
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("DecoratorTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<DecoratorToolLogic>();
    scene = dynamic_cast<DecoratorToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    handler = dynamic_cast<DecoratorToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(handler, nullptr);
    FixRoom();
  }

  VoxelProject* OpenPlaced(const Placement& placement, bool withAttached = false) {
    if (OpenVolumes(k_voxelSize, withAttached) == nullptr) return nullptr;
    EXPECT_EQ(m_core->GetCurrentProject(), m_project);
    Place(placement);
    EXPECT_EQ(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
    FixRoom();
    decorations = m_project->GetDecoratorToolManager();
    EXPECT_NE(decorations, nullptr);
    EXPECT_TRUE(decorations->GetArrowContainer().empty());
    EXPECT_TRUE(decorations->GetBoxContainer().empty());
    // The opening's frames may have handed the tool another controller.
    m_tool->SetController(m_controller);
    return m_project;
  }

  void Place(const Placement& placement) {
    m_placement = placement;
    PlaceProject(m_project, placement);
  }

  // The controller held so that its pointer tip is at data point d (found
  // from the placement's numbers, not from the project).
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  // The world point of the tip as the pose gives it.
  glm::vec3 ExpectedTip() const {
    const glm::vec3 tracking = m_controller->GetPosition() + glm::vec3(k_pose[3]) - 0.07f * glm::vec3(k_pose[2]);
    return glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                     glm::vec4(tracking, 1.0f)) +
           k_worldShift;
  }
  void Move(const glm::vec3& tracking) { m_controller->SetPosition(m_controller->GetPosition() + tracking); }

  Json::Value Controller() const {
    Json::Value c(Json::objectValue);
    c["position"] = Vec(m_controller->GetPosition());
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) c["pose"].append(k_pose[col][row]);
    return c;
  }

  void SetButton(int button, std::int32_t state) { m_controller->SetButton(button, state); }
  // Frames of the logic alone, the trigger as it is.
  void Frames(int count, float dt = k_frame) {
    for (int i = 0; i < count; ++i) logic->Update(dt);
  }
  bool PressTrigger() {
    SetButton(IController::Trigger, IController::k_pressed);
    return logic->OnPress(m_controller, nullptr, IController::Trigger);
  }
  bool ReleaseTrigger() {
    SetButton(IController::Trigger, 0);
    return logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  }
  // A click as a hand makes it: press, two frames held, release.
  void Click() {
    EXPECT_TRUE(PressTrigger()) << "a trigger press is consumed";
    Frames(2);
    EXPECT_FALSE(ReleaseTrigger()) << "a trigger release is not consumed";
    Frames(1);
  }
  bool Grip(bool held) {
    SetButton(IController::Grip, held ? IController::k_pressed : 0);
    return held ? logic->OnPress(m_controller, nullptr, IController::Grip)
                : logic->OnUnpress(m_controller, nullptr, IController::Grip);
  }

  // Click at data point `from`, move the controller by `by` in tracking
  // space over ten frames, click again; the expected decoration.
  Json::Value PlaceFromTo(const glm::vec3& from, const glm::vec3& by, int id) {
    Json::Value want(Json::objectValue);
    want["id"] = id;
    want["notch"] = scene->wheel.notch[DecoratorToolScene::k_thicknessWheel];
    want["colour"] = scene->GetColorIndex();
    Aim(from);
    want["first"] = Controller();
    Click();
    for (int i = 0; i < 10; ++i) {
      Move(0.1f * by);
      Frames(1);
    }
    want["second"] = Controller();
    Click();
    return want;
  }

  // The store holds exactly these arrows and boxes, as the model works
  // them out from the clicks.
  Json::Value ExpectStored(const std::vector<Json::Value>& arrows, const std::vector<Json::Value>& boxes,
                           const Json::Value& counters = Json::Value(Json::objectValue)) {
    Json::Value request(Json::objectValue);
    request["db"] = SnapshotStore();
    request["experiment"] = "default";
    request["voxelSize"] = Vec(k_voxelSize);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = Number(m_placement.scale);
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    request["arrows"] = Json::Value(Json::arrayValue);
    request["boxes"] = Json::Value(Json::arrayValue);
    for (const Json::Value& a : arrows) request["arrows"].append(a);
    for (const Json::Value& b : boxes) request["boxes"].append(b);
    request["counters"] = counters;
    const Json::Value answer = TestSupport::RunScriptOracle("decorator_model.py", "store", request);
    for (const Json::Value& v : answer["verdicts"]) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];
    return answer;
  }
  std::set<std::string> StoredKeys() {
    Json::Value request(Json::objectValue);
    request["db"] = SnapshotStore();
    request["experiment"] = "default";
    const Json::Value answer = TestSupport::RunScriptOracle("decorator_model.py", "keys", request);
    std::set<std::string> keys;
    for (const Json::Value& k : answer["keys"]) keys.insert(k.asString());
    return keys;
  }

  void SendMenu(const std::string& action, const std::string& argument) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.inProgress = false;
    handler->OnMenuEvent(event);
  }

  DecoratorToolLogic* logic = nullptr;
  DecoratorToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  DecoratorToolMenuHandler* handler = nullptr;
  DecoratorToolManager* decorations = nullptr;
  Placement m_placement;
};

Json::Value Counters(int arrows, int boxes, int nextArrow, int nextBox) {
  Json::Value c(Json::objectValue);
  c["m_arrow_count"] = arrows;
  c["m_box_count"] = boxes;
  c["m_next_arrow_id"] = nextArrow;
  c["m_next_box_id"] = nextBox;
  return c;
}

// ---- placing -----------------------------------------------------------------

// Click, move 10 cm, click: one arrow whose head is the first tip, in
// voxel units, radius 0.0104 / scale, red; then the same with boxes. At
// scale 1 with the wheel untouched, and at scale 2 with another notch and
// colour.
TEST_F(DecoratorToolTest, ClickMoveClickStoresOneArrowThenOneBox) {
  struct Case {
    const char* name;
    float scale;
    int notch;
    int colour;
  };
  const Case cases[] = {{"scale 1, wheel untouched, red", 1.0f, k_untouchedNotch, 0},
                        {"scale 2, notch 9, cyan", 2.0f, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_app.CloseOpenedProject();
    m_project = nullptr;
    Placement placement;
    placement.scale = c.scale;
    ASSERT_NE(OpenPlaced(placement), nullptr);
    if (c.notch == k_untouchedNotch) {
      EXPECT_EQ(scene->wheel.notch[DecoratorToolScene::k_thicknessWheel], k_untouchedNotch);
      EXPECT_FLOAT_EQ(scene->GetThickness(), 0.0104f);
    }
    scene->wheel.notch[DecoratorToolScene::k_thicknessWheel] = c.notch;
    scene->SetColor(c.colour);
    ASSERT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);

    // The first click by hand, to see the first point taken.
    const glm::vec3 first(1.5f, -2.0f, 3.0f);
    Json::Value arrow(Json::objectValue);
    arrow["id"] = 0;
    arrow["notch"] = c.notch;
    arrow["colour"] = c.colour;
    Aim(first);
    arrow["first"] = Controller();
    EXPECT_TRUE(PressTrigger());
    EXPECT_EQ(logic->mode, DecoratorToolLogic::PlacingArrow);
    EXPECT_TRUE(scene->placingArrow);
    EXPECT_TRUE(Close(glm::vec3(logic->startPoint), first)) << "the first point is the tip in data coordinates";
    EXPECT_EQ(logic->startPoint.w, 1.0f);
    Frames(2);
    EXPECT_FALSE(ReleaseTrigger());
    EXPECT_EQ(logic->mode, DecoratorToolLogic::PlacingArrow);
    for (int i = 0; i < 10; ++i) {
      Move(0.1f * k_tenCentimetres);
      Frames(1);
    }
    arrow["second"] = Controller();
    Click();
    EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
    EXPECT_FALSE(scene->placingArrow);
    EXPECT_FALSE(logic->secondPress);
    const Json::Value answer = ExpectStored({arrow}, {}, Counters(1, 0, 1, 0));
    ASSERT_EQ(answer["keys"].size(), 1u);
    EXPECT_EQ(answer["keys"][0].asString(), "default::arrowDecorations::0");
    EXPECT_NEAR(answer["clickDistance"][0].asDouble(), 0.1, 1e-6) << "the clicks are 10 cm apart";

    logic->SetBoxMode(true);
    ASSERT_EQ(logic->mode, DecoratorToolLogic::BoxIdle);
    const Json::Value box = PlaceFromTo(glm::vec3(-1.0f, 0.5f, -2.5f), -k_tenCentimetres, 0);
    EXPECT_EQ(logic->mode, DecoratorToolLogic::BoxIdle);
    EXPECT_FALSE(scene->placingBox);
    const Json::Value both = ExpectStored({arrow}, {box}, Counters(1, 1, 1, 1));
    ASSERT_EQ(both["keys"].size(), 2u);
    EXPECT_EQ(both["keys"][1].asString(), "default::boxDecorations::0");
    logic->SetBoxMode(false);
  }
}

// The second press held: at 0.75 s the controller pulses (2.0 on axis 0),
// the drawing stops and the mode is idle; the release then stores nothing.
// Released just before, it places.
TEST_F(DecoratorToolTest, ASecondPressHeldThreeQuartersOfASecondCancels) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  struct Case {
    const char* name;
    bool box;
    std::vector<float> held;  // the frames of the second press
    bool cancelled;
  };
  const Case cases[] = {
      {"arrow held 0.74 s: placed", false, {0.25f, 0.25f, 0.24f}, false},
      {"arrow held 0.75 s: cancelled", false, {0.25f, 0.25f, 0.25f}, true},
      {"arrow held 1 s in two frames: cancelled", false, {0.5f, 0.5f}, true},
      {"box held 0.75 s: cancelled", true, {0.375f, 0.375f}, true},
      {"box held 0.7 s: placed", true, {0.35f, 0.35f}, false},
  };
  std::vector<Json::Value> arrows, boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logic->SetBoxMode(c.box);
    const int placing = c.box ? DecoratorToolLogic::PlacingBox : DecoratorToolLogic::PlacingArrow;
    const int idle = c.box ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle;
    Json::Value want(Json::objectValue);
    want["id"] = static_cast<int>((c.box ? boxes : arrows).size());
    want["notch"] = k_untouchedNotch;
    want["colour"] = 0;
    Aim(glm::vec3(2.0f, 1.0f, -1.0f));
    want["first"] = Controller();
    Click();
    Move(k_tenCentimetres);
    Frames(3);
    want["second"] = Controller();
    m_controller->pulses.clear();
    EXPECT_TRUE(PressTrigger());
    for (std::size_t i = 0; i < c.held.size(); ++i) {
      ASSERT_EQ(logic->mode, placing) << "frame " << i;
      EXPECT_TRUE(m_controller->pulses.empty()) << "frame " << i;
      logic->Update(c.held[i]);
    }
    if (c.cancelled) {
      EXPECT_EQ(logic->mode, idle);
      EXPECT_FALSE(scene->placingArrow || scene->placingBox) << "still drawn";
      ASSERT_EQ(m_controller->pulses.size(), 1u);
      EXPECT_FLOAT_EQ(m_controller->pulses[0].strength, 2.0f);
      EXPECT_EQ(m_controller->pulses[0].axis, 0);
      // Held on: no second pulse.
      Frames(30);
      EXPECT_EQ(m_controller->pulses.size(), 1u);
    } else {
      EXPECT_EQ(logic->mode, placing);
      EXPECT_TRUE(m_controller->pulses.empty());
      (c.box ? boxes : arrows).push_back(want);
    }
    EXPECT_FALSE(ReleaseTrigger());
    Frames(1);
    EXPECT_EQ(logic->mode, idle);
    ExpectStored(arrows, boxes);
  }
}

// Press, drag, release: no second click, nothing stored, still placing
// from the press; the next click stores the arrow from the press's point.
TEST_F(DecoratorToolTest, PressDragReleaseStoresNothingAndKeepsPlacing) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  Json::Value want(Json::objectValue);
  want["id"] = 0;
  want["notch"] = k_untouchedNotch;
  want["colour"] = 0;
  Aim(glm::vec3(0.5f, 0.5f, 0.5f));
  want["first"] = Controller();
  EXPECT_TRUE(PressTrigger());
  for (int i = 0; i < 20; ++i) {
    Move(0.05f * k_tenCentimetres);
    Frames(1);
  }
  EXPECT_FALSE(ReleaseTrigger());
  Frames(5);
  EXPECT_EQ(logic->mode, DecoratorToolLogic::PlacingArrow);
  EXPECT_TRUE(scene->placingArrow) << "the arrow is no longer drawn to the pointer";
  // The shaft still ends at the pointer.
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->Clear(false);
  scene->Update(k_frame);
  ASSERT_FALSE(renderer->GetVertices().empty());
  EXPECT_TRUE(Close(renderer->GetVertices().back().position, ExpectedTip()));
  EXPECT_TRUE(decorations->GetArrowContainer().empty());
  ExpectStored({}, {});
  Move(glm::vec3(0.0f, 0.04f, 0.0f));
  Frames(1);
  want["second"] = Controller();
  Click();
  EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
  ExpectStored({want}, {});
}

// Switching the kind while placing: the scene restarts at the tip of the
// switch, the stored decoration still spans from the first click. Through
// the radial menu's Left section and through the panel's kind group.
TEST_F(DecoratorToolTest, SwitchingTheKindWhilePlacingKeepsTheFirstPoint) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  std::unique_ptr<VF::GUI::Element> panel = handler->BuildMenu();
  ASSERT_NE(panel, nullptr);
  auto* kinds = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel.get(), "decorator_mode_radio_button"));
  ASSERT_NE(kinds, nullptr);
  struct Case {
    const char* name;
    bool fromBox;
    bool radial;
  };
  const Case cases[] = {{"an arrow becomes a box through the Left section", false, true},
                        {"a box becomes an arrow through the Left section", true, true},
                        {"an arrow becomes a box through the panel", false, false},
                        {"a box becomes an arrow through the panel", true, false}};
  std::vector<Json::Value> arrows, boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logic->SetBoxMode(c.fromBox);
    const glm::vec3 p1(1.0f, 2.0f, 3.0f), p2(1.5f, 1.0f, 2.0f);
    Json::Value want(Json::objectValue);
    want["id"] = static_cast<int>((c.fromBox ? arrows : boxes).size());
    want["notch"] = k_untouchedNotch;
    want["colour"] = scene->GetColorIndex();
    Aim(p1);
    want["first"] = Controller();
    Click();
    ASSERT_EQ(logic->mode, c.fromBox ? DecoratorToolLogic::PlacingBox : DecoratorToolLogic::PlacingArrow);
    Aim(p2);
    Frames(2);
    if (c.radial) {
      ChooseSection(*radial, m_controller, S::Left);
    } else {
      SendMenu("select_decorator_mode", c.fromBox ? "0" : "1");
    }
    EXPECT_EQ(logic->mode, c.fromBox ? DecoratorToolLogic::PlacingArrow : DecoratorToolLogic::PlacingBox);
    EXPECT_EQ(logic->boxMode, !c.fromBox);
    EXPECT_EQ(scene->placingBox, !c.fromBox);
    EXPECT_EQ(scene->placingArrow, c.fromBox);
    EXPECT_TRUE(Close(glm::vec3(scene->startPoint), p2)) << "the drawing restarts at the switch";
    EXPECT_TRUE(Close(glm::vec3(logic->startPoint), p1)) << "the stored decoration starts at the first click";
    EXPECT_EQ(kinds->GetSelectedIndex(), c.fromBox ? 0 : 1) << "the panel follows the kind";
    Move(k_tenCentimetres);
    Frames(2);
    want["second"] = Controller();
    Click();
    EXPECT_EQ(logic->mode, c.fromBox ? DecoratorToolLogic::ArrowIdle : DecoratorToolLogic::BoxIdle);
    (c.fromBox ? arrows : boxes).push_back(want);
    ExpectStored(arrows, boxes);
  }
  // In the selection the kind stays.
  logic->SetBoxMode(false);
  ASSERT_TRUE(Grip(true));
  ASSERT_EQ(logic->mode, DecoratorToolLogic::SelectingFromArrows);
  logic->toggleKind();
  EXPECT_EQ(logic->mode, DecoratorToolLogic::SelectingFromArrows);
  EXPECT_FALSE(logic->boxMode);
  EXPECT_TRUE(Grip(false));
}

// ---- selection -------------------------------------------------------------

// With the grip held every decoration the tip passes stays selected (the
// manager's marks last a frame only: frames run in between), one trigger
// press deletes them all, from the lists and the store; the grip's release
// returns to the kind's idle mode. labelState shows the selection.
TEST_F(DecoratorToolTest, TheSelectionKeepsWhatTheTipPassedUntilOnePressDeletesIt) {
  for (bool fromBoxes : {false, true}) {
    SCOPED_TRACE(fromBoxes ? "from box mode" : "from arrow mode");
    m_app.CloseOpenedProject();
    m_project = nullptr;
    ASSERT_NE(OpenPlaced(Placement{}), nullptr);
    // Three arrows along x and two boxes, all placed with the tool.
    std::vector<Json::Value> arrows, boxes;
    const std::vector<glm::vec3> heads = {{-3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}};
    logic->SetBoxMode(false);
    for (int i = 0; i < 3; ++i) {
      Json::Value want(Json::objectValue);
      want["id"] = i;
      want["notch"] = k_untouchedNotch;
      want["colour"] = 0;
      Aim(heads[static_cast<std::size_t>(i)]);
      want["first"] = Controller();
      Click();
      Aim(heads[static_cast<std::size_t>(i)] + glm::vec3(0.0f, 1.5f, 0.0f));
      Frames(1);
      want["second"] = Controller();
      Click();
      arrows.push_back(want);
    }
    logic->SetBoxMode(true);
    const glm::vec3 boxLow[2] = {{-2.0f, 4.0f, -1.0f}, {2.0f, 4.0f, -1.0f}};
    for (int i = 0; i < 2; ++i) {
      Json::Value want(Json::objectValue);
      want["id"] = i;
      want["notch"] = k_untouchedNotch;
      want["colour"] = 0;
      Aim(boxLow[i]);
      want["first"] = Controller();
      Click();
      Aim(boxLow[i] + glm::vec3(1.0f, 1.0f, 1.0f));
      Frames(1);
      want["second"] = Controller();
      Click();
      boxes.push_back(want);
    }
    logic->SetBoxMode(fromBoxes);
    ExpectStored(arrows, boxes, Counters(3, 2, 3, 2));
    ASSERT_EQ(decorations->GetArrowContainer().size(), 3u);
    ASSERT_EQ(decorations->GetBoxContainer().size(), 2u);

    EXPECT_TRUE(Grip(true)) << "a grip press is consumed";
    EXPECT_EQ(logic->mode, fromBoxes ? DecoratorToolLogic::SelectingFromBoxes : DecoratorToolLogic::SelectingFromArrows);
    EXPECT_EQ(m_tool->labelState, 1);
    EXPECT_TRUE(scene->showSelection);
    // The tip passes over the middle of arrow 0, off everything, through
    // box 1, off again, over the shaft of arrow 2; each visit one frame,
    // with the application's frames (which clear the marks) between them.
    const std::vector<glm::vec3> path = {heads[0] + glm::vec3(0.0f, 0.75f, 0.0f), glm::vec3(0.0f, -3.0f, 0.0f),
                                         boxLow[1] + glm::vec3(0.5f), glm::vec3(5.0f, -5.0f, 5.0f),
                                         heads[2] + glm::vec3(0.0f, 1.2f, 0.005f), glm::vec3(0.0f, -3.0f, 0.0f)};
    for (const glm::vec3& d : path) {
      Aim(d);
      logic->Update(k_frame);
      Frame();
      m_tool->SetController(m_controller);
      EXPECT_EQ(logic->mode, fromBoxes ? DecoratorToolLogic::SelectingFromBoxes : DecoratorToolLogic::SelectingFromArrows);
    }
    for (const DecoratorToolManager::Arrow& arrow : decorations->GetArrowContainer())
      EXPECT_FALSE(arrow.isSelected) << "the frame cleared the manager's marks";
    // The press comes in a frame of its own, after the marks were cleared.
    EXPECT_TRUE(PressTrigger()) << "the deleting press is consumed";
    EXPECT_FALSE(ReleaseTrigger());
    ASSERT_EQ(decorations->GetArrowContainer().size(), 1u);
    EXPECT_EQ(decorations->GetArrowContainer()[0].id, 1);
    ASSERT_EQ(decorations->GetBoxContainer().size(), 1u);
    EXPECT_EQ(decorations->GetBoxContainer()[0].id, 0);
    ExpectStored({arrows[1]}, {boxes[0]}, Counters(1, 1, 3, 2));
    EXPECT_EQ(m_tool->labelState, 1);

    // The deleted ones are forgotten: a second press deletes nothing.
    Aim(glm::vec3(5.0f, -5.0f, 5.0f));
    Frames(2);
    EXPECT_TRUE(PressTrigger());
    ReleaseTrigger();
    EXPECT_EQ(decorations->GetArrowContainer().size(), 1u);
    EXPECT_EQ(decorations->GetBoxContainer().size(), 1u);

    EXPECT_TRUE(Grip(false)) << "a grip release is consumed";
    EXPECT_EQ(logic->mode, fromBoxes ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle);
    EXPECT_EQ(m_tool->labelState, 0);
    EXPECT_FALSE(scene->showSelection);
    // The tips of a selection that ended are forgotten: arrow 1 passed,
    // the grip let go and pressed again, the press deletes nothing.
    ASSERT_TRUE(Grip(true));
    Aim(heads[1] + glm::vec3(0.0f, 0.75f, 0.0f));
    Frames(1);
    Frame();
    m_tool->SetController(m_controller);
    ASSERT_TRUE(Grip(false));
    ASSERT_TRUE(Grip(true));
    Aim(glm::vec3(5.0f, -5.0f, 5.0f));
    Frames(1);
    Frame();
    m_tool->SetController(m_controller);
    EXPECT_TRUE(PressTrigger());
    ReleaseTrigger();
    EXPECT_EQ(decorations->GetArrowContainer().size(), 1u) << "a tip of the ended selection was picked again";
    Grip(false);
    logic->SetBoxMode(false);
  }
}

// The tips picked in one project are not picked in the next: with the grip
// held through the change of project, an arrow of the new project lying
// where the tip passed in the old one is not deleted.
TEST_F(DecoratorToolTest, TipsPickedInAClosedProjectAreNotPickedInTheNext) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  const glm::vec4 head(1.0f, 1.0f, 1.0f, 1.0f), tail(1.0f, 2.5f, 1.0f, 1.0f);
  const glm::vec3 middle(1.0f, 1.75f, 1.0f);
  decorations->PushArrow(head, tail, 0.05f, glm::ivec4(240, 0, 15, 255));
  ASSERT_TRUE(Grip(true));
  Aim(middle);
  logic->Update(k_frame);
  Frame();
  m_tool->SetController(m_controller);

  m_app.CloseOpenedProject();
  m_project = nullptr;
  logic->Update(k_frame);
  EXPECT_EQ(logic->mode, DecoratorToolLogic::SelectingFromArrows) << "the grip still holds the selection";
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ASSERT_EQ(logic->mode, DecoratorToolLogic::SelectingFromArrows);
  decorations->PushArrow(head, tail, 0.05f, glm::ivec4(0, 240, 15, 255));
  Aim(glm::vec3(-4.0f, -4.0f, -4.0f));
  logic->Update(k_frame);
  // Drawn as selected this frame it would show in the selection colour.
  ASSERT_EQ(decorations->GetArrowContainer().size(), 1u);
  EXPECT_FALSE(decorations->GetArrowContainer()[0].isSelected) << "marked where the tip never was";
  Frame();
  m_tool->SetController(m_controller);
  EXPECT_TRUE(PressTrigger());
  ReleaseTrigger();
  EXPECT_EQ(decorations->GetArrowContainer().size(), 1u) << "a tip of the closed project was picked again";
  Grip(false);
}

// Pressing the grip abandons a placement in progress; a grip release the
// tool never received ends the selection at the next update.
TEST_F(DecoratorToolTest, TheGripAbandonsAPlacementAndALostReleaseEndsTheSelection) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  for (bool box : {false, true}) {
    SCOPED_TRACE(box ? "box" : "arrow");
    logic->SetBoxMode(box);
    Aim(glm::vec3(1.0f, 1.0f, 1.0f));
    Click();
    ASSERT_TRUE(scene->placingArrow || scene->placingBox);
    EXPECT_TRUE(Grip(true));
    const int selecting = box ? DecoratorToolLogic::SelectingFromBoxes : DecoratorToolLogic::SelectingFromArrows;
    EXPECT_EQ(logic->mode, selecting);
    EXPECT_FALSE(scene->placingArrow || scene->placingBox) << "the placement is not abandoned";
    Frames(3);
    EXPECT_EQ(logic->mode, selecting) << "the grip is still held";
    EXPECT_EQ(m_tool->labelState, 1);
    // Let go without the tool hearing of it.
    SetButton(IController::Grip, 0);
    Frames(1);
    EXPECT_EQ(logic->mode, box ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle);
    EXPECT_EQ(m_tool->labelState, 0);
    EXPECT_FALSE(scene->showSelection);
    EXPECT_TRUE(scene->showIndicator);
    // The next click starts afresh rather than placing the abandoned one.
    Aim(glm::vec3(-1.0f, 0.0f, 2.0f));
    Click();
    EXPECT_EQ(logic->mode, box ? DecoratorToolLogic::PlacingBox : DecoratorToolLogic::PlacingArrow);
    EXPECT_TRUE(Close(glm::vec3(logic->startPoint), glm::vec3(-1.0f, 0.0f, 2.0f)));
    ASSERT_TRUE(Grip(true));
    ASSERT_TRUE(Grip(false));
  }
  logic->SetBoxMode(false);
  EXPECT_TRUE(decorations->GetArrowContainer().empty());
  EXPECT_TRUE(decorations->GetBoxContainer().empty());
  ExpectStored({}, {});
}

// While a video or its preview is captured the grip neither enters nor
// leaves the selection and the indicator is not shown.
TEST_F(DecoratorToolTest, WhileCapturingTheGripDoesNotSelectAndNoIndicatorShows) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  struct Case {
    const char* name;
    bool capturing;
    bool preview;
    bool box;
  };
  const Case cases[] = {{"capturing", true, false, false}, {"capturing the preview", false, true, true},
                        {"not capturing, arrows", false, false, false}, {"not capturing, boxes", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logic->SetBoxMode(c.box);
    const int idle = c.box ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle;
    const int selecting = c.box ? DecoratorToolLogic::SelectingFromBoxes : DecoratorToolLogic::SelectingFromArrows;
    KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
    KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, c.preview);
    const bool blocked = c.capturing || c.preview;
    Frames(1);
    EXPECT_EQ(scene->showIndicator, !blocked);
    EXPECT_TRUE(Grip(true));
    EXPECT_EQ(logic->mode, blocked ? idle : selecting);
    EXPECT_EQ(scene->showSelection, !blocked);
    EXPECT_EQ(m_tool->labelState, blocked ? 0 : 1);
    Frames(1);
    EXPECT_FALSE(scene->showIndicator);
    // A capture that starts during the selection holds it.
    KeyFrameManagerProbe::SetCapturing(*keyFrames, true);
    KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
    EXPECT_TRUE(Grip(false));
    EXPECT_EQ(logic->mode, blocked ? idle : selecting);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
    if (!blocked) {
      Frames(1);
      EXPECT_EQ(logic->mode, idle) << "the next update ends the selection";
    }
    Frames(1);
    EXPECT_TRUE(scene->showIndicator);
  }
  logic->SetBoxMode(false);
}

// ---- key frames ------------------------------------------------------------

// The world-state key frame under the time is captured again after every
// trigger press and every placement; not after a release that places
// nothing, nor for the grip or the touchpad; not without key frames.
TEST_F(DecoratorToolTest, TriggerPressesAndPlacementsRefreshTheKeyFrame) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  const std::pair<int, int> none{-1, -1};
  struct Case {
    const char* name;
    bool active;
    std::pair<int, int> span;
    int expected;  // refreshes over the script below
  };
  const Case cases[] = {{"active, a key frame at the time", true, {1200, 300}, 6},
                        {"a key frame starting at 0", true, {0, 40}, 6},
                        {"no key frame at the time", true, none, 0},
                        {"key frames not active", false, {1200, 300}, 0}};
  float offset = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyFrames->SetAreKeyFramesActive(c.active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.span);
    const std::size_t start = track->GetRecordings().size();
    auto refreshes = [&] { return static_cast<int>(track->GetRecordings().size() - start); };
    Aim(glm::vec3(offset, 0.0f, 0.0f));
    offset += 2.0f;
    const int wanted = c.expected > 0 ? 1 : 0;
    PressTrigger();  // starts the arrow
    EXPECT_EQ(refreshes(), wanted);
    ReleaseTrigger();
    EXPECT_EQ(refreshes(), wanted) << "the release after the first press";
    Move(k_tenCentimetres);
    PressTrigger();  // second press
    EXPECT_EQ(refreshes(), 2 * wanted);
    ReleaseTrigger();  // places
    EXPECT_EQ(refreshes(), 3 * wanted) << "the placement";
    // A placement cancelled by holding: only its presses.
    PressTrigger();
    ReleaseTrigger();
    PressTrigger();
    Frames(1, 0.8f);
    ReleaseTrigger();
    EXPECT_EQ(refreshes(), 5 * wanted);
    // Grip and touchpad refresh nothing; the deleting press does.
    Grip(true);
    EXPECT_EQ(refreshes(), 5 * wanted);
    PressTrigger();
    ReleaseTrigger();
    Grip(false);
    SetButton(IController::Touchpad, IController::k_pressed);
    EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
    SetButton(IController::Touchpad, 0);
    logic->OnUnpress(m_controller, nullptr, IController::Touchpad);
    EXPECT_EQ(refreshes(), c.expected);
    for (std::size_t i = start; i < track->GetRecordings().size(); ++i) {
      EXPECT_EQ(track->GetRecordings()[i].time, c.span);
      EXPECT_FALSE(track->GetRecordings()[i].keepCurrentCamera);
    }
  }
}

// ---- radial sections -------------------------------------------------------

TEST_F(DecoratorToolTest, TheRadialSectionsShowHideAndSwitchTheKind) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TextureManager& t = TextureManager::GetInstance();
  const char* names[4] = {"show.pvr", "hide.pvr", "Decorator_Arrow.pvr", "Decorator_Box.pvr"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(logic->textures[static_cast<std::size_t>(i)], nullptr) << names[i];
    EXPECT_EQ(logic->textures[static_cast<std::size_t>(i)], t.GetTexture(names[i], true)) << names[i];
    for (int j = 0; j < i; ++j) EXPECT_NE(logic->textures[static_cast<std::size_t>(i)], logic->textures[static_cast<std::size_t>(j)]);
  }
  // As configured: the Left section offers boxes.
  EXPECT_EQ(IconOf(*radial, S::Left), t.GetTexture("Decorator_Box.pvr", true));
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Box Mode");
  for (bool showing : {true, false}) {
    for (bool box : {false, true}) {
      SCOPED_TRACE(std::string(showing ? "shown" : "hidden") + (box ? ", boxes" : ", arrows"));
      decorations->SetIsShowingDecorations(showing);
      logic->SetBoxMode(box);
      SetButton(IController::Touchpad, IController::k_pressed);
      EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad)) << "the touchpad goes on to the menu";
      SetButton(IController::Touchpad, 0);
      EXPECT_EQ(IconOf(*radial, S::Up), t.GetTexture(showing ? "hide.pvr" : "show.pvr", true));
      EXPECT_EQ(radial->GetSectionLabel(S::Up), showing ? "Hide Decorations" : "Show Decorations");
      EXPECT_EQ(IconOf(*radial, S::Left), t.GetTexture(box ? "Decorator_Arrow.pvr" : "Decorator_Box.pvr", true));
      EXPECT_EQ(radial->GetSectionLabel(S::Left), box ? "Arrow Mode" : "Box Mode");

      const int mode = logic->mode;
      ChooseSection(*radial, m_controller, S::Up);
      EXPECT_EQ(decorations->GetIsShowingDecorations(), !showing);
      EXPECT_EQ(logic->mode, mode) << "show/hide changes no mode";
      // Chosen again before the next press it sets the same.
      ChooseSection(*radial, m_controller, S::Up);
      EXPECT_EQ(decorations->GetIsShowingDecorations(), !showing);
      ChooseSection(*radial, m_controller, S::Left);
      EXPECT_EQ(logic->boxMode, !box);
      EXPECT_EQ(logic->mode, box ? DecoratorToolLogic::ArrowIdle : DecoratorToolLogic::BoxIdle);
      EXPECT_EQ(decorations->GetIsShowingDecorations(), !showing);
    }
  }
}

TEST_F(DecoratorToolTest, ShowAndHideActOnABoundAttachedProjectToo) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  DecoratorToolManager* other = attached->GetDecoratorToolManager();
  ASSERT_NE(other, nullptr);
  for (bool bound : {true, false}) {
    for (bool showing : {true, false}) {
      SCOPED_TRACE(std::string(bound ? "bound" : "not bound") + (showing ? ", shown" : ", hidden"));
      attached->SetIsBound(bound);
      attached->SetIsCurrent(false);
      ASSERT_EQ(m_core->HasBoundProject(), bound);
      decorations->SetIsShowingDecorations(showing);
      other->SetIsShowingDecorations(showing);
      EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
      ChooseSection(*radial, m_controller, S::Up);
      EXPECT_EQ(decorations->GetIsShowingDecorations(), !showing);
      EXPECT_EQ(other->GetIsShowingDecorations(), bound ? !showing : showing);
    }
  }
}

// The Up section filled for a project that has closed does nothing, with no
// project and to the next one (even one at the closed one's address);
// filled again by a touchpad press it acts on that one.
TEST_F(DecoratorToolTest, TheShowSectionOfAClosedProjectLeavesTheNextAlone) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  decorations->SetIsShowingDecorations(true);
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
  m_app.CloseOpenedProject();
  m_project = nullptr;
  // The hand's tool is updated every frame, also while no project is open;
  // the next project may take the closed one's address.
  logic->Update(k_frame);
  ChooseSection(*radial, m_controller, S::Up);
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  ASSERT_TRUE(decorations->GetIsShowingDecorations());
  ChooseSection(*radial, m_controller, S::Up);
  EXPECT_TRUE(decorations->GetIsShowingDecorations()) << "the closed project's section hid the new project's";
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Touchpad));
  ChooseSection(*radial, m_controller, S::Up);
  EXPECT_FALSE(decorations->GetIsShowingDecorations());
}

// ---- the panel's colour ----------------------------------------------------

// A colour chosen in the panel colours only what is placed afterwards; the
// colour already shown changes nothing.
TEST_F(DecoratorToolTest, AColourChosenInThePanelColoursOnlyLaterDecorations) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  std::vector<Json::Value> arrows, boxes;
  arrows.push_back(PlaceFromTo(glm::vec3(0.0f), k_tenCentimetres, 0));
  SendMenu("select_decorator_color", "3");
  EXPECT_EQ(scene->GetColorIndex(), 3);
  EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
  arrows.push_back(PlaceFromTo(glm::vec3(2.0f, 0.0f, 0.0f), k_tenCentimetres, 1));
  logic->SetBoxMode(true);
  SendMenu("select_decorator_color", "6");
  boxes.push_back(PlaceFromTo(glm::vec3(-2.0f, 0.0f, 0.0f), k_tenCentimetres, 0));
  // The panel's shown colour again: nothing, not even a selection.
  scene->SetColor(1);
  SendMenu("select_decorator_color", "6");
  EXPECT_EQ(scene->GetColorIndex(), 1);
  EXPECT_EQ(logic->mode, DecoratorToolLogic::BoxIdle);
  boxes.push_back(PlaceFromTo(glm::vec3(-2.0f, 2.0f, 0.0f), k_tenCentimetres, 1));
  ASSERT_EQ(arrows[0]["colour"].asInt(), 0);
  ASSERT_EQ(arrows[1]["colour"].asInt(), 3);
  ASSERT_EQ(boxes[0]["colour"].asInt(), 6);
  ASSERT_EQ(boxes[1]["colour"].asInt(), 1);
  ExpectStored(arrows, boxes);
  logic->SetBoxMode(false);
}

// ---- faults ------------------------------------------------------------------

// A scale of 0 or NaN divides the radius by zero: nothing is started or
// stored, and the tool says so once.
TEST_F(DecoratorToolTest, AScaleThatIsNoSizeStartsNothingAndWarnsOnce) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TestSupport::LogCapture log;
  for (float scale : {0.0f, k_nan}) {
    for (bool box : {false, true}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + (box ? ", box" : ", arrow"));
      logic->SetBoxMode(box);
      // Aimed at scale 1, then the scale goes.
      Place(Placement{});
      Aim(glm::vec3(-1.0f, 2.0f, 0.5f));
      Placement bad;
      bad.scale = scale;
      Place(bad);
      Click();
      EXPECT_EQ(logic->mode, box ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle) << "started";
      EXPECT_FALSE(scene->placingArrow || scene->placingBox);
      Move(k_tenCentimetres);
      Click();
      Frames(2);
    }
  }
  logic->SetBoxMode(false);
  EXPECT_TRUE(decorations->GetArrowContainer().empty());
  EXPECT_TRUE(decorations->GetBoxContainer().empty());
  Place(Placement{});
  ExpectStored({}, {});
  EXPECT_EQ(log.Count("Decorator tool: the project is shown at a scale of"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("Decorator tool: the project is shown at a scale of 0")) << log.Text();
  // The scale back: placing works again.
  const Json::Value arrow = PlaceFromTo(glm::vec3(0.5f), k_tenCentimetres, 0);
  ExpectStored({arrow}, {});
}

// A placement started at scale 1 whose scale is lost before the second
// click stores nothing, with the one warning.
TEST_F(DecoratorToolTest, AScaleLostBeforeTheSecondClickStoresNothingAndWarnsOnce) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TestSupport::LogCapture log;
  for (float scale : {0.0f, k_nan, 0.0f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Place(Placement{});
    Aim(glm::vec3(1.0f, 1.0f, 1.0f));
    Click();
    ASSERT_EQ(logic->mode, DecoratorToolLogic::PlacingArrow);
    Move(k_tenCentimetres);
    Placement bad;
    bad.scale = scale;
    Place(bad);
    Click();
    EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
    EXPECT_FALSE(scene->placingArrow);
  }
  EXPECT_TRUE(decorations->GetArrowContainer().empty());
  Place(Placement{});
  ExpectStored({}, {});
  EXPECT_EQ(log.Count("Decorator tool: the project is shown at a scale of"), 1u) << log.Text();
}

// A pose that is no number gives no tip: a press starts nothing, a second
// click stores nothing, the selection picks nothing, and nothing breaks.
TEST_F(DecoratorToolTest, ATipThatIsNoNumberStartsAndStoresNothing) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  for (bool box : {false, true}) {
    SCOPED_TRACE(box ? "box" : "arrow");
    logic->SetBoxMode(box);
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(glm::vec3(k_nan, 0.5f, 1.0f));
    Click();
    EXPECT_EQ(logic->mode, box ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle);
    EXPECT_FALSE(scene->placingArrow || scene->placingBox);
    // Started at a real tip, finished at none.
    Aim(glm::vec3(1.0f));
    Click();
    ASSERT_TRUE(scene->placingArrow || scene->placingBox);
    m_controller->SetPosition(glm::vec3(0.2f, k_nan, 0.0f));
    Frames(2);
    Click();
    Frames(2);
  }
  logic->SetBoxMode(false);
  EXPECT_TRUE(decorations->GetArrowContainer().empty());
  EXPECT_TRUE(decorations->GetBoxContainer().empty());
  // The selection with no tip selects and deletes nothing.
  decorations->PushArrow(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), glm::vec4(0.0f, 1.0f, 0.0f, 1.0f), 0.5f,
                         glm::ivec4(1, 2, 3, 255));
  ASSERT_TRUE(Grip(true));
  m_controller->SetPosition(glm::vec3(k_nan));
  Frames(3);
  EXPECT_TRUE(PressTrigger());
  ReleaseTrigger();
  Grip(false);
  EXPECT_EQ(decorations->GetArrowContainer().size(), 1u);
  decorations->ClearArrows();
  // And a real tip afterwards places as ever.
  const Json::Value arrow = PlaceFromTo(glm::vec3(0.5f), k_tenCentimetres, 0);
  ExpectStored({arrow}, {});
}

// Without a project nothing is consumed and the mode is reset every frame
// (to the arrow selection while the grip holds a selection).
TEST_F(DecoratorToolTest, WithoutAProjectNothingIsConsumedAndTheModeResets) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  Aim(glm::vec3(0.0f));
  for (std::uint32_t button : {IController::Trigger, IController::Touchpad, IController::Grip, IController::Menu}) {
    SetButton(static_cast<int>(button), IController::k_pressed);
    EXPECT_FALSE(logic->OnPress(m_controller, nullptr, button)) << button;
    SetButton(static_cast<int>(button), 0);
    EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, button)) << button;
  }
  EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
  struct Case {
    const char* name;
    int mode;
    bool grip;
    int after;
  };
  const Case cases[] = {{"placing a box", DecoratorToolLogic::PlacingBox, false, DecoratorToolLogic::ArrowIdle},
                        {"box idle", DecoratorToolLogic::BoxIdle, false, DecoratorToolLogic::ArrowIdle},
                        {"selecting from boxes, grip held", DecoratorToolLogic::SelectingFromBoxes, true,
                         DecoratorToolLogic::SelectingFromArrows},
                        {"selecting from boxes, grip let go", DecoratorToolLogic::SelectingFromBoxes, false,
                         DecoratorToolLogic::ArrowIdle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logic->mode = c.mode;
    logic->boxMode = true;
    logic->secondPress = true;
    logic->justStarted = true;
    logic->holdTime = 0.5f;
    scene->placingBox = true;
    SetButton(IController::Grip, c.grip ? IController::k_pressed : 0);
    Frames(1);
    EXPECT_EQ(logic->mode, c.after);
    EXPECT_FALSE(logic->boxMode);
    EXPECT_FALSE(logic->secondPress);
    EXPECT_FALSE(logic->justStarted);
    EXPECT_EQ(logic->holdTime, 0.0f);
    EXPECT_FALSE(scene->placingBox);
    EXPECT_TRUE(m_controller->pulses.empty());
  }
  SetButton(IController::Grip, 0);
  // The kind switch does nothing without a project.
  logic->mode = DecoratorToolLogic::ArrowIdle;
  logic->toggleKind();
  EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
}

}  // namespace
