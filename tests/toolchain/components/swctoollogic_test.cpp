// The skeleton tracing tool's hand in a started application over a
// converted project (voxel size (1, 1, 2)) placed in a turned and moved
// room at scale 2: the project-less presses and the grip, placing and
// joining nodes at the tip (positions against the placement's own numbers,
// the stored radius against the wheel and the scales), the hover's gap
// bound, the trigger held in Hover, the helper graph's calculation (one
// start, its progress and message, the connection count against a brute
// force count of the pairs), the path previews, the Sholl interval that is
// no divisor, the node types read from "swcTypes", and the tool destroyed
// while its previews run; the traced skeleton read back from a copy of the
// store with plyvel, the Segment line, the Sholl readout in micrometres and
// the report of its release, "Path not found" for 200 ms, 100,000
// counting points calculated while the frames go on, the cut plane that
// follows the hand during a calculation, and 500 random sessions in every
// mode, with calculations run at once or held, against a Python model.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <cmath>
#include <limits>
#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "hud/hud.h"
#include "hud/hudclock.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "support/countingpointmanagerprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "support/swctoollogicprobe.h"
#include "support/swctoolmenuhandlerprobe.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "support/testcontrollers.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"

namespace {

using IController = VF::VR::IController;
using Probe = SWCToolLogicProbe;
using Mode = SWCToolLogic::Mode;
const bool k_ownHome = TestSupport::UseProgramHome();
using namespace PlacedProject;
namespace S = RadialSection;

const glm::vec3 k_voxelSize(1.0f, 1.0f, 2.0f);
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
constexpr float k_frame = 1.0f / 90.0f;

// Holds the helper graph's calculation at its first step: the worker waits
// for the lock that this gate takes on a thread of its own, until Open.
class CalculationGate {
 public:
  explicit CalculationGate(std::mutex& lock) {
    std::future<void> open = m_open.get_future();
    std::promise<void> taken;
    std::future<void> held = taken.get_future();
    m_thread = std::thread([&lock, &taken, open = std::move(open)]() mutable {
      const std::lock_guard<std::mutex> guard(lock);
      taken.set_value();
      open.wait();
    });
    held.wait();
  }
  ~CalculationGate() { Open(); }
  CalculationGate(const CalculationGate&) = delete;
  CalculationGate& operator=(const CalculationGate&) = delete;
  void Open() {
    if (!m_thread.joinable()) return;
    m_open.set_value();
    m_thread.join();
  }

 private:
  std::promise<void> m_open;
  std::thread m_thread;
};

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

class SWCToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("swcCutR", false);
    m_settings.SetBool("lockRadiusR", false);
    m_settings.SetInt("assistedTracingCh.R", 0);
    m_settings.SetInt("shollRadiusInterval", 10);
    StartWithRightTool("SWCTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<SWCToolLogic>();
    scene = dynamic_cast<SWCToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    FixRoom();
  }

  SWCManager* OpenPlaced(const std::string& unit = {}) {
    if (OpenArrived(ConvertedVolume::WriteVolume(m_dir / "main", k_voxelSize, ConvertedVolume::Ramp(), nullptr, unit)) ==
        nullptr)
      return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    manager = m_project->GetSWCManager();
    EXPECT_NE(manager, nullptr);
    return manager;
  }

  // The controller held so that its pointer tip is at data point d, from
  // the placement's numbers and the room's turn and shift.
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  bool Press() {
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    return logic->OnPress(m_controller, nullptr, IController::Trigger);
  }
  bool Release() {
    m_controller->SetButton(IController::Trigger, 0);
    return logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  }
  // The scene first, as the tool orders its components: a radius set on
  // the wheel is the one the logic reads in the same frame.
  void Step(float seconds = k_frame) {
    scene->Update(seconds);
    logic->Update(seconds);
  }
  void Click(const glm::vec3& d) {
    Aim(d);
    Step();
    Press();
    Step();
    Release();
    Step();
  }
  // The skeleton vertex's data position (the manager answers it mapped to
  // the scene, the project's data coordinates).
  glm::vec3 VertexAt(std::int64_t id) {
    const glm::vec4 v = manager->GetVertex(id, true);
    return glm::vec3(v.y, v.z, v.w);
  }

  glm::vec4 CutPlaneOf(VoxelProject* project) {
    const std::vector<glm::vec4> planes = project->GetPlaneList();
    const int slot = project->GetOctree()->GetCutplaneIndex();
    return slot >= 0 && slot < static_cast<int>(planes.size()) ? planes[slot] : glm::vec4(0.0f);
  }
  // The project's cut plane is numpy's from the controller as it is held.
  void ExpectTheOraclesCutPlane(VoxelProject* project, const std::string& which) {
    const ITransformation* t = project->GetTransformation();
    Json::Value request(Json::objectValue);
    request["orientation"] = Columns(m_controller->GetOrientation());
    request["position"] = Vec(m_controller->GetPosition());
    request["worldAngle"] = k_worldAngle;
    request["worldShift"] = Vec(k_worldShift);
    request["inverseModel"] = Columns(t->GetInverseModelMatrix());
    request["voxelScale"] = Vec(t->GetVoxelScale());
    const Json::Value plane = TestSupport::RunScriptOracle("swc_model.py", "cutplane", request)["plane"];
    ASSERT_EQ(plane.size(), 4u);
    const glm::vec4 cut = CutPlaneOf(project);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(cut[i], plane[i].asDouble(), 1e-4 * (1.0 + std::abs(plane[i].asDouble())))
          << which << " component " << i;
  }

  Placement m_placement;
  SWCToolLogic* logic = nullptr;
  SWCToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  SWCManager* manager = nullptr;
};

// Without a project a press is consumed and changes nothing, a release is
// not; the grip still switches to Delete and back.
TEST_F(SWCToolLogicTest, WithoutAProjectPressesAreConsumedAndTheGripStillToggles) {
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Place);
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Enable Linking Mode");
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Finish Current Segment");
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Traces");
  EXPECT_TRUE(Press());
  EXPECT_FALSE(Release());
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place);
  EXPECT_EQ(Probe::CurrentNode(*logic), -1);
  m_controller->SetButton(IController::Grip, IController::k_pressed);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Delete);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "");
  // Back to the mode recorded when Delete began: entering it finished the
  // segment, which leaves Hover (a project's next frame, with nothing
  // hovered, goes on to Place).
  m_controller->SetButton(IController::Grip, 0);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Hover);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Traces");
  // Linking without a project starts no calculation.
  logic->ToggleLinkingMode();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Linking);
  EXPECT_EQ(Probe::ThreadStarts(*logic), 0);
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Disable Linking Mode");
}

// Place, then Segment on empty space twice: three nodes at the tips with
// the edges (new, previous); the stored radius is the wheel's world radius
// over the project's scale and the skeleton's own scale; a press on the
// first node joins it without a new vertex.
TEST_F(SWCToolLogicTest, PressesPlaceAndJoinNodesAtTheTip) {
  ASSERT_NE(OpenPlaced(), nullptr);
  scene->SetRadiusStep(5);  // value 5: world radius 0.015
  const glm::vec3 tips[3] = {{1.0f, -2.0f, 3.0f}, {6.0f, 1.0f, -2.0f}, {-3.0f, 4.0f, 2.0f}};
  for (const glm::vec3& d : tips) Click(d);
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 3u);
  const glm::mat4 t = manager->GetTransform();
  const float swcScale = glm::length(glm::vec3(t * glm::vec4(glm::vec3(0.57735026f), 0.0f)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Close(VertexAt(i), tips[i], 2e-3f)) << i;
    EXPECT_NEAR(SWCManagerProbe(*manager).Graph().vertices[i].radius, 0.015f / m_placement.scale / swcScale, 1e-6f) << i;
  }
  // Edges child -> parent: (1, 0) and (2, 1).
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().edges.size(), 2u);
  EXPECT_EQ(Probe::CurrentNode(*logic), 2);
  // A new segment from a fourth node, then a press on the first node: it
  // is hovered, so only the edge (0, 3) is added and the first is current.
  logic->FinishCurrentSegment();
  Step();
  Click(glm::vec3(1.0f, 8.0f, -4.0f));
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 4u);
  Click(tips[0]);
  SWCP::Graph& graph = SWCManagerProbe(*manager).Graph();
  EXPECT_EQ(graph.vertices.size(), 4u);
  std::set<std::pair<std::int64_t, std::int64_t>> childParent;
  for (const SWCP::Edge& e : graph.edges) childParent.emplace(e.idChild, e.idParent);
  EXPECT_EQ(childParent, (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 1}, {0, 3}}));
  EXPECT_EQ(Probe::CurrentNode(*logic), 0);
}

