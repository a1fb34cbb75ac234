// The measuring tool's hand in a started application, with a converted
// project (voxel size (0.5, 0.5, 2)) opened by path and placed in a turned
// and moved room at scale 2: Trigger releases at scripted tips in both
// modes, with and without line segments and cut planes, the store read by
// LevelDB's Python binding against scripts/measuring_model.py's numpy tips
// from the poses and the placement (voxel units, float32 lengths, the angle
// within 4 ulp); the preview against the same model over update_oracle.py's
// two-tone lines; the three screens against screen_oracle.py; a drag of a
// stored anchor and its throttled publication; the drag that loses its
// point to a panel's delete; the Grip's delete; tips that are no number;
// and the tool without a project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/tabletscreenmodel.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using IController = VF::VR::IController;
// The saved configuration goes to a home of this program's own, not the
// machine user's.
const bool k_ownHome = TestSupport::UseProgramHome();
namespace S = RadialSection;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
// A slanted controller, so that its pointer is no axis of the room.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

// Three data points in the project (scale 2: 0.01 data units is 0.02 in
// the room, so none is near another).
const glm::vec3 k_tips[3] = {{0.01f, -0.02f, 0.03f}, {0.05f, 0.01f, -0.02f}, {-0.03f, 0.04f, 0.02f}};

double Length(const glm::vec3& a, const glm::vec3& b) {
  const glm::dvec3 d = glm::dvec3(a) - glm::dvec3(b);
  return std::sqrt(glm::dot(d, d));
}

double Degrees(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2) {
  const glm::dvec3 u = glm::normalize(glm::dvec3(ref1) - glm::dvec3(vertex));
  const glm::dvec3 v = glm::normalize(glm::dvec3(ref2) - glm::dvec3(vertex));
  return std::acos(glm::clamp(glm::dot(u, v), -1.0, 1.0)) * 180.0 / M_PI;
}

class MeasuringToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("measureLineSegments", false);
    m_settings.SetBool("measureWithinCutplanes", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("MeasuringTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<MeasuringToolLogic>();
    scene = dynamic_cast<MeasuringToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    handler = dynamic_cast<MeasuringToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(handler, nullptr);
    FixRoom();
  }

  MeasuringToolManager* OpenPlaced() {
    if (OpenVolumes(k_voxelSize, false) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    EXPECT_EQ(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
    FixRoom();
    manager = m_project->GetMeasuringToolManager();
    EXPECT_NE(manager, nullptr);
    return manager;
  }

  // The controller held so that its pointer tip is at data point d, found
  // from the placement's numbers; the tip the tool maps is then returned.
  glm::vec3 Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
    return logic->GetTipInProject();
  }

  void SetButton(int button, std::int32_t state) { m_controller->SetButton(button, state); }
  bool Press() {
    SetButton(IController::Trigger, IController::k_pressed);
    return logic->OnPress(m_controller, nullptr, IController::Trigger);
  }
  bool Release() {
    SetButton(IController::Trigger, 0);
    return logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  }
  // A press and release at data point d; the tip the tool mapped.
  glm::vec3 Click(const glm::vec3& d) {
    const glm::vec3 tip = Aim(d);
    EXPECT_TRUE(Press());
    EXPECT_TRUE(Release());
    return tip;
  }
  // The tool's own pulses (strength 2 on channel 0); the radial menu's
  // softer ones are not the tool's.
  std::size_t Pulses() const {
    std::size_t count = 0;
    for (const auto& pulse : m_controller->pulses)
      if (pulse.strength == MeasuringToolLogic::k_pulseStrength && pulse.axis == 0) ++count;
    return count;
  }

  // The controller as the python models read it: position and pose.
  Json::Value ControllerNow() const {
    Json::Value c(Json::objectValue);
    c["position"] = Vec(m_controller->GetPosition());
    const glm::mat4 pose = m_controller->GetOrientation();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) c["pose"].append(pose[col][row]);
    return c;
  }
  // The placement and the room as placed_room.py reads them.
  Json::Value ModelRequest() const {
    Json::Value request(Json::objectValue);
    request["voxelSize"] = Vec(k_voxelSize);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = m_placement.scale;
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    request["experiment"] = "default";
    return request;
  }
  void ExpectModelAgrees(const std::string& command, const Json::Value& request) {
    const Json::Value answer = TestSupport::RunScriptOracle("measuring_model.py", command, request);
    const Json::Value& verdicts = answer["verdicts"];
    ASSERT_EQ(verdicts.size(), request["cases"].size()) << answer;
    for (const Json::Value& v : verdicts) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];
  }

  Placement m_placement;
  MeasuringToolLogic* logic = nullptr;
  MeasuringToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  MeasuringToolMenuHandler* handler = nullptr;
  MeasuringToolManager* manager = nullptr;
};

