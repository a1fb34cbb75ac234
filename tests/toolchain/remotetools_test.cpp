// The other participants' tools in a started application over the scripted
// OpenVR runtime: which users' hands show a tool and where, against the
// numpy model of scripts/remotetools_model.py (the stand-in controller's
// room pose for each drawn hand, the blades' corners for the cut plane
// tool, the transformation and mesh selection tools' remote drawing), over
// sessions, narrations, seated rooms, desktop users, hands never sent,
// heads right in front of the local head and bad names; hands that are no
// numbers; and what the eye shows: the remote "CutplaneTool" controller
// model where numpy puts it and its blades turned by the user's angle
// offset (scripts/tools_oracle.py's eye cameras).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/sharedsections.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcreator.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/narrationplayerprobe.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

// ---- A scene that records where it was drawn ------------------------------

struct SceneDraw {
  std::string tool;
  bool toolRightHand = false;
  bool controllerRightHand = false;
  const VF::VR::IController* controller = nullptr;
  glm::vec3 position{0.0f};
  glm::mat4 orientation{1.0f};
  const VF::Camera* camera = nullptr;
};

std::vector<SceneDraw>& SceneDraws() {
  static std::vector<SceneDraw> draws;
  return draws;
}

class RecordingRemoteScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  void InitScene(bool) override {}
  void Draw(VF::Scene& renderList, VF::Camera* camera) override {
    SceneDraw draw;
    draw.tool = tool->GetName();
    draw.toolRightHand = tool->rightHand;
    if (tool->controller) {
      draw.controller = tool->controller.get();
      draw.controllerRightHand = tool->controller->IsRightHand();
      draw.position = tool->controller->GetPosition();
      draw.orientation = tool->controller->GetOrientation();
    }
    draw.camera = camera;
    SceneDraws().push_back(draw);
    renderList.Clear();
  }
  bool IsHidden() override { return hidden; }
  bool hidden = false;
};

void RegisterRecordingScene() {
  static const bool registered = [] {
    ToolClassRegistry::Register("RemoteToolsRecordingScene", new ToolCreatorOf<RecordingRemoteScene>());
    return true;
  }();
  (void)registered;
}

// The catalogue: the three tools with remote drawing, a tool without any,
// and "None" for the local slots.
std::string RecordingCatalogue() {
  const std::string scene = "<component class=\"RemoteToolsRecordingScene\"/>";
  return "<tools>"
         "<tool name=\"transformTool\" order=\"1\">" + scene + "<component class=\"TransformationTool\"/></tool>"
         "<tool name=\"CutplaneTool\" order=\"2\">" + scene + "<component class=\"CutPlane\"/></tool>"
         "<tool name=\"MeshSelectorTool\" order=\"3\">" + scene + "<component class=\"MeshSelectorToolLogic\"/></tool>"
         "<tool name=\"CountingTool\" order=\"4\">" + scene + "</tool>"
         "<tool name=\"None\" order=\"5\"/>"
         "</tools>";
}
const std::vector<std::string> k_catalogueNames = {"transformTool", "CutplaneTool", "MeshSelectorTool", "CountingTool",
                                                   "None"};

// ---- Scenarios --------------------------------------------------------------

glm::mat4 Pose(const glm::vec3& position, float degrees, const glm::vec3& axis) {
  return glm::translate(glm::mat4(1.0f), position) *
         glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis));
}

