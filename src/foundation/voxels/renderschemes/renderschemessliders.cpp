// The sliders the engine knows by name: switching a channel's brightness or
// colour threshold off and back on, and the "native" thresholds, the lowest
// data value that still shows with the present brightness, contrast and
// window, which the drawing passes hand to their shaders.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <json/writer.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/octree/voxelhost.h"

namespace {

using Render = RenderSchemes::Render;

constexpr float k_brightnessOff = -19.0f;
constexpr float k_thresholdOff = -4.0f;
constexpr int k_channelCount = 4;
// The smallest non-zero step of a 16-bit intensity.
constexpr float k_smallestStep = 1.0f / 65535.0f;
// Brightness and contrast are positive factors; 0 or less would divide by
// zero or raise a negative base to a fractional power. They are raised to
// this floor, which shows the same (nothing below the window top) finitely.
constexpr float k_smallestFactor = 1e-6f;

const char* const k_colorRGB = "COLORRGB";
const char* const k_brightness = "Brightness";
const char* const k_brightnessCh4 = "Brightness  Ch. 4";
const char* const k_contrast = "Contrast";
const char* const k_threshold = "Threshold";
const char* const k_window = "Window";
const char* const k_thresholdLow = "RGBA Threshold Low";
const char* const k_thresholdHigh = "RGBA Threshold High";
const char* const k_windowLow = "RGBA Window Low";
const char* const k_windowHigh = "RGBA Window High";

bool IsChannel(int channel) { return channel >= 0 && channel < k_channelCount; }

// The raw value of the channel's brightness slider: the float "Brightness"
// for channel 0 without "COLORRGB", "Brightness  Ch. 4" for channel 3, else
// a component of the vec3 "Brightness". Null when the render lacks it.
float* ChannelBrightness(Render& render, int channel) {
  if (channel == 0 && !render.IsOptionEnabled(k_colorRGB)) {
    Render::FloatUniform* slider = render.GetFloatUniform(k_brightness);
    return slider != nullptr ? &slider->value : nullptr;
  }
  if (channel > 2) {
    Render::FloatUniform* slider = render.GetFloatUniform(k_brightnessCh4);
    return slider != nullptr ? &slider->value : nullptr;
  }
  Render::Vec3Uniform* slider = render.GetVec3Uniform(k_brightness);
  return slider != nullptr ? &slider->value[channel] : nullptr;
}

// Shader values by name. A render without one of these sliders is read as
// if the slider held its neutral value (factor 1, full range).
float FloatValue(Render& render, const char* name, float neutral) {
  const Render::FloatUniform* slider = render.GetFloatUniform(name);
  return slider != nullptr ? slider->GetShaderValue() : neutral;
}
glm::vec2 Vec2Value(Render& render, const char* name, glm::vec2 neutral) {
  const Render::Vec2Uniform* slider = render.GetVec2Uniform(name);
  return slider != nullptr ? slider->GetShaderValue() : neutral;
}
glm::vec3 Vec3Value(Render& render, const char* name, glm::vec3 neutral) {
  const Render::Vec3Uniform* slider = render.GetVec3Uniform(name);
  return slider != nullptr ? slider->GetShaderValue() : neutral;
}
glm::vec4 Vec4Value(Render& render, const char* name, glm::vec4 neutral) {
  const Render::Vec4Uniform* slider = render.GetVec4Uniform(name);
  return slider != nullptr ? slider->GetShaderValue() : neutral;
}

float Clamp01(float x) { return fminf(fmaxf(x, 0.0f), 1.0f); }

}  // namespace

void Render::SaveSliderValue(int channel) {
  if (!IsChannel(channel)) return;
  if (const float* brightness = ChannelBrightness(*this, channel)) m_sliderValues[channel] = *brightness;
  for (const Vec4Uniform& slider : m_vec4Uniforms) {
    if (slider.name == k_thresholdHigh) m_savedThresholdHigh[channel] = slider.value[channel];
    if (slider.name == k_thresholdLow) m_savedThresholdLow[channel] = slider.value[channel];
  }
}

void Render::SetSliderValue(int index, float value) {
  if (IsChannel(index)) m_sliderValues[index] = value;
}

void Render::ToggleIntensityByChannel(int channel, bool on, Core* core) {
  if (!IsChannel(channel)) return;
  if (float* brightness = ChannelBrightness(*this, channel)) {
    *brightness = on ? m_sliderValues[channel] : k_brightnessOff;
  }
  VoxelHost* host = VoxelHost::Of(core);
  if (host == nullptr) return;

  const Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, Serialize());
  VoxelProject* project = host->CurrentProject();
  if (!host->IsNarrationPlaying()) host->ShareUniforms(text, project != nullptr && host->IsAttached(project));
  if (project != nullptr) host->RecomputeHistogramAndColoc(project);
}

