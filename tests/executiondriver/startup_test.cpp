// The engine's start-up and shut-down through the driver, each test in a
// process of its own with one driver (GLFW's state is the process's): what
// the start-up logs and in which order, its memory report against
// /proc/meminfo, the window's size against the monitor xrandr describes,
// the saved "childWindow", a start-up without a display, the thread of
// every GLFW call, and host calls in the wrong mode.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "executiondriver/windowicon.h"
#include "misc/systeminfo.h"
#include "platform/threadid.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace DriverTest {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    // The start-up mounts data.vf itself once it can find it; the tests
    // run in the build folder, where it lies, and mount it beforehand so
    // that the configuration can be prepared.
    ASSERT_TRUE(MountResources());
  }

  static std::string Oracle(const std::string& arguments, int* status) {
    std::string output;
    *status = RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script("startup_oracle.py") + " " + arguments + " 2>&1",
                         &output);
    return output;
  }
};

TEST_F(StartUpTest, ManualStartUpLogsInOrderSizesTheWindowAndSavesChildWindowFalse) {
  // A configuration saved with "childWindow" true: the start-up must turn
  // it back.
  ConfigManager::SetBoolVariable("childWindow", true);
  const std::string configPath = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
  ASSERT_TRUE(std::filesystem::exists(configPath)) << configPath;

  SharedLog log;
  ExecutionDriver driver;
  ASSERT_EQ(driver.Initialize(false, false), 0) << log.Text();
  EXPECT_FALSE(ConfigManager::GetBoolVariable("childWindow"));

  // The order of the start-up's report.
  const std::vector<std::string> lines = log.Lines();
  const std::vector<std::string> order = {
      "I: Working directory: " + GetWorkingDirectory(),
      "I: -------------------------- RAM USAGE --------------------------",
      "I: There is\t",
      "I: There are ",
      "I: ----------------8<--------------------------8<-----------------",
      "I: Show SplashScreen",
      "I: Compiled against GLFW 3.",
      "I: OpenGL ",
      "I: -------------------------- VRAM USAGE --------------------------",
      "I: TGPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX\t ",
      "I: GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX ",
      "I: GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX ",
      "I: ----------------8<--------------------------8<-----------------",
  };
  auto at = lines.begin();
  for (const std::string& expected : order) {
    at = std::find_if(at, lines.end(), [&](const std::string& line) { return line.rfind(expected, 0) == 0; });
    ASSERT_NE(at, lines.end()) << "\"" << expected << "\" missing or out of order in:\n" << log.Text();
    ++at;
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("I: There are ", 0) == 0; }),
            7);
  for (const char* failure : {"E: Failed to initialize GLFW", "E: Failed to create window",
                              "E: failed to initialize OpenGL", "E: The engine could not start"}) {
    EXPECT_FALSE(log.Has(failure)) << log.Text();
  }
  EXPECT_FALSE(log.Has("Hide SplashScreen")) << "the splash went before the first frame";

  // The memory figures against the system's.
  const std::string logFile = std::string(std::getenv("HOME")) + "/startup.log";
  std::ofstream(logFile) << log.Text();
  int status = 0;
  std::string report = Oracle("memory " + logFile + " " + std::to_string(getpid()), &status);
  EXPECT_EQ(status, 0) << report;

  // Hidden until the host brings it to the foreground; the first frame
  // removes the splash.
  const auto window = reinterpret_cast<unsigned long>(driver.GetHWND());
  ASSERT_NE(window, 0u);
  EXPECT_EQ(ViewWindow(window), WindowView::kHidden);
  driver.BringForeground();
  driver.Update();
  EXPECT_TRUE(log.Has("I: Hide SplashScreen"));
  EXPECT_TRUE(driver.IsRunningForeground());
  ASSERT_TRUE(Eventually([&] { return ViewWindow(window) == WindowView::kShown; }));
  const glm::ivec2 dpi = driver.GetApp().GetDPI();
  report = Oracle("window " + std::to_string(window) + " " + std::to_string(dpi.x) + " " + std::to_string(dpi.y),
                  &status);
  EXPECT_EQ(status, 0) << report;
  // The icon from the resources (48 x 48), as the window manager reads it.
  std::string icon;
  EXPECT_EQ(RunCommand("xprop -id " + std::to_string(window) + " _NET_WM_ICON", &icon), 0);
  EXPECT_NE(icon.find("Icon (48 x 48):"), std::string::npos) << icon.substr(0, 200);

  report = Oracle("config " + configPath, &status);
  EXPECT_EQ(status, 0) << report;
}

