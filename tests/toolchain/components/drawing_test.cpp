// The drawing tool's hand in a started application, with a converted 64³
// UINT16 project (voxel size (0.5, 0.5, 2)) opened by path and placed in a
// turned and moved room: scripted paths drawn with the trigger held, the
// eraser on the grip, the brush wheel, the radial sections (undo, redo,
// clear, swap brush, and the colour steps of a session or a narration
// recording), each step's store read back with LevelDB's Python binding
// and compared with the numpy model of scripts/drawing_model.py (the tip
// and the direction from the controller's pose and the placement, the
// nodes, strokes and erasures the tool's table makes), together with the
// nodes handed to the session, the manager's stroke preview and the brush
// preview in the geometry renderer's queues; and the faults: a scale that
// is no size, a tip that is no number, a "drawings" record damaged by
// another program, no project, and the icons rewritten every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

using IController = VF::VR::IController;
namespace S = RadialSection;
using namespace PlacedProject;

constexpr const char* k_model = "drawing_model.py";
const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr int k_eraser = 7;
constexpr std::uint32_t k_drawingItem = 526;

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 1.0f;
};

Json::Value PlacementJson(const Placement& p) {
  Json::Value out(Json::objectValue);
  out["position"] = Vec(p.position);
  out["axis"] = Vec(p.axis);
  out["angle"] = p.angle;
  out["scale"] = Number(p.scale);
  return out;
}

// The controller's orientation: a slanted turn, turned further by `t`
// about another axis, so that each node of a path gets its own direction.
glm::mat4 PoseAt(float t) {
  return glm::rotate(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f))), t,
                     glm::normalize(glm::vec3(0.2f, 1.0f, 0.3f)));
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

Json::Value NodeJson(const DrawingManager::DrawingNode& n) {
  Json::Value row(Json::arrayValue);
  for (int i = 0; i < 3; ++i) row.append(Number(n.position[i]));
  for (int i = 0; i < 3; ++i) row.append(Number(n.normal[i]));
  for (int i = 0; i < 3; ++i) row.append(Number(n.color[i]));
  row.append(Number(n.size));
  row.append(static_cast<int>(n.strokeId));
  row.append(n.command);
  row.append(n.brushMode);
  return row;
}

class DrawingToolTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // Voxels shown as stored: one data unit is `scale` room units along
    // every axis.
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("DrawingTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<DrawingToolLogic>();
    radial = m_tool->GetComponent<RadialMenuComponent>();
    handler = dynamic_cast<DrawingToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(handler, nullptr);
    client = m_core->GetMultiplayerClient();
    narration = m_core->GetNarrationPlayer();
    renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(narration, nullptr);
    ASSERT_NE(renderer, nullptr);
    hand = m_tool->rightHand;
    FixRoom();
  }
  void TearDown() override {
    if (client != nullptr) {
      client->SetState(0);
      client->SetUserId(-1);
    }
    if (narration != nullptr) NarrationPlayerProbe::SetState(narration, 0);
    if (m_core != nullptr) KeyFrameManagerProbe::Reset(*m_core->GetKeyFrameManager());
    ApplicationGlTest::TearDown();
  }

  // A 64³ UINT16 volume of one brick written as conversion writes it; with
  // `store` set, its metadata store is left closed in its folder (opening
  // takes it up from there) and its path returned in `store`.
  std::filesystem::path WriteVolume(const std::string& name, std::string* store = nullptr) {
    return PlacedProject::WriteVolume(m_dir / name, k_voxelSize, Ramp(), store);
  }

  VoxelProject* OpenPlaced(const Placement& placement, const std::filesystem::path& path = {}) {
    const std::filesystem::path main = path.empty() ? WriteVolume("main") : path;
    if (OpenArrived(main) == nullptr) return nullptr;
    EXPECT_EQ(m_core->GetCurrentProject(), m_project);
    Place(placement);
    EXPECT_EQ(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
    FixRoom();
    drawings = m_project->GetDrawingManager();
    EXPECT_NE(drawings, nullptr);
    return m_project;
  }

  void Place(const Placement& placement) {
    m_placement = placement;
    PlaceProject(m_project, placement);
  }

  // The controller held so that its pointer tip is at data point d (found
  // from the placement's numbers, not from the project), in the current
  // pose.
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = glm::vec3(PlacementMatrix(m_placement) * glm::vec4(d, 1.0f));
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(m_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(m_pose[2]));
  }

  void SetButton(int button, std::int32_t state) { m_controller->SetButton(button, state); }
  bool Held(int button) const {
    return (m_controller->buttons.at(static_cast<std::size_t>(button)) & IController::k_pressed) != 0;
  }
  bool Sharing() const { return client->GetState() == 2 || narration->GetState() == NarrationPlayer::k_recording; }

  // ---- the steps and the model -----------------------------------------
  void BeginModel() {
    m_request = Json::Value(Json::objectValue);
    m_request["placement"] = PlacementJson(m_placement);
    m_request["world"]["angle"] = k_worldAngle;
    m_request["world"]["translation"] = Vec(k_worldShift);
    m_request["experiment"] = "default";
    m_request["brush"] = logic->brushSize;
    m_request["brushMode"] = drawings->GetBrushMode(hand);
    // Where a case goes on from an earlier one's tool.
    m_request["strokeId"] = logic->strokeId;
    m_request["last"] = Vec(logic->lastNodePosition);
    m_request["colour"] = drawings->GetColorIndex(hand);
    m_request["chosen"] = drawings->GetSavedColorIndex(hand);
    m_request["steps"] = Json::Value(Json::arrayValue);
    client->ClearSentUpdateItems();
  }

  Json::Value LocalJson() {
    Json::Value out(Json::arrayValue);
    for (const DrawingManager::Stroke& stroke : drawings->GetCurrentUserDrawing()) {
      Json::Value s(Json::arrayValue);
      for (const DrawingManager::DrawingNode& n : stroke) s.append(NodeJson(n));
      out.append(s);
    }
    return out;
  }

  // The step just taken, with the controller as it is and what the engine
  // holds after it.
  Json::Value& AddStep(const std::string& name, const std::string& op, const std::string& expect) {
    Json::Value step(Json::objectValue);
    step["name"] = name;
    step["op"] = op;
    if (!expect.empty()) step["expect"] = expect;
    step["position"] = Vec(m_controller->GetPosition());
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) step["pose"].append(m_pose[col][row]);
    step["trigger"] = Held(IController::Trigger);
    step["grip"] = Held(IController::Grip);
    step["sharing"] = Sharing();
    step["session"] = client->IsActiveState();
    const KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
    step["capturing"] = keyFrames.GetIsCapturing() || keyFrames.GetIsCapturingPreview();
    if (m_snapshotEachStep) step["store"] = SnapshotStore();
    step["local"] = LocalJson();
    // The stand-in records what it sends only in a session.
    if (client->IsActiveState()) {
      step["sent"] = Json::Value(Json::arrayValue);
      for (const std::string& item : client->GetSentUpdateItems()) {
        std::uint32_t type = 0;
        if (item.size() >= 4) std::memcpy(&type, item.data(), 4);
        if (type == k_drawingItem) step["sent"].append(Hex(item));
      }
    }
    client->ClearSentUpdateItems();
    return m_request["steps"].append(step);
  }

  // One update with the tip at d, the pose turned a little further; the
  // manager's frame geometry and the renderer's queues are those of this
  // update alone.
  Json::Value& Update(const std::string& name, const glm::vec3& d, const std::string& expect, float dt = 0.016f) {
    m_turn += 0.15f;
    m_pose = PoseAt(m_turn);
    Aim(d);
    drawings->ClearFrameGeometry();
    renderer->Clear(false);
    const int notch = logic->wheel.notch[0];
    logic->Update(dt);
    if (logic->wheel.notch[0] != notch && logic->wheel.turning) {
      Json::Value wheel(Json::objectValue);
      wheel["name"] = name + ": the wheel";
      wheel["op"] = "wheel";
      wheel["notch"] = logic->wheel.notch[0];
      m_request["steps"].append(wheel);
    }
    Json::Value& step = AddStep(name, "frame", expect);
    const int strokes = drawings->GetFrameStrokeCount();
    step["frame"] = Json::Value(Json::arrayValue);
    step["frameModes"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < strokes; ++i) {
      Json::Value list(Json::arrayValue);
      for (const DrawingManager::DrawingVertex& v : drawings->GetFrameVertices()[static_cast<std::size_t>(i)]) {
        Json::Value row(Json::arrayValue);
        for (int k = 0; k < 3; ++k) row.append(Number(v.position[k]));
        row.append(Number(v.size));
        for (int k = 0; k < 3; ++k) row.append(Number(v.normal[k]));
        for (int k = 0; k < 4; ++k) row.append(static_cast<int>(v.color[k]));
        list.append(row);
      }
      step["frame"].append(list);
    }
    for (std::int32_t mode : drawings->GetFrameBrushModes()) step["frameModes"].append(mode);
    Json::Value& queues = step["renderer"];
    queues["vertices"] = Json::Value(Json::arrayValue);
    for (const GeometryVertex& v : renderer->GetVertices()) {
      Json::Value row(Json::arrayValue);
      for (int k = 0; k < 3; ++k) row.append(Number(v.position[k]));
      row.append(Number(v.size));
      for (int k = 0; k < 4; ++k) row.append(static_cast<int>(v.colour[k]));
      queues["vertices"].append(row);
    }
    queues["rounded"] = Json::Value(Json::arrayValue);
    for (const BillboardRecord& plane : renderer->GetRoundedPlanes()) {
      queues["rounded"].append(plane.vertex);
      // The plane brush shows the hand's colour.
      EXPECT_EQ(plane.texture, drawings->GetColorTexture(hand)) << name;
      EXPECT_NE(plane.texture, nullptr) << name;
    }
    queues["boxes"] = Json::Value(Json::arrayValue);
    for (const GeometryBox& box : renderer->GetBoxes()) {
      Json::Value row(Json::arrayValue);
      for (int col = 0; col < 4; ++col)
        for (int r = 0; r < 4; ++r) row.append(Number(box.transform[col][r]));
      for (int k = 0; k < 4; ++k) row.append(static_cast<int>(box.colour[k]));
      queues["boxes"].append(row);
    }
    queues["boxIndices"] = Json::Value(Json::arrayValue);
    for (std::uint32_t i : renderer->GetBoxIndices()) queues["boxIndices"].append(i);
    return step;
  }

  static const char* ButtonName(int button) { return button == IController::Trigger ? "trigger" : "grip"; }
  void Press(const std::string& name, int button, const std::string& expect) {
    SetButton(button, IController::k_pressed);
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, static_cast<std::uint32_t>(button))) << name;
    AddStep(name, "press", expect)["button"] = ButtonName(button);
  }
  void Release(const std::string& name, int button, const std::string& expect) {
    SetButton(button, 0);
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, static_cast<std::uint32_t>(button))) << name;
    AddStep(name, "release", expect)["button"] = ButtonName(button);
  }
  void Section(const std::string& name, int section, const std::string& op) {
    ChooseSection(*radial, m_controller, section);
    AddStep(name, op, "");
  }
  // The panel's colour choice, as its radio group sends it.
  void ChooseColour(int index) {
    VF::BasicEvents::GUIAction event;
    event.action = "select_count_color";
    event.argument = std::to_string(index);
    handler->OnMenuEvent(event);
    AddStep("the panel chooses colour " + std::to_string(index), "colour", "")["index"] = index;
  }
  void Replace(const std::string& name, const Placement& placement) {
    Place(placement);
    AddStep(name, "placement", "")["placement"] = PlacementJson(placement);
  }

  // A whole stroke: the press at the first point, one update at each point,
  // the release.
  void DrawStroke(const std::string& name, const std::vector<glm::vec3>& points) {
    Press(name + ": press", IController::Trigger, "nothing");
    for (std::size_t i = 0; i < points.size(); ++i) Update(name + ": point " + std::to_string(i), points[i], "node");
    Release(name + ": release", IController::Trigger, "commit");
  }

  void ExpectModelAgrees() {
    const Json::Value answer = TestSupport::RunScriptOracle(k_model, "steps", m_request);
    const Json::Value& verdicts = answer["verdicts"];
    ASSERT_EQ(verdicts.size(), m_request["steps"].size()) << answer;
    for (const Json::Value& v : verdicts) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];
  }

  DrawingToolLogic* logic = nullptr;
  RadialMenuComponent* radial = nullptr;
  DrawingToolMenuHandler* handler = nullptr;
  MultiplayerClient* client = nullptr;
  NarrationPlayer* narration = nullptr;
  GeometryRenderer* renderer = nullptr;
  DrawingManager* drawings = nullptr;
  bool hand = true;
  Placement m_placement;
  glm::mat4 m_pose = PoseAt(0.0f);
  float m_turn = 0.0f;
  bool m_snapshotEachStep = true;
  Json::Value m_request;
};

