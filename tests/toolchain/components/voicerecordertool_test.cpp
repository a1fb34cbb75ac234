// The voice recorder tool on a full Core with both hands: its radial
// section per recorder state and what the section runs, the level meter
// and the blinking dot against numpy (scripts/voicerecorder_model.py), the
// unknown state's error line; the panel's buttons, state line, the refused
// stop, the per-hand list refresh and the list's items; the panel on the
// tool menu's view read by tesseract (tests/menustates/scripts/
// menu_screen.py); and two seconds of a scripted microphone recorded into
// an MP3 file that mutagen reads, then listed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuscreentest.h"
#include "support/audiorecorderprobe.h"
#include "support/audiosceneprobe.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/scriptedalc.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"
#include "toolchain/components/voicerecordertool/voicerecordertoolmenuhandler.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/voicerecorderpaneltest.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace VoiceRecorderPanel;
constexpr float k_dt = 1.0f / 60.0f;
constexpr float k_pi = std::numbers::pi_v<float>;

class VoiceRecorderTest : public VoiceRecorderPanel::VoiceRecorderPanelTest {};

// Idle offers "Record" with the capture icon on section 0, and choosing it
// starts a dated MP3; recording offers "Stop" with the stop icon, which
// stops and marks both hands' lists. The stop action does nothing while
// idle.
TEST_F(VoiceRecorderTest, SectionZeroRecordsAndStopsFollowingTheRecorder) {
  Hand& h = MakeVoiceHand(true);
  EXPECT_TRUE(h.logic->IsHidden());
  EXPECT_FALSE(h.logic->IsUnavailable());
  h.logic->Update(k_dt);
  EXPECT_EQ(IconOf(h, RadialSection::Up), "captureIcon.pvr");
  EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Up), "Record");
  auto chosen = h.radial->callbacks[RadialEventKind::Select].find(RadialSection::Up);
  ASSERT_NE(chosen, h.radial->callbacks[RadialEventKind::Select].end());
  EXPECT_EQ(h.radial->callbacks[RadialEventKind::Hover].count(RadialSection::Up), 0u);
  const auto idleAction = chosen->second;
  idleAction();
  ASSERT_EQ(m_recorder->GetState(), 1);
  const fs::path file = m_recorder->GetFileName();
  EXPECT_EQ(file.extension(), ".mp3");
  EXPECT_EQ(file.parent_path(), fs::path(m_recorder->GetSaveFolder()));

  h.logic->Update(k_dt);
  EXPECT_EQ(IconOf(h, RadialSection::Up), "stopIcon.pvr");
  EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Up), "Stop");
  const auto stopAction = h.radial->callbacks[RadialEventKind::Select].at(RadialSection::Up);
  m_recorder->SetAreMenusDirty({false, false});
  stopAction();
  EXPECT_EQ(m_recorder->GetState(), 0);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_TRUE(fs::exists(file)) << file;

  // The stop action kept from the recording frame, run while idle.
  m_recorder->SetAreMenusDirty({false, false});
  stopAction();
  EXPECT_EQ(m_recorder->GetState(), 0);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, false));
  h.logic->Update(k_dt);
  EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Up), "Record");
}

// A state the tool does not know logs the error with its source line and
// leaves the section as the last known state set it.
TEST_F(VoiceRecorderTest, AnUnknownStateLogsTheErrorWithItsSourceLine) {
  Hand& h = MakeVoiceHand(true);
  h.logic->Update(k_dt);
  TestSupport::LogCapture log;
  State(7);
  h.logic->Update(k_dt);
  h.menu->Update(k_dt);
  EXPECT_TRUE(log.Has("E: Unhandled state in VoiceRecorderToolLogic::Update()")) << log.Text();
  EXPECT_TRUE(log.Has("voicerecordertoollogic.cpp\nline:")) << log.Text();
  EXPECT_TRUE(log.Has("Unhandled state in VoiceRecorderToolMenuHandler::Update()")) << log.Text();
  EXPECT_TRUE(log.Has("voicerecordertoolmenuhandler.cpp\nline:")) << log.Text();
  EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Up), "Record");
}

