// Render defaults that the creating code writes from a reader's suggestions,
// and the threshold ranges that hosts read back, both in the records of the
// render-setting store: "renders[<slot>]::<render>::<uniform>" holding
// numbers separated by blanks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/projectmeta.h"

namespace {

const char* const k_defaultExperiment = "default";
const char* const k_enabledOptionsKey = "renders::MultipurposeShader::enabledOptions";
const char* const k_opacityKey = "renders::MultipurposeShader::u_opacity";
const char* const k_contrastKey = "renders::MultipurposeShader::u_contrast";
const char* const k_channelContrastsKey = "renders::MultipurposeShader::u_channelContrasts";
const char* const k_thresholdKey = "renders::MultipurposeShader::u_threshold";
const char* const k_selectKey = "renders::MultipurposeShader::u_select";
const char* const k_channelWindowsLowKey = "renders::MultipurposeShader::u_channelWindowsLow";
const char* const k_channelWindowsHighKey = "renders::MultipurposeShader::u_channelWindowsHigh";
const char* const k_channelThresholdsLowKey = "renders::MultipurposeShader::u_channelThresholdsLow";
const char* const k_activeRendererKey = "activeRenderer";

// ln 2: half of the light is absorbed per unit of opacity.
const char* const k_absorptionOpacity = "0.693147";
const char* const k_contrastFiller = "1.0";
// The bottom of the logarithmic window scale.
const char* const k_windowFiller = "-4.0";
constexpr int k_uniformSlots = 4;

// Every blank separates: adjacent blanks give empty pieces and an empty
// text one empty piece, so the slots keep the positions of the text.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

std::string JoinSlots(const std::vector<std::string>& slots) {
  std::string joined;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += slots[i];
  }
  return joined;
}

// The stored value of a threshold uniform as a number; an empty or foreign
// piece (a damaged record) is left out with a warning instead of ending the
// read with the conversion's exception, and so is NaN, which no bound can
// be compared with.
bool ParseThreshold(const std::string& piece, const std::string& key, float& value) {
  try {
    value = std::stof(piece);
  } catch (const std::exception&) {
    Print(1, "The render setting %s holds \"%s\", which is not a single-precision number; it is ignored.",
          key.c_str(), piece.c_str());
    return false;
  }
  return !std::isnan(value);
}

// The sample value of a position x on the logarithmic scale (-4 the bottom
// of the range, 0 its top), in single precision as the renderer computes it.
// No lower clamp: values below -4 give negative samples.
int ThresholdSample(float x, float maximum) {
  constexpr float k_expMinusFour = 0.018315639f;
  constexpr float k_scale = 1.0186573f;  // 1 / (1 - e^-4)
  const float fraction = std::min((std::exp(x) - k_expMinusFour) * k_scale, 1.0f);
  const float sample = fraction * maximum;
  // Only the widest sample types reach the int limits.
  if (sample >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (sample <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(sample));
}

// 2^(8 (d + 1)) - 1 for the integer types. The floating-point types have no
// integer range of their own and the result is an int: they take the
// largest int.
int SampleMaximum(ProjectIO::DataType dataType) {
  switch (dataType) {
    case ProjectIO::UINT8:
      return 255;
    case ProjectIO::UINT16:
      return 65535;
    case ProjectIO::UINT32:
      return 16777215;
    default:
      return std::numeric_limits<int>::max();
  }
}

}  // namespace

void ProjectMeta::ApplyAbsorptionModel() {
  SelectExperiment(k_defaultExperiment);
  m_dbAccessor.PutExperimentValue(k_enabledOptionsKey, std::string("EMISSION "));
  m_dbAccessor.PutExperimentValue(k_opacityKey, std::string(k_absorptionOpacity));
}

void ProjectMeta::ApplyMIPModel() {
  SelectExperiment(k_defaultExperiment);
  m_dbAccessor.PutExperimentValue(k_enabledOptionsKey, std::string("MAXPROJECTION "));
}

