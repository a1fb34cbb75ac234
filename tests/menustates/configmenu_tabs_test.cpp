// The settings menu's Video and Controller tabs on a full Core: the capture
// steppers as tables of cases, stored resolutions and rates outside the
// tables, the lock while the key frame manager captures, the placement
// switch, bad stereo and photo sizes, the reset lists (not locked), the
// smoothing slider, the hand switch and the nine controller toggles, each
// against config.xml as Python reads it.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configmenutest.h"
#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"

namespace {

std::string FormatOne(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

// Every test here starts and ends with the capturing flag off, so the lock that one test turns on
// cannot reach the next.
class ConfigMenuTabsTest : public ConfigMenuTest {
 protected:
  void SetUp() override {
    ConfigMenuTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // next line could go through an m_core that was never set.
    if (HasFatalFailure()) return;
    SetCapturing(false);
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp, so m_core may still be null. The flag is cleared
    // before the base teardown because the call goes through m_core.
    if (m_core != nullptr) SetCapturing(false);
    ConfigMenuTest::TearDown();
  }
  void SetCapturing(bool capturing) { KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), capturing); }
  // The tab shows the variables as they stand when it is built. A test either sets them before
  // this call or sends button_captureTab again afterwards.
  void ShowVideo() {
    PushMenu();
    Send("button_captureTab");
  }
};

// Going up, the modes run Normal, Stereo 360, Stereo 180, Mono 360, Anaglyph and back to Normal.
// Only the height is stored; the label adds the width that belongs to it in that mode.
TEST_F(ConfigMenuTabsTest, TheCaptureModeStepperWrapsAndStartsEachModeAtItsFirstResolution) {
  const struct {
    const char* from;
    bool up;
    const char* to;
    int height;
    const char* label;
  } k_cases[] = {
      {"Anaglyph", true, "Normal", 720, "1280 x 720"},
      {"Normal", false, "Anaglyph", 720, "1280 x 720"},
      {"Normal", true, "Stereo 360", 4096, "4096 x 4096"},
      {"Stereo 360", true, "Stereo 180", 7200, "3600 x 7200"},
      {"Stereo 180", true, "Mono 360", 2048, "4096 x 2048"},
      {"Mono 360", true, "Anaglyph", 720, "1280 x 720"},
      {"Mono 360", false, "Stereo 180", 7200, "3600 x 7200"},
      // A stored text that is no mode counts as position 5: up gives
      // (5 + 1) mod 5, the second mode, down the last.
      {"Cinema", true, "Stereo 360", 4096, "4096 x 4096"},
      {"Cinema", false, "Anaglyph", 720, "1280 x 720"},
  };
  ShowVideo();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::string(c.from) + (c.up ? " up" : " down"));
    // The tab is not rebuilt between cases, so they pass only if the press reads the stored mode.
    // The third case stores Normal after the second has ended on Anaglyph, and up must still give
    // Stereo 360.
    ConfigManager::SetStringVariable("videoCaptureMode", c.from);
    // No mode starts at 1080, so a stepper that left the old height in place would fail in every
    // case.
    ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
    Send(c.up ? "vidcapture_increase_state" : "vidcapture_decrease_state");
    EXPECT_EQ(Stored("videoCaptureMode"), c.to);
    EXPECT_EQ(Stored("videoCaptureResolution"), std::to_string(c.height));
    EXPECT_EQ(Text("label_current_capture_mode"), c.to);
    EXPECT_EQ(Text("label_current_resolution"), c.label);
  }
}