TEST(ScreenDensity, FromPixelsAndMillimetres) {
  struct Case {
    int pixels;
    int millimetres;
    int density;
  };
  const Case cases[] = {
      {1920, 508, 96},   // the documented monitor
      {1080, 286, 96},   // its height as Xvfb reports it
      {1920, 0, 96},     // no size reported
      {1920, -5, 96},
      {0, 508, 96},      // no mode
      {2540, 254, 254},  // exact
      {3, 254, 96},      // 0.3: no usable density
      {1920, 1, 96},     // a size of a millimetre (48768)
      {1280, 339, 96},   // 95.9 rounds up
      {1080, 285, 96},   // 96.25 rounds down
      {100, 20, 127},    // 127.0
      {75, 4, 476},      // 476.25
      {5, 2, 64},        // 63.5: halves go away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExecutionDriver::ScreenDensity(c.pixels, c.millimetres), c.density) << c.pixels << " px, "
                                                                                   << c.millimetres << " mm";
  }
}

// The window icon: decoded as Pillow wrote it, refused whole when cut short
// or when its header claims a size no icon has.
TEST(WindowIconTest, DecodesWhatPillowWritesAndRefusesBadFiles) {
  const std::string folder = ::testing::TempDir() + "windowicon";
  std::filesystem::create_directories(folder);
  const std::string command = std::string(VOXMIRA_PYTHON) + " -c \"import sys\nfrom PIL import Image\n"
                              "im = Image.new('RGBA', (5, 3))\n"
                              "im.putdata([(x * 50, y * 100, 7, 255 - x - y) for y in range(3) for x in range(5)])\n"
                              "im.save(sys.argv[1])\n"
                              "Image.new('LA', (2, 2), (9, 200)).save(sys.argv[2])\" " +
                              folder + "/rgba.png " + folder + "/grey.png";
  std::string output;
  ASSERT_EQ(RunCommand(command, &output), 0) << output;
  const auto read = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
  };
  const std::vector<std::uint8_t> rgba = read(folder + "/rgba.png");
  WindowIcon::Image image;
  std::string error;
  ASSERT_TRUE(WindowIcon::Decode(rgba.data(), rgba.size(), &image, &error)) << error;
  ASSERT_EQ(image.width, 5);
  ASSERT_EQ(image.height, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* pixel = &image.rgba[static_cast<std::size_t>((y * 5 + x) * 4)];
      EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{x * 50, y * 100, 7, 255 - x - y}))
          << x << ", " << y;
    }
  }
  // Grey with alpha comes out as RGBA.
  const std::vector<std::uint8_t> grey = read(folder + "/grey.png");
  ASSERT_TRUE(WindowIcon::Decode(grey.data(), grey.size(), &image, &error)) << error;
  EXPECT_EQ(std::vector<int>(image.rgba.begin(), image.rgba.begin() + 4), (std::vector<int>{9, 9, 9, 200}));

  // Every cut into the picture's data is refused with a reason; a cut into
  // the closing chunk (12 bytes, after the data) loses nothing.
  const WindowIcon::Image whole = [&] {
    WindowIcon::Image decoded;
    WindowIcon::Decode(rgba.data(), rgba.size(), &decoded, &error);
    return decoded;
  }();
  for (std::size_t size = 0; size < rgba.size(); ++size) {
    error.clear();
    WindowIcon::Image cut;
    const bool decoded = WindowIcon::Decode(rgba.data(), size, &cut, &error);
    if (size < rgba.size() - 12) {
      EXPECT_FALSE(decoded) << size;
      EXPECT_FALSE(error.empty()) << size;
    } else if (decoded) {
      EXPECT_EQ(cut.rgba, whole.rgba) << size;
    }
  }
  // A header that claims 100000 x 100000 pixels: refused before anything
  // that size is allocated.
  std::vector<std::uint8_t> huge = rgba;
  const std::uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  std::copy(side, side + 4, huge.begin() + 16);
  std::copy(side, side + 4, huge.begin() + 20);
  EXPECT_FALSE(WindowIcon::Decode(huge.data(), huge.size(), &image, &error));
  EXPECT_FALSE(error.empty());
}

