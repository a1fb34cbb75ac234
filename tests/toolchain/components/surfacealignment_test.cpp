// "save_surface_alignment" of the transformation tool's panel over a placed
// project with three stored surfaces: the moved ones written again with
// C = inverse(A) · T_set · T_surface · A baked in (read back with the
// surface store's Python reader against numpy's C · v), every transform the
// identity afterwards and each surface where it was shown; a surface never
// moved keeps its bytes and modification time; a write that fails part way
// changes nothing, leaves no temporary file and names the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "vfframework/vfcamera.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glprojectframe.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/support/transformationtooltest.h"

namespace {

using namespace TransformationRig;
namespace fs = std::filesystem;

class SurfaceAlignmentTest : public TransformationToolTest {
 protected:
  void SetUp() override {
    TransformationToolTest::SetUp();
    if (HasFatalFailure()) return;
    // The pictures show the surfaces alone: a box fading out would differ.
    m_settings.SetBool("showBoundingBox", false);
    OpenPlaced(false);
    if (HasFatalFailure()) return;
    panel = dynamic_cast<TransformationToolMenuHandler*>(right->tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(panel, nullptr);
    meshes = m_project->GetMeshSetPtr().get();
    ASSERT_NE(meshes, nullptr);
    ProjectIO::Project file = m_project->GetProjectFile();
    ProjectIO::DBAccessor database = file.GetDBAccessor();
    folder = fs::path(file.GetPathToMeshes().string()) / database.LoadCurrentExperiment();
    // A centring that is not the identity, so that the alignment matters.
    meshes->SetCentringMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f, 1.0f, 0.5f)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(1.5f)));
    const float shifts[] = {0.0f, 2.0f, -3.0f};
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<SurfaceMesh> s = MeshSetTests::Square(names[i]);
      float* v = s->GetVerticesForWriting();
      for (int k = 0; k < s->GetVertexCount(); ++k) v[4 * k + 2] = shifts[i] + 0.1f * static_cast<float>(k);
      ASSERT_TRUE(s->Store(database, file.GetPathToMeshes(), glm::vec3(200.0f, 100.0f, 50.0f), glm::mat4(1.0f)));
      // Drawn as a loaded surface is, its CPU copy kept.
      s->UploadBuffers(false);
      meshes->AddMesh(s);
      surfaces.push_back(s);
    }
  }

  void Save() {
    VF::BasicEvents::GUIAction action;
    action.action = "save_surface_alignment";
    panel->OnMenuEvent(action);
  }
  std::vector<float> Positions(const SurfaceMesh& s) const {
    std::vector<float> out;
    for (int k = 0; k < s.GetVertexCount(); ++k)
      for (int c = 0; c < 3; ++c) out.push_back(s.GetVertices()[s.GetStride() * k + c]);
    return out;
  }
  // Each surface's vertices in the project's frame as the set places them
  // now (the set's transform, the surface's own, the alignment).
  std::vector<glm::vec3> Shown() const {
    std::vector<glm::vec3> out;
    for (const std::shared_ptr<SurfaceMesh>& s : surfaces) {
      const glm::mat4 world = meshes->GetTransform() * s->GetTransform() * meshes->GetAlignmentMatrix();
      for (int k = 0; k < s->GetVertexCount(); ++k) {
        const float* v = s->GetVertices() + s->GetStride() * k;
        out.push_back(glm::vec3(world * glm::vec4(v[0], v[1], v[2], 1.0f)));
      }
    }
    return out;
  }
  fs::path Record(int i) const { return folder / names[i]; }
  // The project drawn alone (no box) from an eye before the surfaces.
  std::vector<std::uint8_t> Picture(const std::vector<glm::vec3>& shown, const std::string& stem) {
    glm::vec3 low(1e30f), high(-1e30f);
    const glm::mat4 project = m_project->GetTransformation()->GetModelMatrix();
    for (const glm::vec3& q : shown) {
      const glm::vec3 p(project * glm::vec4(q, 1.0f));
      low = glm::min(low, p);
      high = glm::max(high, p);
    }
    const glm::vec3 centre = 0.5f * (low + high);
    const float extent = glm::length(high - low);
    VF::Camera camera;
    TestSupport::Aim(camera, centre + extent * glm::vec3(0.2f, 0.3f, 1.0f), centre, glm::vec3(0.0f, 1.0f, 0.0f));
    m_project->GetGrFront()->Clear(false);
    std::vector<std::uint8_t> picture = TestSupport::SettledFrame(*m_project, camera, 96);
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      TestSupport::WriteRgba(std::string(keep) + "/" + stem + ".rgba", picture);
    return picture;
  }

  const char* names[3] = {"still", "moved", "turned"};
  TransformationToolMenuHandler* panel = nullptr;
  MeshSet* meshes = nullptr;
  std::vector<std::shared_ptr<SurfaceMesh>> surfaces;
  fs::path folder;
};