// ---- strokes in the store ---------------------------------------------------

class DrawingPathTest : public DrawingToolTest, public testing::WithParamInterface<float> {};

// A path with steps under and over one data unit, a press and release on
// the spot, a second stroke starting within a unit of the first one's end,
// another colour and brush, and a release the tool never received.
TEST_P(DrawingPathTest, StrokesFollowTheScriptedPath) {
  Placement placement;
  placement.scale = GetParam();
  ASSERT_NE(OpenPlaced(placement), nullptr);
  const glm::vec3 p0(5.0f, 6.0f, 4.0f);
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  BeginModel();
  Update("before any press: no node", p0, "nothing");
  Press("the trigger pressed", IController::Trigger, "nothing");
  Update("the first point, far from the data origin", p0, "node");
  Update("0.6 units on: no node", p0 + 0.6f * x, "nothing");
  Update("1.2 units from the last node", p0 + 1.2f * x, "node");
  Update("0.8 units aside: no node", p0 + 1.2f * x + 0.8f * y, "nothing");
  Update("1.13 units from the last node", p0 + 1.2f * x + 0.8f * y + 0.8f * z, "node");
  const glm::vec3 end = p0 + 2.5f * x + 1.0f * y + 1.0f * z;
  Update("on again", end, "node");
  Release("the release commits", IController::Trigger, "commit");
  EXPECT_EQ(logic->strokeId, 1);

  Press("a press near the end", IController::Trigger, "nothing");
  Update("held on the spot", end + 0.3f * x, "nothing");
  Update("held on the spot again", end + 0.3f * x, "nothing");
  Release("released without moving: no stroke", IController::Trigger, "nothing");
  EXPECT_EQ(logic->strokeId, 1) << "a press without a node made a stroke";
  Update("after the release", end + 0.3f * x, "nothing");

  ChooseColour(3);
  Section("the brush swapped to the plane", S::Up, "swap");
  Press("a second stroke beside the first one's end", IController::Trigger, "nothing");
  Update("within a unit of the last node: no node", end + 0.5f * x, "nothing");
  Update("1.5 units from it", end + 1.5f * x, "node");
  Update("on", end + 1.5f * x - 1.3f * z, "node");
  // The release is lost: the update finds the trigger up.
  SetButton(IController::Trigger, 0);
  Update("the trigger found up", end + 1.5f * x - 2.6f * z, "node,commit");
  Release("the late release", IController::Trigger, "nothing");
  EXPECT_EQ(logic->strokeId, 2);

  ChooseColour(6);
  Section("the brush back to the cube", S::Up, "swap");
  DrawStroke("a violet cube stroke", {p0 - 3.0f * y, p0 - 4.5f * y, p0 - 4.5f * y + 2.0f * x});
  ExpectModelAgrees();
  ASSERT_EQ(drawings->GetCurrentUserDrawing().size(), 3u);
  // Brush 0.02 over the scale, whatever the scale.
  for (const DrawingManager::Stroke& s : drawings->GetCurrentUserDrawing())
    for (const DrawingManager::DrawingNode& n : s) EXPECT_FLOAT_EQ(n.size, 0.02f / GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawingPathTest, testing::Values(1.0f, 2.0f),
                         [](const testing::TestParamInfo<float>& info) {
                           return info.param == 1.0f ? std::string("One") : std::string("Two");
                         });

// ---- the eraser ---------------------------------------------------------------

class DrawingEraserTest : public DrawingToolTest, public testing::WithParamInterface<float> {};

// Strokes A to D, then a stroke E under way when the grip is pressed: the
// eraser takes strokes with a node closer than brush / scale to the tip
// (0.7 radii: erased; 1.3 radii: kept), two strokes near one tip go one per
// frame, E stays open, and the grip's release with the trigger held
// resumes E, committed at the trigger's release.
TEST_P(DrawingEraserTest, TheGripErasesNearStrokesAndTheStrokeResumes) {
  Placement placement;
  placement.scale = GetParam();
  ASSERT_NE(OpenPlaced(placement), nullptr);
  const float r = 0.02f / GetParam();
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const glm::vec3 a(10.0f, 10.0f, 10.0f), meet(10.0f, 16.0f, 10.0f), d(16.0f, 10.0f, 10.0f), e(20.0f, 20.0f, 20.0f);
  BeginModel();
  DrawStroke("stroke A", {a, a + 1.5f * x, a + 3.0f * x});
  DrawStroke("stroke B", {meet - 2.0f * y, meet + 0.5f * r * x});
  DrawStroke("stroke C", {meet + 2.0f * y, meet - 0.5f * r * x});
  DrawStroke("stroke D", {d, d + 1.5f * z});
  Press("stroke E: press", IController::Trigger, "nothing");
  Update("stroke E: a node", e, "node");
  Update("stroke E: a second node", e + 1.5f * x, "node");
  const std::int16_t id = logic->strokeId;
  Press("the grip: the eraser", IController::Grip, "nothing");
  EXPECT_EQ(drawings->GetColorIndex(hand), k_eraser);
  EXPECT_EQ(drawings->GetSavedColorIndex(hand), 0);
  Update("0.7 radii from A's middle node", a + 1.5f * x + 0.7f * r * y, "erase:1");
  Update("1.3 radii from D's last node: kept", d + 1.5f * z + 1.3f * r * x, "nothing");
  Update("0.95 radii from D's first node", d - 0.95f * r * z, "erase:1");
  Update("B and C both near: B goes", meet, "erase:1");
  Update("C, now in B's place, goes next frame", meet, "erase:1");
  Update("nothing left near", meet, "nothing");
  EXPECT_FALSE(logic->stroke.empty()) << "the eraser committed the stroke in progress";
  Release("the grip let go, the trigger held", IController::Grip, "nothing");
  EXPECT_EQ(drawings->GetColorIndex(hand), 0);
  Update("stroke E resumes", e + 3.0f * x, "node");
  Release("the trigger's release commits E", IController::Trigger, "commit");
  EXPECT_EQ(logic->strokeId, static_cast<std::int16_t>(id + 1));
  // A grip release the tool never received: the next update brings the
  // colour back.
  ChooseColour(4);
  Press("the grip again", IController::Grip, "nothing");
  SetButton(IController::Grip, 0);
  Update("the grip found up", e, "nothing");
  EXPECT_EQ(drawings->GetColorIndex(hand), 4);
  ExpectModelAgrees();
  ASSERT_EQ(drawings->GetCurrentUserDrawing().size(), 1u);
  EXPECT_EQ(drawings->GetCurrentUserDrawing()[0].size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawingEraserTest, testing::Values(1.0f, 2.0f),
                         [](const testing::TestParamInfo<float>& info) {
                           return info.param == 1.0f ? std::string("One") : std::string("Two");
                         });

// ---- the brush wheel --------------------------------------------------------

// A finger circling on the touchpad while a stroke is drawn: each notch
// reached gives (n + 1) x 0.005, from 0.005 at the first to 0.1 at the
// last; the brush preview and the next node take it in the same frame and
// earlier nodes keep theirs.
TEST_F(DrawingToolTest, TheWheelSetsTheBrushForThePreviewAndTheNextNodes) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  m_snapshotEachStep = false;
  EXPECT_FLOAT_EQ(logic->brushSize, 0.02f);
  EXPECT_FLOAT_EQ(logic->previewSize, 0.02f);
  BeginModel();
  float angle = 0.0f;
  m_controller->axes[0] = 0.9f * glm::vec2(std::cos(angle), std::sin(angle));
  EXPECT_TRUE(logic->OnTouch(m_controller, nullptr, IController::Touchpad));
  Update("touched: the size stays", glm::vec3(30.0f), "nothing");
  EXPECT_FLOAT_EQ(logic->brushSize, 0.02f);
  Press("the trigger", IController::Trigger, "nothing");
  glm::vec3 tip(3.0f, 3.0f, 3.0f);
  int lowest = 100, highest = -1;
  auto turn = [&](float step, int frames) {
    for (int f = 0; f < frames; ++f) {
      angle += step;
      m_controller->axes[0] = 0.9f * glm::vec2(std::cos(angle), std::sin(angle));
      tip += glm::vec3(1.1f, 0.3f, 0.0f);
      const int before = logic->wheel.notch[0];
      Update("turning, frame " + std::to_string(f), tip, "node");
      const int n = logic->wheel.notch[0];
      if (n != before) {
        EXPECT_FLOAT_EQ(logic->brushSize, static_cast<float>(n + 1) * 0.005f) << "notch " << n;
        EXPECT_FLOAT_EQ(logic->previewSize, logic->brushSize) << "notch " << n;
        ASSERT_FALSE(logic->stroke.empty());
        EXPECT_FLOAT_EQ(logic->stroke.back().size, logic->brushSize);
      }
      lowest = std::min(lowest, n);
      highest = std::max(highest, n);
    }
  };
  turn(0.3f, 70);  // past the last notch
  EXPECT_EQ(highest, 19);
  EXPECT_FLOAT_EQ(logic->brushSize, 0.1f);
  turn(-0.3f, 75);  // back past the first
  EXPECT_EQ(logic->wheel.notch[0], 0);
  EXPECT_FLOAT_EQ(logic->brushSize, 0.005f);
  Release("the release", IController::Trigger, "commit");
  EXPECT_TRUE(logic->OnUntouch(m_controller, nullptr, IController::Touchpad));
  // Lifted, the dial settles; the size does not follow a notch it was not
  // turned to.
  for (int f = 0; f < 5; ++f) Update("lifted", glm::vec3(30.0f), "nothing", 0.1f);
  EXPECT_FLOAT_EQ(logic->brushSize, 0.005f);
  AddStep("the stored stroke", "none", "nothing")["store"] = SnapshotStore();
  ExpectModelAgrees();
  // Every size of the wheel went into a node.
  std::vector<float> sizes;
  for (const DrawingManager::DrawingNode& n : drawings->GetCurrentUserDrawing().at(0)) sizes.push_back(n.size);
  for (int n = 0; n < 20; ++n)
    EXPECT_NE(std::find_if(sizes.begin(), sizes.end(),
                           [n](float s) { return std::fabs(s - static_cast<float>(n + 1) * 0.005f) < 1e-6f; }),
              sizes.end())
        << "no node of size " << (n + 1) * 0.005f;
}

// ---- the radial sections ----------------------------------------------------

TEST_F(DrawingToolTest, TheSectionsUndoRedoAndClearTheStoredDrawing) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TextureManager& t = TextureManager::GetInstance();
  const char* names[5] = {"previous_icon.pvr", "next_icon.pvr", "x.pvr", "stopIcon.pvr", "singleVolume.pvr"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(logic->textures[static_cast<std::size_t>(i)], nullptr) << names[i];
    EXPECT_EQ(logic->textures[static_cast<std::size_t>(i)], t.GetTexture(names[i], true)) << names[i];
  }
  BeginModel();
  Update("the first update", glm::vec3(40.0f), "nothing");
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Swap Brush");
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Undo");
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Redo");
  EXPECT_EQ(radial->GetSectionLabel(S::Down), "Clear");
  EXPECT_EQ(IconOf(*radial, S::Left), t.GetTexture("previous_icon.pvr", true));
  EXPECT_EQ(IconOf(*radial, S::Right), t.GetTexture("next_icon.pvr", true));
  EXPECT_EQ(IconOf(*radial, S::Down), t.GetTexture("x.pvr", true));
  // The cube brush of a new project shows the cube's icon.
  EXPECT_EQ(drawings->GetBrushMode(hand), 1);
  EXPECT_EQ(IconOf(*radial, S::Up), t.GetTexture("singleVolume.pvr", true));

  const glm::vec3 x(1, 0, 0), y(0, 1, 0);
  DrawStroke("s1", {glm::vec3(2.0f), glm::vec3(2.0f) + 1.5f * x});
  DrawStroke("s2", {glm::vec3(6.0f), glm::vec3(6.0f) + 1.5f * y});
  DrawStroke("s3", {glm::vec3(10.0f), glm::vec3(10.0f) + 1.5f * x, glm::vec3(10.0f) + 3.0f * x});
  Section("undo: s3 goes", S::Left, "undo");
  Section("redo: s3 back", S::Right, "redo");
  Section("undo", S::Left, "undo");
  Section("undo again", S::Left, "undo");
  DrawStroke("s4 while s2 and s3 wait", {glm::vec3(14.0f), glm::vec3(14.0f) + 1.5f * y});
  Section("redo: s2 after s4", S::Right, "redo");
  Section("clear", S::Down, "clear");
  EXPECT_TRUE(drawings->GetCurrentUserDrawing().empty());
  Section("undo after clear: the whole drawing back", S::Left, "undo");
  EXPECT_EQ(drawings->GetCurrentUserDrawing().size(), 3u);
  Section("clear again", S::Down, "clear");
  Section("redo after clear: the whole drawing back", S::Right, "redo");
  for (int i = 0; i < 3; ++i) Section("undo to empty " + std::to_string(i), S::Left, "undo");
  Section("undo on empty: the redo stack at once", S::Left, "undo");
  Section("swap to the plane", S::Up, "swap");
  EXPECT_EQ(drawings->GetBrushMode(hand), 0);
  Update("the plane's icon", glm::vec3(40.0f), "nothing");
  EXPECT_EQ(IconOf(*radial, S::Up), t.GetTexture("stopIcon.pvr", true));
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Swap Brush");
  Section("swap to the cube", S::Up, "swap");
  Update("the cube's icon", glm::vec3(40.0f), "nothing");
  EXPECT_EQ(IconOf(*radial, S::Up), t.GetTexture("singleVolume.pvr", true));
  ExpectModelAgrees();
}

