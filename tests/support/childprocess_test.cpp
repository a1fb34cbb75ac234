// The forked child runner refuses while other threads run (the child
// would keep any lock that thread held, a hang once in some hundred runs)
// and runs again once the thread is gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/childprocess.h"

namespace {

TEST(RunForked, RefusesWhileOtherThreadsRunAndForksOnceTheyEnded) {
  std::mutex lock;
  std::condition_variable woken;
  bool done = false;
  auto wait = [&] {
    std::unique_lock<std::mutex> hold(lock);
    woken.wait(hold, [&] { return done; });
  };
  std::thread first(wait);
  std::thread second(wait);
  bool ran = false;
  const TestSupport::ForkRun refused = TestSupport::RunForked([&] {
    ran = true;
    return 0;
  }, 10);
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  woken.notify_all();
  first.join();
  second.join();
  EXPECT_FALSE(refused.forked);
  EXPECT_FALSE(ran);
  EXPECT_EQ(refused.otherThreads, 2);
  EXPECT_EQ(refused.Describe(), "not forked: 2 other thread(s) ran, whose locks the child could inherit held");

  const TestSupport::ForkRun run = TestSupport::RunForked([] { return 7; }, 10);
  EXPECT_TRUE(run.forked && run.exited) << run.Describe();
  EXPECT_EQ(run.code, 7);
}

}  // namespace
