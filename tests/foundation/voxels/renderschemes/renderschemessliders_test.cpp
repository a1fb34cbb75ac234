// Channel sliders without GL: the toggles, what they send, and the native
// thresholds against a float32 numpy model (scripts/native_threshold_model.py).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "support/sessioncore.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "support/narrationplayerprobe.h"

namespace {

using Render = RenderSchemes::Render;

// The channel sliders of the shipped scheme file; `log` makes brightness
// and the RGBA thresholds log-scaled as there, else linear.
Render ChannelRender(bool log = true) {
  // "Brightness" and "Contrast" each name a float slider and a vector one, so a lookup needs the
  // getter of the right type. The fourth channel's name holds two spaces, and lookups must spell
  // it that way.
  Render render("Channels", "f", "v", "");
  auto f = [&](const char* name, const char* uniform, float value, float min, float max, bool logScale) {
    Render::FloatUniform s;
    s.name = name;
    s.uniform = uniform;
    s.value = value;
    s.min = min;
    s.max = max;
    s.logScale = logScale;
    render.m_floatUniforms.push_back(s);
  };
  f("Brightness", "u_brightness", 0, -19, 3, log);
  f("Brightness  Ch. 4", "u_brightness4", -19, -19, 3, log);
  f("Contrast", "u_contrast", 1, 0.01f, 10, false);
  Render::Vec3Uniform b3;
  b3.name = "Brightness";
  b3.uniform = "u_brightnessRGB";
  b3.min = glm::vec3(-19);
  b3.max = glm::vec3(3);
  b3.logScale = log;
  render.m_vec3Uniforms.push_back(b3);
  auto v2 = [&](const char* name, const char* uniform, glm::vec2 value) {
    Render::Vec2Uniform s;
    s.name = name;
    s.uniform = uniform;
    s.value = value;
    s.max = glm::vec2(1);
    render.m_vec2Uniforms.push_back(s);
  };
  v2("Threshold", "u_threshold", {0, 1});
  v2("Window", "u_window", {0, 1});
  auto v4 = [&](const char* name, const char* uniform, glm::vec4 value, glm::vec4 min, glm::vec4 max, bool logUnit) {
    Render::Vec4Uniform s;
    s.name = name;
    s.uniform = uniform;
    s.value = value;
    s.min = min;
    s.max = max;
    s.logScale = logUnit;
    s.unit = logUnit;
    render.m_vec4Uniforms.push_back(s);
  };
  v4("Contrast", "u_contrastRGBA", glm::vec4(1), glm::vec4(0.01f), glm::vec4(10), false);
  v4("RGBA Threshold Low", "u_thresholdLow", glm::vec4(-4), glm::vec4(-4), glm::vec4(0), log);
  v4("RGBA Threshold High", "u_thresholdHigh", glm::vec4(0), glm::vec4(-4), glm::vec4(0), log);
  v4("RGBA Window Low", "u_windowLow", glm::vec4(0), glm::vec4(0), glm::vec4(1), false);
  v4("RGBA Window High", "u_windowHigh", glm::vec4(1), glm::vec4(0), glm::vec4(1), false);
  // Variants without programs: with and without "COLORRGB".
  Render::Option rgb{"COLORRGB", "", "", "COLORRGB", "", ""};
  render.m_options = {rgb};
  // Variant 0 has no options and variant 1 holds COLORRGB; SetColorRGB picks between them by
  // index, so their order matters.
  render.m_variants.resize(2);
  render.m_variants[1].options["COLORRGB"] = rgb;
  // The low threshold's minimum, so that switching a channel's threshold on before anything was
  // saved brings back -4.
  render.m_savedThresholdLow = glm::vec4(-4);
  return render;
}

void SetColorRGB(Render& render, bool on) { render.m_activeVariant = on ? 1 : 0; }

template <typename T>
Json::Value Floats(const T& value) {
  Json::Value list(Json::arrayValue);
  if constexpr (std::is_same_v<T, float>) {
    list.append(value);
  } else {
    for (int i = 0; i < T::length(); ++i) list.append(value[i]);
  }
  return list;
}

// Appends to `out`, so one call per slider type builds a single list; `type` then tells apart
// sliders that share a name, such as the float and the vec3 Brightness.
template <typename T>
void Describe(const std::vector<Render::SliderUniform<T>>& sliders, const char* type, Json::Value& out) {
  for (const auto& s : sliders) {
    Json::Value e;
    e["type"] = type;
    e["name"] = s.name;
    e["value"] = Floats(s.value);
    e["min"] = Floats(s.min);
    e["max"] = Floats(s.max);
    e["logScale"] = s.logScale;
    e["unit"] = s.unit;
    out.append(e);
  }
}

// Feeds the cases to the script's standard input through a file and parses what it prints.
// Failures here are only EXPECTs, so a null value can come back; the caller has to check the size
// before it reads results.
Json::Value RunModel(const Json::Value& cases) {
  const std::string input = Json::writeString(Json::StreamWriterBuilder(), cases);
  TestSupport::TempDir dir;
  const std::string file = (dir.Path() / "cases.json").string();
  FILE* out = fopen(file.c_str(), "wb");
  fwrite(input.data(), 1, input.size(), out);
  fclose(out);
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                              "/native_threshold_model.py < " + TestSupport::ShellQuote(file);
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  Json::Value result;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(output.data(), output.data() + output.size(), &result, &errors)) << output;
  return result;
}

