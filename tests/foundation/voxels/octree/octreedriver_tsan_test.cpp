// The octree driver's request predicates run on the project store's reader
// threads while the frame thread moves the view, the cut planes and the ROI
// and updates. Built and run under ThreadSanitizer (label tsan); a plain
// build checks what the predicates answer.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "support/sessioncore.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/glcontext.h"
#include "support/testfiles.h"

namespace {

class OctreePredicateThreadsTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    // The software rasteriser's own threads are not instrumented; keep it on
    // the calling thread so the sanitizer sees only our threads.
    setenv("LP_NUM_THREADS", "0", 0);
    GlTest::SetUp();
    m_savedFallback = ConfigManager::m_variables.GetInt("fallbackVideoMemoryMB");
    m_savedMaxLevel = ConfigManager::m_variables.GetInt("maxLevel");
    m_savedBlockStop = ConfigManager::m_variables.GetFloat("blockStop");
    m_savedOutline = ConfigManager::m_variables.GetBool("showSubBoundBoxs");
    ConfigManager::m_variables.SetBool("showSubBoundBoxs", false);
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", 64);
    ConfigManager::m_variables.SetInt("maxLevel", 0);
    ConfigManager::m_variables.SetFloat("blockStop", 1.0f);
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetPixelsPerRadian(80.0f);
  }
  void TearDown() override {
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", m_savedFallback);
    ConfigManager::m_variables.SetInt("maxLevel", m_savedMaxLevel);
    ConfigManager::m_variables.SetFloat("blockStop", m_savedBlockStop);
    ConfigManager::m_variables.SetBool("showSubBoundBoxs", m_savedOutline);
    GlTest::TearDown();
  }

  TestSupport::TempDir m_dir;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  VF::Camera m_camera;
  int m_savedFallback = 0;
  int m_savedMaxLevel = 0;
  float m_savedBlockStop = 0.0f;
  bool m_savedOutline = false;
};

