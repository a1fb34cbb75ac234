#include "executiondriver/executiondriver.h"

#include "vfframework/vfopengl.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "configsettings/configmanager.h"
#include "dde/ddehandler.h"
#include "executiondriver/applicationcalls.h"
#include "executiondriver/glfwcall.h"
#include "glfwcallbacks/glfwcallbacks.h"
#if __has_include("menustatemachine/menustatemachine.h")
#include "menustates/menustatemachine.h"  // the foreground's menu pops
#endif
#include "misc/frameactivity.h"
#include "misc/logging.h"
#include "misc/systeminfo.h"
#include "platform/crashdump.h"
#include "platform/memorystatus.h"
#include "platform/threadid.h"
#include "platform/x11hotkeys.h"
#include "profileroverlay.h"
#include "splashscreen.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

#include <GLFW/glfw3.h>

// GLFW's native X11 access, declared here rather than through its native
// header, which would bring Xlib's macros (None among them) into this file.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

constexpr int k_profilerHotKey = 100;
constexpr unsigned long k_keysymP = 0x70;
constexpr int k_defaultDensity = 96;
// Densities outside this range come from monitors that report a size of a
// few millimetres or of metres (projectors, broken EDID data); a window
// sized from them would be unusable or larger than the window system takes.
constexpr int k_minDensity = 24;
constexpr int k_maxDensity = 1200;

void IdleSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// A resting window's update rate, and how long nothing must change before
// it rests: long enough for a fade or a menu's transition that follows an
// input to be drawn to its end, and a few frames, so that a change made
// while a slow frame was drawn is shown by the frames after it.
constexpr double k_restTickSeconds = 0.1;
constexpr double k_restAfterSeconds = 1.0;
constexpr std::uint64_t k_restAfterFrames = 3;

// The waker of a resting window, for any thread: glfwPostEmptyEvent is one
// of GLFW's calls that are safe from every thread (so not a GLFW_CALL),
// but only while GLFW is initialised, which the flag stands for.
// Only a window that rests is woken: the notes come by the thousand while
// bricks are read.
std::mutex g_wakeMutex;
bool g_wakeLive = false;  // guarded by g_wakeMutex
std::atomic<bool> g_windowRests{false};

void WakeRestingWindow() {
  if (!g_windowRests.load()) return;
  std::lock_guard<std::mutex> lock(g_wakeMutex);
  if (g_wakeLive) glfwPostEmptyEvent();
}

void SetWakeLive(bool live) {
  std::lock_guard<std::mutex> lock(g_wakeMutex);
  g_wakeLive = live;
}

void LogErrorWithTrailer(const char* text, int line) {
  Print(2, "%s", text);
  PrintFunc("File:%s\nline:%d\n", __FILE__, line);
}

void IgnoreDrop(GLFWwindow*, int, const char**) {}

}  // namespace

ExecutionDriver::ExecutionDriver() { m_app.SetExecutionDriver(this); }

ExecutionDriver::~ExecutionDriver() {
  // The worker shuts its run down before it stops; a manual run is shut
  // down here, on the host's thread that ran it.
  _Terminate();
  if (m_window != nullptr || m_appInitialized || m_ownsGlfw) ShutDownRun();
  // After the run's shut-down, so that a fault in it is still reported.
  m_crashDump.reset();
  m_splashScreen.reset();
  DestroyMainWindow();
}

int ExecutionDriver::ScreenDensity(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return k_defaultDensity;
  const float exact = 25.4f / static_cast<float>(millimetres) * static_cast<float>(pixels);
  const float nearest = std::round(exact);  // halves away from zero
  if (!(nearest >= static_cast<float>(k_minDensity) && nearest <= static_cast<float>(k_maxDensity))) {
    return k_defaultDensity;
  }
  return static_cast<int>(nearest);
}

bool ExecutionDriver::OnFrameThread() const {
  const std::uint32_t frameThread = m_frameThread.load();
  return frameThread != 0 && frameThread == Platform::CurrentThreadId();
}

