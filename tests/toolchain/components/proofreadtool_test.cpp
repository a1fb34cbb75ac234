// The proofread tool in the right hand of a started application over a
// series placed at scale 2, with the project's skeleton manager made with
// the proofreading tree on: the hovered node against numpy's nearest
// proofreading node (scripts/proofread_model.py) for a table of tips, the
// marker sphere, marking by short clicks with the proofreading file read
// by Python's json, the move after a leaf checked by numpy
// (swc_import_oracle.py teleport), long clicks and clicks over nothing,
// undo by holding the Touchpad, a short tap; the manager with the tree off,
// a scale that is no number, a skeleton of one node and none.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/baseprojectprobe.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"
#include "toolchain/support/timeseriestool.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace TimeSeriesTool;
using IController = VF::VR::IController;
using TestSupport::ShellQuote;

// Script run by ExpectFile with the command "proofread" and by ExpectMovedTo with "teleport".
const std::string k_swcOracle = VOXMIRA_SWC_ORACLE;

// R(1) a(2) b(3) B(4), then B c(5) E1(6) and B d(7) E2(8): the
// proofreading nodes are R, B, E1 and E2; at first only B is ready.
constexpr std::int64_t R = 1, B = 4, E1 = 6, E2 = 8;
// Shared by the vertices of the graph, so a tip offset can be written as this radius plus a small
// margin.
constexpr float k_radius = 0.5f;
// Row id - 1 holds vertex id. The whole numbers fit a float exactly, so Node loses nothing in its
// casts.
const double k_xyz[8][3] = {{0, 0, 0}, {8, 4, 0}, {16, 8, 4}, {24, 8, 8}, {32, 16, 8}, {40, 24, 16},
                            {24, 0, 16}, {24, -8, 24}};

// Builds the first `count` vertices, 0 to 8, with ids from 1. A count of 1 gives a lone root, 0 an
// empty graph.
SWCP::Graph WalkThrough(int count = 8) {
  SWCP::Graph graph;
  for (int i = 0; i < count; ++i) graph.vertices.emplace_back(i + 1, 3, k_xyz[i][0], k_xyz[i][1], k_xyz[i][2], k_radius);
  const std::int64_t edges[7][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {4, 7}, {7, 8}};
  // An edge is kept when both its ends exist. Parents have lower ids than their children, so a
  // shortened graph is still one tree rooted at 1.
  for (const auto& e : edges)
    if (e[0] <= count && e[1] <= count) graph.edges.emplace_back(e[0], e[1]);
  return graph;
}

// Takes ids 1 to 8 without a check; the result is in the skeleton's own units, before any
// placement.
glm::vec3 Node(std::int64_t id) {
  const double* p = k_xyz[id - 1];
  return glm::vec3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

// Nine significant digits bring a float back unchanged, so numpy computes with the very values the
// application holds. The leading space parts each number from the label or number before it.
std::string Reals(const float* values, int count) {
  std::string text;
  char number[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, " %.9g", static_cast<double>(values[i]));
    text += number;
  }
  return text;
}

