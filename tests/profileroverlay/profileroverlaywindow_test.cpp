// The profiler overlay's window end to end under Xvfb, opened through the
// execution driver's hot key and driven by xdotool: one window of its title
// and size however often Alt+P is pressed, the window manager's close
// message ending its thread, the settings file it starts from, and what its
// GUI shows, inspected on the overlay thread through the frame hook: its
// windows and their places, the stats lines, the thread pools' button
// grids, the log under filters typed into it (against a Python model of
// the GUI library's filter), its Copy and Clear buttons, the theme. No GLFW
// call leaves the frame thread meanwhile.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The GUI library's own headers: the engine built for tests exports it.
#include "imgui.h"
#include "imgui_internal.h"

#include "executiondriver/glfwcall.h"
#include "misc/logging.h"
#include "profileroverlay.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"

// Last: they end with Xlib's headers, whose macros must not reach the others.
#include "glfwcallbacks/windowinputsupport.h"
#include "support/x11closerequest.h"

namespace fs = std::filesystem;

namespace {

using Phase = ProfilerOverlay::FramePhase;

constexpr const char* k_title = "Voxmira profiler";

std::string Oracle() {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                        "/overlay_oracle.py");
}

std::string DefaultLayout() {
  std::string out;
  EXPECT_EQ(TestSupport::RunCommand(Oracle() + " layout", &out), 0);
  return out;
}

// Runs code on the overlay thread, inside its frames, through the frame
// hook; the calling (frame) thread polls its events while it waits.
class FrameProbe {
 public:
  using Job = std::function<void()>;
  explicit FrameProbe(std::function<void()> poll) : m_poll(std::move(poll)) {
    ProfilerOverlay::Instance().SetFrameHook([this](Phase phase) { OnPhase(phase); });
  }
  ~FrameProbe() { ProfilerOverlay::Instance().SetFrameHook(nullptr); }
  FrameProbe(const FrameProbe&) = delete;
  FrameProbe& operator=(const FrameProbe&) = delete;

  // `begin` once a frame has begun, `end` once the same frame's windows are
  // submitted. False when no frame came within 20 s.
  bool InFrame(Job begin, Job end) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_begin = std::move(begin);
      m_end = std::move(end);
      m_started = false;
      m_pending = true;
    }
    return WaitUntil([this] { return !m_pending; });
  }
  bool AtEnd(Job end) { return InFrame(nullptr, std::move(end)); }
  // Waits for `count` whole frames to end.
  bool Frames(int count) {
    std::uint64_t target = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      target = m_ended + static_cast<std::uint64_t>(count);
    }
    return WaitUntil([this, target] { return m_ended >= target; });
  }
  std::uint64_t Ended() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
  }

 private:
  void OnPhase(Phase phase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (phase == Phase::Begin) {
      if (m_pending && !m_started) {
        if (m_begin) m_begin();
        m_started = true;
      }
      return;
    }
    ++m_ended;
    if (m_pending && m_started) {
      if (m_end) m_end();
      m_pending = false;
    }
    m_changed.notify_all();
  }
  bool WaitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(10), done)) return true;
        if (std::chrono::steady_clock::now() > giveUp) {
          m_pending = false;
          return false;
        }
      }
      m_poll();
    }
  }

  std::function<void()> m_poll;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  Job m_begin;
  Job m_end;
  bool m_pending = false;
  bool m_started = false;
  std::uint64_t m_ended = 0;
};

// What the GUI library logs of the first window a frame submits (the text
// of its items, one line per row). Its log ends with that window, so this
// is Stats, the overlay's first.
class FirstWindowText {
 public:
  void Begin() { ImGui::LogToFile(-1, m_file.c_str()); }
  std::string Text() const { return TestSupport::ReadFileBytes(m_file); }

 private:
  TestSupport::TempDir m_dir;
  std::string m_file = (m_dir / "log.txt").string();
};