// In a session as a participant (client state 2) or while a narration is
// recorded (state 1), Left and Right step the colour; elsewhere they undo
// and redo. Down is Clear in every case.
TEST_F(DrawingToolTest, SessionsAndNarrationsOfferColourSteps) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TextureManager& t = TextureManager::GetInstance();
  struct Case {
    const char* name;
    int client;
    int narration;
    bool steps;
  };
  const Case cases[] = {
      {"alone", 0, 0, false},
      {"a participant", 2, 0, true},
      {"a narration recorded alone", 0, 1, true},
      {"the narrating host recording", 3, 1, true},
      {"the narrating host, no recording", 3, 0, false},
      {"a paused session", 4, 0, false},
      {"a narration played", 0, 2, false},
      {"a participant while a narration plays", 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->SetState(c.client);
    NarrationPlayerProbe::SetState(narration, c.narration);
    logic->Update(0.016f);
    EXPECT_EQ(radial->GetSectionLabel(S::Left), c.steps ? "Prev Color" : "Undo");
    EXPECT_EQ(radial->GetSectionLabel(S::Right), c.steps ? "Next Color" : "Redo");
    EXPECT_EQ(radial->GetSectionLabel(S::Down), "Clear");
    EXPECT_EQ(IconOf(*radial, S::Left), t.GetTexture("previous_icon.pvr", true));
    EXPECT_EQ(IconOf(*radial, S::Right), t.GetTexture("next_icon.pvr", true));
  }
  client->SetState(2);
  NarrationPlayerProbe::SetState(narration, 0);
  logic->Update(0.016f);
  // Colour 2 chosen; Next Color four times reaches 6, once more 7, and
  // the next frame brings back the chosen 2.
  VF::BasicEvents::GUIAction choose;
  choose.action = "select_count_color";
  choose.argument = "2";
  handler->OnMenuEvent(choose);
  for (int expected : {3, 4, 5, 6, 7}) {
    ChooseSection(*radial, m_controller, S::Right);
    EXPECT_EQ(drawings->GetColorIndex(hand), expected);
  }
  EXPECT_EQ(drawings->GetSavedColorIndex(hand), 2);
  logic->Update(0.016f);
  EXPECT_EQ(drawings->GetColorIndex(hand), 2) << "7 from Next Color outlived its frame";
  for (int expected : {1, 0, 7}) {
    ChooseSection(*radial, m_controller, S::Left);
    EXPECT_EQ(drawings->GetColorIndex(hand), expected);
  }
  logic->Update(0.016f);
  EXPECT_EQ(drawings->GetColorIndex(hand), 2);
  EXPECT_TRUE(drawings->GetCurrentUserDrawing().empty()) << "a colour step undid or redid";
}

