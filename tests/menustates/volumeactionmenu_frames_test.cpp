// The volume menu's time-series tab on three-frame projects that the built
// host converted: the frame slider held and released (the label alone
// while held, one load at the release, the leaving frame's mask blocks
// written in the background only when another frame loads), the alternate
// frame swapped back and forth, the rate slider's positions against a
// hand-written table of the modulo and the slider held under the pointer,
// the movie played over the project's own playback, stepping and looping,
// bad values, and what the user sees: the labels read by tesseract from
// the drawn menu and the volume pass's picture of the frame released,
// against the numpy caster on that frame's samples (scripts/frame_caster.py).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "settledvolume.h"
#include "menustates/densevoxelactionmenustate.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/gldepthtarget.h"
#include "support/jsonnumbers.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"
#include "volumemenutest.h"

namespace {

namespace fs = std::filesystem;
namespace Events = VF::BasicEvents;
using VF::GUI::Element;

// The menu screen's event layer (MenuCoreTest's).
constexpr std::uint64_t k_screenLayer = 1;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_infinity = std::numeric_limits<float>::infinity();

std::string LabelText(Element* element) {
  const auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string("<no label>");
}

bool Checked(Element* element) {
  const auto* box = dynamic_cast<VF::GUI::CheckBox*>(element);
  EXPECT_NE(box, nullptr);
  return box != nullptr && box->IsChecked();
}

std::size_t Traced(const std::string& entry) {
  const std::vector<std::string> trace = ShellTrace::Entries();
  return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), entry));
}

std::size_t TracedStartingWith(const std::string& prefix) {
  const std::vector<std::string> trace = ShellTrace::Entries();
  return static_cast<std::size_t>(std::count_if(
      trace.begin(), trace.end(), [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }));
}

std::string FrameText(int frame) { return "<b>Frame:</b> " + std::to_string(frame) + " "; }
std::string AltText(int frame) { return "<b>Alt.:</b> " + std::to_string(frame) + " "; }

// An action as the tab's widgets send it: a slider's value and whether the
// pointer still holds it.
void Emit(Core& core, const std::string& action, float value, bool held) {
  Events::GUIAction event;
  event.action = action;
  event.value = value;
  event.inProgress = held;
  core.GetEventManager()->Emit(event, k_screenLayer);
}

// The menu over "four8" (three frames) opened from the main menu.
class FramesMenuTest : public ConvertedVolumeMenuTest {
 protected:
  void SetUp() override {
    ConvertedVolumeMenuTest::SetUp();
    if (HasFatalFailure()) return;
    KeyFrameManagerProbe::Reset(*m_core->GetKeyFrameManager());
    m_core->GetKeyFrameManager()->SetTime(0, false);
    m_menu = Open("four8");
    ASSERT_NE(m_menu, nullptr);
    m_project = m_menu->GetProject();
    ASSERT_NE(m_project, nullptr);
    ASSERT_EQ(m_project->GetFrameCount(), 3);
    ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
    // The default rate: 15 Hz, index 5 of nine.
    ASSERT_EQ(m_project->GetFrameHzIndexEnd(), 9);
    ASSERT_EQ(m_project->GetFrameHzIndex(), 5);
    m_frameSlider = dynamic_cast<VF::GUI::Slider*>(Find("FrameSlider"));
    m_altSlider = dynamic_cast<VF::GUI::Slider*>(Find("AltFrameSlider"));
    m_rateSlider = dynamic_cast<VF::GUI::Slider*>(Find("FrameHzSlider"));
    ASSERT_TRUE(m_frameSlider != nullptr && m_altSlider != nullptr && m_rateSlider != nullptr);
    ShellTrace::Clear();
  }

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(m_menu->GetRoot(), name); }
  void Act(const std::string& action, float value, bool held = false) { Emit(*m_core, action, value, held); }

  DenseVoxelActionMenuState* m_menu = nullptr;
  VoxelProject* m_project = nullptr;
  VF::GUI::Slider* m_frameSlider = nullptr;
  VF::GUI::Slider* m_altSlider = nullptr;
  VF::GUI::Slider* m_rateSlider = nullptr;
};