// The value logged before `label` at the start of a line: a labelled value
// shows as "VALUE LABEL". Empty when there is none.
std::string LabelledValue(const std::string& text, const std::string& label) {
  for (std::size_t at = text.find(" " + label); at != std::string::npos; at = text.find(" " + label, at + 1)) {
    const std::size_t after = at + 1 + label.size();
    if (after < text.size() && text[after] != '\n' && text[after] != ' ') continue;
    const std::size_t line = text.rfind('\n', at);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    if (at > start) return text.substr(start, at - start);
  }
  return {};
}

// A filled rectangle of one colour in a window's draw list (a button's or a
// frame's background: four vertices of one colour, corner by corner).
struct Rect {
  float x0, y0, x1, y1;
  ImU32 colour;
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
};

std::vector<Rect> FilledRects(const ImDrawList& list, const std::function<bool(ImU32)>& wanted) {
  std::vector<Rect> rects;
  const ImVector<ImDrawVert>& v = list.VtxBuffer;
  for (int i = 0; i + 3 < v.Size; ++i) {
    const ImU32 colour = v[i].col;
    if (!wanted(colour) || v[i + 1].col != colour || v[i + 2].col != colour || v[i + 3].col != colour) continue;
    const ImVec2 a = v[i].pos, b = v[i + 1].pos, c = v[i + 2].pos, d = v[i + 3].pos;
    if (b.x == c.x && a.x == d.x && a.y == b.y && c.y == d.y && c.x > a.x && c.y > a.y) {
      rects.push_back({a.x, a.y, c.x, c.y, colour});
      i += 3;
    }
  }
  return rects;
}

ImU32 Packed(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

// The thread states' colours, as the overlay shows them.
const ImU32 k_waiting = Packed(0.255f, 0.255f, 0.255f, 1.0f);
const ImU32 k_working = Packed(0.512f, 0.948f, 0.462f, 1.0f);
const ImU32 k_throttled = Packed(0.587f, 0.600f, 0.085f, 1.0f);

std::uint64_t MemTotalKiB() {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> name >> value >> unit) {
    if (name == "MemTotal:") return value;
  }
  return 0;
}

class OverlayWindowTest : public InputTest::WindowInputTest {
 protected:
  // The overlay's settings file lies in the local application-data folder,
  // worked out once per process: a home of the suite's own, set first.
  static void SetUpTestSuite() {
    s_home = new TestSupport::TempDir();
    setenv("VOXMIRA_HOME_ROOT", s_home->Path().c_str(), 1);
    WindowInputTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ProfilerOverlay::Instance().Close();
    WindowInputTest::TearDownTestSuite();
    delete s_home;
    s_home = nullptr;
  }
  void SetUp() override {
    WindowInputTest::SetUp();
    ProfilerOverlay::Instance().Close();
    m_probe = std::make_unique<FrameProbe>([] { Driver().PollEvents(); });
  }
  void TearDown() override {
    m_probe.reset();
    ProfilerOverlay::Instance().Close();
    WindowInputTest::TearDown();
  }

  static fs::path SettingsFile() { return s_home->Path() / ".local" / "share" / "Voxmira" / "imgui.ini"; }

  // The overlay's X windows of this process (GLFW names its windows'
  // process; other programs share the X server). The search walks every
  // window of the server, and the other GL tests of the run create and
  // destroy theirs meanwhile: a window gone under the walk ends xdotool
  // with an X error and no list, and the walk is made again.
  static std::vector<unsigned long> OverlayWindows() {
    XSync(glfwGetX11Display(), False);
    std::string out;
    for (int walk = 0; walk < 5; ++walk) {
      out.clear();
      TestSupport::RunCommand("xdotool search --all --pid " + std::to_string(getpid()) + " --name '^" +
                                  std::string(k_title) + "$' 2>&1",
                              &out);
      if (out.find("X Error of failed request") == std::string::npos) break;
    }
    EXPECT_EQ(out.find("X Error of failed request"), std::string::npos) << out;
    std::vector<unsigned long> ids;
    for (const std::string& line : TestSupport::NonEmptyLines(out)) {
      if (line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoul(line));
    }
    return ids;
  }
  static std::string Run(const std::string& command) {
    std::string out;
    EXPECT_EQ(TestSupport::RunCommand(command, &out), 0) << command;
    return out;
  }
  // Opens the overlay with the hot key and waits for its first frames.
  void OpenByHotKey() {
    Xdo("key alt+p");
    Drain();
    ASSERT_TRUE(ProfilerOverlay::Instance().IsOpen());
    ASSERT_TRUE(m_probe->Frames(2)) << "the overlay draws no frame";
  }
  // What a window manager sends when the user closes a window.
  static void RequestClose(unsigned long window) {
    Display* display = glfwGetX11Display();
    TestSupport::QueueCloseRequest(display, window);
    XFlush(display);
  }
  // A left click at a point of the overlay's GUI (its window's pixels).
  static void ClickOverlay(unsigned long window, float x, float y) {
    Xdo("windowraise " + std::to_string(window));
    Xdo("windowfocus --sync " + std::to_string(window));
    Xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(static_cast<int>(x)) + " " +
        std::to_string(static_cast<int>(y)) + " click 1");
    Drain();
  }

  std::unique_ptr<FrameProbe> m_probe;
  static TestSupport::TempDir* s_home;
};