// Every node reaches the session: the stroke's nodes always, the eraser's
// (kind 2, size the radius, at least 0.01 apart) only where the strokes
// are shared. The stand-in records what it sends in a session.
TEST_F(DrawingToolTest, NodesAndEraseNodesReachTheSession) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  m_snapshotEachStep = false;
  struct Case {
    const char* name;
    int client;
    int narration;
    int userId;
  };
  // Each draws into its own slot and erases there.
  const Case cases[] = {
      {"a participant", 2, 0, 3},
      {"the narrating host recording", 3, 1, 0},
      {"the narrating host, no recording: erasing is local", 3, 0, 0},
      {"the narrating host of session id 4 recording", 3, 1, 4},
      {"the narrating host of session id 4, no recording", 3, 0, 4},
  };
  const glm::vec3 x(1, 0, 0), y(0, 1, 0);
  glm::vec3 base(4.0f, 4.0f, 4.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->SetState(c.client);
    client->SetUserId(c.userId);
    NarrationPlayerProbe::SetState(narration, c.narration);
    BeginModel();
    drawings->SetCurrentUserDrawing({});
    DrawStroke(std::string(c.name) + ": a stroke", {base, base + 1.5f * x, base + 3.0f * x});
    DrawStroke(std::string(c.name) + ": another", {base + 3.0f * y, base + 3.0f * y + 1.5f * x});
    Press("the grip", IController::Grip, "nothing");
    Press("the trigger", IController::Trigger, "nothing");
    const bool shared = Sharing();
    const std::string send = shared ? "sendErase" : "";
    auto with = [&](const std::string& first) {
      if (send.empty()) return first.empty() ? std::string("nothing") : first;
      return first.empty() ? send : first + "," + send;
    };
    const glm::vec3 far = base + glm::vec3(0.0f, 10.0f, 0.0f);
    Update("the eraser far from any stroke", far, with(""));
    Update("moved 0.005: no erase node", far + 0.005f * x, "nothing");
    Update("moved 0.012 from the last sent", far + 0.012f * x, with(""));
    Update("not moved", far + 0.012f * x, "nothing");
    Update("onto the first stroke", base + 1.5f * x, with("erase:1"));
    Release("the trigger", IController::Trigger, "nothing");
    Release("the grip", IController::Grip, "nothing");
    ExpectModelAgrees();
    EXPECT_EQ(drawings->GetCurrentUserDrawing().size(), 1u);
    EXPECT_EQ(&drawings->GetCurrentUserDrawing(), &drawings->GetUserDrawing(c.userId));
    base += glm::vec3(0.0f, 0.0f, 5.0f);
  }
}