// Steps wrap at both ends of the mode's own list: Normal goes from 2160 up to 720 and from 720
// down to 2160. Stereo 180 has a single entry, so both directions stay at 7200. A height from
// another mode counts as unknown: 4096 is valid for Stereo 360, but under Mono 360 it is taken as
// entry 0 (2048), and up gives 2560.
TEST_F(ConfigMenuTabsTest, TheResolutionStepperWalksTheModesTable) {
  const struct {
    const char* mode;
    int stored;
    bool up;
    int height;
    const char* label;
  } k_cases[] = {
      {"Normal", 720, true, 1080, "1920 x 1080"},
      {"Normal", 2160, true, 720, "1280 x 720"},
      {"Normal", 720, false, 2160, "3840 x 2160"},
      {"Anaglyph", 1440, false, 1080, "1920 x 1080"},
      {"Stereo 180", 7200, true, 7200, "3600 x 7200"},
      {"Stereo 180", 7200, false, 7200, "3600 x 7200"},
      {"Stereo 360", 5760, true, 4096, "4096 x 4096"},
      {"Mono 360", 2048, false, 2880, "5760 x 2880"},
      // Not in the table: counted from entry 0.
      {"Normal", 999, true, 1080, "1920 x 1080"},
      {"Normal", 999, false, 2160, "3840 x 2160"},
      {"Mono 360", 4096, true, 2560, "5120 x 2560"},
  };
  ShowVideo();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.stored) + (c.up ? " up" : " down"));
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    ConfigManager::SetIntVariable("videoCaptureResolution", c.stored);
    // The table follows the mode when the tab is built.
    Send("button_captureTab");
    // Read after the direct writes and the tab build, so that only the press is counted. The count
    // rises by one even for Stereo 180, where the stored height stays the same.
    const int changes = m_changes;
    Send(c.up ? "vidcapture_increase_resolution" : "vidcapture_decrease_resolution");
    EXPECT_EQ(Stored("videoCaptureResolution"), std::to_string(c.height));
    EXPECT_EQ(Text("label_current_resolution"), c.label);
    EXPECT_EQ(m_changes, changes + 1);
  }
}

// 45 belongs to the cycle, just above 30, so down gives 30. 50 does not and is counted from the
// first rate, 24: up gives 30, and down wraps to 60.
TEST_F(ConfigMenuTabsTest, TheFrameRateStepperWrapsAndStepsFromAStrangeRate) {
  const struct {
    int stored;
    bool up;
    int rate;
  } k_cases[] = {{24, true, 30}, {60, true, 24}, {24, false, 60}, {45, false, 30}, {50, true, 30}, {50, false, 60}};
  ShowVideo();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.stored) + (c.up ? " up" : " down"));
    ConfigManager::SetIntVariable("captureFrameRate", c.stored);
    Send(c.up ? "vidcapture_increase_framerate" : "vidcapture_decrease_framerate");
    EXPECT_EQ(Stored("captureFrameRate"), std::to_string(c.rate));
    EXPECT_EQ(Text("label_current_framerate"), std::to_string(c.rate));
  }
}

TEST_F(ConfigMenuTabsTest, CaptureSettingsAreLockedWhileCapturing) {
  ConfigManager::SetBoolVariable("useHighDataQuality", false);
  // The starting values differ from the ones pressed below (20 against 55, false against true), so
  // a setting that slipped past the lock would show.
  ConfigManager::SetFloatVariable("captureBitRateMbps", 20.0f);
  ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
  ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
  ConfigManager::SetIntVariable("captureFrameRate", 30);
  ShowVideo();
  SetCapturing(true);
  // Comparing the whole file also covers stereoResolution and captureResolution, whose starting
  // values this test does not set.
  const std::string before = TestSupport::ReadFileBytes(ConfigFile());
  const int changes = m_changes;
  // The box flips itself when pressed; the menu flips it back.
  auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find("check_dataQuality"));
  ASSERT_NE(box, nullptr);
  // Stands in for the box's own flip. Without it the check below could pass on a box that was
  // never ticked, and would not show that the menu unticks it.
  box->SetChecked(true);
  Toggle("captureDataQuality", true);
  EXPECT_FALSE(Checked("check_dataQuality"));
  // The last argument false means the slider has been let go, the case in which a value is
  // normally stored. Here the slider must go back to 20 instead.
  Slide("captureBitRate", 55.0f, false);
  EXPECT_FLOAT_EQ(SliderValue("BitRateSlider"), 20.0f);
  for (const char* action : {"vidcapture_increase_resolution", "vidcapture_decrease_resolution",
                             "vidcapture_increase_state", "vidcapture_decrease_state",
                             "vidcapture_increase_framerate", "vidcapture_decrease_framerate"})
    Send(action);
  Send("stereoResolution", "5760");
  Send("captureResolution", "2160");
  EXPECT_EQ(TestSupport::ReadFileBytes(ConfigFile()), before);
  EXPECT_EQ(m_changes, changes);
  EXPECT_EQ(Text("label_current_capture_mode"), "Normal");
  EXPECT_EQ(Text("label_current_framerate"), "30");
  // Not locked: the reset, the placement, smoothing and MSAA.
  Slide("captureCameraSmoothing", 2.5f, false);
  EXPECT_EQ(Stored("cameraSmoothing"), "2.500000");
  // Capturing is still on. The reset acts after the prompt is answered with promptOption2, and the
  // result is checked one frame later; the 2.5 stored above gives it something to undo.
  Send("video_resetDefaults");
  Answer("promptOption2");
  Frame();
  EXPECT_EQ(Stored("cameraSmoothing"), "1.000000");
  // Released: the same presses act.
  SetCapturing(false);
  Toggle("captureDataQuality", true);
  EXPECT_EQ(Stored("useHighDataQuality"), "true");
  Slide("captureBitRate", 55.0f, false);
  // The file holds floats with six decimals, while the label shows one decimal and the unit.
  EXPECT_EQ(Stored("captureBitRateMbps"), "55.000000");
  EXPECT_EQ(Text("capture_bitRate_value"), "55.0 Mbps");
}

