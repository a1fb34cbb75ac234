// A run's whole life under the sanitizers, in each mode: start, bring to
// the foreground, 200 frames, exit (by Close, then by Terminate, in turn),
// start again, three times over; then destruction. Every frame draws into
// the real window, so the application's drawing and the driver's
// hand-shake with the host run together.
#include <memory>
#include <string>

#include "driversupport.h"
#include "executiondriver/executiondriver.h"

namespace DriverTest {
namespace {

class LifecycleStressTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    ASSERT_TRUE(MountResources());
  }
};

TEST_P(LifecycleStressTest, FourRunsOfTwoHundredFrames) {
  const std::string mode = GetParam();
  const bool manual = mode == "manual";
  const bool autoUpdate = mode == "asyncauto";
  SharedLog log;
  AssertionBoxes boxes;
  GlfwCall::Reset();
  auto driver = std::make_unique<ExecutionDriver>();
  constexpr int k_runs = 4;
  constexpr std::uint64_t k_frames = 200;
  for (int run = 0; run < k_runs; ++run) {
    const bool byClose = run % 2 == 0;
    const int result = manual ? driver->Initialize(false, false) : driver->RunAsync(false, autoUpdate, false, false);
    ASSERT_EQ(result, 0) << log.Text();
    driver->BringForeground();
    const std::uint64_t first = PolledFrames();
    if (manual) {
      for (std::uint64_t i = 0; i < k_frames; ++i) driver->Update();
    } else if (!autoUpdate) {
      for (std::uint64_t i = 0; i < k_frames; ++i) {
        driver->RequestUpdate();
        if (i % 3 == 0) driver->Wait();
      }
      driver->Wait();
    } else {
      ASSERT_TRUE(Eventually([&] { return PolledFrames() >= first + k_frames; }));
    }
    EXPECT_GE(PolledFrames(), first + (autoUpdate || manual ? k_frames : 1));
    EXPECT_TRUE(driver->IsRunningForeground() || autoUpdate);

    if (byClose) {
      driver->Close();
      if (manual) {
        driver->Update();
        EXPECT_TRUE(driver->IsGoingToExit());
      } else {
        if (!autoUpdate) driver->RequestUpdate();
        ASSERT_TRUE(Eventually([&] { return driver->GetHWND() == nullptr; }));
        // In AsyncAuto mode the exit frame asked for the next one: the
        // wait sees the stop and terminates.
        if (autoUpdate) {
          driver->Wait();
          EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized);
        } else {
          driver->Terminate();
        }
      }
    } else {
      driver->Terminate();  // asserted in manual mode, where it ends the run on this thread
    }
    if (!manual) {
      EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized);
    }
  }
  driver.reset();
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u) << ::testing::PrintToString(GlfwCall::ForeignCallNames());
  EXPECT_EQ(GlfwCall::Count("glfwInit"), static_cast<std::uint64_t>(k_runs));
  EXPECT_EQ(GlfwCall::Count("glfwTerminate"), static_cast<std::uint64_t>(k_runs));
  EXPECT_FALSE(GlfwCall::IsOwned());
  // Manual: the two Terminates, and the two starts over a run that a Close
  // ended (the host starts again on the same thread).
  EXPECT_EQ(boxes.Take().size(), manual ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(EachMode, LifecycleStressTest, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace DriverTest