// A head at `position` looking along -y of the world (its z axis +y), far
// enough from the local head unless a case moves it.
glm::mat4 HeadAt(const glm::vec3& position) {
  glm::mat4 m(1.0f);
  m[1] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  m[2] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

struct User {
  int slot = 0;
  std::uint8_t hardware = 0;
  float angle = 0.0f;
  glm::mat4 head = HeadAt({0.0f, 3.0f, 1.6f});
  glm::mat4 left{1.0f};
  glm::mat4 right{1.0f};
  std::string leftTool;
  std::string rightTool;
};

struct Scenario {
  explicit Scenario(const char* caseName) : name(caseName) {}
  const char* name;
  int clientState = 2;
  int userId = 0;
  std::uint32_t slots = 0;
  int narration = NarrationPlayer::k_idle;
  bool seated = false;
  std::vector<User> users;
  bool mainMeshes = false;
  bool attachedMeshes = false;
};

std::uint32_t Bits(std::initializer_list<int> slots) {
  std::uint32_t bits = 0;
  for (int s : slots) bits |= std::uint32_t{1} << s;
  return bits;
}

Json::Value Numbers(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}
Json::Value Numbers(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(v[i]);
  return list;
}

// The room's turn and shift, and where the local head is in the room.
constexpr float k_worldAngle = 0.7f;
const glm::vec3 k_worldShift(0.4f, -0.25f, 0.1f);
const glm::vec3 k_localHead(0.1f, 0.2f, 1.5f);

class RemoteToolsTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterRecordingScene();
    ToolHarness::Options options;
    options.description = "{\"family\":\"vive\",\"render_size\":[64,64],\"frames\":[{}]}";
    options.catalogue = RecordingCatalogue();
    harness = std::make_unique<ToolHarness>(options);
    ASSERT_TRUE(harness->Started()) << harness->Failure();
    harness->RunFrame();
  }
  void TearDown() override {
    // The core owns the projects it was given.
    harness.reset();
    GlTest::TearDown();
  }

  Toolchain& Chain() { return harness->GetToolchain(); }
  StateSync::WorldState& Record() { return *harness->GetCore().GetWorldState(); }

  // Writes the scenario into the session, the room and the projects.
  void Apply(const Scenario& s) {
    Core& core = harness->GetCore();
    MultiplayerClient* client = core.GetMultiplayerClient();
    client->SetState(s.clientState);
    client->SetUserId(s.userId);
    client->SetClientSlots(s.slots);
    NarrationPlayerProbe::SetState(core.GetNarrationPlayer(), s.narration);
    StateSync::WorldState& record = Record();
    record.SetIsMirrorModeEnabled(s.seated);
    for (int j = 0; j < StateSync::WorldState::k_userSlots; ++j) {
      const auto i = static_cast<std::size_t>(j);
      record.SetFirstHandleTransform(i, glm::mat4(1.0f));
      record.SetSecondHandleTransform(i, glm::mat4(1.0f));
      record.SetHeadTransform(i, glm::mat4(0.0f));
      record.SetHardwareType(i, 0);
      record.SetCutplaneAngleOffset(i, 0.0f);
    }
    for (const User& u : s.users) {
      const auto i = static_cast<std::size_t>(u.slot);
      record.SetFirstHandleTransform(i, u.left);
      record.SetSecondHandleTransform(i, u.right);
      record.SetHeadTransform(i, u.head);
      record.SetHardwareType(i, u.hardware);
      record.SetCutplaneAngleOffset(i, u.angle);
      TestSupport::SetSlotText(record, StateSync::StateBuffer::k_firstToolNamesSection, u.slot, u.leftTool);
      TestSupport::SetSlotText(record, StateSync::StateBuffer::k_secondToolNamesSection, u.slot, u.rightTool);
    }
    VF::VRWorldTransform* world = core.GetVRWorldTransform();
    world->SetRotation(k_worldAngle);
    world->SetTranslation(k_worldShift);
    world->SetHeadPosition(k_localHead);
    // Two projects that are never opened: only their mesh managers are
    // asked. Installed after the frames the test runs, which would update
    // them.
    if (mainProject == nullptr) {
      mainProject = new VoxelProject(&core);
      core.SetProject(mainProject);
      attachedProject = new VoxelProject(&core, true);
      core.SetAttachedProject(attachedProject);
    }
    // A set has surfaces once its store announced one.
    for (const auto& [project, meshes] :
         {std::pair(mainProject, s.mainMeshes), std::pair(attachedProject, s.attachedMeshes)}) {
      project->GetMeshSetPtr()->RemovePendingMesh("cell", false);
      if (meshes) project->GetMeshSetPtr()->AddPendingMeshName("cell");
    }
  }

  Json::Value Request(const Scenario& s) {
    Json::Value request(Json::objectValue);
    request["client_state"] = s.clientState;
    request["user_id"] = s.userId;
    request["slots"] = static_cast<Json::UInt>(s.slots);
    request["narration_state"] = s.narration;
    request["seated"] = s.seated;
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Numbers(k_worldShift);
    request["head"] = Numbers(k_localHead);
    request["chairs"] = Json::Value(Json::arrayValue);
    if (const RoomManager* room = harness->GetCore().GetRoom())
      for (const glm::mat4& chair : room->GetChairTransforms()) request["chairs"].append(Numbers(chair));
    request["tools"] = Json::Value(Json::arrayValue);
    for (const std::string& name : k_catalogueNames) request["tools"].append(name);
    request["mesh_sets"].append(s.mainMeshes);
    request["mesh_sets"].append(s.attachedMeshes);
    request["users"] = Json::Value(Json::arrayValue);
    for (const User& u : s.users) {
      Json::Value user(Json::objectValue);
      user["slot"] = u.slot;
      user["hardware"] = u.hardware;
      user["angle"] = u.angle;
      user["head"] = Numbers(u.head);
      user["left"] = Numbers(u.left);
      user["right"] = Numbers(u.right);
      user["left_tool"] = u.leftTool;
      user["right_tool"] = u.rightTool;
      request["users"].append(user);
    }
    return request;
  }

  // Forgets what the remote tools recorded so far: the records of the
  // placeholders keep growing, so only what comes after the marks counts.
  void ClearRecords() {
    SceneDraws().clear();
    harness->GetCore().GetGeometryRenderer()->Clear(false);
  }
  TransformationTool* Transform(bool right) {
    return Chain().GetToolFactory().GetRemoteTool("transformTool", right)->GetComponent<TransformationTool>();
  }
  // The transformation tool's gizmos drawn since the marks: three lines
  // and six cones each.
  std::size_t GizmoDraws() const {
    return harness->GetCore().GetGeometryRenderer()->GetLineIndices().size() / 6;
  }
  // The vertices that are not the gizmos' lines and cones, in order.
  std::vector<GeometryVertex> NonGizmoVertices() const {
    const GeometryRenderer* renderer = harness->GetCore().GetGeometryRenderer();
    std::vector<bool> gizmo(renderer->GetVertices().size(), false);
    for (const std::uint32_t i : renderer->GetLineIndices()) gizmo.at(i) = true;
    for (const std::uint32_t i : renderer->GetCylinderIndices()) gizmo.at(i) = true;
    std::vector<GeometryVertex> rest;
    for (std::size_t i = 0; i < gizmo.size(); ++i)
      if (!gizmo[i]) rest.push_back(renderer->GetVertices()[i]);
    return rest;
  }
  // Draws once with the scenario and compares everything with numpy.
  void CheckAgainstModel(const Scenario& s) {
    SCOPED_TRACE(s.name);
    Apply(s);
    ClearRecords();
    VF::Camera* camera = harness->GetCore().GetCamera();
    Chain().DrawRemoteTools(camera);
    const Json::Value expected = TestSupport::RunScriptOracle("remotetools_model.py", "draws", Request(s));
    ASSERT_TRUE(expected.isObject());

    const Json::Value& draws = expected["draws"];
    ASSERT_EQ(SceneDraws().size(), draws.size());
    for (Json::ArrayIndex k = 0; k < draws.size(); ++k) {
      const SceneDraw& seen = SceneDraws()[k];
      const Json::Value& want = draws[k];
      SCOPED_TRACE("draw " + std::to_string(k) + " of slot " + want["slot"].asString());
      EXPECT_EQ(seen.tool, want["tool"].asString());
      EXPECT_EQ(seen.toolRightHand, want["right"].asBool());
      EXPECT_EQ(seen.controllerRightHand, want["right"].asBool());
      EXPECT_EQ(seen.controller, Chain().GetFakeController().get());
      EXPECT_EQ(seen.camera, camera);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen.position[i], want["position"][i].asDouble(), 2e-5) << i;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
          EXPECT_NEAR(seen.orientation[c][r], want["orientation"][c * 4 + r].asDouble(), 2e-5) << c << "," << r;
    }

    EXPECT_EQ(GizmoDraws(), expected["transform"].size());

    const std::vector<GeometryVertex> rest = NonGizmoVertices();
    const Json::Value& blades = expected["blades"];
    ASSERT_EQ(rest.size(), 3 * blades.size());
    for (Json::ArrayIndex k = 0; k < blades.size(); ++k) {
      SCOPED_TRACE("blades of slot " + blades[k]["slot"].asString());
      for (int v = 0; v < 3; ++v) {
        const GeometryVertex& vertex = rest[3 * k + static_cast<std::size_t>(v)];
        EXPECT_EQ(vertex.size, 0.0f);
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(vertex.position[i], blades[k]["vertices"][v][i].asDouble(), 2e-5) << "corner " << v;
      }
    }
  }

  std::unique_ptr<ToolHarness> harness;
  VoxelProject* mainProject = nullptr;
  VoxelProject* attachedProject = nullptr;
};

