#include "viewcommand.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "csharp/csharpcallback.h"
#include "executiondriver/executiondriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vxapplication/vxapplication.h"
#include "consolelog.h"
#include "projectopening.h"
#include "resourcemounting.h"
#include "usage.h"

namespace VoxmiraTool {
namespace {

// How long the opened project may take to appear in the window: opening
// reads the headers, the block table and the metadata only, so this is
// far more than any project needs and short enough for a user to wait.
constexpr std::chrono::seconds k_openBound{60};
// The host paces its frame requests as a display's refresh would: under a
// virtual display without one the frames would otherwise take a whole core.
constexpr std::chrono::microseconds k_framePeriod{16667};

// Set by the handler, read by the host thread: a stop asked for from the
// terminal or by the session is a close, so that the project is archived.
std::atomic<bool> g_stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only set a lock-free flag");

extern "C" void AskToStop(int) { g_stopAsked.store(true); }

// The host's close callback: a program that asks the engine to close (over
// its command socket) closes the view as the window's close button does.
class CloseAsked final : public CSharpCallback {
 public:
  void PerformVoidCallback() override { g_stopAsked.store(true); }
};

// SIGINT and SIGTERM set the flag for as long as the command runs; the
// actions before it are put back at its end.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = &AskToStop;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts (in the driver, GLFW or the
    // GL driver) go on: the flag is all that the signal changes.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_previousInt);
    sigaction(SIGTERM, &action, &m_previousTerm);
  }
  ~StopSignals() {
    sigaction(SIGINT, &m_previousInt, nullptr);
    sigaction(SIGTERM, &m_previousTerm, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction m_previousInt {};
  struct sigaction m_previousTerm {};
};

const char k_controls[] =
    "controls:\n"
    "  middle drag          turns the project\n"
    "  wheel                zooms\n"
    "  Shift+wheel          moves the cut plane; Shift+Space turns it round\n"
    "  right drag, W/A/S/D  fly the camera\n"
    "  Backspace            resets the project, the camera and the cut plane\n"
    "  F6, F7, F8           spin the project; F9 stops it\n"
    "  N                    shows or hides the room\n"
    "  V                    shows or hides the VR panel in the lower right\n"
    "  Ctrl                 shows or hides the menus: the volume menu, the bar and both hands' panels\n"
    "  Alt+P                shows or hides the profiler window (frame rate, memory, threads, log)\n"
    "  close the window or Ctrl+C to quit\n";

// The window itself names the keys a new user cannot guess, for the first
// seconds: above the volume (a fraction of the screen's height up from its
// centre), where it covers none of the volume's middle.
const char k_hint[] = "Ctrl: menus / Alt+P: profiler";
constexpr int k_hintMilliseconds = 8000;
constexpr float k_hintRise = 0.38f;

// The path as the user meant it: "ct.vxg/" or "ct/" with the separators a
// shell completion or a script leaves at the end.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Where the opened project stands, as the frame thread sees it.
enum class Look { Opening, Windowing, Shown };

// The menus open over the project drew its settings before the look came:
// they show the new ones, as after any change of the shader settings.
void TellMenusTheLookChanged(Core& core) {
  VF::BasicEvents::GUIAction changed;
  changed.action = "update_shader_settings";
  changed.inProgress = false;
  VF::Emit(core.GetEventManager(), changed, 1);
}

// The frame thread's part: once the project is in Core and opened, its
// look (its preset 0, or the automatic look it gives itself), then nothing
// more.
struct ProjectWatch {
  Look look = Look::Opening;
  // The project's file is in Core (the look may still be on its way).
  bool arrived = false;

  void Step(vxApplication& app) {
    Core* core = app.GetCore();
    VoxelProject* project = core != nullptr ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
    if (project == nullptr || project->IsBusy()) return;
    arrived = true;
    if (look == Look::Opening) {
      if (project->HasShaderPreset(0)) {
        project->SetShaderPreset(0);
        look = Look::Shown;
        TellMenusTheLookChanged(*core);
        return;
      }
      look = Look::Windowing;
    }
    // The project puts its automatic look on itself once its root brick is
    // in, as for every other way of opening it.
    if (look != Look::Windowing || project->IsDefaultLookPending()) return;
    look = Look::Shown;
    TellMenusTheLookChanged(*core);
  }
};

// The project file that `input` names, or empty with the user's line
// reported.
std::string ResolveViewedProject(const std::string& input) {
  const std::string path = WithoutTrailingSeparators(input);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    ReportFailure("no such file: " + input);
    return std::string();
  }
  VF::Path folder;
  std::string name;
  bool imaris = false;
  if (!ProjectIO::IsAProjectFile(VF::Path(path)) ||
      !ProjectIO::ResolveProjectLocation(VF::Path(path), folder, name, imaris)) {
    ReportFailure(input + " is not a project");
    return std::string();
  }
  return (folder / (name + (imaris ? ".ims" : ".vxg"))).string();
}

// The store's verdict, before any window: a project it refuses (damaged,
// still being converted, open in another process) is reported with its
// reason. The handle is closed again: the application opens its own.
bool StoreTakes(const std::string& path) {
  // The store would open a project whose live database another process
  // holds without its metadata (it leaves that database to its owner): the
  // view would show it and then lose what it changes.
  if (ProjectIO::WasProjectFileOpened(VF::Path(path))) {
    const VF::Path file(path);
    const VF::Path live = ProjectIO::MetadataFolderFor(std::filesystem::absolute(file.parent_path()),
                                                       file.stem().string());
    ReportFailure("the project " + path + " cannot be opened: its metadata is open in another instance (" +
                  live.string() + ")");
    return false;
  }
  OpenedProject opened = OpenProjectFile(path);
  const bool valid = opened.status == ProjectIO::PS_VALID;
  if (!valid) ReportFailure(opened.error);
  opened.project.Close();
  return valid;
}

// The engine's log of a view session: what the terminal leaves out (the
// information and debugging lines) is kept in the per-user state folder,
// appended to the sessions before; its path, or empty when none is kept.
std::string KeepViewLog(const std::string& project) {
  const std::string path =
      VF::FileSystem::GetAbsolutePath(VF::Path("voxmira-view.log"), VF::Location::ProgramData).string();
  std::string reason;
  if (!KeepLogFile(path, reason)) {
    Print(1, "No log file is kept for this view: %s", reason.c_str());
    return std::string();
  }
  Print(0, "voxmira view %s (process %ld)", project.c_str(), static_cast<long>(getpid()));
  return path;
}

// One frame asked for and waited on, paced to the display's rate.
void Frame(ExecutionDriver& driver) {
  const auto start = std::chrono::steady_clock::now();
  driver.RequestUpdate();
  driver.Wait();
  std::this_thread::sleep_until(start + k_framePeriod);
}

// Ends the run: the close reaches the frame thread, whose last frame shuts
// the application down (closing the project), and the driver is
// terminated.
void EndRun(ExecutionDriver& driver) {
  if (driver.GetMode() == ExecutionDriver::NotInitialized) return;
  driver.Close();
  driver.RequestUpdate();
  driver.Wait();
  if (driver.GetMode() != ExecutionDriver::NotInitialized) driver.Terminate();
}

int View(const std::string& input) {
  const std::string path = ResolveViewedProject(input);
  if (path.empty()) return 1;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    ReportFailure("no display for the window of " + input + ": DISPLAY is not set (run under xvfb-run -a)");
    return 1;
  }
  // The engine starts without its resources too, into a window that shows
  // nothing: a start-up without them is refused here, with its reason.
  if (!MountResources()) return 1;
  g_stopAsked.store(false);
  StopSignals signals;
  const std::string logFile = KeepViewLog(path);
  if (!StoreTakes(path)) return 1;
  if (g_stopAsked.load()) return 0;

