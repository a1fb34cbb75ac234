// What ProcessCallbacks hands back to the processing thread: order, failures,
// re-entrant calls, and the single-step variant.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "taskmanager/singlesteptaskmanager.h"
#include "taskmanager/taskmanager.h"

namespace {

using Log = std::vector<std::string>;

// Parks count finished tasks whose callbacks append "cb<i>" to the log, and
// queues count main-thread jobs appending "job<i>".
void ParkFinished(TaskManager& pool, Log& log, int count) {
  for (int i = 0; i < count; ++i) {
    pool.AddTask(new Task([&log, i](Task::Callback& completion) {
      completion = [&log, i] { log.push_back("cb" + std::to_string(i)); };
    }));
    pool.WaitForAll();  // one at a time, so the finishing order is known
  }
}

void QueueJobs(TaskManager& pool, Log& log, int count) {
  for (int i = 0; i < count; ++i) {
    pool.AddMainThreadJob(new std::function<void()>([&log, i] { log.push_back("job" + std::to_string(i)); }));
  }
}

}  // namespace

TEST(ProcessCallbacks, RunsCallbacksInFinishingOrderThenJobsInQueueOrder) {
  TaskManager pool;
  pool.Start(2);
  Log log;
  QueueJobs(pool, log, 2);
  ParkFinished(pool, log, 3);
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"cb0", "cb1", "cb2", "job0", "job1"}));
  pool.ProcessCallbacks();
  EXPECT_EQ(log.size(), 5u);
}

TEST(ProcessCallbacks, AThrowingCallbackPassesOutAndLeavesTheRestQueued) {
  TaskManager pool;
  pool.Start(1);
  Log log;
  ParkFinished(pool, log, 1);
  pool.AddTask(new Task([](Task::Callback& completion) { completion = [] { throw std::runtime_error("callback"); }; }));
  pool.WaitForAll();
  ParkFinished(pool, log, 2);
  QueueJobs(pool, log, 1);
  EXPECT_THROW(pool.ProcessCallbacks(), std::runtime_error);
  EXPECT_EQ(log, (Log{"cb0"}));
  pool.ProcessCallbacks();  // the locks were released; the rest runs now
  EXPECT_EQ(log, (Log{"cb0", "cb0", "cb1", "job0"}));
}

TEST(ProcessCallbacks, AThrowingJobPassesOutAndLeavesTheRestQueued) {
  TaskManager pool;
  Log log;
  QueueJobs(pool, log, 1);
  pool.AddMainThreadJob(new std::function<void()>([] { throw std::logic_error("job"); }));
  pool.AddMainThreadJob(new std::function<void()>());  // empty: bad_function_call
  QueueJobs(pool, log, 1);
  EXPECT_THROW(pool.ProcessCallbacks(), std::logic_error);
  EXPECT_EQ(log, (Log{"job0"}));
  EXPECT_THROW(pool.ProcessCallbacks(), std::bad_function_call);
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"job0", "job0"}));
}

TEST(ProcessCallbacks, CallbacksAndJobsMayQueueJobsWithoutDeadlock) {
  TaskManager pool;
  pool.Start(1);
  Log log;
  pool.AddTask(new Task([&](Task::Callback& completion) {
    completion = [&] {
      log.push_back("cb");
      pool.AddMainThreadJob(new std::function<void()>([&] { log.push_back("job from cb"); }));
    };
  }));
  pool.WaitForAll();
  // A job that queues itself again runs once per call, not for ever.
  auto again = std::make_shared<std::function<void()>>();
  int repeats = 0;
  *again = [&, again] {
    ++repeats;
    if (repeats < 3) pool.AddMainThreadJob(new std::function<void()>(*again));
  };
  pool.AddMainThreadJob(new std::function<void()>(*again));
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"cb", "job from cb"}));
  EXPECT_EQ(repeats, 1);
  pool.ProcessCallbacks();
  pool.ProcessCallbacks();
  pool.ProcessCallbacks();
  EXPECT_EQ(repeats, 3);
  *again = nullptr;  // break the cycle
}

TEST(ProcessCallbacks, ACallbackMayStopItsPool) {
  TaskManager pool;
  pool.Start(1);
  Log log;
  pool.AddTask(new Task([&](Task::Callback& completion) {
    completion = [&] {
      log.push_back("stopping");
      pool.Stop();
    };
  }));
  pool.WaitForAll();
  ParkFinished(pool, log, 2);
  QueueJobs(pool, log, 1);
  pool.ProcessCallbacks();
  // The stop dropped the finished tasks behind it; jobs are not the stop's.
  EXPECT_EQ(log, (Log{"stopping", "job0"}));
  EXPECT_TRUE(pool.GetThreadIds().empty());
}

TEST(ProcessCallbacks, ACallbackMayDestroyItsPool) {
  auto pool = std::make_unique<TaskManager>();
  pool->Start(1);
  Log log;
  pool->AddTask(new Task([&](Task::Callback& completion) {
    completion = [&] {
      log.push_back("destroying");
      pool.reset();
    };
  }));
  pool->WaitForAll();
  ParkFinished(*pool, log, 2);
  QueueJobs(*pool, log, 2);
  TaskManager* raw = pool.get();
  raw->ProcessCallbacks();
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(log, (Log{"destroying"}));
}

TEST(SingleStepTaskManager, RunsAtMostOneCallbackAndOneJobPerCall) {
  SingleStepTaskManager pool;
  pool.Start(1);
  Log log;
  ParkFinished(pool, log, 3);
  QueueJobs(pool, log, 2);
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"cb0", "job0"}));
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"cb0", "job0", "cb1", "job1"}));
  pool.ProcessCallbacks();
  EXPECT_EQ(log, (Log{"cb0", "job0", "cb1", "job1", "cb2"}));
  pool.ProcessCallbacks();
  EXPECT_EQ(log.size(), 5u);
}

TEST(SingleStepTaskManager, IsUsedThroughTheBaseClass) {
  std::unique_ptr<TaskManager> pool = std::make_unique<SingleStepTaskManager>();
  Log log;
  QueueJobs(*pool, log, 2);
  pool->ProcessCallbacks();
  EXPECT_EQ(log, (Log{"job0"}));
}