// The placing table: {distance, angle} x {line segments off, on} x {no cut
// plane, the points on its kept side, on its cut side, a plane of zero
// normal}. Angles ignore both options; a refused point pulses and adds
// nothing; with line segments the second point stores one segment at once
// (two pulses: the finish and the release) and the third starts anew, which
// the finish then drops.
TEST_F(MeasuringToolLogicTest, ReleasesPlaceDistancesAndAnglesAsTheOptionsSay) {
  ASSERT_NE(OpenPlaced(), nullptr);
  Json::Value request = ModelRequest();
  enum Plane { None, Kept, Cut, ZeroNormal };
  for (const bool angleMode : {false, true}) {
    for (const bool segments : {false, true}) {
      for (const Plane plane : {None, Kept, Cut, ZeroNormal}) {
        SCOPED_TRACE(std::string(angleMode ? "angle" : "distance") + (segments ? ", segments" : "") +
                     ", plane " + std::to_string(plane));
        manager->ClearDistances();
        manager->ClearAngles();
        manager->SetAngleMode(angleMode);
        ConfigManager::SetBoolVariable("measureLineSegments", segments);
        ConfigManager::SetBoolVariable("measureWithinCutplanes", plane != None);
        OctreeDriver* octree = m_project->GetOctree();
        octree->ResetCutplane(false);
        octree->SelectCutplaneIndex(0);
        // Planes at x = xMax + 0.5 of the project (every tip is below it):
        // n = (-1, 0, 0) keeps the tips, n = (1, 0, 0) cuts them away.
        float xMax = -std::numeric_limits<float>::infinity();
        for (const glm::vec3& d : k_tips) xMax = std::max(xMax, Aim(d).x);
        const float at = xMax + 0.5f;
        if (plane == Kept) octree->SetCutPlaneObject(glm::vec4(-1.0f, 0.0f, 0.0f, at), false);
        if (plane == Cut) octree->SetCutPlaneObject(glm::vec4(1.0f, 0.0f, 0.0f, -at), false);
        if (plane == ZeroNormal) octree->SetCutPlaneObject(glm::vec4(0.0f, 0.0f, 0.0f, 0.7f), false);
        if (plane != None) {
          ASSERT_FALSE(octree->GetCutPlaneList().empty());
        }
        Json::Value modelCase(Json::objectValue);
        modelCase["name"] = std::string(angleMode ? "angle" : "distance") + (segments ? ", segments" : "") +
                            ", plane " + std::to_string(plane);
        modelCase["angle"] = angleMode;
        modelCase["segments"] = segments;
        modelCase["plane"] = Json::Value(Json::nullValue);
        const float planes[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, at}, {1, 0, 0, -at}, {0, 0, 0, 0.7f}};
        if (plane != None)
          for (const float v : planes[plane]) modelCase["plane"].append(v);
        modelCase["clicks"] = Json::Value(Json::arrayValue);

        const std::size_t pulsesBefore = Pulses();
        std::vector<glm::vec3> tips;
        for (const glm::vec3& d : k_tips) {
          tips.push_back(Click(d));
          modelCase["clicks"].append(ControllerNow());
        }
        for (const glm::vec3& t : tips) ASSERT_TRUE(std::isfinite(t.x + t.y + t.z));
        // The tool's tips are the data points up to the project's centre.
        EXPECT_NEAR(Length(tips[0], tips[1]), Length(k_tips[0], k_tips[1]), 1e-5);
        if (angleMode) {
          EXPECT_EQ(Pulses() - pulsesBefore, 3u);
          EXPECT_EQ(logic->m_anglePointCount, 0);
          const std::vector<MeasuringToolManager::AngleAnchor> angles = manager->GetAngles();
          ASSERT_EQ(angles.size(), 1u);
          EXPECT_EQ(angles[0].position, tips[1]);
          EXPECT_EQ(angles[0].ref1, tips[0]);
          EXPECT_EQ(angles[0].ref2, tips[2]);
          EXPECT_NEAR(angles[0].angle, Degrees(k_tips[0], k_tips[1], k_tips[2]), 1e-3);
          EXPECT_TRUE(manager->GetDistances().empty());
          modelCase["store"] = SnapshotStore();
          request["cases"].append(modelCase);
          continue;
        }
        logic->FinishMeasurement();
        modelCase["store"] = SnapshotStore();
        request["cases"].append(modelCase);
        const std::vector<MeasuringToolManager::Distance> distances = manager->GetDistances();
        if (plane == Cut) {
          EXPECT_TRUE(distances.empty());
          EXPECT_EQ(Pulses() - pulsesBefore, 4u);
          continue;
        }
        ASSERT_EQ(distances.size(), 1u);
        const std::size_t anchors = segments ? 2u : 3u;
        ASSERT_EQ(distances[0].size(), anchors);
        double travelled = 0.0;
        for (std::size_t a = 0; a < anchors; ++a) {
          EXPECT_EQ(distances[0][a].position, tips[a]);
          const double segment = a == 0 ? 0.0 : Length(k_tips[a], k_tips[a - 1]);
          travelled += segment;
          EXPECT_NEAR(distances[0][a].segmentLength, segment, 1e-5);
          EXPECT_NEAR(distances[0][a].cumulativeLength, travelled, 1e-5);
        }
        // Three releases and the finish; with segments also the finish at
        // the second point.
        EXPECT_EQ(Pulses() - pulsesBefore, segments ? 5u : 4u);
        EXPECT_EQ(logic->m_pointCount, 0);
        EXPECT_TRUE(logic->m_points.empty());
      }
    }
  }
  // The stored records, read back by LevelDB's Python binding, against the
  // tips numpy finds from the poses and the placement alone (voxel units).
  ExpectModelAgrees("place", request);
  // A release right after a finish places nothing: the ignore flag holds
  // until the next press.
  manager->SetAngleMode(false);
  Aim(k_tips[0]);
  Press();
  logic->FinishMeasurement();
  EXPECT_TRUE(Release());
  EXPECT_EQ(logic->m_pointCount, 0);
}

