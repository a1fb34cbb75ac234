// The narrator tool's panel from the shipped "NarratorToolMenu.xml" on a
// full Core with two hands: the six buttons' switches and colours, their
// labels and the state line for each player state and kind of highlighted
// item (one table); the volume (config.xml read with xml.etree), cutting,
// deleting (the disk and the index read back by Python) and renaming
// (also inside a sub-folder, a taken and an empty name, an answer after
// the panel went), the folder events with names of no folder or of the
// library's outside, restoring, video and the record button's stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "audio/audioscene.h"
#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/presentationmanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/recordingcallback.h"
#include "menustates/menuscreentest.h"
#include "toolchain/support/narratorpaneltest.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/vrselector.h"

namespace {

using namespace NarratorPanel;

constexpr int k_promptView = 7;
const char* const k_buttons[6] = {"pause_play_button",           "recording_capture_button",
                                  "trim_remaining_button",       "delete_current_recording_button",
                                  "restore_state_button",        "record_video_button"};

// A receiver of the panel actions sent to one hand's layer.
struct ActionLog : VF::EventReceiver<VF::BasicEvents::GUIAction> {
  void OnEvent(VF::BasicEvents::GUIAction& action) override { actions.push_back(action.action); }
  std::vector<std::string> actions;
};

class NarratorMenuTest : public NarratorPanelTest {
 protected:
  void SetUp() override {
    NarratorPanelTest::SetUp();
    if (HasFatalFailure()) return;
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_display, nullptr);
  }
  void State(int state) { NarrationPlayerProbe::SetState(m_player, state); }
  std::size_t CountCalls(const std::string& call) const {
    std::size_t n = 0;
    for (const std::string& c : m_player->GetCalls()) n += c == call;
    return n;
  }
  static bool Enabled(Element* element) {
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
    return button != nullptr && button->m_inputEnabled;
  }
  // The index as Python's json reads it: "PATH:INDEX ..." in file order.
  std::string IndexText() {
    std::string out;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_DATALIBRARY_SCRIPTS +
                                          "/narration_library_oracle.py index " +
                                          TestSupport::ShellQuote((ProgramData() / "narrationLibrary.json").string()),
                                      &out),
              0);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The names in a library folder as Python's os.listdir gives them,
  // sorted, one space between them.
  std::string Listing(const std::string& folder) {
    Json::Value request(Json::objectValue);
    request["folder"] = (ProgramData() / folder).string();
    const Json::Value names = TestSupport::RunScriptOracle("narrator_model.py", "list", request)["names"];
    std::string joined;
    for (const Json::Value& n : names) joined += (joined.empty() ? "" : " ") + n.asString();
    return joined;
  }

  VirtualDisplay* m_display = nullptr;
};

