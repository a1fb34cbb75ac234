// The mesh corrector over surfaces that came into the project as a user's
// OBJ files do (meshimport_fixture.py writes them): a closed textured
// icosphere of 40,962 vertices, an open grid of 16-bit indices moved by its
// own stored transform, and a torus of 32-bit indices, imported by the mesh
// manager and loaded from the project's store. What each accept or reject
// leaves in the store is read by LevelDB's Python binding and a listing of
// the meshes folder; the cut parts' exported OBJ files by vtkOBJReader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "projectfileio/dbaccessor.h"
#include "support/jsontext.h"
#include "support/programhome.h"
#include "support/promptpanel.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/support/meshcorrectorfixture.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();

using namespace MeshCorrectorTests;
using TestSupport::CompactJson;

// The grid's own placement, as the surface mover stores it.
const glm::mat4 k_gridMove =
    glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 2.0f, -6.0f)), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f));

class MeshCorrectorImportedTest : public MeshCorrectorToolLogicTest {
 protected:
  Json::Value Fixture(const std::string& arguments) {
    const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/meshimport_fixture.py") +
                             " " + arguments;
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
    return TestSupport::ParseJson(output);
  }

  // Frames until `done` holds, the workers given time between them (a hang
  // guard of 60 s, not a timing check): the surfaces here load and cut on
  // the pool for longer than a few hundred bare frames take.
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // The project with the three files imported and loaded, the grid moved.
  void OpenImported() {
    ASSERT_TRUE(Open());
    const Json::Value counts = Fixture("write " + TestSupport::ShellQuote(files.Path().string()));
    ASSERT_EQ(counts["skull"][0].asInt(), 40962);
    std::vector<VF::Path> paths;
    for (const char* name : {"skull.obj", "grid.obj", "torus.obj"}) paths.emplace_back((files / name).string());
    ASSERT_TRUE(manager->ImportSurfaces(paths));
    ASSERT_TRUE(manager->StoreMeshTransform(k_gridMove, "grid.obj"));
    manager->LoadMeshTransforms(meshes);
    manager->LoadMeshes(meshes);
    ASSERT_TRUE(WaitFor([&] {
      return meshes->GetMeshes().size() == 3 && meshes->GetPendingMeshNames().empty() && !manager->HasPendingTasks();
    })) << meshes->GetMeshes().size() << " surfaces loaded";
    skull = meshes->GetMeshByName("skull.obj");
    grid = meshes->GetMeshByName("grid.obj");
    torus = meshes->GetMeshByName("torus.obj");
    ASSERT_TRUE(skull && grid && torus);
    ASSERT_EQ(skull->GetVertexCount(), 40962);
    ASSERT_TRUE(grid->HasShortIndices());
    ASSERT_FALSE(torus->HasShortIndices());
    ASSERT_EQ(torus->GetVertexCount(), counts["torus"][0].asInt());
    ASSERT_EQ(grid->GetVertexCount(), counts["grid"][0].asInt());
    ASSERT_EQ(grid->GetTransform(), k_gridMove);
    for (const auto& mesh : {skull, grid, torus}) mesh->m_opacity = 1.0f;
  }

  // The store (plyvel on the closed database) and the meshes folder.
  Json::Value Snapshot() {
    ProjectIO::DBAccessor database = manager->GetDBAccessor();
    const std::string path = database.GetPath().string();
    database.Close();
    const Json::Value dump = Fixture("dump " + TestSupport::ShellQuote(path) + " " +
                                     TestSupport::ShellQuote(manager->GetMeshesFolder().string()));
    EXPECT_TRUE(database.Open(false, false));
    return dump;
  }

  // The keys of `snapshot` that belong to the surface `name`, with their
  // values' digests.
  static Json::Value KeysOf(const Json::Value& snapshot, const std::string& name) {
    Json::Value keys(Json::objectValue);
    const std::string tail = "::" + name;
    for (const std::string& key : snapshot["keys"].getMemberNames()) {
      if (key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0) {
        keys[key] = snapshot["keys"][key];
      }
    }
    return keys;
  }

  std::string Relative(const VF::Path& path) const {
    return fs::path(path.string()).lexically_relative(fs::path(manager->GetMeshesFolder().string())).string();
  }

  std::vector<std::string> SortedNames() const {
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    return names;
  }

  // The split plane's normal in the world for the unturned controller.
  glm::vec3 PlaneNormal() const {
    return glm::normalize(glm::vec3(m_core->GetVRWorldTransform()->ToWorld(glm::mat4(1.0f)) * glm::vec4(0, 1, 0, 0)));
  }

  // The world points of a stored surface's vertices.
  std::vector<glm::vec3> WorldPoints(const std::shared_ptr<SurfaceMesh>& mesh) {
    mesh->ReadBackFromGpu(true);
    std::vector<glm::vec3> points;
    if (mesh->GetVertices() == nullptr) return points;
    const glm::mat4 world = meshes->GetMeshWorldMatrix(mesh);
    for (int v = 0; v < mesh->GetVertexCount(); ++v) {
      const float* p = mesh->GetVertices() + 4 * v;
      points.emplace_back(world * glm::vec4(p[0], p[1], p[2], 1.0f));
    }
    mesh->ReleaseCpuData();
    return points;
  }

