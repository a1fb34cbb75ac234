// The narrator tool's hand on a full Core: the radial sections of each
// player state against the table of what each state offers (icons, labels,
// chosen and held actions), the confirm state's one re-install of the
// hand's radial root, the recording's name rule and its file-name form,
// the transport actions reaching the player and the presentation manager,
// fast forward held and let go, the slide steps through the podium's
// preview, and at the controller the meter, the readout and the light
// against numpy (scripts/narrator_drawing.py).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "audio/audioscene.h"
#include "datalibraries/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "podium/podium.h"
#include "presentations/presentationmanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "support/audiosceneprobe.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/testcontrollers.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/components/narratortool/narratorrecordingname.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/narratorpaneltest.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/teleprompter.h"
#include "vrwidgets/vrselector.h"

namespace {

using namespace NarratorPanel;
constexpr float k_dt = 1.0f / 60.0f;

// What a section shows and runs: its icon's file ("" for the blank), its
// label and whether it has a chosen (2) and a held (3) action.
struct Section {
  const char* icon;
  const char* label;
  bool chosen;
  bool held;
};

class NarratorLogicTest : public NarratorPanelTest {
 protected:
  std::string IconOf(Hand& h, int section) {
    const VF::MaterialInstancePtr& instance = h.radial->GetIconInstance(section);
    if (instance == nullptr || instance->GetTextures().empty()) return "(none)";
    const VF::TexturePtr shown = instance->GetTextures()[0];
    if (shown == h.radial->GetBlankTexture()) return "";
    for (const char* name : {"playIcon.pvr", "pauseIcon.pvr", "captureIcon.pvr", "stopIcon.pvr", "next_icon.pvr",
                             "previous_icon.pvr"})
      if (shown == TextureManager::GetInstance().GetTexture(name, true)) return name;
    return "(another texture)";
  }
  void ExpectSections(Hand& h, const std::vector<Section>& want) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE("section " + std::to_string(s));
      EXPECT_EQ(IconOf(h, s), want[static_cast<std::size_t>(s)].icon);
      EXPECT_EQ(h.radial->GetSectionLabel(s), want[static_cast<std::size_t>(s)].label);
      EXPECT_EQ(h.radial->callbacks[2].count(s) == 1, want[static_cast<std::size_t>(s)].chosen);
      EXPECT_EQ(h.radial->callbacks[3].count(s) == 1, want[static_cast<std::size_t>(s)].held);
    }
  }
  void Run(Hand& h, int kind, int section) {
    auto found = h.radial->callbacks[static_cast<std::size_t>(kind)].find(section);
    ASSERT_NE(found, h.radial->callbacks[static_cast<std::size_t>(kind)].end()) << "no action";
    found->second();
  }
  void State(int state) { NarrationPlayerProbe::SetState(m_player, state); }
  std::size_t CountCalls(const std::string& call) const {
    std::size_t n = 0;
    for (const std::string& c : m_player->GetCalls()) n += c == call;
    return n;
  }
};

