// The waits of the block selector tool's model starts, on a full Core:
// the Cellpose-SAM worker that waits for its frame-thread job lets go when
// the shared pool stops (the job still runs later, alone) and after its
// time limit with an error line; and, with a head set, the 5-second wait
// before a start, during which further starts from either hand do nothing
// and the flag they read is written by the waiting worker (TSan).
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "toolchain/components/blockselectortestrig.h"

namespace {

using namespace BlockSelectorToolTesting;

// Marks one block of a fresh octree project of level 1 and makes the
// right hand.
class BlockSelectorWaitTest : public BlockSelectorToolTest {
 protected:
  Hand& HandWithSelection() {
    VoxelProject* project = OpenStandIn(8, 2, glm::vec3(0.0f), glm::vec3(64.0f), Placement{});
    EXPECT_NE(project, nullptr);
    project->GetBlockSelector()->SetLevel(1);
    project->GetBlockSelector()->HandlePoint(glm::vec3(40.0f, 10.0f, 50.0f), BlockSelector::k_select);
    return MakeHand(true);
  }
};

TEST_F(BlockSelectorWaitTest, TheWorkerLetsGoWhenThePoolStops) {
  Hand& hand = HandWithSelection();
  ActionRecorder shown(m_core->GetMenuStateMachine()->GetEventManager());
  shown.Watch("show_mask_octree");
  hand.Send("do_inference");
  // The frame thread never takes the job: the worker waits until the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TaskManager* pool = TaskManager::GetInstance();
  auto stopped = std::async(std::launch::async, [pool] { pool->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop hangs";
  stopped.get();
  pool->Start(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
  // The job the stop left queued runs on its own.
  EXPECT_TRUE(shown.seen.empty());
  Pump();
  EXPECT_EQ(shown.seen.size(), 1u);
}

TEST_F(BlockSelectorWaitTest, TheWorkerGivesUpAfterItsLimitWithAnErrorLine) {
  const std::chrono::milliseconds limit = BlockSelectorToolMenuHandler::GetJobWaitLimit();
  EXPECT_EQ(limit, std::chrono::minutes(10));
  BlockSelectorToolMenuHandler::SetJobWaitLimit(std::chrono::milliseconds(400));
  Hand& hand = HandWithSelection();
  TestSupport::LogCapture log;
  hand.Send("do_inference");
  auto drained = std::async(std::launch::async, [] { TaskManager::GetInstance()->WaitForAll(); });
  const auto status = drained.wait_for(std::chrono::seconds(10));
  BlockSelectorToolMenuHandler::SetJobWaitLimit(limit);
  ASSERT_EQ(status, std::future_status::ready) << "the worker waits on";
  EXPECT_EQ(log.Count("the frame thread did not run the mask job within 400 ms"), 1u) << log.Text();
  Pump();
}

// With a head set: the notice for 5 s, the flag set, a second start from
// the other hand and a third from this one ignored; the start comes on the
// frame thread after the wait and once only.
TEST_F(BlockSelectorWaitTest, TheHeadSetsWaitStartsOneRun) {
  Hand& right = HandWithSelection();
  Hand& left = MakeHand(false);
  m_core->GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(1, true));
  m_core->GetVRSelector()->SetState(1);
  ActionRecorder shown(m_core->GetMenuStateMachine()->GetEventManager());
  shown.Watch("show_mask_octree");
  const auto start = std::chrono::steady_clock::now();
  right.Send("do_inference");
  EXPECT_EQ(Hud().GetText(), "Inference will begin shortly, turning VR off.\nPlease remove the VR headset.");
  EXPECT_TRUE(BlockSelectorToolMenuHandler::IsInferencePending());
  EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), 1) << "VR goes off only when the run starts";
  // The frame thread reads the flag while the worker will clear it. The
  // presses stop half a second before the earliest the worker can clear it
  // (its 5 s start after the send): a press after the clear is a new start
  // by the user, not one the wait must swallow. The bound only ends a hung
  // run: on a loaded machine (or under TSan) the worker may start well
  // after the send.
  while (BlockSelectorToolMenuHandler::IsInferencePending() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4500)) {
      left.Send("do_inference");
      right.Send("do_inference");
    }
    Pump();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_FALSE(BlockSelectorToolMenuHandler::IsInferencePending());
  for (int i = 0; i < 100 && shown.seen.size() < 1; ++i) Pump();
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_EQ(shown.seen.size(), 1u);
  EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), 0);
  TaskManager::GetInstance()->WaitForAll();
}

}  // namespace