// A non-finite value ends only this helper, and the calling loop goes on. The allowance is
// relative with an absolute floor: 2.01e-4 at an expected 1, and 1e-6 at 0, where a purely
// relative one would demand equality.
void ExpectClose(float actual, const Json::Value& expected, const std::string& where) {
  const double e = expected.asDouble();
  ASSERT_TRUE(std::isfinite(actual)) << where;
  // powf with an exponent up to 1/0.01 magnifies a last-bit difference of
  // expf between the two libraries a hundredfold.
  EXPECT_NEAR(actual, e, 1e-6 + 2e-4 * std::fabs(e)) << where;
}

// Five fixed cases come first, then 24 drawn ones; the model answers them all in one run, matched
// by index. It is fed the sliders as drawn, so no expected number depends on what the library's
// distributions yield.
TEST(ChannelSliders, NativeThresholdsMatchFloat32Model) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> logBrightness(-6.0f, 2.0f);
  std::uniform_real_distribution<float> contrast(0.05f, 4.0f);

  std::vector<Render> renders;
  // The documented case: everything neutral gives (1/65535, 1).
  renders.push_back(ChannelRender(true));
  // Brightness switched off and the smallest contrast: beyond float range.
  {
    Render r = ChannelRender(true);
    r.GetFloatUniform("Brightness")->value = -19;
    r.GetFloatUniform("Contrast")->value = 0.01f;
    renders.push_back(r);
  }
  // Linear sliders with brightness and contrast 0, and negative ones.
  for (const float bad : {0.0f, -0.5f}) {
    Render r = ChannelRender(false);
    r.GetFloatUniform("Brightness")->value = bad;
    // The bad brightness sits in y and the bad contrast in z, so each meets an ordinary partner:
    // contrast 1 in y, brightness 0.5 in z.
    r.GetVec3Uniform("Brightness")->value = glm::vec3(1, bad, 0.5f);
    r.GetFloatUniform("Brightness  Ch. 4")->value = 0.5f;
    r.GetVec4Uniform("Contrast")->value = glm::vec4(1, 1, bad, 2);
    r.GetVec4Uniform("RGBA Threshold High")->value = glm::vec4(1);
    renders.push_back(r);
  }
  // An inverted window and an empty one.
  {
    Render r = ChannelRender(false);
    r.GetVec2Uniform("Window")->value = glm::vec2(0.8f, 0.2f);
    r.GetVec4Uniform("RGBA Window Low")->value = glm::vec4(0.3f);
    r.GetVec4Uniform("RGBA Window High")->value = glm::vec4(0.3f, 1, 1, 1);
    renders.push_back(r);
  }
  for (int i = 0; i < 24; ++i) {
    // The scale alternates and COLORRGB is on for each third case, so all four combinations occur:
    // log with COLORRGB at 0, 6, 12 and 18, linear with it at 3, 9, 15 and 21.
    const bool log = i % 2 == 0;
    Render r = ChannelRender(log);
    r.GetFloatUniform("Brightness")->value = log ? logBrightness(random) : unit(random) * 3;
    r.GetFloatUniform("Brightness  Ch. 4")->value = log ? logBrightness(random) : unit(random) * 3;
    r.GetVec3Uniform("Brightness")->value =
        log ? glm::vec3(logBrightness(random), logBrightness(random), logBrightness(random))
            : glm::vec3(unit(random), unit(random), unit(random)) * 3.0f;
    r.GetFloatUniform("Contrast")->value = contrast(random);
    r.GetVec4Uniform("Contrast")->value = glm::vec4(contrast(random), contrast(random), contrast(random), contrast(random));
    // The high end is the low end plus a non-negative amount, so drawn ranges are never inverted:
    // draws of 0.6 and 0.4 give 0.3 to 0.5.
    const float t0 = unit(random) * 0.5f;
    r.GetVec2Uniform("Threshold")->value = glm::vec2(t0, t0 + unit(random) * 0.5f);
    const float w0 = unit(random) * 0.5f;
    r.GetVec2Uniform("Window")->value = glm::vec2(w0, w0 + unit(random) * 0.5f);
    auto quad = [&](float scale, float offset) {
      return glm::vec4(unit(random), unit(random), unit(random), unit(random)) * scale + offset;
    };
    // Low and high come from ranges that at most touch, -4 to -2 and -2 to 0 in log scale, 0 to
    // 0.4 and 0.6 to 1 in linear, so each channel stays ordered.
    r.GetVec4Uniform("RGBA Threshold Low")->value = log ? quad(2, -4) : quad(0.4f, 0);
    r.GetVec4Uniform("RGBA Threshold High")->value = log ? quad(2, -2) : quad(0.4f, 0.6f);
    r.GetVec4Uniform("RGBA Window Low")->value = quad(0.3f, 0);
    r.GetVec4Uniform("RGBA Window High")->value = quad(0.3f, 0.7f);
    SetColorRGB(r, i % 3 == 0);
    renders.push_back(r);
  }

  Json::Value cases(Json::arrayValue);
  for (const Render& r : renders) {
    Json::Value sliders(Json::arrayValue);
    Describe(r.m_floatUniforms, "float", sliders);
    Describe(r.m_vec2Uniforms, "vec2", sliders);
    Describe(r.m_vec3Uniforms, "vec3", sliders);
    Describe(r.m_vec4Uniforms, "vec4", sliders);
    Json::Value c;
    // The case holds nothing but sliders, so the model cannot know which variant is active; the
    // comparison thereby also demands that COLORRGB does not change the native thresholds.
    c["sliders"] = sliders;
    cases.append(c);
  }
  const Json::Value model = RunModel(cases);
  ASSERT_EQ(model.size(), renders.size());

  for (std::size_t k = 0; k < renders.size(); ++k) {
    Render& r = renders[k];
    const Json::Value& m = model[static_cast<int>(k)];
    for (int i = 0; i < 4; ++i) {
      const std::string where = "case " + std::to_string(k) + " channel " + std::to_string(i);
      const glm::vec2 single = r.GetNativeThreshold(i, false);
      ExpectClose(single.x, m["single"][i][0], where + " single low");
      ExpectClose(single.y, m["single"][i][1], where + " single high");
      const glm::vec2 rgba = r.GetNativeThreshold(i, true);
      ExpectClose(rgba.x, m["rgba"][i][0], where + " rgba low");
      ExpectClose(rgba.y, m["rgba"][i][1], where + " rgba high");
    }
    // Here n is a number of channels, not an index. The model keys its answers by that count as
    // text, "1" to "4", each a pair of low and high lists.
    for (int n = 1; n <= 4; ++n) {
      const auto [low, high] = r.GetNativeThresholds(n);
      for (int i = 0; i < 4; ++i) {
        const std::string where = "case " + std::to_string(k) + " count " + std::to_string(n) + " channel " +
                                  std::to_string(i);
        const Json::Value& e = m["all"][std::to_string(n)];
        ExpectClose(low[i], e[0][i], where + " low");
        ExpectClose(high[i], e[1][i], where + " high");
        EXPECT_GE(low[i], 0.0f);
        EXPECT_LE(high[i], 1.0f);
      }
    }
  }

  // The documented values, exactly.
  const glm::vec2 neutral = renders[0].GetNativeThreshold(0, false);
  EXPECT_EQ(neutral, glm::vec2(1.0f / 65535.0f, 1.0f));
  // Case 5 is the first drawn one; a fixed case added above would shift it. With a count of 2, z
  // and w are unused and both their ends read 0, while a count of 1 repeats x in all four
  // channels.
  const auto [low2, high2] = renders[5].GetNativeThresholds(2);
  EXPECT_EQ(low2.z, 0.0f);
  EXPECT_EQ(low2.w, 0.0f);
  EXPECT_EQ(high2.z, 0.0f);
  EXPECT_EQ(high2.w, 0.0f);
  const auto [low1, high1] = renders[5].GetNativeThresholds(1);
  EXPECT_EQ(low1, glm::vec4(low1.x));
  EXPECT_EQ(high1, glm::vec4(high1.x));
}