// The traced skeleton as the project stores it, read back from a copy of
// the store with plyvel and decoded by its record layout: one vertex per
// node at the inverse of the manager's transform of where the tip was (in
// the store's voxel units), with the wheel's radius over the placement's
// scale and the skeleton's own scale, marked visited, of the tool's node
// type, and the two edges of the chain.
TEST_F(SWCToolLogicTest, TheTracedSkeletonIsStoredAsItsRecordsSay) {
  ASSERT_NE(OpenPlaced("\u00b5m"), nullptr);
  scene->SetRadiusStep(5);  // value 5: world radius 0.015
  logic->SetNodeType(3);
  const glm::vec3 tips[3] = {{1.0f, -2.0f, 3.0f}, {6.0f, 1.0f, -2.0f}, {-3.0f, 4.0f, 2.0f}};
  for (const glm::vec3& d : tips) Click(d);
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 3u);
  Json::Value request(Json::objectValue);
  request["experiment"] = m_project->GetProjectFile().GetDBAccessor().GetExperimentName();
  request["store"] = SnapshotStore();
  request["transform"] = Columns(manager->GetTransform());
  for (const glm::vec3& d : tips) request["nodes"].append(Vec(d));
  request["worldRadius"] = 0.015;
  request["scale"] = m_placement.scale;
  request["voxelSize"] = Vec(k_voxelSize);
  request["type"] = 3;
  for (const auto& [parent, child] : {std::pair{0, 1}, std::pair{1, 2}}) {
    Json::Value edge(Json::arrayValue);
    edge.append(parent);
    edge.append(child);
    request["edges"].append(edge);
  }
  request["tolerance"] = 2e-3;
  const Json::Value answer = TestSupport::RunScriptOracle("swc_model.py", "stored", request);
  ASSERT_TRUE(answer.isMember("problems")) << answer.toStyledString();
  EXPECT_EQ(answer["problems"].size(), 0u) << answer["problems"].toStyledString();
}

// The hover's bound: a node whose surface is exactly 0.01 (world) from the
// tip is not hovered, one a little nearer is; with the thumb on the
// touchpad nothing is hovered.
TEST_F(SWCToolLogicTest, AGapOfExactlyTheBoundIsNoHover) {
  ASSERT_NE(OpenPlaced(), nullptr);
  glm::vec3 at(0.0f);
  const std::int64_t id = manager->InsertPoint(at, 0.0f, 0);
  ASSERT_EQ(id, 0);
  const float scale = m_project->GetTransformation()->GetScale();
  struct Case {
    float gap;
    bool touched;
    bool hovered;
  } cases[] = {{0.0102f, false, false}, {0.0098f, false, true}, {0.002f, true, false}, {0.002f, false, true}};
  for (const Case& c : cases) {
    logic->OnTouch(m_controller, nullptr, c.touched ? IController::Touchpad : 99);
    if (!c.touched) logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
    Aim(glm::vec3(c.gap / scale, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(Probe::HoveredNode(*logic) == 0, c.hovered) << c.gap << (c.touched ? " touched" : "");
  }
  logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
  // Exactly the bound, as the tool measures it from the mapped tip.
  Aim(glm::vec3(0.01f / scale, 0.0f, 0.0f));
  const glm::vec3 tip = logic->GetPointerTipInProject(m_controller);
  const float gap = glm::length(tip) * scale;
  Step();
  EXPECT_EQ(Probe::HoveredNode(*logic) == 0, gap < 0.01f) << gap;
}

// An empty skeleton answers the nearest point with node 0 at the origin: a
// tip there hovers nothing, and a press places the first node instead of
// making a node current that does not exist.
TEST_F(SWCToolLogicTest, AnEmptySkeletonHoversNothingAtTheOrigin) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ASSERT_EQ(manager->GetVertexCount(), 0);
  Aim(glm::vec3(0.0f));
  Step();
  EXPECT_EQ(Probe::HoveredNode(*logic), -1);
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place);
  Click(glm::vec3(0.0f));
  EXPECT_EQ(manager->GetVertexCount(), 1);
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  EXPECT_EQ(Probe::CurrentNode(*logic), SWCManagerProbe(*manager).Graph().vertices.front().id);
}

// A press in Hover makes the node current at once; holding the trigger 1 s
// passes Segment and Hover to Move, the node follows the tip, and the
// release ends in Place.
TEST_F(SWCToolLogicTest, HoldingTheTriggerInHoverMovesTheNode) {
  ASSERT_NE(OpenPlaced(), nullptr);
  glm::vec3 at(2.0f, 2.0f, 2.0f);
  ASSERT_EQ(manager->InsertPoint(at, 0.5f, 0), 0);
  Aim(glm::vec3(2.0f, 2.0f, 2.0f));
  Step();
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Hover);
  Press();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  EXPECT_EQ(Probe::CurrentNode(*logic), 0);
  std::vector<Mode> seen;
  for (int frame = 0; frame < 120; ++frame) {
    Step(0.02f);
    if (seen.empty() || seen.back() != logic->GetMode()) seen.push_back(logic->GetMode());
  }
  EXPECT_EQ(seen, (std::vector<Mode>{SWCToolLogic::Segment, SWCToolLogic::Hover, SWCToolLogic::Move}));
  const glm::vec3 target(2.3f, 2.0f, 2.1f);
  Aim(target);
  Step();
  EXPECT_TRUE(Close(VertexAt(0), target, 2e-3f));
  Release();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place);
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 1u);
}

// Entering Linking starts one calculation however often it is entered;
// its progress shows while it runs, and at its end the bar closes and the
// message names the connections found, twice the pairs within the helper
// radius (a brute force count), once, with a pulse. A mode change asked
// for while the worker holds the lock is dropped.
TEST_F(SWCToolLogicTest, LinkingCalculatesTheHelperGraphOnce) {
  ASSERT_NE(OpenPlaced(), nullptr);
  CountingPointManager* points = m_project->GetCountingPointManager();
  ASSERT_NE(points, nullptr);
  std::vector<glm::vec3> list;
  for (int i = 0; i < 40; ++i) list.emplace_back(std::fmod(i * 7.3f, 30.0f), std::fmod(i * 3.1f, 20.0f), (i % 5) * 4.0f);
  for (const glm::vec3& p : list) points->InsertPoint(p, 0);
  const std::vector<CountingPointManager::ColorPoint> stored = points->GetCountPointList();
  ASSERT_EQ(stored.size(), list.size());
  manager->SetHelperGraphRadius(6.0f);
  std::int64_t pairs = 0;
  for (std::size_t i = 0; i < stored.size(); ++i)
    for (std::size_t j = i + 1; j < stored.size(); ++j)
      if (glm::distance(glm::dvec3(stored[i].position), glm::dvec3(stored[j].position)) <= 6.0) ++pairs;
  ASSERT_GT(pairs, 0);
  Json::Value request(Json::objectValue);
  for (const auto& p : stored) request["points"].append(Vec(p.position));
  request["radius"] = 6.0;
  EXPECT_EQ(TestSupport::RunScriptOracle("swc_model.py", "pairs", request)["pairs"].asInt64(), pairs);

  logic->SetMode(SWCToolLogic::Linking);
  logic->SetMode(SWCToolLogic::Linking);
  EXPECT_EQ(Probe::ThreadStarts(*logic), 1);
  Probe::JoinCalculation(*logic);
  EXPECT_FALSE(logic->IsCalculating());
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  const std::size_t pulses = m_controller->pulses.size();
  Step();
  EXPECT_FALSE(hud->IsProgressBarOpen());
  EXPECT_EQ(hud->GetText(), "Calculation complete. Found " + std::to_string(2 * pairs) + " connections between " +
                                std::to_string(list.size()) + " nodes.");
  EXPECT_GT(m_controller->pulses.size(), pulses);
  EXPECT_EQ(manager->GetHelperNodeCount(), static_cast<std::int64_t>(list.size()));
  // Reset and enter again: a second start.
  logic->ResetLinking();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place);
  EXPECT_EQ(manager->GetHelperNodeCount(), 0);
  logic->SetMode(SWCToolLogic::Linking);
  EXPECT_EQ(Probe::ThreadStarts(*logic), 2);
  Probe::JoinCalculation(*logic);
  Step();
}

