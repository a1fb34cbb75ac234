// The forced high-resolution loop on the frame thread while the project
// store's readers, and a late reader of our own, ask the request predicates:
// the loop's finished bricks and the head of its list reach them only
// through the published view. Built and run under ThreadSanitizer (label
// tsan); a plain build checks that the capture completes.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controlledbackend.h"
#include "octreecasterfixture.h"

namespace {

class ForcedLoopThreadsTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  void SetUp() override {
    // The software rasteriser's own threads are not instrumented; keep it on
    // the calling thread so the sanitizer sees only our threads.
    setenv("LP_NUM_THREADS", "0", 0);
    OctreeDrawTest::SetUp();
  }
};

TEST_F(ForcedLoopThreadsTest, StoreReadersAskThePredicatesWhileTheForcedLoopDraws) {
  OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1).Close();
  auto backEnd = std::make_shared<OctreeTesting::ControlledBackEnd>();
  m_project = OctreeTesting::OpenOn(backEnd, m_dir.Path() / "octree", "octree");
  // Slow reads: the readers are busy through the whole loop.
  backEnd->SetDelay(std::chrono::milliseconds(3));
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  OctreeDriverTestAccess access(*m_driver);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    m_driver->SetForceHighRes(true);
    m_driver->Update();
    // The first update of each capture asks for the whole level, however
    // the capture before it ended.
    ASSERT_EQ(access.Requests().size(), 64u);
    std::vector<std::function<bool()>> predicates;
    for (const OctreeDriver::BlockRequest& request : access.Requests()) predicates.push_back(access.Predicate(request));

    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread late([&]() {
      while (!stop.load()) {
        for (const auto& predicate : predicates) {
          predicate();
          ++answers;
        }
        std::this_thread::yield();
      }
    });
    while (answers.load() == 0) std::this_thread::yield();
    TestSupport::LogCapture log;
    Draw();
    stop = true;
    late.join();
    EXPECT_TRUE(log.Has("64 blocks drawn for this frame so far; total of 64 blocks expected.")) << log.Text();
    EXPECT_FALSE(log.Has("left out")) << log.Text();
    // Off frees every brick: the next round streams them all again.
    m_driver->SetForceHighRes(false);
    EXPECT_EQ(access.LoadedCount(), 0u);
  }
}

}  // namespace
