// The release queue of GL names let go on workers: whatever any number of
// threads post while the frame thread drains is run exactly once, on the
// draining thread, oldest first per poster (TSan).
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vfframework/glreleasequeue.h"

namespace {

TEST(GLReleaseQueueTest, EveryPostRunsOnceOnTheDrainingThread) {
  VF::GLReleaseQueue::Drain();
  constexpr int k_threads = 4;
  constexpr int k_posts = 500;
  std::atomic<int> ran{0};
  std::atomic<bool> elsewhere{false};
  std::vector<int> last(k_threads, -1);
  std::atomic<bool> outOfOrder{false};
  const std::thread::id drainer = std::this_thread::get_id();
  std::vector<std::thread> posters;
  for (int t = 0; t < k_threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < k_posts; ++i) {
        VF::GLReleaseQueue::Post([&, t, i] {
          if (std::this_thread::get_id() != drainer) elsewhere.store(true);
          if (last[static_cast<std::size_t>(t)] >= i) outOfOrder.store(true);
          last[static_cast<std::size_t>(t)] = i;
          ran.fetch_add(1);
        });
      }
    });
  }
  std::size_t drained = 0;
  while (ran.load() < k_threads * k_posts) drained += VF::GLReleaseQueue::Drain();
  for (std::thread& poster : posters) poster.join();
  drained += VF::GLReleaseQueue::Drain();
  EXPECT_EQ(drained, static_cast<std::size_t>(k_threads * k_posts));
  EXPECT_EQ(ran.load(), k_threads * k_posts);
  EXPECT_FALSE(elsewhere.load());
  EXPECT_FALSE(outOfOrder.load());
  EXPECT_EQ(VF::GLReleaseQueue::GetPendingCount(), 0u);
}

}  // namespace