// A drag of the frame slider: while held only "Framelabel" follows (no
// frame loads, the ticks leave the label and the slider to the hand); the
// release loads the frame once, moves the key-frame time and the slider,
// and the ticks follow the project again.
TEST_F(FramesMenuTest, HeldFrameSliderMovesOnlyTheLabelAndTheReleaseLoadsOnce) {
  for (const float value : {0.4f, 1.2f, 2.9f, 1.6f}) {
    SCOPED_TRACE(value);
    Act("slider_action_frame", value, true);
    Frame();
    Frame();
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(static_cast<int>(value)));
    EXPECT_TRUE(m_menu->IsFrameSliderHeld());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
    EXPECT_EQ(m_frameSlider->GetValue(), 0.0f);
  }
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateTimepointID"), 0u);
  EXPECT_EQ(TracedStartingWith("KeyFrameManager::SetTime"), 0u);

  Act("slider_action_frame", 2.0f, false);
  EXPECT_FALSE(m_menu->IsFrameSliderHeld());
  EXPECT_EQ(m_project->GetCurrentFrameId(), 2);
  EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(2));
  EXPECT_EQ(m_frameSlider->GetValue(), 2.0f);
  // Loaded once: one time point to the session, one key-frame time of
  // frame 2 at 15 Hz (2000 / 15 ms).
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateTimepointID"), 1u);
  EXPECT_EQ(Traced("MultiplayerClient::UpdateTimepointID(2)"), 1u);
  EXPECT_EQ(Traced("KeyFrameManager::SetTime(133,0)"), 1u);
  EXPECT_EQ(m_core->GetKeyFrameManager()->GetTime(), 133);

  // The ticks follow the project again: a frame the session loads shows.
  m_project->LoadFrame(1, false);
  Frame();
  EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(1));
  EXPECT_EQ(m_frameSlider->GetValue(), 1.0f);

  // Released on the frame already shown: the load path runs again (the
  // key-frame time is set anew), the project keeps its frame.
  m_project->LoadFrame(2, false);
  m_core->GetKeyFrameManager()->SetTime(0, false);
  ShellTrace::Clear();
  Act("slider_action_frame", 2.0f, false);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 2);
  EXPECT_EQ(Traced("KeyFrameManager::SetTime(133,0)"), 1u);
  EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(2));
}

// The blocks edited in the frame shown are written before another shows:
// in the background when another frame loads, at once when the same frame
// is released again; nothing is written while the slider is held. The
// other frame changes of the tab (steps, the movie, the swap) write them
// too.
TEST_F(FramesMenuTest, MaskBlocksAreSavedInTheBackgroundOnlyWhenTheFrameChanges) {
  OctreeDriver* octree = m_project->GetOctree();
  ASSERT_NE(octree, nullptr);
  OctreeDriverTestAccess edits(*octree);
  TestSupport::LogCapture log;
  const auto saved = [&](const char* how) { return log.Count(std::string("saving mask block 0, ") + how); };

  // An edited block waiting, as a mask stroke leaves it.
  edits.SetMaskBlockWaiting(true);
  Act("slider_action_frame", 1.0f, true);
  Act("slider_action_frame", 2.0f, true);
  EXPECT_FALSE(log.Has("saving mask block")) << log.Text();
  EXPECT_TRUE(octree->HasMaskBlocksToSave());
  Act("slider_action_frame", 1.0f, false);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
  EXPECT_EQ(saved("Async"), 1u) << log.Text();
  EXPECT_EQ(saved("Sync"), 0u) << log.Text();
  EXPECT_FALSE(octree->HasMaskBlocksToSave());

  // The same frame released: written at once, and only once.
  log.Clear();
  edits.SetMaskBlockWaiting(true);
  Act("slider_action_frame", 1.0f, false);
  EXPECT_EQ(saved("Sync"), 1u) << log.Text();
  EXPECT_EQ(saved("Async"), 0u) << log.Text();
  log.Clear();
  Act("slider_action_frame", 1.0f, false);
  EXPECT_FALSE(log.Has("saving mask block")) << "nothing was waiting: " << log.Text();

  struct Step {
    const char* action;
    bool async;
  };
  // The swap of frames 1 and 1 changes nothing: written at once.
  Act("slider_action_alt_frame", 1.0f);
  m_altSlider->SetValue(1.0f);
  for (const Step& step : {Step{"use_alt_frame", false}, Step{"volaction_next_frame", true},
                           Step{"volaction_previous_frame", true}, Step{"volaction_play_movie", true}}) {
    SCOPED_TRACE(step.action);
    log.Clear();
    edits.SetMaskBlockWaiting(true);
    Act(step.action, 0.0f);
    EXPECT_EQ(saved(step.async ? "Async" : "Sync"), 1u) << log.Text();
    EXPECT_EQ(saved(step.async ? "Sync" : "Async"), 0u) << log.Text();
  }
  // Stopping the movie shows no other frame: nothing written.
  log.Clear();
  edits.SetMaskBlockWaiting(true);
  Act("volaction_play_movie", 0.0f);
  EXPECT_FALSE(m_project->GetPlayState());
  EXPECT_FALSE(log.Has("saving mask block")) << log.Text();
  edits.SetMaskBlockWaiting(false);
}

