// The mesh manager's load, save and push tasks on its own pool, against
// projects written by a Python fixture (plyvel, struct, python3-lz4,
// zipfile) and stores read back by it after the engine closed them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshdata.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_hooks.h"
#include "meshtasksfixture.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using MeshTasks::Fixture;
using MeshTasks::MadeSurface;
using MeshTasks::MeshOracleBytes;

// Uploads do nothing here: the GPU side is checked under a real context.
class MeshTasksTest : public MeshTasks::ProjectFixture<::testing::Test> {
 protected:
  void SetUp() override { SurfaceMesh::InstallGpuHooks(SurfaceMeshGpuHooks{}); }
};

// The two surfaces are opposites: "cube" has every optional key stored, "tinted.obj" has no
// colour, meta or transform. The first must come back with its own values, the second with the
// defaults, and only the second may cause a write. The stored meta [8, 12] is the cube's real
// count of vertices and triangles, so it needs no new one.
TEST_F(MeshTasksTest, SurfacesInFilesArriveWithColourTagsAndTransformAndOnlyMissingMetaIsWritten) {
  int compactions = 0;
  MeshManager::TaskHooks hooks;
  hooks.compacted = [&compactions] { ++compactions; };
  MeshManager::SetTaskHooksForTests(hooks);
  // The hooks go in before this call, because opening already starts the loads and a compaction
  // could otherwise run uncounted.
  Open(R"({"surfaces": [
    {"name": "cube", "kind": "cube", "colour": [10, 20, 30], "tags": ["axon", "soma"], "meta": [8, 12],
     "transform": [2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1]},
    {"name": "tinted.obj", "kind": "coloured", "tags": ["soma"]}]})",
       false);
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(m_set->GetMeshes().size(), 2u);
  const auto cube = m_set->GetMeshByName("cube");
  const auto tinted = m_set->GetMeshByName("tinted.obj");
  ASSERT_TRUE(cube && tinted);
  // The oracle's cube: 8 vertices of stride 4, 12 triangles; "coloured": 5 of stride 5, 3 triangles.
  EXPECT_EQ(cube->GetVertexCount(), 8);
  // Indices are counted, not triangles: 12 triangles give 36 here, and the 3 triangles of
  // "coloured" give 9 below.
  EXPECT_EQ(cube->GetIndexCount(), 36);
  EXPECT_EQ(tinted->GetVertexCount(), 5);
  EXPECT_EQ(tinted->GetIndexCount(), 9);
  EXPECT_EQ(cube->GetVertices(), nullptr) << "the CPU copy goes once uploaded";
  EXPECT_EQ(m_manager->GetMeshColor(*cube), glm::vec3(10, 20, 30));
  // No colour was stored for this surface, so the manager answers with its default grey.
  EXPECT_EQ(m_manager->GetMeshColor(*tinted), glm::vec3(220, 220, 220));
  // The sixteen stored numbers fill the matrix column by column: the last four, 1,2,3,1, are
  // column 3, the translation, and the leading 2 is the scale at [0][0].
  EXPECT_EQ(cube->GetTransform()[3], glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(cube->GetTransform()[0][0], 2.0f);
  EXPECT_EQ(tinted->GetTransform(), glm::mat4(1.0f));
  const auto tags = m_manager->GetTags();
  ASSERT_EQ(cube->GetTagRecords().size(), 2u);
  // Tags keep their stored order, so index 1 of ["axon", "soma"] is "soma". The comparison is
  // between the record handles, not the names, which is what proves the sharing.
  EXPECT_EQ(cube->GetTagRecords()[1], tags.at("soma"));
  EXPECT_EQ(tinted->GetTagRecords()[0], tags.at("soma")) << "surfaces share one record per tag";
  // The box is rewritten with the value the fixture stored, so it shows no change.
  EXPECT_EQ(Changes(), "+default::meshMeta::tinted.obj\n");
  // Both surfaces came from files. No record left the store, so there was nothing to compact.
  EXPECT_EQ(compactions, 0);
}

