// Opening ".ims" files as projects through OpenProject: the database in
// LocalAppData by the native projects' lookup, the file's voxel size for an
// unset one, the unpadded size, and closing into a stored "<N>.vxm" read
// back by zipfile and LevelDB (plyvel).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <filesystem>
#include <string>

#include "../foundation/voxels/scriptfixturefolder.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "projectfolderfixture.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"

namespace {

using namespace ProjectFolderTesting;

// Opens copies of ".ims" fixtures through OpenProject, checks the live database while the project
// is open, and then checks the ".vxm" archive that closing leaves beside the image. One set of
// fixture files serves the whole suite; tests copy what they need into their own project folders,
// so no write reaches the shared files. Results are read both through the project's accessors and
// by Python scripts on the closed archive. The inner scopes matter: the archive is written and the
// live folder removed when the Project objects are destroyed.
class ImarisOpeningTest : public ProjectFolderTest {
 protected:
  // Held through a raw static pointer so that its lifetime ends in TearDownTestSuite and not at
  // static destruction after main.
  static void SetUpTestSuite() { s_fixtures = new ScriptFixtureFolder("imaris_backend_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_fixtures;
    s_fixtures = nullptr;
  }
  void SetUp() override {
    ProjectFolderTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so PlaceImaris never looks
    // into a manifest that isn't ready.
    ASSERT_TRUE(s_fixtures->Ready());
  }

  // "<parent>/<name>/<name>.ims", a copy of the fixture `file`.
  fs::path PlaceImaris(const fs::path& parent, const std::string& name, const std::string& file = "quad") {
    const fs::path folder = parent / name;
    fs::create_directories(folder);
    const fs::path target = folder / (name + ".ims");
    // Without overwrite_existing, copy_file would throw when a test places the same name twice. A
    // `file` that the manifest lacks gives an empty source path, and the copy throws.
    fs::copy_file(s_fixtures->Manifest()["files"][file]["path"].asString(), target,
                  fs::copy_options::overwrite_existing);
    return target;
  }

  static glm::vec3 ArchivedVec3(const fs::path& archive, const std::string& key) {
    const std::string answer = Oracle("read " + TestSupport::ShellQuote(archive.string()) + " " + key);
    const std::string bytes = DecodedAnswer(answer);
    // Starts at -1, so an answer of the wrong length can't pass for one of the positive sizes the
    // tests expect. The 12 bytes are three 4-byte floats, taken in the host's byte order.
    glm::vec3 value(-1.0f);
    EXPECT_EQ(bytes.size(), 12u) << answer;
    if (bytes.size() == 12u) std::memcpy(&value, bytes.data(), 12);
    return value;
  }

  static ScriptFixtureFolder* s_fixtures;
};

ScriptFixtureFolder* ImarisOpeningTest::s_fixtures = nullptr;

TEST_F(ImarisOpeningTest, OpensWithTheFilesVoxelSizeAndArchivesStoredOnClosing) {
  const fs::path image = PlaceImaris(Projects(), "scan");
  {
    // The scope ends the session: the checks after it need the project closed and its archive
    // written.
    ProjectIO::Project project = ProjectIO::OpenProject(image);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_TRUE(fs::is_directory(PlainDatabase("scan")));
    EXPECT_EQ(ProjectIO::MetadataFolderFor(fs::absolute(ProjectPath("scan")), "scan"), PlainDatabase("scan"));
    EXPECT_EQ(project.GetUnpaddedImageDimensions(), glm::ivec3(64, 60, 6));
    EXPECT_EQ(project.GetDBAccessor().GetValue<glm::vec3>("voxelSize", glm::vec3(0.0f)), glm::vec3(0.5f, 0.5f, 2.0f));
    // The unit is the single Latin-1 byte 0xB5 followed by "m", not the two-byte UTF-8 form. The
    // hex escape stops at "m" because that is no hex digit.
    EXPECT_EQ(project.GetDBAccessor().GetValue<std::string>("voxelUnit", ""), "\xB5m");
    EXPECT_TRUE(project.GetBlockSynchronous(0, 0, project.GetReserver().MakeReservation(64 * 60 * 6 * 2), true)
                    .Valid());
    PutNote(project, "imaris note");
  }
  EXPECT_FALSE(fs::exists(PlainDatabase("scan")));
  const fs::path archive = ProjectPath("scan") / "scan.vxm";
  ASSERT_TRUE(fs::exists(archive));
  // The oracle refuses an archive with any entry not stored.
  EXPECT_EQ(ArchivedNote(archive), "imaris note");
  EXPECT_EQ(ArchivedVec3(archive, "voxelSize"), glm::vec3(0.5f, 0.5f, 2.0f));

  // A voxel size set by the user stays.
  {
    // Opened by folder this time, not by the image path; both must reach the same archive.
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath("scan"));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(GetNote(project), "imaris note");
    project.SetVoxelSize(glm::vec3(3.0f, 4.0f, 5.0f));
  }
  {
    ProjectIO::Project project = ProjectIO::OpenProject(image);
    // The image still says 0.5, 0.5, 2.0; opening it again must not put that over the stored 3, 4,
    // 5.
    EXPECT_EQ(project.GetDBAccessor().GetValue<glm::vec3>("voxelSize", glm::vec3(0.0f)), glm::vec3(3.0f, 4.0f, 5.0f));
  }
  EXPECT_EQ(ArchivedVec3(archive, "voxelSize"), glm::vec3(3.0f, 4.0f, 5.0f));
}

TEST_F(ImarisOpeningTest, AnImarisAndANativeProjectOfOneNameKeepTheirOwnDatabases) {
  WriteClosedProject("native note", "scan");
  const fs::path other = m_dir.Path() / "elsewhere";
  // Both projects are called "scan" but lie under different parents, so only their paths can tell
  // their databases apart.
  const fs::path image = PlaceImaris(other, "scan");
  {
    ProjectIO::Project native = ProjectIO::OpenProject(ProjectPath("scan"));
    ProjectIO::Project imaris = ProjectIO::OpenProject(image);
    ASSERT_EQ(native.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_EQ(imaris.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(MetadataFolders().size(), 2u);
    EXPECT_EQ(GetNote(native), "native note");
    // "missing" is the answer when no note is stored. Had the second project been given the first
    // one's database, this would read "native note".
    EXPECT_EQ(GetNote(imaris), "missing");
    PutNote(imaris, "imaris note");
  }
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_EQ(ArchivedNote(Archive("scan")), "native note");
  EXPECT_EQ(ArchivedNote(other / "scan" / "scan.vxm"), "imaris note");
}

// The oracle's answer for `command` on a closed project's archive.
std::string AnnotationOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/annotation_records_oracle.py") + " " +
          arguments + " 2>&1",
      &output);
  // Success drops the script's output and gives "ok"; on failure the output, with stderr merged
  // in, becomes the value that EXPECT_EQ prints.
  return status == 0 ? "ok" : output;
}

TEST_F(ImarisOpeningTest, TheFilesSpotsAndFilamentsAreImportedOnce) {
  const Json::Value& scene = s_fixtures->Manifest()["files"]["scene"];
  const fs::path image = PlaceImaris(Projects(), "scene", "scene");
  AnnotationFiles::CallRecord::Clear();
  glm::vec3 voxel(0.0f), extent(0.0f);
  {
    ProjectIO::Project project = ProjectIO::OpenProject(image);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    // Copied out while the project is open, because the scripts that need them run only after it
    // has closed.
    voxel = project.GetVoxelSize();
    const int side = 1 << project.GetPyramidHeight();
    const glm::ivec3 block = project.GetBlockSize();
    // The padded size in voxels. Each pyramid level doubles x and y, and z only when a tree node
    // has eight children. For example, height 2 and 64-voxel blocks give side = 4 and 256 voxels
    // in x; with another K, z stays one block deep.
    extent = glm::vec3(side * block.x, side * block.y, project.GetTreeK() == 8 ? side * block.z : block.z);
    EXPECT_EQ(project.GetNumberOfCounts("default"), 3);
  }
  // The counting points as the archive holds them, against a model of the
  // frame's conversion (bottom-left origin, physical units).
  const Json::StreamWriterBuilder writer;
  const std::string spec = "{\"lists\": " + Json::writeString(writer, scene["counts"]) +
                           ", \"frame\": {\"origin\": 1, \"units\": 1, \"voxel\": [" + std::to_string(voxel.x) +
                           ", " + std::to_string(voxel.y) + ", " + std::to_string(voxel.z) + "], \"size\": [" +
                           std::to_string(extent.x) + ", " + std::to_string(extent.y) + ", " +
                           std::to_string(extent.z) +
                           "]}, \"existing\": [], \"damaged\": [], \"counter\": 0, \"stop\": null}";
  const fs::path specFile = m_dir.Path() / "counts.json";
  TestSupport::WriteFileBytes(specFile, spec);
  const fs::path archive = ProjectPath("scene") / "scene.vxm";
  EXPECT_EQ(AnnotationOracle("countlists " + TestSupport::ShellQuote(archive.string()) + " default " +
                             TestSupport::ShellQuote(specFile.string())),
            "ok");
  // The filament graph as the archive holds it, converted from the same frame.
  std::string vertices;
  for (Json::ArrayIndex i = 0; i < 2; ++i) {
    const Json::Value& v = scene["vertices"][i];
    // Builds "[0, 0, ...], [1, 0, ...]"; the first number is the vertex index that the edge [0, 1]
    // below refers to.
    vertices += (i == 0 ? "[" : ", [") + std::to_string(i) + ", 0, " +
                Json::writeString(writer, v[0u]) + ", " + Json::writeString(writer, v[1u]) + ", " +
                Json::writeString(writer, v[2u]) + ", " + Json::writeString(writer, v[3u]) + "]";
  }
  const fs::path graphFile = m_dir.Path() / "graph.json";
  // Reuses the head of `spec`, up to the "existing" key, so the graph is checked against exactly
  // the frame the counting points used.
  TestSupport::WriteFileBytes(graphFile, spec.substr(0, spec.find("\"existing\"")) + "\"vertices\": [" + vertices +
                                             "], \"edges\": [[0, 1]]}");
  EXPECT_EQ(AnnotationOracle("skeleton " + TestSupport::ShellQuote(archive.string()) + " default " +
                             TestSupport::ShellQuote(graphFile.string())),
            "ok");
  // Opened again, nothing is imported a second time.
  AnnotationFiles::CallRecord::Clear();
  {
    ProjectIO::Project project = ProjectIO::OpenProject(image);
    // Importing the three points again would raise this to 6.
    EXPECT_EQ(project.GetNumberOfCounts("default"), 3);
  }
}

TEST_F(ImarisOpeningTest, AFileThatIsNoImarisFileOpensInvalidAndTouchesNothing) {
  fs::create_directories(ProjectPath("bad"));
  // Seven bytes, shorter than the eight-byte HDF5 signature, so no HDF5 reader can accept the
  // file.
  TestSupport::WriteFileBytes(ProjectPath("bad") / "bad.ims", "HDF? no");
  TestSupport::LogCapture log;
  ProjectIO::Project project;
  EXPECT_NO_THROW(project = ProjectIO::OpenProject(ProjectPath("bad") / "bad.ims"));
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_TRUE(log.Has("not an HDF5 file")) << log.Text();
  // Drops the failed project's handle first, so that the checks below also cover anything its
  // closing might write.
  project = ProjectIO::Project();
  EXPECT_TRUE(MetadataFolders().empty());
  EXPECT_FALSE(fs::exists(ProjectPath("bad") / "bad.vxm"));
}

}  // namespace
