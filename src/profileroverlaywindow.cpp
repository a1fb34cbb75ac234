// The profiler overlay's window: GLFW on the frame thread, Dear ImGui and
// its OpenGL 3 back end on the overlay thread (see profileroverlay.h for
// who calls what where).
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "imgui.h"
#include "backends/imgui_impl_opengl3.h"

#include "executiondriver/glfwcall.h"
#include "misc/logging.h"
#include "misc/systeminfo.h"
#include "profileroverlay.h"
#include "profileroverlaywindow.h"
#include "vfframework/renderstats.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// The window's size on a screen that holds it; a smaller screen gets a
// window of this share of its work area, so that the window's frame and
// the main window's edge still show.
constexpr int k_windowWidth = 1800;
constexpr int k_windowHeight = 950;
constexpr int k_screenShareNumerator = 9;
constexpr int k_screenShareDenominator = 10;
constexpr const char* k_windowTitle = "Voxmira profiler";
constexpr int k_graphSamples = 400;
constexpr double k_sampleSeconds = 0.1;
// What the input queue holds at most between two overlay frames: a window
// that stops drawing (a driver that hangs) must not make it grow.
constexpr std::size_t k_maxQueuedInput = 4096;
// The settings file is rewritten at every opening with the defaults in
// front of what it held; a file that grew past this keeps only its start.
constexpr std::size_t k_maxKeptSettingsBytes = std::size_t{1} << 20;

struct DefaultWindowPlace {
  const char* name;
  int x, y, width, height;
};

constexpr DefaultWindowPlace k_defaultPlaces[] = {
    {"Debug##Default", 60, 60, 400, 400},
    {"Stats", 25, 34, 650, 227},
    {"Graphs", 699, 35, 1084, 803},
    {"Threadpool LZ4 Compression ", 27, 278, 297, 298},
    {"Threadpool Project IO ", 343, 277, 183, 96},
    {"Threadpool ConversionDriver ", 25, 594, 300, 298},
};

struct ThreadStateLook {
  const char* name;
  ImVec4 colour;
};

const ThreadStateLook k_threadStateLooks[] = {
    {"Waiting", ImVec4(0.255f, 0.255f, 0.255f, 1.0f)},
    {"Working", ImVec4(0.512f, 0.948f, 0.462f, 1.0f)},
    {"Throttled", ImVec4(0.587f, 0.600f, 0.085f, 1.0f)},
};

double SecondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string ProfilerOverlayDefaultLayout() {
  std::string text = "\n";
  for (const DefaultWindowPlace& place : k_defaultPlaces) {
    if (&place != k_defaultPlaces) text += "\n";
    text += "[Window][";
    text += place.name;
    text += "]\nPos=" + std::to_string(place.x) + "," + std::to_string(place.y) + "\n";
    text += "Size=" + std::to_string(place.width) + "," + std::to_string(place.height) + "\n";
    text += "Collapsed=0\n";
  }
  return text;
}

bool ProfilerOverlayWriteSettings(const std::filesystem::path& path) {
  std::string before;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::vector<char> buffer(k_maxKeptSettingsBytes);
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      before.assign(buffer.data(), static_cast<std::size_t>(in.gcount()));
      // A cut file keeps its whole lines: the settings reader would take a
      // cut entry for a new one.
      if (in.gcount() == static_cast<std::streamsize>(k_maxKeptSettingsBytes) && in.peek() != EOF) {
        const std::size_t lastLine = before.rfind('\n');
        before.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
        Print(1, "%s is over 1 MiB: only its first MiB of whole lines is kept", path.string().c_str());
      }
    }
  }
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ProfilerOverlayDefaultLayout() << '\n' << before;
  out.flush();
  return static_cast<bool>(out);
}

