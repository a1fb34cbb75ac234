// The project commands of the command server on the application's own full
// Core: open (id 0), refresh (id 4) and close (id 11). A peer on a thread of
// its own talks to the engine's socket through nng's C API while the test
// thread draws the frames. After each frame the test thread pauses for
// longer than the listener's poll, so an answer arrives on the frame that
// made it (or, on a loaded machine, the next); the engine's state kept after
// every frame is then read at the answer's frame. The projects are
// converted once per program by the built host from tifffile stacks and
// entered in the volume library.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/watchdog.h"
#include "cards/cardmanager.h"
#include "core/core.h"
#include "vrwidgets/vrselector.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/volumelibrary.h"
#include "ipc/ipccommand.h"
#include "ipc/nnglistener.h"
#include "ipcappclient.h"
#include "menustates/convertedfixture.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vxapplication/vxapplication.h"

namespace {

namespace fs = std::filesystem;
// Menu state types, printed as numbers.
using Types = std::vector<int>;
using IpcAppTest::Lines;
// The test's client, sharing nothing with the engine's own dialer; it
// notes the frame the test thread is drawing (or has just drawn) when an
// answer's first message arrives.
using Peer = IpcAppTest::Client;
using Answer = IpcAppTest::Answer;

// Longer than the listener's 10 ms poll and its send.
constexpr auto k_pause = std::chrono::milliseconds(25);
constexpr int k_openBudget = 600;
constexpr int k_quickBudget = 60;
constexpr std::uint32_t k_open = static_cast<std::uint32_t>(IpcCommandId::OpenProject);
constexpr std::uint32_t k_refresh = static_cast<std::uint32_t>(IpcCommandId::RefreshLists);
constexpr std::uint32_t k_close = static_cast<std::uint32_t>(IpcCommandId::CloseProjects);

// What the commands change, after one frame.
struct Snapshot {
  const BaseProject* main = nullptr;
  const VoxelProject* attached = nullptr;
  bool hasCurrent = false;
  std::string current;
  bool currentBusy = false;
  std::string attachedName;
  Types menus;
  int failedRestores = 0;
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  out << "{current " << (s.hasCurrent ? "\"" + s.current + "\"" : std::string("none"))
      << (s.currentBusy ? " busy" : "") << ", attached "
      << (s.attached != nullptr ? "\"" + s.attachedName + "\"" : std::string("none")) << ", menus [";
  for (std::size_t i = 0; i < s.menus.size(); ++i) out << (i ? " " : "") << s.menus[i];
  return out << "], failed restores " << s.failedRestores << "}";
}

// The host's tree refresh, counted.
class CountingCallback final : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

// A GUI-action receiver of its own on the menus' event manager.
class ActionRecorder final : public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  void OnEvent(VF::EventArg<VF::BasicEvents::GUIAction> event) override { actions.push_back(event.action); }
  int Count(const std::string& action) const {
    int n = 0;
    for (const std::string& a : actions) n += a == action;
    return n;
  }
  Lines actions;
};

// Three small projects made once for the whole program by the host.
struct Converted {
  TestSupport::TempDir dir;
  std::map<std::string, std::string> paths;
};
Converted* g_converted = nullptr;
const char* const k_names[] = {"alpha", "beta", "gamma"};

class IpcProj : public ApplicationGlTest {
 protected:
  static void SetUpTestSuite() {
    g_converted = new Converted();
    // Three hosts side by side, each in a folder of its own.
    auto alpha = std::async(std::launch::async, [] {
      return MenuTest::ConvertFixture(g_converted->dir / "a", "spheres", 1, 1, "alpha");
    });
    auto beta = std::async(std::launch::async, [] {
      return MenuTest::ConvertFixture(g_converted->dir / "b", "corner", 1, 1, "beta");
    });
    auto gamma = std::async(std::launch::async, [] {
      return MenuTest::ConvertFixture(g_converted->dir / "g", "corner", 1, 1, "gamma");
    });
    g_converted->paths["alpha"] = alpha.get();
    g_converted->paths["beta"] = beta.get();
    g_converted->paths["gamma"] = gamma.get();
  }
  static void TearDownTestSuite() {
    delete g_converted;
    g_converted = nullptr;
  }

  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    Start(m_app);
    if (HasFatalFailure()) return;
    m_core = m_app.GetCore();
  }
  void TearDown() override {
    if (m_core != nullptr) {
      if (CardManager* cards = m_core->GetCardManager()) {
        cards->SetRefreshProjectTreeViewCallback(nullptr);
        cards->SetRefreshPresentationTreeViewCallback(nullptr);
      }
    }
    ApplicationGlTest::TearDown();
  }

  // The application started with the main menu's settings pinned, a small
  // stand-in head set, and the converted projects in the library.
  void Start(vxApplication& app) {
    m_settings.SetBool("useProjectGridView", false);
    m_settings.SetBool("showPresentationsInMainMenu", false);
    m_settings.SetString("exhibitModeKeywords", "");
    m_settings.SetBool("useMSAA", false);
    m_settings.SetBool("FXAA", false);
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    app.SetDPI(72, 72);
    app.SetHasGlfw(true);
    ASSERT_EQ(app.Init(), 0);
    Core* core = app.GetCore();
    ASSERT_NE(core, nullptr);
    core->GetRoom()->SetRoomVisibleState(false);
    m_device = std::make_shared<NullVR>();
    ASSERT_TRUE(m_device->Init(64, 64));
    core->GetVRSelector()->SetVR(m_device);
    app.SetScreenViewportSize({64, 64, 64, 64});
    TestSupport::EmptyVolumeLibrary(*core->GetVolumeLibrary());
    for (const char* name : k_names) {
      ASSERT_FALSE(g_converted->paths[name].empty()) << name << " was not converted";
      TestSupport::PutLibraryEntry(*core->GetVolumeLibrary(), name, g_converted->paths[name]);
    }
    ASSERT_NE(core->GetNNGListener(), nullptr);
    m_url = core->GetNNGListener()->GetAddress();
    ASSERT_FALSE(m_url.empty()) << "the engine is not listening";
  }

  Snapshot Take(Core* core) const {
    Snapshot s;
    s.main = core->GetProject();
    s.attached = core->GetAttachedProject();
    if (const VoxelProject* current = core->GetCurrentProject()) {
      s.hasCurrent = true;
      s.current = current->GetProjectName();
      s.currentBusy = current->IsBusy();
    }
    if (s.attached != nullptr) s.attachedName = s.attached->GetProjectName();
    for (const std::uint8_t type : core->GetMenuStateMachine()->GetStateTypes()) s.menus.push_back(type);
    s.failedRestores = core->GetCardManager()->GetFailedRestoreCount();
    return s;
  }
  // One frame of `app`, its state kept under its number, then the pause
  // (unless `pause` is false).
  void Step(vxApplication& app, bool pause = true) {
    m_frame.fetch_add(1);
    app.Update(1.0f / 60.0f);
    app.DrawAll();
    app.EndFrameStep();
    m_seen[m_frame.load()] = Take(app.GetCore());
    if (pause) std::this_thread::sleep_for(k_pause);
  }
  // Frames until the peer's answer has ended, at most `budget`.
  Answer Await(Peer& peer, int budget, vxApplication* app = nullptr) {
    vxApplication& on = app != nullptr ? *app : m_app;
    for (int i = 0; i < budget && !peer.Ended(); ++i) Step(on);
    const Answer answer = peer.Stop();
    EXPECT_TRUE(answer.ended) << "no whole answer after " << budget << " frames; lines so far: "
                              << ::testing::PrintToString(answer.lines) << " " << answer.fault;
    return answer;
  }
  // The state after frame `frame` (the latest when there is none yet).
  Snapshot At(int frame) const {
    auto it = m_seen.find(frame);
    if (it != m_seen.end()) return it->second;
    ADD_FAILURE() << "no frame " << frame << " was drawn (the answer came before any frame ran?)";
    return m_seen.empty() ? Snapshot() : m_seen.rbegin()->second;
  }
  // Asks, and waits for the answer.
  Answer Ask(Peer& peer, std::uint32_t id, const std::optional<std::string>& text, int budget,
                   vxApplication* app = nullptr) {
    peer.Ask(IpcAppTest::Message(id, text));
    return Await(peer, budget, app);
  }
  // Frames in which nothing is asked.
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Step(m_app);
  }
  // Frames in which nothing is asked and no answer is awaited, without the
  // pause: it only places answers on the frames that made them, and what a
  // command queues for the frame thread (a restore) runs among the frames'
  // own jobs.
  void IdleUnpaused(int frames) {
    for (int i = 0; i < frames; ++i) Step(m_app, false);
  }
  // The projects `text` names, opened through the command; the answer must
  // say that the first one opened.
  void OpenThroughCommand(Peer& peer, const std::string& text) {
    const Answer answer = Ask(peer, k_open, text, k_openBudget);
    ASSERT_FALSE(answer.lines.empty()) << text;
    ASSERT_EQ(answer.lines.front().rfind("Opened project ", 0), 0u) << answer.lines.front();
  }

  static bool OpenedAs(const Snapshot& s, const std::string& first, const std::string& second) {
    return s.hasCurrent && s.current == first && !s.currentBusy &&
           (second.empty() ? s.attached == nullptr : s.attached != nullptr && s.attachedName == second);
  }
  // The first frame whose state shows the opening done.
  int FirstOpened(const std::string& first, const std::string& second) const {
    for (const auto& [frame, s] : m_seen)
      if (OpenedAs(s, first, second)) return frame;
    return -1;
  }

  std::atomic<int> m_frame{0};
  std::map<int, Snapshot> m_seen;
  std::string m_url;
  TestSupport::TempDir m_dir;
};

// The opening's answer comes only once the named project is the current,
// idle one (and the second attached), and soon after. The job that answers
// runs among the frame's jobs, before the frame updates the projects: it
// sees what the frame before left, so that frame's state must show the
// opening done already. A payload that names one project with a tab after
// it attaches nothing.
TEST_F(IpcProj, Open) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
    const char* line;
  };
  const Case cases[] = {
      {"alpha", "alpha", "", "Opened project alpha."},
      {"beta\tgamma", "beta", "gamma", "Opened project betaand project gamma."},
      {"gamma\t", "gamma", "", "Opened project gamma."},
      {"alpha\tbeta\tignored", "alpha", "beta", "Opened project alphaand project beta."},
  };
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_seen.clear();
    const int before = m_frame.load();
    const Answer answer = Ask(peer, k_open, std::string(c.text), k_openBudget);
    EXPECT_EQ(answer.lines, Lines{c.line});
    ASSERT_GT(answer.frame, before + 1) << "answered before the frame that restores the card";
    const Snapshot left = At(answer.frame - 1);
    EXPECT_TRUE(OpenedAs(left, c.first, c.second)) << "answered on frame " << answer.frame << " after " << left;
    EXPECT_TRUE(OpenedAs(At(answer.frame), c.first, c.second)) << At(answer.frame);
    const int opened = FirstOpened(c.first, c.second);
    ASSERT_GT(opened, 0) << "never opened";
    EXPECT_LE(answer.frame, opened + 2) << "the answer lagged the opening";
  }
}