// One row per player state and highlighted kind: the six buttons on (1) or
// off (0) in the order play, record, cut, delete, restore, video, with the
// theme's "Accent" or "InactiveLightGray", the two labels and the line.
TEST_F(NarratorMenuTest, TheButtonsLabelsAndStateLineFollowTheStateAndTheHighlight) {
  struct Row {
    int state;
    const char* kind;  // "", "scene", "narration" (a presentation), "module"
    int client;
    int manager;
    const char* buttons;
    const char* play;
    const char* record;
    const char* line;
  };
  const char* idle = "<b><c#FFFFFF88>IDLE</c></b>";
  const char* recording = "<b><c#FFFFFF88>RECORDING</c></b>";
  const char* playing = "<b><c#FFFFFF88>PLAYING</c></b>";
  const char* paused = "<b><c#FFFFFF88>PAUSED</c></b>";
  const char* confirm = "<b><c#FFFFFF88>CONFIRM</c></b>";
  const std::vector<Row> rows = {
      {0, "", 0, 0, "010000", "Play", "Record", idle},
      {0, "scene", 0, 0, "110111", "Play", "Record", idle},
      {0, "narration", 0, 0, "110001", "Play", "Record", idle},
      {0, "module", 0, 0, "110100", "Play", "Record", idle},
      {0, "", 2, 0, "000000", "Play", "Record", idle},
      {0, "scene", 4, 0, "100111", "Play", "Record", idle},
      {0, "scene", 3, 0, "110111", "Play", "Record", idle},
      {1, "scene", 0, 0, "010000", "Play", "Stop", recording},
      {1, "narration", 0, 0, "010000", "Play", "Stop", recording},
      {2, "scene", 0, 0, "110000", "Pause", "Stop", playing},
      {2, "narration", 0, 1, "110000", "Pause", "Stop", playing},
      {3, "", 0, 0, "111010", "Play", "Stop", paused},
      {3, "scene", 0, 0, "111011", "Play", "Stop", paused},
      {3, "narration", 0, 0, "111001", "Play", "Stop", paused},
      {3, "narration", 0, 1, "110001", "Play", "Stop", paused},
      {3, "module", 0, 0, "111000", "Play", "Stop", paused},
      {4, "scene", 0, 0, "000000", "Play", "Stop", confirm},
  };
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  PresentationManager* manager = m_core->GetPresentationManager();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(manager, nullptr);
  m_core->GetVRSelector()->SetState(2);
  Hand& h = MakeNarratorHand(true);
  const glm::vec4 on = Theme("Accent");
  const glm::vec4 off = Theme("InactiveLightGray");
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.state) + " " + r.kind + " client " + std::to_string(r.client) + " manager " +
                 std::to_string(r.manager));
    const std::string kind = r.kind;
    ResetSelection();
    m_player->SetNameHighlightedInToolMenus(kind.empty() ? "" : "Thing");
    NarratorToolMenuHandler::s_presentationSelected = kind == "narration";
    NarratorToolMenuHandler::s_learningModuleSelected = kind == "module";
    MultiplayerClientProbe::Put(*client, MultiplayerClient::State(r.client), r.client == 0 ? 0 : 1);
    PresentationManagerProbe::SetState(manager, r.manager);
    State(r.state);
    h.menu->Update(0.0f);
    for (int b = 0; b < 6; ++b) {
      SCOPED_TRACE(k_buttons[b]);
      const bool want = r.buttons[b] == '1';
      EXPECT_EQ(Enabled(h.Find(k_buttons[b])), want);
      EXPECT_TRUE(SameColour(ProxyColour(h.Find(k_buttons[b])), want ? on : off));
    }
    EXPECT_EQ(Text(h.Find("pause_play_label")), r.play);
    EXPECT_EQ(Text(h.Find("capture_label")), r.record);
    EXPECT_EQ(Text(h.Find("state_description")), r.line);
    if (r.state == 1) {
      EXPECT_FALSE(NarratorToolMenuHandler::s_presentationSelected) << "recording clears the selection";
      EXPECT_FALSE(NarratorToolMenuHandler::s_learningModuleSelected);
    }
  }
  MultiplayerClientProbe::Put(*client, MultiplayerClient::State(0), 0);
  PresentationManagerProbe::SetState(manager, 0);
  // On the desktop the built panel starts with every transport button off
  // and no back button.
  m_core->GetVRSelector()->SetState(0);
  State(0);
  m_player->SetNameHighlightedInToolMenus("Thing");
  h.panel = h.menu->BuildMenu();
  for (int b = 0; b < 6; ++b) {
    if (b == 1 || b == 4 || b == 5) continue;  // record is the record setter's, restore and video follow play
    EXPECT_FALSE(Enabled(h.Find(k_buttons[b]))) << k_buttons[b];
  }
  EXPECT_FALSE(h.Find("BackButton")->m_visible);
}

// A state the panel does not know leaves the buttons and logs its line with
// the source file, every frame it lasts.
TEST_F(NarratorMenuTest, AnUnknownStateLogsEveryFrame) {
  Hand& h = MakeNarratorHand(true);
  State(9);
  TestSupport::LogCapture log;
  h.menu->Update(0.0f);
  h.menu->Update(0.0f);
  EXPECT_EQ(log.Count("Unhandled state in NarratorToolMenuHandler::Update()"), 2u) << log.Text();
  EXPECT_EQ(log.Count("narratortoolmenuhandler.cpp\nline:"), 2u) << log.Text();
}