// A calculation with nothing to join shows no message, and its progress
// bar is closed all the same.
TEST_F(SWCToolLogicTest, AnEmptyCalculationClosesItsProgressBar) {
  ASSERT_NE(OpenPlaced(), nullptr);
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  hud->DisplayText("", 1, true);
  logic->SetMode(SWCToolLogic::Linking);
  // The frame after the start sees the calculation (it is set before the
  // worker runs), so the bar opens.
  Step();
  Probe::JoinCalculation(*logic);
  Step();
  EXPECT_FALSE(hud->IsProgressBarOpen());
  EXPECT_EQ(hud->GetText().find("Calculation complete"), std::string::npos);
}

// Moving over three new helper nodes in three frames starts three
// previews; destroying the tool while they may run waits for them.
TEST_F(SWCToolLogicTest, PreviewsStartPerNewHelperNodeAndTheToolWaitsForThem) {
  ASSERT_NE(OpenPlaced(), nullptr);
  CountingPointManager* points = m_project->GetCountingPointManager();
  const glm::vec3 nodes[4] = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}};
  for (const glm::vec3& p : nodes) points->InsertPoint(p, 0);
  manager->SetHelperGraphRadius(5.0f);
  logic->SetMode(SWCToolLogic::Linking);
  Probe::JoinCalculation(*logic);
  Step();
  Aim(nodes[0]);
  Step();
  ASSERT_EQ(Probe::HoveredNode(*logic), 0);
  Press();
  Release();
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::LinkTrace);
  ASSERT_EQ(Probe::TraceNodes(*logic), (std::vector<std::int64_t>{0}));
  for (int i = 1; i < 4; ++i) {
    Aim(nodes[i]);
    Step();
    EXPECT_EQ(Probe::HoveredNode(*logic), i);
  }
  EXPECT_EQ(Probe::PreviewStarts(*logic), 3);
  EXPECT_GE(Probe::RunningPreviews(*logic), 1u);
  EXPECT_LE(Probe::RunningPreviews(*logic), 3u);
  // The reachable path: no "Path not found".
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Probe::PathNotFound(*logic));
  // A new hover sweeps the finished previews out of the list before its
  // own starts.
  Probe::WaitForPreviews(*logic);
  Aim(nodes[2]);
  Step();
  EXPECT_EQ(Probe::PreviewStarts(*logic), 4);
  EXPECT_EQ(Probe::RunningPreviews(*logic), 1u);
  Aim(nodes[1]);
  Step();
  m_tool.reset();
}

