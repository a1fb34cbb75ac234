// An erased surface end to end: a sphere imported with `voxmira mesh
// import` is loaded in this process as the room loads it, a cap on its
// silhouette is erased on the GPU with the edit brush and committed through
// the mesh manager, the project is closed, and `voxmira render` must show
// the hole: Python (numpy) rasterises the sphere's remaining triangles
// through the command's camera.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <glm/vec4.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "hostrun.h"
#include "projectfileio/projectio.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

std::string RunScript(const std::string& arguments) { return HostTesting::RunScript("mesh_render.py", arguments); }

class VoxmiraMeshEraseRender : public TestSupport::GlTest {};

TEST_F(VoxmiraMeshEraseRender, ASphereWithItsCapErasedAndStoredIsDrawnWithTheHole) {
  ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
  HostFolder host;
  const std::filesystem::path sources = host / "sources";
  std::filesystem::create_directories(sources);
  ASSERT_EQ(RunScript("write " + TestSupport::ShellQuote(sources.string())).rfind("ok", 0), 0u);
  const HostRun convert =
      host.Run({"convert", (sources / "slices" / "s000.png").string(), host.MadeFolder("projects"), "--name", "cell"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const std::filesystem::path project = host / "projects" / "cell" / "cell.vxg";
  const std::filesystem::path volume = host / "volume.png";
  const HostRun alone = host.Run({"render", project.string(), volume.string()});
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
  const HostRun import = host.Run({"mesh", project.string(), "import", (sources / "cell.obj").string()});
  ASSERT_EQ(import.status, 0) << import.out << import.err;

  // The brush about the sphere's pole of lowest x (the sphere has radius 6
  // about (10, 11, 16) in the surface's own, voxel, coordinates).
  const glm::vec4 brush(4.0f, 11.0f, 16.0f, 5.5f);
  {
    ProjectIO::Project opened = ProjectIO::OpenProject(project);
    ASSERT_EQ(opened.GetStatus(), ProjectIO::PS_VALID);
    MeshManager manager;
    const auto set = std::make_shared<MeshSet>(nullptr, false);
    ASSERT_NE(set->GetEditShader(), nullptr);
    manager.InjectDB(opened.GetDBAccessor(), opened.GetPathToMeshes(), opened.IsSigned());
    set->SetStandaloneProject(&manager, glm::mat4(1.0f), 1.0f);
    manager.LoadMeshTransforms(set.get());
    manager.LoadMeshes(set.get());
    for (int round = 0; round < 500 && (!set->GetPendingMeshNames().empty() || manager.HasPendingTasks()); ++round) {
      manager.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    manager.Update();
    ASSERT_EQ(set->GetMeshes().size(), 1u);
    const std::shared_ptr<SurfaceMesh> sphere = set->GetMeshes().front();
    const std::int32_t before = sphere->GetVertexCount();
    sphere->DispatchEdit(*set->GetEditShader(), brush, set->GetEditBuffer(), false);
    ASSERT_GT(sphere->GetPaintedVertexCount(), 0u);
    ASSERT_TRUE(manager.StoreEditedMesh(sphere));
    EXPECT_LT(sphere->GetVertexCount(), before);
    opened.Close();
  }

  const std::filesystem::path erased = host / "erased.png";
  const HostRun render = host.Run({"render", project.string(), erased.string()});
  ASSERT_EQ(render.status, 0) << render.out << render.err;
  EXPECT_EQ(render.out, "rendered 1 bricks and 1 surface to " + erased.string() + "\n");
  const std::string verdict = RunScript("erased " + TestSupport::ShellQuote(volume.string()) + " " +
                                        TestSupport::ShellQuote(erased.string()) + " 4 11 16 5.5");
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace
