// The desktop window's input through the application: the shortcuts of
// released keys against a Python model of the shortcut rules, the cursor
// in view units, the left button and the wheel on the virtual display, the
// key-frame video's frame size, the room toggle and the profiler's hot
// key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "capture/capturemanager.h"
#include "audio/wavewriter.h"
#include "keyframes/keyframecapturereceiver.h"
#include "support/keyframecapturereceiverprobe.h"
#include "profileroverlay.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "menustates/menustatemachine.h"
#include "support/longclip.h"
#include "video/mp4decoder.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

// Feeds window events straight to a real vxApplication and checks what comes out of it in three
// places: the events that reach a subscribed Listener, the ShellTrace entries, and the state read
// back from the core's managers. The fixture starts the application once per test and subscribes
// its listeners on all channels. Tests first set the state up, then clear the trace and listeners
// where they use them, then send the event, so that setup is not counted as a result. The
// ConfigManager variables outlive a test, so the fixture saves three of them and puts them back.
template <typename T>
struct Listener : VF::EventReceiver<T> {
  std::vector<T> received;
  void OnEvent(VF::EventArg<T> event) override { received.push_back(event); }
};

// The calls a shortcut may make; other entries of the trace are the
// frame's and the managers' own.
bool IsShortcutCall(const std::string& entry) {
  // Names without their arguments: an entry such as a call with "(1)" after it still matches, and
  // its argument stays in the text that is compared with the model.
  static const char* const k_prefixes[] = {
      "KeyFrameManager::ResetCameraTransformation", "VRSelector::SetFullscreen", "VRSelector::SetIsHidden",
      "HUD::DisplayText", "MP4Decoder::Play", "MP4Decoder::Stop", "KeyFrameManager::SetAreKeyFramesActive",
      "KeyFrameManager::SetPlayKeyFrameSequence", "CaptureManager::SetReciever",
      "KeyFrameManager::SetShouldStartCapture", "KeyFrameManager::SetTime", "MultiplayerClient::UpdateSpinData"};
  for (const char* prefix : k_prefixes) {
    // With a start position of 0, rfind can match only at the front, so a name further inside an
    // entry does not count.
    if (entry.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Owns one application per test. SetUp may stop half way, so m_core doubles as the sign that Init
// succeeded and the listeners were subscribed.
class DesktopInputTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal failure in the base class returns only from the base SetUp; without this check Init
    // would run without a working GL context.
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_savedDemo = ConfigManager::GetBoolVariable("demoMode");
    m_savedMode = ConfigManager::GetStringVariable("videoCaptureMode");
    m_savedResolution = ConfigManager::GetIntVariable("videoCaptureResolution");
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    // On failure this returns with m_core still null, and TearDown then skips the listeners.
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    m_core->GetEventManager()->Subscribe<VF::BasicEvents::OnKeyEvent>(&m_keys, VF::EventManager::k_allChannels);
    m_core->GetEventManager()->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(&m_buttons,
                                                                             VF::EventManager::k_allChannels);
    m_core->GetEventManager()->Subscribe<VF::BasicEvents::OnScrollEvent>(&m_scrolls, VF::EventManager::k_allChannels);
  }
  void TearDown() override {
    // The listeners are declared after m_app and so destroyed before it. Unsubscribing here, ahead
    // of Free, leaves no pointer to them in the event manager, which is reached through the core.
    if (m_core) {
      m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::OnKeyEvent>(&m_keys);
      m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::OnMouseButtonEvent>(&m_buttons);
      m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::OnScrollEvent>(&m_scrolls);
    }
    m_app.Free();
    ConfigManager::SetBoolVariable("demoMode", m_savedDemo);
    ConfigManager::SetStringVariable("videoCaptureMode", m_savedMode);
    ConfigManager::SetIntVariable("videoCaptureResolution", m_savedResolution);
    GlTest::TearDown();
  }

  // Keeps the order and any repeats of the calls, since both are part of what the model predicts.
  std::vector<std::string> ShortcutCalls() {
    std::vector<std::string> calls;
    for (const std::string& entry : ShellTrace::Entries()) {
      if (IsShortcutCall(entry)) calls.push_back(entry);
    }
    return calls;
  }

  vxApplication m_app;
  // Borrowed from m_app and never deleted here; null until Init has succeeded.
  Core* m_core = nullptr;
  Listener<VF::BasicEvents::OnKeyEvent> m_keys;
  Listener<VF::BasicEvents::OnMouseButtonEvent> m_buttons;
  Listener<VF::BasicEvents::OnScrollEvent> m_scrolls;
  bool m_savedDemo = false;
  std::string m_savedMode;
  int m_savedResolution = 0;
};

// Runs 11 keys x 3 actions x 2 project choices x 3 client states, 198 cases, and writes one input
// line and one result line for each. The Python model then gets all the input at once, and its
// answers are compared line by line.
TEST_F(DesktopInputTest, KeyShortcutsAgreeWithTheModel) {
  // The space key plays and pauses a clip: one is open.
  TestSupport::TempDir clips;
  const std::string clip = TestSupport::MakeLongClip(clips.Path());
  ASSERT_TRUE(m_core->GetMP4Decoder()->Open(clip.c_str()));
  const int keys[] = {9, 14, 25, 29, 31, 38, 49, 50, 51, 52, 3};
  const int actions[] = {1, 2, 4};
  ConfigManager::SetIntVariable("videoCaptureResolution", 540);
  std::ostringstream input;
  std::vector<std::string> got;
  int index = 0;
  for (int key : keys) {
    for (int action : actions) {
      for (int project = 0; project < 2; ++project) {
        for (int client : {0, 2, 3}) {
          // The remaining switches follow the case number, so that every
          // key meets each of their values.
          const int demo = index & 1, playing = (index >> 1) & 1, fullscreen = (index >> 2) & 1;
          // Bits of the case number set the switches: case 13 is binary 01101, so demo 1, playing
          // 0, fullscreen 1, hidden 1, spin 0. A key covers 18 cases in a row, more than the 16
          // for which the slowest bit holds still, so both values turn up. Key 52 is the
          // exception, with spin fixed at 1.
          const int hidden = (index >> 3) & 1, spin = key == 52 ? 1 : (index >> 4) & 1;
          ++index;
          input << key << ' ' << action << ' ' << project << ' ' << client << ' ' << demo << ' ' << playing << ' '
                << fullscreen << ' ' << hidden << ' ' << spin << '\n';

          VoxelProject* main = nullptr;
          if (project) {
            main = new VoxelProject(m_core);
            // The three axes start alike but are printed one by one, so a key that changed only
            // one of them would show.
            main->SetRotateX(spin != 0);
            main->SetRotateY(spin != 0);
            main->SetRotateZ(spin != 0);
            m_core->SetProject(main);
          }
          m_core->GetMultiplayerClient()->SetState(client);
          ConfigManager::SetBoolVariable("demoMode", demo != 0);
          if (playing) {
            m_core->GetMP4Decoder()->Play();
          } else {
            m_core->GetMP4Decoder()->Stop();
          }
          m_core->GetVRSelector()->SetFullscreen(fullscreen != 0);
          m_core->GetVRSelector()->SetIsHidden(hidden != 0);
          m_keys.received.clear();
          // Play, Stop, SetFullscreen and SetIsHidden are on the list of shortcut calls
          // themselves. Clearing before the setup above would count them as made by the key.
          ShellTrace::Clear();

          m_app.OnKeyPressed({key, 0, action, 0, 0, 0});

          std::string calls;
          for (const std::string& call : ShortcutCalls()) calls += (calls.empty() ? "" : ";") + call;
          std::ostringstream line;
          // Without a project there is no rotation to read, so the input's spin is echoed three
          // times and the line keeps its shape.
          line << "passed " << m_keys.received.size() << " calls " << calls << " state "
               << (main ? int(main->GetRotateX()) : spin) << ' ' << (main ? int(main->GetRotateY()) : spin) << ' '
               << (main ? int(main->GetRotateZ()) : spin) << ' '
               << (ConfigManager::GetBoolVariable("demoMode") ? 1 : 0);
          got.push_back(line.str());
          // Only after the line is built, because main is still read there. It also gives the next
          // case without a project a core that has none.
          if (project) m_core->SetProject(nullptr);
          m_core->GetMultiplayerClient()->SetState(0);
        }
      }
    }
  }
  std::string output;
  // The quoted EOF keeps the shell from expanding anything in the input. Each case ends in a
  // newline, so the closing EOF stands on a line of its own, as a here-document needs.
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/desktop_input_model.py") +
                              " <<'EOF'\n" + input.str() + "EOF";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  const std::vector<std::string> want = TestSupport::NonEmptyLines(output);
  // Fatal, because the loop below indexes both lists by the same number.
  ASSERT_EQ(want.size(), got.size());
  // Reading the input again in step with the results lets a failure print the switches of its own
  // case.
  std::istringstream cases(input.str());
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string description;
    std::getline(cases, description);
    EXPECT_EQ(got[i], want[i]) << "key action project client demo playing fullscreen hidden spin: " << description;
  }
}