// Drives the tool's logic directly, frame by frame, instead of running whole application frames. A
// test opens a skeleton, aims, steps so that the hover follows the tip, and then presses or
// releases buttons.
class ProofreadToolTest : public TimeSeriesToolTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal failure inside a called function ends just that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    Start("ProofreadTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<ProofreadToolLogic>();
    ASSERT_NE(logic, nullptr);
    // The scene is registered under its base type; the cast shows that this tool brought its own
    // scene.
    ASSERT_NE(dynamic_cast<ProofreadToolScene*>(m_tool->GetComponent<DefaultToolScene>()), nullptr);
  }

  // The project with a skeleton manager of its own, the tree on or off.
  void OpenWithSkeleton(bool proofreading, int nodes = 8) {
    ASSERT_NE(OpenPlaced(1), nullptr);
    // The project and the fixture share this one manager, so tests can read the visits straight
    // from it.
    m_skeleton = std::make_shared<SWCManager>(proofreading);
    BaseProjectProbe::SetSWCManager(*m_project, m_skeleton);
    SWCManagerProbe(*m_skeleton).Load(WalkThrough(nodes));
    // With the identity, skeleton coordinates equal the project's data coordinates, which
    // AimAtNode relies on when it projects a node through the project's transformation alone.
    m_skeleton->SetTransform(glm::mat4(1.0f));
  }

  // The offset is in data units and is scaled with the node: 0.5 here is 1.0 in the room at scale
  // 2. The placement is read at the time of the call, so aim again after anything has moved the
  // project.
  void AimAtNode(std::int64_t id, const glm::vec3& offset = glm::vec3(0.0f)) {
    AimAtRoom(m_project->GetTransformation()->ProjectToRoom(Node(id) + offset));
  }
  // Clearing first leaves just this frame's geometry in the renderer; otherwise spheres of earlier
  // steps would be counted too.
  void Step(float seconds = k_frame) {
    m_core->GetGeometryRenderer()->Clear(false);
    logic->Update(seconds);
  }
  // A Trigger click of `seconds` at node `id`.
  void Click(std::int64_t id, float seconds = 0.1f) {
    AimAtNode(id);
    // The hover is worked out in the update, so one step must pass between aiming and pressing. It
    // does not count towards the click's length.
    Step();
    EXPECT_TRUE(Press(*logic, IController::Trigger));
    // Steps until at least `seconds` have gone by with the button held. The tip stays where it was
    // aimed, even if the click later moves the project.
    for (float t = 0.0f; t < seconds; t += k_frame) Step();
    EXPECT_TRUE(Release(*logic, IController::Trigger));
  }

  static std::filesystem::path File(const std::string& project) {
    return VF::FileSystem::GetAbsolutePath(SWCManager::ProofreadingFile(project), VF::Location::LocalAppData);
  }
  // `ids` is a comma-separated list of visited nodes. It starts with 1 in these tests because the
  // root counts as visited once the skeleton is loaded.
  void ExpectFile(const std::string& ids) {
    TestSupport::OracleOutput(k_swcOracle, "proofread " + ShellQuote(File(m_project->GetProjectName()).string()) + " " + ids);
  }

  glm::mat4 Placement() const { return m_project->GetTransformation()->GetModelMatrix(); }

  // numpy's check that branch node `branch` with its open neighbour `next`
  // now lies in front of the head along the camera's view.
  void ExpectMovedTo(std::int64_t branch, std::int64_t next) {
    // Reads the placement as it is now, so call this after the move. `next` is the plain vertex
    // beside the branch, such as 5 or 7, not the proofreading node at the branch's end. Node
    // positions are written unplaced, with both matrices beside them.
    const glm::mat4 model = Placement();
    const glm::mat4 skeleton = m_skeleton->GetTransform();
    const glm::vec3 b = Node(branch);
    const glm::vec3 n = Node(next);
    const VF::Camera* camera = m_core->GetCamera();
    ASSERT_NE(camera, nullptr);
    const glm::vec3 view = camera->GetDirection();
    const glm::vec3 eye = camera->GetEye();
    const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
    std::ostringstream text;
    text << "M" << Reals(glm::value_ptr(model), 16) << "\nT" << Reals(glm::value_ptr(skeleton), 16) << "\nb"
         << Reals(&b.x, 3) << "\nn" << Reals(&n.x, 3) << "\ntarget" << Reals(&head.x, 3) << "\nview"
         << Reals(&view.x, 3) << "\neye" << Reals(&eye.x, 3) << "\n";
    const std::filesystem::path file = m_dir / "teleport.txt";
    TestSupport::WriteFileBytes(file, text.str());
    TestSupport::OracleOutput(k_swcOracle, "teleport " + ShellQuote(file.string()));
  }

  // Borrowed from m_tool, which has to outlive its use.
  ProofreadToolLogic* logic = nullptr;
  std::shared_ptr<SWCManager> m_skeleton;
};

