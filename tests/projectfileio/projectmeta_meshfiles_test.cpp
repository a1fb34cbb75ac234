// Mesh file work through the project: imports and exports handed to a mesh
// manager and polled, moving legacy records into the meshes folder,
// zipping the folder, renaming and deleting meshes, and the refusals of a
// signed project. Records are written by the Python writer
// (scripts/mesh_records_oracle.py); archives and exported files are read
// by Python (zipfile, LevelDB's binding, struct, lz4).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshmanager.h"
#include "meshfixture.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;
using Strings = std::vector<std::string>;
using TestSupport::LogCapture;

// Polls until the manager is done; the answer of the poll that saw it.
float PollToEnd(Project& project) {
  // The deadline turns an import that does not finish into a returned value below 100, which fails
  // the caller's check instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  float percentage = 0.0f;
  // The value is kept from the poll that ended the loop. Polling once more would lose it, since
  // the poll that sees 100 releases the manager and the next one answers 0.
  while ((percentage = project.GetMeshIOPercentage()) < 100.0f && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return percentage;
}

// Stands in for the surface reader of one extension and notes what it is asked to read, without
// opening the file, so the paths in the tests need not exist. The registered function holds a
// pointer to this object, which therefore has to outlive the imports that use it.
class RecordingReader {
 public:
  explicit RecordingReader(const char* extension) : m_extension(extension) {
    MeshManager::SetSurfaceReader(extension, [this](MeshManager& manager, const VF::Path& file) {
      // The reader is called on the import's worker thread while the test thread asks for Seen, so
      // both take the lock.
      const std::lock_guard<std::mutex> lock(m_mutex);
      // An entry joins experiment and path, for example "e1:/in/a.obj", so the test can also check
      // which experiment the manager worked for.
      m_seen.push_back(manager.GetExperiment() + ":" + file.string());
      return true;
    });
  }
  // Puts an empty function in place of the recorder, so that a later import does not call into a
  // destroyed object.
  ~RecordingReader() { MeshManager::SetSurfaceReader(m_extension, {}); }
  Strings Seen() {
    // Returns a copy made under the lock; the caller can examine it while the worker goes on
    // adding.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  std::string m_extension;
  std::mutex m_mutex;
  Strings m_seen;
};

TEST_F(MeshArchiveTest, AnImportIsPolledToOneHundredAndThenReleased) {
  // Declared before the project and so destroyed after it: closing the project waits for a running
  // import, which may still call the reader.
  RecordingReader reader(".obj");
  Project project = OpenFresh();
  EXPECT_EQ(project.GetMeshIOPercentage(), 0.0f);
  project.AddExperiment("e1");
  // Each path is followed by CR LF: three items, the last one empty.
  ASSERT_TRUE(project.ImportMeshOBJs("e1", "/in/a.obj\r\n/in/b.OBJ\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reader.Seen().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The worker has run; no poll has seen the end yet, so the manager lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The empty third item counts as done although the reader saw two files. Asking for progress or
  // name does not release the manager, unlike a percentage poll that reaches 100.
  EXPECT_EQ(project.GetMeshIOItemizedProgress(), (std::pair<int, int>(3, 3)));
  EXPECT_EQ(project.GetMeshIOName(), "");
  EXPECT_EQ(PollToEnd(project), 100.0f);
  // The 100 is answered once. From then on there is no manager, and the idle values 0, (0, 0) and
  // "" return.
  EXPECT_EQ(project.GetMeshIOPercentage(), 0.0f);
  EXPECT_EQ(project.GetMeshIOItemizedProgress(), (std::pair<int, int>(0, 0)));
  EXPECT_EQ(project.GetMeshIOName(), "");
  // The carriage returns are gone from the paths, the given order is kept, and ".OBJ" reached the
  // reader registered for ".obj", so the extension is matched without regard to case.
  EXPECT_EQ(reader.Seen(), (Strings{"e1:/in/a.obj", "e1:/in/b.OBJ"}));
  EXPECT_EQ(project.GetCurrentExperiment(), "e1");

  // The synchronous form answers the manager's result.
  EXPECT_TRUE(project.ImportMeshOBJsSync("e1", {"/in/c.obj"}));
  EXPECT_EQ(reader.Seen().back(), "e1:/in/c.obj");
}

TEST_F(MeshArchiveTest, ExportedObjFilesEqualThePythonDecodedRecords) {
  Project project = OpenFresh();
  // The record is laid down as a file in the meshes folder, and the export must find it there; no
  // legacy record is stored in the database.
  PutMeshFile("default", "cube", Record("cube"));
  PutMeshFile("default", "wide", Record("wide"));
  project.GetDBAccessor().PutValue<glm::ivec2>("default::meshMeta::cube", {8, 12});
  // 70000 vertices are more than 65535, the highest number a 16-bit index can hold, so the indices
  // of this mesh need more than two bytes.
  project.GetDBAccessor().PutValue<glm::ivec2>("default::meshMeta::wide", {70000, 299});
  // Names and paths are paired by position, and the two lists may use different line ends: LF for
  // the names, CR LF for the paths.
  ASSERT_TRUE(project.ExportMeshOBJs("default", "cube\nwide",
                                     (File("c.txt").string() + "\r\n" + File("w").string())));
  EXPECT_EQ(PollToEnd(project), 100.0f);
  // The extension given was ".txt"; the export replaces it with ".obj", and no "c.txt" appears.
  // The path "w" has no extension and is used as it stands.
  EXPECT_EQ(MeshOracle::Run("obj " + Quoted(File("c.obj")) + " " + Quoted(RecordFile("cube"))), "ok");
  EXPECT_EQ(MeshOracle::Run("obj " + Quoted(File("w")) + " " + Quoted(RecordFile("wide"))), "ok");
  EXPECT_FALSE(fs::exists(File("c.txt")));
}

TEST_F(MeshArchiveTest, ClosingAProjectWaitsForItsImportBeforeTheDatabaseGoes) {
  // A reader that takes its time and then stores what it read.
  MeshManager::SetSurfaceReader(".obj", [](MeshManager& manager, const VF::Path& file) {
    // The delay makes it likely that the project is being destroyed while the reader is still at
    // work.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ProjectIO::DBAccessor database = manager.GetDBAccessor();
    // The write comes after the delay and goes through the manager's database, so it succeeds only
    // if the database is still open. Key puts the experiment in front, giving
    // "default::meshMeta::late".
    return database.PutRaw(manager.Key("meshMeta::" + file.stem().string()), std::string(8, '\1'));
  });
  {
    Project project = OpenFresh();
    ASSERT_TRUE(project.ImportMeshOBJs("default", "/in/late.obj"));
    // No poll: the project goes while its mesh manager works.
  }
  // Cleared after the block, when the project has waited for its worker; clearing it earlier could
  // take the reader away from the running import.
  MeshManager::SetSurfaceReader(".obj", {});
  // Eight bytes of value 1 read as two integers of 0x01010101, which is 16843009.
  EXPECT_EQ(Records({"default::meshMeta::late\tints\t16843009,16843009"}), "ok");
}

// A legacy record may leave the database once its file exists. The cases here either move
// completely or stay untouched, and both sides, folder and database, are checked after the project
// is closed.
TEST_F(MeshArchiveTest, LegacyRecordsMoveIntoFilesOnlyOnceTheFileIsWritten) {
  const std::string cube = Record("cube");
  const std::string textured = Record("textured");
  const std::string coloured = Record("coloured");
  const std::string empty = Record("empty");
  const std::string materials = MaterialList();
  {
    Project project = OpenFresh();
    project.AddExperiment("e2");
    project.AddExperiment("blocked");
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    ASSERT_TRUE(db.PutRaw("default::meshes::cube", cube));
    ASSERT_TRUE(db.PutRaw("default::meshes::cell_3.obj", textured));
    // The materials of "cell_3.obj" must land in "cell_3.mtl": the mesh name's extension is
    // replaced, not added to.
    ASSERT_TRUE(db.PutRaw("default::meshMaterials::cell_3.obj", materials));
    // Five words per vertex: no materials move, even when stored.
    ASSERT_TRUE(db.PutRaw("e2::meshes::coloured", coloured));
    ASSERT_TRUE(db.PutRaw("e2::meshMaterials::coloured", materials));
    // A mesh with nothing in it yields no file, so its record has to stay.
    ASSERT_TRUE(db.PutRaw("e2::meshes::nothing", empty));
    // Taken as a path, this name climbs out of the experiment's folder and out of the meshes
    // folder. The checks below look for "escape" in two places outside.
    ASSERT_TRUE(db.PutRaw("e2::meshes::../../escape", cube));
    // The first 20 bytes of a valid record, too few to be read as a mesh.
    ASSERT_TRUE(db.PutRaw("e2::meshes::cut", cube.substr(0, 20)));
    // The folder of this experiment cannot be made: a file is in its place.
    ASSERT_TRUE(db.PutRaw("blocked::meshes::stuck", cube));
    fs::create_directories(Meshes());
    TestSupport::WriteFileBytes(Meshes() / "blocked", "not a folder");

    LogCapture log;
    project.MoveMeshesToNewLocation();
    // The message comes before the outcome is known: "nothing", "../../escape" and "stuck" are
    // announced too, although they stay in the database.
    for (const char* name : {"cube", "cell_3.obj", "coloured", "nothing", "../../escape", "stuck"}) {
      EXPECT_TRUE(log.Has(std::string("Moving ") + name)) << name;
    }
    EXPECT_TRUE(log.Has("\"../../escape\" of experiment \"e2\" cannot become a file")) << log.Text();
    EXPECT_TRUE(log.Has("e2::meshes::cut\" cannot be read")) << log.Text();
    EXPECT_TRUE(log.Has("The mesh stuck stays in the database")) << log.Text();
    // The last listed experiment stays current.
    EXPECT_EQ(db.GetExperimentName(), db.GetDirectories().back());
  }
  // The file holds the record's bytes unchanged, with no conversion on the way.
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "default" / "cube"), cube);
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "default" / "cell_3.obj"), textured);
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "default" / "cell_3.mtl"), materials);
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "e2" / "coloured"), coloured);
  EXPECT_FALSE(fs::exists(Meshes() / "e2" / "coloured.mtl"));
  EXPECT_FALSE(fs::exists(Meshes() / "e2" / "nothing"));
  EXPECT_FALSE(fs::exists(m_dir.Path() / "escape"));
  EXPECT_FALSE(fs::exists(ProjectPath() / "escape"));
  std::vector<std::string> leftovers;
  for (const auto& entry : fs::recursive_directory_iterator(Meshes())) {
    // Temporary files carry a leading dot, as in ".new.writing"; one left behind would mean a
    // write that was not completed or not cleaned up.
    if (entry.path().filename().string().front() == '.') leftovers.push_back(entry.path().string());
  }
  // gtest evaluates the streamed message just when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(leftovers.empty()) << leftovers.front();
  // What moved is missing from the database; what could not move is compared byte for byte with
  // the record it was written from. The materials of "coloured" stay behind although the mesh
  // itself moved.
  EXPECT_EQ(Records({"default::meshes::cube\tmissing", "default::meshes::cell_3.obj\tmissing",
                     "default::meshMaterials::cell_3.obj\tmissing", "e2::meshes::coloured\tmissing",
                     "e2::meshMaterials::coloured\tfile\t" + File("list.mtl").string(),
                     "e2::meshes::nothing\tfile\t" + RecordFile("empty").string(),
                     "e2::meshes::../../escape\tfile\t" + RecordFile("cube").string(),
                     "blocked::meshes::stuck\tfile\t" + RecordFile("cube").string()}),
            "ok");
}