// Each state's sections as the tool offers them, reached from idle in the
// order a user meets them; confirm keeps the sides the state before left.
TEST_F(NarratorLogicTest, EachPlayerStateOffersItsSections) {
  Hand& h = MakeNarratorHand(true);
  const Section previous{"previous_icon.pvr", "Previous Slide", true, false};
  const Section next{"next_icon.pvr", "Next Slide", true, false};
  const Section empty{"", "", false, false};
  struct Step {
    const char* name;
    int state;
    const char* highlighted;
    std::vector<Section> want;
  };
  const std::vector<Step> steps = {
      {"idle, nothing highlighted", 0, "", {empty, {"captureIcon.pvr", "Record", true, false}, previous, next}},
      {"idle, a scene highlighted", 0, "Lecture",
       {{"playIcon.pvr", "Play", true, false}, {"captureIcon.pvr", "Record", true, false}, previous, next}},
      {"recording", 1, "", {empty, {"stopIcon.pvr", "Stop", true, false}, previous, next}},
      // Fast forward only while playing; the sides' chosen actions stay
      // (they do nothing while playing), their icons and labels go.
      {"playing", 2, "Lecture",
       {{"pauseIcon.pvr", "Pause", true, false}, {"stopIcon.pvr", "Stop", true, false}, {"", "", true, false},
        {"next_icon.pvr", "Fast Forward", true, true}}},
      {"confirm after playing", 4, "Lecture",
       {{"playIcon.pvr", "Play", true, false}, {"captureIcon.pvr", "Record", true, false}, {"", "", true, false},
        {"next_icon.pvr", "Fast Forward", true, true}}},
      {"paused", 3, "Lecture",
       {{"playIcon.pvr", "Play", true, false}, {"stopIcon.pvr", "Stop", true, false}, previous, next}},
      {"back to idle, highlight gone", 0, "", {empty, {"captureIcon.pvr", "Record", true, false}, previous, next}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    State(step.state);
    m_player->SetNameHighlightedInToolMenus(step.highlighted);
    h.logic->Update(k_dt);
    ExpectSections(h, step.want);
  }
}

// Entering confirm installs this hand's radial menu once: the frame that
// enters it publishes one root more than the frames that stay in it.
TEST_F(NarratorLogicTest, EnteringConfirmReinstallsTheHandsRadialRootOnce) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    m_hands.clear();
    Hand& h = MakeNarratorHand(right);
    int installs = 0;
    bool hand = !right;
    RadialMenuComponentBase::SetRootSink([&](VF::GUI::Element* root, bool r) {
      ++installs;
      hand = r;
      m_machine->SetRadialMenuRoot(root, r);
    });
    State(1);
    h.logic->Update(k_dt);
    h.logic->Update(k_dt);
    installs = 0;
    h.logic->Update(k_dt);
    const int perFrame = installs;
    State(4);
    installs = 0;
    h.logic->Update(k_dt);
    const int entering = installs;
    installs = 0;
    h.logic->Update(k_dt);
    const int staying = installs;
    RadialMenuComponentBase::SetRootSink(nullptr);
    EXPECT_EQ(entering, staying + 1) << "per frame in recording: " << perFrame;
    EXPECT_EQ(hand, right);
    EXPECT_EQ(m_machine->GetRadialMenu(!right), h.radial->GetMenuRoot());
  }
}

// A state the tool does not know leaves the default sections and says so
// with the source file that met it.
TEST_F(NarratorLogicTest, AnUnknownStateLogsTheLineWithItsSource) {
  Hand& h = MakeNarratorHand(true);
  TestSupport::LogCapture log;
  State(7);
  h.logic->Update(k_dt);
  EXPECT_TRUE(log.Has("Unhandled state in NarrationToolLogic::Update()")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_TRUE(log.Has("narratortoollogic.cpp\nline:")) << log.Text();
  EXPECT_EQ(h.radial->GetSectionLabel(0), "Play");
  EXPECT_EQ(h.radial->GetSectionLabel(1), "Record");
  EXPECT_EQ(h.logic->GetPreviousPlayerState(), 7);
}

// The recording's name: the teleprompter's script when it is shown and
// has scripts, else the main project's name, else the time stamp; a
// name that is no plain file name is reduced to one.
TEST_F(NarratorLogicTest, TheRecordingNameFollowsTheTeleprompterTheProjectOrTheClock) {
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  TeleprompterScriptLibrary* scripts = m_core->GetTeleprompterScriptLibrary();
  ASSERT_NE(teleprompter, nullptr);
  ASSERT_NE(scripts, nullptr);
  struct Case {
    const char* name;
    bool shown;
    bool withScript;
    const char* project;  // null: none open
    const char* want;     // null: the time stamp
  };
  const std::vector<Case> cases = {
      {"teleprompter shown with scripts", true, true, "Heart", "Intro script"},
      {"teleprompter shown, library empty", true, false, "Heart", "Heart"},
      {"teleprompter hidden", false, true, "Heart", "Heart"},
      {"no project", false, false, nullptr, nullptr},
      {"a project named like a path", false, false, "../x", "__x"},
      {"separators and controls", false, false, "a/b\\c\td:e", "a_b_c_d_e"},
      {"dots only", false, false, "..", "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const VF::Path& script : scripts->GetScriptNames()) scripts->RemoveScript(script.stem().string());
    if (c.withScript) {
      ASSERT_TRUE(scripts->CreateScript("Intro script", "Hello"));
      teleprompter->SetScript("Intro script");
    }
    teleprompter->SetVisible(c.shown);
    m_core->SetProject(nullptr);
    if (c.project != nullptr) NamedProject(c.project);
    const std::string name = NarratorRecordingName(*m_core);
    if (c.want != nullptr) {
      EXPECT_EQ(name, c.want);
    } else {
      EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}"))) << name;
    }
  }
  teleprompter->SetVisible(false);
}

// The radial Record: nothing for a participant (2) or a paused client (4),
// a countdown under the rule's name otherwise.
TEST_F(NarratorLogicTest, RecordStartsACountdownUnlessTheClientTakesPart) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  NamedProject("Heart");
  Hand& h = MakeNarratorHand(true);
  h.logic->Update(k_dt);
  for (const auto state : {MultiplayerClient::State(2), MultiplayerClient::State(4)}) {
    MultiplayerClientProbe::Put(*client, state, 1);
    Run(h, 2, RadialSection::Down);
    EXPECT_EQ(m_player->GetCountdownSeconds(), 0.0f) << static_cast<int>(state);
  }
  MultiplayerClientProbe::Put(*client, MultiplayerClient::State(0), 0);
  Run(h, 2, RadialSection::Down);
  EXPECT_GT(m_player->GetCountdownSeconds(), 0.0f);
  EXPECT_EQ(m_player->GetCurrentRecordingNameGiven(), "Heart");
  m_player->DiscardRecording();
}