// The alternate frame set by its slider (no frame loads), then swapped with
// the shown one twice: back where it began.
TEST_F(FramesMenuTest, UseAltFrameTwiceReturnsToTheFirstFrame) {
  Act("slider_action_alt_frame", 2.0f);
  EXPECT_EQ(m_project->GetAltFrameId(), 2);
  EXPECT_EQ(LabelText(Find("AltFrameLabel")), AltText(2));
  EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateTimepointID"), 0u);
  // The slider sent it: the menu leaves it where the hand put it.
  m_altSlider->SetValue(2.0f);

  struct Shown {
    int current;
    int alternate;
  };
  for (const Shown& want : {Shown{2, 0}, Shown{0, 2}, Shown{2, 0}}) {
    Act("use_alt_frame", 0.0f);
    EXPECT_EQ(m_project->GetCurrentFrameId(), want.current);
    EXPECT_EQ(m_project->GetAltFrameId(), want.alternate);
    EXPECT_EQ(m_frameSlider->GetValue(), static_cast<float>(want.current));
    EXPECT_EQ(m_altSlider->GetValue(), static_cast<float>(want.alternate));
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(want.current));
    EXPECT_EQ(LabelText(Find("AltFrameLabel")), AltText(want.alternate));
    Frame();
    EXPECT_EQ(m_frameSlider->GetValue(), static_cast<float>(want.current));
  }
  EXPECT_EQ(Traced("MultiplayerClient::UpdateTimepointID(2)"), 2u);
  EXPECT_EQ(Traced("MultiplayerClient::UpdateTimepointID(0)"), 1u);
}