// ---------------------------------------------------------------------------
// Run modes

int ExecutionDriver::Initialize(bool crashDumps, bool torchMode) {
  VXASSERT(m_mode == NotInitialized, "Execution Driver was previously initialized");
  // GLFW and the context belong to the thread of a run still alive: a
  // start-up on this thread would take them over from under it.
  if (m_workerAlive.load() || (m_frameThread.load() != 0 && !OnFrameThread())) {
    Print(2, "The engine cannot be started on this thread: it is still running on another one");
    return 1;
  }
  if (m_worker.joinable()) _Terminate();  // a stopped worker not yet joined
  m_mode = Manual;
  m_lifecycleState = None;
  return StartUp(true, crashDumps, torchMode);
}

int ExecutionDriver::RunAsync(bool console, bool autoUpdate, bool crashDumps, bool torchMode) {
  VXASSERT(m_mode == NotInitialized, "Execution Driver was already initialized");
  if (m_workerAlive.load() || m_frameThread.load() != 0) {
    Print(2, "The engine cannot be started on a worker: it is still running");
    return 1;
  }
  if (m_worker.joinable()) _Terminate();
  m_mode = autoUpdate ? AsyncAuto : Async;
  m_lifecycleState = None;
  return _RunAsync(console, true, autoUpdate, crashDumps, torchMode);
}

void ExecutionDriver::Update() {
  VXASSERT(m_mode == Manual, "\"Update\" should not be called if in async mode");
  if (m_mode == Manual) _Update();
}

void ExecutionDriver::RequestUpdate() {
  VXASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode");
  _RequestUpdate();
}

void ExecutionDriver::Wait() {
  VXASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode, nothing to wait for");
  _Wait();
}

void ExecutionDriver::Terminate() {
  VXASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode, nothing to terminate");
  _Terminate();
}

int ExecutionDriver::_RunAsync(bool /*console*/, bool splash, bool autoUpdate, bool crashDumps, bool torchMode) {
  // The work item is in place, and no request of an earlier run is left
  // over, before the worker can look at either.
  {
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_stop = false;
    m_updateRequested = false;
    m_updating = false;
    m_work = [this, splash, autoUpdate, crashDumps, torchMode] { WorkItem(splash, autoUpdate, crashDumps, torchMode); };
  }
  {
    std::lock_guard<std::mutex> lock(m_initializedMutex);
    m_initialized = false;
    m_startResult = 1;
  }
  m_workerAlive = true;
  try {
    m_worker = std::thread(&ExecutionDriver::Worker, this);
  } catch (...) {
    m_workerAlive = false;
    throw;
  }
  _RequestUpdate();

  std::unique_lock<std::mutex> lock(m_initializedMutex);
  for (;;) {
    if (m_initialized) return m_startResult.load();
    if (m_stop) {
      m_updateDoneCondition.notify_all();
      return 1;
    }
    m_initializedCondition.wait(lock);
  }
}

void ExecutionDriver::Worker() {
  for (;;) {
    if (m_stop) break;
    {
      std::unique_lock<std::mutex> lock(m_workMutex);
      bool leave = false;
      while (!m_updateRequested) {
        m_updateDoneCondition.notify_all();
        if (m_stop) {
          leave = true;
          break;
        }
        m_updateRequestedCondition.wait(lock);
      }
      if (leave) break;
      m_updateRequested = false;
      m_updating = true;
    }
    if (!m_stop) m_work();
    {
      std::lock_guard<std::mutex> lock(m_workMutex);
      m_updating = false;
    }
    m_updateDoneCondition.notify_all();
  }
  // The frame thread ends its run before it stops: nothing of GLFW, the
  // context or the application is left for the host's thread.
  ShutDownRun();
  {
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_workerAlive = false;
  }
  m_updateDoneCondition.notify_all();
}

