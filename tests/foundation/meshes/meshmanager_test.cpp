// The mesh manager's worker: imports dispatched to the reader of each
// lower-cased extension, OBJ export of Python-written records checked by
// the Python reader, progress that ends at 100 on every path, cancelling,
// and a host polling the progress while the worker writes it (TSan).
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "meshoracle.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Members are destroyed in reverse order, so the database goes before the temporary directory that
// holds its files. Keep m_dir declared first.
class MeshManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_database.SetPath(m_dir.Path() / "db");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a database
    // that did not open.
    ASSERT_TRUE(m_database.Open(true, true));
    fs::create_directories(Meshes() / "default");
  }
  void TearDown() override {
    // Readers are registered through a static function, so a stub set by one test would still be
    // there for the next one in the same process. An empty reader is set for each extension the
    // tests touch, also when the test replaced none.
    for (const char* extension : {".obj", ".fbx", ".slow"}) MeshManager::SetSurfaceReader(extension, {});
  }
  fs::path Meshes() const { return m_dir.Path() / "brain_meshes"; }
  // A Python record as the mesh file "<name>" of experiment "default".
  std::string PutMeshFile(const std::string& name, const std::string& kind) {
    // The oracle also leaves the record in the temporary directory as "record_<kind>", outside the
    // mesh folder. The legacy test compares with that copy because it has no mesh file.
    const std::string bytes = MeshOracle::WriteRecord(m_dir.Path(), kind);
    TestSupport::WriteFileBytes(Meshes() / "default" / name, bytes);
    return bytes;
  }
  // The vector holds vertices in x and triangles in y. The manager adds them up as the lines to
  // expect: (8, 12) gives a step count of 20. Tests that skip this call work with a step count of
  // 0.
  void PutMeta(const std::string& name, int vertices, int triangles) {
    m_database.PutValue<glm::ivec2>("default::meshMeta::" + name, glm::ivec2(vertices, triangles));
  }
  void Inject(MeshManager& manager, bool isSigned = false) { manager.InjectDB(m_database, Meshes(), isSigned); }

  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