  TestSupport::TempDir files;
  std::shared_ptr<SurfaceMesh> skull;
  std::shared_ptr<SurfaceMesh> grid;
  std::shared_ptr<SurfaceMesh> torus;
};

TEST_F(MeshCorrectorImportedTest, AnAcceptedCutLeavesBothPartsStoredWithTheMaterials) {
  ASSERT_NO_FATAL_FAILURE(OpenImported());
  ASSERT_TRUE(skull->HasMaterials()) << "the file's texture coordinates and map";
  const std::string material = Relative(manager->MaterialFilePath("skull.obj"));
  const std::string record = Relative(manager->MeshFilePath("skull.obj"));
  TestSupport::TempDir dir;
  const std::string source = (dir / "source.obj").string();
  ASSERT_TRUE(manager->WriteMeshOBJs({"skull.obj"}, {VF::Path(source)}));
  const Json::Value before = Snapshot();
  ASSERT_TRUE(before["files"].isMember(material)) << CompactJson(before["files"]);
  ASSERT_TRUE(before["files"].isMember(record));
  ASSERT_FALSE(KeysOf(before, "skull.obj").empty());

  ReleaseOn(skull);
  ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
  // Beside the centre, so that the plane cuts edges rather than runs
  // through the sphere's rings of vertices.
  HoldAt(WorldCentre(skull) + 4.0f * WorldUnit() * glm::vec3(0.21f, 0.17f, 0.13f));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }))
      << m_core->GetHUD()->GetMessage();
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  logic->AcceptChanges();
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(SortedNames(), (std::vector<std::string>{"grid.obj", "skull_n.obj", "skull_p.obj", "torus.obj"}));

  const Json::Value after = Snapshot();
  EXPECT_TRUE(KeysOf(after, "skull.obj").empty()) << CompactJson(KeysOf(after, "skull.obj"));
  EXPECT_FALSE(after["files"].isMember(record));
  EXPECT_FALSE(after["files"].isMember(material));
  for (const char* part : {"skull_p.obj", "skull_n.obj"}) {
    SCOPED_TRACE(part);
    EXPECT_FALSE(KeysOf(after, part).empty());
    EXPECT_TRUE(after["files"].isMember(Relative(manager->MeshFilePath(part)))) << CompactJson(after["files"]);
    // The texture travels with both parts, byte for byte.
    EXPECT_EQ(after["files"][Relative(manager->MaterialFilePath(part))], before["files"][material]);
    const auto shown = meshes->GetMeshByName(part);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->HasMaterials());
  }
  // The other surfaces' records are untouched.
  for (const char* other : {"grid.obj", "torus.obj"}) EXPECT_EQ(KeysOf(after, other), KeysOf(before, other)) << other;

  const std::string positive = (dir / "p.obj").string();
  const std::string negative = (dir / "n.obj").string();
  ASSERT_TRUE(manager->WriteMeshOBJs({"skull_p.obj", "skull_n.obj"}, {VF::Path(positive), VF::Path(negative)}));
  Json::Value request(Json::objectValue);
  request["source"] = source;
  request["positive"] = positive;
  request["negative"] = negative;
  const Json::Value answer = TestSupport::RunScriptOracle("meshsplitexport_oracle.py", "", request);
  for (const Json::Value& problem : answer["problems"]) ADD_FAILURE() << problem.asString();
  EXPECT_GE(answer["cut"].asInt(), 20) << "a plane through a sphere of 81,920 triangles cuts many edges";
}

TEST_F(MeshCorrectorImportedTest, ARejectedCutLeavesTheStoreAndTheFolderAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(OpenImported());
  const Json::Value before = Snapshot();
  ReleaseOn(skull);
  HoldAt(WorldCentre(skull) + 4.0f * WorldUnit() * glm::vec3(0.21f, 0.17f, 0.13f));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }));
  ASSERT_EQ(meshes->GetMeshes().size(), 5u) << "the parts are shown";
  TestSupport::PromptPanel::Press(*m_core, "promptOption1");  // "No"
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(SortedNames(), (std::vector<std::string>{"grid.obj", "skull.obj", "torus.obj"}));
  EXPECT_TRUE(skull->IsVisible());
  const Json::Value after = Snapshot();
  EXPECT_EQ(after["files"], before["files"]) << CompactJson(after["files"]);
  EXPECT_EQ(after["keys"], before["keys"]) << CompactJson(after["keys"]);
}