void ExecutionDriver::WorkItem(bool splash, bool autoUpdate, bool crashDumps, bool torchMode) {
  if (!m_initialized) {
    const int result = StartUp(splash, crashDumps, torchMode);
    {
      std::lock_guard<std::mutex> lock(m_initializedMutex);
      m_startResult = result;
      m_initialized = true;
    }
    m_initializedCondition.notify_all();
    // In AsyncAuto mode the frames follow each other from the first one on,
    // without the host asking for any.
    if (autoUpdate && m_ready) _RequestUpdate();
  } else {
    _Update();
    // Only a live run chains its frames: after a failed start-up or a
    // shut-down there is nothing to run, and a wait must be able to return.
    if (autoUpdate && m_ready) _RequestUpdate();
  }

  bool exiting = false;
  {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    exiting = m_lifecycleState == GoingToExit;
  }
  if (!exiting) return;
  // The worker shuts the run down when it leaves its loop (Worker).
  SignalStop();
}

// Each flag is set under its own mutex before the wake-ups, so that no
// waiter can test it and then miss the notification.
void ExecutionDriver::SignalStop() {
  {
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_stop = true;
  }
  {
    std::lock_guard<std::mutex> lock(m_initializedMutex);
    m_initialized = true;
  }
  m_updateDoneCondition.notify_all();
  m_initializedCondition.notify_all();
  m_updateRequestedCondition.notify_all();
}

void ExecutionDriver::_RequestUpdate() {
  {
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_updateRequested = true;
  }
  m_updateRequestedCondition.notify_all();
}

void ExecutionDriver::_Wait() {
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(m_workMutex);
    for (;;) {
      // A run that stopped (an exit) is terminated by the wait that finds
      // it so, whether the exit frame had finished before the wait began
      // or not: the outcome does not hang on that race.
      if (m_stop) {
        stopped = true;
        break;
      }
      if (!m_updateRequested && !m_updating) break;
      // No worker to take the request (a wrong-mode call): nothing to wait
      // for.
      if (!m_workerAlive) break;
      m_updateDoneCondition.wait(lock);
    }
  }
  // Outside the lock: the worker takes it once more on its way out.
  if (stopped) _Terminate();
}

void ExecutionDriver::_Terminate() {
  SignalStop();
  if (m_worker.joinable()) {
    m_worker.join();  // std::system_error when called from the worker itself
  } else if (m_mode == Manual && OnFrameThread()) {
    ShutDownRun();
  }
  {
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_stop = false;
    m_updateRequested = false;
  }
  m_initialized = false;
  m_mode = NotInitialized;
}

// ---------------------------------------------------------------------------
// Lifecycle

void ExecutionDriver::BringForeground() {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  m_lifecycleState = GoingToEnterForeground;
}

void ExecutionDriver::BringBackground() {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  m_lifecycleState = GoingToEnterBackground;
}

void ExecutionDriver::Close() {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  m_lifecycleState = GoingToExit;
}

bool ExecutionDriver::IsRunningBringBackground() const { return m_lifecycleState == RunningInBackground; }
bool ExecutionDriver::IsGoingToEnterForeground() const { return m_lifecycleState == GoingToEnterForeground; }
bool ExecutionDriver::IsGoingToEnterBackground() const { return m_lifecycleState == GoingToEnterBackground; }
bool ExecutionDriver::IsRunningForeground() const { return m_lifecycleState == RunningInForeground; }

bool ExecutionDriver::IsGoingToExit() const {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  return m_lifecycleState == GoingToExit;
}

bool ExecutionDriver::HasDrawCycle() const {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  return m_lifecycleState == RunningInForeground;
}

ExecutionDriver::WindowState ExecutionDriver::GetWindowState() const {
  return m_lifecycleState == GoingToEnterBackground ? WindowState::EnteringBackground : WindowState::Foreground;
}

// ---------------------------------------------------------------------------
// Requests that need GLFW

