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
#include "support/swcmanagerprobe.h"
#include "support/testproject.h"
#include "taskmanager/taskmanager.h"

namespace {

SWCP::Graph OneVertex() {
  SWCP::Graph graph;
  graph.vertices.emplace_back(1, 2, 3.0, 4.0, 5.0, 0.5f);
  return graph;
}

class BaseProjectThreadsTest : public ProjectGlTest {
 protected:
  static long Count(const std::string& entry) {
    const std::vector<std::string> entries = ShellTrace::Entries();
    return static_cast<long>(std::count(entries.begin(), entries.end(), entry));
  }
};

TEST_F(BaseProjectThreadsTest, FramesSwapOnlyBehindTheTask) {
  TestSupport::TestProject project(&m_core, false, true);
  SWCManagerProbe(*project.GetSWCManager()).Load(OneVertex());
  project.FadeBoundingBox();
  ShellTrace::Clear();
  int swaps = 0;
  GeometryRenderer* front = project.GetGrFront();
  for (int frame = 0; frame < 400; ++frame) {
    // The frame's own geometry goes to the front renderer only.
    project.GetGrFront()->AddVertex(glm::vec3(static_cast<float>(frame)), 0.01f, glm::ivec3(255));
    project.GetGrFront()->EndPoints();
    project.Update(0.004f);
    if (project.GetGrFront() != front) {
      ++swaps;
      // The front a swap brings is the task's (from the second swap on: the
      // first frame swaps before any task ran): it holds the skeleton's
      // sphere, kept as persistent through the frame's clearing.
      if (swaps > 1) ASSERT_EQ(project.GetGrFront()->GetSphereIndices().size(), 1u) << "swap " << swaps;
      if (swaps > 1)
        EXPECT_EQ(project.GetGrFront()->GetVertices()[project.GetGrFront()->GetSphereIndices()[0]].position,
                  glm::vec3(3.0f, 4.0f, 5.0f));
    }
    front = project.GetGrFront();
  }
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_GE(swaps, 1);
  // One task per swap, each run once.
  EXPECT_EQ(Count("PDBManager::Update"), swaps);
}

TEST_F(BaseProjectThreadsTest, AProjectDestroyedWithItsTaskQueuedLeavesTheRendererAlone) {
  TaskManager::GetInstance()->Start(0);
  auto project = std::make_unique<TestSupport::TestProject>(&m_core, false, true);
  project->Update(0.016f);
  const std::weak_ptr<SWCManager> skeletons = BaseProjectProbe::SWCManagerLife(*project);
  SWCManagerProbe(*project->GetSWCManager()).Load(OneVertex());
  // A mark the task would clear away with the frame's geometry.
  const std::shared_ptr<GeometryRenderer> back = BaseProjectProbe::BackRenderer(*project);
  back->AddVertex(glm::vec3(-1.0f), 0.5f, glm::ivec3(1, 2, 3));
  back->EndPoints();
  ShellTrace::Clear();
  project.reset();
  EXPECT_FALSE(skeletons.expired()) << "the queued task holds a copy";
  TaskManager::GetInstance()->Start(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_EQ(back->GetPointIndices().size(), 1u) << "the task left the renderer alone";
  EXPECT_TRUE(back->GetSphereIndices().empty()) << "no skeleton drawn";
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
  EXPECT_LE(Count("PDBManager::Update"), 40);
  EXPECT_EQ(std::count_if(skeletons.begin(), skeletons.end(), [](const auto& s) { return s.expired(); }), 40);
}

}  // namespace
