// The pool's everyday paths: many producers, hand-back to the processing
// thread, queue order, clearing, waiting, failing work and thread states.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "platform/threadid.h"
#include "profileroverlay.h"
#include "taskmanager/taskmanager.h"
#include "waiting.h"

using TaskTests::Eventually;
using TaskTests::FinishesInTime;
using TaskTests::Gate;

namespace {

Task* Work(std::function<void()> work) { return new Task(std::move(work)); }

// The work runs before the completion is assigned, so work that throws leaves the completion
// unset. The completion is a copy because the lambda isn't mutable and its captures are const.
Task* WorkThenCallback(std::function<void()> work, std::function<void()> callback) {
  return new Task([work = std::move(work), callback = std::move(callback)](Task::Callback& completion) {
    work();
    completion = callback;
  });
}

}  // namespace

TEST(TaskManager, DefaultWorkerCountLeavesOneHardwareThreadFree) {
  struct Case {
    unsigned hardwareThreads;
    int workers;
  };
  // The count is hardware threads minus one with a floor of one: 8 gives 7, while 0, 1 and 2 all
  // give 1. std::thread::hardware_concurrency may return 0 when it can't tell, so 0 is a real
  // input.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 7}, {64, 63}};
  for (const Case& c : cases) {
    EXPECT_EQ(TaskManager::DefaultWorkerCount(c.hardwareThreads), c.workers) << c.hardwareThreads;
  }
}

TEST(TaskManager, ANewPoolStartsItsWorkersAtOnce) {
  TaskManager pool;
  // No Start call comes first, so these ids belong to workers the constructor launched.
  const std::vector<std::uint32_t> ids = pool.GetThreadIds();
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency())));
  const std::set<std::uint32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(distinct.count(Platform::CurrentThreadId()), 0u);
}

TEST(TaskManager, TheSharedPoolIsOneObject) {
  TaskManager* shared = TaskManager::GetInstance();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, TaskManager::GetInstance());
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) shared->AddTask(Work([&runs] { ++runs; }));
  // The tasks hold a reference to the local counter, so they must be finished before this test
  // returns; the shared pool itself lives on.
  shared->WaitForAll();
  EXPECT_EQ(runs.load(), 100);
}

TEST(TaskManager, EightProducersOfAHundredThousandTasksEachRunEveryTaskExactlyOnce) {
  constexpr int k_producers = 8;
  constexpr int k_perProducer = 100000;
  // One counter per task, because a single total would hide a lost task behind another that ran
  // twice.
  std::vector<std::atomic<std::uint8_t>> runs(k_producers * k_perProducer);
  TaskManager pool;
  pool.Start(4);
  std::vector<std::thread> producers;
  for (int p = 0; p < k_producers; ++p) {
    producers.emplace_back([&pool, &runs, p] {
      for (int i = 0; i < k_perProducer; ++i) {
        // The slot is looked up here and captured as a pointer by value, since i has moved on by
        // the time the task runs. Producer 2 with i = 5 owns slot 200005, so no two tasks share
        // one.
        std::atomic<std::uint8_t>* slot = &runs[static_cast<std::size_t>(p * k_perProducer + i)];
        // Every 7th task goes to the front, mixing both ends of the list.
        Task* task = Work([slot] { slot->fetch_add(1, std::memory_order_relaxed); });
        if (i % 7 == 0) {
          pool.AddTaskFront(task);
        } else {
          pool.AddTask(task);
        }
      }
    });
  }
  // Producers are joined first; otherwise WaitForAll could find the pool momentarily idle and
  // return while tasks are still being added.
  for (std::thread& producer : producers) producer.join();
  pool.WaitForAll();
  std::size_t wrong = 0;
  for (const auto& slot : runs) wrong += slot.load(std::memory_order_relaxed) != 1;
  EXPECT_EQ(wrong, 0u);
}

TEST(TaskManager, CompletionCallbacksRunOnlyOnTheProcessingThreadAndNeverEarly) {
  TaskManager pool;
  pool.Start(3);
  constexpr int k_tasks = 500;
  std::atomic<int> worked{0};
  std::vector<std::thread::id> callbackThreads;  // touched only by callbacks
  for (int i = 0; i < k_tasks; ++i) {
    pool.AddTask(WorkThenCallback([&worked] { ++worked; },
                                  [&callbackThreads] { callbackThreads.push_back(std::this_thread::get_id()); }));
  }
  // WaitForAll covers the work but not the callbacks, which stay queued until ProcessCallbacks is
  // called.
  pool.WaitForAll();
  EXPECT_EQ(worked.load(), k_tasks);
  EXPECT_TRUE(callbackThreads.empty()) << "a callback ran before ProcessCallbacks";
  pool.ProcessCallbacks();
  ASSERT_EQ(callbackThreads.size(), static_cast<std::size_t>(k_tasks));
  for (const std::thread::id& id : callbackThreads) EXPECT_EQ(id, std::this_thread::get_id());
  // A second call must find nothing left: the count stays at 500.
  pool.ProcessCallbacks();
  EXPECT_EQ(callbackThreads.size(), static_cast<std::size_t>(k_tasks));
}