// For each mode, releases key 9 with no receiver set and inspects the one the application
// installed: its size, sample rate and file path, and at last the file on disk.
TEST_F(DesktopInputTest, TheKeyFrameVideoTakesItsSizeFromTheModeAndNamesTheProject) {
  struct Case {
    const char* mode;
    int resolution;
    int width;
    int height;
  };
  // Mono 360 is twice as wide as high, both stereo modes are square, and the others are 16:9 with
  // the fraction cut: 100 * 16 / 9 = 177.8 becomes 177.
  const Case cases[] = {{"Mono 360", 1080, 2160, 1080}, {"Stereo 360", 1080, 1080, 1080},
                        {"Stereo 180", 720, 720, 720},  {"Flat", 1080, 1920, 1080},
                        {"", 100, 177, 100}};
  const std::string videos = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos).string();
  auto* main = new VoxelProject(m_core);
  // The name holds a step to the parent folder and two separators. In the file name each "/" is
  // expected as "_", which gives ".._cells_a".
  main->SetProjectName("../cells/a");
  m_core->SetProject(main);
  for (const Case& c : cases) {
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    ConfigManager::SetIntVariable("videoCaptureResolution", c.resolution);
    // Starting from none, a receiver found after the key can only come from this press and not
    // from the previous mode.
    m_core->GetCaptureManager()->SetReciever(nullptr);
    m_app.OnKeyPressed({9, 0, 2, 0, 0, 0});
    auto receiver =
        std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(m_core->GetCaptureManager()->GetCaptureReceiver());
    // The cast gives null both for no receiver and for one of another type; the lines below
    // dereference it, so the check is fatal.
    ASSERT_NE(receiver, nullptr) << c.mode;
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(c.width, c.height)) << c.mode;
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::SampleRate(*receiver),
              static_cast<int>(WaveWriter::s_voiceSampleRate.load()));
    // The name cannot lead the video out of the videos folder.
    const std::string path = KeyFrameCaptureReceiverProbe::FileName(*receiver);
    const std::string file = std::filesystem::path(path).filename().string();
    // Only the start is compared, so the file name may go on after the project's name.
    EXPECT_EQ(file.rfind(".._cells_a", 0), 0u) << path;
    EXPECT_EQ(path.find("/cells/"), std::string::npos) << path;
    EXPECT_EQ(path.rfind(videos, 0), 0u) << path;
    // Let go, the sink finishes its file.
    receiver.reset();
    // The manager holds a second reference to the sink. Both must be gone before the file is
    // looked for, as the sink finishes it when it is released.
    m_core->GetCaptureManager()->SetReciever(nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
  m_core->GetCaptureManager()->SetReciever(nullptr);
  m_core->SetProject(nullptr);
}

