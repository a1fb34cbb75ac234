// The HUD's timed panels against an injected clock, the recording timer's
// texts, and the scale bar's round lengths against the rounding rules
// worked by hand.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hud/hud.h"
#include "hud/scalebar.h"
#include "support/testfiles.h"

namespace {

// Checks the scale bar's labels, the recording timer's text and the HUD's timed messages without
// drawing anything. The scale bar tests feed lengths to ScaleBar::ComputeLabel and compare value,
// unit and ratio, first with hand-worked cases and then with a Python model run as a separate
// process. The HUD tests move a fake clock by hand and ask which panels are visible, so that each
// deadline can be hit to the millisecond.
TEST(ScaleBarTest, LengthsRoundToTheLabelsOfTheRules) {
  struct Case {
    double metres;  // what one metre of the room measures
    bool voxels;
    int value;
    const char* unit;
    double shown;  // the value before rounding, v
  };
  // Dividing by 0.015 cancels the factor that ComputeLabel applies, so the length before rounding
  // is the number written in the row: 123.4e-6 / 0.015 comes out as 123.4 um. That row gives 120
  // and not 125, which shows that fives are not used above a hundred, while 37 nm gives 35.
  const Case cases[] = {
      // 0.00123 m x 0.015 = 18.45 um: tens, rounded to fives.
      {0.00123, false, 20, "μm", 18.45},
      // 123.4 in its unit rounds to tens.
      {123.4e-6 / 0.015, false, 120, "μm", 123.4},
      {126.0e-6 / 0.015, false, 130, "μm", 126.0},
      // Below ten only the nearest whole number.
      {4.4e-3 / 0.015, false, 4, "mm", 4.4},
      {9.6e-3 / 0.015, false, 10, "mm", 9.6},
      {37.0e-9 / 0.015, false, 35, "nm", 37.0},
      {0.5 / 0.015, false, 50, "cm", 50.0},
      // One metre or more has no unit.
      {1.0 / 0.015, false, 1, "", 1.0},
      {250.0 / 0.015, false, 250, "", 250.0},
      {12.0 / 0.015, true, 10, "voxels", 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.metres) + (c.voxels ? " voxels" : ""));
    ScaleBar::Label label;
    ASSERT_TRUE(ScaleBar::ComputeLabel(c.metres, c.voxels, label));
    EXPECT_EQ(label.value, c.value);
    EXPECT_EQ(label.unit, c.unit);
    // The ratio is the rounded value over the unrounded one, 20 / 18.45 = 1.084 in the first row.
    // The tolerance grows with the value.
    EXPECT_NEAR(label.ratio, c.value / c.shown, 1e-9 * c.value);
    // The space stays when the unit is empty, so one metre reads "1 " with a trailing blank.
    EXPECT_EQ(label.Text(), std::to_string(c.value) + " " + c.unit);
  }
  ScaleBar::Label label;
  // 1e30 is finite and positive but still refused: its label would not fit the int value.
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e30}) {
    EXPECT_FALSE(ScaleBar::ComputeLabel(bad, false, label)) << bad;
  }
}

// Lengths over fifteen decades (and at the unit borders) against a model
// written from the rounding rules in scripts/scalebar_model.py.
TEST(ScaleBarTest, LabelsAgreeWithTheModelOfTheRoundingRules) {
  std::vector<std::pair<double, bool>> lengths;
  // 3001 lengths with exponents from -9 to 6, which is 200 steps per decade.
  for (int i = 0; i <= 3000; ++i) lengths.emplace_back(std::pow(10.0, -9.0 + i * 15.0 / 3000.0), false);
  for (double v : {1e-6, 1e-3, 0.01, 1.0, 9.99, 10.0, 99.9, 100.0}) lengths.emplace_back(v / 0.015, false);
  for (int i = 0; i <= 200; ++i) lengths.emplace_back(std::pow(10.0, -1.0 + i * 6.0 / 200.0), true);
  std::ostringstream input;
  // Seventeen significant digits carry a double through text unchanged. With fewer, the model
  // could receive a slightly different length and round a borderline case the other way.
  input.precision(17);
  for (const auto& [length, voxels] : lengths) input << length << " " << (voxels ? 1 : 0) << "\n";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "lengths.txt", input.str());
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/scalebar_model.py") +
                                        " < " + TestSupport::ShellQuote((dir / "lengths.txt").string()),
                                    &output),
            0)
      << output;
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  // Blank lines are dropped from the output, so the model has to print a word, "none", for a
  // length without a label; otherwise results and lengths would no longer pair up by index.
  ASSERT_EQ(lines.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE(std::to_string(lengths[i].first) + ": " + lines[i]);
    ScaleBar::Label label;
    const bool made = ScaleBar::ComputeLabel(lengths[i].first, lengths[i].second, label);
    ASSERT_EQ(made, lines[i] != "none");
    if (!made) continue;
    std::istringstream line(lines[i]);
    int value = 0;
    std::string unit;
    double ratio = 0.0;
    line >> value >> unit >> ratio;
    EXPECT_EQ(label.value, value);
    // The model writes "-" for no unit because the extraction above splits at blanks and would
    // take the ratio for a missing unit. Its "um" is plain ASCII for the label's "μm".
    const std::string shown = unit == "um" ? "μm" : unit == "-" ? "" : unit;
    EXPECT_EQ(label.unit, shown);
    EXPECT_NEAR(label.ratio, ratio, 1e-9 * ratio);
  }
}

