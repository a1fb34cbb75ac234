// The mesh corrector's hand in a started application over a converted
// project placed in a turned room, its surfaces stored in the project's
// meshes folder and shown in its mesh set:
//
// - the radial sections each mode selector writes;
// - a split: the release selects, the next release cuts on the manager's
//   pool and asks "Accept changes?"; "Yes" leaves the two parts stored and
//   the original's record file gone, "No" leaves the set and the folder as
//   they were; a store that fails keeps the original, drops the parts and
//   says why on the head-up display;
// - a merge of two surfaces into "<first>_m" with both vertex counts, and
//   the same surface twice staying in the first selection;
// - a delete's "Yes" removing the record file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/promptpanel.h"
#include "support/programhome.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Never the user's own home: the program has one of its own.
const bool k_ownHome = TestSupport::UseProgramHome();

namespace fs = std::filesystem;
using Mode = MeshCorrectorMode;
using PlacedProject::PlacedProjectTest;

constexpr std::uint32_t k_trigger = 4;

// A closed octahedron of six vertices about `centre`.
std::shared_ptr<SurfaceMesh> Octahedron(const std::string& name, const glm::vec3& centre, float r) {
  std::vector<float> p;
  for (const glm::vec3& d : {glm::vec3(r, 0, 0), glm::vec3(-r, 0, 0), glm::vec3(0, r, 0), glm::vec3(0, -r, 0),
                             glm::vec3(0, 0, r), glm::vec3(0, 0, -r)}) {
    const glm::vec3 v = centre + d;
    p.insert(p.end(), {v.x, v.y, v.z});
  }
  auto mesh = MeshSetTests::Surface(name, p, {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
  mesh->m_opacity = 1.0f;
  return mesh;
}

class MeshCorrectorToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    StartWithRightTool("MeshCorrectorTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<MeshCorrectorToolLogic>();
    ASSERT_NE(logic, nullptr);
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
  }

  bool Open() {
    if (OpenVolumes(glm::vec3(1.0f), false) == nullptr) return false;
    FixRoom();
    meshes = m_project->GetMeshSetPtr().get();
    manager = m_project->GetMeshManager();
    return meshes != nullptr && manager != nullptr;
  }

  // Stores the surface in the project and shows it.
  std::shared_ptr<SurfaceMesh> Stored(std::shared_ptr<SurfaceMesh> mesh) {
    std::string error;
    EXPECT_TRUE(manager->StoreNewMeshesNow({mesh}, error)) << error;
    mesh->SetVisible(true);
    meshes->AddMesh(mesh);
    return mesh;
  }

  bool HasFile(const std::string& name) const { return fs::exists(manager->MeshFilePath(name).string()); }

  // A Trigger release with `mesh` under the laser.
  void ReleaseOn(const std::shared_ptr<SurfaceMesh>& mesh) {
    manager->SetHoveredMesh(mesh, m_tool->rightHand);
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  }

  // Frames until `done` holds (a hang guard, not a timing check).
  bool FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // The controller held at the world point `world`, unturned.
  void HoldAt(const glm::vec3& world) {
    const VF::VRWorldTransform* transform = m_core->GetVRWorldTransform();
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(transform->InverseTransformPoint(world));
  }

  glm::vec3 WorldCentre(const std::shared_ptr<SurfaceMesh>& mesh) const {
    const auto [low, high] = mesh->GetBoundingBox();
    return glm::vec3(meshes->GetMeshWorldMatrix(mesh) * glm::vec4(0.5f * (low + high), 1.0f));
  }

  std::string PromptTitle() const {
    return TestSupport::PromptPanel::Text(*m_core->GetMenuStateMachine(), "promptTitle");
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& mesh : meshes->GetMeshes()) names.push_back(mesh->GetName());
    return names;
  }

  // Splits `mesh` through its centre and waits for the prompt.
  void SplitThroughCentre(const std::shared_ptr<SurfaceMesh>& mesh) {
    ReleaseOn(mesh);
    ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
    HoldAt(WorldCentre(mesh));
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
    ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }))
        << "mode " << static_cast<int>(logic->GetMode());
  }

  MeshCorrectorToolLogic* logic = nullptr;
  RadialMenuComponent* radial = nullptr;
  MeshSet* meshes = nullptr;
  MeshManager* manager = nullptr;
};

