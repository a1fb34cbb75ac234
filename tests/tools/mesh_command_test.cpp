// voxmira mesh: real GLB, OBJ and FBX files of assimp-testmodels imported
// into a converted project, one line per file with the counts pyassimp's
// reader gives, listed back, and the stored records checked by the Python
// reader against pyassimp's triangles; files that store nothing are named
// in the last line with status 1 while the others are imported. A STEP box
// written by DRAWEXE and an ngmesh file written with struct are imported
// and exported as OBJ files that equal the stored records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostrun.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

// An absolute path on the machine that runs the tests. Nothing here skips when the folder is
// missing, so without the models the import test fails.
const fs::path k_models = "/usr/share/assimp/models";

// Folds the script's result into one string: exit status 0 gives "ok" and drops what was printed,
// while another status gives the printed text, stderr included through 2>&1. An EXPECT_EQ against
// "ok" therefore shows the Python message when it fails. The arguments go to the shell as they
// stand, so callers must quote paths themselves with ShellQuote.
std::string ImportOracle(const std::string& arguments) {
  const std::string oracle =
      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/meshset/scripts/import_oracle.py";
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(oracle) + " " + arguments + " 2>&1", &output);
  return status == 0 ? std::string("ok") : output;
}

// Same contract as ImportOracle, for a script named by the caller: the script path is quoted here,
// the arguments are not.
std::string Script(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) +
                                                 " " + arguments + " 2>&1",
                                             &output);
  return status == 0 ? std::string("ok") : output;
}
std::string StepOracle(const std::string& arguments) {
  return Script(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/meshset/scripts/step_oracle.py", arguments);
}
std::string RecordOracle(const std::string& arguments) {
  return Script(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../projectfileio/scripts/mesh_records_oracle.py",
                arguments);
}

TEST(VoxmiraMesh, ASignedProjectRefusesAnImportWithOneLineAndKeepsItsFiles) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[3,8,10],"dtype":"uint8","layout":"stack"})"));
  const auto projects = folder / "projects";
  ASSERT_EQ(folder.Run({"convert", (input / "stack.tif").string(), projects.string(), "--name", "p"}).status, 0);
  const std::string project = (projects / "p" / "p.vxg").string();
  ASSERT_TRUE(ProjectIO::Sign(VF::Path(project)));
  const fs::path ng = input / "b.ng";
  // The next test imports a file made with the same arguments successfully, so the refusal below
  // comes from the signature and not from the mesh.
  ASSERT_EQ(StepOracle("ngmesh " + TestSupport::ShellQuote(ng.string()) + " three"), "ok");
  // Taken after Sign, so that what signing changes in the folder does not count as a change made
  // by the import.
  const TestSupport::FolderState before = TestSupport::ReadFolderState(projects / "p");

  const HostRun import = folder.Run({"mesh", project, "import", ng.string()});
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.out, "");
  // The whole of stderr is compared, so a second line or a changed project path fails the test as
  // well.
  EXPECT_EQ(import.err, "voxmira: the project " + project + " is signed: surfaces cannot be imported into it\n");
  // The state holds file names, bytes and modification times, so added or removed files count as
  // differences too.
  EXPECT_TRUE(TestSupport::ReadFolderState(projects / "p") == before) << "the signed project was written";
  // Listing reads it as ever.
  EXPECT_EQ(folder.Run({"mesh", project, "list"}).status, 0);
}

TEST(VoxmiraMesh, ImportsStepAndNgMeshFilesAndExportsThemAsObj) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[3,8,10],"dtype":"uint8","layout":"stack"})"));
  const auto projects = folder / "projects";
  ASSERT_EQ(folder.Run({"convert", (input / "stack.tif").string(), projects.string(), "--name", "p"}).status, 0);
  const std::string project = (projects / "p" / "p.vxg").string();
  const fs::path step = input / "a.step";
  const fs::path ng = input / "b.ng";
  ASSERT_EQ(StepOracle("make box " + TestSupport::ShellQuote(step.string())), "ok");
  ASSERT_EQ(StepOracle("ngmesh " + TestSupport::ShellQuote(ng.string()) + " three"), "ok");

  const HostRun import = folder.Run({"mesh", project, "import", step.string(), ng.string()});
  EXPECT_EQ(import.status, 0) << import.err;
  // The box has 6 faces of 2 triangles, and 12 triangles with 3 vertices of their own make 36:
  // corners are not shared between triangles in the stored surface.
  EXPECT_EQ(import.out,
            "imported a.step: 36 vertices, 12 triangles\n"
            "imported b.ng: 3 vertices, 1 triangles\n");
  const HostRun list = folder.Run({"mesh", project, "list"});
  EXPECT_EQ(list.out, "a.step\t36 vertices\t12 triangles\nb.ng\t3 vertices\t1 triangles\n");

  const fs::path out = folder / "out";
  // The export does not create its target folder, as the run into "absent" below shows, so it has
  // to exist beforehand.
  fs::create_directories(out);
  // Surfaces are asked for by their stored names, extension included; the written file swaps that
  // extension for .obj, so a.step becomes a.obj.
  const HostRun exported = folder.Run({"mesh", project, "export", "a.step", "b.ng", "--to", out.string()});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "exported a.step to " + (out / "a.obj").string() + ": 36 vertices, 12 triangles\n" +
                              "exported b.ng to " + (out / "b.obj").string() + ": 3 vertices, 1 triangles\n");
  const fs::path meshes = projects / "p" / "p_meshes" / "default";
  // The first pair spells out its type because the list's element type cannot be deduced from bare
  // braces; the second pair then converts to it.
  for (const auto& [obj, record] : {std::pair<const char*, const char*>{"a.obj", "a.step"}, {"b.obj", "b.ng"}}) {
    // Compares the export with the stored record and not with the source file, so a failure here
    // points at the export or the record reader. The import is covered by the counts above.
    EXPECT_EQ(RecordOracle("obj " + TestSupport::ShellQuote((out / obj).string()) + " " +
                           TestSupport::ShellQuote((meshes / record).string())),
              "ok");
  }

  // A name the project lacks is named last with status 1; the others are
  // still written. A folder that is not there writes nothing.
  fs::remove_all(out);
  fs::create_directories(out);
  // The unknown name comes first, so b.ng is written only if the export carries on after a
  // failure.
  const HostRun missing = folder.Run({"mesh", project, "export", "nothere", "b.ng", "--to", out.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "exported b.ng to " + (out / "b.obj").string() + ": 3 vertices, 1 triangles\n");
  // Cuts stderr at its last "voxmira: " to look at the closing message alone. Without such a
  // message rfind gives npos and substr throws, which also fails the test.
  EXPECT_NE(missing.err.substr(missing.err.rfind("voxmira: ")).find("nothere was not exported"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(out / "nothere.obj"));
  const HostRun noFolder = folder.Run({"mesh", project, "export", "b.ng", "--to", (folder / "absent").string()});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.err.find("absent does not exist"), std::string::npos) << noFolder.err;
  // Names without --to, --to without names, and an unknown option: misuse of the command line
  // gives status 2, whereas a failed export gives 1.
  for (const std::vector<std::string>& malformed :
       {std::vector<std::string>{"mesh", project, "export", "a.step"}, {"mesh", project, "export", "--to", "x"},
        {"mesh", project, "export", "a.step", "--into", "x"}}) {
    EXPECT_EQ(folder.Run(malformed).status, 2);
  }
}

