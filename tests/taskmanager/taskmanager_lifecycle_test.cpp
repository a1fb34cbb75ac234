// Stopping and restarting the pool, and calls made from its own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "taskmanager/taskmanager.h"
#include "waiting.h"

using TaskTests::Eventually;
using TaskTests::FinishesInTime;
using TaskTests::Gate;

namespace {

Task* Work(std::function<void()> work) { return new Task(std::move(work)); }

}  // namespace

TEST(TaskManagerStop, DropsPendingAndFinishedTasksAndLetsTheRunningOneFinish) {
  TaskManager pool;
  pool.Start(1);
  std::atomic<int> callbacks{0};
  // A finished task waiting for its callback.
  pool.AddTask(new Task([&callbacks](Task::Callback& completion) { completion = [&callbacks] { ++callbacks; }; }));
  pool.WaitForAll();

  Gate gate;
  std::atomic<bool> runningFinished{false};
  pool.AddTask(new Task([&](Task::Callback& completion) {
    gate.Pass();
    runningFinished = true;
    completion = [&callbacks] { ++callbacks; };
  }));
  gate.WaitForArrivals(1);
  std::atomic<int> pendingRuns{0};
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 100; ++i) pool.AddTask(Work([&pendingRuns, token] { ++pendingRuns; }));

  std::thread stopper([&pool] { pool.Stop(); });
  // Stop drops the pending tasks before it waits for the running one.
  Eventually([&token] { return token.use_count() == 1; });
  gate.Open();
  stopper.join();

  EXPECT_TRUE(runningFinished);
  EXPECT_EQ(pendingRuns.load(), 0);
  EXPECT_TRUE(pool.GetThreadIds().empty());
  pool.ProcessCallbacks();
  EXPECT_EQ(callbacks.load(), 0) << "callbacks of dropped tasks ran";
}

TEST(TaskManagerStop, TasksQueuedAfterAStopWaitForStart) {
  TaskManager pool;
  pool.Stop();
  std::atomic<int> runs{0};
  for (int i = 0; i < 10; ++i) pool.AddTask(Work([&runs] { ++runs; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), 0);
  pool.Stop();  // no workers: leaves the pending tasks in place
  pool.Start(2);
  EXPECT_EQ(pool.GetThreadIds().size(), 2u);
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), 10);
}

TEST(TaskManagerStop, MainThreadJobsSurviveAStop) {
  TaskManager pool;
  int jobs = 0;
  pool.AddMainThreadJob(new std::function<void()>([&jobs] { ++jobs; }));
  pool.Stop();
  pool.ProcessCallbacks();
  EXPECT_EQ(jobs, 1);
}

TEST(TaskManagerStop, StartWithZeroWorkersLeavesThePoolIdle) {
  TaskManager pool;
  pool.Start(0);
  EXPECT_TRUE(pool.GetThreadIds().empty());
  std::atomic<int> runs{0};
  pool.AddTask(Work([&runs] { ++runs; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runs.load(), 0);
  pool.Start(1);
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), 1);
}

TEST(TaskManagerStart, RestartingLosesNoQueuedTask) {
  // Start right after queuing: tasks that no worker has taken yet must be run
  // (by the old or the new workers), not dropped by the restart.
  TaskManager pool;
  pool.Start(2);
  std::atomic<int> runs{0};
  constexpr int k_rounds = 50;
  constexpr int k_tasks = 20;
  for (int round = 0; round < k_rounds; ++round) {
    for (int i = 0; i < k_tasks; ++i) pool.AddTask(Work([&runs] { ++runs; }));
    pool.Start(1 + round % 3);
  }
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), k_rounds * k_tasks);
}

TEST(TaskManagerStart, RestartsWithTheRequestedWorkerCountAfterRunningWork) {
  TaskManager pool;
  for (int count : {3, 1, 5, 2}) {
    std::atomic<int> runs{0};
    for (int i = 0; i < 200; ++i) pool.AddTask(Work([&runs] { ++runs; }));
    pool.Start(count);
    EXPECT_EQ(runs.load(), 200) << "Start returned before the queued work was done";
    const std::vector<std::uint32_t> ids = pool.GetThreadIds();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
  }
}

TEST(TaskManagerOwnWorker, StopStartAndWaitForAllFromATaskThrowAndChangeNothing) {
  TaskManager pool;
  pool.Start(2);
  std::vector<std::errc> codes;  // written by the one task, read after WaitForAll
  std::vector<bool> threw;
  pool.AddTask(Work([&] {
    for (int call = 0; call < 3; ++call) {
      try {
        if (call == 0) pool.Stop();
        if (call == 1) pool.Start(4);
        if (call == 2) pool.WaitForAll();
        threw.push_back(false);
      } catch (const std::system_error& error) {
        threw.push_back(true);
        codes.push_back(static_cast<std::errc>(error.code().value()));
      }
    }
  }));
  pool.WaitForAll();
  ASSERT_EQ(threw, (std::vector<bool>{true, true, true}));
  for (std::errc code : codes) EXPECT_EQ(code, std::errc::resource_deadlock_would_occur);
  EXPECT_EQ(pool.GetThreadIds().size(), 2u);
  std::atomic<int> runs{0};
  for (int i = 0; i < 50; ++i) pool.AddTask(Work([&runs] { ++runs; }));
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), 50);
}

TEST(TaskManagerOwnWorker, APoolDestroyedByItsOwnTaskEndsCleanly) {
  // The owner's last reference lives in a task's capture, so the pool's
  // destructor runs on one of the pool's workers.
  struct Owner {
    std::unique_ptr<TaskManager> pool = std::make_unique<TaskManager>();
    std::atomic<bool>* destroyed = nullptr;
    ~Owner() {
      pool.reset();
      *destroyed = true;
    }
  };
  std::atomic<bool> destroyed{false};
  std::atomic<int> otherRuns{0};
  Gate gate;  // outlives the task that passes it
  {
    auto owner = std::make_shared<Owner>();
    owner->destroyed = &destroyed;
    owner->pool->Start(3);
    TaskManager* pool = owner->pool.get();
    for (int i = 0; i < 20; ++i) pool->AddTask(Work([&otherRuns] { ++otherRuns; }));
    pool->AddTask(Work([owner, &gate] { gate.Pass(); }));
    gate.WaitForArrivals(1);
    owner.reset();
    gate.Open();
  }
  Eventually([&destroyed] { return destroyed.load(); });
  // Give the detached worker time to leave its loop while the sanitizers
  // watch.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(TaskManagerOwnWorker, ATaskMayQueueMoreTasksOnItsOwnPool) {
  TaskManager pool;
  pool.Start(2);
  std::atomic<int> runs{0};
  std::function<void(int)> spawn = [&](int depth) {
    ++runs;
    if (depth < 6) {
      pool.AddTask(Work([&spawn, depth] { spawn(depth + 1); }));
      pool.AddTaskFront(Work([&spawn, depth] { spawn(depth + 1); }));
    }
  };
  pool.AddTask(Work([&spawn] { spawn(0); }));
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), 127);
}

TEST(TaskManagerDestructor, StopsWithWorkStillQueued) {
  std::atomic<int> runs{0};
  auto token = std::make_shared<int>(0);
  FinishesInTime("destroying a busy pool", [&] {
    TaskManager pool;
    pool.Start(2);
    for (int i = 0; i < 5000; ++i) pool.AddTask(Work([&runs, token] { ++runs; }));
  });
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_LE(runs.load(), 5000);
}
