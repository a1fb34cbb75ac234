#pragma once
// What a host creates to run the engine: it owns the GLFW window, the
// application object and, in the asynchronous modes, the worker thread that
// runs the start-up and every frame.
//
// Manual: the host calls Initialize once, then BringForeground and Update
// once per frame on its own thread until IsGoingToExit, then destroys the
// driver on that thread. Asynchronous: RunAsync (the worker runs the
// start-up), BringForeground, then RequestUpdate (and Wait) per frame in
// Async mode, nothing more in AsyncAuto mode, until IsGoingToExit; then
// Terminate and destruction.
//
// The frame thread (the one that ran the start-up) is the only thread that
// touches GLFW, the OpenGL context and the application: from glfwInit to
// glfwTerminate, every GLFW call goes through GLFW_CALL (glfwcall.h), which
// records its thread. So in the asynchronous modes:
//   - a run that ends (GoingToExit, Terminate, destruction) is shut down by
//     the worker before it stops: it frees the application (and its Core),
//     destroys the window and ends GLFW;
//   - the host's requests that need GLFW or the application
//     (SetCloseToBackground, SetIsChildWindow, RunOnFrameThread) are queued
//     and run by the worker at its next frame.
// After a run has ended the driver can be started again in either mode;
// a start-up always begins from no window, no Core and the state None.
//
// A failed start-up (no display, no window system, an application that
// cannot initialise) is reported by Initialize and RunAsync (1); the frames
// that a host still asks for do nothing but the idle sleep.
//
// A run-mode operation called in the wrong mode is reported through the
// assertion routine (condition and message below) and then does what is
// safe: Update runs no frame; a second start while a run is alive in
// another mode or on another thread is refused (result 1); RequestUpdate,
// Wait and Terminate without a worker change nothing and return.
//
// The application's hot key (Alt+P: 100) comes from an X11 key grab, X11
// having no hot-key message: it is registered when the window first comes to
// the foreground and held until the window is destroyed, as a hot key is
// meant to reach an application that does not have the focus.
//
// The window layer's older entry points (CreateMainWindow, PollEvents...)
// make a window on the calling thread without the start-up, for tests of
// the window's input alone; they take no part in a run.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "executiondriver/windowicon.h"
#include "misc/vfexport.h"
#include "vrwidgets/windowdockhost.h"
#include "vxapplication/vxapplication.h"

struct GLFWwindow;
class CrashDump;
class SplashScreen;
namespace Platform {
class X11HotKeys;
}

class VOXMIRA_API ExecutionDriver : public WindowDockHost {
 public:
  enum Mode : std::int32_t { NotInitialized = 0, Manual = 1, Async = 2, AsyncAuto = 3 };
  enum LifecycleState : std::int32_t {
    None = 0,                    // window hidden; frames update, never draw
    RunningInBackground = 1,     // window hidden; frames update, never draw
    GoingToEnterForeground = 2,  // the next frame shows the window
    GoingToEnterBackground = 3,  // the next frame hides the window
    RunningInForeground = 4,     // window shown: the only state that draws
    GoingToExit = 5,             // the host is asked to shut the engine down
  };
  // Legacy view of the lifecycle for the window layer's tests.
  enum class WindowState { Foreground, EnteringBackground };

  // Makes itself the application's driver.
  ExecutionDriver();
  // Ends a run still going (its frame thread shuts it down), frees the
  // application, destroys the window and ends GLFW when this driver
  // started it.
  ~ExecutionDriver();
  ExecutionDriver(const ExecutionDriver&) = delete;
  ExecutionDriver& operator=(const ExecutionDriver&) = delete;

