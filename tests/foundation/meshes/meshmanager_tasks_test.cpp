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

// Uploads do nothing here: the GPU side is checked under a real context.
class MeshTasksTest : public MeshTasks::ProjectFixture<::testing::Test> {
 protected:
  void SetUp() override { SurfaceMesh::InstallGpuHooks(SurfaceMeshGpuHooks{}); }
};

TEST_F(MeshTasksTest, SurfacesInFilesArriveWithColourTagsAndTransformAndOnlyMissingMetaIsWritten) {
  int compactions = 0;
  MeshManager::TaskHooks hooks;
  hooks.compacted = [&compactions] { ++compactions; };
  MeshManager::SetTaskHooksForTests(hooks);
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
  EXPECT_EQ(cube->GetIndexCount(), 36);
  EXPECT_EQ(tinted->GetVertexCount(), 5);
  EXPECT_EQ(tinted->GetIndexCount(), 9);
  EXPECT_EQ(cube->GetVertices(), nullptr) << "the CPU copy goes once uploaded";
  EXPECT_EQ(m_manager->GetMeshColor(*cube), glm::vec3(10, 20, 30));
  EXPECT_EQ(m_manager->GetMeshColor(*tinted), glm::vec3(220, 220, 220));
  EXPECT_EQ(cube->GetTransform()[3], glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(cube->GetTransform()[0][0], 2.0f);
  EXPECT_EQ(tinted->GetTransform(), glm::mat4(1.0f));
  const auto tags = m_manager->GetTags();
  ASSERT_EQ(cube->GetTagRecords().size(), 2u);
  EXPECT_EQ(cube->GetTagRecords()[1], tags.at("soma"));
  EXPECT_EQ(tinted->GetTagRecords()[0], tags.at("soma")) << "surfaces share one record per tag";
  // The box is rewritten with the value the fixture stored, so it shows no change.
  EXPECT_EQ(Changes(), "+default::meshMeta::tinted.obj\n");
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
  EXPECT_EQ(compactions, 1);
  const std::string changes = Changes();
  for (const char* name : {"old", "older", "kept"}) {
    EXPECT_NE(changes.find(std::string("-default::meshes::") + name + "\n"), std::string::npos) << changes;
  }
  EXPECT_EQ(Fixture("same " + Quoted(Meshes() / "default" / "old") + " cube"), "ok");
  EXPECT_EQ(Fixture("same " + Quoted(Meshes() / "default" / "older") + " stride7"), "ok");
}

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
  EXPECT_EQ(m_set->GetMeshByName("both")->GetStride(), 7);
  EXPECT_EQ(m_set->GetMeshByName("zipped")->GetStride(), 5);
  EXPECT_EQ(compactions, 0);
  EXPECT_FALSE(fs::exists(Meshes() / "default" / "old"));
  EXPECT_EQ(Changes(), "");
}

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
  ASSERT_TRUE(Frames([&messages] { return messages.size() >= 7; }));
  EXPECT_EQ(m_set->GetMeshes().size(), 1u);
  std::vector<std::string> missing = m_set->GetMissingMeshNames();
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<std::string>{"cut", "flat", "gone1", "gone2", "gone3", "oldcut", "thin"}));
  EXPECT_EQ(messages[0], "This project includes references to<n>meshes that could not be found. 5000");
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("The surface \""), 4u) << text;
  EXPECT_TRUE(log.Has((Meshes() / "default" / "cut").string())) << text;
  EXPECT_TRUE(log.Has("\"default::meshes::oldcut\"")) << text;
  EXPECT_FALSE(log.Has("gone1")) << "found nowhere is not an error";
}

TEST_F(MeshTasksTest, APendingQualifiedNameLoadsItsLastPartAndKeepsTheWholeNameForItsKeys) {
  Open(R"({"surfaces": [{"name": "b", "kind": "cube", "box": false, "tags": ["t"]}]})", false);
  // The set announced nothing: no box was stored and no record is in the store.
  m_set->AddPendingMeshName("a:b");
  m_manager->LoadMeshes(m_set.get());
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(m_set->GetMeshes().size(), 1u);
  EXPECT_EQ(m_set->GetMeshes()[0]->GetName(), "b");
  EXPECT_EQ(m_set->GetMeshes()[0]->GetTagRecords().size(), 1u);
  EXPECT_EQ(Changes(), "+default::meshBoundingBoxes::a:b\n+default::meshMeta::a:b\n");
}

