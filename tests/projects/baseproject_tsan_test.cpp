// The geometry double buffer across threads: the frame thread swapping and
// drawing while the shared pool's worker fills the back renderer, and
// projects destroyed with their geometry task queued or running.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "misc/coretrace.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectgltest.h"
#include "support/baseprojectprobe.h"
#include "support/testproject.h"
#include "taskmanager/taskmanager.h"

namespace {

class BaseProjectThreadsTest : public ProjectGlTest {
 protected:
  static long Count(const std::string& entry) {
    const std::vector<std::string> entries = ShellTrace::Entries();
    return static_cast<long>(std::count(entries.begin(), entries.end(), entry));
  }
};

TEST_F(BaseProjectThreadsTest, FramesSwapOnlyBehindTheTask) {
  TestSupport::TestProject project(&m_core, false, true);
  project.FadeBoundingBox();
  ShellTrace::Clear();
  int swaps = 0;
  GeometryRenderer* front = project.GetGrFront();
  for (int frame = 0; frame < 400; ++frame) {
    // The frame's own geometry goes to the front renderer only.
    project.GetGrFront()->AddVertex(glm::vec3(static_cast<float>(frame)), 0.01f, glm::ivec3(255));
    project.GetGrFront()->EndPoints();
    project.Update(0.004f);
    if (project.GetGrFront() != front) ++swaps;
    front = project.GetGrFront();
  }
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_GE(swaps, 1);
  // One task per swap, each run once.
  EXPECT_EQ(Count("SWCManager::Update"), swaps);
  EXPECT_EQ(Count("PDBManager::Update"), swaps);
}

TEST_F(BaseProjectThreadsTest, AProjectDestroyedWithItsTaskQueuedLeavesTheRendererAlone) {
  TaskManager::GetInstance()->Start(0);
  auto project = std::make_unique<TestSupport::TestProject>(&m_core, false, true);
  project->Update(0.016f);
  const std::weak_ptr<SWCManager> skeletons = BaseProjectProbe::SWCManagerLife(*project);
  ShellTrace::Clear();
  project.reset();
  EXPECT_FALSE(skeletons.expired()) << "the queued task holds a copy";
  TaskManager::GetInstance()->Start(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_EQ(Count("SWCManager::Update"), 0);
  EXPECT_EQ(Count("PDBManager::Update"), 0);
  EXPECT_TRUE(skeletons.expired()) << "the task's copy is the last one and goes with it";
}

TEST_F(BaseProjectThreadsTest, ProjectsDestroyedWhileTheirTasksRun) {
  ShellTrace::Clear();
  std::vector<std::weak_ptr<SWCManager>> skeletons;
  for (int i = 0; i < 40; ++i) {
    auto project = std::make_unique<TestSupport::TestProject>(&m_core, i % 2 == 1, true);
    skeletons.push_back(BaseProjectProbe::SWCManagerLife(*project));
    project->Update(0.016f);
    if (i % 3 == 0) std::this_thread::yield();
    project.reset();
  }
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_LE(Count("SWCManager::Update"), 40);
  EXPECT_EQ(std::count_if(skeletons.begin(), skeletons.end(), [](const auto& s) { return s.expired(); }), 40);
}

}  // namespace