// Both values must leave the capture manager without a receiver, make none of the listed calls,
// and log the offending number.
TEST_F(DesktopInputTest, ANonPositiveVideoResolutionStartsNothingAndSaysWhy) {
  for (int resolution : {0, -1080}) {
    ConfigManager::SetIntVariable("videoCaptureResolution", resolution);
    m_core->GetCaptureManager()->SetReciever(nullptr);
    // After SetReciever, which is a listed shortcut call and would otherwise make the list below
    // non-empty.
    ShellTrace::Clear();
    // Made anew for each resolution, so the text searched belongs to this key alone.
    TestSupport::LogCapture log;
    m_app.OnKeyPressed({9, 0, 2, 0, 0, 0});
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_TRUE(ShortcutCalls().empty());
    EXPECT_NE(log.Text().find("videoCaptureResolution is " + std::to_string(resolution)), std::string::npos)
        << log.Text();
  }
}

TEST_F(DesktopInputTest, TheCursorIsNormalisedByTheWindowHeight) {
  struct Case {
    int width, height;
    float x, y;
  };
  // The far corner of 1280 x 1024 gives x = (2560 - 1280) / 1024 = 1.25 and y = 1 - 2 = -1; the
  // middle gives 0, 0.
  const Case cases[] = {{1280, 1024, 0.0f, 0.0f}, {1280, 1024, 1280.0f, 1024.0f}, {1280, 1024, 640.0f, 512.0f},
                        {800, 600, 100.5f, 37.25f}, {600, 800, 600.0f, 0.0f}};
  for (const Case& c : cases) {
    // The first pair is twice the window's size on purpose. Dividing by it would turn the middle's
    // x of 0 into (1280 - 2560) / 2048 = -0.625.
    m_app.SetScreenViewportSize({c.width * 2, c.height * 2, c.width, c.height});
    ShellTrace::Clear();
    m_app.OnMouseMove({c.x, c.y, c.width, c.height});
    // Independent of the code: x spans +-W/H, y runs from 1 at the top to -1.
    const double wantX = (2.0 * c.x - c.width) / c.height;
    const double wantY = 1.0 - 2.0 * c.y / c.height;
    EXPECT_NEAR(m_app.GetMousePosition().x, wantX, 1e-6);
    EXPECT_NEAR(m_app.GetMousePosition().y, wantY, 1e-6);
    EXPECT_NEAR(m_core->GetMonitorLaser()->GetCursor().x, wantX, 1e-6);
    EXPECT_NEAR(m_core->GetMonitorLaser()->GetCursor().y, wantY, 1e-6);
    const auto trace = ShellTrace::Entries();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "VirtualDisplay::CursorMove"), trace.end());
  }
  // A window of height 0 keeps the last cursor and moves no laser.
  const glm::vec2 last = m_app.GetMousePosition();
  // The height is the divisor of both coordinates, so 0 would yield infinities or NaN if the event
  // were not dropped.
  m_app.SetScreenViewportSize({0, 0, 640, 0});
  ShellTrace::Clear();
  m_app.OnMouseMove({10.0f, 10.0f, 640, 0});
  EXPECT_EQ(m_app.GetMousePosition(), last);
  EXPECT_TRUE(std::isfinite(m_core->GetMonitorLaser()->GetCursor().x));
  const auto trace = ShellTrace::Entries();
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "VirtualDisplay::CursorMove"), trace.end());
}