// The meter and the dot at the controller against numpy, over levels from
// silence to the largest the scene can report, recording or not, and
// nothing while key frames or their preview are captured.
TEST_F(VoiceRecorderTest, TheMeterAndTheDotStandWhereNumpyPutsThem) {
  auto right = TestSupport::MakeTestController("right");
  right->SetPosition(glm::vec3(0.2f, 1.1f, -0.3f));
  right->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.4f);
  world->SetTranslation(glm::vec3(0.3f, -0.2f, 0.1f));
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  AudioScene* audio = m_core->GetAudioScene();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(audio, nullptr);
  Hand& h = MakeVoiceHand(true, right);
  const glm::vec3 tip = h.logic->GetPointerTip(right);
  const glm::mat4 frame = world->ToWorld(right->GetOrientation());

  struct Case {
    const char* name;
    int state;
    int level;
    bool capturing;
    bool preview;
  };
  const std::vector<Case> cases = {
      {"idle in silence", 0, 0, false, false},
      {"idle at level 1", 0, 1, false, false},
      {"idle at 2000", 0, 2000, false, false},
      {"idle at the largest level", 0, 2147483647, false, false},
      {"recording at 50", 1, 50, false, false},
      {"recording on", 1, 900, false, false},
      {"recording while key frames capture", 1, 2000, true, false},
      {"recording while a preview captures", 1, 2000, false, true},
      {"recording after the capture", 1, 2000, false, false},
      {"idle again", 0, 300, false, false},
  };
  Json::Value request(Json::objectValue);
  request["tip"] = PlacedProject::Vec(tip);
  for (int c = 0; c < 3; ++c) request["axes"].append(PlacedProject::Vec(glm::vec3(frame[c])));
  Json::Value got(Json::arrayValue);
  float phase = 0.0f;
  const float dt = 0.37f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State(c.state);
    AudioSceneProbe::SetCaptureAmplitude(*audio, c.level);
    keyFrames->SetIsCapturing(c.capturing);
    keyFrames->SetIsCapturingPreview(c.preview);
    renderer->Clear(false);
    h.logic->Update(dt);
    phase = c.state == 1 ? phase + 2.0f * dt : 0.0f;
    EXPECT_FLOAT_EQ(h.logic->GetBlinkPhase(), phase);
    Json::Value one(Json::objectValue);
    one["name"] = c.name;
    one["level"] = c.level;
    one["recording"] = c.state == 1;
    one["capturing"] = c.capturing || c.preview;
    one["phase"] = h.logic->GetBlinkPhase();
    Json::Value vertices(Json::arrayValue);
    for (const GeometryVertex& v : renderer->GetVertices()) {
      Json::Value vertex(Json::objectValue);
      vertex["position"] = PlacedProject::Vec(v.position);
      vertex["size"] = v.size;
      for (int k = 0; k < 4; ++k) vertex["colour"].append(v.colour[k]);
      vertices.append(vertex);
    }
    one["vertices"] = vertices;
    one["lines"] = static_cast<int>(renderer->GetLineIndices().size());
    one["points"] = static_cast<int>(renderer->GetPointIndices().size());
    got.append(one);
  }
  request["cases"] = got;
  const Json::Value verdict = TestSupport::RunScriptOracle("voicerecorder_model.py", "meter", request);
  for (const Json::Value& line : verdict["problems"]) ADD_FAILURE() << line.asString();
  EXPECT_EQ(verdict["checked"].asInt(), static_cast<int>(cases.size()));
  keyFrames->SetIsCapturing(false);
  keyFrames->SetIsCapturingPreview(false);
  world->SetRotation(0.0f);
  world->SetTranslation(glm::vec3(0.0f));
}

// The dot is black at 3pi/2, brightest (254) at pi/2, and after pi seconds
// of recording is where it began: a period of pi seconds.
TEST_F(VoiceRecorderTest, TheDotBlinksWithAPeriodOfPiSeconds) {
  EXPECT_EQ(VoiceRecorderToolLogic::DotRed(1.5f * k_pi), 0);
  EXPECT_EQ(VoiceRecorderToolLogic::DotRed(0.5f * k_pi), 254);
  EXPECT_EQ(VoiceRecorderToolLogic::DotRed(0.0f), 127);
  auto right = TestSupport::MakeTestController("right");
  Hand& h = MakeVoiceHand(true, right);
  State(1);
  // Quarter periods of pi / 4 seconds: 127, 254, 127, 0, back to 127.
  const int want[5] = {127, 254, 127, 0, 127};
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  for (int quarter = 0; quarter <= 4; ++quarter) {
    SCOPED_TRACE("quarter " + std::to_string(quarter));
    renderer->Clear(false);
    h.logic->Update(quarter == 0 ? 0.0f : k_pi / 4.0f);
    ASSERT_EQ(renderer->GetPointIndices().size(), 1u);
    const GeometryVertex& dot = renderer->GetVertices()[renderer->GetPointIndices()[0]];
    EXPECT_NEAR(dot.colour[0], want[quarter], 1) << "phase " << h.logic->GetBlinkPhase();
  }
  // A frame time that is no number starts the blink again.
  h.logic->Update(std::nanf(""));
  EXPECT_EQ(h.logic->GetBlinkPhase(), 0.0f);
  State(0);
  h.logic->Update(k_dt);
  EXPECT_EQ(h.logic->GetBlinkPhase(), 0.0f);
}