// A press within 0.01 of a stored anchor drags it: the world state is kept
// out, the polyline is measured again, the screen shows the dragged
// anchor's pair, and 90 frames of 1/90 s publish the list 18 times. The
// release stores it and the next release places nothing.
TEST_F(MeasuringToolLogicTest, DraggingAnAnchorRemeasuresItsPolylineAndPublishesAtItsOwnPace) {
  ASSERT_NE(OpenPlaced(), nullptr);
  std::vector<glm::vec3> tips;
  Json::Value clicks(Json::arrayValue);
  for (const glm::vec3& d : k_tips) {
    tips.push_back(Click(d));
    clicks.append(ControllerNow());
  }
  logic->FinishMeasurement();
  ASSERT_EQ(manager->GetDistances().size(), 1u);

  // 0.002 data units is 0.004 in the room: within reach of anchor 1.
  Aim(k_tips[1] + glm::vec3(0.002f, 0.0f, 0.0f));
  logic->Update(1.0f / 90.0f);
  ASSERT_EQ(manager->GetHoverSlot(true).kind, 1);
  ASSERT_EQ(manager->GetHoverSlot(true).anchor, 1);
  const std::size_t pulses = Pulses();
  EXPECT_TRUE(Press());
  EXPECT_TRUE(logic->m_grabbing);
  EXPECT_FALSE(manager->GetAcceptWorldState());
  EXPECT_EQ(Pulses(), pulses + 1);
  EXPECT_FLOAT_EQ(scene->GetTotalLength(), manager->GetDistances()[0][1].cumulativeLength);

  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  client->SetState(MultiplayerClient::Connected);
  client->ClearSentUpdateItems();
  const glm::vec3 moved = Aim(glm::vec3(0.06f, 0.03f, 0.0f));
  clicks[1] = ControllerNow();
  for (int frame = 0; frame < 90; ++frame) logic->Update(1.0f / 90.0f);
  EXPECT_EQ(client->GetSentUpdateItems().size(), 18u);
  client->SetState(MultiplayerClient::Idle);

  const MeasuringToolManager::Distance dragged = manager->GetDistances().at(0);
  ASSERT_EQ(dragged.size(), 3u);
  EXPECT_EQ(dragged[1].position, moved);
  EXPECT_NEAR(dragged[1].segmentLength, Length(moved, tips[0]), 1e-5);
  EXPECT_NEAR(dragged[2].segmentLength, Length(tips[2], moved), 1e-5);
  EXPECT_NEAR(dragged[2].cumulativeLength, Length(moved, tips[0]) + Length(tips[2], moved), 1e-5);
  EXPECT_FLOAT_EQ(scene->GetLocalLength(), dragged[1].segmentLength);
  EXPECT_FLOAT_EQ(scene->GetTotalLength(), dragged[1].cumulativeLength);

  EXPECT_TRUE(Release());
  EXPECT_FALSE(logic->m_grabbing);
  EXPECT_TRUE(manager->GetAcceptWorldState());
  EXPECT_EQ(scene->GetTotalLength(), 0.0f);
  // The store, read by LevelDB's Python binding, holds the polyline
  // through the moved tip as numpy measures it from the poses.
  Json::Value request = ModelRequest();
  Json::Value dragCase(Json::objectValue);
  dragCase["name"] = "the dragged polyline";
  dragCase["angle"] = false;
  dragCase["segments"] = false;
  dragCase["plane"] = Json::Value(Json::nullValue);
  dragCase["clicks"] = clicks;
  dragCase["labels"] = false;
  dragCase["store"] = SnapshotStore();
  request["cases"].append(dragCase);
  ExpectModelAgrees("place", request);
  // The store holds the moved anchor: a fresh load reads it back.
  MeasuringToolManager reloaded;
  reloaded.InjectDB(m_project->GetProjectFile().GetDBAccessor());
  ASSERT_EQ(reloaded.GetDistances().size(), 1u);
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(reloaded.GetDistances()[0][1].position[axis], moved[axis], 1e-5);
  // The release that ended the drag placed nothing.
  EXPECT_EQ(logic->m_pointCount, 0);
}