TEST_F(ConfigMenuTabsTest, ThePlacementSwitchAlternates) {
  // False means the left edge. Setting it before the tab is built fixes the starting point of the
  // alternation.
  ConfigManager::SetBoolVariable("scaleBarRightEdge", false);
  ShowVideo();
  EXPECT_EQ(Text("scale_bar_placement_label"), "Bottom-Left");
  for (const char* expected : {"Bottom-Right", "Bottom-Left", "Bottom-Right"}) {
    const int changes = m_changes;
    Send("scale_bar_switch_placement");
    EXPECT_EQ(Text("scale_bar_placement_label"), expected);
    EXPECT_EQ(Stored("scaleBarRightEdge"), std::string(expected) == "Bottom-Right" ? "true" : "false");
    EXPECT_EQ(m_changes, changes + 1);
  }
}

TEST_F(ConfigMenuTabsTest, StereoAndPhotoSizesTakeOnlyDecimalIntegers) {
  ConfigManager::SetIntVariable("stereoResolution", 4096);
  ConfigManager::SetIntVariable("captureResolution", 1080);
  ShowVideo();
  // Good sizes go in first, so each refused text below has a known value to leave untouched. "4096
  // " read leniently would store 4096 and show up against 5760.
  Send("stereoResolution", "5760");
  EXPECT_EQ(Stored("stereoResolution"), "5760");
  Send("captureResolution", "2160");
  EXPECT_EQ(Stored("captureResolution"), "2160");
  // Several of these would get through a lenient parser: strtol skips the space in " 7" and stops
  // at the x in "12x". 99999999999 is all digits but too large for a 32-bit int.
  for (const char* bad : {"", "12x", "0x10", " 7", "1e3", "99999999999", "-", "4096 "}) {
    SCOPED_TRACE(bad);
    TestSupport::LogCapture log;
    const int changes = m_changes;
    Send("stereoResolution", bad);
    Send("captureResolution", bad);
    EXPECT_EQ(Stored("stereoResolution"), "5760");
    EXPECT_EQ(Stored("captureResolution"), "2160");
    EXPECT_EQ(m_changes, changes);
    // The log capture is created anew for each text, so two means one message from each of the two
    // actions.
    EXPECT_EQ(log.Count("is not a decimal integer; nothing is stored"), 2u) << log.Text();
  }
}