TEST_F(MeshCorrectorToolLogicTest, EachSelectorWritesItsRadialSections) {
  ASSERT_TRUE(Open());
  struct Row {
    std::function<void()> select;
    Mode mode;
    std::array<const char*, 4> labels;
  };
  const std::vector<Row> rows = {
      {[&] { logic->SelectMergeMode(); }, Mode::MergeIdle, {"Reset", "Brush Mode", "Split Mode", "Delete Mode"}},
      {[&] { logic->SelectDeleteMode(); }, Mode::DeleteIdle, {"Reset", "Brush Mode", "Merge Mode", "Split Mode"}},
      {[&] { logic->SelectBrushMode(); }, Mode::BrushIdle, {"Reset", "Save Changes", "Merge Mode", "Split Mode"}},
      {[&] { logic->SelectSplitMode(); }, Mode::SplitIdle, {"Reset", "Brush Mode", "Delete Mode", "Merge Mode"}},
  };
  for (const Row& row : rows) {
    row.select();
    EXPECT_EQ(logic->GetMode(), row.mode);
    for (int section = 0; section < 4; ++section) {
      EXPECT_EQ(radial->GetSectionLabel(section), row.labels[static_cast<std::size_t>(section)])
          << "mode " << static_cast<int>(row.mode) << ", section " << section;
    }
  }
}

TEST_F(MeshCorrectorToolLogicTest, AnAcceptedSplitStoresBothPartsAndRemovesTheOriginal) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  ASSERT_TRUE(HasFile("skull.obj"));
  SplitThroughCentre(skull);
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  EXPECT_FALSE(skull->IsVisible()) << "the cut surface is hidden while its parts are shown";
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull_p.obj"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull_n.obj"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull.obj"), 0);
  EXPECT_TRUE(HasFile("skull_p.obj"));
  EXPECT_TRUE(HasFile("skull_n.obj"));
  EXPECT_FALSE(HasFile("skull.obj"));
}

TEST_F(MeshCorrectorToolLogicTest, ARejectedSplitLeavesTheProjectAsItWas) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  const std::vector<std::string> before = Names();
  SplitThroughCentre(skull);
  logic->Cancel();
  ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle);
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(skull->IsVisible());
  EXPECT_TRUE(HasFile("skull.obj"));
  EXPECT_FALSE(HasFile("skull_p.obj"));
}

TEST_F(MeshCorrectorToolLogicTest, AStoreThatFailsKeepsTheOriginalAndSaysWhy) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  SplitThroughCentre(skull);
  // A folder where the negative part's record file would go: no write can
  // put a file there, not even root's.
  fs::create_directories(manager->MeshFilePath("skull_n.obj").string());
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"skull.obj"});
  EXPECT_TRUE(skull->IsVisible());
  EXPECT_TRUE(HasFile("skull.obj"));
  EXPECT_FALSE(HasFile("skull_p.obj")) << "the part that was stored is removed again";
  EXPECT_NE(m_core->GetHUD()->GetMessage().find("\"skull_n.obj\" could not be stored"), std::string::npos)
      << m_core->GetHUD()->GetMessage();
}

