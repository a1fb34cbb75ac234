// The volume histogram from the histogram pass's counters: the display
// histogram with average intensities, an automatic window or threshold for
// the current render (then shared with the other users), or the list of
// intensities present in the data; and the porosity.
#include <algorithm>
#include <cmath>
#include <limits>

#include <json/json.h>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"

namespace {

// The value of a slider's component (between `min` and `max`) whose programs
// receive t, a fraction of the samples' range: the render's "Window" and
// "Threshold" are linear, the channels' thresholds log-scaled within
// 0 ... 1; each takes t in its own scale.
float InSliderScale(float t, float min, float max, bool logScale, bool unit) {
  // The ends are sorted first because std::clamp needs its lower bound not to exceed its upper, so
  // a slider whose min lies above its max still works.
  if (!logScale) return std::clamp(t, std::min(min, max), std::max(min, max));
  // Interpolates between the exponentials of the ends and takes the logarithm back, so t = 0 gives
  // min and t = 1 gives max.
  if (unit) return std::log(std::exp(min) + t * (std::exp(max) - std::exp(min)));
  // The logarithm of zero is minus infinity, so a t of zero or less lands on the slider's min
  // instead.
  return t > 0.0f ? std::log(t) : min;
}

// Applies the scalar version component by component: each has its own min and max, while logScale
// and unit hold for the whole slider.
template <typename T>
T InSliderScale(const RenderSchemes::Render::SliderUniform<T>& slider, const T& t) {
  T value = t;
  for (int i = 0; i < T::length(); ++i) value[i] = InSliderScale(t[i], slider.min[i], slider.max[i], slider.logScale,
                                                                  slider.unit);
  return value;
}

}  // namespace

// Tries each split of the counts into a lower class (indices up to k) and an upper one, scores
// both from their weight, mean and spread, and returns the k with the highest score. Fewer than
// two counts cannot be split and give 0.
int OctreeDriver::GeneralizedHistogramThreshold(const std::vector<double>& counts) {
  const std::size_t n = counts.size();
  if (n < 2) return 0;
  // A tiny floor for weights and variances: it keeps the divisions and logarithms below finite
  // when a class is empty.
  const double f = 1.1754943508222875e-38;
  double total = 0.0;
  for (const double c : counts) total += c;

  const double s = f + total;
  const double nu = 3.4028234663852886e38 + total;
  // Sums at and below k run up from the first count, sums above k down
  // from the last, each accumulated one count at a time.
  std::vector<double> w0(n), m0(n), q0(n), w1(n, 0.0), m1(n, 0.0), q1(n, 0.0);
  double cw = 0.0, cm = 0.0, cq = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    cw += counts[i];
    cm += counts[i] * x;
    cq += counts[i] * x * x;
    w0[i] = cw;
    m0[i] = cm;
    q0[i] = cq;
  }
  cw = cm = cq = 0.0;
  // Index i is added before the sums are stored at i - 1, so entry k covers k + 1 and up, and the
  // last entry stays 0. Counts {2, 0, 3} give w0 = {2, 2, 5} and w1 = {3, 3, 0}.
  for (std::size_t i = n; i-- > 1;) {
    const double x = static_cast<double>(i);
    cw += counts[i];
    cm += counts[i] * x;
    cq += counts[i] * x * x;
    w1[i - 1] = cw;
    m1[i - 1] = cm;
    q1[i - 1] = cq;
  }
  int best = 0;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const double a0 = std::max(f, w0[k]);
    const double a1 = std::max(f, w1[k]);
    const double p0 = a0 / (a0 + a1);
    const double p1 = a1 / (a0 + a1);
    const double mu0 = m0[k] / a0;
    const double mu1 = m1[k] / a1;
    // The sum of squared distances from the class mean, got from the running sums without another
    // pass over the counts.
    const double d0 = q0[k] - a0 * mu0 * mu0;
    const double d1 = q1[k] - a1 * mu1 * mu1;
    // A weighted mean of the fixed variance 484 and the measured d0 / a0. As nu is enormous beside
    // ordinary totals, the fixed value dominates for any class with a real share of the counts.
    const double s0 = std::max(f, (nu * p0 * 484.0 + d0) / (nu * p0 + a0));
    const double s1 = std::max(f, (nu * p1 * 484.0 + d1) / (nu * p1 + a1));
    const double f0 = std::log(a0) * (2.0 * a0 + s) - (std::log(s0) * a0 + d0 / s0);
    const double f1 = std::log(a1) * (2.0 * a1 + s) - (std::log(s1) * a1 + d1 / s1);
    const double score = f0 + f1;
    // Strictly greater, so among equal scores the lowest k wins.
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int>(k);
    }
  }
  return best;
}