TEST_F(SurfaceAlignmentTest, TheMovedSurfacesAreWrittenWithTheirTransformBakedIn) {
  surfaces[1]->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)));
  surfaces[2]->SetTransform(glm::rotate(glm::mat4(1.0f), 0.8f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.7f)));
  const std::string stillBytes = TestSupport::ReadFileBytes(Record(0));
  const fs::file_time_type stillTime = fs::last_write_time(Record(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Json::Value request(Json::objectValue);
  request["alignment"] = Columns(meshes->GetAlignmentMatrix());
  request["set"] = Columns(meshes->GetTransform());
  for (int i : {1, 2}) {
    Json::Value s(Json::objectValue);
    s["record"] = Record(i).string();
    s["own"] = Columns(surfaces[static_cast<std::size_t>(i)]->GetTransform());
    for (const float p : Positions(*surfaces[static_cast<std::size_t>(i)])) s["before"].append(p);
    request["surfaces"].append(s);
  }
  const std::vector<glm::vec3> shown = Shown();
  const std::vector<std::uint8_t> before = Picture(shown, "bake_before");
  // The moved surfaces' own transforms are stored, as a grab stores them.
  for (int i : {1, 2})
    meshes->SetMeshTransform(surfaces[static_cast<std::size_t>(i)]->GetTransform(), names[i]);
  Save();
  request["store"] = SnapshotStore();
  request["experiment"] = m_project->GetProjectFile().GetDBAccessor().LoadCurrentExperiment();
  const Json::Value answer = TestSupport::RunScriptOracle("baked_surfaces.py", "", request);
  EXPECT_TRUE(answer["problems"].empty()) << answer["problems"].toStyledString();
  for (const std::shared_ptr<SurfaceMesh>& s : surfaces) EXPECT_EQ(s->GetTransform(), glm::mat4(1.0f)) << s->GetName();
  EXPECT_EQ(meshes->GetTransform(), glm::mat4(1.0f));
  const std::vector<glm::vec3> after = Shown();
  ASSERT_EQ(after.size(), shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k) EXPECT_TRUE(PlacedProject::Close(after[k], shown[k], 1e-4f)) << k;
  EXPECT_EQ(TestSupport::ReadFileBytes(Record(0)), stillBytes);
  EXPECT_EQ(fs::last_write_time(Record(0)), stillTime);
  // What the eye sees is the same, to a level.
  const std::vector<std::uint8_t> picture = Picture(shown, "bake_after");
  ASSERT_EQ(picture.size(), before.size());
  int lit = 0;
  int differ = 0;
  for (std::size_t p = 0; p < picture.size(); ++p) {
    if (p % 4 != 3) lit += before[p] > 10 ? 1 : 0;
    differ += std::abs(int(picture[p]) - int(before[p])) > 1 ? 1 : 0;
  }
  EXPECT_GT(lit, 200) << "the surfaces are drawn";
  EXPECT_EQ(differ, 0) << "channels more than one level apart";
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().extension(), "") << "left behind: " << entry.path();
}

TEST_F(SurfaceAlignmentTest, NothingMovedWritesNothing) {
  std::vector<std::string> bytes;
  std::vector<fs::file_time_type> times;
  for (int i = 0; i < 3; ++i) {
    bytes.push_back(TestSupport::ReadFileBytes(Record(i)));
    times.push_back(fs::last_write_time(Record(i)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Save();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TestSupport::ReadFileBytes(Record(i)), bytes[static_cast<std::size_t>(i)]) << names[i];
    EXPECT_EQ(fs::last_write_time(Record(i)), times[static_cast<std::size_t>(i)]) << names[i];
  }
}

// The set moved (so every surface is baked) and the third surface's
// temporary file cannot be written: no record, transform or vertex
// changes, no temporary file stays, and the head-up display and the log
// name the file.
TEST_F(SurfaceAlignmentTest, AWriteThatFailsPartWayChangesNothingAndNamesTheFile) {
  const glm::mat4 set = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, -1.0f));
  meshes->SetTransform(set);
  surfaces[1]->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 3.0f, 0.0f)));
  const fs::path blocked = fs::path(Record(2).string() + ".baking");
  fs::create_directories(blocked / "in the way");
  std::vector<std::string> bytes;
  std::vector<std::vector<float>> vertices;
  for (int i = 0; i < 3; ++i) {
    bytes.push_back(TestSupport::ReadFileBytes(Record(i)));
    vertices.push_back(Positions(*surfaces[static_cast<std::size_t>(i)]));
  }
  TestSupport::LogCapture logs;
  Save();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TestSupport::ReadFileBytes(Record(i)), bytes[static_cast<std::size_t>(i)]) << names[i];
    EXPECT_EQ(Positions(*surfaces[static_cast<std::size_t>(i)]), vertices[static_cast<std::size_t>(i)]) << names[i];
  }
  EXPECT_EQ(meshes->GetTransform(), set);
  EXPECT_EQ(surfaces[1]->GetTransform(), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 3.0f, 0.0f)));
  for (int i : {0, 1}) EXPECT_FALSE(fs::exists(Record(i).string() + ".baking")) << names[i];
  const std::string hud = m_core->GetHUD()->GetText();
  EXPECT_NE(hud.find(blocked.string()), std::string::npos) << hud;
  EXPECT_NE(hud.find("nothing was changed"), std::string::npos) << hud;
  EXPECT_TRUE(logs.Has(blocked.string())) << logs.Text();
}

}  // namespace