// The five values differ, so each result shows its source: channel 0 reads the float (1) or, with
// COLORRGB, the vec3's x (2); channels 1 and 2 read y and z in both variants, and channel 3 has a
// slider of its own.
TEST(ChannelSliders, BrightnessSliderOfEachChannel) {
  Render render = ChannelRender();
  render.GetFloatUniform("Brightness")->value = 1.0f;
  render.GetVec3Uniform("Brightness")->value = glm::vec3(2, 3, 4);
  render.GetFloatUniform("Brightness  Ch. 4")->value = 5.0f;
  for (const bool rgb : {false, true}) {
    SCOPED_TRACE(rgb);
    SetColorRGB(render, rgb);
    // GetSliderValues reports what was saved, not the live sliders, so each pass has to save again
    // after the variant changes.
    for (int channel = 0; channel < 4; ++channel) render.SaveSliderValue(channel);
    EXPECT_EQ(render.GetSliderValues(), glm::vec4(rgb ? 2 : 1, 3, 4, 5));
  }
  // Off with COLORRGB off touches the float, not the vec3.
  SetColorRGB(render, false);
  render.ToggleIntensityByChannel(0, false, nullptr);
  EXPECT_EQ(render.GetFloatUniform("Brightness")->value, -19.0f);
  EXPECT_EQ(render.GetVec3Uniform("Brightness")->value.x, 2.0f);
  EXPECT_FALSE(render.IsChannelEnabled(0));
  // Whether a channel is on is read from the slider the active variant uses. Channel 0, just
  // switched off through the float, counts as on again because the vec3's x is still 2.
  SetColorRGB(render, true);
  EXPECT_TRUE(render.IsChannelEnabled(0));
  render.ToggleIntensityByChannel(3, false, nullptr);
  EXPECT_EQ(render.GetFloatUniform("Brightness  Ch. 4")->value, -19.0f);
  EXPECT_FALSE(render.IsChannelEnabled(3));
  // Ordered comparisons with NaN are false, so the check has to ask whether the value lies above
  // the minimum; the negated form, "not at or below it", would report this channel as on.
  render.GetVec3Uniform("Brightness")->value.y = NAN;
  EXPECT_FALSE(render.IsChannelEnabled(1)) << "a value that does not compare counts as off";
}