TEST_F(MeshArchiveTest, TheMeshesFolderZipsIntoItsArchiveEntryForEntry) {
  Project project = OpenFresh();
  const fs::path archive = ProjectPath() / "brain.meshz";
  // Without a meshes folder the call reports failure and does not leave an empty archive.
  EXPECT_FALSE(project.ZipMeshes());  // no meshes folder yet
  EXPECT_FALSE(fs::exists(archive));

  PutMeshFile("default", "cube", Record("cube"));
  PutMeshFile("default", "cell_3.obj", Record("textured"));
  PutMeshFile("default", "cell_3.mtl", MaterialList());
  PutMeshFile("e2", "wide", Record("wide"));
  // An experiment without meshes still gets its own folder entry, "empty_experiment/" in the
  // listing below.
  fs::create_directories(Meshes() / "empty_experiment");
  // Not meshes: a plain file beside the experiment folders, a folder inside one.
  TestSupport::WriteFileBytes(Meshes() / "notes.txt", "x");
  fs::create_directories(Meshes() / "e2" / "nested");
  TestSupport::WriteFileBytes(Meshes() / "e2" / "nested" / "inner", "y");

  LogCapture log;
  ASSERT_TRUE(project.ZipMeshes());
  EXPECT_TRUE(log.Has("Zipping Meshes")) << log.Text();
  EXPECT_TRUE(log.Has("Zipping Meshes from experiment: e2")) << log.Text();
  EXPECT_EQ(MeshOracle::Run("zip " + Quoted(archive) + " " + Quoted(Meshes())), "ok");
  // The archive is built under this name and takes its final one when complete, so nothing may
  // remain here after success.
  EXPECT_FALSE(fs::exists(ProjectPath() / "brain.meshz.writing"));

  // The system's own zip over the same folder agrees on the file entries.
  std::string listing;
  // LC_ALL=C sorts by byte value, which makes the expected order independent of the machine's
  // locale.
  ASSERT_EQ(TestSupport::RunCommand("unzip -Z1 " + Quoted(archive) + " | LC_ALL=C sort", &listing), 0);
  // Neither "notes.txt" nor anything of "nested" is listed: just the experiment folders and the
  // plain files directly inside them.
  EXPECT_EQ(listing,
            "default/\ndefault/cell_3.mtl\ndefault/cell_3.obj\ndefault/cube\ne2/\ne2/wide\nempty_experiment/\n");
}