TEST_F(MeshTasksTest, AnOlderRecordMovesToItsFileAndTheStoreIsCompactedOnceAfterTheLastSurface) {
  int compactions = 0;
  MeshManager::TaskHooks hooks;
  hooks.compacted = [&compactions] { ++compactions; };
  MeshManager::SetTaskHooksForTests(hooks);
  Open(R"({"surfaces": [{"name": "old", "kind": "cube", "at": "legacy", "box": false},
                        {"name": "older", "kind": "stride7", "at": "legacy", "box": false},
                        {"name": "kept", "kind": "coloured", "at": "legacy", "box": false}]})",
       false);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(m_set->GetMeshes().size(), 3u);
  // Three records left the store, yet one compaction ran: it belongs to the end of the whole load,
  // not to each moved record.
  EXPECT_EQ(compactions, 1);
  const std::string changes = Changes();
  for (const char* name : {"old", "older", "kept"}) {
    // A leading minus marks a key that is gone from the store. The newline at the end matters:
    // without it the search for "old" would also be satisfied by the line of "older".
    EXPECT_NE(changes.find(std::string("-default::meshes::") + name + "\n"), std::string::npos) << changes;
  }
  // The moved file must hold the same surface the store held, so it is compared with the kind that
  // the fixture wrote under that name.
  EXPECT_EQ(Fixture("same " + Quoted(Meshes() / "default" / "old") + " cube"), "ok");
  EXPECT_EQ(Fixture("same " + Quoted(Meshes() / "default" / "older") + " stride7"), "ok");
}

// In a signed project the sources are read but nothing is moved. "old" therefore loads straight
// from its store record, which in an unsigned project would become a file and be followed by a
// compaction.
TEST_F(MeshTasksTest, ASignedProjectReadsItsArchiveFirstAndWritesNothing) {
  int compactions = 0;
  MeshManager::TaskHooks hooks;
  hooks.compacted = [&compactions] { ++compactions; };
  MeshManager::SetTaskHooksForTests(hooks);
  // "both" has a folder file (the cube) and an archive entry (stride 7): the entry wins.
  Open(R"({"signed": true, "surfaces": [{"name": "old", "kind": "cube", "at": "legacy"},
     {"name": "both", "kind": "cube", "at": "file", "archivealso": "stride7"},
     {"name": "zipped", "kind": "coloured", "at": "archive"}]})",
       true);
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(m_set->GetMeshes().size(), 3u);
  // The stride tells which source was read: the cube in the folder has stride 4, the archive entry
  // has 7.
  EXPECT_EQ(m_set->GetMeshByName("both")->GetStride(), 7);
  EXPECT_EQ(m_set->GetMeshByName("zipped")->GetStride(), 5);
  EXPECT_EQ(compactions, 0);
  EXPECT_FALSE(fs::exists(Meshes() / "default" / "old"));
  // An empty list of changes covers more than the record of "old": no bounding box and no meta was
  // added for the three surfaces either.
  EXPECT_EQ(Changes(), "");
}

// Seven of the eight surfaces fail, in two ways. The three "gone" ones have no source at all and
// are listed without an error line; "cut", "flat", "thin" and "oldcut" have a source that cannot
// be used, and each gets a line in the log.
TEST_F(MeshTasksTest, SurfacesFoundNowhereOrDamagedAreListedMissingAndTheOthersLoad) {
  std::vector<std::string> messages;
  MeshManager::TaskHooks hooks;
  hooks.message = [&messages](const std::string& text, int ms) { messages.push_back(text + " " + std::to_string(ms)); };
  MeshManager::SetTaskHooksForTests(hooks);
  TestSupport::LogCapture log;
  Open(R"({"surfaces": [{"name": "gone1", "at": "nowhere"}, {"name": "gone2", "at": "nowhere"},
     {"name": "gone3", "at": "nowhere"}, {"name": "good", "kind": "cube"},
     {"name": "cut", "kind": "cube", "at": "cutfile", "cut": 30},
     {"name": "flat", "kind": "stride3"}, {"name": "thin", "kind": "width3"},
     {"name": "oldcut", "kind": "cube", "at": "cutlegacy", "box": true}]})",
       false);
  ASSERT_TRUE(Loaded());
  // One message is expected for each of the seven missing surfaces, so frames go on until they
  // have come. The assertion also guards the read of messages[0] below.
  ASSERT_TRUE(Frames([&messages] { return messages.size() >= 7; }));
  EXPECT_EQ(m_set->GetMeshes().size(), 1u);
  std::vector<std::string> missing = m_set->GetMissingMeshNames();
  // Loads finish on a pool in no fixed order, so the names are sorted before they are compared.
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<std::string>{"cut", "flat", "gone1", "gone2", "gone3", "oldcut", "thin"}));
  EXPECT_EQ(messages[0], "This project includes references to<n>meshes that could not be found. 5000");
  const std::string text = log.Text();
  // Four lines for the four damaged surfaces: cut, flat, thin and oldcut.
  EXPECT_EQ(log.Count("The surface \""), 4u) << text;
  // The line names the source that failed: a path for a file, and the quoted key for a record in
  // the store, as the next check shows.
  EXPECT_TRUE(log.Has((Meshes() / "default" / "cut").string())) << text;
  EXPECT_TRUE(log.Has("\"default::meshes::oldcut\"")) << text;
  EXPECT_FALSE(log.Has("gone1")) << "found nowhere is not an error";
}