TEST_F(MeshCorrectorToolLogicTest, AMergeJoinsTwoSurfacesAndTheSameOneTwiceWaits) {
  ASSERT_TRUE(Open());
  auto first = Stored(Octahedron("first.obj", glm::vec3(10.0f), 2.0f));
  auto second = Stored(Octahedron("second.obj", glm::vec3(20.0f), 2.0f));
  // The surface mover moved the second one: the merged surface keeps it
  // where the user saw it.
  second->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 5.0f)));
  Frame();
  std::vector<glm::vec3> seen;
  const glm::mat4 secondWorld = meshes->GetMeshWorldMatrix(second);
  for (int v = 0; v < second->GetVertexCount(); ++v) {
    const float* p = second->GetVertices() + 4 * v;
    seen.emplace_back(secondWorld * glm::vec4(p[0], p[1], p[2], 1.0f));
  }
  logic->SelectMergeMode();
  ReleaseOn(first);
  ASSERT_EQ(logic->GetMode(), Mode::MergeFirstSelected);
  ReleaseOn(first);
  EXPECT_EQ(logic->GetMode(), Mode::MergeFirstSelected) << "the same surface again is no second one";
  ReleaseOn(second);
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::MergePending && !manager->HasPendingTasks(); }));
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::MergeIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"first_m.obj"});
  ASSERT_NE(meshes->GetMeshByName("first_m.obj"), nullptr);
  const auto merged = meshes->GetMeshByName("first_m.obj");
  EXPECT_EQ(merged->GetVertexCount(), 12);
  // Both inputs have 32-bit indices: the first selected is A, the second B.
  merged->ReadBackFromGpu(true);
  ASSERT_NE(merged->GetVertices(), nullptr);
  const glm::mat4 mergedWorld = meshes->GetMeshWorldMatrix(merged);
  for (int v = 0; v < 6; ++v) {
    const float* p = merged->GetVertices() + 4 * (6 + v);
    const glm::vec3 now(mergedWorld * glm::vec4(p[0], p[1], p[2], 1.0f));
    EXPECT_LT(glm::length(now - seen[static_cast<std::size_t>(v)]), 1e-3f) << "vertex " << v;
  }
  EXPECT_TRUE(HasFile("first_m.obj"));
  EXPECT_FALSE(HasFile("first.obj"));
  EXPECT_FALSE(HasFile("second.obj"));
}

TEST_F(MeshCorrectorToolLogicTest, AnAcceptedDeleteRemovesTheRecordFile) {
  ASSERT_TRUE(Open());
  auto doomed = Stored(Octahedron("doomed.obj", glm::vec3(10.0f), 2.0f));
  logic->SelectDeleteMode();
  ReleaseOn(doomed);
  ASSERT_EQ(logic->GetMode(), Mode::DeletePending);
  ASSERT_TRUE(FramesUntil([&] { return PromptTitle() == "Accept changes?"; }));
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::DeleteIdle && !manager->HasPendingTasks(); }));
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(HasFile("doomed.obj"));
}

// The panel's events: the bounded slice is taken without a word, an unknown
// one is logged by name, a reload of the project's menus starts the hand
// over, and one that arrives while a task runs waits for its end.
TEST_F(MeshCorrectorToolLogicTest, ThePanelsEventsAndAReloadWhileATaskRuns) {
  ASSERT_TRUE(Open());
  auto* handler = dynamic_cast<MeshCorrectorToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->RaisesMenuPriority());
  TestSupport::LogCapture log;
  VF::BasicEvents::GUIAction action;
  action.action = "mesh_bounded_slice";
  handler->OnMenuEvent(action);
  EXPECT_EQ(log.Text(), "");
  action.action = "no_such_event";
  handler->OnMenuEvent(action);
  EXPECT_TRUE(log.Has("Unexpected event no_such_event")) << log.Text();

  logic->SelectMergeMode();
  ASSERT_EQ(logic->GetMode(), Mode::MergeIdle);
  handler->OnProjectChanged();
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle);
  EXPECT_EQ(radial->GetSectionLabel(3), "Merge Mode");

  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  ReleaseOn(skull);
  HoldAt(WorldCentre(skull));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  EXPECT_EQ(logic->GetMode(), Mode::Busy);
  // Held back while the cut runs; the frame thread is not blocked.
  handler->OnProjectChanged();
  EXPECT_EQ(logic->GetMode(), Mode::Busy);
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() != Mode::Busy && !manager->HasPendingTasks(); }));
  logic->Update(0.016f);
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle) << "the reload ran once the task was done";
  EXPECT_TRUE(logic->GetSelection().empty());
}

}  // namespace