TEST(VoxmiraMesh, ImportsRealFilesListsThemAndNamesTheFilesNotImported) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[3,8,10],"dtype":"uint8","layout":"stack"})"));
  const auto projects = folder / "projects";
  ASSERT_EQ(folder.Run({"convert", (input / "stack.tif").string(), projects.string(), "--name", "p"}).status, 0);
  const std::string project = (projects / "p" / "p.vxg").string();
  const fs::path glb = k_models / "glTF2" / "BoxTextured-glTF-Binary" / "BoxTextured.glb";
  const fs::path obj = k_models / "OBJ" / "spider.obj";
  const fs::path fbx = k_models / "FBX" / "box.fbx";

  const HostRun import = folder.Run({"mesh", project, "import", glb.string(), obj.string(), fbx.string()});
  EXPECT_EQ(import.status, 0) << import.err;
  // Both boxes have 12 triangles but differ in vertices: 24 is 4 corners for each of 6 faces,
  // shared by the face's two triangles, and 36 is 3 for each triangle.
  EXPECT_EQ(import.out,
            "imported BoxTextured.glb: 24 vertices, 12 triangles\n"
            "imported spider.obj: 922 vertices, 1368 triangles\n"
            "imported box.fbx: 36 vertices, 12 triangles\n");
  EXPECT_EQ(import.err, "");
  const fs::path meshes = projects / "p" / "p_meshes" / "default";
  // Records are stored under the source's full file name, so filename() finds the one that belongs
  // to each source.
  for (const fs::path& file : {glb, obj, fbx}) {
    EXPECT_EQ(ImportOracle("real " + TestSupport::ShellQuote((meshes / file.filename()).string()) + " " +
                           TestSupport::ShellQuote(file.string())),
              "ok");
  }

  // The good file stands last, after one without shapes and one that does not exist, so its import
  // proves that neither stops the run. It is also already stored, which makes this a repeated
  // import.
  const HostRun refused = folder.Run({"mesh", project, "import", (k_models / "OBJ" / "point_cloud.obj").string(),
                                      (folder / "missing.glb").string(), fbx.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "imported box.fbx: 36 vertices, 12 triangles\n");
  const std::string last = refused.err.substr(refused.err.rfind("voxmira: "));
  EXPECT_NE(last.find("point_cloud.obj"), std::string::npos) << refused.err;
  EXPECT_NE(last.find("missing.glb"), std::string::npos) << refused.err;
  // Searched in all of stderr, since the reason for a single file may stand before the closing
  // message.
  EXPECT_NE(refused.err.find("point_cloud.obj was not imported: it holds no shapes"), std::string::npos)
      << refused.err;

  const HostRun list = folder.Run({"mesh", project, "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The order is neither that of import nor one that ignores case: BoxTextured precedes box
  // because capitals sort before small letters. box.fbx was imported twice and is listed once.
  EXPECT_EQ(list.out,
            "BoxTextured.glb\t24 vertices\t12 triangles\n"
            "box.fbx\t36 vertices\t12 triangles\n"
            "spider.obj\t922 vertices\t1368 triangles\n");

  // No action, an import without files, an unknown action, and a list with an argument too many.
  for (const std::vector<std::string>& malformed :
       {std::vector<std::string>{"mesh", project}, {"mesh", project, "import"}, {"mesh", project, "sort"},
        {"mesh", project, "list", "x"}}) {
    EXPECT_EQ(folder.Run(malformed).status, 2);
  }
  // The command line is well formed here, so a project that does not exist gives status 1, not 2.
  const HostRun absent = folder.Run({"mesh", (folder / "none.vxg").string(), "list"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("voxmira: "), std::string::npos);
}

}  // namespace
