// The VR selector's station mode on the application's full Core without an
// OpenVR runtime: updates of 0.1 s held against a float32 Python model of
// the retry and report periods (scripts/station_model.py), the runtime's
// monitor stopped once by exact name (a renamed /bin/sleep, whose death by
// SIGKILL its parent's waitpid sees), and the status code over a scripted
// head-set flag.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "cloudxr/cloudxrconcierge.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "support/vrselectorprobe.h"
#include "taskmanager/taskmanager.h"
#include "vrselectorstationmodel.h"
#include "vrselectortest.h"

namespace {

using namespace VRSelectorTesting;

constexpr float k_dt = k_stationDt;


// A desktop device whose head-set flag the test scripts.
class FlaggedDevice : public NullVR {
 public:
  bool GetHeadsetModeFlag() override { return now; }
  bool GetPreviousHeadsetModeFlag() override { return before; }
  bool now = false;
  bool before = false;
};

// Started programs that are still running when the test ends are stopped.
struct Children {
  ~Children() {
    for (pid_t child : ids) {
      if (child <= 0) continue;
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  pid_t ids[3] = {0, 0, 0};
};

class VRSelectorStationTest : public VRSelectorTest {
 protected:
  void SetUp() override {
    VRSelectorTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(m_core->GetCloudXRConcierge(), nullptr);
    Use(Runtime::Working, Runtime::Missing);
  }
  void TearDown() override {
    Selector().SetAutoBindSteamVR(false);
    Selector().SetAutoBindSteamVRLocal(false);
    Selector().SetReportToDashboard(false);
    VRSelectorTest::TearDown();
  }
  void Run(int updates) {
    for (int i = 0; i < updates; ++i) Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), k_dt);
  }
};

// Switches and run lengths, each on a selector of its own: the timers are
// never reset, so one run would carry over into the next.
struct StationCase {
  bool autoBind, local;
  int updates;
};

class VRSelectorStationModelTest : public VRSelectorStationTest, public ::testing::WithParamInterface<StationCase> {};

TEST_P(VRSelectorStationModelTest, BindingAttemptsAndTheMonitorStopFollowTheModel) {
  const StationCase c = GetParam();
  const Json::Value model = StationModel(c.autoBind, c.local, false, c.updates);
  ASSERT_TRUE(model.isObject());
  TestSupport::LogCapture log;
  Selector().SetAutoBindSteamVR(c.autoBind);
  Selector().SetAutoBindSteamVRLocal(c.local);
  Run(c.updates);
  EXPECT_EQ(log.Count("No HMD detected"), model["attempts"].asUInt()) << log.Text();
  EXPECT_EQ(log.Count("setting error message - "), model["errors"].asUInt());
  EXPECT_EQ(log.Count("setting error message - task kill vrmonitor.exe"), model["stops"].asUInt());
  EXPECT_EQ(log.Count("task kill vrmonitor.exe"), 2 * model["stops"].asUInt());
  // A failed attempt leaves the device choice; none leaves the desktop view.
  EXPECT_EQ(Selector().GetCurrentState(), model["attempts"].asUInt() > 0 ? 1 : 0);
  // Only the local binding forces full screen, once, on the frame thread.
  ShellTrace::Clear();
  TaskManager::GetInstance()->ProcessCallbacks();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(Selector().GetFullscreen(), c.local);
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "VRSelector::SetFullscreen(1)"), c.local ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, VRSelectorStationModelTest,
                         ::testing::Values(StationCase{true, false, 750}, StationCase{false, true, 100},
                                           StationCase{true, true, 400}, StationCase{false, false, 400},
                                           StationCase{true, false, 199}));

TEST_F(VRSelectorStationTest, TheFirstServerTickKillsTheMonitorByExactNameOnce) {
  TestSupport::TempDir dir;
  const std::string names[] = {"vrmonitor", "vrmonitor2", "xvrmonitor"};
  Children started;
  pid_t* children = started.ids;
  for (int i = 0; i < 3; ++i) {
    const std::filesystem::path program = dir.Path() / names[i];
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    children[i] = fork();
    if (children[i] == 0) {
      execl(program.c_str(), names[i].c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(children[i], 0);
    bool running = false;
    for (int t = 0; t < 200 && !running; ++t) {
      std::error_code error;
      running = std::filesystem::read_symlink("/proc/" + std::to_string(children[i]) + "/exe", error) == program;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running) << names[i];
  }
  TestSupport::LogCapture log;
  Selector().SetAutoBindSteamVR(true);
  Run(349);
  int status = 0;
  EXPECT_EQ(waitpid(children[0], &status, WNOHANG), 0) << "stopped before the 35 s tick";
  Run(1);
  ASSERT_EQ(waitpid(children[0], &status, 0), children[0]);
  children[0] = 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(log.Has("I: task kill vrmonitor.exe")) << log.Text();
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(waitpid(children[i], &status, WNOHANG), 0) << names[i] << " was stopped";
  }
  Run(350);
  EXPECT_EQ(log.Count("setting error message - task kill vrmonitor.exe"), 1u);
}

TEST_F(VRSelectorStationTest, StatusCodeFollowsTheHeadsetFlagAndTheIdleClock) {
  auto device = std::make_shared<FlaggedDevice>();
  Selector().SetAutoBindSteamVR(true);
  Selector().SetVR(device);
  Selector().SetState(3);
  VRSelectorProbe::SetIdleTime(Selector(), 0.0f);
  device->now = device->before = true;
  Run(600);
  EXPECT_FLOAT_EQ(VRSelectorProbe::IdleTime(Selector()), 0.0f);
  EXPECT_EQ(Selector().StationStatusCode(), 2);
  // The drop restarts the clock; from 1200 s after it the station is idle.
  VRSelectorProbe::SetIdleTime(Selector(), 500.0f);
  m_core->GetCloudXRConcierge()->SetKey("session-key");
  device->now = false;
  Run(1);
  EXPECT_NEAR(VRSelectorProbe::IdleTime(Selector()), k_dt, 1e-6);
  EXPECT_EQ(m_core->GetCloudXRConcierge()->GetKey(), "");
  device->before = false;
  VRSelectorProbe::SetIdleTime(Selector(), 1199.9f);
  EXPECT_EQ(Selector().StationStatusCode(), 2);
  Run(2);
  EXPECT_EQ(Selector().StationStatusCode(), 3);
  Selector().SetState(1);
  VRSelectorProbe::SetIdleTime(Selector(), 0.0f);
  EXPECT_EQ(Selector().StationStatusCode(), 1);
  Selector().SetVR(nullptr);
}

}  // namespace
