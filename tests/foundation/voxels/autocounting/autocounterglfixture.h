#pragma once
// The automatic counter over a real octree driver in a real context: a blob
// project of autocountertestkit.h opened through the store, its bricks
// streamed onto the GPU as a view of the whole volume needs them, a
// counting-point manager and a pool that hands work back one item per call,
// as the project's own pool does.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "autocountertestkit.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/octreecasterfixture.h"
#include "support/settingsscope.h"
#include "taskmanager/singlesteptaskmanager.h"

namespace AutoCountTesting {

class CounterGlTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  // Long enough for a whole count of 64 tiles on a software renderer.
  static constexpr std::chrono::seconds k_runBudget{120};

  void SetUp() override {
    OctreeDrawTest::SetUp();
    if (HasFatalFailure()) return;
    m_points = std::make_unique<CountingPointManager>();
    // The manager's constructor puts the channel back to 0; the counting
    // settings come after it.
    m_variables.SetInt("autoCountChn", 0);
    m_variables.SetFloat("autoCountKernel", 8.0f);
    m_variables.SetBool("autoCountUseLowRes", false);
    m_variables.SetBool("showLastCountResult", true);
  }
  void TearDown() override {
    m_tasks.reset();
    m_points.reset();
    OctreeDrawTest::TearDown();
  }

  // Opens `project` and streams its bricks until the view is complete;
  // with `maxLevel` 1 only the root is ever streamed.
  void OpenBlobs(const BlobProject& project, int maxLevel = 0) {
    // The base fixture puts "maxLevel" back.
    ConfigManager::m_variables.SetInt("maxLevel", maxLevel);
    m_project = ProjectIO::OpenProject(project.folder);
    ASSERT_EQ(m_project.GetBlockSize(), glm::ivec3(project.block)) << project.folder;
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
    Settle();
  }

  // Whether node's brick holds its data on the GPU.
  bool Resident(int node) {
    OctreeDriver::BrickSlot* slot = m_driver->GetNodeByID(node);
    return slot != nullptr && slot->texture.HasData();
  }

  // A pool of `workers` threads for the counter's tasks.
  void StartWorkers(int workers) { m_tasks = std::make_unique<SingleStepTaskManager>(workers); }

  std::shared_ptr<AutoCounterDisField> MakeCounter(bool async, float threshold,
                                                   const glm::vec3& regionMin = glm::vec3(0.0f),
                                                   const glm::vec3& regionMax = glm::vec3(0.0f)) {
    if (m_tasks == nullptr) StartWorkers(3);
    return std::make_shared<AutoCounterDisField>(m_driver.get(), m_points.get(), m_tasks.get(),
                                                 CountingGeometryOf(m_project), regionMin, regionMax, threshold,
                                                 async);
  }

  // Hands back work, as frames do, until the run has drawn its points or
  // the budget is spent; `eachCall` runs after every hand-back.
  ::testing::AssertionResult FinishRun(const std::function<void()>& eachCall = {}) {
    const auto deadline = std::chrono::steady_clock::now() + k_runBudget;
    while (!m_points->GetDrawTempPoints()) {
      if (std::chrono::steady_clock::now() > deadline)
        return ::testing::AssertionFailure() << "the run had not finished after " << k_runBudget.count() << " s";
      m_tasks->ProcessCallbacks();
      if (eachCall) eachCall();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ::testing::AssertionSuccess();
  }

  // One voxel of the finest level per axis.
  glm::vec3 OneVoxel() { return m_project.GetVoxelSize() * 1.0001f; }

  TestSupport::SettingsScope m_variables;
  std::unique_ptr<CountingPointManager> m_points;
  std::unique_ptr<SingleStepTaskManager> m_tasks;
};

}  // namespace AutoCountTesting