TestSupport::TempDir* OverlayWindowTest::s_home = nullptr;

// The window is 1800 x 950 where the screen holds that with a tenth to
// spare, and nine tenths of the screen where it does not; it lies within
// the screen. Pressed again, Alt+P closes it; a third time opens a fresh one.
TEST_F(OverlayWindowTest, AltPOpensOneWindowOfItsTitleWithinTheScreenAndAgainClosesIt) {
  ASSERT_TRUE(GlfwCall::IsOwned());
  GlfwCall::Reset();
  ASSERT_TRUE(OverlayWindows().empty());
  OpenByHotKey();
  const std::vector<unsigned long> first = OverlayWindows();
  ASSERT_EQ(first.size(), 1u);
  const std::string id = std::to_string(first[0]);
  EXPECT_EQ(Run("xdotool getwindowname " + id), std::string(k_title) + "\n");
  const std::string info = Run("xwininfo -id " + id);
  Display* display = glfwGetX11Display();
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  const std::string width = std::to_string(std::min(1800, screenWidth * 9 / 10));
  const std::string height = std::to_string(std::min(950, screenHeight * 9 / 10));
  EXPECT_NE(info.find("  Width: " + width + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("  Height: " + height + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("  Map State: IsViewable\n"), std::string::npos) << info;
  const auto field = [&info](const std::string& name) {
    const std::size_t at = info.find("  " + name + ": ");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 4);
  };
  EXPECT_GE(field("Absolute upper-left X"), 0) << info;
  EXPECT_GE(field("Absolute upper-left Y"), 0) << info;
  EXPECT_LE(field("Absolute upper-left X") + field("Width"), screenWidth) << info;
  EXPECT_LE(field("Absolute upper-left Y") + field("Height"), screenHeight) << info;

  Xdo("key alt+p");
  Drain();
  EXPECT_FALSE(ProfilerOverlay::Instance().IsOpen());
  EXPECT_TRUE(OverlayWindows().empty()) << "pressed again, the window closes";

  OpenByHotKey();
  const std::vector<unsigned long> second = OverlayWindows();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]) << "a fresh window";
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u) << ::testing::PrintToString(GlfwCall::ForeignCallNames());
}

// The close button (the window manager's message) ends the overlay's loop;
// the frame thread's next frames join its thread and destroy the window.
TEST_F(OverlayWindowTest, TheWindowManagersCloseEndsItsThreadAndItsWindow) {
  GlfwCall::Reset();
  OpenByHotKey();
  const std::vector<unsigned long> windows = OverlayWindows();
  ASSERT_EQ(windows.size(), 1u);
  RequestClose(windows[0]);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProfilerOverlay::Instance().IsOpen() && std::chrono::steady_clock::now() < giveUp) {
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ProfilerOverlay::Instance().IsOpen());
  EXPECT_TRUE(OverlayWindows().empty());
  const std::uint64_t frames = m_probe->Ended();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Drain();
  EXPECT_EQ(m_probe->Ended(), frames) << "the overlay thread still draws";

  // It opens again as before.
  OpenByHotKey();
  EXPECT_EQ(OverlayWindows().size(), 1u);
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u) << ::testing::PrintToString(GlfwCall::ForeignCallNames());
}