TEST_F(DesktopInputTest, OnlyTheLeftButtonReachesTheDisplayAndTheLaser) {
  struct Case {
    int button, action;
    std::vector<std::string> calls;
    int laser;  // 1 held, 0 released, -1 left as it was
  };
  // Action 1 presses and 2 releases. The row with action -1 shows that an unknown action of the
  // left button is not taken for a release.
  const Case cases[] = {
      {0, 1, {"VirtualDisplay::CursorDown"}, 1},
      {0, 2, {"VirtualDisplay::CursorUp"}, 0},
      {0, -1, {}, -1},
      {1, 1, {}, -1},
      {1, 2, {}, -1},
      {2, 2, {}, -1},
  };
  // From a laser held and from one released, so that a press or release
  // that went nowhere shows.
  for (const bool before : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.button) + "," + std::to_string(c.action) + ", held before: " +
                   std::to_string(before));
      m_core->GetMonitorLaser()->SetActive(before);
      m_buttons.received.clear();
      ShellTrace::Clear();
      m_app.OnMousePressed({c.button, c.action});
      // Subscribers hear of every button and action in the table, once each; the restriction to
      // the left button applies only to the display and the laser.
      EXPECT_EQ(m_buttons.received.size(), 1u);
      std::vector<std::string> calls;
      for (const std::string& entry : ShellTrace::Entries()) {
        if (entry == "VirtualDisplay::CursorDown" || entry == "VirtualDisplay::CursorUp") calls.push_back(entry);
      }
      EXPECT_EQ(calls, c.calls);
      // A negative entry expects the earlier value: button 1 with the laser held must leave it
      // held.
      EXPECT_EQ(m_core->GetMonitorLaser()->GetActive(), c.laser < 0 ? before : c.laser == 1);
    }
  }
  m_core->GetMonitorLaser()->SetActive(false);
}

// The display scrolls by whole steps: a fraction rounds toward zero, and an
// offset beyond the int range is held at its end rather than converted
// into an undefined value.
TEST_F(DesktopInputTest, TheWheelScrollsTheDisplayByWholeSteps) {
  // 4294967296 is 2^32, exact as a float and past the int range. The lowest int is written as a
  // subtraction because 2147483648 alone does not fit an int.
  const struct {
    float offset;
    int steps;
  } cases[] = {{1.0f, 1}, {-1.0f, -1}, {0.5f, 0}, {-2.5f, -2}, {4294967296.0f, 2147483647}, {-4294967296.0f, -2147483647 - 1}};
  for (const auto& c : cases) {
    m_scrolls.received.clear();
    ShellTrace::Clear();
    m_app.OnScrollEvent({c.offset, true, 0});
    ASSERT_EQ(m_scrolls.received.size(), 1u);
    const auto trace = ShellTrace::Entries();
    char want[64];
    // The entry is expected for 0 steps too: an offset of 0.5 still reaches the display, as
    // CursorScroll(0).
    std::snprintf(want, sizeof want, "VirtualDisplay::CursorScroll(%d)", c.steps);
    EXPECT_NE(std::find(trace.begin(), trace.end(), want), trace.end()) << want;
  }
}