TEST_F(MeshManagerTest, ImportsGoToTheReaderOfTheLowerCasedExtension) {
  // An OBJ and an FBX of upper-case extensions reach their readers; a file
  // of another type, an empty path and a missing GLB store nothing, each
  // with one line naming it, and make the answer false while the others
  // are still imported.
  const fs::path in = m_dir.Path() / "in";
  fs::create_directories(in);
  TestSupport::WriteFileBytes(in / "a.Obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  fs::copy_file("/usr/share/assimp/models/FBX/box.fbx", in / "b.FBX");
  TestSupport::WriteFileBytes(in / "c.txt", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  MeshManager manager;
  Inject(manager);
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.ImportSurfaces({in / "a.Obj", in / "b.FBX", in / "c.txt", "", in / "d.glb"}));
  // The default {0, 0} makes an absent record fail the comparison. The OBJ text has three "v"
  // lines and one "f" line, hence (3, 1).
  EXPECT_EQ(m_database.GetValue<glm::ivec2>("default::meshMeta::a.Obj", {0, 0}), glm::ivec2(3, 1));
  // The FBX reader stores three vertices for each triangle here: 12 triangles, two for each side
  // of the box, times 3 corners gives 36.
  EXPECT_EQ(m_database.GetValue<glm::ivec2>("default::meshMeta::b.FBX", {0, 0}), glm::ivec2(36, 12));
  EXPECT_TRUE(fs::exists(Meshes() / "default" / "a.Obj"));
  EXPECT_TRUE(fs::exists(Meshes() / "default" / "b.FBX"));
  // The full path is searched for, so the line must name the file as it was passed in, folder
  // included.
  EXPECT_EQ(log.Count((in / "c.txt").string() + " was not imported"), 1u) << log.Text();
  EXPECT_EQ(log.Count("d.glb"), 2u) << log.Text();  // the path, and why it was not read
  EXPECT_TRUE(log.Has("Failed reading GLB file: d.glb ; ")) << log.Text();
  EXPECT_FALSE(fs::exists(Meshes() / "default" / "c.txt"));
  // Counting the records under the prefix also catches one stored under an unexpected name, which
  // a lookup by key would miss. Five inputs, two stored.
  std::size_t keys = 0;
  for (ProjectIO::DBIterator it(m_database, "default::meshMeta::"); it.IsValid(); it.Next()) ++keys;
  EXPECT_EQ(keys, 2u);
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  // Progress counts the files dealt with, not the files stored, so the three refused ones, the
  // empty path among them, bring it to 5 of 5.
  EXPECT_EQ(manager.GetIOItemizedProgress(), (std::pair<std::int32_t, std::int32_t>(5, 5)));
  EXPECT_EQ(manager.GetIOName(), "d.glb");
  // Every file stored: true.
  EXPECT_TRUE(manager.ImportSurfaces({in / "a.Obj"}));
}

TEST_F(MeshManagerTest, ACancelBetweenFilesEndsTheImportBeforeTheNextFile) {
  // The first file's reader cancels: the second file is not read, the flag
  // is cleared, and the import answers false at 100 percent.
  const fs::path in = m_dir.Path() / "in";
  fs::create_directories(in);
  TestSupport::WriteFileBytes(in / "b.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  MeshManager manager;
  Inject(manager);
  // The stub returns true, so the false answer below can only come from the cancel and not from a
  // failed read. It ignores its path, which is why a.slow is never created on disk.
  MeshManager::SetSurfaceReader(".slow", [&](MeshManager& reading, const VF::Path&) {
    reading.CancelIO();
    return true;
  });
  EXPECT_FALSE(manager.ImportSurfaces({in / "a.slow", in / "b.obj"}));
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  // The file being read when the cancel arrives still counts as done. A flag set before the import
  // starts gives 0 instead, as the next test shows.
  EXPECT_EQ(manager.GetIOItemizedProgress().first, 1);
  EXPECT_FALSE(fs::exists(Meshes() / "default" / "b.obj"));
  // The flag was taken: the next import runs.
  EXPECT_TRUE(manager.ImportSurfaces({in / "b.obj"}));
  EXPECT_TRUE(fs::exists(Meshes() / "default" / "b.obj"));
}

TEST_F(MeshManagerTest, EveryEndOfTheWorkIsOneHundredPercent) {
  // With a reader that succeeds for each OBJ, a false answer in the second block must be due to
  // the flag alone.
  MeshManager::SetSurfaceReader(".obj", [](MeshManager&, const VF::Path&) { return true; });
  {
    MeshManager manager;
    Inject(manager);
    // An empty list has nothing that can fail, so it answers true, and it must still reach 100 or
    // a host waiting for that value would wait forever.
    EXPECT_TRUE(manager.ImportSurfaces({}));
    EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  }
  {
    MeshManager manager;
    Inject(manager);
    manager.CancelIO();
    // The flag is looked at before the first file too, so neither path is dispatched and the count
    // of finished files stays 0.
    EXPECT_FALSE(manager.ImportSurfaces({"a.obj", "b.obj"}));
    EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
    EXPECT_EQ(manager.GetIOItemizedProgress().first, 0);
  }
  {
    MeshManager manager;
    Inject(manager);
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.WriteMeshOBJs({"missing"}, {m_dir.Path() / "out.obj"}));
    EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
    EXPECT_TRUE(log.Has("The mesh missing cannot be exported")) << log.Text();
    EXPECT_FALSE(fs::exists(m_dir.Path() / "out.obj"));
  }
  {
    PutMeshFile("cube", "cube");
    MeshManager manager;
    Inject(manager);
    TestSupport::LogCapture log;
    // The mesh itself is good here. The export fails on the output alone, since the missing parent
    // folder is not created for it.
    EXPECT_FALSE(manager.WriteMeshOBJs({"cube"}, {m_dir.Path() / "no_folder" / "out.obj"}));
    EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
    EXPECT_TRUE(log.Has("cannot be opened for writing")) << log.Text();
  }
}

TEST_F(MeshManagerTest, ExportedObjFilesEqualThePythonDecodedRecords) {
  struct Case {
    const char* mesh;
    const char* kind;
    const char* target;  // as given
    const char* written; // as written
  };
  // Only the last extension is replaced: "a.b.c" becomes "a.b.obj", ".OBJ" is lowered, and a name
  // without an extension gets none. The mesh "cell_3.obj" shows that a dot in the mesh name plays
  // no part in finding its file.
  const Case cases[] = {
      {"cube", "cube", "cube.stl", "cube.obj"},
      {"cell_3.obj", "textured", "noextension", "noextension"},
      {"wide", "wide", "wide.OBJ", "wide.obj"},
      {"coloured", "coloured", "a.b.c", "a.b.obj"},
  };
  std::vector<std::string> names;
  std::vector<VF::Path> targets;
  for (const Case& c : cases) {
    PutMeshFile(c.mesh, c.kind);
    names.push_back(c.mesh);
    targets.push_back(m_dir.Path() / c.target);
  }
  // A legacy record when there is no file.
  const std::string legacy = MeshOracle::WriteRecord(m_dir.Path(), "stride7");
  // The record goes in as raw bytes under the meshes key and no file "old" is put in the folder,
  // so the export has to fall back to the database.
  ASSERT_TRUE(m_database.PutRaw("default::meshes::old", legacy));
  names.push_back("old");
  targets.push_back(m_dir.Path() / "old.obj");

  MeshManager manager;
  Inject(manager);
  ASSERT_TRUE(manager.WriteMeshOBJs(names, targets));
  // Four table cases and the legacy record make five.
  EXPECT_EQ(manager.GetIOItemizedProgress(), (std::pair<std::int32_t, std::int32_t>(5, 5)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh);
    // The oracle decodes the record on its own in Python and compares the OBJ with it, so an error
    // shared by the C++ reader and writer would still show.
    EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / c.written).string()) + " " +
                              ShellQuote((Meshes() / "default" / c.mesh).string())),
              "ok");
  }
  EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / "old.obj").string()) + " " +
                            ShellQuote((m_dir.Path() / "record_stride7").string())),
            "ok");
}

