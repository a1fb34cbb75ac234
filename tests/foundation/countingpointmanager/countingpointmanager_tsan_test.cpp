// Automatic counting sets the draw-pending flag from its workers while the
// frame thread commits and discards pending points, which clear the flag:
// the flag's mutex is the manager's only lock, and TSan watches it here.
#include <atomic>
#include <thread>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingpointmanager.h"

namespace {

TEST(CountingPointManagerThreads, TheDrawPendingFlagIsSetFromAWorkerWhileTheFrameThreadCommits) {
  CountingPointManager manager;
  std::atomic<bool> done{false};
  std::atomic<int> sets{0};
  std::thread worker([&] {
    while (!done.load()) {
      manager.SetDrawTempPoints(true);
      (void)manager.GetDrawTempPoints();
      sets.fetch_add(1);
    }
  });
  // Let the worker run before the frames begin.
  while (sets.load() == 0) std::this_thread::yield();
  for (int frame = 0; frame < 2000; ++frame) {
    manager.InsertTempPoints({glm::vec3(static_cast<float>(frame))}, glm::vec3(0.0f), glm::vec3(1e6f));
    manager.ClearTempPoints(frame % 2 == 0);
    (void)manager.GetDrawTempPoints();
  }
  done.store(true);
  worker.join();
  EXPECT_EQ(manager.GetTotalCount(), 1000);
  EXPECT_EQ(manager.GetTempPointCount(), 0);
  // The last word is the frame thread's once the worker has stopped.
  manager.ClearTempPoints(true);
  EXPECT_FALSE(manager.GetDrawTempPoints());
}

}  // namespace