// The overlay's windows of this process, by xdotool (GLFW names its
// windows' process), on the test's own X server.
int ProfilerWindowsOfThisProcess() {
  std::string ids;
  // With --all a window must match both the process and the whole title. The status is ignored,
  // and the count comes from the printed ids, one per line.
  TestSupport::RunCommand("xdotool search --all --pid " + std::to_string(getpid()) + " --name '^Voxmira profiler$'",
                          &ids);
  return static_cast<int>(TestSupport::NonEmptyLines(ids).size());
}

// Under Xvfb the hot key opens a real overlay window; pressed again it
// closes it, and a third time opens one again; other ids do nothing.
TEST_F(DesktopInputTest, TheHotKeyShowsAndHidesTheProcessWideProfilerOverlay) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  // The overlay is shared by the whole process, so an earlier test could have left it open, and
  // the first hot key would then close it.
  overlay.Close();
  ASSERT_FALSE(m_app.IsProfilerOverlayShown());
  m_app.OnHotKey(100);
  ASSERT_TRUE(overlay.IsOpen());
  EXPECT_TRUE(m_app.IsProfilerOverlayShown());
  EXPECT_EQ(ProfilerWindowsOfThisProcess(), 1);
  m_app.OnHotKey(99);
  m_app.OnHotKey(-1);
  EXPECT_TRUE(m_app.IsProfilerOverlayShown());
  m_app.OnHotKey(100);
  EXPECT_FALSE(m_app.IsProfilerOverlayShown());
  EXPECT_EQ(ProfilerWindowsOfThisProcess(), 0);
  m_app.OnHotKey(100);
  EXPECT_TRUE(m_app.IsProfilerOverlayShown());
  EXPECT_EQ(ProfilerWindowsOfThisProcess(), 1);
  // Closed behind the application's back: IsProfilerOverlayShown must follow the overlay itself
  // and not a count of key presses.
  overlay.Close();
  EXPECT_FALSE(m_app.IsProfilerOverlayShown());
  EXPECT_EQ(ProfilerWindowsOfThisProcess(), 0);
}

TEST_F(DesktopInputTest, TogglingTheRoomTellsTheSessionAndRefreshesTheMenus) {
  Listener<VF::BasicEvents::GUIAction> menu;
  // The menus have an event manager of their own, apart from the core's that the fixture listens
  // to; the refresh is awaited on its channel 1.
  m_core->GetMenuStateMachine()->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&menu, 1);
  RoomManager* room = m_core->GetRoom();
  const bool before = room->GetRoomVisibilityState();
  ShellTrace::Clear();
  m_app.ToggleVisibleRoom();
  EXPECT_EQ(room->GetRoomVisibilityState(), !before);
  const auto trace = ShellTrace::Entries();
  // The session is told the new state, so a room that was visible is expected as "(0)".
  const std::string told = std::string("MultiplayerClient::UpdateIsRoomOn(") + (before ? "0" : "1") + ")";
  EXPECT_NE(std::find(trace.begin(), trace.end(), told), trace.end());
  ASSERT_EQ(menu.received.size(), 1u);
  EXPECT_EQ(menu.received[0].action, "button_octreeTab");
  EXPECT_EQ(menu.received[0].argument, "refresh");
  m_app.ToggleVisibleRoom();
  EXPECT_EQ(room->GetRoomVisibilityState(), before);
  // The listener is a local variable, so it must be unsubscribed before it goes out of scope.
  m_core->GetMenuStateMachine()->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&menu);
}

TEST_F(DesktopInputTest, ShowingTheWindowPlaysTheIntroOnlyOnTheDesktopWithAProject) {
  struct Case {
    bool project;
    int selectorState;
    bool plays;
  };
  // With a project, selector states 0 and 1 play the intro while 2 and 3 do not; without one,
  // state 0 does not either.
  const Case cases[] = {{true, 0, true}, {false, 0, false}, {true, 2, false}, {true, 3, false}, {true, 1, true}};
  for (const Case& c : cases) {
    if (c.project) m_core->SetProject(new VoxelProject(m_core));
    m_core->GetVRSelector()->SetState(c.selectorState);
    ShellTrace::Clear();
    m_app.OnShow();
    const auto trace = ShellTrace::Entries();
    // Whether the entry was found is compared with the expected flag, so a missing intro and an
    // unwanted one both fail.
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "KeyFrameManager::SetPlayIntroSequence(1)") != trace.end(), c.plays)
        << c.project << "," << c.selectorState;
    // Cleared after each case, or the row without a project would run with the previous one.
    m_core->SetProject(nullptr);
    m_core->GetVRSelector()->SetState(0);
  }
}

}  // namespace