void ExecutionDriver::RunOnFrameThread(std::function<void()> request) {
  {
    // Under the lock that the shut-down takes to end the run: a request is
    // queued for a run that is still alive, or runs now.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_frameThread.load() != 0 && !OnFrameThread()) {
      m_requests.push_back(std::move(request));
      // What the host asks for may change the picture: a resting window
      // wakes to run it and draws what it did.
      FrameActivity::Note();
      return;
    }
  }
  request();
}

void ExecutionDriver::RunQueuedRequests() {
  std::vector<std::function<void()>> requests;
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    requests.swap(m_requests);
  }
  for (auto& request : requests) request();
}

void ExecutionDriver::SetCloseToBackground(bool toBackground) {
  RunOnFrameThread([this, toBackground] {
    if (!m_hasGlfw || m_window == nullptr) return;
    GLFW_CALL(glfwSetWindowCloseCallback, m_window,
              toBackground ? GlfwCallbacks::BackgroundCloseCallback : GlfwCallbacks::RedockCloseCallback);
  });
}

void ExecutionDriver::SetIsChildWindow(bool child) {
  RunOnFrameThread([this, child] {
    if (!m_hasGlfw || m_window == nullptr) return;
    GLFW_CALL(glfwSetWindowCloseCallback, m_window, child ? nullptr : GlfwCallbacks::RedockCloseCallback);
  });
  // The configuration has its own lock: the host's choice is stored now.
  ConfigManager::SetBoolVariable("childWindow", child);
}

void* ExecutionDriver::GetHWND() const { return reinterpret_cast<void*>(m_nativeWindow.load()); }

// ---------------------------------------------------------------------------
// Start-up

void ExecutionDriver::LogMemoryReport() const {
  const SystemMemoryStatus memory = Platform::QueryMemoryStatus();
  const auto value = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  Print(0, "-------------------------- RAM USAGE --------------------------");
  Print(0, "There is\t%" PRId64 " percent of memory in use.", value(memory.memoryLoad));
  Print(0, "There are %" PRId64 " total of physical memory.", value(memory.totalPhysical));
  Print(0, "There are %" PRId64 " free of physical memory.", value(memory.availablePhysical));
  Print(0, "There are %" PRId64 " total of paging file.", value(memory.totalPageFile));
  Print(0, "There are %" PRId64 " free of paging file.", value(memory.availablePageFile));
  Print(0, "There are %" PRId64 " total of virtual memory.", value(memory.totalVirtual));
  Print(0, "There are %" PRId64 " free of virtual memory.", value(memory.availableVirtual));
  Print(0, "There are %" PRId64 " free of extended memory.", value(memory.availableExtendedVirtual));
  Print(0, "----------------8<--------------------------8<-----------------");
}

void ExecutionDriver::LogVideoMemoryReport() const {
  // Contexts without NVIDIA's memory queries (Mesa's among them) reject the
  // enumerants: the report then reads 0 and no GL error is left behind.
  GLint dedicated = 0;
  GLint totalAvailable = 0;
  GLint currentAvailable = 0;
  if (GLEW_NVX_gpu_memory_info) {
    glGetIntegerv(0x9047, &dedicated);
    glGetIntegerv(0x9048, &totalAvailable);
    glGetIntegerv(0x9049, &currentAvailable);
  }
  Print(0, "-------------------------- VRAM USAGE --------------------------");
  Print(0, "TGPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX\t %d kb.", dedicated);
  Print(0, "GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX %d Kb", totalAvailable);
  Print(0, "GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX %d Kb", currentAvailable);
  Print(0, "----------------8<--------------------------8<-----------------");
}