TEST_F(MeshArchiveTest, AnArchiveThatCannotBeWrittenLeavesTheEarlierOne) {
  Project project = OpenFresh();
  const fs::path archive = ProjectPath() / "brain.meshz";
  PutMeshFile("default", "cube", Record("cube"));
  ASSERT_TRUE(project.ZipMeshes());
  // The bytes of the good archive, against which the file is compared after each failed attempt.
  const std::string before = TestSupport::ReadFileBytes(archive);

  // The folder now differs from the archive, so a new archive that slipped through would not equal
  // the earlier bytes.
  PutMeshFile("default", "more", Record("textured"));
  // The temporary name is taken by a folder: the archive cannot be written.
  fs::create_directories(ProjectPath() / "brain.meshz.writing");
  LogCapture log;
  EXPECT_FALSE(project.ZipMeshes());
  EXPECT_TRUE(log.Has("brain.meshz could not be written")) << log.Text();
  EXPECT_EQ(TestSupport::ReadFileBytes(archive), before);
  // The obstacle is removed so that the next failure can come from the unreadable mesh alone.
  fs::remove(ProjectPath() / "brain.meshz.writing");

  // A mesh file that cannot be read makes the archive incomplete.
  fs::permissions(Meshes() / "default" / "more", fs::perms::none);
  // A privileged user can read the file in spite of its permissions. Trying it with cat first
  // skips the case where zipping would rightly succeed.
  if (TestSupport::RunCommand("cat " + Quoted(Meshes() / "default" / "more") + " > /dev/null 2>&1") != 0) {
    EXPECT_FALSE(project.ZipMeshes());
    EXPECT_EQ(TestSupport::ReadFileBytes(archive), before);
    // The failure comes after writing has begun, so the unfinished file has to be removed as well.
    EXPECT_FALSE(fs::exists(ProjectPath() / "brain.meshz.writing"));
  }
  // With the file readable again the same call succeeds, and the archive takes in "more", which
  // the earlier one lacked.
  fs::permissions(Meshes() / "default" / "more", fs::perms::owner_all);
  ASSERT_TRUE(project.ZipMeshes());
  EXPECT_EQ(MeshOracle::Run("zip " + Quoted(archive) + " " + Quoted(Meshes())), "ok");
}