// Helper nodes in a chain (only neighbours within the radius) and one far
// away: clicking the chain's first and last node traces along the chain;
// hovering the far node finds no path and says so while direct linking is
// off, never with it on.
TEST_F(SWCToolLogicTest, TracesFollowTheGraphAndAnUnreachableNodeIsReported) {
  ASSERT_NE(OpenPlaced(), nullptr);
  CountingPointManager* points = m_project->GetCountingPointManager();
  const glm::vec3 nodes[5] = {
      {0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, {12.0f, 20.0f, 0.0f}};
  for (const glm::vec3& p : nodes) points->InsertPoint(p, 0);
  manager->SetHelperGraphRadius(5.0f);
  logic->SetMode(SWCToolLogic::Linking);
  Probe::JoinCalculation(*logic);
  Step();
  const auto hover = [&](int i) {
    Aim(nodes[i]);
    Step();
    ASSERT_EQ(Probe::HoveredNode(*logic), i);
  };
  // Previews are never cancelled and the last to finish decides the
  // preview trace: each hover's preview ends before the next hover.
  const auto settle = [&] { Probe::WaitForPreviews(*logic); };
  hover(0);
  Press();
  Release();
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::LinkTrace);
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Delete Current Trace ");
  EXPECT_EQ(radial->GetSectionLabel(S::Down), "Undo Trace Step");
  hover(3);
  settle();
  Press();
  Release();
  std::vector<std::int64_t> traced;
  for (const SWCManager::TracePoint& p : SWCManagerProbe(*manager).TempTrace())
    if (traced.empty() || traced.back() != p.first) traced.push_back(p.first);
  EXPECT_EQ(traced, (std::vector<std::int64_t>{0, 1, 2, 3})) << "the trace is the chain's path";

  HUD* hud = m_core->GetHUD();
  for (const bool direct : {false, true}) {
    manager->SetIsDirectLinkingEnabled(direct);
    hud->DisplayText("", 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::int64_t before = HUDClock::SteadyMilliseconds();
    hover(4);
    settle();
    Step();
    const std::int64_t shown = HUDClock::SteadyMilliseconds();
    EXPECT_EQ(Probe::PathNotFound(*logic), !direct) << direct;
    EXPECT_EQ(hud->GetText() == "Path not found", !direct) << hud->GetText();
    if (!direct) {
      // Shown for 200 ms: the text was put up between `before` and
      // `shown`, so it is still up before shown + 200 and gone by before +
      // 200 at the earliest, whatever the machine's pace.
      std::int64_t lastSeen = shown;
      std::int64_t goneAt = shown;
      while (hud->IsMessageVisible()) {
        lastSeen = HUDClock::SteadyMilliseconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        goneAt = HUDClock::SteadyMilliseconds();
        ASSERT_LT(goneAt - shown, 5000) << "the text never went";
      }
      EXPECT_GE(goneAt - before, 200) << "gone too soon";
      EXPECT_LT(lastSeen - shown, 200) << "still up after 200 ms";
    }
    hover(2);
    EXPECT_FALSE(Probe::PathNotFound(*logic));
    settle();
  }
}

// Closing the project while the helper graph of 20,000 points is being
// calculated waits for the calculation (the sanitizer builds watch the
// worker's use of the manager).
TEST_F(SWCToolLogicTest, ClosingTheProjectWaitsForTheCalculation) {
  ASSERT_NE(OpenPlaced(), nullptr);
  CountingPointManager* points = m_project->GetCountingPointManager();
  // In memory only: 20,000 insertions one by one would be the test's time.
  std::vector<glm::vec3> many;
  for (int i = 0; i < 20000; ++i)
    many.emplace_back(std::fmod(i * 0.37f, 30.0f), std::fmod(i * 0.53f, 30.0f), std::fmod(i * 0.71f, 30.0f));
  CountingPointManagerProbe::AppendPoints(*points, many, 0);
  manager->SetHelperGraphRadius(2.0f);
  logic->SetMode(SWCToolLogic::Linking);
  EXPECT_TRUE(logic->IsCalculating());
  // The frame goes on while the worker holds the manager; mode changes are
  // dropped meanwhile.
  Step();
  logic->SetMode(SWCToolLogic::Place);
  if (logic->IsCalculating()) {
    EXPECT_EQ(logic->GetMode(), SWCToolLogic::Linking);
  }
  m_core->CloseProjects();
  EXPECT_FALSE(logic->IsCalculating());
  Step();
  Probe::JoinCalculation(*logic);
}

// While 20,000 helper nodes are joined the frame goes on: it draws,
// hovers and asks for mode changes (all dropped), and the result shows
// once the worker is done. The thread sanitizer build watches the flags
// and the manager shared by both.
TEST_F(SWCToolLogicTest, TheFrameGoesOnWhileTheGraphIsCalculated) {
  ASSERT_NE(OpenPlaced(), nullptr);
  std::vector<glm::vec3> many;
  for (int i = 0; i < 20000; ++i)
    many.emplace_back(std::fmod(i * 0.37f, 30.0f), std::fmod(i * 0.53f, 30.0f), std::fmod(i * 0.71f, 30.0f));
  CountingPointManagerProbe::AppendPoints(*m_project->GetCountingPointManager(), many, 0);
  manager->SetHelperGraphRadius(2.0f);
  logic->SetMode(SWCToolLogic::Linking);
  HUD* hud = m_core->GetHUD();
  auto* handler = dynamic_cast<SWCToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(handler, nullptr);
  int frames = 0;
  bool sawProgress = false;
  bool sawDisabled = false;
  while (logic->IsCalculating() && frames < 100000) {
    Aim(many[static_cast<std::size_t>(frames) % many.size()]);
    logic->SetMode(frames % 2 == 0 ? SWCToolLogic::Place : SWCToolLogic::Sholl);
    // Still calculating after the call (the flag only ever clears): the
    // change was asked for during the calculation and is dropped.
    if (logic->IsCalculating()) {
      EXPECT_EQ(logic->GetMode(), SWCToolLogic::Linking);
    }
    Step();
    TaskManager::GetInstance()->ProcessCallbacks();
    sawProgress = sawProgress || hud->IsProgressBarOpen();
    sawDisabled = sawDisabled || !SWCToolMenuHandlerProbe::AssistedEnabled(*handler);
    ++frames;
  }
  Probe::JoinCalculation(*logic);
  // The worker's disable and enable reach the menu on the frame thread,
  // in that order.
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(SWCToolMenuHandlerProbe::AssistedEnabled(*handler));
  Step();
  EXPECT_FALSE(hud->IsProgressBarOpen());
  if (frames > 0) {
    EXPECT_TRUE(sawProgress);
  }
  // Taken before the first frame's jobs ran only when the worker was that
  // quick; a calculation seen over several frames shows the disabled menu.
  if (frames > 2) {
    EXPECT_TRUE(sawDisabled) << frames << " frames";
  }
  EXPECT_EQ(hud->GetText().rfind("Calculation complete. Found ", 0), 0u) << hud->GetText();
  EXPECT_NE(hud->GetText().find(" connections between 20000 nodes."), std::string::npos) << hud->GetText();
}

// 100,000 counting points: the calculation runs on while the frames go on
// (more than one frame sees it), its progress only rises and stays within
// 0 and 1, and the message counts twice the pairs that scipy's cKDTree
// finds within the helper radius between all 100,000 nodes.
TEST_F(SWCToolLogicTest, AHundredThousandPointsCalculateWhileTheFramesGoOn) {
  ASSERT_NE(OpenPlaced(), nullptr);
  std::vector<glm::vec3> many;
  many.reserve(100000);
  for (int i = 0; i < 100000; ++i)
    many.emplace_back(std::fmod(i * 0.37f, 60.0f), std::fmod(i * 0.53f, 61.0f), std::fmod(i * 0.71f, 59.0f));
  CountingPointManagerProbe::AppendPoints(*m_project->GetCountingPointManager(), many, 0);
  const std::vector<CountingPointManager::ColorPoint> stored = m_project->GetCountingPointManager()->GetCountPointList();
  ASSERT_EQ(stored.size(), many.size());
  constexpr double k_radius = 1.0;
  Json::Value request(Json::objectValue);
  for (const auto& p : stored) request["points"].append(Vec(p.position));
  request["radius"] = k_radius;
  const std::int64_t pairs = TestSupport::RunScriptOracle("swc_model.py", "pairs", request)["pairs"].asInt64();
  ASSERT_GT(pairs, 0);
  manager->SetHelperGraphRadius(static_cast<float>(k_radius));
  HUD* hud = m_core->GetHUD();
  logic->SetMode(SWCToolLogic::Linking);
  ASSERT_TRUE(logic->IsCalculating());
  int frames = 0;
  float last = 0.0f;
  bool rose = false;
  while (logic->IsCalculating()) {
    Aim(many[static_cast<std::size_t>(frames) % many.size()]);
    Step();
    TaskManager::GetInstance()->ProcessCallbacks();
    if (hud->IsProgressBarOpen()) {
      const float progress = hud->GetProgress();
      EXPECT_GE(progress, last) << "frame " << frames;
      EXPECT_LE(progress, 1.0f);
      rose = rose || progress > last;
      last = progress;
    }
    ++frames;
    ASSERT_LT(frames, 10000000);
  }
  Probe::JoinCalculation(*logic);
  TaskManager::GetInstance()->ProcessCallbacks();
  Step();
  EXPECT_GT(frames, 1) << "no frame ran during the calculation";
  EXPECT_TRUE(rose) << "the progress never rose over " << frames << " frames";
  EXPECT_FALSE(hud->IsProgressBarOpen());
  EXPECT_EQ(hud->GetText(), "Calculation complete. Found " + std::to_string(2 * pairs) +
                                " connections between 100000 nodes.");
}

// A controller pose that is no number places and hovers nothing.
TEST_F(SWCToolLogicTest, APoseThatIsNoNumberPlacesNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  glm::vec3 at(0.0f);
  ASSERT_EQ(manager->InsertPoint(at, 1.0f, 0), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const glm::vec3& position : {glm::vec3(nan), glm::vec3(0.0f, nan, 0.0f)}) {
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(position);
    Step();
    EXPECT_EQ(Probe::HoveredNode(*logic), -1);
    Press();
    Step();
    Release();
    Step();
    EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 1u);
  }
}

// With "swcCutR" the cut plane follows the controller, into the project
// and the bound attached project, each as numpy has it from the pose, the
// room's turn and shift and the project's inverse model matrix; without
// it nothing is cut.
TEST_F(SWCToolLogicTest, TheCutPlaneFollowsTheControllerIntoBothProjects) {
  if (OpenVolumes(k_voxelSize, true) == nullptr) return;
  PlaceProject(m_project, m_placement);
  FixRoom();
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  ASSERT_TRUE(m_core->HasBoundProject());
  const glm::vec4 before = CutPlaneOf(m_project);
  Aim(glm::vec3(3.0f, -2.0f, 5.0f));
  Step();
  EXPECT_EQ(CutPlaneOf(m_project), before) << "no cut without swcCutR";
  m_settings.SetBool("swcCutR", true);
  Step();
  ExpectTheOraclesCutPlane(m_project, "main");
  ExpectTheOraclesCutPlane(attached, "attached");
}