// The rate slider covers 0 .. 8.5 for nine rates; every position names the
// index of its whole part, a position of nine or more wraps around. A new
// index goes to the project and the session and the controls show it; the
// index already set changes nothing.
TEST_F(FramesMenuTest, RateSliderMapsEveryPositionToAnIndexByTheModulo) {
  EXPECT_EQ(m_rateSlider->GetMinimum(), 0.0f);
  EXPECT_EQ(m_rateSlider->GetMaximum(), 8.5f);
  EXPECT_EQ(m_rateSlider->GetValue(), 5.0f);
  EXPECT_EQ(LabelText(Find("FrameHzLabel")), "15.0 <b>Hz</b>");

  struct Case {
    float position;
    int index;
    const char* label;
  };
  const Case cases[] = {
      {0.0f, 0, "0.5 <b>Hz</b>"},  {0.49f, 0, "0.5 <b>Hz</b>"}, {1.0f, 1, "1.0 <b>Hz</b>"},
      {1.99f, 1, "1.0 <b>Hz</b>"}, {2.5f, 2, "3.0 <b>Hz</b>"},  {3.0f, 3, "5.0 <b>Hz</b>"},
      {4.7f, 4, "10.0 <b>Hz</b>"}, {6.0f, 6, "20.0 <b>Hz</b>"}, {7.2f, 7, "30.0 <b>Hz</b>"},
      {8.0f, 8, "60.0 <b>Hz</b>"}, {8.5f, 8, "60.0 <b>Hz</b>"}, {9.0f, 0, "0.5 <b>Hz</b>"},
      {9.99f, 0, "0.5 <b>Hz</b>"}, {13.2f, 4, "10.0 <b>Hz</b>"}, {26.0f, 8, "60.0 <b>Hz</b>"},
      {27.0f, 0, "0.5 <b>Hz</b>"}, {5.5f, 5, "15.0 <b>Hz</b>"}, {-1.0f, 8, "60.0 <b>Hz</b>"},
      {-9.5f, 0, "0.5 <b>Hz</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const int before = m_project->GetFrameHzIndex();
    ShellTrace::Clear();
    Act("frameHzSlider", c.position);
    EXPECT_EQ(m_project->GetFrameHzIndex(), c.index);
    EXPECT_EQ(LabelText(Find("FrameHzLabel")), c.label);
    EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateFrameHz"), before != c.index ? 1u : 0u);
    if (before != c.index) {
      EXPECT_EQ(Traced("MultiplayerClient::UpdateFrameHz(" + std::to_string(c.index) + ")"), 1u);
      EXPECT_EQ(m_rateSlider->GetValue(), static_cast<float>(c.index));
    }
  }

  // The index already set: nothing, not even the slider moves back.
  Act("frameHzSlider", 3.0f);
  m_rateSlider->SetValue(3.6f);
  ShellTrace::Clear();
  Act("frameHzSlider", 3.6f);
  EXPECT_EQ(m_project->GetFrameHzIndex(), 3);
  EXPECT_EQ(m_rateSlider->GetValue(), 3.6f);
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateFrameHz"), 0u);

  // Not a number: nothing; values past any range still name a rate.
  Act("frameHzSlider", k_nan);
  EXPECT_EQ(m_project->GetFrameHzIndex(), 3);
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateFrameHz"), 0u);
  for (const float value : {1e30f, -1e30f, k_infinity, -k_infinity}) {
    Act("frameHzSlider", value);
    EXPECT_GE(m_project->GetFrameHzIndex(), 0) << value;
    EXPECT_LT(m_project->GetFrameHzIndex(), 9) << value;
  }
}

// The rate slider dragged through the laid-out screen: while the pointer
// holds it, each tick refreshes the controls from the project (a rate the
// session sets shows at once) and leaves the handle where the hand is; the
// release puts the slider on the index.
TEST_F(FramesMenuTest, HeldRateSliderIsRefreshedEveryTickAndNotMoved) {
  m_display->SetViewVisible(0, true);
  Frame();
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  Element* handle = nullptr;
  m_rateSlider->ForEachChild([&](Element* child) {
    if (handle == nullptr) handle = child;
  });
  ASSERT_NE(handle, nullptr);
  // Where the value is 1.7 on the track, level with it.
  const float e = handle->m_halfSize.x;
  const float left = m_rateSlider->m_centre.x - m_rateSlider->m_halfSize.x;
  const float track = 2.0f * m_rateSlider->m_halfSize.x - 2.0f * e;
  ASSERT_GT(track, 0.0f);
  const float y = m_rateSlider->m_centre.y;
  const glm::vec2 to(left + e + 1.7f / 8.5f * track, y);

  PointerAt({handle->m_centre.x, y});
  Button(true);
  ASSERT_TRUE(m_rateSlider->IsDragging()) << "the press missed the handle";
  const glm::vec2 from(handle->m_centre.x, y);
  for (int i = 1; i <= 20; ++i) PointerAt(from + (to - from) * (static_cast<float>(i) / 20.0f));
  ASSERT_TRUE(m_rateSlider->IsDragging());
  const float held = m_rateSlider->GetValue();
  EXPECT_NEAR(held, 1.7f, 0.01f);
  EXPECT_EQ(m_project->GetFrameHzIndex(), 1);
  EXPECT_EQ(LabelText(Find("FrameHzLabel")), "1.0 <b>Hz</b>");
  EXPECT_TRUE(m_project->AreMovieControlsDirty());

  // The session sets another rate while the hand holds the slider.
  m_project->SetFrameHzIndex(6, false);
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    Frame();
    EXPECT_EQ(LabelText(Find("FrameHzLabel")), "20.0 <b>Hz</b>");
    EXPECT_EQ(m_rateSlider->GetValue(), held);
    // Marked again, so that the next tick refreshes once more.
    EXPECT_TRUE(m_project->AreMovieControlsDirty());
  }

  ShellTrace::Clear();
  Button(false);
  EXPECT_FALSE(m_rateSlider->IsDragging());
  // The release's last move names index 1 while the slider is still held
  // (the session is told once); the tick after it, no longer held, puts
  // the slider on the index and leaves the controls clean.
  EXPECT_EQ(m_project->GetFrameHzIndex(), 1);
  EXPECT_EQ(Traced("MultiplayerClient::UpdateFrameHz(1)"), 1u);
  Frame();
  EXPECT_EQ(m_rateSlider->GetValue(), 1.0f);
  EXPECT_EQ(LabelText(Find("FrameHzLabel")), "1.0 <b>Hz</b>");
  Frame();
  EXPECT_FALSE(m_project->AreMovieControlsDirty());
  EXPECT_EQ(m_rateSlider->GetValue(), 1.0f);
}