// The known fault: a drag whose measurement a panel deletes meanwhile must
// not write through a stale place (ASan sees any), nor store anything at
// its release; the world state is taken in again.
TEST_F(MeasuringToolLogicTest, ADragWhoseMeasurementIsDeletedEndsWithoutWriting) {
  ASSERT_NE(OpenPlaced(), nullptr);
  for (const glm::vec3& d : k_tips) Click(d);
  logic->FinishMeasurement();
  Aim(k_tips[2]);
  logic->Update(0.01f);
  ASSERT_EQ(manager->GetHoverSlot(true).kind, 1);
  ASSERT_TRUE(Press());
  ASSERT_TRUE(logic->m_grabbing);
  manager->DeleteDistance();
  Aim(glm::vec3(0.0f));
  for (int frame = 0; frame < 5; ++frame) logic->Update(0.02f);
  EXPECT_TRUE(manager->GetDistances().empty());
  EXPECT_TRUE(Release());
  EXPECT_TRUE(manager->GetDistances().empty());
  EXPECT_TRUE(manager->GetAcceptWorldState());
  MeasuringToolManager reloaded;
  reloaded.InjectDB(m_project->GetProjectFile().GetDBAccessor());
  EXPECT_TRUE(reloaded.GetDistances().empty());
}

// Grip held: the release deletes the hovered measurement; with nothing
// hovered only the distance in progress goes. A press with the grip held
// never drags. Tips that are no number add nothing.
TEST_F(MeasuringToolLogicTest, TheGripDeletesTheHoveredAndNoNumberAddsNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  for (const glm::vec3& d : k_tips) Click(d);
  logic->FinishMeasurement();
  Click(k_tips[0] + glm::vec3(0.0f, 0.0f, 0.04f));
  ASSERT_EQ(logic->m_pointCount, 1);

  // Nothing hovered: only the distance in progress is dropped.
  Aim(glm::vec3(-0.05f, -0.05f, -0.05f));
  logic->Update(0.01f);
  SetButton(IController::Grip, IController::k_pressed);
  EXPECT_TRUE(Press());
  EXPECT_FALSE(logic->m_grabbing);
  EXPECT_TRUE(Release());
  EXPECT_EQ(logic->m_pointCount, 0);
  EXPECT_EQ(manager->GetDistances().size(), 1u);

  // Hovering the stored one: the grip's release deletes it.
  SetButton(IController::Grip, 0);
  Aim(k_tips[1]);
  logic->Update(0.01f);
  ASSERT_EQ(manager->GetHoverSlot(true).kind, 1);
  SetButton(IController::Grip, IController::k_pressed);
  EXPECT_TRUE(Press());
  EXPECT_FALSE(logic->m_grabbing);
  EXPECT_TRUE(Release());
  EXPECT_TRUE(manager->GetDistances().empty());
  SetButton(IController::Grip, 0);

  // A pose that is no number, and a placement of scale 0.
  m_controller->SetPosition(glm::vec3(k_nan, 0.0f, 0.0f));
  EXPECT_TRUE(Press());
  EXPECT_TRUE(Release());
  logic->Update(0.01f);
  EXPECT_EQ(logic->m_pointCount, 0);
  m_project->GetTransformation()->SetScale(0.0f);
  Aim(k_tips[0]);
  EXPECT_TRUE(Press());
  EXPECT_TRUE(Release());
  logic->Update(0.01f);
  EXPECT_EQ(logic->m_pointCount, 0);
  EXPECT_TRUE(std::isfinite(scene->GetLocalLength()));
  EXPECT_TRUE(std::isfinite(scene->GetTotalLength()));
}