TEST_F(MeshManagerTest, ExportedLinesAreFixedPointPositionsAndOneBasedTriangles) {
  // Stride 7 writes positions only, one line per seven words; the Open
  // Asset Import Library reads each written file as the record's triangles.
  PutMeshFile("literal", "literal");
  PutMeshFile("seven", "stride7");
  PutMeshFile("cube", "cube");
  MeshManager manager;
  Inject(manager);
  ASSERT_TRUE(manager.WriteMeshOBJs({"literal", "seven", "cube"},
                                    {m_dir.Path() / "l.obj", m_dir.Path() / "s.obj", m_dir.Path() / "c.obj"}));
  // The whole file is compared byte by byte: six decimals, a newline after the last line, vertices
  // before triangles, and the record's indices 0 1 2 written as 1 2 3.
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir.Path() / "l.obj"),
            "v 1.500000 -2.000000 0.250000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\nf 1 2 3\n");
  for (const auto& [file, mesh] : {std::pair<const char*, const char*>{"l.obj", "literal"}, {"s.obj", "seven"},
                                   {"c.obj", "cube"}}) {
    SCOPED_TRACE(file);
    const std::string obj = ShellQuote((m_dir.Path() / file).string());
    const std::string record = ShellQuote((Meshes() / "default" / mesh).string());
    EXPECT_EQ(MeshOracle::Run("obj " + obj + " " + record), "ok");
    EXPECT_EQ(MeshOracle::Run("assimp " + obj + " " + record), "ok");
  }
  // Lines in all are the stored counts (none stored here); every line was
  // counted as written.
  EXPECT_EQ(manager.GetIOStepCount(), 0);
  // Vertices plus triangles of each mesh: literal 3 + 1, seven 4 + 2, cube 8 + 12, together 30.
  // The count runs on across the files of one export and does not start again for each.
  EXPECT_EQ(manager.GetIOStepsDone(), 3 + 1 + 4 + 2 + 8 + 12);
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
}

TEST_F(MeshManagerTest, NamesAndPathsPairForAsManyAsBothListsHold) {
  PutMeshFile("a", "cube");
  PutMeshFile("b", "coloured");
  PutMeshFile("c", "literal");
  // Only "a" gets stored counts, so the step count below is 8 + 12 = 20 although "b" is exported
  // as well.
  PutMeta("a", 8, 12);
  fs::create_directories(m_dir.Path() / "out");
  {
    // The I/O name is the path's file name as given; the file is written
    // with ".obj" in place of its extension.
    MeshManager manager;
    Inject(manager);
    ASSERT_TRUE(manager.WriteMeshOBJs({"a", "b", "c"}, {m_dir.Path() / "out" / "a.stl", m_dir.Path() / "out" / "b"}));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "out" / "a.obj"));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "out" / "a.stl"));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "out" / "b"));
    // The total follows the number of paths: three names with two paths give 2, and two names with
    // three paths give 3 in the second block. The work itself stops at the shorter list.
    EXPECT_EQ(manager.GetIOItemizedProgress(), (std::pair<std::int32_t, std::int32_t>(2, 2)));
    EXPECT_EQ(manager.GetIOName(), "b");
    EXPECT_EQ(manager.GetIOStepCount(), 20);
    EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / "out" / "a.obj").string()) + " " +
                              ShellQuote((Meshes() / "default" / "a").string())),
              "ok");
    // Exactly two entries prove that the unpaired mesh "c" was not written under some other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() / "out"), fs::directory_iterator()), 2);
  }
  // The folder is emptied so that the second block's count of entries does not include files of
  // the first.
  fs::remove_all(m_dir.Path() / "out");
  fs::create_directories(m_dir.Path() / "out");
  {
    MeshManager manager;
    Inject(manager);
    ASSERT_TRUE(manager.WriteMeshOBJs({"a", "b"}, {m_dir.Path() / "out" / "a.stl", m_dir.Path() / "out" / "b.x",
                                                  m_dir.Path() / "out" / "c.x"}));
    // Two pairs were exported, but the total is still the three paths, so the done count stays
    // below it even though the export answers true.
    EXPECT_EQ(manager.GetIOItemizedProgress(), (std::pair<std::int32_t, std::int32_t>(2, 3)));
    EXPECT_EQ(manager.GetIOName(), "b.x");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() / "out"), fs::directory_iterator()), 2);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "out" / "c.obj"));
  }
}