// The volume: "1.0x" from the stored gain at build; a drag sets the gain
// and stores it (config.xml read by xml.etree) without moving the other
// hand's slider; the release does. Values outside 0 to 4 are clamped,
// no number is ignored.
TEST_F(NarratorMenuTest, TheVolumeSliderSetsTheGainAndTheReleaseMovesTheOtherSlider) {
  m_settings.SetFloat("globalAudioGain", 1.0f);
  Hand& right = MakeNarratorHand(true);
  Hand& left = MakeNarratorHand(false);
  EXPECT_EQ(Text(right.Find("volume_value")), "1.0x");
  auto* slider = dynamic_cast<VF::GUI::Slider*>(right.Find("volume_slider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), 1.0f);
  EXPECT_EQ(slider->GetMaximum(), 4.0f);
  right.menu->Update(0.0f);
  left.menu->Update(0.0f);
  auto stored = [&] {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    request["names"].append("globalAudioGain");
    return TestSupport::RunScriptOracle("countingmenu_model.py", "config", request)["globalAudioGain"]["value"].asString();
  };
  auto send = [&](float value, bool inProgress) {
    VF::BasicEvents::GUIAction event;
    event.action = "change_volume";
    event.value = value;
    event.inProgress = inProgress;
    right.menu->OnMenuEvent(event);
    right.menu->Update(0.0f);
    left.menu->Update(0.0f);
  };
  send(2.5f, true);
  EXPECT_EQ(ConfigManager::GetFloatVariable("globalAudioGain"), 2.5f);
  EXPECT_EQ(std::stof(stored()), 2.5f);
  EXPECT_EQ(Text(left.Find("volume_value")), "1.0x") << "the other slider follows only the release";
  send(2.5f, false);
  EXPECT_EQ(Text(left.Find("volume_value")), "2.5x");
  EXPECT_EQ(dynamic_cast<VF::GUI::Slider*>(left.Find("volume_slider"))->GetValue(), 2.5f);
  EXPECT_EQ(m_player->GetShouldUpdateVolumeSlider(), std::make_pair(false, false));
  struct Case {
    float value;
    float want;
  };
  for (const Case& c : std::vector<Case>{{7.0f, 4.0f},
                                         {-1.0f, 0.0f},
                                         {std::numeric_limits<float>::infinity(), 4.0f},
                                         {-std::numeric_limits<float>::infinity(), 0.0f},
                                         {std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.value);
    send(c.value, false);
    EXPECT_EQ(ConfigManager::GetFloatVariable("globalAudioGain"), c.want);
    EXPECT_EQ(std::stof(stored()), c.want);
  }
}

// Delete asks first; "Cancel" keeps everything, "Delete" removes the
// highlighted scene from the disk and the index, clears the highlight,
// tells the other hand's panel and the host. A learning module of that
// name goes when no scene has it.
TEST_F(NarratorMenuTest, DeleteRemovesTheHighlightedSceneOrLearningModuleAfterThePrompt) {
  WriteSmallLibrary();
  TestSupport::RecordingCallback host;
  m_core->GetNarrationLibrary()->SetNarrationVRDeleteCallback(&host);
  Hand& right = MakeNarratorHand(true);
  ActionLog other;
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&other, 16);
  struct Case {
    const char* answer;
    const char* highlighted;
    bool module;
    const char* index;
    const char* root;
  };
  const std::vector<Case> cases = {
      // As written; a change saves the index in path order.
      {"Cancel", "AD", false, "narration/Lectures:0 narration/Lectures/Lecture.vxn:1 narration/AD.vxn:2 narration/Module.vxa:3",
       "AD.vxn Lectures Module.vxa"},
      {"Delete", "AD", false, "narration/Lectures:0 narration/Lectures/Lecture.vxn:1 narration/Module.vxa:2",
       "Lectures Module.vxa"},
      {"Delete", "Module", true, "narration/Lectures:0 narration/Lectures/Lecture.vxn:1", "Lectures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + c.highlighted);
    m_player->SetNameHighlightedInToolMenus(c.highlighted);
    NarratorToolMenuHandler::s_learningModuleSelected = c.module;
    other.actions.clear();
    host.calls.clear();
    m_display->SetViewVisible(k_promptView, false);
    right.Send("recording_delete_current");
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
    Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Delete the selected scene?");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")), "This will permanently delete the currently selected scene.");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Cancel");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Delete");
    Answer(c.answer);
    const bool deleted = std::string(c.answer) == "Delete";
    EXPECT_EQ(Listing("narration"), c.root);
    EXPECT_EQ(IndexText(), c.index);
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), deleted ? "" : c.highlighted);
    EXPECT_EQ(other.actions, deleted ? std::vector<std::string>{"recording_deleted"} : std::vector<std::string>{});
    EXPECT_EQ(host.calls, deleted ? std::vector<std::string>{"void"} : std::vector<std::string>{});
  }
  m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&other);
  m_core->GetNarrationLibrary()->SetNarrationVRDeleteCallback(nullptr);
}