// The buttons are off until the first frame, then follow the recorder;
// the state line reads IDLE or RECORDING.
TEST_F(VoiceRecorderTest, TheButtonsAndStateLineFollowTheRecorder) {
  Hand& h = MakeVoiceHand(true);
  Element* capture = h.Find("recording_capture_button");
  Element* stop = h.Find("recording_stop_button");
  ASSERT_NE(capture, nullptr);
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(Enabled(capture));
  EXPECT_FALSE(Enabled(stop));
  EXPECT_TRUE(SameColour(ProxyColour(capture), Theme("InactiveLightGray")));
  EXPECT_TRUE(SameColour(ProxyColour(stop), Theme("InactiveLightGray")));
  struct Row {
    int state;
    bool capture;
    bool stop;
    const char* line;
  };
  const Row rows[] = {{0, true, false, "<b><c#FFFFFF88>IDLE</c></b>"},
                      {1, false, true, "<b><c#FFFFFF88>RECORDING</c></b>"},
                      {0, true, false, "<b><c#FFFFFF88>IDLE</c></b>"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    State(r.state);
    h.menu->Update(k_dt);
    EXPECT_EQ(Enabled(capture), r.capture);
    EXPECT_EQ(Enabled(stop), r.stop);
    EXPECT_TRUE(SameColour(ProxyColour(capture), Theme(r.capture ? "White" : "InactiveLightGray")));
    EXPECT_TRUE(SameColour(ProxyColour(stop), Theme(r.stop ? "White" : "InactiveLightGray")));
    EXPECT_EQ(Text(h.Find("state_description")), r.line);
  }
}

// A stop while idle is the failed check "Cannot stop recording in current
// state." shown as the assertion box, and changes nothing; capture while
// recording and a listed recording's own event reach nothing either.
TEST_F(VoiceRecorderTest, EventsTheRecorderCannotTakeChangeNothing) {
  Hand& h = MakeVoiceHand(true);
  h.menu->Update(k_dt);
  m_recorder->SetAreMenusDirty({false, false});
  {
    TestSupport::MessageBoxRecorder boxes;
    h.Send("recording_stop");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("Cannot stop recording in current state."), std::string::npos)
        << boxes.Texts()[0];
  }
  EXPECT_EQ(m_recorder->GetState(), 0);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_TRUE(m_recorder->GetSaveFolder().empty()) << "nothing was recorded";

  State(1);
  h.Send("recording_capture");
  EXPECT_TRUE(m_recorder->GetFileName().empty()) << "no second recording";
  State(7);
  {
    TestSupport::MessageBoxRecorder boxes;
    h.Send("recording_stop");
    h.Send("selected_recording", "x.mp3");
    EXPECT_TRUE(boxes.Texts().empty());
  }
  EXPECT_EQ(m_recorder->GetState(), 7);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, false));
}

// With both hands holding the tool, one stop refreshes both lists: each
// handler clears only its own flag, on its own frame.
TEST_F(VoiceRecorderTest, OneStopRefreshesBothHandsLists) {
  Hand& right = MakeVoiceHand(true);
  Hand& left = MakeVoiceHand(false);
  right.menu->Update(k_dt);
  left.menu->Update(k_dt);
  EXPECT_TRUE(Items(right).empty());

  right.Send("recording_capture");
  ASSERT_EQ(m_recorder->GetState(), 1);
  const std::string name = fs::path(m_recorder->GetFileName()).filename().string();
  right.menu->Update(k_dt);
  left.menu->Update(k_dt);
  right.Send("recording_stop");
  EXPECT_EQ(m_recorder->GetState(), 0);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_TRUE(right.menu->IsRefreshRequested());

  left.menu->Update(k_dt);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(true, false)) << "the left hand clears only its own";
  EXPECT_EQ(Items(left), std::vector<std::string>{name});
  EXPECT_TRUE(Items(right).empty()) << "the right list waits for its own frame";
  right.menu->Update(k_dt);
  EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_EQ(Items(right), std::vector<std::string>{name});
  EXPECT_FALSE(right.menu->IsRefreshRequested());
}

