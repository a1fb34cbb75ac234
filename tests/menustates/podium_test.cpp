// The viewer podium on a full Core: its scene marks, times, name, speed and
// controls from the players' states against scripts/podium_model.py, the
// frame showing it and moving its bar, and the podium drawn on view 6 read
// back by tesseract. Then the seek preview: the hover's owner and the bar's
// thickness, the picture's corners against numpy, the uploaded picture
// against the raster, the time under it read by tesseract from the
// rendered target, the target's one texture queued on the geometry
// renderer, and pictures that are refused.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "misc/coretrace.h"
#include "configsettings/configmanager.h"
#include "narration/narrationsubtitles.h"
#include "datalibraries/presentationlibrary.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menuscreentest.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/fullcoretest.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"

namespace {

using Strings = std::vector<std::string>;
using VF::GUI::Element;

constexpr std::uint64_t k_podiumLayer = 2048;
constexpr int k_podiumView = 6;
const float k_nan = std::numeric_limits<float>::quiet_NaN();

std::string Model() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/podium_model.py");
}

Strings RunModel(const std::string& arguments, const std::string& input = std::string()) {
  std::string command = Model() + " " + arguments;
  TestSupport::TempDir dir;
  if (!input.empty()) {
    TestSupport::WriteFileBytes(dir / "in.txt", input);
    command += " < " + TestSupport::ShellQuote((dir / "in.txt").string());
  }
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
  return TestSupport::NonEmptyLines(output);
}

// What the model reads in each box, "TEXT " taken off.
Strings Read(const std::filesystem::path& picture, const std::vector<glm::ivec4>& boxes) {
  std::string arguments = "ocr " + TestSupport::ShellQuote(picture.string());
  for (const glm::ivec4& b : boxes)
    arguments += " " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.z) + " " +
                 std::to_string(b.w);
  Strings read;
  for (const std::string& line : RunModel(arguments))
    if (line.rfind("TEXT ", 0) == 0) read.push_back(line.substr(5));
  return read;
}

std::string Number(double v) {
  std::ostringstream text;
  text.precision(9);
  text << v;
  return text.str();
}

// A picture whose every pixel differs from its neighbours, rows padded as
// the raster keeps them.
Raster Picture(int width, int height, int seed) {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 7 + seed);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 13 + seed * 3);
      row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) * 5 + 40);
    }
  }
  return picture;
}

// A 2D texture's level 0 read back as tight rows of `channels` bytes.
std::vector<std::uint8_t> ReadTexture(const VF::Texture& texture, int channels, int& width, int& height) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture.GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * channels);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

class PodiumTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), {{"transformTool", "", "Transform", "", 0, {}}});
    m_machine->SetToolchain(m_toolchain);
    m_machine->PushState<RootMenuState>();
    m_podium = m_machine->GetViewerPodium();
    ASSERT_NE(m_podium, nullptr);
    m_narration = m_core->GetNarrationPlayer();
    m_presentations = m_core->GetPresentationManager();
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    if (m_core != nullptr) {
      m_machine->Reset();
      NarrationPlayerProbe::SetState(m_narration, 0);
      PresentationManagerProbe::Clear(m_presentations);
      m_core->GetLearningModuleState()->running = false;
    }
    m_machine = nullptr;
    m_toolchain.reset();
    FullCoreTest::TearDown();
  }

  Element* Find(const std::string& name) const { return m_podium->FindChild(name); }
  std::string Text(const std::string& name) const {
    const VF::GUI::Label* label = MenuElements::AsLabel(Find(name));
    return label != nullptr ? label->GetText() : "<no label " + name + ">";
  }
  glm::ivec4 TextColour(const std::string& name) const {
    const VF::GUI::Label* label = MenuElements::AsLabel(Find(name));
    return label != nullptr ? label->m_colour : glm::ivec4(-1);
  }
  VF::GUI::Slider* Bar() const { return dynamic_cast<VF::GUI::Slider*>(Find("seek_bar")); }
  std::vector<Element*> TickMarks() const {
    std::vector<Element*> marks;
    if (Element* background = Find("seek_bar_background"))
      for (const auto& child : background->m_children)
        if (child->GetName() == "tick_mark") marks.push_back(child.get());
    return marks;
  }
  static float LayoutOf(const Element& element, VF::GUI::LayoutSide side, VF::GUI::LayoutUnit unit) {
    for (const VF::GUI::LayoutValue& v : element.m_layout)
      if (v.side == side && v.unit == unit) return v.value;
    return k_nan;
  }
  // Lays the podium out on its view as the frame does.
  void Layout() { m_podium->Update(m_display->GetLayoutInfo(k_podiumView), 0.0f, true); }

  void PlayNarration(const std::string& name, float duration, int state = NarrationPlayer::k_playing) {
    NarrationPlayerProbe::StartPlaying(m_narration, name);
    NarrationPlayerProbe::SetState(m_narration, state);
    NarrationPlayerProbe::SetPlayingNarrationDuration(m_narration, duration);
  }
  void PlayPresentation(const std::string& title, float duration, std::vector<float> scenes, bool seekable) {
    PresentationManagerProbe::SetState(m_presentations, PresentationManager::k_playing);
    PresentationManagerProbe::SetTimeline(m_presentations, std::move(scenes), seekable);
    PresentationManagerProbe::SetTitle(m_presentations, title);
    // The length is the scenes' sum, as the manager keeps it.
    if (std::isfinite(duration)) ASSERT_FLOAT_EQ(m_presentations->GetCurrentPlayingPresentationDuration(), duration);
  }
  void Hover(int pointer, bool entered, float value, const std::string& action = "viewer_podium_seek") {
    VF::BasicEvents::GUIHover event;
    event.text = action;
    event.pointer = pointer;
    event.entered = entered;
    event.value = value;
    m_core->GetEventManager()->Emit(event, k_podiumLayer);
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  Element* m_podium = nullptr;
  NarrationPlayer* m_narration = nullptr;
  PresentationManager* m_presentations = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
};