struct ProfilerOverlay::Window {
  ProfilerOverlay* owner = nullptr;
  GLFWwindow* glfw = nullptr;
  std::thread thread;
  // Set by the frame thread: end the loop. Set by the overlay thread when
  // its loop has ended and the context is released.
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};

  // The input lock guards everything below it up to the overlay-only part.
  std::mutex inputMutex;
  struct InputEvent {
    enum class Kind { Button, Key, Char } kind;
    int code;  // button, key or character
    int action;
    int mods;
  };
  std::vector<InputEvent> events;
  double cursorX = -1.0;
  double cursorY = -1.0;
  bool cursorInside = false;
  double scroll = 0.0;
  int width = 0;
  int height = 0;
  int framebufferWidth = 0;
  int framebufferHeight = 0;
  std::string clipboard;
  bool hasClipboard = false;

  // The overlay thread's own.
  double lastFrameTime = 0.0;
  std::array<bool, 5> mouseDown{};
  struct Graphs {
    std::array<std::array<float, k_graphSamples>, 6> rings{};
    int writeIndex = 0;
    double nextSample = 0.0;
  } graphs;
  bool hasVideoMemoryQuery = false;
  // The machine's figures, read once per frame for both the Stats and the
  // Graphs windows.
  SystemMemoryStatus memory;
  std::uint64_t privateBytes = 0;
  int videoAvailableKB = 0;
  int videoTotalKB = 0;
};