// Play, Pause, resume and Stop go to the player (its record of calls),
// Stop of a presentation to the manager as well.
TEST_F(NarratorLogicTest, TransportSectionsReachThePlayerAndTheManager) {
  Hand& h = MakeNarratorHand(true);
  m_player->SetNameHighlightedInToolMenus("Lecture");
  State(0);
  h.logic->Update(k_dt);
  Run(h, 2, RadialSection::Up);
  EXPECT_EQ(CountCalls("Play(Lecture)"), 1u);
  State(2);
  h.logic->Update(k_dt);
  Run(h, 2, RadialSection::Up);
  EXPECT_EQ(CountCalls("PausePlaying"), 1u);
  State(3);
  h.logic->Update(k_dt);
  Run(h, 2, RadialSection::Up);
  EXPECT_EQ(CountCalls("ResumePlaying"), 1u);
  Run(h, 2, RadialSection::Down);
  EXPECT_EQ(CountCalls("StopPlaying"), 1u);
  // A highlighted presentation plays through the manager from item 0.
  PresentationManager* manager = m_core->GetPresentationManager();
  ASSERT_NE(manager, nullptr);
  NarratorToolMenuHandler::s_presentationSelected = true;
  m_player->SetNameHighlightedInToolMenus("Cells");
  State(0);
  h.logic->Update(k_dt);
  Run(h, 2, RadialSection::Up);
  bool asked = false;
  for (const std::string& call : manager->GetCalls()) asked |= call.rfind("PlayPresentation(Cells", 0) == 0;
  EXPECT_TRUE(asked);
}

// Held Right while playing: three times the speed for each frame it is
// held, so 60 frames of 1/60 s move the narration about 3 s on; the first
// frame without it is at normal speed. Not while key frames are captured,
// and never while paused or idle.
TEST_F(NarratorLogicTest, HoldingRightPlaysThreeTimesAsFastOnlyWhilePlaying) {
  Hand& h = MakeNarratorHand(true);
  State(2);
  h.logic->Update(k_dt);
  for (int frame = 0; frame < 60; ++frame) {
    Run(h, 3, RadialSection::Right);
    EXPECT_EQ(m_player->GetNextTimeMultiplier(), 3.0f);
    EXPECT_TRUE(m_player->GetFastForwardPressed());
    // What the player's update does at the end of its frame.
    m_player->SetNextTimeMultiplier(1.0f);
    m_player->SetFastForwardPressed(false);
  }
  EXPECT_NEAR(60 * k_dt * 3.0f, 3.0f, 1e-4f);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  keyFrames->SetIsCapturing(true);
  Run(h, 3, RadialSection::Right);
  EXPECT_EQ(m_player->GetNextTimeMultiplier(), 1.0f);
  keyFrames->SetIsCapturing(false);
  for (const int state : {0, 3}) {
    State(state);
    h.logic->Update(k_dt);
    EXPECT_EQ(h.radial->callbacks[3].count(RadialSection::Right), 0u) << state;
  }
}