TEST_F(MeshManagerTest, AMeshFoundNowhereIsSkippedAndTheRestExported) {
  PutMeshFile("a", "cube");
  PutMeshFile("c", "coloured");
  MeshManager manager;
  Inject(manager);
  TestSupport::LogCapture log;
  // The missing mesh sits in the middle on purpose: the export must carry on to "c" and yet answer
  // false at the end.
  EXPECT_FALSE(manager.WriteMeshOBJs({"a", "missing", "c"},
                                     {m_dir.Path() / "a.obj", m_dir.Path() / "m.obj", m_dir.Path() / "c.obj"}));
  EXPECT_EQ(log.Count("The mesh missing cannot be exported to " + (m_dir.Path() / "m.obj").string()), 1u)
      << log.Text();
  EXPECT_FALSE(fs::exists(m_dir.Path() / "m.obj"));
  EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / "c.obj").string()) + " " +
                            ShellQuote((Meshes() / "default" / "c").string())),
            "ok");
  EXPECT_TRUE(fs::exists(m_dir.Path() / "a.obj"));
  // A skipped mesh counts as dealt with, so progress still reaches 3 of 3.
  EXPECT_EQ(manager.GetIOItemizedProgress(), (std::pair<std::int32_t, std::int32_t>(3, 3)));
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
}

TEST_F(MeshManagerTest, AnOutputThatCannotBeOpenedEndsTheExportWithItsLine) {
  PutMeshFile("a", "cube");
  PutMeshFile("b", "coloured");
  // Two different causes are tried: a parent folder that does not exist, and procfs, which lets no
  // one create files, not even root. Both paths already end in ".obj", so the logged path equals
  // the given one.
  for (const fs::path& bad : {m_dir.Path() / "missing_folder" / "a.obj", fs::path("/proc/voxmira_export.obj")}) {
    SCOPED_TRACE(bad.string());
    MeshManager manager;
    Inject(manager);
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.WriteMeshOBJs({"a", "b"}, {bad, m_dir.Path() / "b.obj"}));
    EXPECT_EQ(log.Count(bad.string() + " cannot be opened for writing"), 1u) << log.Text();
    // An output that cannot be opened stops the export, so "b" is not tried although its own path
    // is fine. A missing mesh, by contrast, is only skipped.
    EXPECT_FALSE(fs::exists(m_dir.Path() / "b.obj"));
    EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  }
}

TEST_F(MeshManagerTest, ACancelAfterTheFirstLineEndsAtOneHundredWithTheFlagClear) {
  PutMeshFile("a", "cube");
  PutMeshFile("b", "coloured");
  PutMeta("a", 8, 12);
  MeshManager manager;
  Inject(manager);
  // The flag is set before the export starts and is not cleared by the start. The export sees it
  // only after it has written a line, which makes the stopping point the same on each run.
  manager.CancelIO();
  TestSupport::LogCapture log;
  EXPECT_FALSE(manager.WriteMeshOBJs({"a", "b"}, {m_dir.Path() / "a.obj", m_dir.Path() / "b.obj"}));
  EXPECT_EQ(manager.GetIOStepsDone(), 1);
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  // One removal line is expected, not two: "a" was opened and removed, while "b" was never begun.
  EXPECT_EQ(log.Count("was cancelled; the file was removed"), 1u) << log.Text();
  EXPECT_FALSE(fs::exists(m_dir.Path() / "a.obj"));
  EXPECT_FALSE(fs::exists(m_dir.Path() / "b.obj"));
  // The flag was cleared: the next export runs to its end.
  EXPECT_TRUE(manager.WriteMeshOBJs({"a"}, {m_dir.Path() / "a.obj"}));
  // The step counter starts again with each export: 8 + 12 = 20, not 21 with the line left from
  // the cancelled one.
  EXPECT_EQ(manager.GetIOStepsDone(), 20);
}