  // Outlives the driver, whose Core keeps a pointer to it.
  CloseAsked closeAsked;
  ExecutionDriver driver;
  driver.SetDecorated(true);
  // An idle window draws nothing: it would otherwise keep several cores busy
  // drawing the same picture.
  driver.SetRestWhenIdle(true);
  VoxelProject::SetAutomaticLookAtOpen(true);
  if (driver.RunAsync(false, false, true, false) != 0 || driver.GetHWND() == nullptr) {
    const std::string reason = LastHeldError("");
    EndRun(driver);
    ReportFailure("the window for " + input + " could not be opened: " +
                  (reason.empty() ? std::string("the engine did not start") : reason));
    return 1;
  }
  // Said once the window is there: a refused view says its reason alone.
  if (!logFile.empty()) {
    std::printf("log file: %s\n", logFile.c_str());
    std::fflush(stdout);
  }
  vxApplication& app = driver.GetApp();
  driver.RunOnFrameThread([&app, &closeAsked] {
    // The desktop view frames what it opens, however it was opened.
    app.SetFrameOpenedProjects(true);
    // No tool is held in a window: the hands' panels say what their tools
    // do (the opening project sets the hands' tools again).
    if (MenuStateMachine* menus = app.GetCore()->GetMenuStateMachine()) menus->SetToolPanelsAsDescriptions(true);
    app.GetCore()->SetCloseVoxmiraFromLayoutManagerCallback(&closeAsked);
  });
  driver.BringForeground();
  bool accepted = true;
  driver.RunOnFrameThread([&app, &path, &accepted] { accepted = app.OpenProjectByPath(path); });
  ProjectWatch watch;
  bool controlsShown = false;
  const auto openUntil = std::chrono::steady_clock::now() + k_openBound;
  int status = 0;
  while (driver.GetMode() != ExecutionDriver::NotInitialized) {
    if (g_stopAsked.load()) break;
    if (watch.look != Look::Shown) driver.RunOnFrameThread([&app, &watch] { watch.Step(app); });
    Frame(driver);
    // Between frames the frame thread is idle: what it wrote is read here.
    if (!accepted) {
      const std::string reason = LastHeldError("OpenProjectByPath");
      ReportFailure("the project " + input + " could not be opened" + (reason.empty() ? "" : ": " + reason));
      status = 1;
      break;
    }
    if (watch.look == Look::Shown && !controlsShown) {
      controlsShown = true;
      driver.RunOnFrameThread([&app] {
        if (HUD* hud = app.GetCore() != nullptr ? app.GetCore()->GetHUD() : nullptr)
          hud->DisplayText(k_hint, k_hintMilliseconds, glm::vec2(0.0f, k_hintRise), 1);
      });
      std::fputs(k_controls, stdout);
      std::fflush(stdout);
    }
    if (watch.look != Look::Shown && std::chrono::steady_clock::now() > openUntil) {
      // The store has logged why it refused the project.
      const std::string reason = LastHeldError("cannot be opened");
      ReportFailure("the project " + input + " did not open within " + std::to_string(k_openBound.count()) +
                    " s" + (reason.empty() ? std::string() : ": " + reason));
      status = 1;
      break;
    }
  }
  EndRun(driver);
  return status;
}

}  // namespace

int RunView(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.rfind("--", 0) == 0) return RefuseCommandLine("view", "unknown option '" + argument + "'");
  }
  if (arguments.size() != 1) {
    return RefuseCommandLine("view", "view opens one project file, not " + std::to_string(arguments.size()) +
                                         " argument(s)");
  }
  try {
    return View(arguments.front());
  } catch (const std::exception& error) {
    const std::string what = error.what();
    ReportFailure("viewing " + arguments.front() + " failed: " + (what.empty() ? "an unnamed error" : what));
    return 1;
  }
}

}  // namespace VoxmiraTool
