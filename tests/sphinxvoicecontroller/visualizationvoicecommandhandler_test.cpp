// The look of the current project by voice, on the application's full Core
// over the render schemes of data.vf: the slider commands against a numpy
// model of setting and stepping sliders (scripts/slider_oracle.py) over
// random limits and values, the spoken edge cases, and the channel, mask
// and render-mode commands with what they send to the session.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "support/jsontext.h"
#include "vfframework/vfshader/vfshader.h"
#include "voicetestproject.h"
#include "support/narrationplayerprobe.h"

namespace {

using Render = RenderSchemes::Render;

// Writes a slider value as an array whatever its type, so the model handles scalars and vectors
// alike: 0.5 becomes [0.5] and a vec2 of 0.2 and 0.5 becomes [0.2, 0.5].
template <typename T>
Json::Value Components(const T& value) {
  Json::Value out(Json::arrayValue);
  // The choice has to be made at compile time, since a float has neither length() nor an index
  // operator and the other branch would not compile for it.
  if constexpr (std::is_same_v<T, float>) {
    out.append(value);
  } else {
    for (int i = 0; i < T::length(); ++i) out.append(value[i]);
  }
  return out;
}
// Hands the model the value and limits as the slider stores them, with the two flags that tell how
// stored numbers relate to spoken ones. It is a snapshot: later changes to the slider do not reach
// it.
template <typename T>
Json::Value SliderJson(const Render::SliderUniform<T>& slider) {
  Json::Value out(Json::objectValue);
  out["value"] = Components(slider.value);
  out["min"] = Components(slider.min);
  out["max"] = Components(slider.max);
  out["log"] = slider.logScale;
  out["unit"] = slider.unit;
  return out;
}

// Fixes the spoken text of a random number at four decimals, so 0.123456 is said as 0.1235. The
// test parses this text back for the model, which therefore works on the number that was said and
// not on the unrounded draw.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

class VisualizationVoiceCommandTest : public VoiceCommandCoreTest {
 protected:
  // One test puts the narration player into another state; it is set back to 0 before the base
  // class takes the core down. Both pointers may be null here if a test ended before they existed.
  void TearDown() override {
    if (m_core != nullptr && m_core->GetNarrationPlayer() != nullptr) NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
    VoiceCommandCoreTest::TearDown();
  }
  // Looks the render up afresh on each call. Render mode commands can change which render is
  // current, so a reference kept from before such a command may name the wrong one.
  Render& Current(VoxelProject& project) { return *project.GetRenderSchemes()->GetCurrentRender(); }
  // Collects the values one writer has sent, oldest first, since the last ClearSentItems. A test
  // that does not clear in between finds the newest value at the back.
  std::vector<std::string> Sent(const std::string& writer) const {
    std::vector<std::string> found;
    for (const auto& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer == writer) found.push_back(item.value);
    return found;
  }
  // Runs the model once over all collected cases and returns what it printed, errors included, so
  // the caller can compare the text and a mismatch shows up in the failure message.
  std::string CheckWithModel(const Json::Value& cases) {
    const std::filesystem::path file = m_dir / "slider_cases.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(cases));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/slider_oracle.py") +
                                          " " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    return output;
  }
};