// A name the library does not hold is answered with that name alone and
// changes nothing: no restore is queued (the projects, the menus and the
// failure count stay as they were for frames after), also with projects
// open, where a restore would replace them.
TEST_F(IpcProj, NotFound) {
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"nobody", "No project named nobody was found."},
      {"alpha\tnobody", "No project named nobody was found."},
      {"nobody\talpha", "No project named nobody was found."},
      {"first\tsecond", "No project named first was found."},
      {"Alpha", "No project named Alpha was found."},
  };
  for (bool withProjects : {false, true}) {
    if (withProjects) {
      OpenThroughCommand(peer, "beta\tgamma");
      if (HasFatalFailure()) return;
      // A restore would reset the menus: a menu over the volume menu shows
      // one where a new project could take the old one's address.
      m_core->GetMenuStateMachine()->PushState<ConfigMenuState>();
      IdleUnpaused(3);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (withProjects ? " (projects open)" : ""));
      const Snapshot before = Take(m_core);
      const Answer answer = Ask(peer, k_open, std::string(c.text), k_quickBudget);
      EXPECT_EQ(answer.lines, Lines{c.line});
      IdleUnpaused(30);
      const Snapshot after = Take(m_core);
      EXPECT_EQ(after.main, before.main);
      EXPECT_EQ(after.attached, before.attached);
      EXPECT_EQ(after.menus, before.menus) << "a restore reset the menus: " << after;
      EXPECT_EQ(after.failedRestores, before.failedRestores);
      EXPECT_EQ(after.current, before.current);
      EXPECT_EQ(after.attachedName, before.attachedName);
    }
  }
}

// Asking for the main project again, or for any card whose second project
// is the attached one, answers "Project is already open." and restores
// nothing: the project objects and the menus (a restore resets them) are
// those of before, frames later.
TEST_F(IpcProj, AlreadyOpen) {
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");
  OpenThroughCommand(peer, "alpha\tbeta");
  if (HasFatalFailure()) return;
  // A restore would reset the menus: a menu over the volume menu shows one
  // where a new project could take the old one's address.
  m_core->GetMenuStateMachine()->PushState<ConfigMenuState>();
  Idle(3);
  ASSERT_EQ(Take(m_core).menus, (Types{IState::Root, IState::ProjectViewer, IState::ProjectBase, IState::Config}));
  for (const char* text : {"alpha", "alpha\t", "alpha\tgamma", "gamma\tbeta", "alpha\tbeta"}) {
    SCOPED_TRACE(text);
    const Snapshot before = Take(m_core);
    const Answer answer = Ask(peer, k_open, std::string(text), k_quickBudget);
    EXPECT_EQ(answer.lines, Lines{"Project is already open."});
    Idle(30);
    const Snapshot after = Take(m_core);
    EXPECT_EQ(after.main, before.main) << "the main project was replaced";
    EXPECT_EQ(after.attached, before.attached) << "the attached project was replaced";
    EXPECT_EQ(after.menus, before.menus) << after;
    EXPECT_EQ(after.failedRestores, before.failedRestores);
  }
  // Only the attached project is what "beta" names alone: it opens as the
  // main project.
  const Answer answer = Ask(peer, k_open, std::string("beta"), k_openBudget);
  EXPECT_EQ(answer.lines, Lines{"Opened project beta."});
}

// A library entry whose file is missing or is no project ends the command
// with the failure line within a few frames, instead of waiting, and
// leaves nothing open, also where a project was open; the server serves
// the next command. Named second, it is reported as not opened while the
// first project opens.
TEST_F(IpcProj, NoFile) {
  const fs::path broken = m_dir / "broken" / "broken.vxg";
  fs::create_directories(broken.parent_path());
  TestSupport::WriteFileBytes(broken, "not a project");
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  TestSupport::PutLibraryEntry(library, "gone", (m_dir / "gone" / "gone.vxg").string());
  TestSupport::PutLibraryEntry(library, "broken", broken.string());
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");
  for (bool withProject : {false, true}) {
    for (const char* name : {"gone", "broken"}) {
      SCOPED_TRACE(std::string(name) + (withProject ? " over an open project" : ""));
      if (withProject) OpenThroughCommand(peer, "alpha");
      const int failed = Take(m_core).failedRestores;
      const Answer answer = Ask(peer, k_open, std::string(name), k_quickBudget);
      EXPECT_EQ(answer.lines, Lines{std::string("Could not open project ") + name + "."});
      const Snapshot after = At(answer.frame);
      EXPECT_EQ(after.failedRestores, failed + 1);
      EXPECT_EQ(after.main, nullptr) << after;
      EXPECT_EQ(after.attached, nullptr);
    }
  }
  // As the second project of a card: the first opens, and the answer says
  // which one did not.
  for (const char* name : {"gone", "broken"}) {
    SCOPED_TRACE(std::string("alpha and ") + name);
    const Answer answer = Ask(peer, k_open, std::string("alpha\t") + name, k_openBudget);
    EXPECT_EQ(answer.lines, (Lines{"Opened project alpha.", std::string("Could not open project ") + name + "."}));
    const Snapshot at = At(answer.frame - 1);
    EXPECT_TRUE(OpenedAs(at, "alpha", "")) << at;
    OpenThroughCommand(peer, "beta");
  }
}