// The name "a:b" is split in its use. The record and the tag list are found under "b", which is
// also the surface's name, while the new box and meta are written under "a:b".
TEST_F(MeshTasksTest, APendingQualifiedNameLoadsItsLastPartAndKeepsTheWholeNameForItsKeys) {
  Open(R"({"surfaces": [{"name": "b", "kind": "cube", "box": false, "tags": ["t"]}]})", false);
  // The set announced nothing: no box was stored and no record is in the store.
  m_set->AddPendingMeshName("a:b");
  // Loading is started by hand, since the name became pending only after the project was opened.
  m_manager->LoadMeshes(m_set.get());
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(m_set->GetMeshes().size(), 1u);
  EXPECT_EQ(m_set->GetMeshes()[0]->GetName(), "b");
  EXPECT_EQ(m_set->GetMeshes()[0]->GetTagRecords().size(), 1u);
  EXPECT_EQ(Changes(), "+default::meshBoundingBoxes::a:b\n+default::meshMeta::a:b\n");
}

// Follows new surfaces through their whole life: pushed, shown, saved in one batch, checked in the
// closed store and loaded again by another manager. The pending counter is read along the way,
// because a count that does not return to zero would leave HasPendingTasks true.
TEST_F(MeshTasksTest, PushedSurfacesAreSavedWithTheirColoursAndTheCounterEndsAtZero) {
  int batches = 0;
  MeshManager::TaskHooks hooks;
  hooks.batchEnded = [&batches] { ++batches; };
  MeshManager::SetTaskHooksForTests(hooks);
  Open(R"({"surfaces": []})", false);
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) +
                                    " write cube " + Quoted(m_dir.Path() / "made")),
            0);
  MeshManager& manager = *m_manager;
  // The caller announces the pushes before making them. The pushes do not raise the counter
  // themselves: it still reads 2 after both calls, and each finished push takes one off.
  manager.AddPendingTasks(2);
  manager.PushNewMeshWithColourIndex(m_set.get(), "made_3", MadeSurface(m_dir.Path(), "made_3"), 3);
  manager.PushNewMesh(m_set.get(), "made_x", MadeSurface(m_dir.Path(), "made_x"), glm::vec3(1, 2, 3));
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 2);
  // Pushed surfaces enter the set while frames run, not during the push call.
  ASSERT_TRUE(Frames([this] { return m_set->GetMeshes().size() == 2; }));
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 0);
  EXPECT_EQ(m_set->GetNewMeshCount(), 2u);
  EXPECT_NE(m_set->GetMeshes()[0]->GetVertices(), nullptr) << "kept for the coming save";
  // A third new surface, added without a pushed colour.
  auto bare = MadeSurface(m_dir.Path(), "bare");
  m_set->AddMesh(bare);
  // Passing true counts the name among the new surfaces, which a push did for the other two. With
  // no colour pushed for it, the save is expected to store 0,0,0.
  m_set->RemovePendingMesh("bare", true);

  manager.SaveNewMeshes(m_set);
  // Both conditions are needed for the end of a save: the counter has run down and the set no
  // longer counts new surfaces.
  ASSERT_TRUE(Frames([&] { return !manager.HasPendingTasks() && m_set->GetNewMeshCount() == 0; }));
  EXPECT_EQ(batches, 1);
  // Pushed colours are kept by the manager only until the save has written them.
  EXPECT_TRUE(manager.GetNewMeshColours().empty());
  // The vertices held back for the save are released once it is done, for the unpushed surface
  // too.
  for (const auto& mesh : m_set->GetMeshes()) EXPECT_EQ(mesh->GetVertices(), nullptr) << mesh->GetName();

  // Nothing left unsaved: no save task, the counter back where it was.
  m_set->RemovePendingMesh("again", true);
  manager.SaveNewMeshes(m_set);
  ASSERT_TRUE(Frames([&] { return !manager.HasPendingTasks(); }));
  // Still 1 from the first save: the second call found no surface to write, so no batch ended.
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 0);

  // "made_3" was pushed with a palette index instead of a colour, so the stored value must be what
  // the palette gives for index 3.
  const glm::vec3 palette = GetVec3Color(3);
  TestSupport::WriteFileBytes(m_dir.Path() / "expect",
                              "default::meshColors::made_3\tfloats\t" + std::to_string(palette.x) + "," +
                                  std::to_string(palette.y) + "," + std::to_string(palette.z) +
                                  "\ndefault::meshColors::made_x\tfloats\t1,2,3\n"
                                  "default::meshColors::bare\tfloats\t0,0,0\n");
  // The store is closed before the fixture reads it, and an empty answer means that every expected
  // line was found as written.
  EXPECT_EQ(Close("check " + Quoted(Db()) + " " + Quoted(m_dir.Path() / "expect")), "");

  // A fresh manager opening the project shows the saved surfaces.
  Attach(false);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(m_set->GetMeshes().size(), 3u);
  // The pushed colours were cleared after the save, so this value can only come from the store.
  EXPECT_EQ(m_manager->GetMeshColor(*m_set->GetMeshByName("made_x")), glm::vec3(1, 2, 3));
}