// Rename through the dictation prompt: the filter drops what a file name
// cannot hold, the file keeps its folder (narration/Lectures), a name that
// any library file has is refused with the HUD's line, a name the filter
// empties is refused too, and an answer after the panel went does nothing.
TEST_F(NarratorMenuTest, RenameKeepsTheFolderAndRefusesTakenAndEmptyNames) {
  WriteSmallLibrary();
  VoicePrompt* prompt = m_core->GetVoicePrompt();
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(prompt, nullptr);
  ASSERT_NE(hud, nullptr);
  m_core->SetTorchMode(true);
  Hand& h = MakeNarratorHand(true);
  struct Case {
    const char* file;
    const char* dictated;
    const char* kept;  // the box's text after the filter
    const char* hud;   // null: nothing shown
    const char* lectures;
    const char* root;
  };
  const std::vector<Case> cases = {
      {"Lecture.vxn", "Intro: part 2", "Intro part 2", nullptr, "Intro part 2.vxn", "AD.vxn Lectures Module.vxa"},
      {"Intro part 2.vxn", "AD", "AD", "A file named AD<n>already exists in your library.", "Intro part 2.vxn",
       "AD.vxn Lectures Module.vxa"},
      {"Intro part 2.vxn", "Module", "Module", "A file named Module<n>already exists in your library.",
       "Intro part 2.vxn", "AD.vxn Lectures Module.vxa"},
      {"Intro part 2.vxn", "...", "", "A narration needs a name: nothing was renamed.", "Intro part 2.vxn",
       "AD.vxn Lectures Module.vxa"},
      {"Module.vxa", "a/b\\c*?\"<>|.d", "abcd", nullptr, "Intro part 2.vxn", "AD.vxn Lectures abcd.vxa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.dictated);
    hud->ShowMessage("", 0);
    h.Send("rename_narration", c.file);
    ASSERT_TRUE(prompt->IsShown());
    ASSERT_FALSE(prompt->GetShownPrompts().empty());
    EXPECT_EQ(prompt->GetShownPrompts().back().saveText, "Save");
    EXPECT_EQ(prompt->GetShownPrompts().back().cancelText, "Cancel");
    EXPECT_EQ(prompt->GetShownPrompts().back().prompt, "Dictate new name:");
    EXPECT_EQ(prompt->GetShownPrompts().back().fontScale, 2.0f);
    prompt->TypeText(c.dictated);
    EXPECT_EQ(prompt->GetText(), c.kept);
    ASSERT_TRUE(prompt->PressSave());
    EXPECT_EQ(hud->GetMessage(), c.hud != nullptr ? c.hud : "");
    EXPECT_EQ(Listing("narration/Lectures"), c.lectures);
    EXPECT_EQ(Listing("narration"), c.root);
  }
  // An answer that comes after the panel's tool went.
  h.Send("rename_narration", "AD.vxn");
  prompt->TypeText("Late");
  m_hands.clear();
  EXPECT_TRUE(prompt->PressSave());
  EXPECT_EQ(Listing("narration"), "AD.vxn Lectures abcd.vxa");
  m_core->SetTorchMode(false);
}

// The folder events: a listed folder is entered (back button shown, the
// list scrolled to its top), names of no folder or of the library's
// outside change nothing, "previous_dir" climbs back and does nothing at
// both roots.
TEST_F(NarratorMenuTest, FolderEventsEnterOnlyListedFoldersAndClimbBack) {
  WriteSmallLibrary();
  Hand& h = MakeNarratorHand(true);
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("recordings_scrollwindow"));
  ASSERT_NE(scroll, nullptr);
  struct Step {
    const char* action;
    const char* argument;
    const char* narration;
    const char* presentation;
    bool back;
  };
  const std::vector<Step> steps = {
      {"previous_dir", "", "narration", "", false},
      {"narration_subfolder", "../..", "narration", "", false},
      {"narration_subfolder", "narration/Nope", "narration", "", false},
      {"narration_subfolder", "/etc", "narration", "", false},
      {"narration_subfolder", "narration/Lectures", "narration/Lectures", "", true},
      {"previous_dir", "", "narration", "", false},
      {"presentation_subfolder", "..", "narration", "", false},
      {"presentation_subfolder", "../../narration", "narration", "", false},
      {"presentation_subfolder", "Nope", "narration", "", false},
      {"presentation_subfolder", "Zeta", "narration", "Zeta", true},
      {"previous_dir", "", "narration", "", false},
      {"previous_dir", "", "narration", "", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + s.argument);
    scroll->SetScrollOffset(170.0f);
    h.Send(s.action, s.argument);
    h.menu->Update(0.0f);
    EXPECT_EQ(h.menu->GetNarrationFolder().string(), s.narration);
    EXPECT_EQ(h.menu->GetPresentationFolder().string(), s.presentation);
    EXPECT_EQ(h.Find("BackButton")->m_visible, s.back);
  }
  // Entering resets the scroll; the rows are the folder's.
  scroll->SetScrollOffset(170.0f);
  h.Send("narration_subfolder", "narration/Lectures");
  EXPECT_EQ(scroll->GetScrollOffset(), 0.0f);
  h.menu->Update(0.0f);
  const Json::Value rows = Rows(h);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["label"].asString(), "Lectures");
  EXPECT_EQ(rows[1]["label"].asString(), "Lecture.vxn");
  // Nothing outside the library was touched by the refused names.
  EXPECT_EQ(Listing("narration"), "AD.vxn Lectures Module.vxa");
}