void ProjectMeta::ApplyContrastDefaults(const std::string& contrast) {
  SelectExperiment(k_defaultExperiment);
  const std::vector<std::string> pieces = SplitAtBlanks(contrast);
  if (pieces.size() <= 1) {
    m_dbAccessor.PutExperimentValue(k_contrastKey, contrast);
    return;
  }
  std::vector<std::string> slots;
  for (std::size_t i = 0; i < k_uniformSlots; ++i) slots.push_back(i < pieces.size() ? pieces[i] : k_contrastFiller);
  m_dbAccessor.PutExperimentValue(k_channelContrastsKey, JoinSlots(slots));
}

void ProjectMeta::ApplyWindowDefaults(const std::string& window) {
  SelectExperiment(k_defaultExperiment);
  const std::vector<std::string> pieces = SplitAtBlanks(window);
  if (pieces.size() <= 2) {
    m_dbAccessor.PutExperimentValue(k_thresholdKey, pieces[0] + " 0.0");
    m_dbAccessor.PutExperimentValue(k_selectKey, window);
    return;
  }
  // One (low, high) pair per channel; a channel without both keeps the
  // bottom of the scale.
  std::vector<std::string> lows;
  std::vector<std::string> highs;
  for (std::size_t channel = 0; channel < k_uniformSlots; ++channel) {
    const bool paired = 2 * channel + 1 < pieces.size();
    lows.push_back(paired ? pieces[2 * channel] : k_windowFiller);
    highs.push_back(paired ? pieces[2 * channel + 1] : k_windowFiller);
  }
  m_dbAccessor.PutExperimentValue(k_channelWindowsLowKey, JoinSlots(lows));
  m_dbAccessor.PutExperimentValue(k_channelWindowsHighKey, JoinSlots(highs));
  m_dbAccessor.PutExperimentValue(k_channelThresholdsLowKey, JoinSlots(lows));
}

std::vector<glm::ivec2> ProjectMeta::GetThresholds(const std::string& experiment, int renderIndex,
                                                   ProjectIO::DataType dataType, ProjectIO::Channels channels) {
  const std::size_t channelCount = channels > 0 ? static_cast<std::size_t>(channels) : 0;
  std::vector<glm::ivec2> ranges(channelCount, glm::ivec2(0, 0));
  if (!SelectExperiment(experiment)) return ranges;

  const std::string suffix = renderIndex >= 1 ? std::to_string(renderIndex) : std::string();
  const std::string renderName = m_dbAccessor.GetExperimentValue(k_activeRendererKey + suffix, std::string());
  char renderPart[256];
  std::snprintf(renderPart, sizeof(renderPart), "::%s::", renderName.c_str());
  std::vector<std::pair<std::string, std::string>> records;
  m_dbAccessor.GetAllWithPrefix(m_dbAccessor.ComposeKey("renders" + suffix + renderPart), records);

  const int top = SampleMaximum(dataType);
  const auto maximum = static_cast<float>(top);
  for (glm::ivec2& range : ranges) range = glm::ivec2(0, top);

  // Each record only raises lows and lowers highs, so their order does not
  // matter. Records with fewer numbers than slots bound what they hold.
  for (const auto& [key, value] : records) {
    const std::string uniform = key.substr(key.rfind(':') + 1);
    const bool isThreshold = uniform == "u_threshold";
    const bool isChannelLow = uniform == "u_channelThresholdsLow";
    const bool isChannelHigh = uniform == "u_channelThresholdsHigh";
    if (!isThreshold && !isChannelLow && !isChannelHigh) continue;
    const std::vector<std::string> pieces = SplitAtBlanks(value);
    float number = 0.0f;
    if (isThreshold) {
      if (ParseThreshold(pieces[0], key, number)) {
        const int low = ThresholdSample(number, maximum);
        for (glm::ivec2& range : ranges) range.x = std::max(range.x, low);
      }
      if (pieces.size() > 1 && ParseThreshold(pieces[1], key, number)) {
        const int high = ThresholdSample(number, maximum);
        for (glm::ivec2& range : ranges) range.y = std::min(range.y, high);
      }
      continue;
    }
    for (std::size_t c = 0; c < ranges.size() && c < pieces.size() && c < k_uniformSlots; ++c) {
      if (!ParseThreshold(pieces[c], key, number)) continue;
      const int bound = ThresholdSample(number, maximum);
      if (isChannelLow) {
        ranges[c].x = std::max(ranges[c].x, bound);
      } else {
        ranges[c].y = std::min(ranges[c].y, bound);
      }
    }
  }
  return ranges;
}