// ---- The podium -----------------------------------------------------------

// Scene marks per presentation against the model's left edges from the
// bar's and its holder's laid-out widths; a reload replaces the marks, and
// the length and name show whatever the marks.
TEST_F(PodiumTest, SceneMarksSitAtTheScenesBoundariesAndOnlyWhereTheyCan) {
  struct Case {
    const char* what;
    float duration;
    std::vector<float> scenes;
    bool seekable;
  };
  const Case cases[] = {
      {"one scene", 90.0f, {90.0f}, true},
      {"three scenes", 90.0f, {20.0f, 30.0f, 40.0f}, true},
      {"five uneven scenes", 61.3f, {0.5f, 12.0f, 30.0f, 17.3f, 1.5f}, true},
      {"seeking disabled", 90.0f, {20.0f, 30.0f, 40.0f}, false},
      {"length 0", 0.0f, {0.0f, 0.0f, 0.0f}, true},
      {"negative length", -4.0f, {20.0f, -24.0f}, true},
      {"length not a number", k_nan, {20.0f, k_nan}, true},
      {"a scene not a number", k_nan, {20.0f, k_nan, 40.0f}, true},
      {"a negative scene", 30.0f, {20.0f, -30.0f, 40.0f}, true},
      {"a negative scene the rest outweighs", 60.0f, {20.0f, -20.0f, 60.0f}, true},
      {"no scenes", 0.0f, {}, true},
  };
  m_display->SetViewVisible(k_podiumView, true);
  Layout();
  const Element* background = Find("seek_bar_background");
  ASSERT_NE(background, nullptr);
  const float hb = background->m_halfSizePixels.x * background->m_pointsPerPixelX;
  const float hs = Bar()->m_halfSizePixels.x * Bar()->m_pointsPerPixelX;
  ASSERT_GT(hs, 0.0f);
  // The bar sits inside its holder, so the marks' formula is not only the
  // fraction of the holder's width.
  ASSERT_GT(hb - hs, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayPresentation("Coral reef", c.duration, c.scenes, c.seekable);
    TestSupport::LogCapture log;
    m_machine->ReloadViewerPodium();
    m_machine->ReloadViewerPodium();
    std::string arguments = "ticks " + Number(hb) + " " + Number(hs) + " " + Number(c.seekable ? c.duration : 0.0f);
    for (float t : c.scenes) arguments += " " + Number(t);
    Strings want = c.scenes.empty() ? Strings() : RunModel(arguments);
    const std::vector<Element*> marks = TickMarks();
    ASSERT_EQ(marks.size(), want.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const float left = LayoutOf(*marks[i], VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Pt);
      ASSERT_TRUE(std::isfinite(left)) << i;
      EXPECT_NEAR(left, std::stod(want[i]), 1e-3) << i;
    }
    EXPECT_EQ(Text("presentation_name"), "Coral reef");
    const bool sceneProblem = c.duration > 0.0f && c.seekable && c.scenes.size() > 1 &&
                              (std::isnan(c.scenes[1]) || c.scenes[1] < 0.0f);
    EXPECT_EQ(log.Has("scene length that is negative or not a number"), sceneProblem) << log.Text();
  }
  // The marks are laid out with the podium and drawn where the model put
  // them: each mark's first lit column at its left edge on the holder.
  PlayPresentation("Coral reef", 90.0f, {20.0f, 30.0f, 40.0f}, true);
  m_machine->ReloadViewerPodium();
  Layout();
  const std::vector<Element*> marks = TickMarks();
  ASSERT_EQ(marks.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const float expected = background->m_centre.x - background->m_halfSize.x +
                           (hb - hs + 2.0f * hs * (i == 0 ? 20.0f : 50.0f) / 90.0f) / background->m_pointsPerPixelX *
                               background->m_unitsPerPixelX;
    EXPECT_NEAR(marks[i]->m_centre.x - marks[i]->m_halfSize.x, expected, 1e-4f) << i;
  }
}