// std::filesystem regards ".2" as the extension of "v1.2", so taking the stem or replacing the
// extension would lead to "v1_meshes" and "v1.meshz". The full name has to be kept for both folder
// and archive.
TEST_F(MetaFixture, ADottedProjectNameZipsItsOwnMeshesFolder) {
  auto impl = MakeImpl("v1.2");
  Project project(impl);
  const fs::path meshes = m_temp.Path() / "v1.2_meshes";
  fs::create_directories(meshes / "default");
  TestSupport::WriteFileBytes(meshes / "default" / "cube", MeshOracle::WriteRecord(m_temp.Path(), "cube"));
  // A folder of the shortened name must not be taken instead.
  fs::create_directories(m_temp.Path() / "v1_meshes" / "other");
  TestSupport::WriteFileBytes(m_temp.Path() / "v1_meshes" / "other" / "x", "x");
  ASSERT_TRUE(project.ZipMeshes());
  EXPECT_FALSE(fs::exists(m_temp.Path() / "v1.meshz"));
  EXPECT_EQ(MeshOracle::Run("zip " + TestSupport::ShellQuote((m_temp.Path() / "v1.2.meshz").string()) + " " +
                            TestSupport::ShellQuote(meshes.string())),
            "ok");
}

// One rename has to carry along the mesh file, its materials file and the records kept under the
// mesh's name. The old keys are checked as well as the new ones, since a copy without removal
// would leave two meshes.
TEST_F(MeshArchiveTest, RenamingMovesFilesAndKeysInOrder) {
  const std::string record = Record("textured");
  const std::string legacy = Record("cube");
  const std::string materials = MaterialList();
  {
    Project project = OpenFresh();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    PutMeshFile("default", "a.b", record);
    // For the mesh "a.b" the part ".b" counts as extension, so its materials are in "a.mtl". The
    // new name has none, and they become "renamed.mtl".
    PutMeshFile("default", "a.mtl", materials);
    db.PutValue<glm::ivec2>("default::meshMeta::a.b", {6, 4});
    db.PutValue<Strings>("default::meshSpecificTags::a.b", {"soma"});
    db.PutValue<glm::vec3>("default::meshColors::a.b", {1, 2, 3});
    db.PutValue<std::pair<glm::vec3, glm::vec3>>("default::meshBoundingBoxes::a.b", {{0, 0, 0}, {1, 2, 3}});
    glm::mat4 moved(1.0f);
    // glm stores matrices by column, and column 3 holds the translation. The 5 is therefore the
    // thirteenth number in the expected record.
    moved[3][0] = 5.0f;
    db.PutValue<glm::mat4>("default::meshTransform::a.b", moved);
    // The opacity belongs to the tag and not to the mesh, so it must be unchanged after the
    // rename.
    db.PutValue<float>("default::tagOpacities::soma", 0.5f);
    project.RenameMesh("default", "a.b", "renamed");

    // A legacy record with no colour and an identity transform.
    ASSERT_TRUE(db.PutRaw("default::meshes::old", legacy));
    // A colour of 0,0,0 and an identity transform count as nothing set: the oracle expects neither
    // record under "new". The size, which was not stored for "old", is written as 0,0.
    db.PutValue<glm::vec3>("default::meshColors::old", {0, 0, 0});
    db.PutValue<glm::mat4>("default::meshTransform::old", glm::mat4(1.0f));
    project.RenameMesh("default", "old", "new");

    // Refused: onto itself, and names that are not one plain file name.
    db.PutValue<glm::ivec2>("default::meshMeta::keep", {1, 1});
    PutMeshFile("default", "keep", legacy);
    LogCapture log;
    project.RenameMesh("default", "keep", "keep");
    // As a path this would put the mesh at "keep" directly in the meshes folder, beside the
    // experiments; that place is checked below.
    project.RenameMesh("default", "keep", "../keep");
    project.RenameMesh("default", "keep", "");
    EXPECT_TRUE(log.Has("\"../keep\" of experiment \"default\" is not one plain file name")) << log.Text();
  }
  const fs::path folder = Meshes() / "default";
  EXPECT_EQ(TestSupport::ReadFileBytes(folder / "renamed"), record);
  EXPECT_EQ(TestSupport::ReadFileBytes(folder / "renamed.mtl"), materials);
  EXPECT_FALSE(fs::exists(folder / "a.b"));
  EXPECT_FALSE(fs::exists(folder / "a.mtl"));
  EXPECT_EQ(TestSupport::ReadFileBytes(folder / "new"), legacy);
  EXPECT_FALSE(fs::exists(folder / "new.mtl"));
  // After three refused renames the mesh still has its file and its size record under the old
  // name.
  EXPECT_EQ(TestSupport::ReadFileBytes(folder / "keep"), legacy);
  EXPECT_FALSE(fs::exists(Meshes() / "keep"));
  EXPECT_EQ(Records({"default::meshMeta::renamed\tints\t6,4", "default::meshSpecificTags::renamed\tstrings\tsoma",
                     "default::meshColors::renamed\tfloats\t1,2,3",
                     "default::meshBoundingBoxes::renamed\tfloats\t0,0,0,1,2,3",
                     "default::meshTransform::renamed\tfloats\t1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1",
                     "default::tagOpacities::soma\tfloats\t0.5",
                     "default::meshMeta::a.b\tmissing", "default::meshSpecificTags::a.b\tmissing",
                     "default::meshColors::a.b\tmissing", "default::meshBoundingBoxes::a.b\tmissing",
                     "default::meshTransform::a.b\tmissing", "default::meshes::old\tmissing",
                     "default::meshColors::new\tmissing", "default::meshTransform::new\tmissing",
                     "default::meshMeta::new\tints\t0,0", "default::meshMeta::keep\tints\t1,1"}),
            "ok");
}

