#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "platform/threadid.h"
#include "profileroverlay.h"
#include "taskmanager/serialtaskqueue.h"
#include "waiting.h"

using TaskTests::Eventually;
using TaskTests::Gate;

namespace {

std::function<void()>* Job(std::function<void()> job) { return new std::function<void()>(std::move(job)); }

}  // namespace

TEST(SerialTaskQueue, RunsJobsOneAtATimeInTheOrderQueued) {
  SerialTaskQueue queue;
  constexpr int k_jobs = 5000;
  std::atomic<bool> running{false};
  std::atomic<int> overlaps{0};
  std::vector<int> order;  // unguarded on purpose: only serial jobs touch it
  for (int i = 0; i < k_jobs; ++i) {
    queue.AddJob(Job([&, i] {
      if (running.exchange(true)) ++overlaps;
      order.push_back(i);
      if (i % 512 == 0) std::this_thread::yield();
      running = false;
    }));
  }
  queue.WaitForAll();
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(k_jobs));
  for (int i = 0; i < k_jobs; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialTaskQueue, KeepsEachProducersOrderWhenSeveralQueueAtOnce) {
  SerialTaskQueue queue;
  constexpr int k_producers = 4;
  constexpr int k_jobs = 2000;
  std::vector<std::vector<int>> seen(k_producers);  // touched only by jobs
  std::vector<std::thread> producers;
  for (int p = 0; p < k_producers; ++p) {
    producers.emplace_back([&queue, &seen, p] {
      for (int i = 0; i < k_jobs; ++i) queue.AddJob(Job([&seen, p, i] { seen[static_cast<std::size_t>(p)].push_back(i); }));
    });
  }
  for (std::thread& producer : producers) producer.join();
  queue.WaitForAll();
  for (int p = 0; p < k_producers; ++p) {
    const std::vector<int>& list = seen[static_cast<std::size_t>(p)];
    ASSERT_EQ(list.size(), static_cast<std::size_t>(k_jobs));
    for (int i = 0; i < k_jobs; ++i) ASSERT_EQ(list[static_cast<std::size_t>(i)], i);
  }
}

TEST(SerialTaskQueue, WaitForAllReturnsAfterTheLastJobHasRunAndBeenReleased) {
  SerialTaskQueue queue;
  for (int round = 0; round < 100; ++round) {
    std::vector<int> done;
    auto token = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i) {
      queue.AddJob(Job([&done, token, i] {
        std::this_thread::yield();
        done.push_back(i);
      }));
    }
    queue.WaitForAll();
    ASSERT_EQ(done, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(token.use_count(), 1);
  }
}

TEST(SerialTaskQueue, ReportsItsWorkerAndItsState) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  SerialTaskQueue queue;
  const std::vector<std::uint32_t> ids = queue.GetThreadIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_NE(ids[0], Platform::CurrentThreadId());
  overlay.SetThreadState(ids[0], 2);
  std::uint32_t seenId = 0;
  std::uint8_t seenState = 255;
  queue.AddJob(Job([&] {
    seenId = Platform::CurrentThreadId();
    seenState = ProfilerOverlay::Instance().GetThreadState(seenId);
  }));
  queue.WaitForAll();
  EXPECT_EQ(seenId, ids[0]);
  EXPECT_EQ(seenState, 1);
  EXPECT_EQ(overlay.GetThreadState(ids[0]), 0);
}