TEST_F(MeshTasksTest, TheEndOfASaveBatchRunsOnceWhicheverShareFinishesLast) { SaveBatchRounds(100); }

TEST_F(MeshTasksTest, CreatingASurfaceLeavesTheImportProgressAlone) {
  Open(R"({"surfaces": []})", false);
  // This reader reports success without making a surface, which brings an import to its end with
  // no real file format involved.
  MeshManager::SetSurfaceReader(".hold", [](MeshManager&, const VF::Path&) { return true; });
  TestSupport::WriteFileBytes(m_dir.Path() / "one.hold", "x");
  EXPECT_TRUE(m_manager->ImportSurfaces({VF::Path((m_dir.Path() / "one.hold").string())}));
  // Readers are registered for the whole class, not for one manager, so an empty one is put back
  // for ".hold" before the test goes on.
  MeshManager::SetSurfaceReader(".hold", {});
  const float percentage = m_manager->GetIOPercentage();
  const std::string name = m_manager->GetIOName();
  // The finished import gives a known state to compare with. If creating a surface reported
  // progress of its own, the percentage or the name would differ below.
  ASSERT_EQ(percentage, 100.0f);
  MeshData data;
  data.vertexCount = 3;
  data.vertices = {glm::vec4(0, 0, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0)};
  data.triangleCount = 1;
  data.indices.reset(new std::uint64_t[3]{0, 1, 2});
  const auto mesh = m_manager->CreateSurfaceMesh(data, "made");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->GetName(), "made");
  EXPECT_EQ(mesh->GetVertexCount(), 3);
  EXPECT_EQ(mesh->GetIndexCount(), 3);
  EXPECT_EQ(m_manager->GetIOPercentage(), percentage);
  EXPECT_EQ(m_manager->GetIOName(), name);
}