TEST_F(MeshArchiveTest, DeletingOneOrAllMeshesKeepsWhatBelongsToTagsAndTheSet) {
  const std::string cube = Record("cube");
  {
    Project project = OpenFresh();
    project.AddExperiment("e2");
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    // Both experiments get the same full set of files and records, so that one can lose a single
    // mesh and the other all of its meshes within one run.
    for (const char* experiment : {"default", "e2"}) {
      for (const char* name : {"m1", "m2", "m10"}) {
        const std::string prefix = std::string(experiment) + "::";
        PutMeshFile(experiment, name, cube);
        db.PutValue<glm::ivec2>(prefix + "meshMeta::" + name, {8, 12});
        db.PutValue<glm::vec3>(prefix + "meshColors::" + name, {1, 2, 3});
        db.PutValue<Strings>(prefix + "meshSpecificTags::" + name, {"t"});
        db.PutValue<std::pair<glm::vec3, glm::vec3>>(prefix + "meshBoundingBoxes::" + name, {});
        db.PutValue<glm::mat4>(prefix + "meshTransform::" + name, glm::mat4(2.0f));
        ASSERT_TRUE(db.PutRaw(prefix + "meshes::" + name, cube));
        ASSERT_TRUE(db.PutRaw(prefix + "meshMaterials::" + name, MaterialList()));
      }
      // The materials file of "m1" has to go together with the mesh.
      PutMeshFile(experiment, "m1.mtl", "materials");
      db.PutValue<Strings>(std::string(experiment) + "::meshTags", {"t"});
      db.PutValue<float>(std::string(experiment) + "::tagOpacities::t", 0.5f);
    }
    // An archive made earlier is not touched by deleting meshes, so any recognisable bytes will
    // do.
    TestSupport::WriteFileBytes(ProjectPath() / "brain.meshz", "archive");
    // One mesh: "m1" only, not "m10" that shares its beginning.
    project.DeleteMeshByName("e2", "m1");
    // An empty name makes the key of a mesh equal to the beginning shared by its whole family. It
    // must delete nothing, which the surviving "m2" and "m10" show.
    project.DeleteMeshByName("e2", "");
    LogCapture log;
    // Refused with a log message; "m2" of this experiment must keep its file and its records.
    project.DeleteMeshByName("e2", "../m2");
    EXPECT_TRUE(log.Has("DeleteMeshKeys")) << log.Text();
    project.DeleteAllMeshes("default");
  }
  EXPECT_FALSE(fs::exists(Meshes() / "e2" / "m1"));
  EXPECT_FALSE(fs::exists(Meshes() / "e2" / "m1.mtl"));
  EXPECT_TRUE(fs::exists(Meshes() / "e2" / "m10"));
  EXPECT_TRUE(fs::exists(Meshes() / "e2" / "m2"));
  // Deleting all meshes removes the experiment's folder itself, and with it the materials file.
  EXPECT_FALSE(fs::exists(Meshes() / "default"));
  EXPECT_EQ(TestSupport::ReadFileBytes(ProjectPath() / "brain.meshz"), "archive");
  std::vector<std::string> expect;
  for (const char* family : {"meshMeta::", "meshColors::", "meshSpecificTags::", "meshBoundingBoxes::",
                             "meshTransform::", "meshes::", "meshMaterials::"}) {
    // The transform is among the families here: deleting one mesh by name removes it, unlike
    // deleting all.
    expect.push_back(std::string("e2::") + family + "m1\tmissing");
    expect.push_back(std::string("e2::") + family + "m10\tpresent");
    expect.push_back(std::string("e2::") + family + "m2\tpresent");
    // Deleting all keeps each mesh's transform.
    const bool kept = std::string(family) == "meshTransform::";
    expect.push_back(std::string("default::") + family + "m2" + (kept ? "\tpresent" : "\tmissing"));
  }
  // The tag list and the opacities describe the experiment's tags and outlive the meshes that
  // carried them.
  expect.push_back("default::meshTags\tstrings\tt");
  expect.push_back("default::tagOpacities::t\tfloats\t0.5");
  EXPECT_EQ(Records(expect), "ok");
}