// Next and Previous Slide while idle, recording and paused put the podium
// in preview mode 1 first and step its preview over the two slides and the
// place past them; while playing they do nothing.
TEST_F(NarratorLogicTest, SlideStepsSwitchThePodiumPreviewAndWrap) {
  Podium* podium = m_core->GetPodium();
  SupplementalLibrary* library = m_core->GetSupplementalLibrary();
  SupplementalFileManager* slides = m_core->GetSupplementalFileManager();
  ASSERT_NE(podium, nullptr);
  ASSERT_NE(library, nullptr);
  ASSERT_NE(slides, nullptr);
  // Two slides: PNG files written with Python's zlib and struct, added to
  // the library.
  TestSupport::TempDir written;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                                    "/narrator_slides.py " + TestSupport::ShellQuote(written.Path().string())),
            0);
  for (const char* name : {"slide1.png", "slide2.png"}) library->AddFile(written / name, "");
  library->SetActiveFilesList(VF::Path());
  ASSERT_EQ(library->GetActiveFilesList().size(), 2u);
  Hand& h = MakeNarratorHand(true);
  struct Step {
    int state;
    int section;
    int want;
  };
  slides->SetSlideIndex(0, false);
  const std::vector<Step> steps = {{0, RadialSection::Right, 1}, {1, RadialSection::Right, 2},
                                   {3, RadialSection::Right, 0}, {0, RadialSection::Left, 2},
                                   {2, RadialSection::Left, 2},  {2, RadialSection::Right, 2},
                                   {3, RadialSection::Left, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE("state " + std::to_string(step.state) + " section " + std::to_string(step.section));
    podium->SetPreviewMode(Podium::k_viewerMode);
    State(step.state);
    h.logic->Update(k_dt);
    Run(h, 2, step.section);
    EXPECT_EQ(podium->GetPreviewMode(), step.state == 2 ? Podium::k_viewerMode : Podium::k_recorderMode);
    EXPECT_EQ(slides->GetSlideIndex(), step.want);
  }
}