TEST_F(OctreePredicateThreadsTest, StoreReadersAskThePredicatesWhileTheFrameThreadUpdates) {
  ProjectIO::Project project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(16), 3, 1);
  ASSERT_EQ(project.GetPyramidHeight(), 3);
  // A store cache of a few blocks keeps its readers busy for the whole run.
  project.SetCacheSize(16 * 8192);
  auto driver = std::make_unique<OctreeDriver>();
  driver->Init(project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  driver->SetUseFakeHeadPosition(true);
  OctreeDriverTestAccess access(*driver);

  // Predicates of requests the driver made, asked by an extra thread as
  // well, as a reader that is late would.
  std::mutex collectedMutex;
  std::vector<std::function<bool()>> collected;
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::thread asker([&]() {
    while (!stop.load()) {
      std::vector<std::function<bool()>> copy;
      {
        std::lock_guard<std::mutex> lock(collectedMutex);
        copy = collected;
      }
      for (const auto& predicate : copy) {
        predicate();
        ++answers;
      }
      std::this_thread::yield();
    }
  });

  for (int step = 0; step < 120; ++step) {
    const float angle = static_cast<float>(step) * 0.15f;
    const float radius = 0.4f + 2.5f * static_cast<float>(step % 40) / 40.0f;
    const glm::vec3 eye(radius * std::cos(angle), 0.3f * std::sin(angle * 0.7f), radius * std::sin(angle));
    m_camera.SetEye(eye);
    m_camera.LookAt(glm::vec3(-eye.z, 0.0f, eye.x) * 0.3f);
    m_camera.Update();
    driver->SetFakeHeadPosition(eye);
    access.SetCutPlanes({glm::vec4(std::cos(angle), 0.0f, std::sin(angle), 0.5f)}, step % 3);
    if (step % 7 == 0) driver->SetRoi(glm::vec3(-0.5f), glm::vec3(0.5f, 0.2f, 0.8f));
    access.TakeView(m_camera, eye);
    driver->Update();
    {
      std::lock_guard<std::mutex> lock(collectedMutex);
      for (const OctreeDriver::BlockRequest& request : access.Requests()) {
        if (collected.size() < 64) collected.push_back(access.Predicate(request));
      }
    }
    if (step % 10 == 0) driver->ClearCache();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  asker.join();
  EXPECT_GT(answers.load(), 0);

  // A predicate outlives the driver and still answers from the last view.
  std::function<bool()> late;
  if (!access.Requests().empty()) late = access.Predicate(access.Requests().front());
  driver.reset();
  if (late) late();
  project.Close();
}

TEST_F(OctreePredicateThreadsTest, APredicateFollowsTheViewOfTheLatestUpdate) {
  ProjectIO::Project project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(16), 3, 1);
  OctreeDriver driver;
  driver.Init(project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  driver.SetUseFakeHeadPosition(true);
  OctreeDriverTestAccess access(driver);
  const glm::vec3 eye(0.0f, 0.0f, 3.0f);
  m_camera.SetEye(eye);
  m_camera.LookAt(glm::vec3(0.0f));
  m_camera.Update();
  driver.SetFakeHeadPosition(eye);
  access.TakeView(m_camera, eye);
  driver.Update();
  ASSERT_FALSE(access.Requests().empty());
  const OctreeDriver::BlockRequest request = access.Requests().front();
  const std::function<bool()> predicate = access.Predicate(request);
  EXPECT_TRUE(predicate());
  // Turned away: the box of the request's parent leaves the view, and the
  // reader's next question is answered from the new view.
  m_camera.LookAt(glm::vec3(0.0f, 0.0f, 10.0f));
  m_camera.Update();
  access.TakeView(m_camera, eye);
  driver.Update();
  EXPECT_FALSE(predicate());
  project.Close();
}

TEST_F(OctreePredicateThreadsTest, CutPlanesAndForcedModeReachTheReadersOnlyThroughCopies) {
  ProjectIO::Project project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(16), 2, 1);
  auto driver = std::make_unique<OctreeDriver>();
  driver->Init(project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  driver->SetUseFakeHeadPosition(true);
  driver->SetForceHighRes(true);
  OctreeDriverTestAccess access(*driver);
  const glm::vec3 eye(0.3f, 0.2f, 3.0f);
  m_camera.SetEye(eye);
  m_camera.LookAt(glm::vec3(0.0f));
  m_camera.Update();
  driver->SetFakeHeadPosition(eye);
  access.TakeView(m_camera, eye);
  driver->Update();
  ASSERT_FALSE(access.Requests().empty());
  const std::vector<OctreeDriver::BlockRequest> requests = access.Requests();

  std::atomic<bool> stop{false};
  std::atomic<int> lists{0};
  std::atomic<int> rounds{0};
  std::thread reader([&]() {
    while (!stop.load()) {
      const std::vector<glm::vec4> planes = driver->GetCutPlaneList();
      if (planes.size() == 10) ++lists;
      for (const auto& request : requests) access.Predicate(request)();
      ++rounds;
      std::this_thread::yield();
    }
  });
  // On a loaded machine the reader may not be scheduled before the edits
  // end: wait for it to run, so that the two threads overlap.
  while (rounds.load() == 0) std::this_thread::yield();
  for (int step = 0; step < 200; ++step) {
    driver->SelectCutplaneIndex(step % 10);
    driver->SetCutPlaneObject(glm::vec4(1.0f, 0.0f, 0.0f, 0.5f + 0.01f * static_cast<float>(step)), false);
    if (step % 5 == 0) driver->RemoveCutplane(step % 3);
    if (step % 17 == 0) driver->ResetCutplane(false);
    access.SetDrawList({DrawItem{glm::vec3(-1.0f), glm::vec3(0.0f), requests[step % requests.size()].node}});
    access.SetFinishedBlocks({requests[(step + 1) % requests.size()].node});
    driver->Update();
  }
  const int before = rounds.load();
  while (rounds.load() < before + 2) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_GT(lists.load(), 0);

  // What the readers answer in forced mode: nothing while the list is
  // empty; the head of the list, and not once it is finished.
  driver->ResetCutplane(false);
  const int head = requests.front().node;
  access.SetDrawList({});
  access.SetFinishedBlocks({});
  driver->Update();
  EXPECT_FALSE(access.Predicate(requests.front())());
  access.SetDrawList({DrawItem{glm::vec3(-1.0f), glm::vec3(1.0f), head}});
  driver->Update();
  EXPECT_TRUE(access.Predicate(requests.front())());
  access.SetFinishedBlocks({head});
  driver->Update();
  EXPECT_FALSE(access.Predicate(requests.front())());
  driver->SetForceHighRes(false);
  driver.reset();
  project.Close();
}

}  // namespace