// The times as the podium writes them, against the model; the bar's place
// within the playing length.
TEST_F(PodiumTest, TimesAreMinutesAndSecondsAndTheBarStaysWithinTheLength) {
  struct Case {
    float duration;
    float seconds;
    float barBefore;
    float bar;  // NaN: left where it was
  };
  const Case cases[] = {
      {600.0f, 75.0f, 0.0f, 0.125f},  {600.0f, 5.0f, 0.0f, 5.0f / 600.0f}, {600.0f, 600.0f, 0.0f, 1.0f},
      {59.6f, 59.6f, 0.0f, 1.0f},     {59.6f, -5.0f, 0.7f, 0.0f},           {59.6f, 90.0f, 0.0f, 1.0f},
      {0.0f, 12.0f, 0.3f, k_nan},     {-3.0f, 12.0f, 0.3f, k_nan},          {k_nan, 12.0f, 0.3f, k_nan},
      {120.0f, k_nan, 0.3f, 0.0f},    {7200.0f, 3599.9f, 0.0f, 3599.9f / 7200.0f},
  };
  std::string input;
  for (const Case& c : cases) {
    const float t = std::isnan(c.seconds) ? 0.0f
                    : (std::isnan(c.duration) || c.duration <= 0.0f) ? 0.0f
                                                                     : std::fmin(std::fmax(c.seconds, 0.0f), c.duration);
    input += "cut " + Number(t) + "\nround " + Number(c.duration) + "\n";
  }
  const Strings want = RunModel("times", input);
  ASSERT_EQ(want.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("duration " + Number(c.duration) + " seconds " + Number(c.seconds));
    PlayNarration("tour", c.duration, NarrationPlayer::k_paused);
    m_machine->ReloadViewerPodium();
    Bar()->SetValue(c.barBefore);
    m_machine->UpdateCurrentPresentationTime(c.seconds);
    EXPECT_EQ(Text("current_time"), want[2 * i]);
    EXPECT_EQ(Text("end_time"), want[2 * i + 1]);
    if (std::isnan(c.bar)) {
      EXPECT_EQ(Bar()->GetValue(), c.barBefore);
    } else {
      EXPECT_NEAR(Bar()->GetValue(), c.bar, 1e-6f);
    }
  }
  // The stated ones, spelled out.
  PlayNarration("tour", 59.6f, NarrationPlayer::k_paused);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 59.6f);
  m_machine->ReloadViewerPodium();
  EXPECT_EQ(Text("end_time"), "1:00");
  EXPECT_EQ(Text("current_time"), "0:59");
  // The player's own time by default: a playing presentation's, else the
  // narration's; the length of a presentation that plays or is paused.
  PlayPresentation("Reef", 200.0f, {200.0f}, true);
  // 150 s into its one narration.
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_playing);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 150.0f);
  m_machine->UpdateCurrentPresentationTime();
  EXPECT_EQ(Text("current_time"), "2:30");
  EXPECT_NEAR(Bar()->GetValue(), 0.75f, 1e-6f);
  PresentationManagerProbe::SetState(m_presentations, PresentationManager::k_converting);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 40.0f);
  m_machine->UpdateCurrentPresentationTime();
  EXPECT_EQ(Text("current_time"), "0:40");
  EXPECT_NEAR(Bar()->GetValue(), 0.2f, 1e-6f);
}

// The source of the length and name: a playing presentation, else a
// narration that plays or is paused, else a learning module; a name of any
// length is shown whole.
TEST_F(PodiumTest, TheNameAndLengthComeFromWhatPlays) {
  const std::string longName(5000, 'n');
  PlayNarration(longName, 75.0f, NarrationPlayer::k_paused);
  m_core->GetLearningModuleState()->running = true;
  m_core->GetLearningModuleState()->currentModuleName = "Anatomy";
  m_machine->ReloadViewerPodium();
  EXPECT_EQ(Text("presentation_name"), longName);
  EXPECT_EQ(Text("end_time"), "1:15");
  PlayPresentation("Reef", 600.0f, {300.0f, 300.0f}, false);
  m_machine->ReloadViewerPodium();
  EXPECT_EQ(Text("presentation_name"), "Reef");
  EXPECT_EQ(Text("end_time"), "10:00");
  EXPECT_TRUE(TickMarks().empty());
  PresentationManagerProbe::SetState(m_presentations, 0);
  m_narration->StopPlaying();
  m_machine->ReloadViewerPodium();
  EXPECT_EQ(Text("presentation_name"), "Anatomy");
  EXPECT_EQ(Text("end_time"), "0:00");
  m_core->GetLearningModuleState()->running = false;
  m_machine->ReloadViewerPodium();
  EXPECT_EQ(Text("presentation_name"), "");
}