TEST_F(MeshManagerTest, ASignedProjectReadsItsMeshesFromTheArchive) {
  // The folder's file is a different mesh: only the archive entry counts.
  PutMeshFile("cube", "textured");
  const std::string archived = MeshOracle::WriteRecord(m_dir.Path(), "cube");
  const fs::path staging = m_dir.Path() / "staging";
  fs::create_directories(staging / "default");
  TestSupport::WriteFileBytes(staging / "default" / "cube", archived);
  // Running zip from inside the staging folder makes the entry name "default/cube", relative like
  // the path below the mesh folder. The -0 option stores the entries without compression.
  ASSERT_EQ(TestSupport::RunCommand("cd " + ShellQuote(staging.string()) + " && zip -q -0 -r " +
                                    ShellQuote((m_dir.Path() / "brain.meshz").string()) + " default"),
            0);
  MeshManager manager;
  Inject(manager, true);
  EXPECT_EQ(manager.GetArchivePath(), m_dir.Path() / "brain.meshz");
  ASSERT_TRUE(manager.WriteMeshOBJs({"cube"}, {m_dir.Path() / "signed.obj"}));
  // The comparison is with the staged cube. Had the export read the folder's textured mesh
  // instead, the oracle would not answer "ok".
  EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / "signed.obj").string()) + " " +
                            ShellQuote((staging / "default" / "cube").string())),
            "ok");
}

TEST_F(MeshManagerTest, DamagedMeshesAreNotExported) {
  // Each kind is written over the same mesh name, with a new manager and log for each, so one
  // round's message cannot satisfy the next.
  for (const char* kind : {"stride8", "width3", "sizemore", "garbage", "badindex", "cut", "empty"}) {
    SCOPED_TRACE(kind);
    PutMeshFile("bad", kind);
    MeshManager manager;
    Inject(manager);
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager.WriteMeshOBJs({"bad"}, {m_dir.Path() / "bad.obj"}));
    EXPECT_TRUE(log.Has("The mesh bad cannot be exported to ")) << log.Text();
    EXPECT_FALSE(fs::exists(m_dir.Path() / "bad.obj"));
  }
}

TEST_F(MeshManagerTest, ASignedProjectRefusesImportsWithANotification) {
  std::atomic<int> reads{0};
  // The stub counts its calls and returns true, since the increased counter is above zero. A
  // reader reached by mistake would show both in the count and in the answer.
  MeshManager::SetSurfaceReader(".obj", [&](MeshManager&, const VF::Path&) { return ++reads > 0; });
  MeshManager manager;
  Inject(manager, true);
  // This message is looked for on standard output, not in the log, which is why a different
  // capture is used here.
  TestSupport::StdoutCapture out;
  EXPECT_FALSE(manager.ImportSurfaces({"a.obj"}));
  EXPECT_NE(out.Text().find("Cannot import surfaces into a signed project"), std::string::npos) << out.Text();
  // A refused import also has to end at 100, so a host that polls it is released.
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  EXPECT_EQ(reads.load(), 0);
}

TEST_F(MeshManagerTest, InjectLoadsTagsWithTheirOpacitiesAndTheArchivePath) {
  // Only "soma" has a stored opacity. "axon" must still appear in the opacities below, with the
  // default of 1.
  m_database.PutValue<std::vector<std::string>>("default::meshTags", {"axon", "soma"});
  m_database.PutValue<float>("default::tagOpacities::soma", 0.25f);
  // The archive lies beside the folder. A trailing "_meshes" is dropped and ".meshz" is appended,
  // not put in place of an extension: "v1.2_meshes" must give "v1.2.meshz", where replacing an
  // extension would lose the ".2".
  const std::pair<const char*, const char*> folders[] = {
      {"brain_meshes", "brain.meshz"}, {"v1.2_meshes", "v1.2.meshz"}, {"plain", "plain.meshz"}};
  for (const auto& [folder, archive] : folders) {
    MeshManager manager;
    manager.InjectDB(m_database, m_dir.Path() / folder, false);
    EXPECT_EQ(manager.GetArchivePath(), m_dir.Path() / archive);
    std::vector<std::string> tags;
    for (const auto& [name, record] : manager.GetTags()) tags.push_back(name);
    EXPECT_EQ(tags, (std::vector<std::string>{"axon", "soma"}));
    EXPECT_EQ(manager.GetTagOpacities(), (std::map<std::string, float>{{"axon", 1.0f}, {"soma", 0.25f}}));
  }
}