  // Manual mode: runs the start-up on the calling thread. 0 ready, 1 failed.
  // Called again on the same thread it shuts the first run down first.
  int Initialize(bool crashDumps = true, bool torchMode = false);
  // Asynchronous modes: starts the worker, which runs the start-up; returns
  // its result (0 ready, 1 failed) once it has run. Console is accepted for
  // the hosts' sake: this system keeps the process's own standard streams.
  int RunAsync(bool console, bool autoUpdate, bool crashDumps = true, bool torchMode = false);
  // Manual mode: one frame on the calling thread.
  void Update();
  // Asynchronous modes: asks the worker for one frame (requests made while
  // one is pending make one frame).
  void RequestUpdate();
  // Asynchronous modes: returns once no frame is requested or running; when
  // it finds the worker stopped by an exit (before or while it waits), it
  // terminates the driver.
  void Wait();
  // Asynchronous modes: stops the worker (which shuts the run down first)
  // and joins it; the mode goes back to NotInitialized.
  void Terminate();
  // The termination step itself, in any mode: stops and joins a worker
  // (which shuts its run down), or shuts a manual run down when called on
  // its frame thread; the mode goes back to NotInitialized. The flat host
  // functions end a manual run with it.
  void _Terminate();

  // From any thread at any time.
  void BringForeground();
  void BringBackground();
  void Close();
  bool IsRunningBringBackground() const;
  bool IsGoingToEnterForeground() const;
  bool IsGoingToEnterBackground() const;
  bool IsRunningForeground() const;
  bool IsGoingToExit() const;
  LifecycleState GetLifecycleState() const { return static_cast<LifecycleState>(m_lifecycleState.load()); }
  Mode GetMode() const { return static_cast<Mode>(m_mode.load()); }

  vxApplication& GetApp() { return m_app; }
  // The window's X11 id as an untyped pointer; null while there is no
  // window. Safe from any thread (no GLFW call).
  void* GetHWND() const;
  // Before the start-up only: a framed window instead of an undecorated one.
  void SetDecorated(bool decorated) { m_decorated = decorated; }
  // Before the start-up only. On: once nothing has changed the picture for
  // a moment (no input, no task's result, no brick, no command, no motion:
  // see misc/frameactivity.h and vxApplication::IsPictureMoving), the
  // window rests: a frame waits for the window's events (woken at once by
  // what is noted) up to a tenth of a second, runs the update and draws
  // nothing. The log notes each rest and wake with the frames drawn so far.
  void SetRestWhenIdle(bool rest) { m_restWhenIdle = rest; }
  // On: closing the window closes the project and sends the engine to the
  // background; off: it re-docks the window into its host. A window that
  // has no host (never detached from one) has nowhere to go back to: its
  // close stands, and the frame step ends the run (or, with "childWindow",
  // sends it to the background).
  void SetCloseToBackground(bool toBackground);
  // A child window gets no close callback, others the re-dock one; the
  // choice is stored in "childWindow", saved and announced.
  void SetIsChildWindow(bool child);
  static void DoUpdateFinalize() {}
  // Runs `request` on the frame thread, where the application and its Core
  // may be touched: now when called there (or when no run owns a window),
  // else at the start of the worker's next frame, before its events. A
  // request queued for a run that ends first is dropped with the run.
  void RunOnFrameThread(std::function<void()> request);

  // A shut-down for a process that is about to end: closes the project,
  // frees the application, ends GLFW and ends the process with status 255.
  // Frame thread only; not safe inside a fault handler, so the crash
  // reporter does not run it.
  [[noreturn]] static void ShutdownAndExit(vxApplication* app);

  // Window layer, without a run (see the top of this file).
  bool CreateMainWindow(int width, int height, const char* title, bool visible);
  void DestroyMainWindow();
  GLFWwindow* GetWindow() const { return m_window; }
  // The window's pending events and the hot keys pressed since the last
  // call, on the calling thread.
  void PollEvents();
  WindowState GetWindowState() const;

  // Full-screen detach of a window embedded in a host window (X11): keeps
  // the host's window id, takes the window out of it and sizes it to the
  // screen. False, changing nothing, when the window has no host parent.
  bool DetachToFullScreen() override;
  // Puts a detached window back into its host, filling the host's window
  // rectangle; nothing when it was never detached.
  void RedockIntoHost() override;
  // The host kept by the last detach (an X11 window id), or 0.
  unsigned long GetHostWindow() const { return m_hostWindow; }
  bool IsDetached() const override { return m_detached; }