// A surface made in memory, as creation or an edit would push it.
std::shared_ptr<SurfaceMesh> MadeSurface(const fs::path& folder, const std::string& name) {
  const std::string bytes = TestSupport::ReadFileBytes(folder / "made");
  MeshFileRecord record;
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  VFSerialisation::Read(stream, record);
  auto mesh = std::make_shared<SurfaceMesh>(record, name, nullptr);
  mesh->m_unsaved = true;
  return mesh;
}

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
  manager.AddPendingTasks(2);
  manager.PushNewMeshWithColourIndex(m_set.get(), "made_3", MadeSurface(m_dir.Path(), "made_3"), 3);
  manager.PushNewMesh(m_set.get(), "made_x", MadeSurface(m_dir.Path(), "made_x"), glm::vec3(1, 2, 3));
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 2);
  ASSERT_TRUE(Frames([this] { return m_set->GetMeshes().size() == 2; }));
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 0);
  EXPECT_EQ(m_set->GetNewMeshCount(), 2u);
  EXPECT_NE(m_set->GetMeshes()[0]->GetVertices(), nullptr) << "kept for the coming save";
  // A third new surface, added without a pushed colour.
  auto bare = MadeSurface(m_dir.Path(), "bare");
  m_set->AddMesh(bare);
  m_set->RemovePendingMesh("bare", true);

  manager.SaveNewMeshes(m_set);
  ASSERT_TRUE(Frames([&] { return !manager.HasPendingTasks() && m_set->GetNewMeshCount() == 0; }));
  EXPECT_EQ(batches, 1);
  EXPECT_TRUE(manager.GetNewMeshColours().empty());
  for (const auto& mesh : m_set->GetMeshes()) EXPECT_EQ(mesh->GetVertices(), nullptr) << mesh->GetName();

  // Nothing left unsaved: no save task, the counter back where it was.
  m_set->RemovePendingMesh("again", true);
  manager.SaveNewMeshes(m_set);
  ASSERT_TRUE(Frames([&] { return !manager.HasPendingTasks(); }));
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(MeshManagerProbe::PendingTasks(manager), 0);

  const glm::vec3 palette = GetVec3Color(3);
  TestSupport::WriteFileBytes(m_dir.Path() / "expect",
                              "default::meshColors::made_3\tfloats\t" + std::to_string(palette.x) + "," +
                                  std::to_string(palette.y) + "," + std::to_string(palette.z) +
                                  "\ndefault::meshColors::made_x\tfloats\t1,2,3\n"
                                  "default::meshColors::bare\tfloats\t0,0,0\n");
  EXPECT_EQ(Close("check " + Quoted(Db()) + " " + Quoted(m_dir.Path() / "expect")), "");

  // A fresh manager opening the project shows the saved surfaces.
  Attach(false);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(m_set->GetMeshes().size(), 3u);
  EXPECT_EQ(m_manager->GetMeshColor(*m_set->GetMeshByName("made_x")), glm::vec3(1, 2, 3));
}

TEST_F(MeshTasksTest, TheEndOfASaveBatchRunsOnceWhicheverShareFinishesLast) {
  Open(R"({"surfaces": []})", false);
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) +
                                    " write coloured " + Quoted(m_dir.Path() / "made")),
            0);
  std::atomic<int> ends{0};
  MeshManager::TaskHooks hooks;
  hooks.batchEnded = [&ends] { ends.fetch_add(1); };
  // Odd rounds: the batch gives up its share only after both save tasks
  // reached theirs, the order in which no task sees the counter at 1. Even
  // rounds: the batch goes first and the two tasks end together.
  std::atomic<int> round{0};
  std::atomic<int> tasksAtEnd{0};
  hooks.batchStep = [&round, &tasksAtEnd](int who) {
    if (who == 1) {
      tasksAtEnd.fetch_add(1);
      if (round.load() % 2 == 0) return;
    }
    if (who == 0 && round.load() % 2 == 1) {
      // Bounded, so that a pool of one worker still ends the test.
      for (int wait = 0; wait < 2000 && tasksAtEnd.load() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  MeshManager::SetTaskHooksForTests(hooks);
  for (int i = 0; i < 100; ++i) {
    round.store(i);
    tasksAtEnd.store(0);
    for (int k = 0; k < 2; ++k) {
      const std::string name = "s" + std::to_string(i) + "_" + std::to_string(k);
      auto mesh = MadeSurface(m_dir.Path(), name);
      m_set->AddMesh(mesh);
      m_set->RemovePendingMesh(name, true);
    }
    m_manager->SaveNewMeshes(m_set);
    ASSERT_TRUE(Frames([&] { return !m_manager->HasPendingTasks(); })) << "round " << i;
    m_manager->Update();
    ASSERT_EQ(ends.load(), i + 1) << "round " << i;
    ASSERT_EQ(m_set->GetNewMeshCount(), 0u) << "round " << i;
  }
  // Nothing saved may be taken for new: a discard keeps every surface.
  m_set->DiscardNewMeshes();
  EXPECT_EQ(m_set->GetMeshes().size(), 200u);
}

}  // namespace