// Each opening rewrites the settings file as the defaults, one line feed and
// what it held; places saved there win over the defaults. A file of binary
// bytes past a MiB is cut and the overlay draws as ever.
TEST_F(OverlayWindowTest, EachOpeningStartsTheSettingsFileWithTheDefaults) {
  const std::string block = DefaultLayout();
  ASSERT_EQ(block.size(), 389u);
  ProfilerOverlay::Instance().RegisterThreadPool("LZ4 Compression", {0x74000001u});
  struct Place {
    ImVec2 pos, size;
  };
  auto placeOf = [&](const char* name) {
    Place place{ImVec2(-1, -1), ImVec2(-1, -1)};
    EXPECT_TRUE(m_probe->AtEnd([&] {
      if (ImGuiWindow* window = ImGui::FindWindowByName(name)) place = {window->Pos, window->SizeFull};
    }));
    return place;
  };
  auto expectPlace = [&](const char* name, ImVec2 pos, ImVec2 size) {
    const Place place = placeOf(name);
    EXPECT_EQ(place.pos.x, pos.x) << name;
    EXPECT_EQ(place.pos.y, pos.y) << name;
    EXPECT_EQ(place.size.x, size.x) << name;
    EXPECT_EQ(place.size.y, size.y) << name;
  };

  fs::remove(SettingsFile());
  OpenByHotKey();
  EXPECT_TRUE(TestSupport::ReadFileBytes(SettingsFile()) == block + "\n") << "a missing file gets the defaults alone";
  expectPlace("Stats", ImVec2(25, 34), ImVec2(650, 227));
  expectPlace("Graphs", ImVec2(699, 35), ImVec2(1084, 803));
  expectPlace("Threadpool LZ4 Compression ", ImVec2(27, 278), ImVec2(297, 298));
  ProfilerOverlay::Instance().Close();

  const std::string saved = "[Window][Stats]\nPos=100,200\nSize=300,150\nCollapsed=0\n\n";
  TestSupport::WriteFileBytes(SettingsFile(), saved);
  OpenByHotKey();
  EXPECT_TRUE(TestSupport::ReadFileBytes(SettingsFile()) == block + "\n" + saved);
  expectPlace("Stats", ImVec2(100, 200), ImVec2(300, 150));
  expectPlace("Graphs", ImVec2(699, 35), ImVec2(1084, 803));
  ProfilerOverlay::Instance().Close();

  const std::string binary = TestSupport::PseudoRandomBytes(10u * 1000u * 1000u, 11);
  TestSupport::WriteFileBytes(SettingsFile(), binary);
  const std::string firstMiB = binary.substr(0, std::size_t{1} << 20);
  const std::string kept = firstMiB.substr(0, firstMiB.rfind('\n') + 1);
  {
    TestSupport::LogCapture log;
    OpenByHotKey();
    EXPECT_TRUE(m_probe->Frames(5));
    EXPECT_TRUE(log.Has(SettingsFile().string() + " is over 1 MiB")) << log.Text();
  }
  const std::string written = TestSupport::ReadFileBytes(SettingsFile());
  EXPECT_EQ(written.size(), block.size() + 1 + kept.size());
  EXPECT_TRUE(written == block + "\n" + kept);
  expectPlace("Graphs", ImVec2(699, 35), ImVec2(1084, 803));
  ProfilerOverlay::Instance().RegisterThreadPool("LZ4 Compression", {});
}