// Each round speaks five phrases, one per kind of slider, and records the slider before and after.
// The 300 cases of the 60 rounds are judged together by the model at the end, while the displayed
// answers to the steps and thresholds are checked on the spot.
TEST_F(VisualizationVoiceCommandTest, SlidersSetAndStepAsTheModelDoesOverRandomLimitsAndValues) {
  VoxelProject* project = OpenMain();
  Render& render = Current(*project);
  // These point at the render's own sliders: the test writes limits and values through them, and
  // the spoken commands change the same objects.
  Render::FloatUniform* opacity = render.GetFloatUniform("Opacity");
  Render::FloatUniform* contrast = render.GetFloatUniform("Contrast");
  Render::Vec3Uniform* brightness = render.GetVec3Uniform("Brightness");
  Render::Vec2Uniform* window = render.GetVec2Uniform("Window");
  Render::Vec4Uniform* low = render.GetVec4Uniform("RGBA Threshold Low");
  Render::Vec4Uniform* high = render.GetVec4Uniform("RGBA Threshold High");
  ASSERT_TRUE(opacity && contrast && brightness && window && low && high);
  // The threshold cases below give the model a plain fraction of the data range, which is only
  // meaningful while both sliders keep these flags.
  ASSERT_TRUE(low->logScale && low->unit && high->logScale && high->unit);
  // The fixed seed repeats the same draws on each run with the same standard library. All draws
  // share this generator, so an added or removed one changes each case after it.
  std::mt19937 random(20261);
  const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  const auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
  Json::Value cases(Json::arrayValue);
  // The caller must build the before part ahead of speaking and the after part once the phrase is
  // done, since the command changes the slider in place.
  const auto add = [&](const std::string& phrase, const char* op, Json::Value before, Json::Value after) {
    Json::Value one(Json::objectValue);
    one["phrase"] = phrase;
    one["op"] = op;
    one["before"] = std::move(before);
    one["after"] = std::move(after);
    cases.append(one);
  };
  for (int n = 0; n < 60; ++n) {
    // A logarithmic opacity set in user units, some outside its limits.
    opacity->min = static_cast<float>(uniform(-8.0, -2.0));
    opacity->max = static_cast<float>(uniform(0.0, 3.0));
    opacity->value = static_cast<float>(uniform(opacity->min, opacity->max));
    // The limits are logarithms while the number is spoken in user units, hence the exponential.
    // With a maximum of 2 the limit is about 7.39 and draws reach 9.61, so roughly a quarter of
    // the numbers lie above it.
    std::string x = Number(uniform(0.0, 1.3 * std::exp(opacity->max)));
    Json::Value before(Json::objectValue);
    before["slider"] = SliderJson(*opacity);
    before["x"] = Json::Value(Json::arrayValue);
    before["x"].append(std::stod(x));
    Say("set the opacity to " + x);
    Json::Value after(Json::objectValue);
    after["slider"] = Components(opacity->value);
    add("set the opacity to " + x, "set", before, after);

    // A linear contrast stepped by a whole percentage.
    contrast->min = static_cast<float>(uniform(0.0, 1.0));
    contrast->max = static_cast<float>(uniform(2.0, 20.0));
    contrast->value = static_cast<float>(uniform(contrast->min, contrast->max));
    const int percent = whole(1, 99);
    const bool up = whole(0, 1) == 1;
    const std::string step = std::string(up ? "increase" : "decrease") + " the contrast by " + std::to_string(percent) + "%";
    before = Json::Value(Json::objectValue);
    before["slider"] = SliderJson(*contrast);
    before["i"] = 0;
    // The step is a signed share of the slider's range: a decrease by 37% is passed as -0.37.
    before["u"] = (up ? 1.0 : -1.0) * percent * 0.01;
    EXPECT_EQ(Say(step), Wrapped(std::string("Contrast") + (up ? " increased" : " decreased") + " by " +
                                 std::to_string(percent) + "%"));
    after = Json::Value(Json::objectValue);
    after["slider"] = Components(contrast->value);
    add(step, "step", before, after);

    // Channel 2's brightness in user units, the other channels read back.
    for (int i = 0; i < 3; ++i) {
      brightness->min[i] = static_cast<float>(uniform(-19.0, -2.0));
      brightness->max[i] = static_cast<float>(uniform(0.0, 3.0));
      brightness->value[i] = static_cast<float>(uniform(brightness->min[i], brightness->max[i]));
    }
    // Spoken channels count from 1 and components from 0, so channel 2 takes its limit from index
    // 1.
    x = Number(uniform(0.0, 1.2 * std::exp(brightness->max[1])));
    before = Json::Value(Json::objectValue);
    before["slider"] = SliderJson(*brightness);
    // Must be read before the phrase is spoken. The model sets all three components at once in
    // user units, so channels 1 and 3 are given their own current values, which shows that the
    // command left them alone.
    glm::vec3 users = brightness->GetShaderValue();
    before["x"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) before["x"].append(i == 1 ? std::stod(x) : static_cast<double>(users[i]));
    Say("set channel 2 brightness to " + x);
    after = Json::Value(Json::objectValue);
    after["slider"] = Components(brightness->value);
    add("set channel 2 brightness to " + x, "set", before, after);

    // The global window's lower end stepped; crossed ends swap.
    window->min = glm::vec2(0.0f);
    window->max = glm::vec2(1.0f);
    // The ends are drawn independently, so the window may already be crossed before the step.
    window->value = glm::vec2(static_cast<float>(uniform(0.0, 1.0)), static_cast<float>(uniform(0.0, 1.0)));
    const int windowPercent = whole(1, 99);
    const bool windowUp = whole(0, 1) == 1;
    const std::string windowStep = std::string(windowUp ? "increase" : "decrease") + " the lower window by " +
                                   std::to_string(windowPercent) + "%";
    before = Json::Value(Json::objectValue);
    before["slider"] = SliderJson(*window);
    before["i"] = 0;
    before["u"] = (windowUp ? 1.0 : -1.0) * windowPercent * 0.01;
    // Tells the model to put the ends back in order. From 0.4 and 0.5, a 30% increase moves the
    // lower end to 0.7, past the upper one, and the window becomes 0.5 to 0.7.
    before["swap"] = true;
    EXPECT_EQ(Say(windowStep), Wrapped(std::string("Minimum Window") + (windowUp ? " increased" : " decreased") +
                                       " by " + std::to_string(windowPercent) + "%"));
    after = Json::Value(Json::objectValue);
    after["slider"] = Components(window->value);
    add(windowStep, "step", before, after);

    // A channel's upper threshold in the 8-bit data's own values.
    for (int i = 0; i < 4; ++i) {
      const float a = static_cast<float>(uniform(-4.0, 0.0));
      const float b = static_cast<float>(uniform(-4.0, 0.0));
      // Ordering each pair keeps the lower threshold at or below the upper one before the command,
      // unlike the window above.
      low->value[i] = std::min(a, b);
      high->value[i] = std::max(a, b);
    }
    // The data ends at 255, so 45 of the 301 possible numbers are too large and must be answered
    // as invalid. Those cases still go to the model, with a fraction above 1.
    const int native = whole(0, 300);
    const int channel = whole(1, 4);
    const std::string setHigh =
        "set the upper threshold on channel " + std::to_string(channel) + " to " + std::to_string(native);
    before = Json::Value(Json::objectValue);
    before["low"] = SliderJson(*low);
    before["high"] = SliderJson(*high);
    before["c"] = channel - 1;
    // Divided in float and only then widened, so the model receives the float quotient: 51 gives
    // about 0.2.
    before["m"] = static_cast<double>(static_cast<float>(native) / 255.0f);
    before["upper"] = true;
    const std::string shown = Say(setHigh);
    EXPECT_EQ(shown, Wrapped(native <= 255 ? "Channel " + std::to_string(channel) + " Maximum Threshold set to " +
                                                 std::to_string(native)
                                           : std::string("Invalid Maximum Threshold Value")))
        << setHigh;
    after = Json::Value(Json::objectValue);
    after["low"] = Components(low->value);
    after["high"] = Components(high->value);
    add(setHigh, "range", before, after);
  }
  const std::string verdict = CheckWithModel(cases);
  EXPECT_EQ(verdict, "OK\n");
}