// While the helper graph is being calculated the cut plane still follows
// the hand: it asks nothing of the skeleton manager the worker holds.
TEST_F(SWCToolLogicTest, TheCutPlaneFollowsTheHandWhileTheGraphIsCalculated) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetBool("swcCutR", true);
  CalculationGate gate(Probe::CalculationLock(*logic));
  logic->StartHelperGraphCalculation();
  ASSERT_TRUE(logic->IsCalculating());
  for (const glm::vec3& d : {glm::vec3(3.0f, -2.0f, 5.0f), glm::vec3(-6.0f, 4.0f, 1.0f)}) {
    const glm::vec4 before = CutPlaneOf(m_project);
    Aim(d);
    m_controller->SetOrientation(glm::rotate(k_pose, d.x * 0.1f, glm::vec3(0.0f, 0.0f, 1.0f)));
    Step();
    ASSERT_TRUE(logic->IsCalculating());
    EXPECT_NE(CutPlaneOf(m_project), before) << "the plane stood still";
    ExpectTheOraclesCutPlane(m_project, "during the calculation");
  }
  gate.Open();
  Probe::JoinCalculation(*logic);
}

// Picking a node of world radius 0.01 turns the wheel to step 3
// (trunc(0.01 x 333.33334)), value 3 from the next frame on; with
// "lockRadiusR" the wheel stays.
TEST_F(SWCToolLogicTest, PickingANodeAdoptsItsRadiusUnlessLocked) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::mat4 t = manager->GetTransform();
  const float swcScale = glm::length(glm::vec3(t * glm::vec4(glm::vec3(0.57735026f), 0.0f)));
  const float stored = 0.01f / m_project->GetTransformation()->GetScale() / swcScale;
  glm::vec3 at(0.0f);
  ASSERT_EQ(manager->InsertPoint(at, stored, 0), 0);
  for (const bool locked : {true, false}) {
    m_settings.SetBool("lockRadiusR", locked);
    scene->SetRadiusStep(20);
    logic->FinishCurrentSegment();
    Aim(glm::vec3(0.0f));
    Step();
    ASSERT_EQ(logic->GetMode(), SWCToolLogic::Hover);
    Press();
    Release();
    EXPECT_EQ(logic->GetMode(), SWCToolLogic::Segment);
    Step();
    EXPECT_EQ(scene->GetRadiusValue(), locked ? 20 : 3) << (locked ? "locked" : "free");
  }
}

// The grip during a link trace accepts it (the trace becomes skeleton
// nodes) and the release returns to Linking; "Undo Trace Step" afterwards
// finds an empty trace and stays in Linking.
TEST_F(SWCToolLogicTest, TheGripDuringALinkTraceAcceptsIt) {
  ASSERT_NE(OpenPlaced(), nullptr);
  CountingPointManager* points = m_project->GetCountingPointManager();
  const glm::vec3 nodes[3] = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}};
  for (const glm::vec3& p : nodes) points->InsertPoint(p, 0);
  manager->SetHelperGraphRadius(5.0f);
  logic->SetMode(SWCToolLogic::Linking);
  Probe::JoinCalculation(*logic);
  Step();
  for (const int i : {0, 2}) {
    Aim(nodes[i]);
    Step();
    Probe::WaitForPreviews(*logic);
    Press();
    Release();
  }
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::LinkTrace);
  ASSERT_FALSE(manager->IsTempTraceEmpty());
  const std::size_t before = SWCManagerProbe(*manager).Graph().vertices.size();
  m_controller->SetButton(IController::Grip, IController::k_pressed);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Delete);
  EXPECT_TRUE(manager->IsTempTraceEmpty());
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), before + 3) << "the trace's three points";
  m_controller->SetButton(IController::Grip, 0);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Linking);
  logic->UndoTraceStep();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Linking);
  EXPECT_TRUE(manager->IsTempTraceEmpty());
}

// The previews queued at the tip, by mode, with the sizes and colours the
// users see: each row a mode (and the touchpad, the cylinder option), the
// vertices looked for at the tip's room point (from the placement's
// numbers); while key frames capture nothing is queued.
TEST_F(SWCToolLogicTest, PreviewsAtTheTipHaveTheirModesSizesAndColours) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(keyFrames, nullptr);
  scene->SetRadiusStep(10);  // value 10: world radius 0.03
  logic->SetNodeType(3);
  const glm::vec4 typeColour = GetVec4Color(3);
  const glm::vec3 d(3.0f, -2.0f, 5.0f);
  const glm::vec3 tipWorld = RoomOf(m_placement, d);
  struct Row {
    const char* name;
    Mode mode;
    bool touched;
    bool cylinder;
    bool capturing;
    float size;
    glm::ivec4 colour;
    std::size_t cylinders;
    float at;  // the vertices' distance from the tip: 0, or a cross's arm
  } rows[] = {
      {"place", SWCToolLogic::Place, false, false, false, 0.03f, {0, 0, 255, 200}, 0, 0.0f},
      {"place touched", SWCToolLogic::Place, true, false, false, 0.03f, {100, 0, 0, 200}, 0, 0.0f},
      {"place cylinder", SWCToolLogic::Place, false, true, false, 0.03f, {0, 0, 255, 200}, 2, 0.0f},
      {"edit type", SWCToolLogic::EditType, false, false, false, 0.01f, glm::ivec4(typeColour), 0, 0.0f},
      {"sholl", SWCToolLogic::Sholl, false, false, false, 0.0025f, {50, 50, 120, 127}, 0, 0.0f},
      {"delete", SWCToolLogic::Delete, false, false, false, 0.001f, {255, 0, 0, 127}, 0, 0.01f},
      {"linking", SWCToolLogic::Linking, false, false, false, 0.001f, {0, 0, 255, 127}, 0, 0.01f},
      {"capturing", SWCToolLogic::Place, false, false, true, 0.0f, {0, 0, 0, 0}, 0, 0.0f},
  };
  for (const Row& row : rows) {
    m_settings.SetBool("cylinderPreviewSWC", row.cylinder);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, row.capturing);
    m_controller->SetButton(IController::Grip, row.mode == SWCToolLogic::Delete ? IController::k_pressed : 0);
    if (row.touched) {
      logic->OnTouch(m_controller, nullptr, IController::Touchpad);
    } else {
      logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
    }
    if (row.mode != SWCToolLogic::Delete) logic->SetMode(row.mode);
    Probe::JoinCalculation(*logic);
    Aim(d);
    Step();
    ASSERT_EQ(logic->GetMode(), row.mode) << row.name;
    renderer->Clear(false);
    Step();
    std::size_t atTip = 0;
    std::size_t matching = 0;
    for (const GeometryVertex& v : renderer->GetVertices()) {
      if (std::abs(glm::distance(v.position, tipWorld) - row.at) > 0.0015f) continue;
      ++atTip;
      const glm::ivec4 colour(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
      if (colour == row.colour && std::abs(v.size - row.size) < 1e-6f) ++matching;
    }
    if (row.capturing) {
      EXPECT_EQ(renderer->GetVertices().size(), 0u) << row.name;
    } else {
      EXPECT_GT(matching, 0u) << row.name << ": " << atTip << " vertices at the tip";
    }
    EXPECT_EQ(renderer->GetCylinderIndices().size(), row.cylinders) << row.name;
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
}

// A hand without an assisted-tracing channel places at the tip; with one,
// at the centre its patch snapped to in the frame before the press, with
// that frame's radius.
TEST_F(SWCToolLogicTest, AnAssistedHandPlacesWhereItsPatchSnapped) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 d(5.0f, -3.0f, 2.0f);
  Click(d);
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 1u);
  EXPECT_TRUE(Close(VertexAt(0), d, 2e-3f));
  logic->FinishCurrentSegment();
  m_settings.SetInt("assistedTracingCh.R", 2);
  const glm::vec3 e(-6.0f, 4.0f, -3.0f);
  Aim(e);
  Step();
  Step();
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Place);
  const glm::vec3 snapped = Probe::SnappedPosition(*logic);
  const float radius = Probe::Radius(*logic);
  ASSERT_TRUE(std::isfinite(radius)) << "the ramp's patch gives a radius";
  Press();
  Release();
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 2u);
  EXPECT_TRUE(Close(VertexAt(1), snapped, 2e-3f));
  const glm::mat4 t = manager->GetTransform();
  const float swcScale = glm::length(glm::vec3(t * glm::vec4(glm::vec3(0.57735026f), 0.0f)));
  EXPECT_NEAR(SWCManagerProbe(*manager).Graph().vertices[1].radius * m_placement.scale * swcScale, radius,
              1e-4f * radius);
}