TEST(TaskManager, AFrameThreadProcessingWhileWorkersFinishRunsEachCallbackOnceThere) {
  TaskManager pool;
  pool.Start(4);
  constexpr int k_tasks = 20000;
  std::atomic<bool> producing{true};
  int callbacks = 0;  // the frame thread's own counter
  bool wrongThread = false;
  std::thread frame([&] {
    while (producing) pool.ProcessCallbacks();
    // Callbacks of tasks that were still running when the loop ended are queued by the time
    // WaitForAll returns, so the one call after it picks up the rest.
    pool.WaitForAll();
    pool.ProcessCallbacks();
  });
  // Read before the join, after which get_id no longer names the thread. The callbacks take their
  // own copy.
  const std::thread::id frameId = frame.get_id();
  for (int i = 0; i < k_tasks; ++i) {
    pool.AddTask(WorkThenCallback([] {}, [&, frameId] {
      ++callbacks;
      if (std::this_thread::get_id() != frameId) wrongThread = true;
    }));
  }
  // Cleared only after the last AddTask, so the frame thread's final WaitForAll sees every task.
  producing = false;
  // The join orders the frame thread's writes before the checks below, which is why the counter
  // and flag can be plain variables.
  frame.join();
  EXPECT_EQ(callbacks, k_tasks);
  EXPECT_FALSE(wrongThread);
}

TEST(TaskManager, AddTaskFrontRunsBeforeEverythingQueuedEarlier) {
  TaskManager pool;
  pool.Start(1);
  Gate gate;
  std::vector<std::string> order;  // appended by the one worker only
  pool.AddTask(Work([&gate] { gate.Pass(); }));
  // Without this wait the worker could take "a" before the front tasks are queued, and the order
  // would depend on timing.
  gate.WaitForArrivals(1);  // the only worker is busy
  for (const char* name : {"a", "b", "c"}) pool.AddTask(Work([&order, name] { order.push_back(name); }));
  pool.AddTaskFront(Work([&order] { order.push_back("front1"); }));
  pool.AddTaskFront(Work([&order] { order.push_back("front2"); }));
  gate.Open();
  pool.WaitForAll();
  // Each front insertion goes ahead of the previous one, so front2 runs before front1, while the
  // ordinary tasks keep their order.
  EXPECT_EQ(order, (std::vector<std::string>{"front2", "front1", "a", "b", "c"}));
}

TEST(TaskManager, ClearPendingTasksDropsOnlyTasksNotStarted) {
  TaskManager pool;
  pool.Start(1);
  Gate gate;
  std::atomic<bool> runningFinished{false};
  std::atomic<int> pendingRuns{0};
  // Each pending task captures a copy, so the use count shows how many of those tasks are still
  // alive.
  auto token = std::make_shared<int>(0);
  pool.AddTask(Work([&] {
    gate.Pass();
    runningFinished = true;
  }));
  gate.WaitForArrivals(1);
  for (int i = 0; i < 50; ++i) pool.AddTask(Work([&pendingRuns, token] { ++pendingRuns; }));
  // 50 queued tasks plus the local pointer make 51. The gate is still closed, so none of them can
  // have run.
  EXPECT_EQ(token.use_count(), 51);
  pool.ClearPendingTasks();
  EXPECT_EQ(token.use_count(), 1) << "the dropped tasks must be destroyed";
  gate.Open();
  pool.WaitForAll();
  EXPECT_TRUE(runningFinished);
  EXPECT_EQ(pendingRuns.load(), 0);
  // The pool goes on taking work.
  pool.AddTask(Work([&pendingRuns] { ++pendingRuns; }));
  pool.WaitForAll();
  EXPECT_EQ(pendingRuns.load(), 1);
}

TEST(TaskManager, ClearPendingTasksReleasesAWaitForAllOnAPoolWithoutWorkers) {
  TaskManager pool;
  // With no workers the three tasks can't run, which leaves ClearPendingTasks as the only way to
  // release the waiter.
  pool.Stop();
  std::atomic<int> runs{0};
  for (int i = 0; i < 3; ++i) pool.AddTask(Work([&runs] { ++runs; }));
  std::thread waiter;
  std::atomic<bool> returned{false};
  waiter = std::thread([&] {
    pool.WaitForAll();
    returned = true;
  });
  // Gives the waiter time to block inside WaitForAll. A slow start can't fail the check below,
  // since returned stays false either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned) << "tasks are still pending";
  pool.ClearPendingTasks();
  Eventually([&] { return returned.load(); });
  waiter.join();
  EXPECT_EQ(runs.load(), 0);
}