TEST_F(ProofreadToolTest, TheHoveredNodeIsNumpysNearestReadyNodeWithinReach) {
  OpenWithSkeleton(true);
  // Tips around the nodes, in data units; at scale 2 the reach of 0.01 in
  // the room beyond the radius is 0.005 here.
  struct Tip {
    const char* name;
    std::int64_t near;
    glm::vec3 offset;
  };
  const glm::vec3 x(1.0f, 0.0f, 0.0f);
  // `near` is the node a tip is measured from, not the expected answer. With radius 0.5 and reach
  // 0.005 the limit is 0.505: the tip at 0.504 lies inside, the one at 0.506 outside.
  const Tip tips[] = {{"on B", B, glm::vec3(0.0f)},
                      {"inside B's radius", B, 0.3f * x},
                      {"just within the reach", B, (k_radius + 0.004f) * x},
                      {"just beyond the reach", B, (k_radius + 0.006f) * x},
                      {"on E1, not yet ready", E1, glm::vec3(0.0f)},
                      {"on the root", R, glm::vec3(0.0f)},
                      {"on a vertex between nodes", 2, glm::vec3(0.0f)},
                      {"far from all", B, glm::vec3(0.0f, 0.0f, 300.0f)}};
  Json::Value request(Json::objectValue);
  for (int id = 1; id <= 8; ++id) {
    Json::Value node(Json::objectValue);
    node["id"] = id;
    node["position"] = Vec(Node(id));
    node["radius"] = k_radius;
    // Readiness comes from the manager itself, so the comparison tests the choice among ready
    // nodes, not how readiness arises. Aiming marks nothing, so these flags hold for the whole
    // table.
    node["ready"] = m_skeleton->IsReady(id);
    request["nodes"].append(node);
  }
  for (const auto& e : WalkThrough().edges) {
    Json::Value edge(Json::arrayValue);
    // The cast gives Json::Value its own 64-bit type, whichever built-in type std::int64_t is.
    edge.append(static_cast<Json::Int64>(e.idParent));
    edge.append(static_cast<Json::Int64>(e.idChild));
    request["edges"].append(edge);
  }
  request["scale"] = m_placement.scale;
  std::vector<std::int64_t> hovered;
  for (const Tip& t : tips) {
    AimAtNode(t.near, t.offset);
    Step();
    hovered.push_back(logic->GetHoveredNode());
    request["tips"].append(Vec(Node(t.near) + t.offset));
  }
  const Json::Value model = TestSupport::RunScriptOracle("proofread_model.py", "hover", request)["hovered"];
  // The sizes must agree before the answers are compared by index.
  ASSERT_EQ(model.size(), hovered.size());
  for (std::size_t i = 0; i < hovered.size(); ++i)
    EXPECT_EQ(hovered[i], model[static_cast<Json::ArrayIndex>(i)].asInt64()) << tips[i].name;
  // Keeps the table from passing with tool and model both answering that nothing is hovered.
  EXPECT_EQ(hovered[0], B) << "the model agrees that B is hovered on it";
}

TEST_F(ProofreadToolTest, TheHoveredNodeIsOneSphereInTheHoverColour) {
  OpenWithSkeleton(true);
  // The tip is off centre but inside the radius, so the position check below tells a sphere at the
  // node from one at the tip.
  AimAtNode(B, glm::vec3(0.2f, 0.0f, 0.0f));
  Step();
  ASSERT_EQ(logic->GetHoveredNode(), B);
  const GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  const std::vector<std::uint32_t>& spheres = renderer.GetSphereIndices();
  ASSERT_EQ(spheres.size(), 1u);
  // The sphere list holds indices into the shared vertex list, not vertices.
  const GeometryVertex& v = renderer.GetVertices().at(spheres[0]);
  EXPECT_TRUE(Close(v.position, RoomOf(m_placement, Node(B)), 1e-3f));
  // The room radius of the node, times 2.5 (the skeleton is not scaled).
  EXPECT_NEAR(v.size, m_placement.scale * k_radius * 2.5f, 1e-4f);
  EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(90, 20, 255, 255));
  // The renderer's reference stays good over the step, so the last check sees the new frame.
  AimAtNode(B, glm::vec3(0.0f, 0.0f, 40.0f));
  Step();
  EXPECT_EQ(logic->GetHoveredNode(), -1);
  EXPECT_TRUE(renderer.GetSphereIndices().empty());
}