TEST_F(MeshTasksTest, AnOlderRecordWhoseFileCannotBeWrittenStaysInTheStoreAndStillLoads) {
  TestSupport::LogCapture log;
  // Writing and attaching are separate steps here, unlike in Open, so that the folder can be put
  // in the way before any load starts.
  Write(R"({"surfaces": [{"name": "old", "kind": "cube", "at": "legacy", "box": false}]})");
  // A folder where the file would go: the record cannot become a file.
  fs::create_directories(Meshes() / "default" / "old" / "in_the_way");
  Attach(false);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(m_set->GetMeshes().size(), 1u);
  // One line must name both the record that stays and the path that could not be written, and it
  // must not be repeated.
  EXPECT_EQ(log.Count("stays in the record \"default::meshes::old\""), 1u) << log.Text();
  EXPECT_EQ(log.Count((Meshes() / "default" / "old").string()), 1u) << log.Text();
  // There is no minus line, so the record is still in the store. The box and the meta are added as
  // for any surface that had none, since the load itself succeeded.
  EXPECT_EQ(Changes(), "+default::meshBoundingBoxes::old\n+default::meshMeta::old\n");
}

TEST_F(MeshTasksTest, ClosingWhileLoadsAndASaveRunEndsThemWithoutACompletion) {
  std::string spec = R"({"surfaces": [)";
  // Every tenth surface, m0, m10 and so on to m190, is an older record in the store: 20 to be
  // moved, against 180 already in files.
  for (int i = 0; i < 200; ++i) {
    spec += std::string(i == 0 ? "" : ",") + R"({"name": "m)" + std::to_string(i) + R"(", "kind": "cube", )" +
            (i % 10 == 0 ? R"("at": "legacy"})" : R"("at": "file"})");
  }
  spec += "]}";
  int compactions = 0;
  int messages = 0;
  MeshManager::TaskHooks hooks;
  hooks.compacted = [&compactions] { ++compactions; };
  hooks.message = [&messages](const std::string&, int) { ++messages; };
  MeshManager::SetTaskHooksForTests(hooks);
  // Every surface's construction takes a while, so the close finds loads
  // running and queued.
  SurfaceMesh::SetConstructionStepHookForTests(
      [](int) { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
  Open(spec, false);
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) +
                                    " write cube " + Quoted(m_dir.Path() / "made")),
            0);
  for (int k = 0; k < 20; ++k) {
    const std::string name = "new" + std::to_string(k);
    m_set->AddMesh(MadeSurface(m_dir.Path(), name));
    m_set->RemovePendingMesh(name, true);
  }
  // The save of the 20 new surfaces is started while the loads are still going, so the close meets
  // both kinds of task.
  m_manager->SaveNewMeshes(m_set);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The set goes after the manager, as a project closes.
  const std::size_t arrived = m_set->GetMeshes().size();
  // Destroying the manager must end its tasks. The set is still alive at this point, so a
  // completion that came late would show as a changed count in the next check.
  m_manager.reset();
  EXPECT_EQ(m_set->GetMeshes().size(), arrived) << "no completion after the close";
  SurfaceMesh::SetConstructionStepHookForTests({});
  m_set.reset();
  // The store has to be closed before the second accessor below opens the same path.
  m_database.Close();
  // Some records may already have been moved, but compaction waits for the last surface, and the
  // close came first.
  EXPECT_EQ(compactions, 0);
  EXPECT_EQ(messages, 0);
  // What was moved before the close is whole: each surface is in its file or still in the store.
  ProjectIO::DBAccessor reopened;
  reopened.SetPath(Db());
  ASSERT_TRUE(reopened.Open(false, false));
  // Steps of ten visit exactly the surfaces that began in the store.
  for (int i = 0; i < 200; i += 10) {
    const std::string name = "m" + std::to_string(i);
    std::string bytes;
    const bool inStore = reopened.GetRaw("default::meshes::" + name, bytes);
    const bool inFile = fs::exists(Meshes() / "default" / name);
    // Being in both places is allowed, as the close may fall between writing the file and removing
    // the record. Being in neither would be a lost surface.
    EXPECT_TRUE(inStore || inFile) << name;
    if (inFile) {
      // A file that exists must be complete: a partly written one would fail this comparison.
      EXPECT_EQ(Fixture("same " + Quoted(Meshes() / "default" / name) + " cube"), "ok") << name;
    }
  }
}