// Which controls work and how bright they are, per player state.
TEST_F(PodiumTest, ControlsWorkAndLightUpOnlyWhileANarrationPlays) {
  struct Case {
    int narration;
    bool seekable;
    bool playing;
  };
  const Case cases[] = {{0, false, false}, {0, true, false}, {2, false, true}, {3, true, true}, {1, false, false}};
  const glm::ivec4 full(255, 255, 255, 255);
  const glm::ivec4 dim(102, 102, 102, 102);
  for (const Case& c : cases) {
    SCOPED_TRACE("narration " + std::to_string(c.narration) + (c.seekable ? " seekable" : ""));
    NarrationPlayerProbe::SetState(m_narration, c.narration);
    PresentationManagerProbe::SetState(m_presentations, c.seekable ? PresentationManager::k_playing : 0);
    PresentationManagerProbe::SetSeekable(m_presentations, c.seekable);
    Bar()->SetValue(0.6f);
    m_machine->ReloadViewerPodium();
    for (const char* name : {"PlayPauseButton", "BackTenButton", "ForwardTenButton"}) {
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(Find(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->m_inputEnabled, c.playing) << name;
    }
    EXPECT_EQ(Bar()->IsActive(), c.playing || c.seekable);
    EXPECT_EQ(TextColour("PlaybackSpeedLabel"), c.playing ? full : dim);
    EXPECT_EQ(TextColour("end_time"), c.playing || c.seekable ? full : dim);
    EXPECT_EQ(TextColour("current_time"), c.playing || c.seekable ? full : dim);
    for (const char* name :
         {"PlayPauseButton", "BackTenButton", "ForwardTenButton", "PreviousSpeedButton", "NextSpeedButton"}) {
      // The proxy keeps colours linear (gamma 2.2), alpha as given.
      const glm::vec4 colour = Find(name)->FindChild("Icon")->GetProxy().GetColor();
      EXPECT_NEAR(colour.x, c.playing ? 1.0f : std::pow(0.4f, 2.2f), 1e-5f) << name;
      EXPECT_NEAR(colour.w, c.playing ? 1.0f : 0.4f, 1e-6f) << name;
    }
    // No player time and no length: the bar went back to the start.
    if (c.narration != 2 && c.narration != 3) {
      EXPECT_EQ(Bar()->GetValue(), 0.0f);
    }
  }
}

TEST_F(PodiumTest, TheSpeedShowsWithTwoDecimals) {
  for (const auto& [speed, text] : std::vector<std::pair<float, std::string>>{
           {1.5f, "1.50"}, {1.0f, "1.00"}, {0.25f, "0.25"}, {2.0f, "2.00"}}) {
    NarrationPlayerProbe::SetPlaybackSpeed(m_narration, speed);
    m_machine->ReloadViewerPodium();
    EXPECT_EQ(Text("PlaybackSpeedLabel"), text);
    NarrationPlayerProbe::SetPlaybackSpeed(m_narration, 1.25f);
    m_machine->UpdatePlaybackSpeed();
    EXPECT_EQ(Text("PlaybackSpeedLabel"), "1.25");
  }
}

// The frame shows view 6 while a narration plays and moves the bar to the
// player's time; not while the key frames are captured.
TEST_F(PodiumTest, TheFrameShowsThePodiumAndMovesItsBarWhileANarrationPlays) {
  m_display->SetViewVisible(k_podiumView, false);
  PlayNarration("tour", 80.0f);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 20.0f);
  m_machine->OnTick(0.0f);
  EXPECT_TRUE(m_display->IsViewVisible(k_podiumView));
  EXPECT_NEAR(Bar()->GetValue(), 0.25f, 1e-6f);
  EXPECT_EQ(Text("current_time"), "0:20");
  // Paused: the bar stays where the pause left it.
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_paused);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 60.0f);
  m_machine->OnTick(0.0f);
  EXPECT_NEAR(Bar()->GetValue(), 0.25f, 1e-6f);
  EXPECT_TRUE(m_display->IsViewVisible(k_podiumView));
  m_narration->StopPlaying();
  m_machine->OnTick(0.0f);
  EXPECT_FALSE(m_display->IsViewVisible(k_podiumView));
}

// What a viewer sees: the podium drawn on its view with the name and both
// times, read by tesseract, and the two scene marks lit on the bar's
// holder where they were placed.
TEST_F(PodiumTest, TheDrawnPodiumShowsTheNameTheTimesAndTheMarks) {
  PlayPresentation("Coral Reef Tour", 600.0f, {150.0f, 300.0f, 150.0f}, true);
  // 75 s into its first narration.
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_playing);
  NarrationPlayerProbe::SetElapsedSeconds(m_narration, 75.0f);
  m_display->SetViewVisible(k_podiumView, true);
  m_machine->ReloadViewerPodium();
  MenuScreen::DrawScreen(*m_display, k_podiumView, *m_podium, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  TestSupport::TempDir dir;
  const std::filesystem::path picture = dir / "podium.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, k_podiumView, picture));
  std::vector<glm::ivec4> boxes;
  for (const char* name : {"presentation_name", "current_time", "end_time"})
    boxes.push_back(MenuScreen::LabelInkBox(*MenuElements::AsLabel(Find(name))));
  const Strings read = Read(picture, boxes);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], "Coral Reef Tour");
  EXPECT_EQ(read[1], "1:15");
  EXPECT_EQ(read[2], "10:00");

  // A row through the holder above and below the bar's thin resting band:
  // the marks are the only light columns there.
  const glm::ivec4 holder = MenuScreen::PixelRect(*m_display, k_podiumView, *Find("seek_bar_background"));
  const glm::ivec4 bar = MenuScreen::PixelRect(*m_display, k_podiumView, *Bar());
  const int row = (holder.y + bar.y) / 2;
  ASSERT_GT(bar.y - holder.y, 2) << "the bar fills its holder: no row to look at";
  const Strings runs = RunModel("columns " + TestSupport::ShellQuote(picture.string()) + " " + std::to_string(row) +
                                " " + std::to_string(holder.x) + " " + std::to_string(holder.z));
  std::string seen;
  for (const std::string& run : runs) seen += run + "\n";
  ASSERT_EQ(runs.size(), 2u) << seen;
  const float barLeft = static_cast<float>(bar.x);
  const float barWidth = static_cast<float>(bar.z - bar.x);
  for (int i = 0; i < 2; ++i) {
    std::istringstream fields(runs[i]);
    std::string tag;
    int first = 0;
    int last = 0;
    fields >> tag >> first >> last;
    const float at = barLeft + barWidth * (i == 0 ? 0.25f : 0.75f);
    EXPECT_NEAR(first, at, 2.0f) << runs[i];
    EXPECT_LE(last - first, 4) << runs[i];
  }
}