// ---- previews -----------------------------------------------------------------

// Without the trigger: the plane brush's three rounded planes at (−s, s/2),
// (s, s/2), (−s, −s/2) around the tip in the controller's frame, white
// and textured with the hand's colour; the cube's box of scale
// s x 0.57735056 in the hand's colour; nothing while key frames are
// captured.
TEST_F(DrawingToolTest, TheBrushPreviewFollowsTheTipPoseBrushAndColour) {
  Placement placement;
  placement.scale = 0.02f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  m_snapshotEachStep = false;
  BeginModel();
  KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
  int frame = 0;
  for (int brush : {0, 1}) {
    for (int colour : {0, 3, 6}) {
      ChooseColour(colour);
      if (drawings->GetBrushMode(hand) != brush) Section("swap", S::Up, "swap");
      for (int k = 0; k < 3; ++k) {
        const std::string name = "brush " + std::to_string(brush) + ", colour " + std::to_string(colour);
        Update(name, glm::vec3(3.0f * static_cast<float>(frame++), 5.0f, -2.0f), "nothing");
        EXPECT_EQ(renderer->GetRoundedPlanes().size(), brush == 0 ? 3u : 0u) << name;
        EXPECT_EQ(renderer->GetBoxes().size(), brush == 1 ? 1u : 0u) << name;
      }
    }
    // The eraser's white.
    Press("the grip", IController::Grip, "nothing");
    Update("the eraser's preview", glm::vec3(1.0f), "nothing");
    Release("the grip", IController::Grip, "nothing");
    for (int capture = 0; capture < 2; ++capture) {
      KeyFrameManagerProbe::SetCapturing(keyFrames, capture == 0);
      KeyFrameManagerProbe::SetCapturingPreview(keyFrames, capture == 1);
      Update("captured: no preview", glm::vec3(2.0f), "nothing");
      EXPECT_TRUE(renderer->GetVertices().empty());
      EXPECT_TRUE(renderer->GetBoxes().empty());
    }
    KeyFrameManagerProbe::Reset(keyFrames);
  }
  ExpectModelAgrees();
}