// A project from elsewhere may register an experiment whose name leaves
// the meshes folder; its meshes are never looked for there.
TEST_F(MeshArchiveTest, AnExperimentNameThatLeavesTheMeshesFolderReachesNothingOutsideIt) {
  const std::string cube = Record("cube");
  const fs::path outside = ProjectPath() / "evil";
  {
    Project project = OpenFresh();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    // Registered directly through the accessor, so the name enters the database as it stands.
    db.AddDirectory("../evil");
    fs::create_directories(outside);
    // The files lie exactly where "../evil" leads from the meshes folder. An operation that
    // followed the name would read, rename or delete them, and the checks below would show it.
    TestSupport::WriteFileBytes(outside / "m", cube);
    TestSupport::WriteFileBytes(outside / "m.mtl", "keep");
    ASSERT_TRUE(db.PutRaw("../evil::meshes::m", cube));
    db.PutValue<glm::ivec2>("../evil::meshMeta::m", {8, 12});
    LogCapture log;
    // The refusal covers the database too: the legacy record and the size must still be there at
    // the end.
    project.DeleteMeshByName("../evil", "m");
    project.RenameMesh("../evil", "m", "n");
    project.DeleteAllMeshes("../evil");
    project.MoveMeshesToNewLocation();
    EXPECT_TRUE(log.Has("of experiment \"../evil\"")) << log.Text();
    // The export is accepted and runs to 100, yet it writes no file. For a background export,
    // reaching 100 means that it has ended, not that it succeeded.
    ASSERT_TRUE(project.ExportMeshOBJs("../evil", "m", File("m.obj").string()));
    EXPECT_EQ(PollToEnd(project), 100.0f);
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(outside / "m"), cube);
  EXPECT_EQ(TestSupport::ReadFileBytes(outside / "m.mtl"), "keep");
  EXPECT_FALSE(fs::exists(outside / "n"));
  EXPECT_FALSE(fs::exists(File("m.obj")));
  EXPECT_EQ(Records({"../evil::meshes::m\tfile\t" + RecordFile("cube").string(), "../evil::meshMeta::m\tints\t8,12"}),
            "ok");
}

