// The prompt's re-anchoring completion and the display's lifetime: a
// completion that runs after the display is gone must not touch it (built
// without GL, so that it also runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <memory>

#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

class VirtualDisplayTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }
};

TEST_F(VirtualDisplayTaskTest, ThePromptStaysPendingUntilTheCompletionRuns) {
  VirtualDisplay display;
  display.SetPromptHeight(0.2625f, true);
  EXPECT_TRUE(display.IsPromptPending());
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_TRUE(display.IsPromptPending()) << "the completion belongs to the frame thread";
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_FALSE(display.IsPromptPending());
  EXPECT_NEAR(display.GetAspect(7), 0.65f * 1.175f * 0.5f / 0.2625f, 1e-5f);
}

TEST_F(VirtualDisplayTaskTest, ACompletionQueuedForADestroyedDisplayDoesNothing) {
  for (bool workDone : {true, false}) {
    SCOPED_TRACE(workDone ? "work done before" : "work queued");
    auto display = std::make_unique<VirtualDisplay>();
    display->SetPromptHeight(0.175f, true);
    display->SetPromptHeight(0.2625f, true);
    if (workDone) TaskManager::GetInstance()->WaitForAll();
    display.reset();
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    // A display made where the old one was is not the old one's.
    auto next = std::make_unique<VirtualDisplay>();
    TaskManager::GetInstance()->ProcessCallbacks();
    EXPECT_FALSE(next->IsPromptPending());
  }
}

}  // namespace