void ExecutionDriver::InstallCallbacks() {
  GLFW_CALL(glfwSetMouseButtonCallback, m_window, GlfwCallbacks::MouseButtonCallback);
  GLFW_CALL(glfwSetCursorPosCallback, m_window, GlfwCallbacks::CursorPositionCallback);
  GLFW_CALL(glfwSetScrollCallback, m_window, GlfwCallbacks::ScrollCallback);
  GLFW_CALL(glfwSetKeyCallback, m_window, GlfwCallbacks::KeyCallback);
  GLFW_CALL(glfwSetCharCallback, m_window, GlfwCallbacks::CharCallback);
  GLFW_CALL(glfwSetWindowIconifyCallback, m_window, GlfwCallbacks::IconifyCallback);
  GLFW_CALL(glfwSetFramebufferSizeCallback, m_window, GlfwCallbacks::FramebufferSizeCallback);
  GLFW_CALL(glfwSetDropCallback, m_window, IgnoreDrop);
}

int ExecutionDriver::StartUp(bool splash, bool crashDumps, bool torchMode) {
  try {
    return _Initialize(splash, crashDumps, torchMode);
  } catch (const std::exception& error) {
    // A folder that cannot be made, a resource that cannot be read: the
    // host learns that the start-up failed, and why, instead of losing
    // the process (on the worker, an escaping exception would end it).
    Print(2, "The engine could not start: %s", error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return 1;
  }
}

int ExecutionDriver::_Initialize(bool splash, bool crashDumps, bool torchMode) {
  // A start-up after an earlier run on this thread (a restart) begins from
  // nothing: the first window, Core and GLFW go first.
  if (m_window != nullptr || m_appInitialized || m_ownsGlfw) ShutDownRun();
  m_frameThread = Platform::CurrentThreadId();
  m_ready = false;
  m_hasGlfw = true;
  m_lastTime = 0.0;

  Print(0, "Working directory: %s", GetWorkingDirectory().c_str());
  ApplicationCalls::SetupFileSystem(m_app);
  ApplicationCalls::SetTorchMode(m_app, torchMode);
  const std::string crashDumpFolder =
      VF::FileSystem::GetAbsolutePath("CrashDumps", VF::Location::Documents).string();
  if (crashDumps && !m_crashDump) {
    m_crashDump = std::make_unique<CrashDump>();
    m_crashDump->SetPathForSavingCrashDumps(crashDumpFolder);
    m_crashDump->SetBuildNumber(m_app.GetBuildNumber(), m_app.GetGitDescribe());
    // No post-mortem shut-down: it would free the application, its GL
    // objects and GLFW from inside the fault handler, on whichever thread
    // faulted while the others run on; none of that is safe there. The
    // handler writes its files and ends the process (status 255).
  }
  LogMemoryReport();
  if (splash) {
    m_splashScreen = std::make_unique<SplashScreen>();
    m_splashScreen->Show();
  }

  GLFW_CALL(glfwSetErrorCallback, GlfwCallbacks::ErrorCallback);
  Print(0, "Compiled against GLFW %d.%d.%d", GLFW_VERSION_MAJOR, GLFW_VERSION_MINOR, GLFW_VERSION_REVISION);
  if (GLFW_CALL(glfwInit) != GLFW_TRUE) {
    LogErrorWithTrailer("Failed to initialize GLFW", __LINE__);
    // Allowed without an initialised GLFW; it ends this thread's claim.
    GLFW_CALL(glfwTerminate);
    return 1;
  }
  m_ownsGlfw = true;

  GLFW_CALL(glfwDefaultWindowHints);
  GLFW_CALL(glfwWindowHint, GLFW_DEPTH_BITS, 24);
  GLFW_CALL(glfwWindowHint, GLFW_STENCIL_BITS, 8);
  GLFW_CALL(glfwWindowHint, GLFW_RED_BITS, 8);
  GLFW_CALL(glfwWindowHint, GLFW_SRGB_CAPABLE, GLFW_TRUE);
  GLFW_CALL(glfwWindowHint, GLFW_GREEN_BITS, 8);
  GLFW_CALL(glfwWindowHint, GLFW_BLUE_BITS, 8);
  GLFW_CALL(glfwWindowHint, GLFW_DOUBLEBUFFER, GLFW_TRUE);
  GLFW_CALL(glfwWindowHint, GLFW_DECORATED, m_decorated ? GLFW_TRUE : GLFW_FALSE);
  GLFW_CALL(glfwWindowHint, GLFW_VISIBLE, GLFW_FALSE);

  int densityX = k_defaultDensity;
  int densityY = k_defaultDensity;
  if (GLFWmonitor* monitor = GLFW_CALL(glfwGetPrimaryMonitor)) {
    const GLFWvidmode* mode = GLFW_CALL(glfwGetVideoMode, monitor);
    int widthMm = 0;
    int heightMm = 0;
    GLFW_CALL(glfwGetMonitorPhysicalSize, monitor, &widthMm, &heightMm);
    if (mode != nullptr) {
      densityX = ScreenDensity(mode->width, widthMm);
      densityY = ScreenDensity(mode->height, heightMm);
    }
  }
  ApplicationCalls::SetDPI(m_app, densityX * 72 / 95, densityY * 72 / 95);

  const int width = static_cast<int>(static_cast<float>(densityX) * 12.5f);
  const int height = static_cast<int>(static_cast<float>(densityX) * 8.333333f);
  m_window = GLFW_CALL(glfwCreateWindow, width, height, "Voxmira", nullptr, nullptr);
  if (m_window == nullptr) {
    GLFW_CALL(glfwTerminate);
    m_ownsGlfw = false;
    LogErrorWithTrailer("Failed to create window", __LINE__);
    m_hasGlfw = false;
  } else {
    GLFW_CALL(glfwSetWindowUserPointer, m_window, this);
    GLFW_CALL(glfwMakeContextCurrent, m_window);
    m_nativeWindow = GLFW_CALL(glfwGetX11Window, m_window);
  }

  // Without a window there is no context: every GL call would fail or
  // crash, so the GL steps are the window's.
  if (m_hasGlfw) {
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) LogErrorWithTrailer("failed to initialize OpenGL", __LINE__);
    const auto text = [](GLenum name) {
      const GLubyte* value = glGetString(name);
      return value ? reinterpret_cast<const char*>(value) : "";
    };
    Print(0, "OpenGL %s GLSL: %s", text(GL_VERSION), text(GL_SHADING_LANGUAGE_VERSION));
    LogVideoMemoryReport();
    glEnable(GL_FRAMEBUFFER_SRGB);
    InstallCallbacks();
    GLFW_CALL(glfwSwapInterval, 1);
  }

  ApplicationCalls::SetHasGlfw(m_app, m_hasGlfw);
  m_appInitialized = true;
  if (ApplicationCalls::Init(m_app) != 0) return 1;
  if (m_hasGlfw) ApplicationCalls::InjectHWND(m_app, GetHWND());
  ConfigManager::SetBoolVariable("childWindow", false);
  m_resting = false;
  g_windowRests.store(false);
  m_framesDrawn = 0;
  if (m_restWhenIdle && m_hasGlfw) {
    SetWakeLive(true);
    FrameActivity::SetWaker(&WakeRestingWindow);
  }
  m_ready = true;
  return 0;
}