// Play: the box checked after the rebuild, the session told; the project's
// own playback advances the frames and every tick the label and the slider
// show the frame playing, round the loop; pause unchecks the box.
TEST_F(FramesMenuTest, PlayingMakesTheLabelAndTheSliderFollowTheMovie) {
  EXPECT_FALSE(Checked(Find("PlayPauseCheckBox")));
  Act("volaction_play_movie", 0.0f);
  EXPECT_TRUE(m_project->GetPlayState());
  EXPECT_EQ(Traced("MultiplayerClient::UpdateIsMoviePlaying(1)"), 1u);
  Frame();
  EXPECT_TRUE(Checked(Find("PlayPauseCheckBox")));

  std::vector<int> shown;
  // A frame moves on only once its bricks are in, which the loader brings
  // on its own threads: on a busy machine that takes more ticks, so the
  // loop is bounded by time, not by a count of ticks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shown.size() < 6 && std::chrono::steady_clock::now() < deadline) {
    // A period of 15 Hz and a little more.
    m_project->Update(0.07f);
    Frame();
    const int frame = m_project->GetCurrentFrameId();
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(frame));
    EXPECT_EQ(m_frameSlider->GetValue(), static_cast<float>(frame));
    if (shown.empty() || shown.back() != frame) shown.push_back(frame);
  }
  // 0 1 2 0 1 2: forward and round the loop.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));

  Act("volaction_play_movie", 0.0f);
  EXPECT_FALSE(m_project->GetPlayState());
  Frame();
  EXPECT_FALSE(Checked(Find("PlayPauseCheckBox")));
  const int stopped = m_project->GetCurrentFrameId();
  m_project->Update(0.5f);
  Frame();
  EXPECT_EQ(m_project->GetCurrentFrameId(), stopped);
}

// Stepping forward and back, round the ends of a looping series; the loop
// box reads "Play once": unchecked while the project loops, and a series
// that plays once stops at its ends.
TEST_F(FramesMenuTest, StepsFollowTheLoopAndTheLoopBoxShowsPlayOnce) {
  ASSERT_TRUE(m_project->IsLooping());
  EXPECT_FALSE(Checked(Find("LoopCheckBox")));
  struct Step {
    const char* action;
    int frame;
  };
  for (const Step& step : {Step{"volaction_next_frame", 1}, Step{"volaction_next_frame", 2},
                           Step{"volaction_next_frame", 0}, Step{"volaction_previous_frame", 2},
                           Step{"volaction_previous_frame", 1}}) {
    SCOPED_TRACE(std::string(step.action) + " to " + std::to_string(step.frame));
    Act(step.action, 0.0f);
    EXPECT_EQ(m_project->GetCurrentFrameId(), step.frame);
    EXPECT_TRUE(m_menu->IsRebuildRequested());
    Frame();
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(step.frame));
    EXPECT_EQ(m_frameSlider->GetValue(), static_cast<float>(step.frame));
  }

  Act("volaction_loop", 0.0f);
  EXPECT_FALSE(m_project->IsLooping());
  EXPECT_TRUE(Checked(Find("LoopCheckBox")));
  Act("volaction_previous_frame", 0.0f);
  Act("volaction_previous_frame", 0.0f);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
  Act("volaction_loop", 0.0f);
  EXPECT_TRUE(m_project->IsLooping());
  EXPECT_FALSE(Checked(Find("LoopCheckBox")));
}