// The stroke under way is the manager's frame geometry of the frame: each
// node through the placement (positions, orientations, size times the
// scale, colours as bytes) and the first node's brush; committed, it is
// no longer the tool's to add.
TEST_F(DrawingToolTest, TheStrokeInProgressIsPreviewedThroughThePlacement) {
  Placement placement;
  placement.scale = 0.05f;
  ASSERT_NE(OpenPlaced(placement), nullptr);
  m_snapshotEachStep = false;
  BeginModel();
  ChooseColour(1);
  Press("press", IController::Trigger, "nothing");
  Update("one node", glm::vec3(3.0f), "node");
  EXPECT_EQ(drawings->GetFrameStrokeCount(), 1);
  Update("two nodes", glm::vec3(3.0f, 4.5f, 3.0f), "node");
  Section("swap the brush mid-stroke", S::Up, "swap");
  Update("three nodes, the first node's brush", glm::vec3(3.0f, 6.0f, 3.0f), "node");
  ASSERT_EQ(drawings->GetFrameBrushModes().size(), 1u);
  EXPECT_EQ(drawings->GetFrameBrushModes()[0], 1);
  Press("the grip", IController::Grip, "nothing");
  Update("erasing: no preview", glm::vec3(20.0f), "nothing");
  EXPECT_EQ(drawings->GetFrameStrokeCount(), 0);
  Release("the grip", IController::Grip, "nothing");
  Update("drawing again: the same stroke", glm::vec3(3.0f, 8.0f, 3.0f), "node");
  Release("release", IController::Trigger, "commit");
  Update("committed", glm::vec3(3.0f, 8.0f, 3.0f), "nothing");
  EXPECT_EQ(drawings->GetFrameStrokeCount(), 0);
  ExpectModelAgrees();
}

// ---- faults -------------------------------------------------------------------

// A tip that is no number makes no node, erases nothing and draws no brush.
TEST_F(DrawingToolTest, ATipThatIsNoNumberMakesAndErasesNothing) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  BeginModel();
  DrawStroke("a stroke", {glm::vec3(2.0f), glm::vec3(3.5f, 2.0f, 2.0f)});
  const glm::vec3 nowhere(k_nan, 2.0f, 2.0f);
  Press("press", IController::Trigger, "nothing");
  Update("a node", glm::vec3(10.0f), "node");
  Update("no number: no node", nowhere, "nothing");
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_TRUE(renderer->GetBoxes().empty());
  Update("a number again", glm::vec3(12.0f), "node");
  Press("the grip", IController::Grip, "nothing");
  Update("erasing where there is no number", nowhere, "nothing");
  Release("the grip", IController::Grip, "nothing");
  Release("release", IController::Trigger, "commit");
  ExpectModelAgrees();
  EXPECT_EQ(drawings->GetCurrentUserDrawing().size(), 2u);
}

// A scale of 0 or NaN would divide the node size and the erase radius by
// it: nothing is recorded or erased, with one warning; a usable scale
// draws again.
TEST_F(DrawingToolTest, AScaleThatIsNoSizeRecordsAndErasesNothingAndWarnsOnce) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  TestSupport::LogCapture log;
  BeginModel();
  const glm::vec3 p(3.0f, 3.0f, 3.0f);
  DrawStroke("a stroke", {p, p + glm::vec3(1.5f, 0.0f, 0.0f)});
  for (float scale : {0.0f, k_nan}) {
    const std::string s = std::isnan(scale) ? "NaN" : "0";
    Placement bad;
    bad.scale = scale;
    const Placement good = m_placement;
    Replace("scale " + s, bad);
    // The tip aimed as at scale 1.
    m_placement = good;
    Press("press at scale " + s, IController::Trigger, "nothing");
    Update("held at scale " + s, p + glm::vec3(0.0f, 5.0f, 0.0f), "nothing");
    Update("moved at scale " + s, p + glm::vec3(0.0f, 8.0f, 0.0f), "nothing");
    Press("the grip at scale " + s, IController::Grip, "nothing");
    Update("the eraser on the stroke at scale " + s, p, "nothing");
    Release("the grip at scale " + s, IController::Grip, "nothing");
    Release("release at scale " + s, IController::Trigger, "nothing");
    m_placement = bad;
    Replace("scale 1 again", good);
  }
  EXPECT_EQ(log.Count("Drawing tool: the project is shown at a scale of"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("Drawing tool: the project is shown at a scale of 0")) << log.Text();
  DrawStroke("drawing again", {p + glm::vec3(0.0f, 0.0f, 4.0f), p + glm::vec3(0.0f, 0.0f, 6.0f)});
  ExpectModelAgrees();
  EXPECT_EQ(drawings->GetCurrentUserDrawing().size(), 2u);
  EXPECT_EQ(logic->strokeId, 2);
}

