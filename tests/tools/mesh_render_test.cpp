// voxmira render of a project's stored surfaces end to end: a volume
// written by PIL is converted, drawn alone, then drawn again after an OBJ
// sphere is imported with `voxmira mesh import`; Python (numpy) rasterises
// the same triangles through the command's camera and compares the
// silhouette away from the volume's pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

std::string RunScript(const std::string& arguments) { return HostTesting::RunScript("mesh_render.py", arguments); }

TEST(VoxmiraMeshRender, AnImportedSurfaceIsDrawnAfterTheVolumeWhereTheCameraSeesIt) {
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
  EXPECT_EQ(alone.out, "rendered 1 bricks to " + volume.string() + "\n");

  const HostRun import = host.Run({"mesh", project.string(), "import", (sources / "cell.obj").string()});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  const std::filesystem::path both = host / "both.png";
  const HostRun render = host.Run({"render", project.string(), both.string()});
  ASSERT_EQ(render.status, 0) << render.out << render.err;
  EXPECT_EQ(render.out, "rendered 1 bricks and 1 surface to " + both.string() + "\n");
  const std::string verdict =
      RunScript("check " + TestSupport::ShellQuote(volume.string()) + " " + TestSupport::ShellQuote(both.string()));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace
