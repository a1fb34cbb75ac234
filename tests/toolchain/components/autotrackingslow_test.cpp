// The auto-tracking tool's "start_tracker" with a head set in use: the
// message to take the head set off shows for 5 s on the head-up display, and
// the tracking starts 5 s later, from the shared task manager's completion
// callback on the thread that processes the callbacks (the frame thread),
// not before.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "hud/hud.h"
#include "support/logcapture.h"
#include "support/testcontrollers.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/support/autotrackingfixture.h"
#include "vrwidgets/vrselector.h"

namespace {

using namespace AutoTrackingTesting;
using Clock = std::chrono::steady_clock;

TEST_F(AutoTrackingToolTest, WithAHeadSetTheMessageShowsAndTheTrackerStartsFiveSecondsLater) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ClickBox(m_right, D(8.0f, 8.0f, 30.0f), 0);
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(selector, nullptr);
  const std::int32_t before = selector->GetCurrentState();
  selector->SetState(2);
  tracker->SetRefreshFlags(0);
  TestSupport::LogCapture log;
  const Clock::time_point sent = Clock::now();
  m_right.Send("start_tracker");
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->GetText(), "Auto Tracking will begin shortly, turning VR off.\nPlease remove the VR headset.");
  EXPECT_TRUE(hud->IsMessageVisible());
  EXPECT_EQ(log.Count("Starting tracking of box"), 0u) << "not in the same frame";

  // Frames until the run has started, at most 10 s.
  double startedAfter = -1.0;
  while (Clock::now() - sent < std::chrono::seconds(10)) {
    TaskManager::GetInstance()->ProcessCallbacks();
    if (log.Count("Starting tracking of box 1/1") == 1u) {
      startedAfter = std::chrono::duration<double>(Clock::now() - sent).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  selector->SetState(before);
  ASSERT_GE(startedAfter, 0.0) << "the tracker did not start within 10 s";
  EXPECT_GE(startedAfter, 5.0);
  EXPECT_LT(startedAfter, 7.0);
  EXPECT_EQ(tracker->GetRefreshFlags(), 0x0101u);
  EXPECT_EQ(log.Count("Starting tracking of box 1/1"), 1u) << "one run";
}

}  // namespace