// The list: one item per name, top 85 k points, the item's layout as the
// list sets it, no folder icons, scroll length 85 n - 30 and snap 75;
// an empty folder gives -30. The window takes the hand's GUI input group
// (8 right, 16 left), seen by a scroll sent to each group.
TEST_F(VoiceRecorderTest, TheListHasOneItemPerRecordingWhereTheLayoutPutsIt) {
  const fs::path folder = RecordingsFolder();
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    m_hands.clear();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    Hand& h = MakeVoiceHand(right);
    h.menu->Update(k_dt);
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("recordings_scrollwindow"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->m_children.empty());
    EXPECT_FLOAT_EQ(scroll->GetScrollLength(), -30.0f);

    for (const char* n : {"2027-01-03_10-00-00.mp3", "2027-01-03_10-00-05.mp3", "2027-01-03_10-01-00.mp3"})
      TestSupport::WriteFileBytes(folder / n, "");
    std::vector<std::string> names = m_recorder->GetRecordings();
    h.menu->RefreshRecordingsList();
    ASSERT_EQ(Items(h), names) << "in the order the folder lists them";
    EXPECT_FLOAT_EQ(scroll->GetScrollLength(), 85.0f * 3 - 30.0f);
    EXPECT_FLOAT_EQ(scroll->GetSnapStep(), 75.0f);
    for (std::size_t k = 0; k < scroll->m_children.size(); ++k) {
      SCOPED_TRACE("item " + std::to_string(k));
      Element& item = *scroll->m_children[k];
      std::map<VF::GUI::LayoutSide, std::pair<VF::GUI::LayoutUnit, float>> layout;
      for (const VF::GUI::LayoutValue& v : item.m_layout) layout[v.side] = {v.unit, v.value};
      ASSERT_EQ(layout.size(), 4u);
      EXPECT_EQ(layout[VF::GUI::LayoutSide::Top], std::make_pair(VF::GUI::LayoutUnit::Pt, 85.0f * k));
      EXPECT_EQ(layout[VF::GUI::LayoutSide::Left], std::make_pair(VF::GUI::LayoutUnit::Abs, 0.0f));
      EXPECT_EQ(layout[VF::GUI::LayoutSide::Right], std::make_pair(VF::GUI::LayoutUnit::Abs, 0.0f));
      EXPECT_EQ(layout[VF::GUI::LayoutSide::Height], std::make_pair(VF::GUI::LayoutUnit::Abs, 0.15f));
      EXPECT_EQ(item.FindChild("ButtonIconOpen"), nullptr);
      EXPECT_EQ(item.FindChild("ButtonIconClosed"), nullptr);
      EXPECT_NE(item.FindChild("Button"), nullptr);
    }

    const std::uint64_t mine = right ? 8u : 16u;
    const std::uint64_t other = right ? 16u : 8u;
    const float before = scroll->GetScrollOffset();
    VF::BasicEvents::GUIScroll wheel;
    wheel.amount = 3.0f;
    m_core->GetEventManager()->Emit(wheel, other);
    EXPECT_EQ(scroll->GetScrollOffset(), before) << "the other hand's group";
    m_core->GetEventManager()->Emit(wheel, mine);
    EXPECT_NE(scroll->GetScrollOffset(), before) << "this hand's group";
  }
}