// The radial sections name what they do next; hiding stores a two-point
// distance without a pulse. Without a project: nothing is consumed, the
// callbacks do nothing and the screen reads "Load Project".
TEST_F(MeasuringToolLogicTest, RadialSectionsAndNoProject) {
  EXPECT_FALSE(Press());
  EXPECT_FALSE(Release());
  logic->FinishMeasurement();
  logic->ToggleAngleMode();
  logic->ToggleShowMeasurements();
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Measurements");
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Angle Mode");
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Finish Measurement");
  ASSERT_EQ(scene->ScreenLines().size(), 1u);
  EXPECT_EQ(scene->ScreenLines()[0].text, "Load Project");

  ASSERT_NE(OpenPlaced(), nullptr);
  EXPECT_EQ(IconOf(*radial, S::Up), logic->m_hideIcon);
  EXPECT_EQ(IconOf(*radial, S::Left), logic->m_angleIcon);
  EXPECT_EQ(IconOf(*radial, S::Right), logic->m_checkMarkIcon);
  Click(k_tips[0]);
  Click(k_tips[1]);
  const std::size_t pulses = Pulses();
  ChooseSection(*radial, m_controller, S::Up);
  EXPECT_FALSE(manager->IsVisible());
  EXPECT_EQ(manager->GetDistances().size(), 1u);
  EXPECT_EQ(Pulses(), pulses);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Show Measurements");
  EXPECT_EQ(IconOf(*radial, S::Up), logic->m_showIcon);

  ChooseSection(*radial, m_controller, S::Left);
  EXPECT_TRUE(manager->GetAngleMode());
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Distance Mode");
  EXPECT_EQ(IconOf(*radial, S::Left), logic->m_rulerIcon);
  // A press always shows the stored measurements again.
  Aim(glm::vec3(-0.05f));
  EXPECT_TRUE(Press());
  EXPECT_TRUE(manager->IsVisible());
}