// A start-up without a display, in each mode: reported as failed, and the
// frames a host still asks for do nothing.
class FailedStartUpTest : public StartUpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedStartUpTest, IsReportedAndLeavesTheFramesInert) {
  const std::string mode = GetParam();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  SharedLog log;
  AssertionBoxes boxes;
  GlfwCall::Reset();
  {
    ExecutionDriver driver;
    const int result = mode == "manual" ? driver.Initialize(false, false)
                                        : driver.RunAsync(false, mode == "asyncauto", false, false);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(log.Has("E: Failed to initialize GLFW\nFile:")) << log.Text();
    EXPECT_EQ(driver.GetHWND(), nullptr);
    for (int i = 0; i < 3; ++i) {
      if (mode == "manual") {
        driver.Update();
      } else {
        driver.RequestUpdate();
        driver.Wait();
      }
    }
    EXPECT_EQ(GlfwCall::Count("glfwGetTime"), 0u);
    EXPECT_EQ(GlfwCall::Count("glfwPollEvents"), 0u);
    EXPECT_EQ(GlfwCall::Count("glfwCreateWindow"), 0u);
    EXPECT_FALSE(GlfwCall::IsOwned());
    // Without a display there was no splash to show or to remove.
    EXPECT_FALSE(log.Has("SplashScreen")) << log.Text();
    if (mode != "manual") driver.Terminate();
  }
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachMode, FailedStartUpTest, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// One run in each mode, with host calls that need GLFW made from the host's
// thread: every GLFW call, from glfwInit to glfwTerminate, comes from the
// thread that ran the start-up, and an asynchronous run has ended GLFW on
// its worker before Terminate returns.
class FrameThreadTest : public StartUpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FrameThreadTest, EveryGlfwCallComesFromTheFrameThread) {
  const std::string mode = GetParam();
  const bool manual = mode == "manual";
  SharedLog log;
  GlfwCall::Reset();
  auto driver = std::make_unique<ExecutionDriver>();
  const int result = manual ? driver->Initialize(false, false) : driver->RunAsync(false, mode == "asyncauto", false, false);
  ASSERT_EQ(result, 0) << log.Text();
  const std::uint32_t host = Platform::CurrentThreadId();
  if (manual) {
    EXPECT_EQ(GlfwCall::InitThread(), host);
  } else {
    EXPECT_NE(GlfwCall::InitThread(), host);
  }

  const auto frame = [&] {
    if (manual) {
      driver->Update();
    } else if (mode == "async") {
      driver->RequestUpdate();
      driver->Wait();
    } else {
      const std::uint64_t target = PolledFrames() + 2;
      ASSERT_TRUE(Eventually([&] { return PolledFrames() >= target; }));
    }
  };
  driver->BringForeground();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_TRUE(driver->IsRunningForeground());
  // Closing the window now sends the engine to the background.
  driver->SetCloseToBackground(true);
  frame();
  SendCloseRequest(reinterpret_cast<unsigned long>(driver->GetHWND()));
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(driver->IsRunningBringBackground()) << static_cast<int>(driver->GetLifecycleState());
  EXPECT_EQ(driver->GetApp().GetCloseOpenedProjectCalls(), 1u);
  driver->SetIsChildWindow(true);
  driver->BringForeground();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(driver->IsRunningForeground());