// The controller's drawing in a turned room against numpy: the five bars
// (silence and amplitude 2000), none while muted; the readout's one
// billboard only in a head-set mode with this hand's radial view shown
// while playing or paused; the light while recording; nothing while key
// frames are captured.
TEST_F(NarratorLogicTest, TheMeterReadoutAndLightStandWhereNumpyPutsThem) {
  auto right = TestSupport::MakeTestController("right");
  auto left = TestSupport::MakeTestController("left");
  right->SetPosition(glm::vec3(0.2f, 1.1f, -0.3f));
  right->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.4f);
  world->SetTranslation(glm::vec3(0.3f, -0.2f, 0.1f));
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  display->SetControllers(right, left);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  AudioScene* audio = m_core->GetAudioScene();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(audio, nullptr);
  Hand& h = MakeNarratorHand(true, right);
  const glm::vec3 tip = h.logic->GetPointerTip(right);
  const glm::mat4 frame = world->ToWorld(right->GetOrientation());

  struct Case {
    const char* name;
    int state;
    int amplitude;
    bool muted;
    int selectorState;
    bool viewShown;
    bool capturing;
  };
  const std::vector<Case> cases = {
      {"idle in silence", 0, 0, false, 0, false, false},
      {"idle at 2000", 0, 2000, false, 0, false, false},
      {"muted", 0, 2000, true, 0, false, false},
      {"playing in a head set with the view", 2, 300, false, 2, true, false},
      {"paused in a head set with the view", 3, 300, false, 3, true, false},
      {"playing on the desktop", 2, 300, false, 0, true, false},
      {"playing, view hidden", 2, 300, false, 2, false, false},
      {"recording", 1, 50, false, 2, true, false},
      {"recording, muted", 1, 50, true, 2, true, false},
      {"capturing key frames", 1, 2000, false, 2, true, true},
  };
  Json::Value request(Json::objectValue);
  request["tip"] = PlacedProject::Vec(tip);
  for (int c = 0; c < 3; ++c) request["axes"].append(PlacedProject::Vec(glm::vec3(frame[c])));
  Json::Value got(Json::arrayValue);
  m_player->SetNameHighlightedInToolMenus("");
  NarrationPlayerProbe::SetElapsedSeconds(m_player, 125.9f);
  NarrationPlayerProbe::SetPlayingNarrationDuration(m_player, 3600.0f);
  float pulse = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State(c.state);
    AudioSceneProbe::SetCaptureAmplitude(*audio, c.amplitude);
    client->SetIsMuted(c.muted);
    selector->SetState(c.selectorState);
    display->SetViewVisible(11, c.viewShown);
    m_core->GetKeyFrameManager()->SetIsCapturing(c.capturing);
    renderer->Clear(false);
    const float dt = 0.37f;
    h.logic->Update(dt);
    if (c.state == 1 && !c.capturing) pulse += dt;
    Json::Value one(Json::objectValue);
    one["name"] = c.name;
    one["amplitude"] = c.amplitude;
    one["muted"] = c.muted;
    one["readout"] = c.selectorState >= 2 && c.viewShown && (c.state == 2 || c.state == 3);
    one["light"] = c.state == 1;
    one["capturing"] = c.capturing;
    one["pulse"] = pulse;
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
    one["billboards"] = static_cast<int>(renderer->GetBillboards().size());
    got.append(one);
    if (renderer->GetBillboards().size() == 1) {
      // The texture is the readout's text at the measured size.
      const std::string text = NarratorToolLogic::TimeText(125.9, 3600.0);
      EXPECT_EQ(text, "<c#aaaaaaff>2:05</c> <b>/ 60:00</b>");
      TextEngine& engine = TextEngine::GetInstance();
      const glm::ivec2 size = engine.MeasureText(text, glm::ivec4(255), engine.GetFontStyle("Large"));
      const BillboardRecord& board = renderer->GetBillboards()[0];
      ASSERT_NE(board.texture, nullptr);
      EXPECT_EQ(board.texture->GetWidth(), size.x);
      EXPECT_EQ(board.texture->GetHeight(), size.y);
    }
  }
  request["cases"] = got;
  const Json::Value verdict = TestSupport::RunScriptOracle("narrator_drawing.py", "", request);
  for (const Json::Value& line : verdict["problems"]) ADD_FAILURE() << line.asString();
  EXPECT_EQ(verdict["checked"].asInt(), static_cast<int>(cases.size()));
  client->SetIsMuted(false);
  selector->SetState(0);
  m_core->GetKeyFrameManager()->SetIsCapturing(false);
  world->SetRotation(0.0f);
  world->SetTranslation(glm::vec3(0.0f));
}

// The readout's text for elapsed and total times, truncated to seconds.
TEST_F(NarratorLogicTest, TheReadoutShowsMinutesAndSecondsOfBothTimes) {
  struct Case {
    double elapsed;
    double total;
    const char* want;
  };
  const std::vector<Case> cases = {
      {125.9, 3600.0, "<c#aaaaaaff>2:05</c> <b>/ 60:00</b>"},
      {0.0, 0.0, "<c#aaaaaaff>0:00</c> <b>/ 0:00</b>"},
      {59.999, 61.0, "<c#aaaaaaff>0:59</c> <b>/ 1:01</b>"},
      {-3.0, std::nan(""), "<c#aaaaaaff>0:00</c> <b>/ 0:00</b>"},
      {36000.0, 36001.5, "<c#aaaaaaff>600:00</c> <b>/ 600:01</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(NarratorToolLogic::TimeText(c.elapsed, c.total), c.want) << c.elapsed;
}

}  // namespace