// The preview as the renderer queues it, against a numpy model that finds
// every point from the poses and the placement alone and cuts each line as
// update_oracle.py's model of the two-tone line does: a distance of three
// points with the tip's line and the placed lines, an angle of one point
// (only the line to the tip) and of two (both lines and one label 0.01
// below the vertex with the atlas rectangle (49, 15, 24, 7) and the
// texture of numpy's "%.2f°").
TEST_F(MeasuringToolLogicTest, ThePreviewIsTheModelsTwoToneLinesPointsAndLabel) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(labels, nullptr);
  struct Queued {
    std::vector<GeometryVertex> lines;  // two vertices a segment
    std::vector<GeometryVertex> points;
    std::vector<BillboardRecord> billboards;
    std::vector<GeometryVertex> places;
  };
  std::vector<Queued> frames;
  Json::Value request = ModelRequest();
  request["dash"] = MeasuringToolLogic::k_dashLength;
  for (const int c : {0, 240, 15, 255}) request["colour"].append(c);
  // One frame with the tip at data point `at` after the placed points.
  const auto frame = [&](const std::string& name, bool angle, const Json::Value& placed, const glm::vec3& at) {
    renderer->Clear(false);
    Aim(at);
    logic->Update(0.01f);
    Queued q;
    const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
    for (const std::uint32_t i : renderer->GetLineIndices()) q.lines.push_back(vertices.at(i));
    for (const std::uint32_t i : renderer->GetPointIndices()) q.points.push_back(vertices.at(i));
    q.billboards = renderer->GetBillboards();
    for (const BillboardRecord& b : q.billboards) q.places.push_back(vertices.at(static_cast<std::size_t>(b.vertex)));
    frames.push_back(q);
    Json::Value c(Json::objectValue);
    c["name"] = name;
    c["angle"] = angle;
    c["placed"] = placed;
    c["tip"] = ControllerNow();
    request["cases"].append(c);
  };

  Json::Value placed(Json::arrayValue);
  for (const glm::vec3& d : k_tips) {
    Click(d);
    placed.append(ControllerNow());
  }
  frame("a distance of three points", false, placed, glm::vec3(-0.04f, -0.03f, 0.05f));
  logic->FinishMeasurement();
  manager->ClearDistances();
  manager->SetAngleMode(true);
  placed = Json::Value(Json::arrayValue);
  for (int i = 0; i < 2; ++i) {
    Click(k_tips[i]);
    placed.append(ControllerNow());
    frame(i == 0 ? "an angle of one point" : "an angle of two points", true, placed, k_tips[2]);
  }

  const Json::Value answer = TestSupport::RunScriptOracle("measuring_model.py", "preview", request);
  ASSERT_EQ(answer["cases"].size(), frames.size()) << answer;
  for (Json::ArrayIndex n = 0; n < frames.size(); ++n) {
    const Json::Value& want = answer["cases"][n];
    const Queued& got = frames[n];
    SCOPED_TRACE(request["cases"][n]["name"].asString());
    const auto point = [](const Json::Value& v, Json::ArrayIndex at) {
      return glm::vec3(v[at].asFloat(), v[at + 1].asFloat(), v[at + 2].asFloat());
    };
    ASSERT_EQ(got.lines.size(), 2 * want["lines"].size());
    for (Json::ArrayIndex i = 0; i < want["lines"].size(); ++i) {
      const Json::Value& segment = want["lines"][i];
      const GeometryVertex& a = got.lines[2 * i];
      const GeometryVertex& b = got.lines[2 * i + 1];
      EXPECT_TRUE(Close(a.position, point(segment, 0), 2e-5f)) << "segment " << i;
      EXPECT_TRUE(Close(b.position, point(segment, 3), 2e-5f)) << "segment " << i;
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.colour[k], segment[6 + k].asInt()) << "segment " << i;
        EXPECT_EQ(b.colour[k], segment[6 + k].asInt()) << "segment " << i;
      }
      EXPECT_FLOAT_EQ(a.size, MeasuringToolLogic::k_lineWidth);
    }
    ASSERT_EQ(got.points.size(), want["points"].size());
    for (Json::ArrayIndex i = 0; i < want["points"].size(); ++i) {
      EXPECT_TRUE(Close(got.points[i].position, point(want["points"][i], 0), 2e-5f)) << "point " << i;
      EXPECT_FLOAT_EQ(got.points[i].size, MeasuringToolLogic::k_pointSize);
      const int green[4] = {0, 240, 15, 255};
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got.points[i].colour[k], green[k]) << "point " << i;
    }
    if (want["billboard"].isNull()) {
      EXPECT_TRUE(got.billboards.empty());
      continue;
    }
    ASSERT_EQ(got.billboards.size(), 1u);
    EXPECT_EQ(got.billboards[0].rectangle, glm::ivec4(49, 15, 24, 7));
    EXPECT_TRUE(Close(got.places[0].position, point(want["billboard"], 0), 2e-5f));
    EXPECT_FLOAT_EQ(got.places[0].size, 0.0012f);
    // The factory keeps one texture per text: numpy's text finds the label's.
    const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
    EXPECT_EQ(got.billboards[0].texture,
              labels->GetLabelTexture(want["text"].asString(), glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                      style, glm::ivec2(49, 15), false))
        << "the label is not " << want["text"].asString();
  }
}

