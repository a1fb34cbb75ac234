// Random host sequences against the Python model of the driver's run modes,
// window lifecycle and request hand-shake (scripts/lifecycle_model.py): after
// every host call, the lifecycle state, the run mode, the window as the X
// server shows it, the number of frames run and the number of assertion
// reports equal the model's prediction. One mode per test process, the
// cases one after the other on one driver (each starts or restarts it).
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

#include "configsettings/configmanager.h"
#include "driversupport.h"
#include "executiondriver/executiondriver.h"

namespace DriverTest {
namespace {

const char* WindowName(WindowView view) {
  switch (view) {
    case WindowView::kNone: return "none";
    case WindowView::kHidden: return "hidden";
    case WindowView::kShown: return "shown";
  }
  return "?";
}

class LifecycleModelTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    ASSERT_TRUE(MountResources());
  }

  // Runs the op; `kind` is the mode the host runs in.
  void Apply(ExecutionDriver& driver, const std::string& kind, const Json::Value& step) {
    const std::string op = step["op"].asString();
    const bool arg = step.get("arg", false).asBool();
    const bool manual = kind == "manual";
    const bool autoUpdate = kind == "asyncauto";
    const auto start = [&] {
      const int result = manual ? driver.Initialize(false, false) : driver.RunAsync(false, autoUpdate, false, false);
      EXPECT_EQ(result, 0) << "the start-up failed";
    };
    int frames = 2;  // that asyncauto lets go by after the call
    if (op == "Start") {
      start();
    } else if (op == "Restart") {
      if (!manual && driver.GetMode() != ExecutionDriver::NotInitialized) driver.Terminate();
      start();
    } else if (op == "Frame") {
      if (manual) {
        driver.Update();
      } else {
        driver.RequestUpdate();
        driver.Wait();
      }
    } else if (op == "Burst") {
      for (int i = 0; i < step["k"].asInt(); ++i) driver.RequestUpdate();
      driver.Wait();
    } else if (op == "Update") {
      driver.Update();
    } else if (op == "RequestUpdate") {
      driver.RequestUpdate();
    } else if (op == "Wait") {
      driver.Wait();
    } else if (op == "Terminate") {
      driver.Terminate();
    } else if (op == "BringForeground") {
      driver.BringForeground();
    } else if (op == "BringBackground") {
      driver.BringBackground();
    } else if (op == "Close") {
      driver.Close();
    } else if (op == "WindowClose") {
      SendCloseRequest(reinterpret_cast<unsigned long>(driver.GetHWND()));
      frames = 3;
    } else if (op == "SetChildConfig") {
      ConfigManager::SetBoolVariable("childWindow", arg);
    } else if (op == "SetIsChildWindow") {
      driver.SetIsChildWindow(arg);
    } else if (op == "SetCloseToBackground") {
      driver.SetCloseToBackground(arg);
    } else {
      FAIL() << "unknown op " << op;
    }
    if (autoUpdate && op != "Wait" && op != "Terminate") {
      const std::uint64_t target = PolledFrames() + static_cast<std::uint64_t>(frames);
      ASSERT_TRUE(Eventually([&] { return PolledFrames() >= target || driver.GetHWND() == nullptr; }))
          << "the frames stopped without the run ending";
    }
  }
};

TEST_P(LifecycleModelTest, PredictsEveryStep) {
  const std::string kind = GetParam();
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + Script("lifecycle_model.py") + " " + kind +
                              " --seed 39 --cases 5 --steps 40";
  ASSERT_EQ(RunCommand(command, &output), 0) << command;
  Json::Value model;
  std::istringstream stream(output);
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &model, &errors)) << errors;

  SharedLog log;
  AssertionBoxes boxes;
  auto driver = std::make_unique<ExecutionDriver>();
  GlfwCall::Reset();
  const std::uint64_t framesBefore = PolledFrames();

  for (Json::ArrayIndex c = 0; c < model["cases"].size(); ++c) {
    const Json::Value& sequence = model["cases"][c];
    std::string history;
    for (Json::ArrayIndex s = 0; s < sequence.size(); ++s) {
      const Json::Value& step = sequence[s];
      history += step["op"].asString();
      if (step.isMember("arg")) history += step["arg"].asBool() ? "(true)" : "(false)";
      if (step.isMember("k")) history += "(" + std::to_string(step["k"].asInt()) + ")";
      history += " ";
      ASSERT_NO_FATAL_FAILURE(Apply(*driver, kind, step)) << history;
      const Json::Value& expect = step["expect"];
      const std::string where = "case " + std::to_string(c) + ", after: " + history;

      EXPECT_EQ(static_cast<int>(driver->GetLifecycleState()), expect["state"].asInt()) << where;
      EXPECT_EQ(driver->IsGoingToExit(), expect["state"].asInt() == ExecutionDriver::GoingToExit) << where;
      EXPECT_EQ(static_cast<int>(driver->GetMode()), expect["mode"].asInt()) << where;
      const std::string window = expect["window"].asString();
      // The X server sees a map or unmap when it has read the driver's
      // request, which is on another connection than ours.
      EXPECT_TRUE(Eventually([&] {
        return WindowName(ViewWindow(reinterpret_cast<unsigned long>(driver->GetHWND()))) == window;
      })) << where << ": expected the window " << window << ", the server shows it "
          << WindowName(ViewWindow(reinterpret_cast<unsigned long>(driver->GetHWND())));
      const std::uint64_t frames = PolledFrames() - framesBefore;
      EXPECT_GE(frames, expect["frames"][0].asUInt64()) << where;
      if (!expect["frames"][1].isNull()) {
        EXPECT_LE(frames, expect["frames"][1].asUInt64()) << where;
      }
      EXPECT_EQ(boxes.Take().size(), expect["asserts"].asUInt()) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Every GLFW call, through every restart, came from the thread that ran
  // the start-up of its run.
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u);
  driver.reset();
  EXPECT_FALSE(GlfwCall::IsOwned()) << "GLFW was not ended";
}

INSTANTIATE_TEST_SUITE_P(EachMode, LifecycleModelTest, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace DriverTest