// Closing empties the room and leaves the menus with one root state, with
// projects opened through the command, with menus stacked, with a project
// that no viewer holds and with nothing open; the payload is not read (a
// bare id or any text).
TEST_F(IpcProj, Close) {
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");
  struct Case {
    const char* open;  // null: nothing
    bool mainMenu;     // the main menu and the settings pushed over it
    std::optional<std::string> text;
    bool installed = false;  // a project a host installed, with no viewer
  };
  const Case cases[] = {
      {"alpha\tbeta", false, std::nullopt},
      {"gamma", true, std::string("ignored")},
      {nullptr, false, std::string()},
      {nullptr, true, std::nullopt},
      {nullptr, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.open != nullptr ? c.open : "(nothing)") + (c.mainMenu ? " with menus" : "") +
                 (c.installed ? " installed" : ""));
    if (c.open != nullptr) OpenThroughCommand(peer, c.open);
    // Removing the viewer closes its projects; this one only goes when the
    // command closes the projects itself.
    if (c.installed) m_core->SetProject(new VoxelProject(m_core));
    if (c.mainMenu) {
      m_core->GetMenuStateMachine()->PushState<MainMenuState>();
      m_core->GetMenuStateMachine()->PushState<ConfigMenuState>();
    }
    Idle(2);
    const Answer answer = Ask(peer, k_close, c.text, k_quickBudget);
    EXPECT_EQ(answer.lines, Lines{"Closed opened projects."});
    const Snapshot at = At(answer.frame);
    EXPECT_EQ(at.main, nullptr);
    EXPECT_EQ(at.attached, nullptr);
    EXPECT_EQ(at.menus, Types{IState::Root});
    Idle(5);
    const Snapshot later = Take(m_core);
    EXPECT_EQ(later.main, nullptr);
    EXPECT_EQ(later.menus, Types{IState::Root});
  }
}

// Refreshing calls the host's two tree refreshes once each, whatever menu
// is on top; only with the main menu on top does "mm_refresh_scroll_items"
// reach the menus' GUI-action receivers, a paused one excepted, and the
// main menu lists an entry added behind its back.
TEST_F(IpcProj, Refresh) {
  CountingCallback projects;
  CountingCallback presentations;
  CardManager* cards = m_core->GetCardManager();
  cards->SetRefreshProjectTreeViewCallback(&projects);
  cards->SetRefreshPresentationTreeViewCallback(&presentations);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ActionRecorder listening;
  ActionRecorder paused;
  paused.SetPaused(true);
  menus->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&listening, VF::EventManager::k_allChannels);
  menus->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&paused, VF::EventManager::k_allChannels);
  Peer peer(m_url, &m_frame);
  ASSERT_EQ(peer.Fault(), "");

  struct Case {
    const char* what;
    Types stack;  // pushed over a fresh root
    int delivered;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"root", {}, 0, std::nullopt},
      {"main menu", {IState::Main}, 1, std::nullopt},
      {"settings over the main menu", {IState::Main, IState::Config}, 0, std::string("x")},
      {"main menu, a text", {IState::Main}, 1, std::string("anything\tat all")},
      {"volume menu", {IState::ProjectBase}, 0, std::string()},
  };
  int entry = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menus->Reset();
    menus->PushState<RootMenuState>();
    MainMenuState* main = nullptr;
    for (const int type : c.stack) {
      if (type == IState::Main) main = menus->PushState<MainMenuState>();
      if (type == IState::Config) menus->PushState<ConfigMenuState>();
      if (type == IState::ProjectBase) {
        menus->Reset();
        OpenThroughCommand(peer, "alpha");
      }
    }
    Idle(3);
    // An entry the main menu has not listed yet: the file of another one.
    const std::string added = "added" + std::to_string(entry++);
    TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), added, g_converted->paths["gamma"]);
    Idle(2);
    if (main != nullptr && c.delivered > 0) {
      ASSERT_EQ(main->FindItem(added), nullptr) << "listed before the refresh";
    }
    const Types stackBefore = Take(m_core).menus;
    projects.calls = presentations.calls = 0;
    listening.actions.clear();
    paused.actions.clear();

    const Answer answer = Ask(peer, k_refresh, c.text, k_quickBudget);
    EXPECT_EQ(answer.lines, Lines{"Refreshed project and presentation list."});
    At(answer.frame);
    Idle(3);
    EXPECT_EQ(projects.calls, 1);
    EXPECT_EQ(presentations.calls, 1);
    EXPECT_EQ(listening.Count("mm_refresh_scroll_items"), c.delivered) << ::testing::PrintToString(listening.actions);
    EXPECT_EQ(paused.actions, Lines{}) << "a paused receiver was called";
    EXPECT_EQ(Take(m_core).menus, stackBefore);
    if (main != nullptr && c.delivered > 0) {
      EXPECT_NE(main->FindItem(added), nullptr) << "the list was not rebuilt";
    }
  }
  menus->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&listening);
  menus->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&paused);
}