  driver->Close();
  if (manual) {
    driver->Update();
    EXPECT_TRUE(driver->IsGoingToExit());
  } else {
    if (mode == "async") driver->RequestUpdate();
    // The worker ends GLFW before it stops, without the host's Terminate:
    // nothing is left for the host's thread.
    ASSERT_TRUE(Eventually([&] { return driver->GetHWND() == nullptr && !GlfwCall::IsOwned(); }));
    EXPECT_TRUE(driver->IsGoingToExit());
    driver->Terminate();
    EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized);
  }
  driver.reset();
  EXPECT_FALSE(GlfwCall::IsOwned());
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u) << ::testing::PrintToString(GlfwCall::ForeignCallNames());
  EXPECT_EQ(GlfwCall::Count("glfwInit"), 1u);
  EXPECT_EQ(GlfwCall::Count("glfwTerminate"), 1u);
  EXPECT_EQ(GlfwCall::Count("glfwCreateWindow"), GlfwCall::Count("glfwDestroyWindow"));
  for (const GlfwCall::Entry& entry : GlfwCall::Recent()) {
    EXPECT_EQ(entry.thread, GlfwCall::InitThread()) << entry.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EachMode, FrameThreadTest, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A host's window that was never embedded: even with the re-dock close
// callback installed, the user's close ends the run (there is no host to go
// back to), and the host's requests run on the frame thread at the next
// frame, before that frame's events.
TEST_F(StartUpTest, ATopLevelWindowClosesWithTheRedockCallbackAndRequestsRunOnTheFrameThread) {
  SharedLog log;
  auto driver = std::make_unique<ExecutionDriver>();
  driver->SetDecorated(true);
  ASSERT_EQ(driver->RunAsync(false, false, false, false), 0) << log.Text();
  const auto frame = [&] {
    driver->RequestUpdate();
    driver->Wait();
  };
  driver->BringForeground();
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(driver->IsRunningForeground());
  ASSERT_EQ(driver->GetHostWindow(), 0u);

  std::uint32_t ranOn = 0;
  std::uint64_t polledBefore = 0;
  const std::uint64_t framesAtRequest = PolledFrames();
  driver->RunOnFrameThread([&] {
    ranOn = Platform::CurrentThreadId();
    polledBefore = PolledFrames();
  });
  EXPECT_EQ(ranOn, 0u) << "a host thread's request ran on the host's thread";
  frame();
  EXPECT_EQ(ranOn, GlfwCall::InitThread());
  EXPECT_EQ(polledBefore, framesAtRequest) << "the request ran after the frame's events";

  driver->SetCloseToBackground(false);
  frame();
  SendCloseRequest(reinterpret_cast<unsigned long>(driver->GetHWND()));
  // Wait terminates the run that the close stopped.
  for (int i = 0; i < 50 && driver->GetMode() != ExecutionDriver::NotInitialized; ++i) frame();
  EXPECT_EQ(driver->GetMode(), ExecutionDriver::NotInitialized) << "the close was cancelled";
  EXPECT_TRUE(driver->IsGoingToExit());
  EXPECT_EQ(driver->GetHWND(), nullptr);
  EXPECT_EQ(driver->GetApp().GetCloseOpenedProjectCalls(), 0u);
}

// Run-mode calls in the wrong mode: each is reported through the assertion
// routine with its condition and message, and nothing breaks.
struct WrongCall {
  const char* name;
  const char* runMode;  // "none", "manual", "async"
  const char* call;
  const char* condition;
  const char* message;
};

void PrintTo(const WrongCall& call, std::ostream* out) { *out << call.name; }

class WrongModeTest : public StartUpTest, public ::testing::WithParamInterface<WrongCall> {};

TEST_P(WrongModeTest, IsAssertedAndHarmless) {
  const WrongCall& c = GetParam();
  SharedLog log;
  AssertionBoxes boxes;
  GlfwCall::Reset();
  ExecutionDriver driver;
  const std::string runMode = c.runMode;
  if (runMode == "manual") {
    ASSERT_EQ(driver.Initialize(false, false), 0);
  } else if (runMode == "async") {
    ASSERT_EQ(driver.RunAsync(false, false, false, false), 0);
  }
  const ExecutionDriver::Mode before = driver.GetMode();
  const std::uint64_t framesBefore = PolledFrames();
  log.Clear();

  const std::string call = c.call;
  int result = 0;
  if (call == "Update") driver.Update();
  if (call == "RequestUpdate") driver.RequestUpdate();
  if (call == "Wait") driver.Wait();
  if (call == "RequestUpdateWait") {
    driver.RequestUpdate();
    driver.Wait();
  }
  if (call == "Terminate") driver.Terminate();
  if (call == "Initialize") result = driver.Initialize(false, false);
  if (call == "RunAsync") result = driver.RunAsync(false, true, false, false);

  const std::vector<std::string> texts = boxes.Take();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
  EXPECT_TRUE(log.Has(std::string("): ") + c.condition)) << log.Text();
  EXPECT_TRUE(log.Has(std::string("W: ") + c.message)) << log.Text();
  EXPECT_EQ(PolledFrames(), framesBefore) << "a frame ran";
  if (call == "Initialize" || call == "RunAsync") {
    // A second start while a run is alive is refused.
    if (runMode != "manual" || call == "RunAsync") {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(driver.GetMode(), before);
    }
  } else if (call != "Terminate") {
    EXPECT_EQ(driver.GetMode(), before);
  }
  // The run, if any, still works and ends cleanly.
  if (driver.GetMode() == ExecutionDriver::Async) {
    driver.RequestUpdate();
    driver.Wait();
    EXPECT_EQ(PolledFrames(), framesBefore + 1);
    driver.Terminate();
  } else if (driver.GetMode() == ExecutionDriver::Manual) {
    driver.Update();
    EXPECT_EQ(PolledFrames(), framesBefore + 1);
  }
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u);
}