// The host polls name, counts and percentage while the worker changes them.
TEST_F(MeshManagerTest, PollingWhileTheWorkerImportsIsRaceFree) {
  // 200 files at 200 microseconds or more each keep the worker busy for at least 40 milliseconds,
  // so the polling loop overlaps with it.
  MeshManager::SetSurfaceReader(".slow", [](MeshManager&, const VF::Path&) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  });
  std::vector<VF::Path> files;
  // The names are longer than the inline buffer of common std::string implementations. Each change
  // of name therefore touches heap memory, which makes an unguarded read easier for the sanitizer
  // to see.
  for (int i = 0; i < 200; ++i)
    files.emplace_back("/data/surface_with_a_rather_long_name_" + std::to_string(i) + ".slow");
  MeshManager manager;
  Inject(manager);
  TestSupport::LogCapture log;
  manager.ImportSurfacesAsync(files);
  float last = 0.0f;
  std::size_t polls = 0;
  // With the deadline, a worker that never reaches 100 fails the check after the loop rather than
  // hanging the test run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager.GetIOPercentage() < 100.0f && std::chrono::steady_clock::now() < deadline) {
    const float now = manager.GetIOPercentage();
    EXPECT_GE(now, last);
    last = now;
    const std::string name = manager.GetIOName();
    // The name may be empty before the first file starts. Otherwise it must begin with the common
    // prefix, which a half-written string might not.
    EXPECT_TRUE(name.empty() || name.rfind("surface_with_a_rather_long_name_", 0) == 0) << name;
    const auto progress = manager.GetIOItemizedProgress();
    EXPECT_LE(progress.first, 200);
    ++polls;
  }
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  EXPECT_GT(polls, 0u);
}

// The export's percentage follows the lines written against the stored
// counts, stays below 100 while it works, and never goes back.
TEST_F(MeshManagerTest, PollingWhileTheWorkerExportsSeesTheLinesWritten) {
  PutMeshFile("wide", "wide");
  // The percentage is measured against 70000 + 299 = 70299 lines.
  PutMeta("wide", 70000, 299);
  MeshManager manager;
  Inject(manager);
  manager.ExportMeshOBJs({"wide"}, {m_dir.Path() / "wide.obj"});
  float last = 0.0f;
  std::vector<float> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((last = manager.GetIOPercentage()) < 100.0f && std::chrono::steady_clock::now() < deadline) {
    // Only changes are kept, so a fast loop does not fill the vector with the same value. The
    // final 100 ends the loop and never gets in.
    if (seen.empty() || seen.back() != last) seen.push_back(last);
    const std::string name = manager.GetIOName();
    EXPECT_TRUE(name.empty() || name == "wide.obj") << name;  // empty until the worker starts
  }
  EXPECT_EQ(last, 100.0f);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  // The cap at 99 keeps 100 for the true end: a host may take 100 to mean that the work is over,
  // not just that the last line was written.
  for (const float value : seen) EXPECT_LE(value, 99.0f);
  // The file is read as soon as 100 was seen, without waiting for the worker, so the output must
  // be complete on disk before that value is published.
  EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / "wide.obj").string()) + " " +
                            ShellQuote((Meshes() / "default" / "wide").string())),
            "ok");
}