TEST_F(ConfigMenuTabsTest, VideoTogglesAndSlidersStoreTheirVariables) {
  ShowVideo();
  for (const bool on : {true, false}) {
    Toggle("useMSAA", on);
    EXPECT_EQ(Stored("useMSAA"), on ? "true" : "false");
    // The action and the variable have different names here: scaleBar stores renderScaleBar.
    Toggle("scaleBar", on);
    EXPECT_EQ(Stored("renderScaleBar"), on ? "true" : "false");
  }
  // 3.25 is exact in binary, so one decimal is a tie, and the expected text takes the even digit:
  // 3.2, not 3.3. While the slider is held, only the label follows it.
  Slide("captureCameraSmoothing", 3.25f, true);
  EXPECT_EQ(Text("camera_smoothing_value"), "3.2");
  EXPECT_NE(Stored("cameraSmoothing"), "3.250000");
  Slide("captureCameraSmoothing", 3.25f, false);
  EXPECT_EQ(Stored("cameraSmoothing"), "3.250000");
  // Built from the variables.
  ConfigManager::SetBoolVariable("useMSAA", true);
  ConfigManager::SetBoolVariable("renderScaleBar", true);
  ConfigManager::SetBoolVariable("useHighDataQuality", true);
  // The toggles above left MSAA and the scale bar at false, so their ticks must come from this
  // rebuild reading the variables.
  Send("button_captureTab");
  EXPECT_TRUE(Checked("check_msaa"));
  EXPECT_TRUE(Checked("scaleBar"));
  EXPECT_TRUE(Checked("check_dataQuality"));
  EXPECT_EQ(Text("camera_smoothing_value"), "3.2");
}

TEST_F(ConfigMenuTabsTest, TheSmoothingSliderStoresOnlySettledValues) {
  ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
  PushMenu();
  Send("button_controllerTab");
  EXPECT_EQ(Text("controllerSmoothingValue"), "1.0");
  const int changes = m_changes;
  // Held moves change the label alone. The file keeps 1.000000 and the change count stands still
  // until the slider is let go at 2.25.
  for (const float held : {1.2f, 1.5f, 2.26f}) {
    Slide("controllerSmoothingSlider", held, true);
    EXPECT_EQ(Text("controllerSmoothingValue"), FormatOne(held));
    EXPECT_EQ(Stored("controllerSmoothing"), "1.000000");
  }
  EXPECT_EQ(m_changes, changes);
  Slide("controllerSmoothingSlider", 2.25f, false);
  EXPECT_EQ(Stored("controllerSmoothing"), "2.250000");
  EXPECT_EQ(m_changes, changes + 1);
}

// True shows as Left and false as Right. Each press saves on its own, so the count rises by two
// although the value ends where it began.
TEST_F(ConfigMenuTabsTest, TheHandSwitchTwiceReturnsAndSavesTwice) {
  ConfigManager::SetBoolVariable("isPrimaryWristHand", true);
  PushMenu();
  Send("button_controllerTab");
  EXPECT_EQ(Text("option_label_hand"), "Left");
  const int changes = m_changes;
  Send("switch_hand");
  EXPECT_EQ(Text("option_label_hand"), "Right");
  EXPECT_EQ(Stored("isPrimaryWristHand"), "false");
  Send("switch_hand");
  EXPECT_EQ(Text("option_label_hand"), "Left");
  EXPECT_EQ(Stored("isPrimaryWristHand"), "true");
  EXPECT_EQ(m_changes, changes + 2);
}

TEST_F(ConfigMenuTabsTest, TheNineControllerToggles) {
  // One name serves as the action, the variable and, after "check_", the box. A toggle whose names
  // differ would not fit this list.
  const char* const k_variables[] = {"showButtonLabels",        "primarySwipeToRotate",
                                     "secondarySwipeToRotate",  "primaryTeleport",
                                     "secondaryTeleport",       "primaryFreeFly",
                                     "secondaryFreeFly",        "primaryRadialMenuTouchpadMode",
                                     "secondaryRadialMenuTouchpadMode"};
  PushMenu();
  Send("button_controllerTab");
  for (const char* variable : k_variables) {
    SCOPED_TRACE(variable);
    for (const bool on : {true, false}) {
      // Taken afresh in each pass, so the direct write and rebuild of the pass before are left
      // out. The second pass toggles false over a false already stored, and that still counts as
      // one change.
      const int changes = m_changes;
      Toggle(variable, on);
      EXPECT_EQ(Stored(variable), on ? "true" : "false");
      EXPECT_EQ(m_changes, changes + 1);
      // Writes the opposite of what was just toggled, so after the rebuild the box can match only
      // if it was read from the variable.
      ConfigManager::SetBoolVariable(variable, !on);
      Send("button_controllerTab");
      EXPECT_EQ(Checked(std::string("check_") + variable), !on);
    }
  }
}

}  // namespace
