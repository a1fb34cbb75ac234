// A run's whole life under the sanitizers, in each mode: start, bring to
// the foreground, 200 frames, exit (by Close, then by Terminate, in turn),
// start again, three times over; then destruction. Every frame draws into
// the real window, so the application's drawing and the driver's
// hand-shake with the host run together.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driversupport.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "vrwidgets/vrselector.h"

namespace DriverTest {
namespace {

// Names the step a stalled run is stuck in and ends the process, instead of
// leaving the test to be killed silently by its time limit: a host whose
// call never returns must at least say which call it was.
class StallWatch {
 public:
  explicit StallWatch(std::chrono::seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (m_condition.wait_for(lock, limit, [this] { return m_done; })) return;
          std::fprintf(stderr, "Stalled for %lld s: run %d, step \"%s\", frame %d\n",
                       static_cast<long long>(limit.count()), m_run.load(), m_step.load(), m_frame.load());
          std::fflush(stderr);
          std::_Exit(3);
        }) {}
  ~StallWatch() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_condition.notify_all();
    m_thread.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  void At(int run, const char* step, int frame = -1) {
    m_run = run;
    m_step = step;
    m_frame = frame;
  }

 private:
  std::atomic<int> m_run{-1};
  std::atomic<const char*> m_step{"set-up"};
  std::atomic<int> m_frame{-1};
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_done = false;
  std::thread m_thread;
};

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
  // Far beyond a run's usual time under the sanitizers (about 100 s for
  // all four), and inside CTest's limit.
  StallWatch watch(std::chrono::seconds(450));
  for (int run = 0; run < k_runs; ++run) {
    const bool byClose = run % 2 == 0;
    watch.At(run, "start");
    const int result = manual ? driver->Initialize(false, false) : driver->RunAsync(false, autoUpdate, false, false);
    ASSERT_EQ(result, 0) << log.Text();
    watch.At(run, "BringForeground");
    driver->BringForeground();
    // The runs stress the driver's lifecycle, not the picture: frames that
    // draw the room through the desktop view's device at the window's size
    // would take minutes under the sanitizers.
    ExecutionDriver* running = driver.get();
    driver->RunOnFrameThread([running] { running->GetApp().GetCore()->GetVRSelector()->SetVR(nullptr); });
    const std::uint64_t first = PolledFrames();
    if (manual) {
      for (std::uint64_t i = 0; i < k_frames; ++i) driver->Update();
    } else if (!autoUpdate) {
      for (std::uint64_t i = 0; i < k_frames; ++i) {
        watch.At(run, "RequestUpdate", static_cast<int>(i));
        driver->RequestUpdate();
        if (i % 3 == 0) {
          watch.At(run, "Wait", static_cast<int>(i));
          driver->Wait();
        }
      }
      watch.At(run, "last Wait");
      driver->Wait();
    } else {
      ASSERT_TRUE(Eventually([&] { return PolledFrames() >= first + k_frames; }));
    }
    EXPECT_GE(PolledFrames(), first + (autoUpdate || manual ? k_frames : 1));
    EXPECT_TRUE(driver->IsRunningForeground() || autoUpdate);

    if (byClose) {
      watch.At(run, "Close");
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
          watch.At(run, "Wait after Close");
          driver->Wait();
          EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized);
        } else {
          watch.At(run, "Terminate after Close");
          driver->Terminate();
        }
      }
    } else {
      watch.At(run, "Terminate");
      driver->Terminate();  // asserted in manual mode, where it ends the run on this thread
    }
    if (!manual) {
      EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized);
    }
  }
  watch.At(k_runs, "destruction");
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