TEST(SerialTaskQueue, StopDropsQueuedJobsAndEndsTheQueueForGood) {
  SerialTaskQueue queue;
  Gate gate;
  std::atomic<bool> runningFinished{false};
  std::atomic<int> laterRuns{0};
  auto token = std::make_shared<int>(0);
  queue.AddJob(Job([&] {
    gate.Pass();
    runningFinished = true;
  }));
  gate.WaitForArrivals(1);
  for (int i = 0; i < 100; ++i) queue.AddJob(Job([&laterRuns, token] { ++laterRuns; }));
  std::thread stopper([&queue] { queue.Stop(); });
  Eventually([&token] { return token.use_count() == 1; });
  gate.Open();
  stopper.join();
  EXPECT_TRUE(runningFinished);
  EXPECT_EQ(laterRuns.load(), 0);
  EXPECT_TRUE(queue.GetThreadIds().empty());

  // A job queued after the stop can never run: it is released at once and
  // waiting does not hang on it.
  queue.AddJob(Job([&laterRuns, token] { ++laterRuns; }));
  EXPECT_EQ(token.use_count(), 1);
  TaskTests::FinishesInTime("WaitForAll on a stopped queue", [&queue] { queue.WaitForAll(); });
  queue.Stop();  // again: nothing left to stop
  EXPECT_EQ(laterRuns.load(), 0);
}

TEST(SerialTaskQueue, StopOnItsOwnWorkerEndsTheQueueAfterThatJob) {
  SerialTaskQueue queue;
  std::atomic<int> runs{0};
  std::atomic<bool> stopReturned{false};
  queue.AddJob(Job([&] {
    queue.Stop();
    stopReturned = true;
  }));
  queue.AddJob(Job([&runs] { ++runs; }));
  Eventually([&stopReturned] { return stopReturned.load(); });
  queue.AddJob(Job([&runs] { ++runs; }));
  queue.WaitForAll();
  EXPECT_EQ(runs.load(), 0);
  // The destructor joins the finished worker.
}

TEST(SerialTaskQueue, WaitForAllOnItsOwnWorkerThrows) {
  SerialTaskQueue queue;
  std::atomic<bool> threw{false};
  queue.AddJob(Job([&] {
    try {
      queue.WaitForAll();
    } catch (const std::system_error& error) {
      threw = error.code() == std::errc::resource_deadlock_would_occur;
    }
  }));
  queue.WaitForAll();
  EXPECT_TRUE(threw);
}

TEST(SerialTaskQueue, AQueueDestroyedByItsOwnJobEndsCleanly) {
  struct Owner {
    std::unique_ptr<SerialTaskQueue> queue = std::make_unique<SerialTaskQueue>();
    std::atomic<bool>* destroyed = nullptr;
    ~Owner() {
      queue.reset();
      *destroyed = true;
    }
  };
  std::atomic<bool> destroyed{false};
  std::atomic<int> laterRuns{0};
  Gate gate;
  {
    auto owner = std::make_shared<Owner>();
    owner->destroyed = &destroyed;
    owner->queue->AddJob(Job([owner, &gate] { gate.Pass(); }));
    owner->queue->AddJob(Job([&laterRuns] { ++laterRuns; }));
    gate.WaitForArrivals(1);
    owner.reset();
    gate.Open();
  }
  Eventually([&destroyed] { return destroyed.load(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(laterRuns.load(), 0) << "the queued job must be dropped by the stop";
}

TEST(SerialTaskQueue, AThrowingJobIsLoggedAndTheQueueGoesOn) {
  ASSERT_EQ(LoggingFunc, &ProfilerOverlay::AddLog);
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  SerialTaskQueue queue;
  std::vector<int> order;
  queue.AddJob(Job([&order] { order.push_back(0); }));
  queue.AddJob(Job([] { throw std::runtime_error("serial failure"); }));
  queue.AddJob(Job([] { throw 7; }));
  queue.AddJob(new std::function<void()>());
  queue.AddJob(Job([&order] { order.push_back(1); }));
  queue.WaitForAll();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  const std::string log = overlay.GetLogText();
  EXPECT_NE(log.find("E: serial failure\nFile:"), std::string::npos) << log;
  EXPECT_NE(log.find("E: unknown exception\nFile:"), std::string::npos) << log;
  EXPECT_NE(log.find("E: bad_function_call\nFile:"), std::string::npos) << log;
  overlay.ClearLog();
}