// A second thread reads the progress without pause while the frame thread completes loads. The 200
// surfaces share just three tags, so many loads ask for the same record at once.
TEST_F(MeshTasksTest, TwoHundredLoadsRunAgainstTheFrameThreadAndAHostPollingTheProgress) {
  std::string spec = R"({"surfaces": [)";
  for (int i = 0; i < 200; ++i) {
    spec += std::string(i == 0 ? "" : ",") + R"({"name": "m)" + std::to_string(i) + R"(", "kind": "coloured", )" +
            R"("tags": ["t)" + std::to_string(i % 3) + R"("]})";
  }
  spec += "]}";
  Open(spec, false);
  std::atomic<bool> stop{false};
  std::thread host([this, &stop] {
    while (!stop.load()) {
      (void)m_manager->GetIOPercentage();
      (void)m_manager->GetIOItemizedProgress();
      (void)m_manager->GetIOName();
      (void)m_manager->HasPendingTasks();
      std::this_thread::yield();
    }
  });
  // The result is kept and asserted only after the join. A failed assertion returns from the test
  // at once, and destroying a thread that was not joined would end the whole program.
  const bool loaded = Loaded();
  stop.store(true);
  host.join();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(m_set->GetMeshes().size(), 200u);
  const auto tags = m_manager->GetTags();
  for (const auto& mesh : m_set->GetMeshes()) {
    ASSERT_EQ(mesh->GetTagRecords().size(), 1u) << mesh->GetName();
    EXPECT_EQ(mesh->GetTagRecords()[0], tags.at(mesh->GetTagRecords()[0]->GetName()));
  }
}

// A re-attachment (the project's store injected again, and a second set
// loading, as a reopening does) while the first call's loads still take
// their tags from the registry and write their keys: both sets get every
// surface with its tag (TSan watches the registry and the attachment).
TEST_F(MeshTasksTest, AReattachmentWhileTheEarlierLoadsRunLeavesThemTheirRegistryAndStore) {
  std::string spec = R"({"surfaces": [)";
  for (int i = 0; i < 200; ++i) {
    spec += std::string(i == 0 ? "" : ",") + R"({"name": "m)" + std::to_string(i) + R"(", "kind": "coloured", )" +
            R"("tags": ["t)" + std::to_string(i % 5) + R"("]})";
  }
  spec += "]}";
  Open(spec, false);
  // The test needs loads that are still running; if they had all ended here, the re-attachments
  // below would meet none of them.
  ASSERT_FALSE(m_set->GetPendingMeshNames().empty());
  std::size_t seenTags = 0;
  std::shared_ptr<MeshSet> second;
  // Attached again every frame while the first loads run, until a few of
  // the first set's surfaces arrived; then the second set starts loading.
  ASSERT_TRUE(Frames([&] {
    // The highest count is kept, not the latest, so the check does not depend on what the registry
    // holds in one particular frame.
    seenTags = std::max(seenTags, m_manager->GetTags().size());
    // Twenty arrivals show that the first set's loads are well under way. From the frame that
    // creates the second set, the store is no longer injected again.
    if (!second && m_set->GetMeshes().size() >= 20) {
      second = std::make_shared<MeshSet>(nullptr, false);
      m_manager->LoadMeshTransforms(second.get());
      m_manager->LoadMeshes(second.get());
    } else if (!second) {
      m_manager->InjectDB(m_database, Meshes(), false);
    }
    // False as long as there is no second set, so the frames cannot stop before both sets have
    // been loaded.
    return second && m_set->GetPendingMeshNames().empty() && second->GetPendingMeshNames().empty();
  }));
  // The tags are t0 to t4, from i % 5, so five records are the most there can be.
  EXPECT_EQ(seenTags, 5u);
  for (const MeshSet* set : {m_set.get(), second.get()}) {
    ASSERT_EQ(set->GetMeshes().size(), 200u) << (set == m_set.get() ? "the first set" : "the second set") << " missing "
                                             << set->GetMissingMeshNames().size();
    EXPECT_TRUE(set->GetMissingMeshNames().empty());
    for (const auto& mesh : set->GetMeshes()) {
      ASSERT_EQ(mesh->GetTagRecords().size(), 1u) << mesh->GetName();
      // The number in the name gives the expected tag: "m137" yields 137, and 137 % 5 is 2, so
      // "t2".
      const int index = std::stoi(mesh->GetName().substr(1));
      EXPECT_EQ(mesh->GetTagRecords()[0]->GetName(), "t" + std::to_string(index % 5)) << mesh->GetName();
    }
  }
  // The second set's surfaces share the records the registry holds now.
  const auto tags = m_manager->GetTags();
  // Only the second set is compared by record. The first set's surfaces may hold records taken
  // before a later re-attachment, so for them the names were checked above.
  for (const auto& mesh : second->GetMeshes()) {
    EXPECT_EQ(mesh->GetTagRecords()[0], tags.at(mesh->GetTagRecords()[0]->GetName())) << mesh->GetName();
  }
}