// An open command whose project is closed under it keeps waiting; the
// application then destroyed returns at once, the peer gets no more of
// that answer, and a new application in the same process draws its frames
// past the abandoned command's queued job and serves a new peer.
TEST_F(IpcProj, Abandon) {
  {
    Peer peer(m_url, &m_frame);
    ASSERT_EQ(peer.Fault(), "");
    peer.Ask(IpcAppTest::Message(k_open, std::string("alpha")));
    // The frame that restores the card makes the project current, still
    // loading; the user closes it at once.
    bool restored = false;
    for (int i = 0; i < k_quickBudget && !restored; ++i) {
      Step(m_app);
      restored = m_core->GetProject() != nullptr && m_core->GetProject()->GetProjectName() == "alpha";
    }
    ASSERT_TRUE(restored) << "the card was never restored";
    ASSERT_FALSE(peer.Ended()) << ::testing::PrintToString(peer.Get().lines);
    m_core->GetMenuStateMachine()->Reset();
    m_core->CloseProjects();
    m_core->GetMenuStateMachine()->PushState<RootMenuState>();
    Idle(20);
    EXPECT_FALSE(peer.Ended()) << "answered with nothing open: " << ::testing::PrintToString(peer.Get().lines);

    const auto start = std::chrono::steady_clock::now();
    {
      TestSupport::Watchdog watchdog(std::chrono::seconds(20), "vxApplication::Free with an open command waiting");
      m_app.Free();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_core = nullptr;
    EXPECT_LT(seconds, 2.0) << "the teardown waited for the open command";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Answer left = peer.Stop();
    EXPECT_EQ(left.lines, Lines{}) << "the abandoned command answered";
    EXPECT_FALSE(left.ended);
  }

  vxApplication second;
  Start(second);
  ASSERT_FALSE(HasFatalFailure());
  Core* core = second.GetCore();
  m_seen.clear();
  for (int i = 0; i < 10; ++i) Step(second);
  EXPECT_EQ(core->GetProject(), nullptr) << "the abandoned command opened a project";
  {
    Peer peer(m_url, &m_frame);
    ASSERT_EQ(peer.Fault(), "");
    const Answer answer = Ask(peer, k_open, std::string("beta"), k_openBudget, &second);
    EXPECT_EQ(answer.lines, Lines{"Opened project beta."});
    EXPECT_TRUE(OpenedAs(At(answer.frame - 1), "beta", ""));
  }
  second.CloseOpenedProject();
  second.Free();
}

}  // namespace