[[noreturn]] void ExecutionDriver::ShutdownAndExit(vxApplication* app) {
  if (app != nullptr) {
    app->CloseOpenedProject();
    ApplicationCalls::Free(*app);
  }
  ProfilerOverlay::Instance().Close();
  SetWakeLive(false);
  GLFW_CALL(glfwTerminate);
  std::_Exit(255);
}

// ---------------------------------------------------------------------------
// Frame

void ExecutionDriver::ShowWindowInForeground() {
  GLFW_CALL(glfwShowWindow, m_window);
  GLFW_CALL(glfwFocusWindow, m_window);
  if (!m_iconTried) {
    m_iconTried = true;
    WindowIcon::Load(WindowIcon::k_resourcePath, &m_icon);
  }
  if (!m_icon.rgba.empty()) {
    GLFWimage image{m_icon.width, m_icon.height, m_icon.rgba.data()};
    GLFW_CALL(glfwSetWindowIcon, m_window, 1, &image);
  }
  RegisterHotKeys();
}

void ExecutionDriver::_Update() {
  if (m_splashScreen) {
    m_splashScreen->Hide();
    m_splashScreen.reset();
  }
  // After a failed start-up, or without a window, a frame has nothing to
  // do; it still idles, so that a host asking for frames in a loop does
  // not spin.
  if (!m_ready || !m_hasGlfw || m_window == nullptr) {
    IdleSleep();
    return;
  }
  RunQueuedRequests();

  if (m_resting) {
    GLFW_CALL(glfwWaitEventsTimeout, k_restTickSeconds);
  } else {
    GLFW_CALL(glfwPollEvents);
  }
  // The local link's requests are taken where a window message would
  // bring them: on this thread, with the frame's events.
  DDEHandler::Pump();
  const double now = GLFW_CALL(glfwGetTime);
  const double step = now - m_lastTime;
  m_lastTime = now;
  if (m_window != nullptr && m_hotKeys) m_hotKeys->Poll([this](int id) { m_app.OnHotKey(id); });
  ProfilerOverlay::Instance().Update();
  m_app.Update(static_cast<float>(step));

  if (m_lifecycleState == GoingToEnterForeground) {
    ApplicationCalls::PopOpenMenus(m_app);
    ApplicationCalls::OnShow(m_app);
  }
  {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    if (m_lifecycleState == GoingToEnterForeground) {
      m_lifecycleState = RunningInForeground;
      ShowWindowInForeground();
    }
    const bool enteringBackground = m_lifecycleState == GoingToEnterBackground;
    if (GLFW_CALL(glfwWindowShouldClose, m_window) || enteringBackground) {
      GLFW_CALL(glfwSetWindowShouldClose, m_window, GLFW_FALSE);
      GLFW_CALL(glfwHideWindow, m_window);
      const bool toBackground = enteringBackground || ConfigManager::GetBoolVariable("childWindow");
      m_lifecycleState = toBackground ? RunningInBackground : GoingToExit;
    }
  }

  const bool rest = m_restWhenIdle && ShouldRest(now);
  if (HasDrawCycle() && !rest) {
    ++m_framesDrawn;
    VF::ScreenBufferSizes sizes;
    GLFW_CALL(glfwGetWindowSize, m_window, &sizes.m_windowWidth, &sizes.m_windowHeight);
    GLFW_CALL(glfwGetFramebufferSize, m_window, &sizes.m_framebufferWidth, &sizes.m_framebufferHeight);
    m_app.SetScreenViewportSize(sizes);
    m_app.DrawAll();
    GLFW_CALL(glfwSwapBuffers, m_window);
  } else if (!rest) {
    IdleSleep();
  }
  ApplicationCalls::EndFrameStep(m_app);
}