// A host thread polls as the project does and, once it reads 100, the
// manager goes: its destructor waits for the worker, which may still be
// finishing. Without stored counts the percentage reads 0 until the end.
TEST_F(MeshManagerTest, AHostThreadPollingToTheEndReleasesTheManagerAfterItsWorker) {
  PutMeshFile("wide", "wide");
  PutMeshFile("cube", "cube");
  // Held by pointer so the test can destroy the manager at a chosen moment, right after the host
  // has seen 100.
  auto manager = std::make_unique<MeshManager>();
  Inject(*manager);
  manager->ExportMeshOBJs({"wide", "cube"}, {m_dir.Path() / "wide.obj", m_dir.Path() / "cube.obj"});
  std::vector<float> seen;
  std::thread host([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    float now = 0.0f;
    while ((now = manager->GetIOPercentage()) < 100.0f && std::chrono::steady_clock::now() < deadline) {
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      (void)manager->GetIOName();
      (void)manager->GetIOItemizedProgress();
    }
    // The value that ended the loop is added too, so the last element is 100 after a normal end
    // and something lower after a timeout.
    seen.push_back(now);
  });
  // The vector has no lock. The join is what makes it correct to read here what the host thread
  // wrote.
  host.join();
  // The files are compared only after the destructor has waited for the worker, so nothing is
  // still writing them.
  manager.reset();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100.0f);
  // The last element is left out because it is the 100. With no stored counts there is nothing to
  // divide by, so no value between 0 and 100 may appear.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], 0.0f);
  for (const char* name : {"wide", "cube"}) {
    EXPECT_EQ(MeshOracle::Run("obj " + ShellQuote((m_dir.Path() / (std::string(name) + ".obj")).string()) + " " +
                              ShellQuote((Meshes() / "default" / name).string())),
              "ok");
  }
}

TEST_F(MeshManagerTest, ACancelledExportEndsAndLeavesNoPartialFile) {
  PutMeshFile("wide", "wide");
  PutMeta("wide", 70000, 298 + 1);
  MeshManager manager;
  Inject(manager);
  manager.CancelIO();
  EXPECT_FALSE(manager.WriteMeshOBJs({"wide"}, {m_dir.Path() / "wide.obj"}));
  EXPECT_EQ(manager.GetIOPercentage(), 100.0f);
  // The part written before the flag was seen does not stay as a mesh.
  EXPECT_FALSE(fs::exists(m_dir.Path() / "wide.obj"));
}

}  // namespace