TEST_F(VisualizationVoiceCommandTest, TheSpokenEdgeCasesOfTheSliders) {
  // Has to come before OpenMain, as it checks the answer given while no project is open.
  EXPECT_EQ(Say("increase the brightness"), Wrapped("Open a project to change a visualization setting"));
  VoxelProject* project = OpenMain();
  Render& render = Current(*project);
  Render::Vec2Uniform& window = *render.GetVec2Uniform("Window");
  Render::Vec2Uniform& threshold = *render.GetVec2Uniform("Threshold");
  Render::FloatUniform& brightness = *render.GetFloatUniform("Brightness");
  Render::Vec4Uniform& low = *render.GetVec4Uniform("RGBA Threshold Low");
  Render::Vec4Uniform& high = *render.GetVec4Uniform("RGBA Threshold High");

  // A shown single channel.
  EXPECT_EQ(Say("turn on channel one"), Wrapped("Channel 1 already on"));
  EXPECT_EQ(Say("turn on channel 2"), Wrapped("This project only has 1 channel"));

  window.value = glm::vec2(0.2f, 0.5f);
  EXPECT_EQ(Say("increase the upper window by 10%"), Wrapped("Maximum Window increased by 10%"));
  // The window runs from 0 to 1, so 10% of the range takes 0.5 to 0.6. From 0.95 the same step
  // would reach 1.05 and is held at 1.
  EXPECT_FLOAT_EQ(window.value.y, 0.6f);
  window.value = glm::vec2(0.2f, 0.95f);
  EXPECT_EQ(Say("increase the upper window by 10%"), Wrapped("Maximum Window increased by 10%"));
  EXPECT_FLOAT_EQ(window.value.y, 1.0f) << "never above the slider's end";

  // Below the channel's minimum: the new value is the minimum, the old
  // minimum the maximum.
  low.value[1] = -1.0f;
  high.value[1] = -0.9f;
  // No amount is spoken, so the default of 5% applies. On a range of 4 that is 0.2, which takes
  // -0.9 to -1.1, below the channel's minimum of -1, and the two ends change places.
  EXPECT_EQ(Say("decrease the maximum threshold on channel 2"), Wrapped("Channel 2 Maximum Threshold decreased by 5%"));
  EXPECT_NEAR(high.value[1], -1.0f, 1e-6f);
  EXPECT_NEAR(low.value[1], -0.9f - 0.05f * 4.0f, 1e-6f);

  brightness.value = 0.0f;
  EXPECT_EQ(Say("increase brightness by 150 percent"), Wrapped("Invalid Value: 150%"));
  // Twenty nines do not fit into a 64-bit integer, so this covers a number that cannot simply be
  // converted. Both refusals must leave the slider at 0.
  EXPECT_EQ(Say("increase brightness by 99999999999999999999 percent"),
            Wrapped("Invalid Value: 99999999999999999999%"));
  EXPECT_EQ(brightness.value, 0.0f);
  EXPECT_EQ(Say("increase brightness by 10.5%"), Wrapped("Brightness increased by 10.5%"));
  // The expected move is a tenth of the range: the half percent appears in the answer but does not
  // move the slider.
  EXPECT_NEAR(brightness.value, 0.1f * (brightness.max - brightness.min), 1e-5f);
  // 400 digits are more than a double can hold, and the answer is the general one. The twenty
  // digits on the next line do fit a double but not the slider, and get the answer that names it.
  EXPECT_EQ(Say("set the brightness to " + std::string(400, '9')), Wrapped("Invalid Slider Value"));
  EXPECT_EQ(Say("set the brightness to 99999999999999999999"), Wrapped("Invalid Brightness Value"));
  // Written with an exponent, the number is none the grammar reads: a set
  // is answered with the hint and changes nothing, a step takes its default
  // and says so; nothing overflows.
  brightness.value = 0.5f * (brightness.min + brightness.max);
  // Taken at the middle of the range, so an unwanted move in either direction would show.
  const float before = brightness.value;
  const glm::vec2 windowBefore = window.value;
  EXPECT_EQ(Say("set the brightness to 1e400"), Hint("Set the brightness to 1.5"));
  EXPECT_EQ(Say("set the lower window to 1e400"), Hint("Set the lower window to 45"));
  EXPECT_EQ(brightness.value, before);
  EXPECT_EQ(window.value, windowBefore);
  EXPECT_EQ(Say("increase brightness by 1e400 percent"), Wrapped("Brightness increased by 5%"));
  EXPECT_NEAR(brightness.value, before + 0.05f * (brightness.max - brightness.min), 1e-5f);

  // The scheme's renders have no quality slider: said, not a null access.
  ASSERT_EQ(render.GetFloatUniform("Quality"), nullptr);
  EXPECT_EQ(Say("increase the quality"), Wrapped("Quality is inactive"));
  EXPECT_EQ(Say("set the quality to 1"), Wrapped("Quality is inactive"));
  // A made-up quality slider with a range of 2, so the same phrases can be tried on a render that
  // has one.
  Render::FloatUniform quality;
  quality.name = "Quality";
  quality.min = 0.5f;
  quality.max = 2.5f;
  quality.value = 1.5f;
  // Appending may move the vector's elements, so the brightness reference taken at the top must
  // not be used after this line. The float sliders are looked up by name from here on.
  render.GetFloatVect().push_back(quality);
  EXPECT_EQ(Say("increase the quality"), Wrapped("Quality increased by 5%"));
  // A spoken increase lowers the stored number: 5% of 2 is 0.1, so 1.5 becomes 1.4.
  EXPECT_NEAR(render.GetFloatUniform("Quality")->value, 1.5f - 0.05f * 2.0f, 1e-6f);
  EXPECT_EQ(Say("set the quality to 1"), Wrapped("Quality set to 1"));
  // The spoken value is mirrored between the limits: 0.5 + 2.5 - 1 gives 2.
  EXPECT_FLOAT_EQ(render.GetFloatUniform("Quality")->value, 2.0f) << "spoken quality runs opposite";

  threshold.value = glm::vec2(0.0f, 1.0f);
  EXPECT_EQ(Say("set the lower threshold to 128"), Wrapped("Minimum Threshold set to 128"));
  // Spoken thresholds are values of the 8-bit data and are stored as a share of 255, so 128
  // becomes about 0.502.
  EXPECT_FLOAT_EQ(threshold.value.x, 128.0f / 255.0f);
  // The comparison is exact, and this answer ends in a full stop and a blank, unlike the one for a
  // single channel's threshold.
  EXPECT_EQ(Say("set the upper threshold to 300"), Wrapped("Invalid Maximum Threshold Value. "));
  EXPECT_FLOAT_EQ(threshold.value.y, 1.0f);

  EXPECT_EQ(Say("set channel 2 contrast to 3"), Wrapped("Channel 2 contrast set to 3"));
  EXPECT_FLOAT_EQ(render.GetVec4Uniform("Contrast")->value[1], 3.0f);
  const float opacity = render.GetFloatUniform("Opacity")->value;
  // Opacity is a single number with no channels. The phrase gets an empty answer, not a hint, and
  // the value must not move.
  EXPECT_EQ(Say("set opacity on channel 1 to 0.5"), "");
  EXPECT_EQ(render.GetFloatUniform("Opacity")->value, opacity);
  // Phrases that name a slider but lack the end, the number or the action are answered with an
  // example of a complete command.
  EXPECT_EQ(Say("increase the threshold"), Hint("Increase the lower threshold"));
  EXPECT_EQ(Say("set the contrast"), Hint("Set the contrast to 1.5"));
  EXPECT_EQ(Say("set the window to 3"), Hint("Set the lower window to 45"));
  EXPECT_EQ(Say("brightness"), Hint("Increase the brightness"));

  // The volume action menu in front shows the new values at its next tick.
  auto* menu = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(menu, nullptr);
  if (m_machine->GetProjectBaseState() == menu) {
    // Cleared first, so that a flag found set afterwards can only come from the spoken command.
    menu->SetRebuildRequested(false);
    Say("increase brightness");
    EXPECT_TRUE(menu->IsRebuildRequested());
  } else {
    // Fails openly, because skipping the check would hide that the menu was never tested.
    ADD_FAILURE() << "the volume action menu is not in front";
  }
}