namespace {

using Window = ProfilerOverlay::Window;

Window* WindowOf(GLFWwindow* glfw) { return static_cast<Window*>(glfwGetWindowUserPointer(glfw)); }

void Queue(Window& window, Window::InputEvent event) {
  std::lock_guard<std::mutex> lock(window.inputMutex);
  if (window.events.size() < k_maxQueuedInput) window.events.push_back(event);
}

// Runs `change` on the overlay's input state under its lock; nothing for a
// window whose overlay is gone.
template <class Change>
void ChangeInput(GLFWwindow* glfw, Change change) {
  Window* window = WindowOf(glfw);
  if (window == nullptr) return;
  std::lock_guard<std::mutex> lock(window->inputMutex);
  change(*window);
}

// The window's callbacks, run by the frame thread's event polling.
void OnCursor(GLFWwindow* glfw, double x, double y) {
  ChangeInput(glfw, [&](Window& window) {
    window.cursorX = x;
    window.cursorY = y;
    window.cursorInside = true;
  });
}

void OnCursorEnter(GLFWwindow* glfw, int entered) {
  ChangeInput(glfw, [&](Window& window) { window.cursorInside = entered == GLFW_TRUE; });
}

void OnButton(GLFWwindow* glfw, int button, int action, int mods) {
  Window* window = WindowOf(glfw);
  if (window == nullptr || button < 0 || button >= 5) return;
  Queue(*window, {Window::InputEvent::Kind::Button, button, action, mods});
}

void OnScroll(GLFWwindow* glfw, double /*x*/, double y) {
  if (!std::isfinite(y)) return;
  ChangeInput(glfw, [&](Window& window) { window.scroll += y; });
}

void OnKey(GLFWwindow* glfw, int key, int /*scancode*/, int action, int mods) {
  Window* window = WindowOf(glfw);
  if (window == nullptr || key < 0 || key >= 512) return;
  Queue(*window, {Window::InputEvent::Kind::Key, key, action, mods});
}

void OnChar(GLFWwindow* glfw, unsigned int character) {
  Window* window = WindowOf(glfw);
  if (window == nullptr) return;
  Queue(*window, {Window::InputEvent::Kind::Char, static_cast<int>(character), 0, 0});
}

void OnWindowSize(GLFWwindow* glfw, int width, int height) {
  ChangeInput(glfw, [&](Window& window) {
    window.width = width;
    window.height = height;
  });
}

void OnFramebufferSize(GLFWwindow* glfw, int width, int height) {
  ChangeInput(glfw, [&](Window& window) {
    window.framebufferWidth = width;
    window.framebufferHeight = height;
  });
}

// The close button ends the overlay's loop; the frame thread's Update then
// joins the thread and destroys the window.
void OnClose(GLFWwindow* glfw) {
  if (Window* window = WindowOf(glfw)) window->stop.store(true);
}

void InstallCallbacks(GLFWwindow* glfw, bool install) {
  GLFW_CALL(glfwSetCursorPosCallback, glfw, install ? OnCursor : nullptr);
  GLFW_CALL(glfwSetCursorEnterCallback, glfw, install ? OnCursorEnter : nullptr);
  GLFW_CALL(glfwSetMouseButtonCallback, glfw, install ? OnButton : nullptr);
  GLFW_CALL(glfwSetScrollCallback, glfw, install ? OnScroll : nullptr);
  GLFW_CALL(glfwSetKeyCallback, glfw, install ? OnKey : nullptr);
  GLFW_CALL(glfwSetCharCallback, glfw, install ? OnChar : nullptr);
  GLFW_CALL(glfwSetWindowSizeCallback, glfw, install ? OnWindowSize : nullptr);
  GLFW_CALL(glfwSetFramebufferSizeCallback, glfw, install ? OnFramebufferSize : nullptr);
  GLFW_CALL(glfwSetWindowCloseCallback, glfw, install ? OnClose : nullptr);
}

// The GUI library's clipboard on this thread: the text goes to the frame
// thread, which owns GLFW's clipboard.
void SetClipboard(void* user, const char* text) {
  auto* window = static_cast<Window*>(user);
  std::lock_guard<std::mutex> lock(window->inputMutex);
  window->clipboard = text != nullptr ? text : "";
  window->hasClipboard = true;
}

const char* GetClipboard(void* user) {
  auto* window = static_cast<Window*>(user);
  std::lock_guard<std::mutex> lock(window->inputMutex);
  return window->clipboard.c_str();
}

void MapKeys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

// Hands the frame thread's input to the GUI library. A button or key that
// changes twice between two frames (a quick click) keeps its second change
// for the next frame, so that the press is seen.
void FeedInput(Window& window) {
  ImGuiIO& io = ImGui::GetIO();
  std::vector<Window::InputEvent> events;
  {
    std::lock_guard<std::mutex> lock(window.inputMutex);
    events.swap(window.events);
    io.DisplaySize = ImVec2(static_cast<float>(window.width), static_cast<float>(window.height));
    if (window.width > 0 && window.height > 0) {
      io.DisplayFramebufferScale =
          ImVec2(static_cast<float>(window.framebufferWidth) / static_cast<float>(window.width),
                 static_cast<float>(window.framebufferHeight) / static_cast<float>(window.height));
    }
    io.MousePos = window.cursorInside ? ImVec2(static_cast<float>(window.cursorX), static_cast<float>(window.cursorY))
                                      : ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseWheel += static_cast<float>(window.scroll);
    window.scroll = 0.0;
  }
  std::array<bool, 5> buttonChanged{};
  std::vector<bool> keyChanged(512, false);
  std::size_t used = 0;
  for (; used < events.size(); ++used) {
    const Window::InputEvent& event = events[used];
    if (event.kind == Window::InputEvent::Kind::Button) {
      if (buttonChanged[event.code]) break;
      buttonChanged[event.code] = true;
      window.mouseDown[event.code] = event.action == GLFW_PRESS;
    } else if (event.kind == Window::InputEvent::Kind::Key) {
      if (keyChanged[event.code]) break;
      keyChanged[event.code] = true;
      io.KeysDown[event.code] = event.action != GLFW_RELEASE;
      io.KeyCtrl = (event.mods & GLFW_MOD_CONTROL) != 0;
      io.KeyShift = (event.mods & GLFW_MOD_SHIFT) != 0;
      io.KeyAlt = (event.mods & GLFW_MOD_ALT) != 0;
      io.KeySuper = (event.mods & GLFW_MOD_SUPER) != 0;
    } else {
      io.AddInputCharacter(static_cast<unsigned int>(event.code));
    }
  }
  for (std::size_t i = 0; i < window.mouseDown.size(); ++i) io.MouseDown[i] = window.mouseDown[i];
  if (used < events.size()) {
    std::lock_guard<std::mutex> lock(window.inputMutex);
    window.events.insert(window.events.begin(), events.begin() + static_cast<std::ptrdiff_t>(used), events.end());
  }
  const double now = SecondsNow();
  io.DeltaTime = window.lastFrameTime > 0.0 ? static_cast<float>(std::max(now - window.lastFrameTime, 1e-4)) : 1.0f / 60.0f;
  window.lastFrameTime = now;
}

const std::filesystem::path& SettingsPath() {
  // Worked out once per process: the folder does not move while it runs.
  static const std::filesystem::path path =
      VF::FileSystem::GetAbsolutePath(VF::Path("imgui.ini"), VF::Location::LocalAppData).string();
  return path;
}

struct WindowPlace {
  int x = 0, y = 0;
  int width = k_windowWidth, height = k_windowHeight;
  bool onScreen = false;
};

// Centred in the primary monitor's work area and no larger than it allows;
// without a monitor (a server that reports none), the full size wherever
// the window system puts it.
WindowPlace PlaceOnScreen() {
  WindowPlace place;
  GLFWmonitor* monitor = GLFW_CALL(glfwGetPrimaryMonitor);
  if (monitor == nullptr) return place;
  int x = 0, y = 0, width = 0, height = 0;
  GLFW_CALL(glfwGetMonitorWorkarea, monitor, &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return place;
  place.width = std::min(k_windowWidth, width * k_screenShareNumerator / k_screenShareDenominator);
  place.height = std::min(k_windowHeight, height * k_screenShareNumerator / k_screenShareDenominator);
  place.width = std::max(place.width, 1);
  place.height = std::max(place.height, 1);
  place.x = x + (width - place.width) / 2;
  place.y = y + (height - place.height) / 2;
  place.onScreen = true;
  return place;
}

}  // namespace

// ---------------------------------------------------------------------------
// The frame thread's side

bool ProfilerOverlay::Open() {
  Close();
  auto window = std::make_shared<Window>();
  window->owner = this;
  const WindowPlace place = PlaceOnScreen();
  // The engine's window hints are set anew before each of its windows.
  // The overlay's window is shown once placed, and leaves the keyboard to
  // the main window: it is looked at while the main window is worked.
  GLFW_CALL(glfwDefaultWindowHints);
  GLFW_CALL(glfwWindowHint, GLFW_VISIBLE, GLFW_FALSE);
  GLFW_CALL(glfwWindowHint, GLFW_FOCUSED, GLFW_FALSE);
  GLFW_CALL(glfwWindowHint, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  window->glfw = GLFW_CALL(glfwCreateWindow, place.width, place.height, k_windowTitle, nullptr, nullptr);
  GLFW_CALL(glfwDefaultWindowHints);
  if (window->glfw == nullptr) {
    Print(2, "The profiler window could not be opened: the window system refused a %d x %d window", place.width,
          place.height);
    return false;
  }
  if (place.onScreen) GLFW_CALL(glfwSetWindowPos, window->glfw, place.x, place.y);
  GLFW_CALL(glfwShowWindow, window->glfw);
  GLFW_CALL(glfwGetWindowSize, window->glfw, &window->width, &window->height);
  GLFW_CALL(glfwGetFramebufferSize, window->glfw, &window->framebufferWidth, &window->framebufferHeight);
  GLFW_CALL(glfwSetWindowUserPointer, window->glfw, window.get());
  InstallCallbacks(window->glfw, true);
  Window* raw = window.get();
  try {
    window->thread = std::thread([this, raw] { Run(*raw); });
  } catch (...) {
    InstallCallbacks(window->glfw, false);
    GLFW_CALL(glfwDestroyWindow, window->glfw);
    throw;
  }
  m_window = std::move(window);
  return true;
}

void ProfilerOverlay::Close() {
  if (!m_window) return;
  Window& window = *m_window;
  if (window.thread.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "the profiler window cannot be closed from its own thread");
  }
  if (window.glfw != nullptr) {
    InstallCallbacks(window.glfw, false);
    GLFW_CALL(glfwSetWindowShouldClose, window.glfw, GLFW_TRUE);
  }
  window.stop.store(true);
  if (window.thread.joinable()) window.thread.join();
  if (window.glfw != nullptr) {
    GLFW_CALL(glfwSetWindowUserPointer, window.glfw, nullptr);
    GLFW_CALL(glfwDestroyWindow, window.glfw);
  }
  m_window.reset();
}

void ProfilerOverlay::Update() {
  if (!m_window) return;
  {
    Window& window = *m_window;
    std::string clipboard;
    bool hasClipboard = false;
    {
      std::lock_guard<std::mutex> lock(window.inputMutex);
      hasClipboard = window.hasClipboard;
      window.hasClipboard = false;
      if (hasClipboard) clipboard = window.clipboard;
    }
    if (hasClipboard && window.glfw != nullptr) GLFW_CALL(glfwSetClipboardString, window.glfw, clipboard.c_str());
    if (!window.finished.load()) return;
  }
  Close();
}

bool ProfilerOverlay::IsOpen() const { return m_window != nullptr; }

// ---------------------------------------------------------------------------
// The overlay thread

void ProfilerOverlay::Run(Window& window) {
  // Any thread may make a context current and swap its buffers; nothing
  // else of GLFW is called here.
  glfwMakeContextCurrent(window.glfw);
  std::printf("OpenGL %s GLSL: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
  std::fflush(stdout);
  window.hasVideoMemoryQuery = glfwExtensionSupported("GL_NVX_gpu_memory_info") == GLFW_TRUE;

  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  MapKeys(io);
  io.SetClipboardTextFn = SetClipboard;
  io.GetClipboardTextFn = GetClipboard;
  io.ClipboardUserData = &window;
  const bool rendererReady = ImGui_ImplOpenGL3_Init(nullptr);

  static std::string settingsPath;
  settingsPath = SettingsPath().string();
  if (!ProfilerOverlayWriteSettings(SettingsPath())) {
    Print(1, "%s could not be written: the profiler window keeps its places for this run only",
          settingsPath.c_str());
  }
  io.IniFilename = settingsPath.c_str();
  ApplyTheme();

  while (!window.stop.load()) {
    FeedInput(window);
    if (rendererReady) ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    CallFrameHook(FramePhase::Begin);
    DrawFrame(window);
    CallFrameHook(FramePhase::End);
    ImGui::Render();
    int width = 0;
    int height = 0;
    {
      std::lock_guard<std::mutex> lock(window.inputMutex);
      width = window.framebufferWidth;
      height = window.framebufferHeight;
    }
    glViewport(0, 0, width, height);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (rendererReady) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapInterval(1);
    glfwSwapBuffers(window.glfw);
    // Events are polled by the frame thread; a window with nothing to show
    // (minimised) must not spin.
    if (width <= 0 || height <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }

  if (rendererReady) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(context);
  glfwMakeContextCurrent(nullptr);
  window.finished.store(true);
}

void ProfilerOverlay::CallFrameHook(FramePhase phase) {
  std::lock_guard<std::mutex> lock(m_hookMutex);
  if (m_frameHook) m_frameHook(phase);
}

void ProfilerOverlay::DrawFrame(Window& window) {
  window.memory = GetSystemMemoryStatus();
  window.privateBytes = GetProcessPrivateBytes();
  window.videoAvailableKB = 0;
  window.videoTotalKB = 0;
  if (window.hasVideoMemoryQuery) {
    glGetIntegerv(0x9049, &window.videoAvailableKB);
    glGetIntegerv(0x9048, &window.videoTotalKB);
  }
  DrawStats(window);
  DrawGraphs(window);
  DrawThreadPools();
  DrawLog("Logs");
}

namespace {

int Megabytes(std::uint64_t bytes) { return static_cast<int>(bytes >> 20); }

}  // namespace

void ProfilerOverlay::DrawStats(Window& window) {
  const SystemMemoryStatus& memory = window.memory;
  const RenderStats& stats = RenderStats::GetInstance();
  ImGui::Begin("Stats");
  ImGui::LabelText("Drawcall count", "%d", stats.GetDrawCalls());
  ImGui::LabelText("Triangles", "%d", stats.GetTriangles());
  ImGui::LabelText("FPS", "%f", static_cast<double>(stats.GetFPS()));
  // Mesa and most drivers but NVIDIA's cannot tell free video memory.
  if (window.hasVideoMemoryQuery) {
    ImGui::LabelText("VRAM Free, MB", "%d / %d", window.videoAvailableKB / 1024, window.videoTotalKB / 1024);
  } else {
    ImGui::LabelText("VRAM Free, MB", "n/a");
  }
  ImGui::LabelText("RAM Physical Free, MB", "%d / %d", Megabytes(memory.availablePhysical),
                   Megabytes(memory.totalPhysical));
  ImGui::LabelText("RAM used by current process , MB", "%d", Megabytes(window.privateBytes));
  ImGui::LabelText("RAM reserved, MB", "%d", Megabytes(GetReservedMemory()));
  ImGui::LabelText("Cache size reserved, MB", "%d", Megabytes(GetCacheSize()));
  ImGui::End();
}

void ProfilerOverlay::DrawGraphs(Window& window) {
  const SystemMemoryStatus& memory = window.memory;
  Window::Graphs& graphs = window.graphs;
  const double now = ImGui::GetTime();
  if (graphs.nextSample == 0.0) graphs.nextSample = now;
  if (now > graphs.nextSample) {
    const float samples[6] = {
        RenderStats::GetInstance().GetFPS(),
        static_cast<float>(window.videoAvailableKB / 1024),
        static_cast<float>(Megabytes(memory.availablePhysical)),
        static_cast<float>(Megabytes(window.privateBytes)),
        static_cast<float>(static_cast<double>(GetCacheSize()) / 1048576.0),
        static_cast<float>(Megabytes(GetReservedMemory())),
    };
    for (int i = 0; i < 6; ++i) graphs.rings[static_cast<std::size_t>(i)][static_cast<std::size_t>(graphs.writeIndex)] = samples[i];
    graphs.nextSample += k_sampleSeconds;
    graphs.writeIndex = (graphs.writeIndex + 1) % k_graphSamples;
  }
  const float totalVideo = static_cast<float>(window.videoTotalKB / 1024);
  const float totalPhysical = static_cast<float>(Megabytes(memory.totalPhysical));
  struct Plot {
    const char* label;
    float maximum;
    float height;
  };
  const Plot plots[6] = {
      {"FPS", 90.0f, 80.0f},
      {"Free VRAM", totalVideo, 80.0f},
      {"Free Physical RAM", totalPhysical, 120.0f},
      {"Used by current process RAM", totalPhysical, 150.0f},
      {"Reserved RAM", totalPhysical, 150.0f},
      {"Cache", totalPhysical, 150.0f},
  };
  // The ring order of the samples above.
  const int ring[6] = {0, 1, 2, 3, 5, 4};
  ImGui::Begin("Graphs");
  for (int i = 0; i < 6; ++i) {
    // The plot fills the window but for its label, which the library puts
    // to its right: a plot of the whole width would push the label out.
    const float label = ImGui::CalcTextSize(plots[i].label).x + ImGui::GetStyle().ItemInnerSpacing.x;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - label);
    ImGui::PlotLines(plots[i].label, graphs.rings[static_cast<std::size_t>(ring[i])].data(), k_graphSamples,
                     graphs.writeIndex, "", 0.0f, plots[i].maximum, ImVec2(width, plots[i].height));
  }
  ImGui::End();
}

void ProfilerOverlay::DrawThreadPools() {
  std::map<std::string, std::vector<std::uint32_t>> pools;
  std::vector<std::vector<std::uint8_t>> states;
  {
    std::lock_guard<std::mutex> lock(m_threadStatesMutex);
    pools = m_threadPools;
    for (const auto& pool : pools) {
      std::vector<std::uint8_t>& poolStates = states.emplace_back();
      for (std::uint32_t id : pool.second) {
        const auto found = m_threadStates.find(id);
        poolStates.push_back(found == m_threadStates.end() ? 0 : found->second);
      }
    }
  }
  std::size_t poolIndex = 0;
  for (const auto& pool : pools) {
    const std::vector<std::uint8_t>& poolStates = states[poolIndex++];
    const std::string title = "Threadpool " + pool.first + " ";
    ImGui::Begin(title.c_str());
    const std::size_t count = poolStates.size();
    const std::size_t columns = static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(count))));
    for (std::size_t i = 0; i < count; ++i) {
      const ThreadStateLook& look = k_threadStateLooks[std::min<std::size_t>(poolStates[i], 2)];
      ImGui::PushID(static_cast<int>(i));
      ImGui::PushStyleColor(ImGuiCol_Button, look.colour);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look.colour);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, look.colour);
      ImGui::Button(look.name, ImVec2(60.0f, 60.0f));
      ImGui::PopStyleColor(3);
      ImGui::PopID();
      if (columns > 0 && (i + 1) % columns != 0 && i + 1 < count) ImGui::SameLine();
    }
    ImGui::End();
  }
}