// Folders of many names, long names (as long as a Linux file name can be)
// and names that are no UTF-8: every name is one item, the bytes that decode to nothing shown as U+FFFD as
// Python decodes them.
TEST_F(VoiceRecorderTest, ManyLongAndUndecodableNamesAreListedWhole) {
  const fs::path folder = RecordingsFolder();
  Json::Value request(Json::objectValue);
  request["folder"] = folder.string();
  request["count"] = 10000;
  request["long"] = 4096;
  request["invalid"] = true;
  const Json::Value listed = TestSupport::RunScriptOracle("voicerecorder_model.py", "names", request)["names"];
  ASSERT_EQ(listed.size(), 10002u);
  Hand& h = MakeVoiceHand(true);
  h.menu->Update(k_dt);
  const std::vector<std::string> items = Items(h);
  ASSERT_EQ(items.size(), listed.size());
  std::map<std::string, int> want;
  for (const Json::Value& n : listed) ++want[n.asString()];
  std::map<std::string, int> shown;
  for (const std::string& n : items) ++shown[n];
  EXPECT_EQ(shown, want);
  EXPECT_EQ(shown.count("bad-\xEF\xBF\xBD\xEF\xBF\xBD.mp3"), 1u);
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("recordings_scrollwindow"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_FLOAT_EQ(scroll->GetScrollLength(), 85.0f * 10002 - 30.0f);
}

// Two seconds from the scripted microphone, recorded from the panel, make
// one dated MP3 that mutagen reads as about two seconds of mono MP3, and
// the panel lists it.
TEST_F(VoiceRecorderTest, TwoSecondsOfMicrophoneMakeOneListedMp3) {
  AudioScene* audio = m_core->GetAudioScene();
  ASSERT_NE(audio, nullptr);
  Hand& h = MakeVoiceHand(true);
  h.menu->Update(k_dt);
  audio->Update(0.0f);
  h.Send("recording_capture");
  ASSERT_EQ(m_recorder->GetState(), 1);
  const fs::path file = m_recorder->GetFileName();
  // 2 s of a 440 Hz tone at 48000 Hz, heard frame by frame.
  constexpr int k_rate = 48000;
  m_alc->microphone.clear();
  m_alc->heard = 0;
  for (int i = 0; i < 2 * k_rate; ++i)
    m_alc->microphone.push_back(static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / k_rate)));
  // A block is read once more than one waits: the last part of a block
  // stays unheard, as a real microphone's would until the next frame.
  for (int frame = 0; frame < 400 && m_alc->heard + 2 * 1354 <= m_alc->microphone.size(); ++frame) audio->Update(k_dt);
  EXPECT_GE(m_alc->heard, static_cast<std::size_t>(2 * k_rate - 2 * 1354));
  EXPECT_GT(audio->GetMicrophoneLevel(), 4000) << "the meter hears the tone";
  h.menu->Update(k_dt);
  h.Send("recording_stop");
  ASSERT_EQ(m_recorder->GetState(), 0);
  h.menu->Update(k_dt);

  Json::Value request(Json::objectValue);
  request["file"] = file.string();
  const Json::Value read = TestSupport::RunScriptOracle("voicerecorder_model.py", "mp3", request);
  ASSERT_FALSE(read.isMember("error")) << read;
  EXPECT_EQ(read["mime"].asString(), "audio/mp3");
  EXPECT_NEAR(read["seconds"].asDouble(), 2.0, 0.2);
  EXPECT_EQ(read["channels"].asInt(), 1);
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.mp3)")))
      << file;
  EXPECT_EQ(Items(h), std::vector<std::string>{file.filename().string()});
  EXPECT_EQ(m_recorder->GetRecordings(), std::vector<std::string>{file.filename().string()});
}

// What a person reads on the tool menu's view: IDLE with the capture
// button lit and the stop button grey, then RECORDING the other way.
TEST_F(VoiceRecorderTest, ThePanelReadsIdleThenRecording) {
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  Hand& h = MakeVoiceHand(true);
  constexpr int k_toolMenuView = 4;
  const glm::ivec4 grey(160, 164, 172, 255);
  const glm::ivec4 white(255, 255, 255, 255);
  struct Look {
    int state;
    const char* line;
    const char* file;
  };
  for (const Look& look : {Look{0, "<b><c#FFFFFF88>IDLE</c></b>", "voicerecorder_idle.png"},
                           Look{1, "<b><c#FFFFFF88>RECORDING</c></b>", "voicerecorder_recording.png"}}) {
    SCOPED_TRACE(look.file);
    State(look.state);
    h.menu->Update(k_dt);
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/VoiceRecorderToolMenu.xml");
    screen.texts["state_description"] = look.line;
    screen.colours["recording_capture_button"] = look.state == 0 ? white : grey;
    screen.colours["recording_stop_button"] = look.state == 1 ? white : grey;
    // The buttons' colour is read beside their dark labels.
    screen.samples["recording_capture_button"] = glm::vec2(0.06f, 0.5f);
    screen.samples["recording_stop_button"] = glm::vec2(0.06f, 0.5f);
    screen.check = {"state_description", "recording_capture_button", "recording_stop_button", "CaptureLabel",
                    "StopLabel"};
    MenuScreen::DrawScreen(*display, k_toolMenuView, *h.panel, screen.clear);
    const fs::path picture = m_dir / look.file;
    ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(picture, fs::path(keep) / look.file, fs::copy_options::overwrite_existing);
    const fs::path manifest = m_dir / "voicerecorder_panel.json";
    TestSupport::WriteFileBytes(manifest, MenuScreen::Manifest(screen, display->GetSurface(k_toolMenuView),
                                                               display->GetFrameBuffer(k_toolMenuView)->m_sRGB,
                                                               picture));
    const std::map<std::string, std::string> verdicts = TestSupport::RunVerdictScript(
        MenuScreen::ResourceFile("../tests/menustates/scripts/menu_screen.py").string(), manifest);
    for (const std::string& name : screen.check) {
      const auto found = verdicts.find(name);
      ASSERT_NE(found, verdicts.end()) << name << (verdicts.count("") ? verdicts.at("") : "");
      EXPECT_EQ(found->second, "OK") << name;
    }
  }
}

}  // namespace