TEST_F(VisualizationVoiceCommandTest, ChannelsMasksAndRenderModes) {
  VoxelProject* project = OpenMain(2);
  RenderSchemes& schemes = *project->GetRenderSchemes();
  Render& render = Current(*project);
  EXPECT_EQ(Say("turn on channel one"), Wrapped("Channel 1 already on"));
  EXPECT_EQ(Say("turn off channel 3"), Wrapped("This project only has 2 channel"));
  EXPECT_EQ(Say("channel 2"), Hint("Turn on channel 2"));
  // Makes sure the channel starts switched on, otherwise the toggle below would turn it on and the
  // expected answers would be reversed.
  ASSERT_TRUE(render.IsChannelEnabled(1));
  EXPECT_EQ(Say("toggle channel 2"), Wrapped("Channel 2 turned off"));
  EXPECT_FALSE(render.IsChannelEnabled(1));
  EXPECT_EQ(Say("turn on channel 2"), Wrapped("Channel 2 turned on"));
  EXPECT_TRUE(render.IsChannelEnabled(1));

  // Mask colours: flag bit 5 follows, bit 2 always set.
  const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  // The project gives out a weak pointer; the shared one locked here keeps the renderer alive for
  // the rest of the test.
  ASSERT_NE(dvr, nullptr);
  // A known starting state, as the number sent to the session packs the mask switches together: 44
  // with the colors on and 12 with them off.
  dvr->SetShowMaskedVoxels(true);
  dvr->SetShowUnmaskedVoxels(false);
  dvr->SetShowMaskColors(false);
  // Drops whatever opening the project and the earlier phrases have sent, so the next check can
  // compare the complete list.
  m_core->GetMultiplayerClient()->ClearSentItems();
  EXPECT_EQ(Say("toggle mask colors"), Wrapped("Mask colors turned on"));
  EXPECT_EQ(Sent("UpdateShowHideMasks"), std::vector<std::string>{std::to_string(4 | 8 | 32)});
  EXPECT_EQ(Say("toggle mask colors"), Wrapped("Mask colors turned off"));
  // The first toggle's message is still in the list, so only the newest one is compared.
  EXPECT_EQ(Sent("UpdateShowHideMasks").back(), std::to_string(4 | 8));
  EXPECT_EQ(Say("mask colors"), Hint("Turn on mask colors"));
  EXPECT_EQ(Say("show the masks"), Wrapped("Mask data turned on"));

  // Render modes.
  ASSERT_EQ(schemes.GetCurrentRenderID(), 0);
  // The mode must really be off before the next phrase, which expects to be told that it already
  // is.
  render.EnableOption("MAXPROJECTION", false, true);
  ASSERT_FALSE(render.IsOptionEnabled("MAXPROJECTION"));
  EXPECT_EQ(Say("disable the maximum projection"), Wrapped("Maximum Projection already disabled"));
  EXPECT_EQ(Say("turn off average"), Wrapped("Average is a default setting and it can't be turned off"));
  EXPECT_EQ(Say("toggle average"), Wrapped("Average is a default setting and it can't be turned off"));
  EXPECT_EQ(Say("absorption"), Hint("Turn on absorption"));
  render.EnableOption("COLORRGB", false, false);
  EXPECT_EQ(Say("enable value map"), Wrapped("Value Map enabled"));
  EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
  EXPECT_TRUE(Current(*project).IsOptionEnabled("COLORMAP"));
  EXPECT_EQ(Say("disable value map"), Wrapped("Value Map disabled"));
  // Switched on just for the depth map phrase and off again after it. The refusal must also leave
  // ZMAP off, not merely say so.
  Current(*project).EnableOption("COLORRGB", true, false);
  EXPECT_EQ(Say("enable depth map"), Wrapped("Depth Map is disabled for multichannel datasets"));
  EXPECT_FALSE(Current(*project).IsOptionEnabled("ZMAP"));
  Current(*project).EnableOption("COLORRGB", false, false);

  // A narration playing: nothing at all.
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
  EXPECT_EQ(Say("enable absorption"), "");
  // The empty answer alone would not prove that the phrase was ignored, so the option itself is
  // checked too.
  EXPECT_FALSE(Current(*project).IsOptionEnabled("EMISSION"));
  // Without this the remaining phrases would be ignored as well.
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);

  // The surface render; the region of interest and cuts come along, and the
  // session hears the variant and the render.
  Current(*project).EnableOption("ROI", true, false);
  // Both options are set on render 0 and looked for on render 1 after the switch, which shows that
  // they were carried over.
  Current(*project).EnableOption("CUT_PLANE", true, false);
  m_core->GetMultiplayerClient()->ClearSentItems();
  EXPECT_EQ(Say("enable surface"), Wrapped("Surface enabled"));
  EXPECT_EQ(schemes.GetCurrentRenderID(), 1);
  EXPECT_TRUE(Current(*project).IsOptionEnabled("ROI"));
  EXPECT_TRUE(Current(*project).IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(Sent("UpdateShaderRenderID"), std::vector<std::string>{"1"});
  // The expected number is read after the switch, so it is the surface render's variant that the
  // session must have been told, and exactly once.
  EXPECT_EQ(Sent("UpdateShaderVariant"), std::vector<std::string>{std::to_string(Current(*project).GetActiveVariant())});
  EXPECT_EQ(Say("enable gradient map"), Wrapped("Gradient Map is disabled in Surface Render Mode"));
  // This mode belongs to render 0, so enabling it from the surface render also has to switch back,
  // again taking the region of interest along.
  EXPECT_EQ(Say("enable maximum projection"), Wrapped("Maximum Projection enabled"));
  EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
  EXPECT_TRUE(Current(*project).IsOptionEnabled("MAXPROJECTION"));
  EXPECT_TRUE(Current(*project).IsOptionEnabled("ROI"));
}