void ProfilerOverlay::DrawLog(const char* title) {
  static ImGuiTextFilter filter;
  ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), ImGuiCond_FirstUseEver);
  ImGui::Begin(title);
  const bool clear = ImGui::Button("Clear");
  ImGui::SameLine();
  const bool copy = ImGui::Button("Copy");
  ImGui::SameLine();
  filter.Draw("Filter", ImGui::GetWindowWidth() - 100.0f);
  ImGui::Separator();
  ImGui::BeginChild("scrolling", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  if (clear) ClearLog();
  if (copy) ImGui::LogToClipboard();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  bool scroll = false;
  ReadLog([&](const std::string& log, const std::vector<std::int32_t>& lineEnds, bool& scrollToBottom) {
    const char* text = log.c_str();
    const char* end = text + log.size();
    if (filter.IsActive()) {
      const char* lineStart = text;
      for (std::size_t i = 0; i <= lineEnds.size(); ++i) {
        const char* lineEnd = i < lineEnds.size() ? text + lineEnds[i] : end;
        if (filter.PassFilter(lineStart, lineEnd)) ImGui::TextUnformatted(lineStart, lineEnd);
        lineStart = std::min(lineEnd + 1, end);
      }
    } else {
      ImGui::TextUnformatted(text, end);
    }
    scroll = scrollToBottom;
    scrollToBottom = false;
  });
  ImGui::PopStyleVar();
  if (copy) ImGui::LogFinish();
  if (scroll) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}