TEST(TaskManager, WaitForAllReturnsOnlyWhenEveryTaskHasRunAndReleasedItsCaptures) {
  TaskManager pool;
  pool.Start(3);
  // Repeated to give the race between the last task's clean-up and the waiter's wake-up many
  // chances to show.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> done{0};
    auto token = std::make_shared<int>(round);
    for (int i = 0; i < 20; ++i) {
      pool.AddTask(Work([&done, token] {
        std::this_thread::yield();
        ++done;
      }));
    }
    pool.WaitForAll();
    ASSERT_EQ(done.load(), 20) << "round " << round;
    // Checked without polling: a worker that reported its task done before destroying it would
    // still hold a reference here.
    ASSERT_EQ(token.use_count(), 1) << "round " << round;
  }
}

TEST(TaskManager, AThrowingTaskIsLoggedAndThePoolKeepsWorking) {
  // The counts below read the overlay's log, so they depend on log output being routed there.
  ASSERT_EQ(LoggingFunc, &ProfilerOverlay::AddLog);
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  TaskManager pool;
  pool.Start(2);
  std::atomic<int> callbacks{0};
  // Each kind of failure, twice per worker, some with a completion set
  // before the throw: a failed task's completion must not run.
  for (int i = 0; i < 4; ++i) {
    pool.AddTask(Work([] { throw std::runtime_error("boom in task"); }));
    pool.AddTask(Work([] { throw 42; }));
    // An empty std::function throws std::bad_function_call when it is called.
    pool.AddTask(new Task(std::function<void()>()));
    pool.AddTask(new Task([&callbacks](Task::Callback& completion) {
      completion = [&callbacks] { ++callbacks; };
      throw std::logic_error("late failure");
    }));
  }
  pool.WaitForAll();
  const std::string log = overlay.GetLogText();
  auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // Logging takes no lock, so the lines of two workers may interleave; each
  // message is counted on its own.
  EXPECT_EQ(count("boom in task"), 4u) << log;
  // The thrown int isn't a std::exception, so it has no message to log.
  EXPECT_EQ(count("unknown exception"), 4u) << log;
  EXPECT_EQ(count("bad_function_call"), 4u) << log;
  EXPECT_EQ(count("late failure"), 4u) << log;
  // Four rounds of four failing tasks give 16 error entries.
  EXPECT_EQ(count("E: "), 16u) << log;
  EXPECT_EQ(count("workerguard.cpp\nline:"), 16u) << log;
  pool.ProcessCallbacks();
  EXPECT_EQ(callbacks.load(), 0);

  // The active count is right again: waiting and restarting return, and
  // the workers still run work.
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) pool.AddTask(Work([&runs] { ++runs; }));
  pool.WaitForAll();
  EXPECT_EQ(runs.load(), 100);
  FinishesInTime("Start after failures", [&pool] { pool.Start(2); });
  // Two rather than four: Start replaces the earlier workers instead of adding to them.
  EXPECT_EQ(pool.GetThreadIds().size(), 2u);
  // The overlay is shared by the whole process, so these entries would otherwise carry over into
  // later tests.
  overlay.ClearLog();
}

TEST(TaskManager, WorkersReportWorkingWhileATaskRunsAndWaitingAfterwards) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  TaskManager pool;
  pool.Start(1);
  const std::uint32_t worker = pool.GetThreadIds().at(0);
  overlay.SetThreadState(worker, 2);  // stale state that the worker must overwrite
  std::uint32_t seenId = 0;
  // Starts at a value other than the expected 1, so a task that never ran can't pass.
  std::uint8_t seenState = 255;
  pool.AddTask(Work([&] {
    seenId = Platform::CurrentThreadId();
    seenState = ProfilerOverlay::Instance().GetThreadState(seenId);
  }));
  pool.WaitForAll();
  EXPECT_EQ(seenId, worker);
  EXPECT_EQ(seenState, 1);
  // Read straight after WaitForAll, so the worker must have stored the waiting state before the
  // waiter is released.
  EXPECT_EQ(overlay.GetThreadState(worker), 0);
}

TEST(ProfilerOverlay, AThreadThatNeverReportedReadsAsWaiting) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  // An unknown id gives 0, the same value an idle worker reports.
  EXPECT_EQ(overlay.GetThreadState(0xFFFFFFF0u), 0);
  overlay.SetThreadState(0xFFFFFFF1u, 2);
  EXPECT_EQ(overlay.GetThreadState(0xFFFFFFF1u), 2);
  overlay.SetThreadState(0xFFFFFFF1u, 1);
  EXPECT_EQ(overlay.GetThreadState(0xFFFFFFF1u), 1);
}