// Two hands of a user standing in the room.
User Standing(int slot, const std::string& leftTool, const std::string& rightTool, std::uint8_t hardware = 0,
              float angle = 0.0f) {
  User u;
  u.slot = slot;
  u.hardware = hardware;
  u.angle = angle;
  const float x = 0.3f * static_cast<float>(slot % 5);
  u.left = Pose({x - 0.2f, 1.2f + 0.05f * slot, 1.1f}, 35.0f + 7.0f * slot, {0.3f, 1.0f, 0.2f});
  u.right = Pose({x + 0.2f, 1.1f, 1.0f + 0.02f * slot}, -50.0f + 11.0f * slot, {1.0f, -0.4f, 0.6f});
  u.leftTool = leftTool;
  u.rightTool = rightTool;
  return u;
}

TEST_F(RemoteToolsTest, EveryOccupiedPeersHandsAreDrawnAsNumpySaysInSessionsAndNarrations) {
  // Slot 2 is the local user: its own tools are drawn by the hands, not here.
  std::vector<User> peers = {
      Standing(0, "transformTool", "CutplaneTool", 0, 25.0f),
      Standing(1, "MeshSelectorTool", "CutplaneTool", 1, -40.0f),
      Standing(2, "CutplaneTool", "transformTool"),
      Standing(3, "CutplaneTool", "CountingTool", 6, 70.0f),
      Standing(5, "Unknown", "CutplaneTool", 3, 10.0f),
      Standing(7, "transformTool", "transformTool"),
      Standing(31, "CutplaneTool", "MeshSelectorTool", 4, -5.0f),
  };
  const std::uint32_t occupied = Bits({0, 1, 2, 3, 5, 31});
  std::vector<Scenario> cases;
  {
    Scenario s{"a session as a user (state 2)"};
    s.userId = 2;
    s.slots = occupied;
    s.users = peers;
    s.mainMeshes = true;
    cases.push_back(s);
  }
  {
    Scenario s{"a paused session (state 4), both projects with surfaces"};
    s.clientState = 4;
    s.userId = 2;
    s.slots = occupied;
    s.users = peers;
    s.mainMeshes = true;
    s.attachedMeshes = true;
    cases.push_back(s);
  }
  // Outside a session as a user nothing is drawn.
  const std::pair<int, const char*> others[] = {
      {0, "idle"}, {1, "state 1"}, {3, "the narrating host (state 3)"}, {5, "state 5"}};
  for (const auto& [state, name] : others) {
    Scenario s{name};
    s.clientState = state;
    s.userId = 2;
    s.slots = occupied;
    s.users = peers;
    cases.push_back(s);
  }
  for (const int narration : {NarrationPlayer::k_playing, NarrationPlayer::k_paused}) {
    Scenario s{narration == NarrationPlayer::k_playing ? "idle while a narration plays"
                                                        : "idle while a narration is paused"};
    s.clientState = 0;
    s.userId = -1;
    s.narration = narration;
    s.slots = Bits({5});
    s.users = peers;
    // The narration's user stands where the local head is: still shown.
    s.users[0].head = HeadAt(k_worldShift + glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, {0, 0, 1}) *
                                                      glm::vec4(k_localHead + glm::vec3(0, -0.2f, 0), 1.0f)));
    cases.push_back(s);
  }
  {
    Scenario s{"a narration that is only being recorded"};
    s.clientState = 0;
    s.userId = -1;
    s.narration = NarrationPlayer::k_recording;
    s.slots = Bits({5});
    s.users = peers;
    cases.push_back(s);
  }
  std::vector<std::size_t> counts;
  for (const Scenario& s : cases) {
    CheckAgainstModel(s);
    if (HasFatalFailure()) return;
    counts.push_back(SceneDraws().size());
  }
  // What numpy decided is what the cases mean: in a session slots 0, 1, 3
  // and 31 with both hands and slot 5 with its known tool; in a narration
  // its slot 0 and slot 5's one hand.
  EXPECT_EQ(counts, (std::vector<std::size_t>{9, 9, 0, 0, 0, 0, 3, 3, 0}));
}