bool ExecutionDriver::ShouldRest(double now) {
  // Asked every frame: the picture's motion is a change from the last one.
  const bool moving = m_app.IsPictureMoving();
  const std::uint64_t activity = FrameActivity::Count();
  if (moving || activity != m_seenActivity || m_framesDrawn == 0 || !HasDrawCycle()) {
    m_seenActivity = activity;
    m_lastChange = now;
    m_framesAtChange = m_framesDrawn;
  }
  const bool rest = now - m_lastChange > k_restAfterSeconds && m_framesDrawn - m_framesAtChange >= k_restAfterFrames;
  if (rest != m_resting) {
    m_resting = rest;
    g_windowRests.store(rest);
    Print(0, "The window %s at frame %" PRIu64 ".", rest ? "rests" : "wakes", m_framesDrawn);
  }
  return rest;
}

// ---------------------------------------------------------------------------
// Shut-down

void ExecutionDriver::ShutDownRun() {
  if (m_appInitialized) {
    m_appInitialized = false;
    ApplicationCalls::Free(m_app);
  }
  m_ready = false;
  m_hotKeys.reset();
  // Its window is GLFW's too, and goes before GLFW does.
  ProfilerOverlay::Instance().Close();
  if (m_window != nullptr) {
    GLFW_CALL(glfwSetWindowUserPointer, m_window, nullptr);
    if (GLFW_CALL(glfwGetCurrentContext) == m_window) GLFW_CALL(glfwMakeContextCurrent, nullptr);
    GLFW_CALL(glfwDestroyWindow, m_window);
    m_window = nullptr;
    m_nativeWindow = 0;
  }
  if (m_ownsGlfw) {
    m_ownsGlfw = false;
    SetWakeLive(false);
    GLFW_CALL(glfwTerminate);
  }
  if (m_splashScreen) m_splashScreen.reset();
  {
    // Requests for the window that is gone go with it.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requests.clear();
    m_frameThread = 0;
  }
}

