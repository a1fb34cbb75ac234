#include <gtest/gtest.h>

#include <functional>

#include "taskmanager/task.h"

TEST(Task, RunCallsTheWorkItemAndAPlainTaskHasNoCallback) {
  int runs = 0;
  Task task([&runs] { ++runs; });
  task.Run();
  task.Run();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(task.HasCallback());
  task.RunCallback();  // nothing to call
}

TEST(Task, AnEmptyWorkItemThrowsBadFunctionCall) {
  Task plain{std::function<void()>()};
  EXPECT_THROW(plain.Run(), std::bad_function_call);
  Task withSlot{std::function<void(Task::Callback&)>()};
  EXPECT_THROW(withSlot.Run(), std::bad_function_call);
}

TEST(Task, TheWorkMayInstallTheCompletionCallback) {
  int completions = 0;
  Task task([&completions](Task::Callback& completion) {
    completion = [&completions] { ++completions; };
  });
  EXPECT_FALSE(task.HasCallback());
  task.Run();
  EXPECT_TRUE(task.HasCallback());
  EXPECT_EQ(completions, 0);
  task.RunCallback();
  EXPECT_EQ(completions, 1);
}

TEST(Task, WorkThatLeavesTheSlotEmptyHasNoCallback) {
  bool ran = false;
  Task task([&ran](Task::Callback&) { ran = true; });
  task.Run();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(task.HasCallback());
}
