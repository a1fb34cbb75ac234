// voxmira render of a project's stored surfaces end to end: a volume
// written by PIL is converted, drawn alone, then drawn again after an OBJ
// sphere is imported with `voxmira mesh import`; Python (numpy) rasterises
// the same triangles through the command's camera and compares the
// silhouette away from the volume's pixels. Then real surface files of
// assimp's test models, each imported into an empty converted volume and
// drawn, against pyassimp's triangles rasterised the same way, the
// GLB's embedded texture and the OBJ's material images sampled at pyassimp's
// texture coordinates.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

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

TEST(VoxmiraMeshRender, ImportedModelFilesAreDrawnWhereTheirTrianglesLieWithTheirTexture) {
  struct Model {
    const char* file;
    glm::ivec3 volume;  // voxels: the model's box is drawn at its scale
    bool textured;
  };
  // The models are centred on the voxel origin, a corner of the volume.
  const std::vector<Model> models = {
      {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", glm::ivec3(4), true},
      {"OBJ/spider.obj", glm::ivec3(256, 256, 4), true},
      {"FBX/box.fbx", glm::ivec3(4), false},
  };
  const std::filesystem::path assimpModels = "/usr/share/assimp/models";
  HostFolder host;
  for (const Model& model : models) {
    SCOPED_TRACE(model.file);
    const std::filesystem::path file = assimpModels / model.file;
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string name = file.stem().string();
    const std::filesystem::path slices = host / ("slices-" + name);
    ASSERT_EQ(HostTesting::RunScript("mesh_import_render.py", "write " + TestSupport::ShellQuote(slices.string()) +
                                                                  " " + std::to_string(model.volume.x) + " " +
                                                                  std::to_string(model.volume.y) + " " +
                                                                  std::to_string(model.volume.z))
                  .rfind("ok", 0),
              0u);
    const HostRun convert =
        host.Run({"convert", (slices / "s000.png").string(), host.MadeFolder("projects-" + name), "--name", name});
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::filesystem::path project = host / ("projects-" + name) / name / (name + ".vxg");
    const HostRun import = host.Run({"mesh", project.string(), "import", file.string()});
    ASSERT_EQ(import.status, 0) << import.out << import.err;
    const HostRun info = host.Run({"info", project.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const std::filesystem::path infoFile = host / (name + ".json");
    TestSupport::WriteFileBytes(infoFile, info.out);
    const std::filesystem::path picture = host / (name + ".png");
    const HostRun render = host.Run({"render", project.string(), picture.string(), "--size", "512"});
    ASSERT_EQ(render.status, 0) << render.out << render.err;
    EXPECT_EQ(render.out, "rendered 1 bricks and 1 surface to " + picture.string() + "\n");
    const std::string verdict = HostTesting::RunScript(
        "mesh_import_render.py", "check " + TestSupport::ShellQuote(file.string()) + " " +
                                     TestSupport::ShellQuote(picture.string()) + " " +
                                     TestSupport::ShellQuote(infoFile.string()) + (model.textured ? " textured" : ""));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

}  // namespace