// ---- The seek preview -------------------------------------------------------

// The first pointer owns the hover; the bar thickens for any pointer over
// it; positions off the bar are its ends; other elements' hovers change
// nothing.
TEST_F(PodiumTest, TheFirstPointerOwnsTheHoverAndAnyPointerThickensTheBar) {
  struct Step {
    int pointer;
    bool entered;
    float value;
    const char* action;
    bool active;
    int owner;
    float fraction;
    float margin;
  };
  const Step steps[] = {
      {1, true, 0.3f, "viewer_podium_volume_slider_change", false, 0, 0.0f, 15.0f},
      {1, true, 0.3f, "viewer_podium_seek", true, 1, 0.3f, 5.0f},
      {0, true, 0.8f, "viewer_podium_seek", true, 1, 0.3f, 5.0f},
      {0, false, 0.8f, "viewer_podium_seek", true, 1, 0.3f, 15.0f},
      {0, true, 0.9f, "viewer_podium_seek", true, 1, 0.3f, 5.0f},
      {1, true, 1.7f, "viewer_podium_seek", true, 1, 1.0f, 5.0f},
      {1, true, -0.5f, "viewer_podium_seek", true, 1, 0.0f, 5.0f},
      {1, true, k_nan, "viewer_podium_seek", true, 1, 0.0f, 5.0f},
      {1, false, 0.4f, "viewer_podium_seek", false, 1, 0.4f, 15.0f},
      {0, true, 0.6f, "viewer_podium_seek", true, 0, 0.6f, 5.0f},
      {0, false, 0.6f, "viewer_podium_seek", false, 0, 0.6f, 15.0f},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    Hover(s.pointer, s.entered, s.value, s.action);
    EXPECT_EQ(m_machine->IsSeekPreviewActive(), s.active);
    EXPECT_EQ(m_machine->GetSeekPreviewPointer(), s.owner);
    EXPECT_FLOAT_EQ(m_machine->GetSeekPreviewFraction(), s.fraction);
    EXPECT_EQ(LayoutOf(*Bar(), VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt), s.margin);
    EXPECT_EQ(LayoutOf(*Bar(), VF::GUI::LayoutSide::Bottom, VF::GUI::LayoutUnit::Pt), s.margin);
  }
  // The margins reach the drawn bar: hovered it is 20 points taller.
  Hover(0, true, 0.5f);
  Layout();
  const float hovered = 2.0f * Bar()->m_halfSizePixels.y * Bar()->m_pointsPerPixelY;
  Hover(0, false, 0.5f);
  Layout();
  const float resting = 2.0f * Bar()->m_halfSizePixels.y * Bar()->m_pointsPerPixelY;
  EXPECT_NEAR(hovered - resting, 20.0f, 0.01f);
  EXPECT_GT(resting, 1.0f);
}

// One frame of a hover over a paused narration: the corners against numpy,
// the target's own texture queued (the same one every frame), the picture
// uploaded as the raster has it, and the time under it read from the
// rendered target: 0:00 at the start, 0:59 at the end of 59.5 s.
TEST_F(PodiumTest, TheSeekPreviewShowsThePictureAndTheTimeAboveTheBar) {
  PlayNarration("tour", 59.5f, NarrationPlayer::k_paused);
  const Raster picture = Picture(37, 21, 9);
  NarrationPlayerProbe::SetSeekThumbnail(m_narration, picture);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  const VF::FBO* target = m_machine->GetSeekThumbnailTarget();
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(target->m_colorTexture);
  const std::uint32_t targetTexture = target->m_colorTexture->GetName();
  TestSupport::TempDir dir;

  struct Case {
    float hover;
    const char* time;
  };
  for (const Case& c : {Case{0.0f, "0:00"}, Case{1.0f, "0:59"}, Case{0.37f, "0:22"}}) {
    SCOPED_TRACE(c.time);
    Hover(0, true, c.hover);
    renderer->Clear(false);
    m_machine->OnTick(0.0f);
    const std::vector<BillboardRecord>& planes = renderer->GetPlanes();
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(planes[0].texture.get(), target->m_colorTexture.get());
    EXPECT_EQ(target->m_colorTexture->GetName(), targetTexture) << "a new texture for the hover's frame";
    const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
    ASSERT_GE(vertices.size(), 3u);
    const glm::mat4 podium = m_display->GetViewerPodiumTransform();
    std::string arguments = "corners " + Number(c.hover) + " " + Number(m_display->GetSize().x);
    for (int column = 0; column < 4; ++column)
      for (int r = 0; r < 4; ++r) arguments += " " + Number(podium[column][r]);
    // Queued bottom-left, bottom-right, top-left: the model's third,
    // fourth and first corner.
    const Strings corners = RunModel(arguments);
    ASSERT_EQ(corners.size(), 4u);
    const int order[3] = {2, 3, 0};
    for (int i = 0; i < 3; ++i) {
      const GeometryVertex& v = vertices[static_cast<std::size_t>(planes[static_cast<std::size_t>(i)].vertex)];
      std::istringstream fields(corners[static_cast<std::size_t>(order[i])]);
      glm::vec3 want;
      fields >> want.x >> want.y >> want.z;
      EXPECT_NEAR(v.position.x, want.x, 1e-5f) << i;
      EXPECT_NEAR(v.position.y, want.y, 1e-5f) << i;
      EXPECT_NEAR(v.position.z, want.z, 1e-5f) << i;
      EXPECT_FLOAT_EQ(v.size, 0.05f);
      EXPECT_EQ(v.colour[0] & v.colour[1] & v.colour[2] & v.colour[3], 255);
    }

    // The picture on "Image" is the raster, its last row first.
    const Element* screen = m_machine->GetSeekThumbnailScreen();
    ASSERT_NE(screen, nullptr);
    const VF::TexturePtr uploaded = MenuElements::FirstTexture(const_cast<Element*>(screen)->FindChild("Image"));
    ASSERT_TRUE(uploaded);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> bytes = ReadTexture(*uploaded, 3, width, height);
    ASSERT_EQ(width, 37);
    ASSERT_EQ(height, 21);
    for (int y = 0; y < height; ++y)
      ASSERT_EQ(std::memcmp(bytes.data() + static_cast<std::size_t>(y) * 37 * 3, picture.GetScanLinePtr(20 - y, 0),
                            37 * 3),
                0)
          << "row " << y;

    // The rendered target, its bottom fifth read by tesseract.
    const std::vector<std::uint8_t> rgba = ReadTexture(*target->m_colorTexture, 4, width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 225);
    Raster shot = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
    std::memcpy(shot.GetData(), rgba.data(), rgba.size());
    const std::vector<unsigned char> png = Raster2PNG(shot);
    const std::filesystem::path file = dir / (std::string("preview") + std::to_string(c.hover) + ".png");
    TestSupport::WriteFileBytes(file, std::string(png.begin(), png.end()));
    // The PNG writer puts the first row (the bottom) last: the picture is
    // upright, the time in its bottom fifth.
    const Strings read = Read(file, {glm::ivec4(0, 180, 320, 225)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], c.time);
  }
}

// The queued preview as the room draws it, seen from in front with the
// podium's up as up: the picture's top (red rows) above its bottom (blue
// rows), and the time's grey strip below both.
TEST_F(PodiumTest, ThePreviewStandsUprightInTheRoom) {
  PlayNarration("tour", 30.0f, NarrationPlayer::k_paused);
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(16, 16, 1));
  for (int y = 0; y < 16; ++y) {
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    // Row 0 is the picture's bottom: blue below, red above.
    for (int x = 0; x < 16; ++x) row[3 * x + (y < 8 ? 2 : 0)] = 255;
  }
  NarrationPlayerProbe::SetSeekThumbnail(m_narration, picture);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  Hover(0, true, 0.5f);
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  const std::vector<BillboardRecord>& planes = renderer->GetPlanes();
  ASSERT_EQ(planes.size(), 3u);
  const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
  const glm::vec3 a = vertices[static_cast<std::size_t>(planes[0].vertex)].position;
  const glm::vec3 b = vertices[static_cast<std::size_t>(planes[1].vertex)].position;
  const glm::vec3 c = vertices[static_cast<std::size_t>(planes[2].vertex)].position;
  // The podium's own frame: up from its bottom to its top edge.
  const glm::mat4 podium = m_display->GetViewerPodiumTransform();
  const glm::vec3 up = glm::normalize(glm::vec3(podium[1]));
  const glm::vec3 normal = glm::normalize(glm::vec3(podium[2]));
  const glm::vec3 centre = (b + c) * 0.5f;
  const float width = glm::length(b - a);
  ASSERT_GT(width, 0.0f);

  constexpr int k_size = 128;
  VF::FBO target;
  ASSERT_EQ(target.Init(k_size, k_size, /*depth=*/true, /*linear=*/false, /*alpha=*/true, /*sRGB=*/false), 0);
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 100.0f);
  camera.SetUp(up);
  camera.SetEye(centre + normal * (width * 1.5f));
  camera.LookAt(centre);
  camera.Update();
  target.Bind();
  glViewport(0, 0, k_size, k_size);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  renderer->Draw(&camera);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_size) * k_size * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  target.UnbindAll();
  // Mean row (0 at the bottom) of red, blue and grey pixels.
  double sum[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * k_size + x) * 4];
      int kind = -1;
      if (p[0] > 150 && p[1] < 60 && p[2] < 60) kind = 0;
      if (p[2] > 150 && p[0] < 60 && p[1] < 60) kind = 1;
      if (p[0] > 20 && std::abs(p[0] - p[1]) < 6 && std::abs(p[1] - p[2]) < 6 && p[0] < 120) kind = 2;
      if (kind < 0) continue;
      sum[kind] += y;
      ++count[kind];
    }
  }
  ASSERT_GT(count[0], 50);
  ASSERT_GT(count[1], 50);
  ASSERT_GT(count[2], 20);
  EXPECT_GT(sum[0] / count[0], sum[1] / count[1]) << "the picture is upside down";
  EXPECT_GT(sum[1] / count[1], sum[2] / count[2]) << "the time is not below the picture";
}