// Restore, video and the selection events reach the player, the manager
// and the learning modules with the highlighted name.
TEST_F(NarratorMenuTest, PlayRestoreAndVideoActOnTheHighlightedKind) {
  PresentationManager* manager = m_core->GetPresentationManager();
  LearningModuleState* modules = m_core->GetLearningModuleState();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(modules, nullptr);
  Hand& h = MakeNarratorHand(true);
  h.Send("selected_recording", "Lecture");
  EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "Lecture");
  h.Send("restore_state");
  EXPECT_EQ(CountCalls("RestoreState(Lecture)"), 1u);
  // (Restoring plays the narration up to its recorded view.)
  const std::size_t plays = CountCalls("Play(Lecture)");
  h.Send("record_video");
  EXPECT_EQ(CountCalls("Play(Lecture)"), plays + 1);
  EXPECT_EQ(CountCalls("RecordVideo"), 1u);
  h.Send("recording_pause_play");
  EXPECT_EQ(CountCalls("Play(Lecture)"), plays + 2);

  h.Send("selected_learningModule", "Module");
  EXPECT_TRUE(NarratorToolMenuHandler::s_learningModuleSelected);
  h.Send("restore_state");
  EXPECT_EQ(CountCalls("RestoreState(Module)"), 0u);
  ShellTrace::Clear();
  h.Send("recording_pause_play");
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "LearningModuleState::RunLearningModule(Module)"), trace.end());
  EXPECT_EQ(modules->GetCurrentLearningModuleName(), "Module");
  modules->Stop();

  h.Send("selected_presentation", "Cells");
  EXPECT_TRUE(NarratorToolMenuHandler::s_presentationSelected);
  EXPECT_FALSE(NarratorToolMenuHandler::s_learningModuleSelected);
  h.Send("restore_state");
  EXPECT_EQ(CountCalls("RestoreState(Cells)"), 0u);
  h.Send("record_video");
  bool played = false, recorded = false;
  for (const std::string& call : manager->GetCalls()) {
    played |= call.rfind("PlayPresentation(Cells", 0) == 0;
    recorded |= call == "RecordVideo(Cells)";
  }
  EXPECT_TRUE(played);
  EXPECT_TRUE(recorded);
  // The filter clears the highlight and the presentation flag.
  h.Send("filter_opened_projects", "", true);
  EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "");
  EXPECT_FALSE(NarratorToolMenuHandler::s_presentationSelected);
}