TEST_F(ProofreadToolTest, ShortClicksMarkAndALeafCarriesTheUserOn) {
  OpenWithSkeleton(true);
  const glm::mat4 start = Placement();
  // B has to come first: E1 is not ready until B, the proofreading node before it, has been
  // visited.
  Click(B);
  EXPECT_EQ(logic->GetLastVisitedNode(), B);
  ExpectFile("1,4");
  // Exact equality is meant: the placement must not have been touched at all.
  EXPECT_EQ(Placement(), start) << "an inner node does not move the user";
  Click(E1);
  EXPECT_EQ(logic->GetLastVisitedNode(), E1);
  ExpectFile("1,4,6");
  EXPECT_NE(Placement(), start) << "a leaf moves the user on";
  // On to B again, whose branch through d is still open.
  ExpectMovedTo(B, 7);
}

TEST_F(ProofreadToolTest, LongClicksAndClicksOverNothingMarkNothing) {
  OpenWithSkeleton(true);
  const glm::mat4 start = Placement();
  Click(B, 1.05f);
  // The remaining visit is the root's own.
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 1) << "a click of a second or more marks nothing";
  EXPECT_EQ(logic->GetLastVisitedNode(), -1);
  // Over nothing.
  AimAtNode(B, glm::vec3(0.0f, 0.0f, 50.0f));
  // Refreshes the hover; without it the press would still act on B from the click before.
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  Step();
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 1);
  EXPECT_EQ(Placement(), start) << "nor does it move the user";
  // Nothing was marked, so no file may have been written for this project.
  EXPECT_FALSE(std::filesystem::exists(File(m_project->GetProjectName())));
  // Other buttons are not the tool's.
  EXPECT_FALSE(Press(*logic, IController::Grip));
  EXPECT_FALSE(Release(*logic, IController::Grip));
}

TEST_F(ProofreadToolTest, HoldingTheTouchpadUndoesAVisitEveryThreeQuartersOfASecond) {
  OpenWithSkeleton(true);
  Click(B);
  Click(E1);
  Click(B, 0.1f);  // B is no longer ready: nothing
  // The root, B and E1.
  ASSERT_EQ(m_skeleton->GetVisitedCount(), 3);
  // Taken after the clicks, since marking the leaf E1 has already moved the user.
  const glm::mat4 moved = Placement();
  // Drops pulses from the clicks, so the counts below belong to the undo alone.
  m_controller->pulses.clear();
  EXPECT_TRUE(Press(*logic, IController::Touchpad));
  // 0.7 s: nothing yet.
  for (int i = 0; i < 42; ++i) Step();
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 3);
  // 42 steps make 0.7 s, so a step is 1/60 s; 46 steps make about 0.77 s, just past the first
  // undo.
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 2) << "one visit undone at 0.75 s";
  ASSERT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_EQ(m_controller->pulses[0].strength, 2.0f);
  // The latest visit, E1, goes first, and the file follows the undo.
  ExpectFile("1,4");
  // Another 0.75 s: the next one.
  for (int i = 0; i < 46; ++i) Step();
  // 92 steps in all, about 1.53 s, pass the second mark at 1.5 s. B is undone and the root
  // remains.
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 1);
  EXPECT_EQ(m_controller->pulses.size(), 2u);
  // Nothing is left to undo: no pulse.
  for (int i = 0; i < 46; ++i) Step();
  // 138 steps, 2.3 s, pass a third mark at 2.25 s, yet the root's visit stays.
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 1);
  EXPECT_EQ(m_controller->pulses.size(), 2u) << "no pulse when nothing was undone";
  EXPECT_TRUE(Release(*logic, IController::Touchpad));
  EXPECT_EQ(Placement(), moved) << "the release after an undo does not move the user";
}

TEST_F(ProofreadToolTest, AShortTapCarriesTheUserOn) {
  OpenWithSkeleton(true);
  Click(B);
  const glm::mat4 start = Placement();
  EXPECT_TRUE(Press(*logic, IController::Touchpad));
  // About 0.17 s, well short of the first undo at 0.75 s, so the release counts as a tap.
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_TRUE(Release(*logic, IController::Touchpad));
  EXPECT_NE(Placement(), start);
  // Both branches of B are still open here; the one through c, vertex 5, is expected first.
  ExpectMovedTo(B, 5);
}