// A hover along a long narration asks for more time labels than the
// factory keeps: the evicted ones were copied, not held, and the time keeps
// its one texture throughout.
TEST_F(PodiumTest, TheTimeKeepsOneTextureThroughMoreLabelsThanTheFactoryKeeps) {
  PlayNarration("tour", 3000.0f, NarrationPlayer::k_paused);
  NarrationPlayerProbe::SetSeekThumbnail(m_narration, Picture(8, 8, 4));
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  Element* time = const_cast<Element*>(m_machine->GetSeekThumbnailScreen())->FindChild("TimeLabel");
  ASSERT_NE(time, nullptr);
  const VF::Texture* first = nullptr;
  for (int i = 0; i <= 150; ++i) {
    Hover(0, true, static_cast<float>(i % 151) / 150.0f);
    renderer->Clear(false);
    m_machine->OnTick(0.0f);
    ASSERT_EQ(renderer->GetPlanes().size(), 3u) << i;
    const VF::TexturePtr shown = MenuElements::FirstTexture(time);
    ASSERT_TRUE(shown) << i;
    if (first == nullptr) first = shown.get();
    EXPECT_EQ(shown.get(), first) << i;
  }
  // Back at the start: "0:00" again, rendered anew after its eviction.
  Hover(0, true, 0.0f);
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  EXPECT_EQ(MenuElements::FirstTexture(time).get(), first);
}

// No picture while nothing plays or is paused; a playing presentation's
// own picture and length otherwise.
TEST_F(PodiumTest, ThePreviewDrawsOnlyForAPlayerThatPlays) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  Hover(0, true, 0.5f);
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  EXPECT_TRUE(renderer->GetPlanes().empty());
  // A presentation with a narration paused under it: the presentation's.
  PlayNarration("tour", 10.0f, NarrationPlayer::k_paused);
  NarrationPlayerProbe::SetSeekThumbnail(m_narration, Picture(8, 8, 1));
  PlayPresentation("Reef", 200.0f, {200.0f}, true);
  PresentationManagerProbe::SetSeekThumbnail(m_presentations, Picture(16, 4, 2));
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  ASSERT_EQ(renderer->GetPlanes().size(), 3u);
  const VF::TexturePtr uploaded =
      MenuElements::FirstTexture(const_cast<Element*>(m_machine->GetSeekThumbnailScreen())->FindChild("Image"));
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->m_width, 16);
  // The hover ends: nothing more is queued.
  Hover(0, false, 0.5f);
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  EXPECT_TRUE(renderer->GetPlanes().empty());
}

