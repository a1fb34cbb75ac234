#pragma once
// A project with stored surfaces written by the Python fixture
// (scripts/mesh_project_fixture.py), opened as the project opening does,
// with frames driven until its surfaces arrived.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace MeshTasks {

namespace fs = std::filesystem;

std::string Fixture(const std::string& arguments, std::string* output = nullptr) {
  std::string text;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_MESH_PROJECT_FIXTURE) + " " +
                                                 arguments + " 2>&1",
                                             &text);
  if (output != nullptr) *output = text;
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + text;
}

// A record of `kind` as the oracle writes it; empty when it cannot.
inline std::string MeshOracleBytes(const std::string& kind) {
  TestSupport::TempDir dir;
  if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) +
                              " write " + kind + " " + TestSupport::ShellQuote((dir.Path() / "r").string())) != 0) {
    return "";
  }
  return TestSupport::ReadFileBytes(dir.Path() / "r");
}

// A surface made in memory, as creation or an edit would push it.
inline std::shared_ptr<SurfaceMesh> MadeSurface(const fs::path& folder, const std::string& name) {
  const std::string bytes = TestSupport::ReadFileBytes(folder / "made");
  MeshFileRecord record;
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  VFSerialisation::Read(stream, record);
  auto mesh = std::make_shared<SurfaceMesh>(record, name, nullptr);
  mesh->m_unsaved = true;
  return mesh;
}

template <class Base>
class ProjectFixture : public Base {
 protected:
  void TearDown() override {
    MeshManager::SetTaskHooksForTests({});
    Base::TearDown();
  }

  fs::path Db() const { return m_dir.Path() / "db"; }
  fs::path Meshes() const { return m_dir.Path() / "brain_meshes"; }
  std::string Quoted(const fs::path& path) const { return TestSupport::ShellQuote(path.string()); }

  // Writes the project, then opens it as the project opening does.
  void Open(const std::string& spec, bool isSigned) {
    Write(spec);
    if (::testing::Test::HasFatalFailure()) return;
    Attach(isSigned);
  }
  // The project and the snapshot of its store, not opened yet.
  void Write(const std::string& spec) {
    TestSupport::WriteFileBytes(m_dir.Path() / "spec.json", spec);
    ASSERT_EQ(Fixture("build " + Quoted(m_dir.Path()) + " " + Quoted(m_dir.Path() / "spec.json")), "ok");
    // The store's first opening registers its experiment; that write is
    // the accessor's, not the loading's.
    m_database.SetPath(Db());
    ASSERT_TRUE(m_database.Open(false, false));
    m_database.Close();
    ASSERT_EQ(Fixture("snapshot " + Quoted(Db()) + " " + Quoted(m_dir.Path() / "before.json")), "ok");
  }
  void Attach(bool isSigned) {
    m_database = ProjectIO::DBAccessor();
    m_database.SetPath(Db());
    ASSERT_TRUE(m_database.Open(false, false));
    m_manager = std::make_unique<MeshManager>();
    m_manager->InjectDB(m_database, Meshes(), isSigned);
    m_set = std::make_shared<MeshSet>(nullptr, false);
    m_manager->LoadMeshTransforms(m_set.get());
    m_manager->LoadMeshes(m_set.get());
  }
  // Frames until `done` holds; a bounded number of them, so a lost
  // completion fails the test instead of hanging it.
  bool Frames(const std::function<bool()>& done) {
    for (int frame = 0; frame < 20000; ++frame) {
      m_manager->Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool Loaded() {
    return Frames([this] { return m_set->GetPendingMeshNames().empty(); });
  }
  // Closes the project, then asks the fixture what the store holds now.
  std::string Close(const std::string& command) {
    m_manager.reset();
    m_set.reset();
    m_database.Close();
    std::string output;
    const std::string verdict = Fixture(command, &output);
    return verdict == "ok" ? output : verdict;
  }
  std::string Changes() { return Close("diff " + Quoted(Db()) + " " + Quoted(m_dir.Path() / "before.json")); }

  // `rounds` save batches of two surfaces each, the end-of-batch step
  // forced into both orders by the test hook: odd rounds let both save
  // tasks reach their end before the batch, even ones let the batch go
  // first. Every batch ends exactly once and leaves no new surface.
  void SaveBatchRounds(int rounds) {
    Open(R"({"surfaces": []})", false);
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                      TestSupport::ShellQuote(VOXMIRA_MESH_ORACLE) + " write coloured " +
                                      Quoted(m_dir.Path() / "made")),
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
    for (int i = 0; i < rounds; ++i) {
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
    EXPECT_EQ(m_set->GetMeshes().size(), 2u * static_cast<std::size_t>(rounds));
  }

  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
  std::unique_ptr<MeshManager> m_manager;
  std::shared_ptr<MeshSet> m_set;
};

}  // namespace MeshTasks