// The record button: a countdown from idle, a stop while recording, and
// while a narration plays into a video a stop that ends the capture (the
// receiver's maximum duration 0 ends it at the capture manager's next
// update) and clears the shown image; in confirm nothing.
TEST_F(NarratorMenuTest, TheRecordButtonStartsStopsAndEndsAVideo) {
  NamedProject("Heart");
  Hand& h = MakeNarratorHand(true);
  State(0);
  h.Send("recording_capture");
  EXPECT_EQ(CountCalls("RecordWithCountdown(Heart)"), 1u);
  m_player->DiscardRecording();
  State(1);
  h.Send("recording_capture");
  EXPECT_EQ(CountCalls("StopRecording"), 1u);
  EXPECT_EQ(m_player->GetAreMenusDirty(), std::make_pair(true, true));
  State(4);
  const std::size_t before = m_player->GetCalls().size();
  h.Send("recording_capture");
  EXPECT_EQ(m_player->GetCalls().size(), before);

  CaptureManager* capture = m_core->GetCaptureManager();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(capture, nullptr);
  auto receiver = std::make_shared<CallbackCaptureReceiver>(glm::ivec2(8, 8), false, [](Raster) {});
  capture->SetReciever(receiver);
  keyFrames->SetIsCapturing(true);
  State(2);
  h.Send("recording_capture");
  EXPECT_EQ(CountCalls("StopPlaying"), 1u);
  EXPECT_EQ(receiver->GetMaxDuration(), 0.0f);
  EXPECT_EQ(m_core->GetSupplementalFileManager()->GetDisplayImageName(), "");
  capture->Update(1.0f / 30.0f);
  EXPECT_EQ(capture->GetCaptureReceiver(), nullptr) << "the capture ended";
  EXPECT_FALSE(keyFrames->GetIsCapturing());
}

}  // namespace

namespace {

using namespace NarratorPanel;

class NarratorRecordingTest : public NarratorMenuTest {
 protected:
  Json::Value Header(const std::string& libraryPath) {
    Json::Value request(Json::objectValue);
    request["file"] = (ProgramData() / libraryPath).string();
    return TestSupport::RunScriptOracle("narrator_model.py", "header", request);
  }
  void RunRadial(Hand& h, int section) {
    h.logic->Update(1.0f / 60.0f);
    auto found = h.radial->callbacks[2].find(section);
    ASSERT_NE(found, h.radial->callbacks[2].end());
    found->second();
  }
  // Records about a second under the hand's Record and stops; the save
  // prompt is then up.
  void RecordAndStop(Hand& h) {
    RunRadial(h, RadialSection::Down);
    for (int i = 0; i < 60 && m_player->GetState() != NarrationPlayer::k_recording; ++i) m_player->Update(0.1f);
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::k_recording) << "the countdown did not end in a recording";
    for (int i = 0; i < 30; ++i) m_player->Update(0.1f);
    m_display->SetViewVisible(k_promptView, false);
    RunRadial(h, RadialSection::Down);
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::k_awaitingSaveAnswer);
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
    Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Save narration?");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Cancel");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Save");
  }
};