// Frame values past the series or below it are kept to its ends; values
// that are not numbers change nothing at all.
TEST_F(FramesMenuTest, FrameValuesAreKeptToTheSeriesAndNotNumbersIgnored) {
  struct Case {
    float value;
    int frame;
  };
  for (const Case& c : {Case{7.5f, 2}, Case{-3.0f, 0}, Case{3.0f, 2}, Case{-0.5f, 0}, Case{1e20f, 2},
                        Case{-1e20f, 0}, Case{k_infinity, 2}, Case{-k_infinity, 0}, Case{1.999f, 1}}) {
    SCOPED_TRACE(c.value);
    Act("slider_action_frame", c.value, true);
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(c.frame));
    Act("slider_action_frame", c.value, false);
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.frame);
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(c.frame));
    Act("slider_action_alt_frame", c.value);
    EXPECT_EQ(m_project->GetAltFrameId(), c.frame);
    EXPECT_EQ(LabelText(Find("AltFrameLabel")), AltText(c.frame));
  }

  ShellTrace::Clear();
  for (const bool held : {true, false}) {
    Act("slider_action_frame", k_nan, held);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
    EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(1));
    EXPECT_FALSE(m_menu->IsFrameSliderHeld());
  }
  // A drag whose release names no frame is over all the same: the slider
  // follows the project again at the next tick.
  Act("slider_action_frame", 0.0f, true);
  EXPECT_TRUE(m_menu->IsFrameSliderHeld());
  Act("slider_action_frame", k_nan, false);
  EXPECT_FALSE(m_menu->IsFrameSliderHeld());
  EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
  m_project->LoadFrame(2, false);
  Frame();
  EXPECT_EQ(LabelText(Find("Framelabel")), FrameText(2));
  EXPECT_EQ(m_frameSlider->GetValue(), 2.0f);
  m_project->LoadFrame(1, false);
  Frame();
  ShellTrace::Clear();

  Act("slider_action_alt_frame", k_nan);
  EXPECT_EQ(m_project->GetAltFrameId(), 1);
  EXPECT_EQ(LabelText(Find("AltFrameLabel")), AltText(1));
  // A swap of sliders that show no number does nothing.
  m_frameSlider->SetValue(k_nan);
  Act("use_alt_frame", 0.0f);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateTimepointID"), 0u);
  EXPECT_EQ(TracedStartingWith("KeyFrameManager::SetTime"), 0u);
}

// A project whose list of rates is empty: the rate slider names no rate,
// nothing divides by zero, and refreshing the controls leaves the rate's
// label as it was.
TEST_F(FramesMenuTest, WithoutARateListTheRateSliderDoesNothing) {
  VoxelProjectTestAccess access(*m_project);
  const std::vector<float> rates = access.FrameHzValues();
  access.SetFrameHzValues({});
  ASSERT_EQ(m_project->GetFrameHzIndexEnd(), 0);
  const std::string label = LabelText(Find("FrameHzLabel"));
  for (const float value : {0.0f, 3.0f, 8.5f, -2.0f}) {
    Act("frameHzSlider", value);
    EXPECT_EQ(m_project->GetFrameHzIndex(), 5) << value;
  }
  Act("volaction_loop", 0.0f);
  EXPECT_FALSE(m_project->IsLooping());
  EXPECT_EQ(LabelText(Find("FrameHzLabel")), label);
  EXPECT_EQ(TracedStartingWith("MultiplayerClient::UpdateFrameHz"), 0u);
  access.SetFrameHzValues(rates);
}