// Follows spoken numbers all the way into the shader program, so a slider that stores the right
// value but hands over the wrong one would be noticed.
TEST_F(VisualizationVoiceCommandTest, TheRendersProgramReceivesTheSpokenValues) {
  VoxelProject* project = OpenMain();
  Render& render = Current(*project);
  EXPECT_EQ(Say("set the brightness to 2"), Wrapped("Brightness set to 2"));
  EXPECT_EQ(Say("set the contrast to 3.5"), Wrapped("Contrast set to 3.5"));
  EXPECT_EQ(Say("set the upper window to 51"), Wrapped("Maximum Window set to 51"));
  // As the volume pass hands the sliders to the render's program.
  VF::Shader* shader = render.GetShader();
  ASSERT_NE(shader, nullptr);
  render.Apply(*shader);
  // Reads a uniform back from the program. OpenGL writes as many floats as the uniform has
  // components, so the buffer holds four, enough for a vec4, and is cut to the requested count
  // afterwards. The fill of -1 stands out if nothing was written.
  const auto read = [&](const char* uniform, int count) {
    std::vector<float> values(4, -1.0f);
    const GLint location = glGetUniformLocation(shader->GetProgram(), uniform);
    // The location is -1 when the linked program has no active uniform of that name, for instance
    // because the shader does not use it.
    EXPECT_NE(location, -1) << uniform;
    if (location != -1) glGetUniformfv(shader->GetProgram(), location, values.data());
    values.resize(static_cast<std::size_t>(count));
    return values;
  };
  EXPECT_NEAR(read("u_brightness", 1)[0], 2.0f, 1e-5f);
  EXPECT_NEAR(read("u_contrast", 1)[0], 3.5f, 1e-6f);
  // 51 of 255 is 0.2, expected in the second component, the window's upper end.
  EXPECT_NEAR(read("u_window", 2)[1], 51.0f / 255.0f, 1e-6f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VisualizationVoiceCommandTest, MasksOnATimeSeriesAreRefusedFirst) {
  // One channel, and a second argument that makes the project a time series.
  OpenMain(1, 2);
  // Complete and incomplete phrases are mixed on purpose: even the bare word gets the refusal and
  // not a hint, so the time series check has to come before the phrase is examined further.
  for (const char* phrase : {"hide the masks", "toggle mask colors", "show masked voxels", "masks"})
    EXPECT_EQ(Say(phrase), Wrapped("Masks are not enabled for timeseries projects")) << phrase;
}

}  // namespace