// Where the local head is in the world.
glm::vec3 LocalHeadWorld() {
  return glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, {0, 0, 1}) * glm::vec4(k_localHead, 1.0f)) +
         k_worldShift;
}

TEST_F(RemoteToolsTest, HandsNeverSentDesktopUsersAndHeadsRightInFrontOfTheLocalHeadShowNothing) {
  Scenario s{"hidden hands"};
  s.userId = 0;
  s.slots = Bits({1, 2, 3, 4, 5, 6, 8});
  const glm::vec3 head = LocalHeadWorld();
  // Slot 1: the right hand never sent; slot 2 a desktop user.
  User noRight = Standing(1, "CutplaneTool", "CutplaneTool", 0, 15.0f);
  noRight.right = glm::mat4(1.0f);
  User desktop = Standing(2, "transformTool", "CutplaneTool", 5);
  // Slot 3's head 0.3 from the local head, looking at it: the local head is
  // on the positive side of its z axis.
  User inFront = Standing(3, "CutplaneTool", "transformTool");
  inFront.head = HeadAt(head - glm::vec3(0.0f, 0.3f, 0.0f));
  // Slot 4's head as close but facing away; slot 5's 0.45 away in front.
  User behind = Standing(4, "CutplaneTool", "transformTool");
  behind.head = HeadAt(head + glm::vec3(0.0f, 0.3f, 0.0f));
  User farther = Standing(5, "transformTool", "CutplaneTool");
  farther.head = HeadAt(head - glm::vec3(0.0f, 0.45f, 0.0f));
  // Slot 6 just inside the distance, off to the side; slot 8 as close but
  // beside the local head and a little past it.
  User close = Standing(6, "transformTool", "MeshSelectorTool");
  close.head = HeadAt(head + glm::vec3(0.2f, -0.3f, 0.1f));
  User level = Standing(8, "CutplaneTool", "CutplaneTool");
  level.head = HeadAt(head + glm::vec3(0.3f, 0.05f, 0.0f));
  s.users = {noRight, desktop, inFront, behind, farther, close, level};
  s.mainMeshes = true;
  CheckAgainstModel(s);
  // The cases numpy decides must be the ones this test means.
  // (slot 1's left hand, both of slots 4, 5 and 8).
  EXPECT_EQ(SceneDraws().size(), 7u);
  for (const SceneDraw& draw : SceneDraws()) EXPECT_NE(draw.tool, "");
}

TEST_F(RemoteToolsTest, InSeatedModeHandsGoToTheChairsAndSlotsAfterTenAreNeverDrawn) {
  ASSERT_NE(harness->GetCore().GetRoom(), nullptr);
  harness->GetCore().GetMultiplayerClient()->SetState(2);
  const glm::vec3 head = LocalHeadWorld();
  // The room arranges its chairs from the session's furniture: the
  // conference table of ten seats the hands on their chairs; round tables of
  // twelve and three seat none and turn the hands about the origin alone.
  struct Case {
    const char* name;
    int table;
    int chairs;
    int local;
    std::size_t drawn;  // five slots up to 10, less the local user's, both hands
  };
  const Case cases[] = {{"conference table of ten, local user 3", 1, 10, 3, 10},
                        {"conference table of ten, local user 0", 1, 10, 0, 8},
                        {"twelve chairs, local user 3", 2, 12, 3, 10},
                        {"twelve chairs, local user 0", 2, 12, 0, 8},
                        {"twelve chairs, local user 12", 2, 12, 12, 10},
                        {"three chairs, local user 1", 2, 3, 1, 8}};
  for (const Case& c : cases) {
    Record().SetFurnitureSettingID(static_cast<std::uint8_t>(c.table));
    Record().SetChairCount(static_cast<std::uint8_t>(c.chairs));
    harness->GetCore().GetRoom()->Update(0.016f);
    ASSERT_EQ(harness->GetCore().GetRoom()->GetChairTransforms().size(), static_cast<std::size_t>(c.chairs));
    Scenario s{c.name};
    s.seated = true;
    s.userId = c.local;
    s.slots = Bits({0, 1, 4, 9, 10, 11, 12, 20});
    for (const int slot : {0, 1, 4, 9, 10, 11, 12, 20}) {
      User u = Standing(slot, slot % 2 == 0 ? "CutplaneTool" : "transformTool", "CutplaneTool", slot % 3 == 0 ? 1 : 0,
                        3.0f * static_cast<float>(slot));
      // Seated hands are near the seating centre; a head this close would
      // hide them outside seated mode.
      u.head = HeadAt(head - glm::vec3(0.0f, 0.2f, 0.0f));
      s.users.push_back(u);
    }
    CheckAgainstModel(s);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SceneDraws().size(), c.drawn) << c.name;
  }
}