// Expects shares that sum to 1, with bin 0 left out and the rest rescaled by 1 - z. With 0.5 in
// bin 0, 0.01 in bin 10, 0.48 in bin 100, 0.01 in bin 200 and a saturation of 0.03 at both ends,
// bins 10 and 200 hold only 0.02 each and are passed over, giving 99 and 100.
glm::ivec2 OctreeDriver::AutomaticWindowBins(const std::vector<double>& histogram, const glm::vec2& saturation) {
  int lo = 0;
  int hi = 255;
  if (histogram.size() < 256) return glm::ivec2(lo, hi);
  const auto value = [&](int b) { return histogram[static_cast<std::size_t>(b)]; };
  const double z = value(0);
  // Everything lies in bin 0: the full range is returned, and the division by 1 - z below is
  // avoided.
  if (z == 1.0) return glm::ivec2(lo, hi);
  double sum = 0.0;
  for (int b = 1; b <= 255; ++b) {
    sum += value(b) / (1.0 - z);
    if (value(b) > 0.0 && sum > saturation.x) {
      lo = b - 1;
      break;
    }
  }
  if (lo < 255) {
    double upper = 0.0;
    for (int b = 255; b > lo; --b) {
      upper += value(b) / (1.0 - z);
      if (value(b) > 0.0 && upper > saturation.y) {
        hi = b;
        break;
      }
    }
  }
  return glm::ivec2(lo, hi);
}

// The values are fractions, not percents. When they add up to 1 or more, the smaller one serves
// both ends: (0.9, 0.3) becomes (0.3, 0.3).
void OctreeDriver::SetAutoWindowSaturatedPercentage(const glm::vec2& saturation) {
  if (saturation.x + saturation.y >= 1.0f) {
    const float both = std::min(saturation.x, saturation.y);
    m_autoWindowSaturation = glm::vec2(both);
  } else {
    m_autoWindowSaturation = saturation;
  }
}

void OctreeDriver::ResetHistogram() {
  const int channels = static_cast<int>(m_project.GetChannelCount());
  // An average of -1 marks a channel the project doesn't have; ProcessHistogramCounters uses the
  // same mark.
  for (int c = 0; c < 4; ++c) m_averageIntensities[c] = c < channels ? 0.0f : -1.0f;
  m_porosity = 0.0f;
  m_histogram.assign(256 * 4, 0.0f);
}