TEST(ChannelSliders, TogglesRestoreSavedValues) {
  Render render = ChannelRender();
  SetColorRGB(render, true);
  Render::Vec4Uniform* low = render.GetVec4Uniform("RGBA Threshold Low");
  Render::Vec4Uniform* high = render.GetVec4Uniform("RGBA Threshold High");

  // Without a save: brightness comes back as 0, the low threshold as -4.
  render.GetVec3Uniform("Brightness")->value.y = 1.5f;
  low->value.y = -2.0f;
  // Switching off stores nothing: the 1.5 set above is lost, and switching on brings back the
  // saved value, still 0.
  render.ToggleIntensityByChannel(1, false, nullptr);
  render.ToggleIntensityByChannel(1, true, nullptr);
  EXPECT_EQ(render.GetVec3Uniform("Brightness")->value.y, 0.0f);
  render.ToggleThresholdByChannel(1, false);
  EXPECT_EQ(low->value.y, -4.0f);
  EXPECT_EQ(high->value.y, -4.0f);
  render.ToggleThresholdByChannel(1, true);
  EXPECT_EQ(low->value.y, -4.0f);
  EXPECT_EQ(high->value.y, 0.0f);

  // After a save, the saved values; other channels untouched.
  render.GetVec3Uniform("Brightness")->value.y = 1.25f;
  low->value = glm::vec4(-3.5f, -2.5f, -1.5f, -0.5f);
  high->value = glm::vec4(-0.25f);
  // One save takes channel 1's brightness and both its thresholds: 1.25, -2.5 and -0.25. The 2.0
  // set next is never saved, so the toggle returns to 1.25.
  render.SaveSliderValue(1);
  render.GetVec3Uniform("Brightness")->value.y = 2.0f;
  render.ToggleIntensityByChannel(1, false, nullptr);
  EXPECT_FALSE(render.IsChannelEnabled(1));
  render.ToggleIntensityByChannel(1, true, nullptr);
  EXPECT_EQ(render.GetVec3Uniform("Brightness")->value.y, 1.25f);
  render.ToggleThresholdByChannel(1, false);
  EXPECT_EQ(low->value, glm::vec4(-3.5f, -4.0f, -1.5f, -0.5f));
  render.ToggleThresholdByChannel(1, true);
  EXPECT_EQ(low->value, glm::vec4(-3.5f, -2.5f, -1.5f, -0.5f));
  EXPECT_EQ(high->value, glm::vec4(-0.25f));

  render.SetSliderValue(2, 0.75f);
  EXPECT_EQ(render.GetSliderValues().z, 0.75f);
  // Indices outside 0..3 change nothing.
  render.SetSliderValue(4, 9.0f);
  render.ToggleThresholdByChannel(-1, false);
  EXPECT_EQ(render.GetSliderValues().w, 0.0f);
}