// A peer holding the mesh selector while the main project has a selected
// surface: its label, the surface's name in bold, stands beside that
// peer's controller as the label rule places it; the attached project,
// without a selection, adds nothing.
TEST_F(RemoteToolsTest, APeersMeshSelectorShowsTheSelectionsLabelAtItsController) {
  Scenario s{"selector label"};
  s.userId = 0;
  s.slots = Bits({1});
  s.users = {Standing(1, "", "MeshSelectorTool", 0, 0.0f)};
  s.mainMeshes = true;
  s.attachedMeshes = true;
  Apply(s);
  MeshManager* manager = mainProject->GetMeshManager();
  ASSERT_NE(manager, nullptr);
  const auto surface = std::make_shared<SurfaceMesh>("skull.obj");
  manager->SelectMesh(surface);
  ClearRecords();
  Chain().DrawRemoteTools(harness->GetCore().GetCamera());
  manager->SelectMesh(nullptr);

  const GeometryRenderer* renderer = harness->GetCore().GetGeometryRenderer();
  ASSERT_EQ(renderer->GetVertices().size(), 6u);
  // Two rounded planes of three records each.
  EXPECT_EQ(renderer->GetRoundedPlanes().size(), 6u);
  EXPECT_NE(manager->GetLabelTexture(), nullptr);
  const auto [w, h] = manager->GetLabelSize();
  EXPECT_GT(w, 50);
  EXPECT_GT(h, 50);
  // The rule, from the stand-in controller's pose in the room.
  const std::shared_ptr<VF::VR::IController> c = Chain().GetFakeController();
  const VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
  const glm::mat4 axes = world->ToWorld(c->GetOrientation());
  const glm::vec3 x(axes[0]), y(axes[1]), z(axes[2]);
  const glm::vec3 p = world->TransformPoint(c->GetPosition());
  const float k = 0.00015f, fw = static_cast<float>(w), fh = static_cast<float>(h);
  const glm::vec3 q = p + (fw * k + 0.075f) * x + 0.001f * y + 0.05f * z;
  const float a = (fw + 10) * k, b = (fh + 10) * k, a2 = fw * k, b2 = fh * k;
  const glm::vec3 corners[6] = {q + a * x - b * z,   q + a * x + b * z,   q - a * x - b * z,
                                q - a2 * x + b2 * z, q + a2 * x + b2 * z, q - a2 * x - b2 * z};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(renderer->GetVertices()[i].position[j], corners[i][j], 2e-5) << i;
}

// The peer `u` alone in slot 1, the local user in slot 0, with one number of
// its right hand set to `value`.
Scenario OnePeerSpoilt(const char* name, User u, int column, int row, float value) {
  Scenario s{name};
  s.userId = 0;
  s.slots = Bits({1});
  u.right[column][row] = value;
  s.users = {u};
  return s;
}

// A peer's world state naming a surface this project lacks, or holding a
// hand that is no number, draws no label for it and breaks nothing; the
// last row is the control: the same peer over a surface that is there.
TEST_F(RemoteToolsTest, APeersSelectionOfASurfaceThatIsNotHereOrHandsThatAreNoNumbersDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const char* before;  // selected here before the state arrives
    const char* shared;  // the selection the state names
    int column, row;     // a number of the peer's hand spoilt with value
    float value;
    std::size_t vertices;
  };
  const Case cases[] = {
      {"unknown name, nothing selected", "", "ghost.obj", 0, 0, 1.0f, 0},
      {"unknown name over a selection", "skull.obj", "ghost.obj", 0, 0, 1.0f, 0},
      {"name of 64 kB", "skull.obj", nullptr, 0, 0, 1.0f, 0},
      {"NaN position", "", "skull.obj", 3, 1, nan, 0},
      {"infinite axis", "", "skull.obj", 1, 2, inf, 0},
      {"NaN w", "", "skull.obj", 3, 3, nan, 0},
      {"known name, sound hand", "", "skull.obj", 0, 0, 1.0f, 6},
  };
  const std::string huge(64 * 1024, 's');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s = OnePeerSpoilt(c.name, Standing(1, "", "MeshSelectorTool", 0, 0.0f), c.column, c.row, c.value);
    s.mainMeshes = true;
    Apply(s);
    MeshManager* manager = mainProject->GetMeshManager();
    ASSERT_NE(manager, nullptr);
    const auto skull = std::make_shared<SurfaceMesh>("skull.obj");
    if (mainProject->GetMeshSetPtr()->GetMeshes().empty()) mainProject->GetMeshSetPtr()->AddMesh(skull);
    const std::shared_ptr<SurfaceMesh> here = mainProject->GetMeshSetPtr()->GetMeshes().front();
    manager->SelectMesh(std::string(c.before).empty() ? nullptr : here);
    Record().GetStateBuffer().Set(StateSync::StateBuffer::k_selectedMeshSection,
                                  c.shared != nullptr ? std::string(c.shared) : huge);
    Record().SetReceivedUpdate(true);
    // The main project is the one the shared state speaks of.
    attachedProject->SetIsCurrent(false);
    ASSERT_EQ(harness->GetCore().GetCurrentProject(), mainProject);
    manager->Update();
    ClearRecords();
    Chain().DrawRemoteTools(harness->GetCore().GetCamera());
    EXPECT_EQ(harness->GetCore().GetGeometryRenderer()->GetVertices().size(), c.vertices);
    const VF::VR::IControllerPtr& fake = Chain().GetFakeController();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(fake->GetPosition()[i]));
    manager->SelectMesh(nullptr);
  }
}