void OctreeDriver::ProcessHistogramCounters(const std::vector<std::uint32_t>& counters) {
  const int bins = m_histogramMode == 3 ? 65536 : 256;
  const int channels = std::max(1, static_cast<int>(m_project.GetChannelCount()));
  const std::size_t n = m_brickVoxelVolume.size();
  // The counters run brick by brick, then channel, then bin, followed by one porosity counter per
  // brick from index o on. With 2 channels of 256 bins, h is 512 and counter 1000 belongs to brick
  // 1, channel 1, bin 232.
  const std::size_t h = static_cast<std::size_t>(channels) * bins;
  const std::size_t o = n * h;
  // Sums in double: a 65,536-bin histogram of many bricks adds millions of
  // small weights.
  std::vector<double> histogram(static_cast<std::size_t>(bins) * 4, 0.0);
  double total[4] = {0.0, 0.0, 0.0, 0.0};
  double porosity = 0.0;
  // With no bricks, or fewer counters than this layout needs, all sums stay zero and the steps
  // below still run, so the mode and flags are reset.
  if (o != 0 && counters.size() >= o + n) {
    for (std::size_t i = 0; i < n; ++i) porosity += static_cast<double>(counters[o + i]) * m_brickVoxelVolume[i];
    for (std::size_t j = 0; j < o; ++j) {
      const std::size_t item = j / h;
      const std::size_t c = (j % h) / static_cast<std::size_t>(bins);
      const std::size_t b = j % static_cast<std::size_t>(bins);
      // Weighting by the brick's voxel volume lets bricks of different resolution add up to
      // volumes rather than sample counts.
      const double value = static_cast<double>(counters[j]) * m_brickVoxelVolume[item];
      histogram[b * 4 + c] += value;
      total[c] += value;
    }
  }
  if (total[0] != 0.0) porosity /= total[0];
  m_porosity = static_cast<float>(porosity);
  // A mask's statistics are made of its voxels per level: the counts as
  // summed, before the display's normalising and stretching below.
  std::vector<float> maskCounts;
  if (m_histogramWithMaskStatistics) maskCounts.assign(histogram.begin(), histogram.begin() + 256 * 4);
  m_analysisBuffer.clear();
  m_brickVoxelVolume.clear();

  VoxelProject* project = m_host != nullptr ? m_host->CurrentProject() : nullptr;
  if (m_histogramMode == 3) {
    m_intensityList.clear();
    // Bin 0 is skipped, so intensity 0 is never listed; only the first channel is looked at.
    for (int b = 1; b < bins; ++b)
      if (histogram[static_cast<std::size_t>(b) * 4] > 0.0) m_intensityList.push_back(static_cast<std::uint16_t>(b));
    m_histogram.assign(histogram.begin(), histogram.end());
    m_histogramMode = 0;
    m_isHistogramReady = false;
    m_createHistogram = false;
    m_isIntensityListReady = true;
    if (project != nullptr) m_host->CreateMeshByIntensity(project);
  } else {
    // Each channel is divided by its own total so that its bins sum to 1; an empty channel stays
    // at zero.
    for (int c = 0; c < channels && c < 4; ++c) {
      if (total[c] == 0.0) continue;
      for (int b = 0; b < 256; ++b) histogram[static_cast<std::size_t>(b) * 4 + c] /= total[c];
    }
    const auto value = [&](int b, int c) { return histogram[static_cast<std::size_t>(b) * 4 + static_cast<std::size_t>(c)]; };
    if (m_histogramMode == 0) {
      for (int c = 0; c < 4; ++c) {
        double average = 0.0;
        // The shares include bin 0, so zero samples pull the average down: half at 0 and half at
        // 200 gives 100.
        for (int b = 1; b < 256; ++b) average += b * value(b, c);
        m_averageIntensities[c] = c < channels ? static_cast<float>(average) : -1.0f;
      }
      m_histogram.resize(histogram.size());
      // Maps a share of 0 to 0 and of 1 to 1 while lifting small ones: 0.01 becomes about 0.15.
      const double stretch = std::log2(101.0);
      for (std::size_t i = 0; i < histogram.size(); ++i)
        m_histogram[i] = static_cast<float>(std::log2(100.0 * histogram[i] + 1.0) / stretch);
      m_isHistogramReady = true;
      m_createHistogram = false;
    } else {
      m_histogram.assign(histogram.begin(), histogram.end());
      // Fractions of the samples' range: fully open where nothing is found.
      glm::vec4 low(0.0f), high(1.0f);
      for (int c = 0; c < channels && c < 4; ++c) {
        const double z = value(0, c);
        if (m_histogramMode == 1) {
          std::vector<double> channel(256);
          for (int b = 0; b < 256; ++b) channel[static_cast<std::size_t>(b)] = value(b, c);
          const glm::ivec2 bins = AutomaticWindowBins(channel, m_autoWindowSaturation);
          low[c] = static_cast<float>(bins.x) / 255.0f;
          high[c] = static_cast<float>(bins.y) / 255.0f;
        } else {
          int a = 0;
          // If all samples are in bin 0 there is nothing to split, and the threshold stays at 0.
          if (z != 1.0) {
            std::vector<double> counts(255);
            for (int b = 1; b <= 255; ++b) counts[static_cast<std::size_t>(b - 1)] = value(b, c);
            a = GeneralizedHistogramThreshold(counts);
          }
          low[c] = static_cast<float>(a) / 255.0f;
        }
      }
      // Copied first, since the member is reset before the sliders are set.
      const int mode = m_histogramMode;
      m_histogramMode = 0;
      m_isHistogramReady = false;
      ApplyAutomaticSliders(mode, low, high, channels);
    }
  }
  // Runs after every mode. Without a host or project the counts are dropped, but the request is
  // still cleared.
  if (m_histogramWithMaskStatistics) {
    if (project != nullptr) m_host->UpdateMaskStatistics(project, m_maskID, maskCounts);
    m_histogramWithMaskStatistics = false;
  }
}

void OctreeDriver::ApplyAutomaticSliders(int mode, const glm::vec4& low, const glm::vec4& high, int channels) {
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (render != nullptr) {
    const bool rgb = render->IsOptionEnabled("COLORRGB");
    // Several channels: the render's own pair stays fully open and each
    // channel's pair takes its part.
    if (mode == 1) {
      if (auto* s = render->GetVec2Uniform("Window"))
        s->value = InSliderScale(*s, channels < 2 ? glm::vec2(low.x, high.x) : glm::vec2(0.0f, 1.0f));
      if (rgb) {
        if (auto* s = render->GetVec4Uniform("RGBA Window Low")) s->value = InSliderScale(*s, low);
        if (auto* s = render->GetVec4Uniform("RGBA Window High")) s->value = InSliderScale(*s, high);
      }
    } else {
      // Only the lower end is computed; the upper end always goes to the top of the range.
      if (auto* s = render->GetVec2Uniform("Threshold"))
        s->value = InSliderScale(*s, channels < 2 ? glm::vec2(low.x, 1.0f) : glm::vec2(0.0f, 1.0f));
      if (rgb) {
        if (auto* s = render->GetVec4Uniform("RGBA Threshold Low")) s->value = InSliderScale(*s, low);
        if (auto* s = render->GetVec4Uniform("RGBA Threshold High")) s->value = InSliderScale(*s, glm::vec4(1.0f));
      }
    }
  }
  if (m_host == nullptr) return;
  m_host->RefreshMaskControls();
  // While a narration plays, the new values stay in this render and are not shared.
  if (m_host->IsNarrationPlaying()) return;
  if (render == nullptr) return;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Serialized after the sliders were written, so the shared text carries their new values.
  const std::string text = Json::writeString(writer, render->Serialize());
  m_host->ShareUniforms(text, m_isAttached);
}