// The new file has to be written before the old one and the keys are given up. When that first
// step fails, the file and its size record are still complete under the old name.
TEST_F(MeshArchiveTest, ARenameWhoseNewFileCannotBeWrittenKeepsTheOldName) {
  const std::string cube = Record("cube");
  {
    Project project = OpenFresh();
    PutMeshFile("default", "old", cube);
    project.GetDBAccessor().PutValue<glm::ivec2>("default::meshMeta::old", {8, 12});
    // The temporary file of the new name cannot be made: a folder has its name.
    fs::create_directories(Meshes() / "default" / ".new.writing");
    LogCapture log;
    project.RenameMesh("default", "old", "new");
    EXPECT_TRUE(log.Has("RenameMesh: the mesh old keeps its name")) << log.Text();
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "default" / "old"), cube);
  EXPECT_FALSE(fs::exists(Meshes() / "default" / "new"));
  // No half-finished rename: the size was neither moved nor copied to the new name.
  EXPECT_EQ(Records({"default::meshMeta::old\tints\t8,12", "default::meshMeta::new\tmissing"}), "ok");
}

TEST_F(MetaFixture, ASignedProjectRefusesMeshFileWorkAndSaysSo) {
  auto impl = MakeImpl<SignedMetaImpl>("signed");
  Project project(impl);
  const fs::path meshes = m_temp.Path() / "signed_meshes";
  const std::string cube = MeshOracle::WriteRecord(m_temp.Path(), "cube");
  fs::create_directories(meshes / "default");
  TestSupport::WriteFileBytes(meshes / "default" / "m", cube);
  // Writing through the accessor works on a signed project as well, which lets the test store a
  // size; what is refused are the mesh operations below.
  ProjectIO::DBAccessor db = impl->GetDBAccessor();
  db.PutValue<glm::ivec2>("default::meshMeta::m", {8, 12});
  // Atomic because an import calls its reader on a worker thread. The function counts and reports
  // success, so a count of 0 at the end proves that the refusal came before any reading.
  std::atomic<int> reads{0};
  MeshManager::SetSurfaceReader(".obj", [&](MeshManager&, const VF::Path&) { return ++reads > 0; });

  // These refusals are looked for on standard output, not in the log, and the capture has to start
  // before the first call.
  TestSupport::StdoutCapture out;
  // The background form still answers true and is polled to 100 like an ordinary import; its
  // refusal shows in the printed message. The synchronous form can answer false.
  ASSERT_TRUE(project.ImportMeshOBJs("default", "a.obj"));
  EXPECT_EQ(PollToEnd(project), 100.0f);
  EXPECT_FALSE(project.ImportMeshOBJsSync("default", {"a.obj"}));
  project.RenameMesh("default", "m", "n");
  project.DeleteMeshByName("default", "m");
  project.DeleteAllMeshes("default");
  const std::string shown = out.Text();
  // The reader refers to the local counter, so it must be taken out before the test returns.
  MeshManager::SetSurfaceReader(".obj", {});
  EXPECT_NE(shown.find("Cannot import surfaces into a signed project"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cannot rename surfaces in a signed project"), std::string::npos) << shown;
  EXPECT_EQ(reads.load(), 0);
  // Rename and both deletions left the file as it was, and the size record is checked likewise.
  EXPECT_EQ(TestSupport::ReadFileBytes(meshes / "default" / "m"), cube);
  EXPECT_FALSE(fs::exists(meshes / "default" / "n"));
  EXPECT_EQ(db.GetValue<glm::ivec2>("default::meshMeta::m", {0, 0}), glm::ivec2(8, 12));
  // Records that the signature does not cover still change.
  EXPECT_TRUE(project.SetMeshColor("default", "m", 0x102030));
}

}  // namespace