TEST_F(RemoteToolsTest, ToolNamesNoCatalogueToolHasAreSkipped) {
  Scenario s{"bad names"};
  s.userId = 0;
  s.slots = Bits({1, 2, 3, 4});
  s.users = {Standing(1, "", "CutplaneTool", 0, 20.0f), Standing(2, std::string(10 * 1024, 'x'), ""),
             Standing(3, "cutplanetool", "transformTool\n"), Standing(4, "None ", "transformTool")};
  CheckAgainstModel(s);
  EXPECT_EQ(SceneDraws().size(), 2u);
}

// A peer's hand whose numbers are not finite is skipped like one never
// sent: nothing of it reaches the scene, the geometry or the stand-in
// controller; the user's other hand is drawn.
TEST_F(RemoteToolsTest, HandsThatAreNoNumbersAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int column, row;
    float value;
  };
  const Case cases[] = {{"NaN translation", 3, 0, nan}, {"infinite axis", 0, 1, inf}, {"NaN w", 3, 3, nan},
                        {"minus infinity", 2, 2, -inf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(OnePeerSpoilt(c.name, Standing(1, "transformTool", "CutplaneTool", 0, 30.0f), c.column, c.row, c.value));
    ClearRecords();
    Chain().DrawRemoteTools(nullptr);
    ASSERT_EQ(SceneDraws().size(), 1u);
    EXPECT_EQ(SceneDraws()[0].tool, "transformTool");
    EXPECT_FALSE(SceneDraws()[0].toolRightHand);
    EXPECT_TRUE(NonGizmoVertices().empty()) << "blades of a broken hand";
    const VF::VR::IControllerPtr& fake = Chain().GetFakeController();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(fake->GetPosition()[i]));
    EXPECT_EQ(GizmoDraws(), 1u) << "the left hand's gizmo";
  }
  // In seated mode too, and an angle offset that is no number draws no
  // blades but the controller.
  Scenario s{"seated, NaN angle"};
  s.userId = 0;
  s.slots = Bits({1});
  s.seated = true;
  User u = Standing(1, "CutplaneTool", "CutplaneTool", 0, nan);
  u.left[3][1] = nan;
  s.users = {u};
  Apply(s);
  ClearRecords();
  Chain().DrawRemoteTools(nullptr);
  ASSERT_EQ(SceneDraws().size(), 1u);
  EXPECT_TRUE(SceneDraws()[0].toolRightHand);
  EXPECT_TRUE(harness->GetCore().GetGeometryRenderer()->GetVertices().empty());
}

// A hidden scene is not drawn, but the tool's own remote drawing still is.
TEST_F(RemoteToolsTest, AHiddenSceneIsNotDrawnButTheBladesAre) {
  auto* scene = static_cast<RecordingRemoteScene*>(
      Chain().GetToolFactory().GetRemoteTool("CutplaneTool", true)->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  scene->hidden = true;
  Scenario s{"hidden scene"};
  s.userId = 0;
  s.slots = Bits({1});
  s.users = {Standing(1, "CutplaneTool", "CutplaneTool", 0, 12.0f)};
  Apply(s);
  ClearRecords();
  Chain().DrawRemoteTools(nullptr);
  scene->hidden = false;
  ASSERT_EQ(SceneDraws().size(), 1u);
  EXPECT_FALSE(SceneDraws()[0].toolRightHand);
  EXPECT_EQ(harness->GetCore().GetGeometryRenderer()->GetVertices().size(), 6u);
}

// ---- What the eye shows -------------------------------------------------------

const char* const k_modelKeys[] = {"viveModel",         "oculusModelLeft", "oculusModelRight", "windowsModelLeft",
                                   "windowsModelRight", "reverbModelLeft", "reverbModelRight"};

// The remote cut plane tool with the test controller models and the real
// blades; the local slots' tools draw nothing.
std::string PictureCatalogue() {
  std::string models;
  for (const char* key : k_modelKeys)
    models += std::string("<parameter name=\"") + key + "\" type=\"string\" value=\"models/test_" + key + ".bdae\"/>";
  return "<tools><tool name=\"transformTool\" order=\"1\"/>"
         "<tool name=\"CutplaneTool\" order=\"2\"><component class=\"DefaultToolScene\"><handlePrimary>" +
         models +
         "</handlePrimary></component><component class=\"CutPlane\"/></tool>"
         "<tool name=\"None\" order=\"3\"/></tools>";
}

// A linear colour component as the eye's sRGB target stores it.
int Encoded(float linear) {
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}

constexpr int k_eyeSize = 192;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// The peer's right hand 0.6 in front of the eyes, pointing left with its x
// axis up, so that the blades' plane faces the eyes.
const TestSupport::Pose12 k_peerHand =
    PoseAt(glm::vec3(0.08f, 0.02f, -0.6f), TestSupport::Turn(90.0f, {0, 1, 0}) * TestSupport::Turn(90.0f, {0, 0, 1}));

class RemoteToolsPictureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    models = TestSupport::WriteTestModels(dir.Path());
    ASSERT_TRUE(models.isObject());
    ToolHarness::Options options;
    options.description = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                          std::to_string(k_eyeSize) + "],\"frames\":[{\"head\":{\"pose\":" + PoseJson(k_head) + "}}]}";
    options.catalogue = PictureCatalogue();
    options.resourceFolders = {dir.Path()};
    harness = std::make_unique<ToolHarness>(options);
    ASSERT_TRUE(harness->Started()) << harness->Failure();
    // A turned and moved room.
    harness->GetCore().GetVRWorldTransform()->SetRotation(0.4f);
    harness->GetCore().GetVRWorldTransform()->SetTranslation(glm::vec3(0.3f, -0.2f, 0.05f));
    harness->RunFrame();
    // The application draws the other participants' tools in every eye's
    // pass, before the geometry that holds the blades.
    harness->SetBeforeTools([this](int, VF::Camera& camera) { harness->GetToolchain().DrawRemoteTools(&camera); });
  }
  void TearDown() override {
    harness.reset();
    GlTest::TearDown();
  }

  std::string Request(const std::string& extra = "") {
    return harness->OracleRequest(k_head, k_peerHand, extra);
  }

  TestSupport::TempDir dir;
  Json::Value models;
  std::unique_ptr<ToolHarness> harness;
};

