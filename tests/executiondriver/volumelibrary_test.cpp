// The user's project list across processes, as a host sees it: a driver in
// the asynchronous mode opens a converted project by its path, the run is
// terminated, and then the index on disk is read by Python's json module and
// the library is loaded again by a process of its own (volumelibrary_child)
// on the same home folder. The project's name is not ASCII, so its bytes
// must survive the index's writing and reading in both.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "openprojectsupport.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/childprocess.h"

extern char** environ;

namespace DriverTest {
namespace {

class VolumeLibraryDriverTest : public OpenProjectsTest {
 protected:
  // As the host runs it: the worker owns the frames, the application is
  // reached only through requests that run on the frame thread.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrepareProcess());
    m_driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(m_driver->RunAsync(false, false, false, false), 0) << m_log.Text();
    m_driver->BringForeground();
  }

  void Frame() {
    m_driver->RequestUpdate();
    m_driver->Wait();
  }

  // Runs `request` on the frame thread during the next frame.
  void OnFrameThread(std::function<void()> request) {
    m_driver->RunOnFrameThread(std::move(request));
    Frame();
  }

  // Frames until the main project is installed and idle.
  bool FramesUntilOpen() {
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < k_frameBudget || std::chrono::steady_clock::now() - start < k_timeBudget; ++frame) {
      bool open = false;
      OnFrameThread([this, &open] {
        VoxelProject* project = BaseProject::ToVoxelProject(m_driver->GetApp().GetCore()->GetProject());
        open = project != nullptr && !project->IsBusy();
      });
      if (open) return true;
    }
    return false;
  }
};

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  return variables;
}

TEST_F(VolumeLibraryDriverTest, AnOpenedProjectIsSavedInTheIndexAndListedByTheNextProcess) {
  const std::string name = "Gehirn \xC3\x84 \xE8\x84\x91";
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", name);
  ASSERT_TRUE(fs::exists(fs::u8path(path))) << path;
  // The converter leaves the creation time unset; stamped here through the
  // store, so that what the opening copies into the entry is a real date.
  {
    ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(path));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    if (project.GetProjectCreationTime().empty()) project.SetProjectCreationTime();
    project.Close();
  }

  bool accepted = false;
  std::string index;
  OnFrameThread([&] {
    accepted = m_driver->GetApp().OpenProjectByPath(path);
    index = m_driver->GetApp().GetCore()->GetVolumeLibrary()->GetFilePath();
  });
  ASSERT_TRUE(accepted) << m_log.Text();
  ASSERT_TRUE(FramesUntilOpen()) << m_log.Text();
  m_driver->Terminate();
  ASSERT_EQ(m_driver->GetMode(), ExecutionDriver::NotInitialized);
  // The index lies in this test's own home, never in the user's.
  ASSERT_EQ(index.rfind(std::getenv("HOME"), 0), 0u) << index;

  std::string created;
  {
    ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(path));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    created = project.GetProjectCreationTime();
    project.Close();
  }
  ASSERT_FALSE(created.empty());

  // The saved document, read by json: the entry under its name, with the
  // path it was opened by and what the opening learnt from the store.
  const fs::path expected = m_dir / "expected.json";
  TestSupport::WriteFileBytes(expected, "{\"index\": " + TestSupport::JsonString(index) +
                                            ", \"name\": " + TestSupport::JsonString(name) +
                                            ", \"path\": " + TestSupport::JsonString(path) +
                                            ", \"creationDate\": " + TestSupport::JsonString(created) +
                                            ", \"dataType\": \"16-Bit\"}\n");
  std::string verdict;
  EXPECT_EQ(RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(Script("library_index_check.py")) + " " +
                           Quote(expected.string()) + " 2>&1",
                       &verdict),
            0)
      << verdict;
  EXPECT_EQ(verdict, "ok\n");

  // A new engine process on the same home lists the entry and finds it by
  // its path.
  const TestSupport::ChildRun child =
      TestSupport::RunChildProcess(VOXMIRA_LIBRARY_CHILD, {path}, Environment(), m_dir / "child.out",
                                   m_dir / "child.err", std::chrono::seconds(60));
  ASSERT_TRUE(child.spawned);
  ASSERT_FALSE(child.hung);
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.out << child.err;
  const std::string entry = name + "\t" + path + "\t" + created + "\t16-Bit\tlocal";
  EXPECT_EQ(child.out, "listed\t" + entry + "\nfound\t" + entry + "\n") << child.err;
}

}  // namespace
}  // namespace DriverTest