// The windows of one frame, the stats lines as their formats make them of
// the values set here, and the theme's telling colours.
TEST_F(OverlayWindowTest, TheStatsShowTheFiguresInTheirFormats) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.RegisterThreadPool("LZ4 Compression", {0x75000001u, 0x75000002u});
  overlay.SetReservedMemory((std::uint64_t{3} << 20) + 12345);
  overlay.SetCacheSize((std::uint64_t{9000} << 20) + 0xFFFFF);
  RenderStats& stats = RenderStats::GetInstance();
  for (int i = 0; i < 7; ++i) stats.AddDrawCall();
  stats.AddTriangles(4242);
  stats.EndFrame(1.25f);
  OpenByHotKey();

  FirstWindowText statsText;
  std::map<std::string, bool> windows;
  ImVec2 logSize;
  bool videoQuery = true;
  ASSERT_TRUE(m_probe->InFrame([&] { statsText.Begin(); },
                               [&] {
                                 for (const char* name : {"Stats", "Graphs", "Logs", "Threadpool LZ4 Compression "}) {
                                   ImGuiWindow* window = ImGui::FindWindowByName(name);
                                   windows[name] = window != nullptr && window->Active;
                                 }
                                 if (ImGuiWindow* logs = ImGui::FindWindowByName("Logs")) logSize = logs->SizeFull;
                                 videoQuery = glfwExtensionSupported("GL_NVX_gpu_memory_info") == GLFW_TRUE;
                               }));
  for (const auto& [name, active] : windows) EXPECT_TRUE(active) << name;
  EXPECT_EQ(logSize.x, 500.0f);
  EXPECT_EQ(logSize.y, 400.0f);

  auto formatted = [](const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  const std::string text = statsText.Text();
  EXPECT_EQ(LabelledValue(text, "Drawcall count"), "7") << text;
  EXPECT_EQ(LabelledValue(text, "Triangles"), "4242");
  EXPECT_EQ(LabelledValue(text, "FPS"), formatted("%f", static_cast<double>(stats.GetFPS())));
  EXPECT_EQ(LabelledValue(text, "RAM reserved, MB"), "3");
  EXPECT_EQ(LabelledValue(text, "Cache size reserved, MB"), "9000");
  if (!videoQuery) {
    EXPECT_EQ(LabelledValue(text, "VRAM Free, MB"), "n/a");
  } else {
    int available = -1, total = -1;
    EXPECT_EQ(std::sscanf(LabelledValue(text, "VRAM Free, MB").c_str(), "%d / %d", &available, &total), 2);
  }
  const long totalMiB = static_cast<long>(MemTotalKiB() >> 10);
  long available = -1, total = -1;
  char rest = 0;
  EXPECT_EQ(std::sscanf(LabelledValue(text, "RAM Physical Free, MB").c_str(), "%ld / %ld%c", &available, &total, &rest),
            2)
      << text;
  EXPECT_EQ(total, totalMiB);
  EXPECT_GE(available, 0);
  EXPECT_LE(available, total);
  long process = -1;
  EXPECT_EQ(std::sscanf(LabelledValue(text, "RAM used by current process , MB").c_str(), "%ld%c", &process, &rest), 1);
  EXPECT_GT(process, 0);
  EXPECT_LT(process, totalMiB);

  // The theme's telling entries.
  const struct {
    ImGuiCol entry;
    ImVec4 colour;
  } theme[] = {
      {ImGuiCol_Text, ImVec4(0.80f, 0.80f, 0.83f, 1.00f)},
      {ImGuiCol_TextDisabled, ImVec4(0.40f, 0.33f, 0.75f, 1.00f)},
      {ImGuiCol_WindowBg, ImVec4(0.05f, 0.05f, 0.06f, 1.00f)},
      {ImGuiCol_FrameBg, ImVec4(0.18f, 0.18f, 0.18f, 1.00f)},
      {ImGuiCol_TitleBg, ImVec4(0.24f, 0.36f, 0.24f, 1.00f)},
      {ImGuiCol_TitleBgActive, ImVec4(0.14f, 0.30f, 0.13f, 1.00f)},
      {ImGuiCol_Button, ImVec4(0.09f, 0.35f, 0.12f, 1.00f)},
      {ImGuiCol_ButtonHovered, ImVec4(0.18f, 0.57f, 0.22f, 1.00f)},
      {ImGuiCol_ButtonActive, ImVec4(0.56f, 0.56f, 0.58f, 1.00f)},
      {ImGuiCol_CheckMark, ImVec4(0.06f, 1.00f, 0.00f, 0.77f)},
      {ImGuiCol_PlotLines, ImVec4(0.40f, 0.39f, 0.38f, 0.63f)},
      {ImGuiCol_PlotLinesHovered, ImVec4(0.25f, 1.00f, 0.00f, 1.00f)},
      {ImGuiCol_ResizeGrip, ImVec4(0.0f, 0.0f, 0.0f, 0.0f)},
  };
  std::vector<ImVec4> colours;
  ASSERT_TRUE(m_probe->AtEnd([&] { colours.assign(ImGui::GetStyle().Colors, ImGui::GetStyle().Colors + ImGuiCol_COUNT); }));
  for (const auto& t : theme) {
    const ImVec4& got = colours[static_cast<std::size_t>(t.entry)];
    EXPECT_TRUE(got.x == t.colour.x && got.y == t.colour.y && got.z == t.colour.z && got.w == t.colour.w)
        << ImGui::GetStyleColorName(t.entry);
  }
  overlay.RegisterThreadPool("LZ4 Compression", {});
}