TEST_F(RemoteToolsPictureTest, ThePeersCutPlaneToolAndItsTurnedBladesAreWhereNumpyPutsThem) {
  // The peer's hand in the world, by numpy.
  const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", Request());
  ASSERT_EQ(pose.size(), 19u);
  glm::mat4 hand(1.0f);
  for (int i = 0; i < 16; ++i) hand[i / 4][i % 4] = static_cast<float>(pose[static_cast<std::size_t>(i)]);

  Core& core = harness->GetCore();
  core.GetMultiplayerClient()->SetState(2);
  core.GetMultiplayerClient()->SetUserId(0);
  core.GetMultiplayerClient()->SetClientSlots(Bits({0, 1}));
  StateSync::WorldState& record = *core.GetWorldState();
  record.SetSecondHandleTransform(1, hand);
  TestSupport::SetSlotText(record, StateSync::StateBuffer::k_secondToolNamesSection, 1, "CutplaneTool");
  record.SetHardwareType(1, 0);
  record.SetHeadTransform(1, HeadAt({0.0f, 4.0f, 1.6f}));

  // The remote tool's model, each node in its own unlit colour.
  const std::shared_ptr<Tool> tool = harness->GetToolchain().GetToolFactory().GetRemoteTool("CutplaneTool", true);
  ASSERT_NE(tool, nullptr);
  DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  const std::shared_ptr<VF::SceneNode> root = scene->GetModelNode();
  ASSERT_NE(root, nullptr) << "the remote scene loaded no model";
  std::string file;
  for (const char* key : k_modelKeys)
    if (root->FindChild(std::string("file_") + key) != nullptr) file = std::string("models/test_") + key + ".bdae";
  // The remote instances load their model when the catalogue is read.
  ASSERT_FALSE(file.empty()) << "no test model file is loaded";
  const Json::Value& nodes = models["files"][file]["nodes"];
  for (const std::string& name : nodes.getMemberNames()) {
    VF::SceneNode* node = root->FindChild(name);
    ASSERT_NE(node, nullptr) << name;
    const Json::Value& c = nodes[name]["colour"];
    for (VF::RenderProxy& proxy : node->GetProxies()) {
      proxy.SetColor({c[0].asFloat() / 255.0f, c[1].asFloat() / 255.0f, c[2].asFloat() / 255.0f, 1.0f});
      proxy.SetFullyLit(true);
    }
  }
  // A pixel showing one of the model's colours (as given or sRGB-encoded).
  // White is left out: the blades' stripes are white too.
  const auto modelColourAt = [&](const TestSupport::ToolFrame::Eye& eye, int index) {
    const std::uint8_t* p = &eye.pixels[static_cast<std::size_t>(index) * 4];
    for (const std::string& name : nodes.getMemberNames()) {
      if (name == "body_highlight" || name == "thumb") continue;
      const Json::Value& c = nodes[name]["colour"];
      for (const bool encoded : {false, true}) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k)
          d += std::pow(p[k] - (encoded ? Encoded(c[k].asFloat() / 255.0f) : c[k].asInt()), 2);
        if (std::sqrt(d) < 40.0) return true;
      }
    }
    return false;
  };
  std::string visible = "\"nodes\":[";
  bool first = true;
  for (const std::string& name : nodes.getMemberNames()) {
    if (name == "body_highlight" || name.rfind("file_", 0) == 0 || nodes[name]["triangles"].empty()) continue;
    visible += std::string(first ? "" : ",") + "\"" + name + "\"";
    first = false;
  }
  visible += "],\"models\":" + TestSupport::JsonString((dir.Path() / "models.json").string()) + ",\"file\":\"" + file +
             "\"";

  for (const float angle : {0.0f, 60.0f}) {
    SCOPED_TRACE("angle offset " + std::to_string(angle));
    record.SetCutplaneAngleOffset(1, angle);
    const TestSupport::ToolFrame& frame = harness->RunFrame();
    ASSERT_EQ(frame.eyes.size(), 2u);

    // The model: pixels numpy's projection covers show the model's colours,
    // and the model's colours show nowhere else.
    const Json::Value grown = TestSupport::RunToolsOracleJson("pixels", Request(visible + ",\"margin\":1.5"));
    const Json::Value inner = TestSupport::RunToolsOracleJson("pixels", Request(visible + ",\"margin\":-1.5"));
    // The blades' corners by numpy, in the world, for this angle offset and
    // for the other one.
    const auto cornersFor = [&](float offset) {
      Json::Value bladeRequest(Json::objectValue);
      bladeRequest["client_state"] = 2;
      bladeRequest["user_id"] = 0;
      bladeRequest["slots"] = static_cast<Json::UInt>(Bits({0, 1}));
      bladeRequest["world"]["angle"] = 0.4;
      bladeRequest["world"]["translation"] = Numbers(glm::vec3(0.3f, -0.2f, 0.05f));
      bladeRequest["head"] = Numbers(glm::vec3(0.0f));
      bladeRequest["tools"].append("CutplaneTool");
      Json::Value user(Json::objectValue);
      user["slot"] = 1;
      user["hardware"] = 0;
      user["angle"] = offset;
      user["head"] = Numbers(HeadAt({0.0f, 4.0f, 1.6f}));
      user["left"] = Numbers(glm::mat4(1.0f));
      user["right"] = Numbers(hand);
      user["left_tool"] = "";
      user["right_tool"] = "CutplaneTool";
      bladeRequest["users"].append(user);
      const Json::Value model = TestSupport::RunScriptOracle("remotetools_model.py", "draws", bladeRequest);
      EXPECT_EQ(model["blades"].size(), 1u);
      return model["blades"][0]["vertices"];
    };
    const Json::Value corners = cornersFor(angle);
    const Json::Value otherCorners = cornersFor(angle == 0.0f ? 60.0f : 0.0f);
    // Weights of corner A, corner B and the hub: inside the cutting edge (B
    // to the hub, opaque), beyond it (the clear half of the texture), just
    // inside the edge through A; and that last point for the other angle,
    // outside these blades when they are the narrower (angle 0).
    const auto point = [](const Json::Value& c, double a, double b, double h) {
      std::string text = "[";
      for (int i = 0; i < 3; ++i)
        text += (i ? "," : "") +
                std::to_string(a * c[0][i].asDouble() + b * c[1][i].asDouble() + h * c[2][i].asDouble());
      return text + "]";
    };
    const std::string points = "\"points\":[" + point(corners, 0.08, 0.46, 0.46) + "," +
                               point(corners, -0.6, 0.8, 0.8) + "," + point(corners, 0.85, 0.1, 0.05) + "," +
                               point(otherCorners, 0.85, 0.1, 0.05) + "]";
    const std::vector<double> projected = TestSupport::RunToolsOracleNumbers("project_world", Request(points));
    ASSERT_EQ(projected.size(), 16u);

    for (int e = 0; e < 2; ++e) {
      SCOPED_TRACE("eye " + std::to_string(e));
      const TestSupport::ToolFrame::Eye& eye = frame.eyes[static_cast<std::size_t>(e)];
      std::set<int> covered, core;
      for (const std::string& name : grown["eyes"][e].getMemberNames())
        for (const Json::Value& i : grown["eyes"][e][name]) covered.insert(i.asInt());
      for (const std::string& name : inner["eyes"][e].getMemberNames())
        for (const Json::Value& i : inner["eyes"][e][name]) core.insert(i.asInt());
      ASSERT_GT(core.size(), 100u) << "the model is too small in this eye to tell anything";
      int coloured = 0, stray = 0, coreShown = 0;
      for (int i = 0; i < eye.width * eye.height; ++i) {
        if (!modelColourAt(eye, i)) continue;
        ++coloured;
        if (covered.count(i) == 0) ++stray;
      }
      for (int i : core) coreShown += modelColourAt(eye, i) ? 1 : 0;
      // (The white thumb rest covers a little of the middle.)
      EXPECT_GE(coreShown, static_cast<int>(0.9 * static_cast<double>(core.size())))
          << coreShown << " of " << core.size();
      EXPECT_LE(stray, coloured / 50) << stray << " of " << coloured << " model pixels outside numpy's";

      const auto at = [&](int k, int radius) {
        return PictureProject::Brightest(eye, projected[static_cast<std::size_t>(8 * e + 2 * k)],
                                         projected[static_cast<std::size_t>(8 * e + 2 * k + 1)], radius);
      };
      const PictureProject::Found edge = at(0, 2);
      EXPECT_TRUE(edge.lit) << "no blade inside its cutting edge: " << PictureProject::Text(edge);
      const PictureProject::Found beyond = at(1, 1);
      EXPECT_FALSE(beyond.lit) << "the blade's clear half shows: " << PictureProject::Text(beyond);
      const PictureProject::Found nearA = at(2, 0);
      EXPECT_TRUE(nearA.lit) << "no blade inside its far edge: " << PictureProject::Text(nearA);
      if (angle == 0.0f) {
        const PictureProject::Found turned = at(3, 1);
        EXPECT_FALSE(turned.lit) << "the blades are drawn turned by the other angle: " << PictureProject::Text(turned);
      }
    }
  }
}

}  // namespace