void ProfilerOverlay::ApplyTheme() {
  ImGui::StyleColorsDark();
  ImVec4* colours = ImGui::GetStyle().Colors;
  colours[ImGuiCol_Text] = ImVec4(0.80f, 0.80f, 0.83f, 1.00f);
  colours[ImGuiCol_TextDisabled] = ImVec4(0.40f, 0.33f, 0.75f, 1.00f);
  colours[ImGuiCol_WindowBg] = ImVec4(0.05f, 0.05f, 0.06f, 1.00f);
  colours[ImGuiCol_ChildBg] = ImVec4(0.07f, 0.07f, 0.09f, 1.00f);
  colours[ImGuiCol_PopupBg] = ImVec4(0.07f, 0.07f, 0.09f, 1.00f);
  colours[ImGuiCol_Border] = ImVec4(0.18f, 0.30f, 0.18f, 0.88f);
  colours[ImGuiCol_FrameBg] = ImVec4(0.18f, 0.18f, 0.18f, 1.00f);
  colours[ImGuiCol_FrameBgHovered] = ImVec4(0.22f, 0.32f, 0.22f, 1.00f);
  colours[ImGuiCol_FrameBgActive] = ImVec4(0.14f, 0.40f, 0.16f, 1.00f);
  colours[ImGuiCol_TitleBg] = ImVec4(0.24f, 0.36f, 0.24f, 1.00f);
  colours[ImGuiCol_TitleBgCollapsed] = ImVec4(0.20f, 0.28f, 0.20f, 0.75f);
  colours[ImGuiCol_TitleBgActive] = ImVec4(0.14f, 0.30f, 0.13f, 1.00f);
  colours[ImGuiCol_ScrollbarGrab] = ImVec4(0.18f, 0.40f, 0.20f, 1.00f);
  colours[ImGuiCol_CheckMark] = ImVec4(0.06f, 1.00f, 0.00f, 0.77f);
  colours[ImGuiCol_SliderGrab] = ImVec4(0.18f, 0.57f, 0.22f, 1.00f);
  colours[ImGuiCol_Button] = ImVec4(0.09f, 0.35f, 0.12f, 1.00f);
  colours[ImGuiCol_ButtonHovered] = ImVec4(0.18f, 0.57f, 0.22f, 1.00f);
  colours[ImGuiCol_ButtonActive] = ImVec4(0.56f, 0.56f, 0.58f, 1.00f);
  colours[ImGuiCol_Header] = ImVec4(0.09f, 0.35f, 0.12f, 1.00f);
  colours[ImGuiCol_HeaderHovered] = ImVec4(0.18f, 0.57f, 0.22f, 1.00f);
  colours[ImGuiCol_Separator] = ImVec4(0.18f, 0.30f, 0.18f, 1.00f);
  colours[ImGuiCol_ResizeGrip] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
  colours[ImGuiCol_PlotLines] = ImVec4(0.40f, 0.39f, 0.38f, 0.63f);
  colours[ImGuiCol_PlotLinesHovered] = ImVec4(0.25f, 1.00f, 0.00f, 1.00f);
  colours[ImGuiCol_TextSelectedBg] = ImVec4(0.25f, 1.00f, 0.00f, 0.43f);
}