const char k_notInAsync[] = "m_mode == Async || m_mode == AsyncAuto";

INSTANTIATE_TEST_SUITE_P(
    Calls, WrongModeTest,
    ::testing::Values(
        WrongCall{"UpdateBeforeStart", "none", "Update", "m_mode == Manual",
                  "\"Update\" should not be called if in async mode"},
        WrongCall{"RequestUpdateBeforeStart", "none", "RequestUpdate", k_notInAsync,
                  "Execution Driver is not in async mode"},
        WrongCall{"WaitBeforeStart", "none", "Wait", k_notInAsync,
                  "Execution Driver is not in async mode, nothing to wait for"},
        WrongCall{"TerminateBeforeStart", "none", "Terminate", k_notInAsync,
                  "Execution Driver is not in async mode, nothing to terminate"},
        WrongCall{"RequestAndWaitInManual", "manual", "RequestUpdateWait", k_notInAsync,
                  "Execution Driver is not in async mode"},
        WrongCall{"RunAsyncInManual", "manual", "RunAsync", "m_mode == NotInitialized",
                  "Execution Driver was already initialized"},
        WrongCall{"UpdateInAsync", "async", "Update", "m_mode == Manual",
                  "\"Update\" should not be called if in async mode"},
        WrongCall{"InitializeInAsync", "async", "Initialize", "m_mode == NotInitialized",
                  "Execution Driver was previously initialized"},
        WrongCall{"RunAsyncInAsync", "async", "RunAsync", "m_mode == NotInitialized",
                  "Execution Driver was already initialized"}),
    [](const ::testing::TestParamInfo<WrongCall>& info) { return std::string(info.param.name); });

// Starting again after a run has ended frees the first window and Core and
// ends GLFW before the new start-up: one window at a time.
class RestartTest : public StartUpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestartTest, FreesTheFirstRunBeforeTheNext) {
  const std::string mode = GetParam();
  const bool manual = mode == "manual";
  SharedLog log;
  AssertionBoxes boxes;
  GlfwCall::Reset();
  ExecutionDriver driver;
  for (int run = 0; run < 3; ++run) {
    // Manual: starting again on the same thread (asserted); asynchronous:
    // after Terminate.
    const int result = manual ? driver.Initialize(false, false) : driver.RunAsync(false, false, false, false);
    ASSERT_EQ(result, 0) << log.Text();
    EXPECT_EQ(GlfwCall::Count("glfwCreateWindow"), GlfwCall::Count("glfwDestroyWindow") + 1);
    EXPECT_EQ(GlfwCall::Count("glfwInit"), GlfwCall::Count("glfwTerminate") + 1);
    driver.BringForeground();
    if (manual) {
      driver.Update();
    } else {
      driver.RequestUpdate();
      driver.Wait();
      driver.Terminate();
      EXPECT_EQ(GlfwCall::Count("glfwInit"), GlfwCall::Count("glfwTerminate"));
    }
  }
  EXPECT_EQ(boxes.Take().size(), manual ? 2u : 0u);
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachMode, RestartTest, ::testing::Values("manual", "async"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace DriverTest