// ---------------------------------------------------------------------------
// Window layer without a run

bool ExecutionDriver::CreateMainWindow(int width, int height, const char* title, bool visible) {
  if (m_window) return true;
  // Before glfwInit, so that a failing initialisation is reported too.
  GLFW_CALL(glfwSetErrorCallback, GlfwCallbacks::ErrorCallback);
  if (GLFW_CALL(glfwInit) != GLFW_TRUE) {
    Print(2, "The window system could not be initialised (no display?)");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  GLFW_CALL(glfwDefaultWindowHints);
  GLFW_CALL(glfwWindowHint, GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
  GLFW_CALL(glfwWindowHint, GLFW_CONTEXT_VERSION_MAJOR, 4);
  GLFW_CALL(glfwWindowHint, GLFW_CONTEXT_VERSION_MINOR, 5);
  GLFW_CALL(glfwWindowHint, GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
  m_window = GLFW_CALL(glfwCreateWindow, width, height, title ? title : "", nullptr, nullptr);
  GLFW_CALL(glfwDefaultWindowHints);
  if (!m_window) {
    Print(2, "The main window (%d x %d) could not be created", width, height);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  GLFW_CALL(glfwSetWindowUserPointer, m_window, this);
  GLFW_CALL(glfwMakeContextCurrent, m_window);
  m_nativeWindow = GLFW_CALL(glfwGetX11Window, m_window);
  InstallCallbacks();
  SetCloseToBackground(false);
  RegisterHotKeys();
  return true;
}

void ExecutionDriver::RegisterHotKeys() {
  if (!m_hotKeys) m_hotKeys = std::make_unique<Platform::X11HotKeys>();
  // A refused key is logged by Register; the window works without it.
  if (!m_hotKeys->IsRegistered(k_profilerHotKey)) {
    m_hotKeys->Register(k_profilerHotKey, Platform::k_hotKeyAlt, k_keysymP);
  }
}

void ExecutionDriver::DestroyMainWindow() {
  if (!m_window) return;
  m_hotKeys.reset();
  ProfilerOverlay::Instance().Close();
  // Callbacks still queued for this window must not find a driver that is
  // going away.
  GLFW_CALL(glfwSetWindowUserPointer, m_window, nullptr);
  if (GLFW_CALL(glfwGetCurrentContext) == m_window) GLFW_CALL(glfwMakeContextCurrent, nullptr);
  GLFW_CALL(glfwDestroyWindow, m_window);
  m_window = nullptr;
  m_nativeWindow = 0;
}

void ExecutionDriver::PollEvents() {
  if (!m_window) return;
  GLFW_CALL(glfwPollEvents);
  // The window may have gone in a callback.
  if (m_window && m_hotKeys) m_hotKeys->Poll([this](int id) { m_app.OnHotKey(id); });
  ProfilerOverlay::Instance().Update();
}