// Record, Stop and "Save" from the hand: "<name>.vxn" in the library's top
// folder (os.listdir), in the index, its header naming the project; a
// project named "../x" saves "__x.vxn" there and nothing beside the
// library; "Cancel" saves nothing.
TEST_F(NarratorRecordingTest, StopAsksAndSaveWritesTheNamedNarrationIntoTheLibrary) {
  struct Case {
    const char* project;
    const char* answer;
    const char* file;  // null: nothing saved
  };
  const std::vector<Case> cases = {
      {"Heart", "Save", "Heart.vxn"}, {"../x", "Save", "__x.vxn"}, {"Brain", "Cancel", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    ClearLibraries();
    m_hands.clear();
    m_core->SetProject(nullptr);
    NamedProject(c.project);
    Hand& h = MakeNarratorHand(true);
    RecordAndStop(h);
    if (HasFatalFailure()) return;
    Answer(c.answer);
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::k_idle);
    EXPECT_EQ(Listing("narration"), c.file != nullptr ? c.file : "");
    EXPECT_FALSE(fs::exists(ProgramData() / "x.vxn"));
    EXPECT_FALSE(fs::exists(ProgramData().parent_path() / "x.vxn"));
    if (c.file == nullptr) continue;
    EXPECT_NE(IndexText().find(std::string("narration/") + c.file + ":"), std::string::npos) << IndexText();
    const Json::Value header = Header(std::string("narration/") + c.file);
    ASSERT_FALSE(header.isMember("error")) << header;
    ASSERT_EQ(header["projects"].size(), 1u) << header;
    EXPECT_EQ(header["projects"][0].asString(), c.project);
  }
}

// "Cut" on a paused narration keeps it up to the paused time: read back,
// its stored duration is the whole seconds played and its stream shorter.
TEST_F(NarratorRecordingTest, CutAtThePausedTimeTrimsTheStoredNarration) {
  // A narration of 18 records over about 6 s, written by Python.
  WriteOneNarration("Lung", 6);
  Hand& h = MakeNarratorHand(true);
  const Json::Value before = Header("narration/Lung.vxn");
  ASSERT_FALSE(before.isMember("error")) << before << Listing("narration");
  ASSERT_TRUE(m_player->Play("Lung"));
  for (int i = 0; i < 12 && m_player->GetState() == NarrationPlayer::k_playing; ++i) m_player->Update(0.1f);
  ASSERT_EQ(m_player->GetState(), NarrationPlayer::k_playing)
      << "after " << m_player->GetElapsedSeconds() << " s: " << TestSupport::CompactJson([&] {
           Json::Value calls(Json::arrayValue);
           for (const std::string& c : m_player->GetCalls()) calls.append(c);
           return calls;
         }());
  ASSERT_TRUE(m_player->PausePlaying());
  const int elapsed = static_cast<int>(m_player->GetElapsedSeconds());
  m_display->SetViewVisible(k_promptView, false);
  h.Send("trim_remaining");
  ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  Element* prompt = m_machine->GetPromptRoot();
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Cut at paused time?");
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")),
            "All parts of the scene after the current pause point will be<n>permanently deleted.");
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Cancel");
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Cut");
  Answer("Cut");
  const Json::Value after = Header("narration/Lung.vxn");
  ASSERT_FALSE(after.isMember("error")) << after;
  EXPECT_EQ(after["duration"].asInt(), elapsed);
  EXPECT_LT(after["recordingBytes"].asUInt64(), before["recordingBytes"].asUInt64());
  EXPECT_EQ(after["projects"], before["projects"]);
}

}  // namespace