// "shollRadiusInterval" of 0 or below sets no radius and no readout.
TEST_F(SWCToolLogicTest, AShollIntervalThatIsNoDivisorSetsNoRadius) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // A unit stored empty is shown as "units".
  m_project->GetProjectFile().SetVoxelUnit("");
  glm::vec3 at(0.0f);
  ASSERT_EQ(manager->InsertPoint(at, 1.0f, 0), 0);
  manager->SetShollOrigin(0);
  for (const int interval : {0, -5, 10}) {
    m_settings.SetInt("shollRadiusInterval", interval);
    manager->SetShollRadius(0.0f);
    logic->SetMode(SWCToolLogic::Sholl);
    Aim(glm::vec3(26.0f, 0.0f, 0.0f));
    Step();
    Press();
    GeometryRenderer* front = m_project->GetGrFront();
    ASSERT_NE(front, nullptr);
    front->Clear(false);
    Step();
    const float expected = interval > 0 ? 30.0f : 0.0f;  // 10 x round(26 / 10)
    EXPECT_EQ(SWCManagerProbe(*manager).ShollRadius(), expected) << interval;
    // The readout: one billboard of size 0.00025 at the tip, only with a
    // radius.
    const std::vector<BillboardRecord>& boards = front->GetBillboards();
    ASSERT_EQ(boards.size(), interval > 0 ? 1u : 0u) << interval;
    for (const BillboardRecord& board : boards) {
      const GeometryVertex& v = front->GetVertices().at(static_cast<std::size_t>(board.vertex));
      EXPECT_FLOAT_EQ(v.size, 0.00025f);
      EXPECT_LT(glm::distance(v.position, RoomOf(m_placement, glm::vec3(26.0f, 0.0f, 0.0f))), 1e-3f);
      EXPECT_NE(board.texture, nullptr);
      // An empty unit reads "units".
      EXPECT_EQ(board.texture, m_core->GetLabelTextureFactory()->GetLabelTexture(
                                   "30 units", glm::vec4(255.0f), glm::vec4(0.0f), 0, glm::ivec2(8), false));
    }
    m_controller->SetButton(IController::Trigger, 0);
    logic->OnUnpress(m_controller, nullptr, 99);
    Release();
  }
}