TEST_F(ProofreadToolTest, WithoutTheProofreadingTreeNothingIsHoveredOrMarked) {
  OpenWithSkeleton(false);
  // Click also expects press and release to be taken, so the tool claims the Trigger even with
  // nothing to mark.
  Click(B);
  EXPECT_EQ(logic->GetHoveredNode(), -1);
  EXPECT_EQ(logic->GetLastVisitedNode(), -1);
  EXPECT_TRUE(m_core->GetGeometryRenderer()->GetSphereIndices().empty());
  EXPECT_FALSE(std::filesystem::exists(File(m_project->GetProjectName())));
}

TEST_F(ProofreadToolTest, AScaleThatIsNoNumberHoversNothing) {
  OpenWithSkeleton(true);
  for (float scale : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f}) {
    SCOPED_TRACE(scale);
    // Aim while the scale is still good; projecting through a NaN or infinite scale would spoil
    // the tip itself.
    AimAtNode(B);
    m_project->GetTransformation()->SetScale(scale);
    Step();
    EXPECT_EQ(logic->GetHoveredNode(), -1);
    EXPECT_TRUE(m_core->GetGeometryRenderer()->GetSphereIndices().empty());
    // The next pass aims through this transformation again, so the good scale must be back.
    m_project->GetTransformation()->SetScale(m_placement.scale);
  }
}

TEST_F(ProofreadToolTest, ANodeRadiusThatIsNoNumberHoversNothing) {
  OpenWithSkeleton(true);
  SWCManagerProbe probe(*m_skeleton);
  SWCP::Graph graph = WalkThrough();
  graph.vertices[static_cast<std::size_t>(B - 1)].radius = std::numeric_limits<float>::quiet_NaN();
  probe.Load(graph);
  m_skeleton->SetTransform(glm::mat4(1.0f));
  // Shows that B could be hovered but for its radius, so the -1 below is not due to readiness.
  ASSERT_TRUE(m_skeleton->IsReady(B));
  AimAtNode(B);
  Step();
  EXPECT_EQ(logic->GetHoveredNode(), -1);
  EXPECT_TRUE(m_core->GetGeometryRenderer()->GetSphereIndices().empty());
}

TEST_F(ProofreadToolTest, AProofreadingFileThatDoesNotParseReachesNothingOfTheTool) {
  OpenWithSkeleton(true);
  const std::filesystem::path file = File(m_project->GetProjectName());
  // The folder may not exist before the first proofreading file is written.
  std::filesystem::create_directories(file.parent_path());
  // The text breaks off after a complete entry for node 4. Replaying entries while parsing would
  // give a count of 2, not 1.
  TestSupport::WriteFileBytes(file, "{\"visitedNodes\" : [ {\"id\" : 4 }, ");
  EXPECT_FALSE(m_skeleton->ReadJSON(m_project)) << "the manager refuses the file";
  EXPECT_EQ(m_skeleton->GetVisitedCount(), 1) << "and replays none of it";
  // Marking still works after the refusal, and the broken text is replaced by a file that parses.
  Click(B);
  EXPECT_EQ(logic->GetLastVisitedNode(), B);
  ExpectFile("1,4");
}

TEST_F(ProofreadToolTest, SkeletonsOfOneNodeOrNoneHoverAndMarkNothing) {
  for (int nodes : {1, 0}) {
    SCOPED_TRACE(std::to_string(nodes) + " nodes");
    OpenWithSkeleton(true, nodes);
    // With no nodes this still aims, at the spot where the root would be, because Node reads the
    // table and not the skeleton.
    Click(R);
    EXPECT_EQ(logic->GetHoveredNode(), -1) << "a lone root is visited already, never ready";
    EXPECT_EQ(logic->GetLastVisitedNode(), -1);
    // A tap with no step between and no branch to go to; the tool still takes both events.
    EXPECT_TRUE(Press(*logic, IController::Touchpad));
    EXPECT_TRUE(Release(*logic, IController::Touchpad));
    // The next pass opens a project of its own with a fresh manager.
    CloseProject();
  }
}

TEST_F(ProofreadToolTest, WithoutAProjectNothingHappens) {
  // No project is open, so this test steps and presses directly; Click would aim through the
  // project's transformation.
  Step();
  EXPECT_EQ(logic->GetHoveredNode(), -1);
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  // The press is taken but the release is not, unlike with a project open, where Click expects
  // both.
  EXPECT_FALSE(Release(*logic, IController::Trigger));
  EXPECT_FALSE(logic->IsUnavailable());
}

}  // namespace