void Render::ToggleThresholdByChannel(int channel, bool on) {
  if (!IsChannel(channel)) return;
  for (Vec4Uniform& slider : m_vec4Uniforms) {
    if (slider.name == k_thresholdHigh) slider.value[channel] = on ? m_savedThresholdHigh[channel] : k_thresholdOff;
    if (slider.name == k_thresholdLow) slider.value[channel] = on ? m_savedThresholdLow[channel] : k_thresholdOff;
  }
}

bool Render::IsChannelEnabled(int channel) {
  if (!IsChannel(channel)) return false;
  const float* brightness = ChannelBrightness(*this, channel);
  if (brightness == nullptr) return false;
  // A NaN compares unequal to everything and counts as off.
  return *brightness < k_brightnessOff || *brightness > k_brightnessOff;
}

glm::vec2 Render::GetNativeThreshold(int channel, bool rgba) {
  if (!IsChannel(channel)) return glm::vec2(0.0f);
  const float cs = FloatValue(*this, k_contrast, 1.0f);
  const glm::vec4 cv = Vec4Value(*this, k_contrast, glm::vec4(1.0f));
  const glm::vec2 t = Vec2Value(*this, k_threshold, glm::vec2(0.0f, 1.0f));
  const float b0 = FloatValue(*this, k_brightness, 1.0f);
  const glm::vec2 w = Vec2Value(*this, k_window, glm::vec2(0.0f, 1.0f));

  float c = cs * cv[channel];
  float loT = t.x;
  float hiT = t.y;
  float loW = w.x;
  float hiW = w.y;
  float b = b0;
  if (rgba) {
    const glm::vec4 tl = Vec4Value(*this, k_thresholdLow, glm::vec4(0.0f));
    const glm::vec4 th = Vec4Value(*this, k_thresholdHigh, glm::vec4(1.0f));
    const glm::vec4 wl = Vec4Value(*this, k_windowLow, glm::vec4(0.0f));
    const glm::vec4 wh = Vec4Value(*this, k_windowHigh, glm::vec4(1.0f));
    hiT = fminf(t.y, th[channel]);
    loT = fminf(fmaxf(t.x, tl[channel]), hiT);
    hiW = fminf(w.y, wh[channel]);
    loW = fminf(fmaxf(w.x, wl[channel]), hiW);
    b = channel == 3 ? b0 * FloatValue(*this, k_brightnessCh4, 1.0f)
                     : b0 * Vec3Value(*this, k_brightness, glm::vec3(1.0f))[channel];
  }
  if (!(b > 0.0f)) b = k_smallestFactor;
  if (!(c > 0.0f)) c = k_smallestFactor;

  const float span = hiW - loW;
  float v = loW;
  if (span != 0.0f) {
    v = loW + span * powf(k_smallestStep / b, 1.0f / c);
    // A value beyond float range means "nothing below the window end shows".
    if (!std::isfinite(v)) v = span > 0.0f ? FLT_MAX : -FLT_MAX;
  }
  return glm::vec2(fmaxf(v, fmaxf(loT, loW)), hiT);
}

bool Render::IsHiddenUpTo(float raw) {
  // As the programs' Intensity takes one channel: the windowed value is
  // zero up to the window's start, and the threshold keeps none below its
  // low end. Both rise with the sample, so its largest decides; the margin
  // covers the programs' rounding, and a filtered sample never passes the
  // largest texel.
  const glm::vec2 t = Vec2Value(*this, k_threshold, glm::vec2(0.0f, 1.0f));
  const glm::vec2 w = Vec2Value(*this, k_window, glm::vec2(0.0f, 1.0f));
  constexpr float k_margin = 1e-4f;
  if (!std::isfinite(raw) || !std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(t.x)) return false;
  if (raw < w.x - k_margin) return true;
  const float windowed = std::clamp((raw - w.x) / std::max(w.y - w.x, 1e-6f), 0.0f, 1.0f);
  return windowed < t.x - k_margin;
}

std::pair<glm::vec4, glm::vec4> Render::GetNativeThresholds(int channelCount) {
  glm::vec4 low(0.0f);
  glm::vec4 high(0.0f);
  if (channelCount == 1) {
    const glm::vec2 pair = GetNativeThreshold(0, false);
    return {glm::vec4(Clamp01(pair.x)), glm::vec4(Clamp01(pair.y))};
  }
  for (int i = 0; i < k_channelCount && i < channelCount; ++i) {
    const glm::vec2 pair = GetNativeThreshold(i, true);
    low[i] = Clamp01(pair.x);
    high[i] = Clamp01(pair.y);
  }
  return {low, high};
}