// 500 random sessions (the tip moved between grid points far apart, some
// with a helper node beside them, trigger presses and releases, the grip,
// the thumb on the touchpad, the trigger held long, the releases of all
// four radial sections through the callbacks the tool stored, the menu's
// mode check boxes, "calculate_nodes" and node type, the skeleton shown or
// hidden elsewhere, the helper graph's
// calculation run at once or held on its worker for several events)
// against the Python model of the tool's tables
// (scripts/swc_session_model.py, networkx paths over scipy's cKDTree pairs
// within the helper radius): after every event the mode, the previous
// mode, the current, hovered and trace-start nodes, the trace list, the
// temporary and preview traces, "Path not found" and the calculation's
// message on the head-up display, the four radial labels and the stored
// skeleton are the model's. A press in Segment on the current node itself
// joins nothing: the tables would make the node its own parent.
TEST_F(SWCToolLogicTest, RandomSessionsFollowTheModelOfTheTables) {
  m_settings.SetBool("loopControl", true);
  ASSERT_NE(OpenPlaced(), nullptr);
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  std::vector<glm::vec3> grid;
  for (int k = 0; k < 6; ++k) grid.emplace_back(-10.0f + 10.0f * static_cast<float>(k % 3), -6.0f + 12.0f * (k / 3), 4.0f);
  grid.emplace_back(25.0f, 20.0f, 4.0f);   // a helper node no other reaches
  grid.emplace_back(40.0f, 40.0f, 40.0f);  // far from every node
  grid.emplace_back(-10.0f, -30.0f, 4.0f);
  grid.emplace_back(8.0f, -30.0f, 4.0f);
  const int k_far = 7;
  // Helper nodes half a unit beside their grid points: a node traced
  // through them never lies exactly where the tip placed one. Between the
  // last two, three nodes no tip reaches: a straight way of three hops
  // (18 long) and a bent one of two (20.6), which the distances decide.
  const glm::vec3 k_beside(0.5f, 0.0f, 0.0f);
  std::vector<std::pair<glm::vec3, int>> helperAt;
  for (const int g : {0, 1, 2, 3, 4, 6, 8, 9}) helperAt.emplace_back(grid[static_cast<std::size_t>(g)] + k_beside, g);
  for (const glm::vec3& between : {glm::vec3(-3.5f, -30.0f, 4.0f), glm::vec3(2.5f, -30.0f, 4.0f),
                                   glm::vec3(-0.5f, -25.0f, 4.0f)})
    helperAt.emplace_back(between, -1);
  std::vector<glm::vec3> counted;
  for (const auto& [at, g] : helperAt) counted.push_back(at);
  CountingPointManagerProbe::AppendPoints(*m_project->GetCountingPointManager(), counted, 0);
  const std::vector<CountingPointManager::ColorPoint> helpers = m_project->GetCountingPointManager()->GetCountPointList();
  ASSERT_EQ(helpers.size(), helperAt.size());
  constexpr float k_helperRadius = 11.0f;
  manager->SetHelperGraphRadius(k_helperRadius);
  Json::Value helper(Json::objectValue);
  helper["radius"] = k_helperRadius;
  for (const CountingPointManager::ColorPoint& p : helpers) {
    helper["points"].append(Vec(p.position));
    const auto same = std::find_if(helperAt.begin(), helperAt.end(), [&](const std::pair<glm::vec3, int>& h) {
      return glm::distance(h.first, p.position) < 1e-3f;
    });
    ASSERT_NE(same, helperAt.end()) << "a counting point that was not counted";
    helper["grids"].append(same->second);
  }
  auto placeOf = [&](const glm::vec3& d) {
    for (std::size_t k = 0; k < grid.size(); ++k)
      if (glm::distance(grid[k], d) < 1e-2f) return static_cast<int>(k);
    for (std::size_t h = 0; h < helpers.size(); ++h)
      if (glm::distance(helpers[h].position, d) < 1e-2f) return 100 + static_cast<int>(h);
    return -1;
  };
  const auto ids = [](const std::vector<SWCManager::TracePoint>& trace) {
    Json::Value list(Json::arrayValue);
    for (const SWCManager::TracePoint& p : trace) list.append(static_cast<Json::Int64>(p.first));
    return list;
  };
  const int sections[4] = {S::Up, S::Down, S::Left, S::Right};
  auto observe = [&] {
    Json::Value o(Json::objectValue);
    o["mode"] = static_cast<int>(logic->GetMode());
    o["previous"] = static_cast<int>(Probe::PreviousMode(*logic));
    o["current"] = static_cast<Json::Int64>(Probe::CurrentNode(*logic));
    o["hovered"] = static_cast<Json::Int64>(Probe::HoveredNode(*logic));
    o["traceStart"] = static_cast<Json::Int64>(Probe::TraceStartNode(*logic));
    o["trace"] = Json::Value(Json::arrayValue);
    for (const std::int64_t id : Probe::TraceNodes(*logic)) o["trace"].append(static_cast<Json::Int64>(id));
    o["temp"] = ids(SWCManagerProbe(*manager).TempTrace());
    o["fly"] = ids(SWCManagerProbe(*manager).OnTheFlyTrace());
    o["notFound"] = Probe::PathNotFound(*logic);
    o["calculating"] = logic->IsCalculating();
    o["direct"] = manager->GetIsDirectLinkingEnabled();
    o["allEdges"] = manager->GetVisualizeAllHelperGraphEdges();
    o["message"] = hud->GetText();
    o["sections"] = Json::Value(Json::arrayValue);
    for (const int section : sections) o["sections"].append(radial->GetSectionLabel(section));
    std::vector<std::pair<std::int64_t, std::int32_t>> vertices;
    for (const SWCP::Vertex& v : SWCManagerProbe(*manager).Graph().vertices) vertices.emplace_back(v.id, v.type);
    std::sort(vertices.begin(), vertices.end());
    o["vertices"] = Json::Value(Json::arrayValue);
    for (const auto& [id, type] : vertices) {
      Json::Value v(Json::arrayValue);
      v.append(static_cast<Json::Int64>(id));
      v.append(placeOf(VertexAt(id)));
      v.append(type);
      o["vertices"].append(v);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    for (const SWCP::Edge& e : SWCManagerProbe(*manager).Graph().edges) edges.emplace_back(e.idParent, e.idChild);
    std::sort(edges.begin(), edges.end());
    o["edges"] = Json::Value(Json::arrayValue);
    for (const auto& [parent, child] : edges) {
      Json::Value e(Json::arrayValue);
      e.append(static_cast<Json::Int64>(parent));
      e.append(static_cast<Json::Int64>(child));
      o["edges"].append(e);
    }
    return o;
  };
  // The frame after each event, once a calculation the event started and
  // nothing holds has ended; the preview it starts ends before the next
  // event (previews are never cancelled and the last to end decides), and
  // the head-up text shown is the one this frame put up.
  std::unique_ptr<CalculationGate> gate;
  const auto frame = [&](float seconds) {
    if (!gate) Probe::JoinCalculation(*logic);
    hud->DisplayText("", 1, true);
    Step(seconds);
    Probe::WaitForPreviews(*logic);
    TaskManager::GetInstance()->ProcessCallbacks();
  };
  std::mt19937 random(234u);
  // Every other session enters Linking by the menu at its second event and
  // then mostly moves the tip and clicks.
  const std::vector<int> weights = {24, 12, 12, 5, 4, 4, 16, 7, 3, 5, 2};
  const std::vector<int> linkingWeights = {30, 14, 14, 3, 2, 2, 10, 3, 2, 2, 2};
  std::discrete_distribution<int> anyKind(weights.begin(), weights.end());
  std::discrete_distribution<int> linkingKind(linkingWeights.begin(), linkingWeights.end());
  Json::Value request(Json::objectValue);
  request["loopControl"] = true;
  request["helper"] = helper;
  request["sessions"] = Json::Value(Json::arrayValue);
  for (int session = 0; session < 500; ++session) {
    // A fresh start: no calculation, helper graph or skeleton, the buttons
    // up, the traces shown, direct linking off, Place.
    gate.reset();
    Probe::JoinCalculation(*logic);
    Release();
    m_controller->SetButton(IController::Grip, 0);
    logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
    logic->ResetLinking();
    std::vector<std::int64_t> held;
    for (const SWCP::Vertex& v : SWCManagerProbe(*manager).Graph().vertices) held.push_back(v.id);
    for (const std::int64_t id : held) manager->DeletePoint(id);
    manager->SetShowSWC(true);
    manager->SetIsDirectLinkingEnabled(false);
    const std::int32_t type = session % 4;
    logic->SetNodeType(type);
    Aim(grid[k_far]);
    logic->SetMode(SWCToolLogic::Place);
    frame(k_frame);
    Json::Value one(Json::objectValue);
    one["initial"] = observe();
    one["type"] = type;
    bool gripDown = false;
    bool touched = false;
    for (int e = 0; e < 40; ++e) {
      Json::Value event(Json::arrayValue);
      const bool linkingSession = session % 2 == 1;
      const int kind = e == 0 ? 0 : e == 1 && linkingSession ? 7 : linkingSession ? linkingKind(random) : anyKind(random);
      switch (kind) {
        case 0: {
          const int k = static_cast<int>(random() % grid.size());
          event.append("tip");
          event.append(k);
          Aim(grid[static_cast<std::size_t>(k)]);
          break;
        }
        case 1:
          event.append("press");
          event.append(0);
          Press();
          break;
        case 2:
          event.append("release");
          event.append(0);
          Release();
          break;
        case 3:
          gripDown = !gripDown;
          event.append("grip");
          event.append(gripDown ? 1 : 0);
          m_controller->SetButton(IController::Grip, gripDown ? IController::k_pressed : 0);
          break;
        case 4:
          touched = !touched;
          event.append("touch");
          event.append(touched ? 1 : 0);
          if (touched) {
            logic->OnTouch(m_controller, nullptr, IController::Touchpad);
          } else {
            logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
          }
          break;
        case 5:
          event.append("hold");
          event.append(0.6);
          break;
        case 6: {
          // The release on a section runs what the tool stored for it.
          const int section = static_cast<int>(random() % 4);
          event.append("radial");
          event.append(section);
          auto& released = radial->callbacks[RadialEventKind::Select];
          const auto found = released.find(sections[section]);
          if (found != released.end() && found->second) found->second();
          break;
        }
        case 7: {
          const SWCToolLogic::Mode modes[] = {SWCToolLogic::EditType, SWCToolLogic::Sholl, SWCToolLogic::Place,
                                              SWCToolLogic::Linking};
          const SWCToolLogic::Mode mode = e == 1 ? SWCToolLogic::Linking : modes[random() % 4];
          event.append("menu");
          event.append(static_cast<int>(mode));
          logic->SetMode(mode);
          break;
        }
        case 8: {
          const int t = static_cast<int>(random() % 4);
          event.append("type");
          event.append(t);
          logic->SetNodeType(t);
          break;
        }
        case 10: {
          // The skeleton shown or hidden elsewhere (the menu, the other
          // hand).
          const bool show = random() % 2 == 0;
          event.append("shown");
          event.append(show ? 1 : 0);
          manager->SetShowSWC(show);
          break;
        }
        default: {
          if (gate) {
            // The held calculation ends: the worker joins its helper graph.
            event.append("finish");
            event.append(0);
            gate.reset();
            Probe::JoinCalculation(*logic);
            break;
          }
          // "calculate_nodes" as the menu does it (its button is inactive
          // while a calculation runs); outside the linking modes the gate
          // may hold the new calculation, taken between reset and start.
          const Mode mode = logic->GetMode();
          const bool linking = mode == SWCToolLogic::Linking || mode == SWCToolLogic::LinkTrace;
          const bool hold = !linking && random() % 2 == 0;
          event.append("calculate");
          event.append(hold ? 1 : 0);
          logic->ResetLinking();
          if (linking) {
            logic->SetMode(SWCToolLogic::Linking);
          } else {
            if (hold) gate = std::make_unique<CalculationGate>(Probe::CalculationLock(*logic));
            logic->StartHelperGraphCalculation();
          }
          break;
        }
      }
      frame(kind == 5 ? 0.6f : k_frame);
      one["events"].append(event);
      one["observed"].append(observe());
    }
    request["sessions"].append(one);
  }
  gate.reset();
  Probe::JoinCalculation(*logic);
  Release();
  m_controller->SetButton(IController::Grip, 0);
  const Json::Value answer = TestSupport::RunScriptOracle("swc_session_model.py", "", request);
  ASSERT_EQ(answer["sessions"].asInt(), 500) << answer.toStyledString();
  EXPECT_EQ(answer["events"].asInt(), 500 * 40);
  EXPECT_EQ(answer["mismatches"].size(), 0u) << answer["mismatches"].toStyledString().substr(0, 4000);
  // The sessions reach every mode, and what the linking modes and the
  // calculation do happens in them.
  std::set<int> modes;
  for (const Json::Value& m : answer["modes"]) modes.insert(m.asInt());
  for (int m = SWCToolLogic::Place; m <= SWCToolLogic::LinkTrace; ++m)
    EXPECT_EQ(modes.count(m), 1u) << "mode " << m << " never reached";
  for (const char* what : {"dropped", "held", "notFound", "paths", "weighted", "links", "converted", "messages", "undone"})
    EXPECT_GT(answer["counts"][what].asInt(), 0) << what << " never happened: " << answer["counts"].toStyledString();
  for (const char* action : {"toggle_traces", "finish_segment", "toggle_linking", "toggle_helper_graph", "toggle_direct",
                             "delete_trace", "accept_trace", "undo_step"})
    EXPECT_GT(answer["counts"]["actions"][action].asInt(), 0) << action << " never ran";
}

// A second press on the node a segment just reached joins it to nothing:
// a node is never its own parent in the stored skeleton.
TEST_F(SWCToolLogicTest, APressOnTheCurrentNodeAddsNoEdgeToItself) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 first(2.0f, 1.0f, -3.0f);
  Click(first);
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  Click(first);
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  EXPECT_EQ(Probe::CurrentNode(*logic), 0);
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 1u);
  EXPECT_TRUE(SWCManagerProbe(*manager).Graph().edges.empty()) << "an edge from the node to itself";
}