// "drawings" written by another program before the project opens: the
// tool starts from an empty drawing, the damaged record and the project
// are named in one warning, and the first stroke is stored whole, the
// damaged bytes kept as they were under the record's copy key, which
// LevelDB's Python binding reads back. One application per case.
struct Damage {
  const char* name;
  std::string bytes;
};

std::vector<Damage> Damages() {
  const std::int32_t one = 1, many = 1000000, negative = -3;
  std::string cut(4 + 4 + 20, '\0');
  std::memcpy(cut.data(), &one, 4);
  std::memcpy(cut.data() + 4, &one, 4);
  std::string announced(12, '\x11');
  std::memcpy(announced.data(), &many, 4);
  std::string below(4, '\0');
  std::memcpy(below.data(), &negative, 4);
  return {{"ThreeBytes", std::string("\x01\x02\x03", 3)},
          {"ANodeCutShort", cut},
          {"AMillionStrokesAnnounced", announced},
          {"ANegativeCount", below}};
}

class DrawingDamagedRecordTest : public DrawingToolTest, public testing::WithParamInterface<int> {};

TEST_P(DrawingDamagedRecordTest, GivesAnEmptyDrawing) {
  const Damage c = Damages().at(static_cast<std::size_t>(GetParam()));
  std::string store;
  const std::filesystem::path volume = WriteVolume("damaged", &store);
  Json::Value put(Json::objectValue);
  put["path"] = store;
  put["key"] = "default::drawings";
  put["hex"] = Hex(c.bytes);
  TestSupport::RunScriptOracle(k_model, "put", put);
  TestSupport::LogCapture log;
  ASSERT_NE(OpenPlaced(Placement{}, volume), nullptr);
  EXPECT_TRUE(drawings->GetCurrentUserDrawing().empty()) << LocalJson();
  EXPECT_TRUE(log.Has("\"default::drawings\" is damaged")) << log.Text();
  EXPECT_EQ(log.Count("W: The drawings record "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"" + m_project->GetProjectFile().GetDBAccessor().GetPath().string() + "\"")) << log.Text();
  m_snapshotEachStep = false;
  BeginModel();
  DrawStroke("the first stroke", {glm::vec3(5.0f), glm::vec3(6.5f, 5.0f, 5.0f)});
  const std::string stored = SnapshotStore();
  AddStep("stored", "none", "nothing")["store"] = stored;
  ExpectModelAgrees();
  Json::Value request(Json::objectValue);
  request["path"] = stored;
  request["prefix"] = "default::drawings.damaged-";
  const Json::Value copies = TestSupport::RunScriptOracle(k_model, "copies", request)["copies"];
  ASSERT_EQ(copies.size(), 1u) << copies.toStyledString();
  const std::string key = copies.getMemberNames().front();
  EXPECT_TRUE(log.Has("\"" + key + "\"")) << log.Text();
  EXPECT_EQ(copies[key].asString(), Hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Records, DrawingDamagedRecordTest, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(Damages().at(static_cast<std::size_t>(info.param)).name);
                         });

TEST_F(DrawingToolTest, WithoutAProjectPressesAreConsumedAndNothingHappens) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  m_controller->SetPosition(glm::vec3(0.1f, 0.2f, 0.3f));
  for (std::uint32_t button : {IController::Trigger, IController::Grip}) {
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, button)) << button;
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, button)) << button;
  }
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Menu));
  SetButton(IController::Trigger, IController::k_pressed);
  EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
  renderer->Clear(false);
  logic->Update(0.016f);
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_TRUE(renderer->GetBoxes().empty());
  EXPECT_TRUE(logic->stroke.empty());
  // The sections do nothing.
  for (const std::function<void()>* f :
       {&logic->undo, &logic->redo, &logic->clear, &logic->swapBrush, &logic->nextColor, &logic->prevColor}) {
    ASSERT_TRUE(static_cast<bool>(*f));
    (*f)();
  }
  SetButton(IController::Trigger, 0);
}

// The sections rewritten every frame for 10,000 frames, switching between
// the colour steps and undo/redo: one icon material and one instance per
// section throughout.
TEST_F(DrawingToolTest, IconsRewrittenEveryFrameAddNoMaterial) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  logic->Update(0.016f);
  const VF::MaterialPtr material = radial->GetIconMaterial();
  const VF::MaterialInstancePtr left = radial->GetIconInstance(S::Left);
  const VF::MaterialInstancePtr right = radial->GetIconInstance(S::Right);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  const long uses = material.use_count();
  for (int frame = 0; frame < 10000; ++frame) {
    client->SetState((frame / 1000) % 2 == 0 ? 0 : 2);
    logic->Update(0.016f);
    if (radial->GetIconMaterial() != material || radial->GetIconInstance(S::Left) != left ||
        radial->GetIconInstance(S::Right) != right) {
      FAIL() << "frame " << frame << " made a new material or instance";
    }
  }
  EXPECT_EQ(material.use_count(), uses);
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Prev Color");
}

}  // namespace