// A plane beside the surface cuts nothing: no prompt, the surface stays
// selected, and the next release cuts with the new plane.
TEST_F(MeshCorrectorImportedTest, APlaneBesideTheSurfaceAsksNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenImported());
  ReleaseOn(skull);
  ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
  HoldAt(WorldCentre(skull) + 3.0f * 4.0f * WorldUnit() * PlaneNormal());
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() != Mode::Busy && !manager->HasPendingTasks(); }));
  EXPECT_EQ(logic->GetMode(), Mode::SplitSelected);
  EXPECT_FALSE(TestSupport::PromptPanel::Open(*m_core)) << "no prompt for a cut of nothing";
  EXPECT_EQ(meshes->GetMeshes().size(), 3u);
  EXPECT_TRUE(skull->IsVisible());

  HoldAt(WorldCentre(skull) + 4.0f * WorldUnit() * glm::vec3(0.21f, 0.17f, 0.13f));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }));
  EXPECT_TRUE(TestSupport::PromptPanel::Open(*m_core));
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  logic->Cancel();
  ASSERT_TRUE(WaitFor([&] { return !manager->HasPendingTasks(); }));
}

// The grid (16-bit, chosen first) and the torus (32-bit) merge into
// "grid_m.obj" with the torus's vertices first and the grid's where its own
// placement showed them; both originals leave the store.
TEST_F(MeshCorrectorImportedTest, AMergeOfTheMovedGridAndTheTorusPutsTheTorusFirst) {
  ASSERT_NO_FATAL_FAILURE(OpenImported());
  const std::vector<glm::vec3> torusSeen = WorldPoints(torus);
  const std::vector<glm::vec3> gridSeen = WorldPoints(grid);
  ASSERT_EQ(torusSeen.size(), static_cast<std::size_t>(torus->GetVertexCount()));
  ASSERT_EQ(gridSeen.size(), static_cast<std::size_t>(grid->GetVertexCount()));
  logic->SelectMergeMode();
  ReleaseOn(grid);
  ReleaseOn(torus);
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::MergePending && !manager->HasPendingTasks(); }))
      << m_core->GetHUD()->GetMessage();
  logic->AcceptChanges();
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::MergeIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(SortedNames(), (std::vector<std::string>{"grid_m.obj", "skull.obj"}));
  const auto merged = meshes->GetMeshByName("grid_m.obj");
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->GetVertexCount(), 66000 + 3600);
  EXPECT_FALSE(merged->HasShortIndices());
  const std::vector<glm::vec3> now = WorldPoints(merged);
  ASSERT_EQ(now.size(), torusSeen.size() + gridSeen.size());
  float torusWorst = 0.0f, gridWorst = 0.0f;
  for (std::size_t v = 0; v < torusSeen.size(); ++v) torusWorst = std::max(torusWorst, glm::length(now[v] - torusSeen[v]));
  for (std::size_t v = 0; v < gridSeen.size(); ++v) {
    gridWorst = std::max(gridWorst, glm::length(now[torusSeen.size() + v] - gridSeen[v]));
  }
  const float unit = WorldUnit();
  EXPECT_LT(torusWorst, 1e-4f * unit * 20.0f);
  EXPECT_LT(gridWorst, 1e-4f * unit * 20.0f) << "the grid stays where its own placement put it";

  const Json::Value after = Snapshot();
  for (const char* gone : {"grid.obj", "torus.obj"}) {
    EXPECT_TRUE(KeysOf(after, gone).empty()) << gone;
    EXPECT_FALSE(after["files"].isMember(Relative(manager->MeshFilePath(gone)))) << gone;
  }
  EXPECT_FALSE(KeysOf(after, "grid_m.obj").empty());
  EXPECT_TRUE(after["files"].isMember(Relative(manager->MeshFilePath("grid_m.obj"))));
}

TEST_F(MeshCorrectorImportedTest, AnAcceptedDeleteRemovesTheSurfacesKeysAndFile) {
  ASSERT_NO_FATAL_FAILURE(OpenImported());
  const Json::Value before = Snapshot();
  const std::string record = Relative(manager->MeshFilePath("torus.obj"));
  ASSERT_TRUE(before["files"].isMember(record));
  ASSERT_FALSE(KeysOf(before, "torus.obj").empty());
  logic->SelectDeleteMode();
  ReleaseOn(torus);
  ASSERT_TRUE(WaitFor([&] { return PromptTitle() == "Accept changes?"; }));
  TestSupport::PromptPanel::Press(*m_core, "promptOption2");  // "Yes"
  ASSERT_TRUE(WaitFor([&] { return logic->GetMode() == Mode::DeleteIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(SortedNames(), (std::vector<std::string>{"grid.obj", "skull.obj"}));
  const Json::Value after = Snapshot();
  EXPECT_TRUE(KeysOf(after, "torus.obj").empty()) << CompactJson(KeysOf(after, "torus.obj"));
  EXPECT_FALSE(after["files"].isMember(record));
  for (const char* kept : {"grid.obj", "skull.obj"}) EXPECT_EQ(KeysOf(after, kept), KeysOf(before, kept)) << kept;
}

}  // namespace
