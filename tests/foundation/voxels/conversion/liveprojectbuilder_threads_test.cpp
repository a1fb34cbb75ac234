// The live project builder's threads under ThreadSanitizer: Update on the
// test's (frame) thread copies time points and queues conversions while a
// loader thread reads blocks of the same project as the octree driver's
// loader does, both the store's queued reads and its synchronous ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

class LiveBuilderThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    fs::create_directories(m_dir.Path() / "projects");
    fs::create_directories(Live());
  }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  fs::path Live() const { return m_dir.Path() / "live"; }

  void Write(int first, int last) {
    std::string command = std::string(VOXMIRA_PYTHON) + " " +
                          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/live_feed.py") + " write uint16 8 6 3";
    for (int i = first; i <= last; ++i) {
      command += " " + ShellQuote((Live() / ("img" + std::to_string(i) + ".tif")).string()) + " " +
                 std::to_string(i + 1);
    }
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  }

  TestSupport::TempDir m_dir;
};

TEST_F(LiveBuilderThreadsTest, UpdateCopiesAndConvertsWhileALoaderReads) {
  {
    ProjectIO::Project created = ProjectIO::CreateProject(m_dir.Path() / "projects", "threads");
    created.SetLiveAcquisitionDirectory(Live().string());
    created.SetLiveFilesPerImage(1);
    LiveProjectBuilder first(created, nullptr);
    Write(0, 0);
    first.Update();
    TaskManager::GetInstance()->WaitForAll();
    ASSERT_EQ(created.GetFrameCount(), 1);
  }
  ProjectIO::Project project = ProjectIO::OpenProject(m_dir.Path() / "projects" / "threads");
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  LiveProjectBuilder builder(project, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread loader([&] {
    ProjectIO::Project handle = project;
    while (!stop.load()) {
      const int frames = handle.GetFrameCount();
      for (int frame = 0; frame < frames; ++frame) {
        handle.GetBlock(frame, 0, true);
        const Raster block = handle.GetBlockSynchronous(frame, 0, handle.GetReserver().MakeReservation(2048), false);
        if (block.Valid()) reads.fetch_add(1);
      }
    }
  });

  // Three groups at once (two copies and a conversion), then one more.
  Write(1, 3);
  while (project.GetFrameCount() < 4) builder.Update();
  TaskManager::GetInstance()->WaitForAll();
  Write(4, 4);
  while (project.GetFrameCount() < 5) builder.Update();
  TaskManager::GetInstance()->WaitForAll();
  // The loader has read the newest frame too.
  const long before = reads.load();
  while (reads.load() < before + 5) std::this_thread::yield();
  stop.store(true);
  loader.join();

  EXPECT_EQ(project.GetFrameCount(), 5);
  EXPECT_EQ(builder.GetDroppedFramesCount(), 2);
  EXPECT_GE(builder.GetLastFrameSeconds(), 0.0f);
}

}  // namespace