// The grip during Segment ends the segment: the current node is cleared
// and, once the grip is released, the mode is Hover (the tip on the node
// keeps it there; away from it the frame goes on to Place); the Delete
// sections are blank while it is held and the others return after. The
// trigger was never held, so nothing is deleted.
TEST_F(SWCToolLogicTest, TheGripDuringASegmentEndsIt) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 node(2.0f, 1.0f, -3.0f);
  Click(node);
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  ASSERT_GE(Probe::CurrentNode(*logic), 0);
  Aim(node);
  m_controller->SetButton(IController::Grip, IController::k_pressed);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Delete);
  EXPECT_EQ(Probe::CurrentNode(*logic), -1);
  for (const int section : {S::Left, S::Right, S::Up}) EXPECT_EQ(radial->GetSectionLabel(section), "") << section;
  m_controller->SetButton(IController::Grip, 0);
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Hover);
  EXPECT_EQ(Probe::CurrentNode(*logic), -1);
  Aim(glm::vec3(20.0f, 20.0f, 20.0f));
  Step();
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place) << "nothing is hovered far from the node";
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Traces");
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 1u) << "the grip deleted nothing";
}

// In Segment mode the preview line runs from the current node to the tip:
// two vertices of size 0.001 in the preview colour, one line.
TEST_F(SWCToolLogicTest, SegmentModeDrawsTheLineFromTheCurrentNodeToTheTip) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  Click(glm::vec3(2.0f, 1.0f, -3.0f));
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  const std::int64_t current = Probe::CurrentNode(*logic);
  ASSERT_GE(current, 0);
  const glm::vec3 nodeRoom = RoomOf(m_placement, VertexAt(current));
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "touched" : "not touched");
    if (touched) {
      logic->OnTouch(m_controller, nullptr, IController::Touchpad);
    } else {
      logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
    }
    const glm::ivec4 colour = touched ? glm::ivec4(100, 0, 0, 200) : glm::ivec4(0, 0, 255, 200);
    const glm::vec3 d(9.0f, -4.0f, 6.0f);
    Aim(d);
    Step();
    renderer->Clear(false);
    Step();
    const glm::vec3 tipRoom = RoomOf(m_placement, d);
    const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
    const std::vector<std::uint32_t>& lines = renderer->GetLineIndices();
    int found = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
      const GeometryVertex& a = vertices.at(lines[i]);
      const GeometryVertex& b = vertices.at(lines[i + 1]);
      if (glm::distance(a.position, nodeRoom) > 1e-3f || glm::distance(b.position, tipRoom) > 1e-3f) continue;
      for (const GeometryVertex* v : {&a, &b}) {
        EXPECT_FLOAT_EQ(v->size, 0.001f);
        EXPECT_EQ(glm::ivec4(v->colour[0], v->colour[1], v->colour[2], v->colour[3]), colour);
      }
      ++found;
    }
    EXPECT_EQ(found, 1) << lines.size() / 2 << " lines queued";
  }
}

// The Sholl readout in a project measured in micrometres: pressing on a
// node makes it the origin, dragging the tip 26 units away shows "30 µm"
// (the label the factory rendered for exactly that text), and the release
// runs the analysis, whose report names the unit and the radius.
TEST_F(SWCToolLogicTest, TheShollReadoutNamesTheUnitAndTheReleaseWritesTheReport) {
  ASSERT_NE(OpenPlaced("\u00b5m"), nullptr);
  ASSERT_EQ(m_project->GetProjectFile().GetVoxelUnit(), "\u00b5m");
  glm::vec3 at(0.0f);
  ASSERT_EQ(manager->InsertPoint(at, 1.0f, 0), 0);
  glm::vec3 next(40.0f, 0.0f, 0.0f);
  ASSERT_EQ(manager->InsertPoint(next, 1.0f, 0), 1);
  manager->InsertEdge(1, 0);
  const std::filesystem::path documents =
      std::filesystem::path(VF::FileSystem::GetAbsolutePath("probe", VF::Location::Documents)).parent_path();
  auto reports = [&] {
    std::vector<std::filesystem::path> found;
    if (std::filesystem::is_directory(documents))
      for (const auto& entry : std::filesystem::directory_iterator(documents))
        if (entry.path().filename().string().rfind("sholl_", 0) == 0 && entry.path().extension() == ".csv")
          found.push_back(entry.path());
    return found;
  };
  for (const auto& old : reports()) std::filesystem::remove(old);

  logic->SetMode(SWCToolLogic::Sholl);
  Aim(glm::vec3(0.0f));
  Step();
  ASSERT_EQ(Probe::HoveredNode(*logic), 0);
  Press();
  Step();
  Aim(glm::vec3(26.0f, 0.0f, 0.0f));
  GeometryRenderer* front = m_project->GetGrFront();
  ASSERT_NE(front, nullptr);
  front->Clear(false);
  Step();
  EXPECT_EQ(SWCManagerProbe(*manager).ShollRadius(), 30.0f);
  const std::vector<BillboardRecord>& boards = front->GetBillboards();
  ASSERT_EQ(boards.size(), 1u);
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(boards[0].texture, labels->GetLabelTexture("30 \u00b5m", glm::vec4(255.0f), glm::vec4(0.0f), 0,
                                                        glm::ivec2(8), false))
      << "the readout is not the label of \"30 \u00b5m\"";
  EXPECT_TRUE(reports().empty()) << "the analysis ran before the release";

  Release();
  const std::vector<std::filesystem::path> written = reports();
  ASSERT_EQ(written.size(), 1u) << "no Sholl report in " << documents;
  std::ifstream in(written[0], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Sphere Number, Radius (\u00b5m), Intersection Count\r\n1, 30.00, "), std::string::npos)
      << text.str();
  for (const auto& old : reports()) std::filesystem::remove(old);
}

// The first node type of "swcTypes": the number before the first ":", 0
// for a text without one.
TEST(SWCToolNodeTypes, TheFirstEntrysNumberOrZero) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += std::to_string(i + 3) + ":T" + std::to_string(i) + ";";
  const struct {
    std::string text;
    std::int32_t type;
  } cases[] = {{"0:Undefined;1:Soma", 0}, {"7:Axon", 7}, {"", 0},         {"abc", 0}, {";;;", 0},
               {"2:", 2},                {":x", 0},      {"99999999999:x", 0}, {"-4:y", -4}, {many, 3}};
  for (const auto& c : cases) EXPECT_EQ(SWCToolLogic::FirstNodeType(c.text), c.type) << c.text.substr(0, 40);
}

}  // namespace