// Follows a toggle from the slider to the client and the project. Three toggles share one core,
// first detached, then attached, then during a narration; the counts add up across them, so their
// order matters.
TEST(ChannelSliders, IntensityToggleSendsTheSlidersAndRecomputes) {
  Render render = ChannelRender();
  // More digits than are sent: the text keeps six significant ones, 0.123457, so a receiver gets a
  // rounded value.
  render.GetFloatUniform("Contrast")->value = 0.123456789f;
  TestSupport::SessionCore core;
  VoxelProject project;
  core.SetCurrentProject(&project);
  MultiplayerClient& client = *core.GetMultiplayerClient();

  render.ToggleIntensityByChannel(0, false, &core);
  ASSERT_EQ(client.GetSentShaderUniforms().size(), 1u);
  const std::string& text = client.GetSentShaderUniforms()[0];
  // jsoncpp's default stream writer indents with tabs.
  EXPECT_NE(text.find("\n\t\""), std::string::npos) << text;
  Json::Value sent;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &sent, nullptr));
  // One toggle sends the whole slider set, not just the changed brightness: u_contrast, which it
  // did not touch, is there too. The values travel as strings.
  EXPECT_EQ(sent, render.Serialize());
  EXPECT_EQ(sent["u_brightness"].asString(), "-19");
  EXPECT_EQ(sent["u_contrast"].asString(), "0.123457");
  EXPECT_EQ(project.GetCalls(),
            (std::vector<VoxelProject::Call>{VoxelProject::Call::CreateHistogram, VoxelProject::Call::CalculateColoc}));

  project.SetIsAttached(true);
  render.ToggleIntensityByChannel(0, true, &core);
  EXPECT_EQ(client.GetSentAttachedShaderUniforms().size(), 1u);
  EXPECT_EQ(client.GetSentShaderUniforms().size(), 1u);

  // While a narration plays nothing is sent; the analysis still runs.
  NarrationPlayerProbe::SetState(core.GetNarrationPlayer(), 2);
  render.ToggleIntensityByChannel(0, false, &core);
  EXPECT_EQ(client.GetSentAttachedShaderUniforms().size(), 1u);
  EXPECT_EQ(client.GetSentShaderUniforms().size(), 1u);
  // Two analysis calls for each of the three toggles, 3 x 2 = 6, the one during the narration
  // included.
  EXPECT_EQ(project.GetCalls().size(), 6u);
}

}  // namespace