// Every project and every short-lived store manager makes a manager: an
// unchanged configuration is not rewritten, and one differing variable costs
// one save and one change callback (config.xml read with xml.etree).
TEST(MeshManagerConstruction, OnlyDifferingCreationVariablesAreResetAndSaved) {
  const fs::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  // These are the values a new manager gives the five variables. Starting from them means that
  // construction finds nothing to change.
  const auto resetAll = [] {
    for (const char* name : {"mcConnectedComponents", "mcSimpl", "mcSegmentation"})
      ConfigManager::SetBoolVariable(name, false);
    for (const char* name : {"mcDepth", "mcSmoothness"}) ConfigManager::SetFloatVariable(name, 0.0f);
  };
  resetAll();
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  std::error_code error;
  // The file is removed after the reset, because the reset may itself have saved it. The
  // error_code overload does not throw if the removal fails.
  fs::remove(config, error);
  { MeshManager manager; }
  EXPECT_FALSE(fs::exists(config)) << "nothing differed, yet the configuration was written";
  EXPECT_EQ(changes, 0);

  // The callback is taken off while the test itself changes mcDepth, so that the counter sees only
  // what the constructor does.
  ConfigManager::SetVariableChangedCallback({});
  ConfigManager::SetFloatVariable("mcDepth", 3.0f);
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  { MeshManager manager; }
  // One variable differs, so one call is expected, though the constructor looks after five.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ConfigManager::GetFloatVariable("mcDepth"), 0.0f);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) +
          " -c 'import sys, xml.etree.ElementTree as E; "
          "print(sorted((b.get(\"name\"), b.get(\"value\")) for b in E.parse(sys.argv[1]).getroot().iter() "
          "if b.get(\"name\") in (\"mcDepth\", \"mcSimpl\")))' " +
          ShellQuote(config.string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  // mcDepth must be saved as 0 and not as the 3 set above, and mcSimpl, which never differed, must
  // still be in the file.
  EXPECT_EQ(output, "[('mcDepth', '0.000000'), ('mcSimpl', 'False')]\n");
  // The callback holds a reference to the local counter, so it must be removed before this
  // function returns.
  ConfigManager::SetVariableChangedCallback({});
}

// Tags merge over attachments, each with a new review record; an opacity
// that is no number from 0 to 1 is 1 with one warning naming the tag.
TEST_F(MeshManagerTest, InjectMergesTagsAndTakesABadOpacityAsOne) {
  m_database.PutValue<std::vector<std::string>>("default::meshTags", {"axon", "nan", "big", "neg"});
  m_database.PutValue<float>("default::tagOpacities::axon", 0.25f);
  // NaN compares false with every number, so a plain test for below 0 or above 1 would let it
  // through.
  m_database.PutValue<float>("default::tagOpacities::nan", std::nanf(""));
  m_database.PutValue<float>("default::tagOpacities::big", 1.5f);
  // A negative opacity becomes 1 like the other bad ones. It is not clamped to the nearer bound 0.
  m_database.PutValue<float>("default::tagOpacities::neg", -0.5f);
  MeshManager manager;
  TestSupport::LogCapture log;
  Inject(manager);
  EXPECT_EQ(manager.GetTagOpacities(),
            (std::map<std::string, float>{{"axon", 0.25f}, {"big", 1.0f}, {"nan", 1.0f}, {"neg", 1.0f}}));
  // The name is searched with its quotes, so a short tag such as "big" cannot match inside some
  // other text.
  for (const char* tag : {"\"nan\"", "\"big\"", "\"neg\""}) EXPECT_EQ(log.Count(tag), 1u) << tag << log.Text();
  // Kept across the second attachment, so the record found then can be compared with this one.
  const MeshTagRecordPtr first = manager.GetTags().at("axon");
  EXPECT_EQ(first->GetReviewGrade(), 0);
  EXPECT_EQ(first->GetReviewTime(), 0.0f);

  // A second attachment keeps what it does not list and renews what it does.
  m_database.PutValue<std::vector<std::string>>("default::meshTags", {"axon", "soma"});
  Inject(manager);
  // The four earlier tags stay and "soma" joins them. "axon" is in both lists and counts once.
  EXPECT_EQ(manager.GetTags().size(), 5u);
  EXPECT_NE(manager.GetTags().at("axon"), first);
  EXPECT_EQ(manager.GetTagOpacity("soma"), 1.0f);
  EXPECT_EQ(manager.GetTagOpacity("unknown"), 1.0f);
}

// Tag lists and opacities cut at every byte, and a list claiming 2^31 - 1
// names in a few bytes: the value is skipped with one line, nothing is
// reserved for the claim (ASan), and the other records still read.
TEST_F(MeshManagerTest, CutTagRecordsAreSkippedWithOneLine) {
  // Reads back the stored bytes of a value, so the cuts below are made in the database's own
  // encoding and not in one built by hand.
  auto encode = [this](const std::string& key) {
    std::string raw;
    EXPECT_TRUE(m_database.GetRaw(key, raw));
    return raw;
  };
  m_database.PutValue<std::vector<std::string>>("default::meshTags", {"axon", "soma"});
  m_database.PutValue<float>("default::tagOpacities::axon", 0.5f);
  const std::string tags = encode("default::meshTags");
  const std::string opacity = encode("default::tagOpacities::axon");
  // Cuts run from one byte to one short of the full size, so neither an empty value nor the whole
  // record is tried.
  for (std::size_t cut = 1; cut < tags.size(); ++cut) {
    m_database.PutRaw("default::meshTags", tags.substr(0, cut));
    MeshManager manager;
    TestSupport::LogCapture log;
    Inject(manager);
    EXPECT_TRUE(manager.GetTags().empty()) << "cut at " << cut;
    EXPECT_EQ(log.Count("meshTags"), 1u) << "cut at " << cut << log.Text();
  }
  // The whole tag list is put back first, because an opacity is only looked up for a tag that was
  // loaded.
  m_database.PutRaw("default::meshTags", tags);
  for (std::size_t cut = 1; cut < opacity.size(); ++cut) {
    m_database.PutRaw("default::tagOpacities::axon", opacity.substr(0, cut));
    MeshManager manager;
    TestSupport::LogCapture log;
    Inject(manager);
    // The stored 0.5 is dropped for the default 1, and "soma", which has no stored opacity, gets 1
    // as well. A damaged opacity does not cost the tag itself.
    EXPECT_EQ(manager.GetTagOpacities(), (std::map<std::string, float>{{"axon", 1.0f}, {"soma", 1.0f}}));
    EXPECT_EQ(log.Count("tagOpacities::axon"), 1u) << "cut at " << cut << log.Text();
  }
  // The bytes are little-endian: ff ff ff 7f is 2147483647, then 02 00 00 00 is the length of one
  // name, "ab". That makes ten bytes in all. The explicit length of 4 is needed for the second
  // part, since a string built from the literal alone would stop at its first zero byte.
  std::string lying("\xff\xff\xff\x7f", 4);
  lying += std::string("\x02\x00\x00\x00", 4) + "ab";
  m_database.PutRaw("default::meshTags", lying);
  MeshManager manager;
  TestSupport::LogCapture log;
  Inject(manager);
  EXPECT_TRUE(manager.GetTags().empty());
  EXPECT_EQ(log.Count("meshTags"), 1u) << log.Text();
}