// The tablet screen's buffer as GL holds it against screen_oracle.py's
// FreeType rendering of the same lines: "Load Project" without a project,
// then the distance screen and the angle screen with values whose two
// decimals are exact.
TEST_F(MeasuringToolLogicTest, TheThreeScreensAreTheTextModelsPictures) {
  using TabletScreenModel::ExpectShows;
  using TabletScreenModel::Read;
  {
    SCOPED_TRACE("no project");
    scene->Update(0.0f);
    ExpectShows(Read(scene->GetScreen()), {{{{"Load Project", "ff0000ff"}}, 10, 30}});
  }
  ASSERT_NE(OpenPlaced(), nullptr);
  {
    SCOPED_TRACE("the distance screen");
    scene->SetAngleMode(0);
    scene->SetLocalLength(0.75f);
    scene->SetTotalLength(12.5f);
    scene->Update(0.0f);
    ExpectShows(Read(scene->GetScreen()), {{{{"Distance Mode", "00ff00ff"}}, 10, 20},
                                           {{{"Local: ", nullptr}, {"0.75", "a0a010ff"}}, 10, 45},
                                           {{{"Total: ", nullptr}, {"12.50", "a0a010ff"}}, 10, 65}});
  }
  {
    SCOPED_TRACE("the angle screen");
    scene->SetAngleMode(1);
    scene->SetAngle(123.25f);
    scene->Update(0.0f);
    ExpectShows(Read(scene->GetScreen()),
                {{{{"Angle Mode", "00ff00ff"}}, 10, 20}, {{{"Angle: ", nullptr}, {"123.25", "a0a010ff"}}, 10, 45}});
  }
}

// While key frames are captured: no tip point and no hover is picked, but
// the grip's cross and the preview still are drawn.
TEST_F(MeasuringToolLogicTest, WhileCapturingNeitherTipPointNorHoverButCrossAndPreview) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(keyFrames, nullptr);
  for (const glm::vec3& d : k_tips) Click(d);
  logic->FinishMeasurement();
  Click(k_tips[0] + glm::vec3(0.0f, 0.04f, 0.0f));
  ASSERT_EQ(logic->m_pointCount, 1);

  for (const bool capturing : {false, true}) {
    SCOPED_TRACE(capturing ? "capturing" : "not capturing");
    KeyFrameManagerProbe::SetCapturing(*keyFrames, capturing);
    manager->ResetHover(true);
    renderer->Clear(false);
    Aim(k_tips[1]);
    logic->Update(0.01f);
    EXPECT_EQ(manager->GetHoverSlot(true).kind, capturing ? 0 : 1);
    // The tip's point (when drawn) and the placed point of the preview.
    EXPECT_EQ(renderer->GetPointIndices().size(), capturing ? 1u : 2u);
    EXPECT_FALSE(renderer->GetLineIndices().empty()) << "no preview";
    const std::size_t previewLines = renderer->GetLineIndices().size();
    renderer->Clear(false);
    SetButton(IController::Grip, IController::k_pressed);
    logic->Update(0.01f);
    SetButton(IController::Grip, 0);
    // The cross: three more segments.
    EXPECT_EQ(renderer->GetLineIndices().size(), previewLines + 6);
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
}

}  // namespace