// With n threads a pool shows floor(sqrt(n)) buttons a row, 60 x 60, in
// list order, each in its state's colour; a pool registered again shows its
// new list only, all Waiting; a pool without threads, no button.
TEST_F(OverlayWindowTest, EachPoolShowsItsThreadsAsAGridOfButtons) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const struct Case {
    const char* name;
    int threads;
    std::vector<int> rows;
  } cases[] = {
      {"Grid 00", 0, {}},          {"Grid 01", 1, {1}},          {"Grid 02", 2, {1, 1}},
      {"Grid 03", 3, {1, 1, 1}},   {"Grid 04", 4, {2, 2}},       {"Grid 05", 5, {2, 2, 1}},
      {"Grid 09", 9, {3, 3, 3}},   {"Grid 10", 10, {3, 3, 3, 1}}, {"Grid 16", 16, {4, 4, 4, 4}},
      {"LZ4 Compression", 17, {4, 4, 4, 4, 1}},
  };
  const ImU32 colourOf[3] = {k_waiting, k_working, k_throttled};
  std::map<std::string, std::vector<ImU32>> expected;
  std::uint32_t next = 0x76000000u;
  for (const Case& c : cases) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < c.threads; ++i) ids.push_back(next++);
    overlay.RegisterThreadPool(c.name, ids);
    std::vector<ImU32>& colours = expected[c.name];
    for (int i = 0; i < c.threads; ++i) {
      // Ids that never reported stay Waiting; the others take turns.
      const int state = (i * 7 + 3) % 4 == 3 ? 0 : (i * 7 + 3) % 4 % 3;
      if ((i * 7 + 3) % 4 != 3) overlay.SetThreadState(ids[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(state));
      colours.push_back(colourOf[state]);
    }
  }
  // Registered again: the old list's states must not show.
  std::vector<std::uint32_t> old;
  for (int i = 0; i < 9; ++i) old.push_back(next++);
  overlay.RegisterThreadPool("Grid again", old);
  for (std::uint32_t id : old) overlay.SetThreadState(id, 1);
  std::vector<std::uint32_t> fresh;
  for (int i = 0; i < 10; ++i) fresh.push_back(next++);
  overlay.RegisterThreadPool("Grid again", fresh);
  expected["Grid again"] = std::vector<ImU32>(10, k_waiting);

  OpenByHotKey();
  ASSERT_TRUE(m_probe->Frames(3));  // past the first frame's auto-fit
  std::map<std::string, std::vector<Rect>> buttons;
  std::map<std::string, bool> found;
  ASSERT_TRUE(m_probe->AtEnd([&] {
    for (const auto& [name, colours] : expected) {
      ImGuiWindow* window = ImGui::FindWindowByName(("Threadpool " + name + " ").c_str());
      found[name] = window != nullptr && window->Active;
      if (window == nullptr) continue;
      buttons[name] = FilledRects(*window->DrawList, [](ImU32 c) {
        return c == k_waiting || c == k_working || c == k_throttled;
      });
    }
  }));
  std::map<std::string, std::vector<int>> rowsOf;
  for (const Case& c : cases) rowsOf[c.name] = c.rows;
  rowsOf["Grid again"] = {3, 3, 3, 1};
  for (const auto& [name, colours] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(found[name]);
    const std::vector<Rect>& rects = buttons[name];
    ASSERT_EQ(rects.size(), colours.size());
    // Rows top to bottom, each left to right, in list order.
    std::vector<int> rows;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].Width(), 60.0f) << i;
      EXPECT_EQ(rects[i].Height(), 60.0f) << i;
      EXPECT_EQ(rects[i].colour, colours[i]) << i;
      if (i == 0 || rects[i].y0 > rects[i - 1].y0) {
        if (i > 0) {
          EXPECT_GE(rects[i].y0, rects[i - 1].y1) << i;
        }
        EXPECT_EQ(rects[i].x0, rects[0].x0) << "a row starts at the left " << i;
        rows.push_back(1);
      } else {
        EXPECT_EQ(rects[i].y0, rects[i - 1].y0) << i;
        EXPECT_GT(rects[i].x0, rects[i - 1].x1) << i;
        ++rows.back();
      }
    }
    EXPECT_EQ(rows, rowsOf[name]);
  }
  for (const auto& entry : expected) overlay.RegisterThreadPool(entry.first, {});
}