namespace {

using namespace NarratorPanel;

// What a person reads on the tool menu's view while a narration is paused:
// the play and record buttons' labels, the state line and the volume, read
// by tesseract where the layout and text models put them
// (tests/menustates/scripts/menu_screen.py).
TEST_F(NarratorMenuTest, ThePausedPanelReadsPlayStopPausedAndTheVolume) {
  m_settings.SetFloat("globalAudioGain", 2.0f);
  m_core->GetVRSelector()->SetState(2);
  Hand& h = MakeNarratorHand(true);
  m_player->SetNameHighlightedInToolMenus("Lecture");
  State(3);
  h.menu->Update(0.0f);
  m_core->GetVRSelector()->SetState(0);
  constexpr int k_toolMenuView = 4;
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/NarratorToolMenu.xml");
  screen.texts["pause_play_label"] = "Play";
  screen.texts["capture_label"] = "Stop";
  screen.texts["state_description"] = "<b><c#FFFFFF88>PAUSED</c></b>";
  screen.texts["volume_value"] = "2.0x";
  screen.hidden = {"BackButton"};
  screen.check = {"pause_play_label", "capture_label", "state_description", "volume_value"};
  MenuScreen::DrawScreen(*m_display, k_toolMenuView, *h.panel, screen.clear);
  const fs::path picture = m_dir / "narrator_panel.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, k_toolMenuView, picture));
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
    fs::copy_file(picture, fs::path(keep) / "narrator_panel.png", fs::copy_options::overwrite_existing);
  const fs::path manifest = m_dir / "narrator_panel.json";
  TestSupport::WriteFileBytes(manifest, MenuScreen::Manifest(screen, m_display->GetSurface(k_toolMenuView),
                                                             m_display->GetFrameBuffer(k_toolMenuView)->m_sRGB,
                                                             picture));
  const std::map<std::string, std::string> verdicts = TestSupport::RunVerdictScript(
      MenuScreen::ResourceFile("../tests/menustates/scripts/menu_screen.py").string(), manifest);
  for (const std::string& name : screen.check) {
    const auto found = verdicts.find(name);
    ASSERT_NE(found, verdicts.end()) << name << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(found->second, "OK") << name;
  }
}

}  // namespace

namespace {

using namespace NarratorPanel;

// Holding the hand's Right section while a narration plays: 60 frames of
// 1/60 s move it about 3 s on; let go, the next second moves it 1 s; while
// key frames are captured holding it changes nothing.
TEST_F(NarratorRecordingTest, HoldingRightMovesAPlayingNarrationThreeTimesAsFast) {
  WriteOneNarration("Long", 12);
  Hand& h = MakeNarratorHand(true);
  ASSERT_TRUE(m_player->Play("Long"));
  constexpr float k_frame = 1.0f / 60.0f;
  auto frames = [&](int count, bool hold) {
    for (int i = 0; i < count; ++i) {
      h.logic->Update(k_frame);
      if (hold) {
        auto found = h.radial->callbacks[3].find(RadialSection::Right);
        ASSERT_NE(found, h.radial->callbacks[3].end()) << "no held action while playing";
        found->second();
      }
      m_player->Update(k_frame);
    }
  };
  frames(6, false);
  ASSERT_EQ(m_player->GetState(), NarrationPlayer::k_playing);
  double before = m_player->GetElapsedSeconds();
  frames(60, true);
  EXPECT_NEAR(m_player->GetElapsedSeconds() - before, 3.0, 0.06);
  before = m_player->GetElapsedSeconds();
  frames(60, false);
  EXPECT_NEAR(m_player->GetElapsedSeconds() - before, 1.0, 0.02);
  m_core->GetKeyFrameManager()->SetIsCapturing(true);
  before = m_player->GetElapsedSeconds();
  frames(30, true);
  EXPECT_NEAR(m_player->GetElapsedSeconds() - before, 0.5, 0.02);
  m_core->GetKeyFrameManager()->SetIsCapturing(false);
  m_player->StopPlaying();
}

// The delete prompt answered after its tool went deletes nothing.
TEST_F(NarratorMenuTest, ADeleteAnsweredAfterThePanelWentDeletesNothing) {
  WriteSmallLibrary();
  {
    Hand& h = MakeNarratorHand(true);
    m_player->SetNameHighlightedInToolMenus("AD");
    m_display->SetViewVisible(k_promptView, false);
    h.Send("recording_delete_current");
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  }
  m_hands.clear();
  Answer("Delete");
  EXPECT_EQ(Listing("narration"), "AD.vxn Lectures Module.vxa");
  EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "AD");
}

}  // namespace