TEST(ScaleBarTest, TheLabelIsRebuiltOnlyForANewLength) {
  ScaleBar bar;
  ASSERT_TRUE(bar.SetLength(0.00123, false));
  EXPECT_EQ(bar.GetLabel().value, 20);
  // A dropped label stays dropped for the same length.
  bar.DropLabel();
  // False means that no label was rebuilt: the length is compared with the last one set, not with
  // whether a label is still held.
  EXPECT_FALSE(bar.SetLength(0.00123, false));
  EXPECT_TRUE(bar.SetLength(0.002, false));
  // 0.002 x 0.015 is 30 um, already a multiple of five.
  EXPECT_EQ(bar.GetLabel().value, 30);
}

// The pairs 59/60 and 89/90 sit on either side of each colour change. Minutes are not carried into
// hours: 3725 s is 62 x 60 + 5, shown as 62:05.
TEST(HUDTest, TheRecordingTimerChangesColourAtOneMinuteAndAtNinetySeconds) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {
      {0, "<c#EEEEEEFF>0:00</c>"},          {59, "<c#EEEEEEFF>0:59</c>"},
      {60, "<c#E89C38FF>1:00</c>"},         {89, "<c#E89C38FF>1:29</c>"},
      {90, "<b><c#780000FF>1:30</c></b>"},  {3725, "<b><c#780000FF>62:05</c></b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(HUD::RecordingTimerText(c.seconds), c.text) << c.seconds;
}

// The HUDClock it hands out captures this object's address, so a FakeClock must stay in place and
// outlive the HUD; the tests declare it first for that reason.
class FakeClock {
 public:
  std::int64_t now = 0;
  HUDClock Clock() {
    return HUDClock([this]() { return now; });
  }
};

TEST(HUDTest, TimedPanelsLastTheirDurationOnASteadyMillisecondClock) {
  // Start past what 32 bits of milliseconds (or of clock() ticks) hold: a
  // host that has run for weeks.
  for (std::int64_t start : {std::int64_t{0}, std::int64_t{5'000'000'000}}) {
    SCOPED_TRACE(start);
    FakeClock clock;
    clock.now = start;
    HUD hud(nullptr, clock.Clock());
    // Nothing shows before it is asked for.
    EXPECT_FALSE(hud.IsMessageVisible());
    EXPECT_FALSE(hud.IsMessageLabelVisible());
    EXPECT_FALSE(hud.IsAvatarPreviewVisible());

    hud.DisplayText("Demo mode activated.", 3000, 1);
    hud.ShowMessage("Saved", 1500);
    hud.UpdateAvatarInMirror(800);
    EXPECT_EQ(hud.GetText(), "Demo mode activated.");
    // Each panel keeps its own deadline, and the end is exclusive: the mirror asked for 800 ms is
    // visible at 799 and gone at 800.
    const struct {
      std::int64_t after;
      bool text, label, mirror;
    } steps[] = {{0, true, true, true},    {799, true, true, true},    {800, true, true, false},
                 {1499, true, true, false}, {1500, true, false, false}, {2999, true, false, false},
                 {3000, false, false, false}};
    for (const auto& s : steps) {
      clock.now = start + s.after;
      EXPECT_EQ(hud.IsMessageVisible(), s.text) << s.after;
      EXPECT_EQ(hud.IsMessageLabelVisible(), s.label) << s.after;
      EXPECT_EQ(hud.IsAvatarPreviewVisible(), s.mirror) << s.after;
    }
  }
}

TEST(HUDTest, AStatusMessageShowsOnlyInTheLastMessagesWindow) {
  FakeClock clock;
  HUD hud(nullptr, clock.Clock());
  clock.now = 10'000;
  // Sets the text without opening a window, so the label stays hidden although GetMessage returns
  // it.
  hud.ShowStatusMessage("Counting");
  EXPECT_EQ(hud.GetMessage(), "Counting");
  EXPECT_FALSE(hud.IsMessageLabelVisible());
  hud.ShowMessage("Saved", 2000);
  clock.now = 11'000;
  // Replaces the text inside the window opened at 10,000 for 2000 ms but does not extend it: the
  // label still goes at 12,000.
  hud.ShowStatusMessage("12 cells");
  EXPECT_EQ(hud.GetMessage(), "12 cells");
  EXPECT_TRUE(hud.IsMessageLabelVisible());
  clock.now = 12'000;
  EXPECT_FALSE(hud.IsMessageLabelVisible());
}

TEST(HUDTest, TheProgressBarMovesOnlyWhileOpen) {
  HUD hud(nullptr);
  // An update while the bar is closed is dropped, not stored for the next opening.
  hud.UpdateProgressBar(0.5f);
  EXPECT_EQ(hud.GetProgress(), 0.0f);
  hud.OpenProgressBar();
  hud.UpdateProgressBar(0.25f);
  EXPECT_TRUE(hud.IsProgressBarOpen());
  EXPECT_EQ(hud.GetProgress(), 0.25f);
  hud.CloseProgressBar();
  EXPECT_FALSE(hud.IsProgressBarOpen());
  // Closing also resets the progress, so 0.25 does not linger.
  EXPECT_EQ(hud.GetProgress(), 0.0f);
}

}  // namespace