// Filters typed into the log window show the lines that a Python model of
// the GUI library's filter passes, an empty filter the whole text: what the
// window shows is what its Copy button puts on the clipboard. Clear empties
// the window and the next dump. No GLFW call leaves the frame thread
// meanwhile.
TEST_F(OverlayWindowTest, TheLogShowsTheLinesItsFilterPasses) {
  GlfwCall::Reset();
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  const char* const lines[] = {
      "I: alpha one",           "W: Beta two, with a comma", "E: gamma ALPHA three", "I: delta",
      "I: epsilon-beta",        "GL: zeta   spaced",         "I: Alphabet soup",     "P: eta, theta",
  };
  for (const char* line : lines) PrintFunc("%s\n", line);
  const std::string filters[] = {
      "alpha", "ALPHA,gamma", "-beta", "alp,-gam", " beta , -two ", "zzz", "delta,zeta,eta", "-a", "", " , ",
  };
  OpenByHotKey();
  const std::vector<unsigned long> windows = OverlayWindows();
  ASSERT_EQ(windows.size(), 1u);

  // Where the filter's field and the buttons are: the Logs window's frame
  // and button rectangles.
  const ImU32 frameBg = Packed(0.18f, 0.18f, 0.18f, 1.00f);
  const ImU32 button[3] = {Packed(0.09f, 0.35f, 0.12f, 1.00f), Packed(0.18f, 0.57f, 0.22f, 1.00f),
                           Packed(0.56f, 0.56f, 0.58f, 1.00f)};
  std::vector<Rect> fields, buttons;
  ImGuiID filterId = 0;
  ASSERT_TRUE(m_probe->AtEnd([&] {
    ImGuiWindow* logs = ImGui::FindWindowByName("Logs");
    if (logs == nullptr) return;
    fields = FilledRects(*logs->DrawList, [&](ImU32 c) { return c == frameBg; });
    buttons = FilledRects(*logs->DrawList, [&](ImU32 c) { return c == button[0] || c == button[1] || c == button[2]; });
    filterId = logs->GetID("Filter");
  }));
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_EQ(buttons.size(), 2u);
  std::sort(buttons.begin(), buttons.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  const Rect field = fields[0], clear = buttons[0], copy = buttons[1];

  // The model's lines for every filter, over the log as it stands.
  const std::string text = overlay.GetLogText();
  TestSupport::TempDir dir;
  std::string manifest = "{\"text\": " + TestSupport::JsonString(text) + ", \"filters\": [";
  for (std::size_t i = 0; i < std::size(filters); ++i) manifest += (i ? ", " : "") + TestSupport::JsonString(filters[i]);
  TestSupport::WriteFileBytes(dir / "filters.json", manifest + "]}");
  std::vector<std::vector<std::string>> modelLines(1);
  for (const std::string& line :
       TestSupport::NonEmptyLines(Run(Oracle() + " filter " + TestSupport::ShellQuote((dir / "filters.json").string())))) {
    if (line == "\f") {
      modelLines.emplace_back();
    } else {
      modelLines.back().push_back(line);
    }
  }
  ASSERT_EQ(modelLines.size(), std::size(filters) + 1);

  // Clicks Copy and waits until the clipboard no longer holds the marker
  // put there first; `copied` is what it then holds. One click: the
  // program has an X server of its own, so no other window takes it.
  const char* const k_unchanged = "<clipboard before Copy>";
  const auto clickCopy = [&](std::string& copied) {
    glfwSetClipboardString(EngineWindow(), k_unchanged);
    ClickOverlay(windows[0], (copy.x0 + copy.x1) / 2, (copy.y0 + copy.y1) / 2);
    const char* clipboard = k_unchanged;
    for (int frame = 0; frame < 300 && clipboard != nullptr && std::string(clipboard) == k_unchanged; ++frame) {
      ASSERT_TRUE(m_probe->Frames(1));
      Drain();
      clipboard = glfwGetClipboardString(EngineWindow());
    }
    ASSERT_NE(clipboard, nullptr);
    ASSERT_STRNE(clipboard, k_unchanged) << "Copy put nothing on the clipboard";
    copied = clipboard;
  };
  for (std::size_t i = 0; i < std::size(filters); ++i) {
    const std::string& filter = filters[i];
    SCOPED_TRACE("filter \"" + filter + "\"");
    ClickOverlay(windows[0], field.x0 + 12, (field.y0 + field.y1) / 2);
    ASSERT_TRUE(m_probe->Frames(2));
    Xdo("key ctrl+a BackSpace");
    if (!filter.empty()) Xdo("type --delay 20 -- " + TestSupport::ShellQuote(filter));
    Drain();
    // The overlay takes the queued keys a few a frame.
    ImGuiID active = 0;
    std::string field;
    for (int frame = 0; frame < 300 && !(active == filterId && field == filter); ++frame) {
      ASSERT_TRUE(m_probe->AtEnd([&] {
        active = GImGui->InputTextState.ID;
        field = GImGui->InputTextState.TextA.Data != nullptr ? GImGui->InputTextState.TextA.Data : "";
      }));
    }
    ASSERT_EQ(active, filterId) << "the click did not reach the filter";
    EXPECT_EQ(field, filter);

    std::string copied;
    ASSERT_NO_FATAL_FAILURE(clickCopy(copied));
    std::vector<std::string> want;
    for (const std::string& line : modelLines[i]) {
      if (!line.empty()) want.push_back(line);
    }
    EXPECT_EQ(TestSupport::NonEmptyLines(copied), want);
    EXPECT_EQ(overlay.GetLogText(), text);
  }
  // A modifier let go is let go for the GUI too, with no key after it.
  ClickOverlay(windows[0], field.x0 + 12, (field.y0 + field.y1) / 2);
  Xdo("key ctrl+a");
  Drain();
  ASSERT_TRUE(m_probe->Frames(10));
  bool ctrl = true;
  ASSERT_TRUE(m_probe->AtEnd([&] { ctrl = ImGui::GetIO().KeyCtrl; }));
  EXPECT_FALSE(ctrl) << "Ctrl still held after Ctrl+A was let go";

  // Clear: nothing shown, nothing dumped.
  ClickOverlay(windows[0], (clear.x0 + clear.x1) / 2, (clear.y0 + clear.y1) / 2);
  for (int frame = 0; frame < 300 && !overlay.GetLogText().empty(); ++frame) ASSERT_TRUE(m_probe->Frames(1));
  EXPECT_EQ(overlay.GetLogText(), "");
  std::string copied;
  ASSERT_NO_FATAL_FAILURE(clickCopy(copied));
  EXPECT_TRUE(TestSupport::NonEmptyLines(copied).empty()) << copied;
  TestSupport::TempDir dumpDir;
  {
    std::FILE* file = std::fopen((dumpDir / "dump.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(overlay.DumpLog(fileno(file)));
    std::fclose(file);
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(dumpDir / "dump.txt"), "");

  ProfilerOverlay::Instance().Close();
  EXPECT_EQ(GlfwCall::ForeignCalls(), 0u) << ::testing::PrintToString(GlfwCall::ForeignCallNames());
}

}  // namespace