// Pictures the players may hand over that cannot be shown: none is
// uploaded, the old one is not left standing, one warning per problem, and
// the preview (its time) still shows.
TEST_F(PodiumTest, RefusedPicturesAreNotUploadedAndWarnOnce) {
  PlayNarration("tour", 30.0f, NarrationPlayer::k_paused);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  Hover(0, true, 0.5f);
  Element* image = const_cast<Element*>(m_machine->GetSeekThumbnailScreen())->FindChild("Image");
  ASSERT_NE(image, nullptr);
  struct Case {
    const char* what;
    Raster picture;
    const char* reason;
  };
  const Case cases[] = {
      {"RGBA", Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(8, 8, 1)), "not 8-bit RGB"},
      {"16-bit", Raster::ConstructEmpty(Raster::RGB16, glm::ivec3(8, 8, 1)), "not 8-bit RGB"},
      {"too wide", Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4097, 2, 1)), "more than 4096 on a side"},
      {"too tall", Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(2, 4097, 1)), "more than 4096 on a side"},
      {"size 0", Raster(), "not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NarrationPlayerProbe::SetSeekThumbnail(m_narration, Picture(4, 4, 3));
    renderer->Clear(false);
    m_machine->OnTick(0.0f);
    ASSERT_TRUE(image->m_visible);
    NarrationPlayerProbe::SetSeekThumbnail(m_narration, c.picture);
    TestSupport::LogCapture log;
    for (int frame = 0; frame < 3; ++frame) {
      renderer->Clear(false);
      m_machine->OnTick(0.0f);
      EXPECT_EQ(renderer->GetPlanes().size(), 3u);
    }
    EXPECT_FALSE(image->m_visible);
    EXPECT_EQ(log.Count("seek picture"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    EXPECT_TRUE(log.Has("W: ")) << log.Text();
  }
  // The largest picture allowed is shown.
  NarrationPlayerProbe::SetSeekThumbnail(m_narration, Picture(4096, 3, 5));
  renderer->Clear(false);
  m_machine->OnTick(0.0f);
  EXPECT_TRUE(image->m_visible);
}

// End to end: a library presentation of two narrations with a learning
// module between them (the module in memory until modules are read from
// files) played to its end by the narration player and the manager, frame
// by frame: the viewer podium was rebuilt with its name, a subtitle was
// shown, and the end's prompt on its view reads "End of Narration".
TEST_F(PodiumTest, ALibraryPresentationPlaysToItsEndWithASubtitleAndTheEndPrompt) {
  constexpr int k_promptView = 7;
  using Item = PresentationFile::PresentationItemType;
  std::vector<PresentationFile::Narration> narrations(2);
  for (int k = 0; k < 2; ++k) {
    // Records with no items every half second: a narration of 3 s.
    VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    for (int r = 0; r <= 6; ++r) {
      std::string record(12, '\0');
      const double time = 0.5 * r;
      std::memcpy(record.data(), &time, sizeof time);
      stream.Write(record.data(), record.size());
    }
    stream.Seek(0);
    narrations[k].narrationName = "Scene " + std::to_string(k);
    narrations[k].narrationFormatVersion = 5;
    narrations[k].narrationDurationSeconds = 3;
    narrations[k].narrationRecording = stream;
  }
  PresentationLibrary* library = m_core->GetPresentationLibrary();
  const VF::Path path = library->CreatePresentationFile(
      "Cell Tour", "", "", 0, {}, {}, {Item::NarrationItem, Item::NarrationItem}, narrations, {});
  ASSERT_FALSE(path.empty());
  const std::filesystem::path transcript = VF::FileSystem::GetAbsolutePath(
      VF::Path(NarrationSubtitles::TranscriptionRelativePath(path.string())), VF::Location::ProgramData);
  std::filesystem::create_directories(transcript.parent_path());
  TestSupport::WriteFileBytes(transcript, R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  ConfigManager::SetBoolVariable("enableSubtitles", true);

  ShellTrace::Clear();
  TestSupport::LogCapture log;
  ASSERT_TRUE(m_presentations->PlayPresentation("Cell Tour")) << log.Text();
  EXPECT_EQ(Text("presentation_name"), "Cell Tour") << "the viewer podium was rebuilt";
  EXPECT_TRUE(m_narration->GetHasSubtitles()) << transcript << "\n" << log.Text();
  // The module goes between the narrations while the first one plays.
  LearningModule module;
  module.name = "Quiz";
  PresentationFile& playing = PresentationManagerProbe::Presentation(m_presentations);
  playing.learningModules = {module};
  playing.presentationOrder = {Item::NarrationItem, Item::LearningModuleItem, Item::NarrationItem};
  bool moduleRan = false;
  for (int frame = 0; frame < 400 && m_presentations->GetState() == PresentationManager::k_playing; ++frame) {
    m_narration->Update(0.25f);
    m_presentations->Update(0.25);
    // The module's exercises are answered at once.
    if (m_core->GetLearningModuleState()->running) {
      moduleRan = true;
      m_core->GetLearningModuleState()->running = false;
    }
  }
  ASSERT_EQ(m_presentations->GetState(), PresentationManager::Idle) << "the presentation did not end";
  EXPECT_TRUE(moduleRan);
  bool subtitled = false;
  for (const std::string& entry : ShellTrace::Entries())
    subtitled = subtitled || entry.rfind("HUD::DisplayText(Cells divide", 0) == 0;  // the wrap may end in a space
  EXPECT_TRUE(subtitled) << "no subtitle was shown";

  ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  VF::GUI::Element* prompt = m_machine->GetPromptRoot();
  ASSERT_NE(prompt, nullptr);
  MenuScreen::DrawScreen(*m_display, k_promptView, *prompt, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  TestSupport::TempDir dir;
  const std::filesystem::path picture = dir / "prompt.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, k_promptView, picture));
  VF::GUI::Element* title = VF::GUI::FindChild(prompt, "promptTitle");
  ASSERT_NE(title, nullptr);
  const Strings read = Read(picture, {MenuScreen::LabelInkBox(*MenuElements::AsLabel(title))});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], "End of Narration");
  ConfigManager::SetBoolVariable("enableSubtitles", false);
}

}  // namespace