// Cut records, material files and tag lists: the damaged surface is missing
// (or untextured) with its line, the others load.
TEST_F(MeshTasksTest, CutSourcesLoseOnlyTheirOwnSurface) {
  const std::string cube = MeshOracleBytes("cube");
  ASSERT_FALSE(cube.empty());
  // The step is about a twelfth of the record and at least one byte, since a step of zero would
  // never end the loop. The first cut, at 0, leaves an empty record, and the full length is not
  // reached, so each source really is damaged.
  for (std::size_t cut = 0; cut < cube.size(); cut += std::max<std::size_t>(1, cube.size() / 12)) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // Each cut gets its own folder and store, so files and keys written for one cut cannot help
    // the next.
    TestSupport::TempDir dir;
    ProjectIO::DBAccessor database;
    database.SetPath(dir.Path() / "db");
    ASSERT_TRUE(database.Open(true, false));
    ASSERT_TRUE(database.PutRaw("default::meshes::legacy", cube.substr(0, cut)));
    ASSERT_TRUE(database.PutRaw("default::meshes::good", cube));
    const std::string tags = TestSupport::HexToBytes("0200000001000000610100000062");
    // The remainder keeps the list shorter than its 14 bytes at every cut: a cut at 30, for
    // example, leaves 2 bytes. "good" therefore has a whole record and a damaged tag list.
    ASSERT_TRUE(database.PutRaw("default::meshSpecificTags::good", tags.substr(0, cut % tags.size())));
    fs::create_directories(dir.Path() / "p_meshes" / "default");
    TestSupport::WriteFileBytes(dir.Path() / "p_meshes" / "default" / "file", cube.substr(0, cut));
    TestSupport::LogCapture log;
    {
      MeshManager manager;
      manager.InjectDB(database, dir.Path() / "p_meshes", false);
      auto set = std::make_shared<MeshSet>(nullptr, false);
      // The names are made pending by hand, so all three are looked for however little of their
      // sources is left.
      for (const char* name : {"legacy", "good", "file"}) set->AddPendingMeshName(name);
      manager.LoadMeshes(set.get());
      // The wait is bounded to 20,000 frames, so a load that never ends fails the next assertion
      // instead of hanging the test.
      for (int frame = 0; frame < 20000 && (!set->GetPendingMeshNames().empty() || set->GetMeshes().empty());
           ++frame) {
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(set->GetPendingMeshNames().empty());
      const auto good = set->GetMeshByName("good");
      ASSERT_TRUE(good);
      EXPECT_TRUE(good->GetTagRecords().empty()) << "a cut list gives no tags";
      std::vector<std::string> missing = set->GetMissingMeshNames();
      std::sort(missing.begin(), missing.end());
      EXPECT_EQ(missing, (std::vector<std::string>{"file", "legacy"}));
      EXPECT_EQ(log.Count("The surface \"legacy\""), 1u) << log.Text();
      EXPECT_EQ(log.Count("The surface \"file\""), 1u) << log.Text();
      // The surface itself loaded, so the line names the key of its tag list and not the surface.
      EXPECT_EQ(log.Count("meshSpecificTags::good"), 1u) << log.Text();
    }
    // The manager and the set went with the inner block, so nothing still uses the store when it
    // is closed.
    database.Close();
  }
}

}  // namespace
