#pragma once
// A project with stored surfaces written by the Python fixture
// (scripts/mesh_project_fixture.py), opened as the project opening does,
// with frames driven until its surfaces arrived.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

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

  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
  std::unique_ptr<MeshManager> m_manager;
  std::shared_ptr<MeshSet> m_set;
};

}  // namespace MeshTasks