// What a person reads on the tab: the labels drawn with their markup read
// by tesseract as plain words where the layout puts them.
TEST_F(FramesMenuTest, TheDrawnLabelsReadAsTheFramesAndTheRate) {
  Act("slider_action_frame", 2.0f);
  Act("slider_action_alt_frame", 1.0f);
  Act("frameHzSlider", 3.0f);
  Frame();
  ASSERT_EQ(LabelText(Find("Framelabel")), FrameText(2));
  m_display->SetViewVisible(0, true);
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const fs::path picture = m_dir.Path() / "timeseries.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));

  const std::pair<const char*, const char*> wanted[] = {
      {"Framelabel", "Frame: 2"}, {"AltFrameLabel", "Alt.: 1"}, {"FrameHzLabel", "5.0 Hz"}};
  std::vector<glm::ivec4> boxes;
  for (const auto& [name, text] : wanted) {
    const auto* label = dynamic_cast<const VF::GUI::Label*>(Find(name));
    ASSERT_NE(label, nullptr) << name;
    boxes.push_back(MenuScreen::LabelInkBox(*label));
  }
  const std::vector<std::string> read = MenuScreen::ReadBoxes(picture, boxes);
  ASSERT_EQ(read.size(), std::size(wanted));
  for (std::size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(read[i], wanted[i].second) << wanted[i].first << " in " << picture << " box " << boxes[i].x << ","
                                         << boxes[i].y << " " << boxes[i].z << "," << boxes[i].w;
}

// The volume pass after the frame slider: balls that grow from frame to
// frame (open_fixtures.py "spheres", one channel, three frames) converted
// by the host, drawn with the settings that make the caster exact (the one
// root brick, nearest voxels, no fade or jitter, maximum intensity, the
// grey palette), as in volumemenu_picture_test.cpp.
class FramePictureTest : public MenuCoreTest {
 protected:
  static constexpr int k_size = 64;

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    m_display->SetViewVisible(0, true);
    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  VoxelProject* Install() {
    const fs::path folder = m_dir / "spheres";
    fs::create_directories(folder);
    m_vxg = MenuTest::ConvertFixture(folder, "spheres", 1, 3, "spheres");
    if (m_vxg.empty()) return nullptr;
    m_files.push_back(ProjectIO::OpenProject(fs::path(m_vxg).parent_path()));
    EXPECT_EQ(m_files.back().GetFrameCount(), 3);
    VoxelProject* project = MenuTest::InstallWhiteMaximumIntensity(m_core.get(), m_files.back());
    project->LoadFrame(0, false);
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }
  DenseVoxelActionMenuState* OpenMenu() {
    m_menu = m_machine->PushState<DenseVoxelActionMenuState>();
    Frame();
    Frame();
    EXPECT_EQ(m_machine->GetFrontState(), m_menu);
    return m_menu;
  }

  // The volume pass drawn until two rounds in a row miss no brick.
  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }

  // The palette caster's case for the sliders as the render holds them.
  std::string Case() const {
    RenderSchemes::Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
    const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const float gain =
        render.GetFloatUniform("Brightness")->GetShaderValue() * render.GetFloatUniform("Contrast")->GetShaderValue();
    const glm::mat4 view = m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform();
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(view) << ",\"volume\":" << TestSupport::JsonString(m_vxg)
         << ",\"windowBottom\":" << window.x * 65535.0 << ",\"window\":" << window.y * 65535.0
         << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2) << ",\"gain\":" << gain << "}";
    return text.str();
  }

  // scripts/frame_caster.py's verdict ("ok" or why not) on the picture as
  // frame `frame`.
  std::string Verdict(const std::vector<std::uint8_t>& picture, int frame) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), Case());
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_caster.py") +
                                " " + std::to_string(frame) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  static int Change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int change = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) change = std::max(change, std::abs(a[i] - b[i]));
    return change;
  }

  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  std::string m_vxg;
  VoxelProject* m_project = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
  int m_verdicts = 0;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

// Held, the slider leaves the picture on the frame shown; released on
// frame 2 the picture is frame 2's, as the caster casts that frame's
// samples; the swap with the alternate frame 0 shows frame 0 again.
TEST_F(FramePictureTest, TheReleasedFrameIsThePictureOfThatFrame) {
  ASSERT_NE(Install(), nullptr);
  ASSERT_NE(OpenMenu(), nullptr);
  ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
  const std::vector<std::uint8_t> first = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(first, 0));

  Emit(*m_core, "slider_action_frame", 2.0f, true);
  Frame();
  const std::vector<std::uint8_t> held = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Change(first, held), 0) << "a held slider loaded a frame";

  Emit(*m_core, "slider_action_frame", 2.0f, false);
  Frame();
  ASSERT_EQ(m_project->GetCurrentFrameId(), 2);
  const std::vector<std::uint8_t> last = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(last, 2));
  // The balls grow: worth the check only if the frames differ.
  EXPECT_GT(Change(first, last), 60);

  Emit(*m_core, "use_alt_frame", 0.0f, false);
  Frame();
  ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
  ASSERT_EQ(m_project->GetAltFrameId(), 2);
  const std::vector<std::uint8_t> back = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(back, 0));
}

}  // namespace