  // The start-up's window size and density from a monitor's pixels and
  // millimetres along one axis: the nearest integer to 25.4 / mm * pixels
  // (single precision, halves away from zero); 96 when the size is unknown
  // (0 mm, no monitor) or the result would not be a usable density.
  static int ScreenDensity(int pixels, int millimetres);

 private:
  bool HasDrawCycle() const;
  // The frame thread's choice for this frame (SetRestWhenIdle), at `now`.
  bool ShouldRest(double now);
  void Worker();
  void WorkItem(bool splash, bool autoUpdate, bool crashDumps, bool torchMode);
  // _Initialize with its exceptions turned into a failed start-up (logged).
  int StartUp(bool splash, bool crashDumps, bool torchMode);
  int _Initialize(bool splash, bool crashDumps, bool torchMode);
  int _RunAsync(bool console, bool splash, bool autoUpdate, bool crashDumps, bool torchMode);
  void _RequestUpdate();
  void _Update();
  void _Wait();
  // Stops the worker and releases everyone waiting on the run.
  void SignalStop();

  // The frame thread's part of ending a run: frees the application, removes
  // the hot keys, destroys the window and ends GLFW (when this run started
  // it). Runs on the frame thread; idempotent.
  void ShutDownRun();
  void RunQueuedRequests();
  bool OnFrameThread() const;
  void LogMemoryReport() const;
  void LogVideoMemoryReport() const;
  void ShowWindowInForeground();
  void RegisterHotKeys();
  void InstallCallbacks();

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_updateRequested{false};
  std::atomic<bool> m_updating{false};
  std::mutex m_workMutex;
  std::condition_variable m_updateRequestedCondition;
  std::condition_variable m_updateDoneCondition;
  std::atomic<bool> m_initialized{false};
  std::condition_variable m_initializedCondition;
  std::mutex m_initializedMutex;
  std::thread m_worker;
  std::function<void()> m_work;
  vxApplication m_app;
  std::unique_ptr<SplashScreen> m_splashScreen;
  GLFWwindow* m_window = nullptr;
  double m_lastTime = 0.0;
  std::atomic<std::int32_t> m_lifecycleState{None};
  mutable std::mutex m_lifecycleMutex;
  // The crash reporter: from the first start-up asked for it to the
  // driver's destruction.
  std::unique_ptr<CrashDump> m_crashDump;
  bool m_decorated = false;
  bool m_restWhenIdle = false;
  // Frame thread only.
  bool m_resting = false;
  std::uint64_t m_seenActivity = 0;
  double m_lastChange = 0.0;
  std::uint64_t m_framesDrawn = 0;
  std::uint64_t m_framesAtChange = 0;
  bool m_hasGlfw = true;
  std::atomic<std::int32_t> m_mode{NotInitialized};

  // The worker's thread body is running (from before its start to its
  // return); guarded hand-shake with m_workMutex.
  std::atomic<bool> m_workerAlive{false};
  // The start-up's result for RunAsync (0 ready, 1 failed).
  std::atomic<int> m_startResult{1};
  // Frames run only after a start-up that succeeded.
  std::atomic<bool> m_ready{false};
  // Platform::CurrentThreadId of the thread that ran the start-up; 0 when
  // no run has started.
  std::atomic<std::uint32_t> m_frameThread{0};
  // This driver's start-up initialised GLFW, and has not ended it yet.
  bool m_ownsGlfw = false;
  // Init was called and Free is owed.
  bool m_appInitialized = false;
  std::atomic<unsigned long> m_nativeWindow{0};
  std::mutex m_requestMutex;
  std::vector<std::function<void()>> m_requests;  // guarded by m_requestMutex
  WindowIcon::Image m_icon;
  bool m_iconTried = false;

  unsigned long m_hostWindow = 0;
  bool m_detached = false;
  std::unique_ptr<Platform::X11HotKeys> m_hotKeys;  // while the window lives
};
