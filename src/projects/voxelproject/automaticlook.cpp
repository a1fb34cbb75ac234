#include "projects/voxelproject/automaticlook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/glm.hpp>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"

namespace AutomaticLook {
namespace {

// The engine's half-float helper is not exported from the library.
float HalfToFloat(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const float mantissa = static_cast<float>(h & 0x3FF);
  float magnitude = 0.0f;
  if (exponent == 0)
    magnitude = std::ldexp(mantissa, -24);
  else if (exponent == 31)
    magnitude = mantissa == 0.0f ? INFINITY : NAN;
  else
    magnitude = std::ldexp(1024.0f + mantissa, exponent - 25);
  return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// The windows are in the units the volume pass reads: a fraction of the
// integer type's range, or the value itself for floating point samples
// (which reach the pass unscaled); non-finite samples are left out. Each is
// taken from the root block's histogram over 256 bins that span the
// channel's samples from 0 (or, for floating-point samples below 0, the
// smallest) to the largest: bins of the type's whole range would put 12-bit
// CT in 16-bit samples into five. Bin 0 is the background. At most the
// dimmest and the brightest k_saturatedShare of the other samples saturate:
// the window ends at the bin the brightest share reaches, and starts halfway
// between the background and the bin the dimmest share reaches, so that the
// structure holding the dimmest samples is drawn grey rather than black. A
// volume of two structures at full and half value shows both; a CT whose
// tissue fills the top of its range still shows it in greys.
constexpr double k_saturatedShare = 0.005;

// The first and last bins of the window over a histogram of 256 shares.
glm::ivec2 WindowBins(const std::vector<double>& histogram) {
  const double background = histogram[0];
  if (background >= 1.0) return glm::ivec2(0, 255);
  const double rest = 1.0 - background;
  int dimmest = 1;
  double walked = 0.0;
  for (int b = 1; b <= 255; ++b) {
    walked += histogram[static_cast<std::size_t>(b)] / rest;
    if (histogram[static_cast<std::size_t>(b)] > 0.0 && walked > k_saturatedShare) {
      dimmest = b;
      break;
    }
  }
  int brightest = 255;
  walked = 0.0;
  for (int b = 255; b > dimmest; --b) {
    walked += histogram[static_cast<std::size_t>(b)] / rest;
    if (histogram[static_cast<std::size_t>(b)] > 0.0 && walked > k_saturatedShare) {
      brightest = b;
      break;
    }
  }
  return glm::ivec2(dimmest / 2, brightest);
}

std::size_t SampleBytes(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8: return 1;
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT: return 2;
    case ProjectIO::UINT32:
    case ProjectIO::FLOAT: return 4;
    default: return 0;
  }
}

float ValueOf(ProjectIO::DataType type, const std::uint8_t* sample) {
  float v = 0.0f;
  if (type == ProjectIO::UINT8) {
    v = *sample / 255.0f;
  } else if (type == ProjectIO::UINT16) {
    std::uint16_t u;
    std::memcpy(&u, sample, 2);
    v = u / 65535.0f;
  } else if (type == ProjectIO::UINT32) {
    std::uint32_t u;
    std::memcpy(&u, sample, 4);
    v = static_cast<float>(static_cast<double>(u) / 4294967295.0);
  } else if (type == ProjectIO::HALF_FLOAT) {
    std::uint16_t h;
    std::memcpy(&h, sample, 2);
    v = HalfToFloat(h);
  } else {
    std::memcpy(&v, sample, 4);
  }
  return v;
}

// The window of one channel from its 256 bins (counts) over lowest ..
// highest, or 0 .. 1 without samples.
glm::vec2 ChannelWindow(std::vector<double>& histogram, double count, float lowest, float highest) {
  if (count == 0.0) return glm::vec2(0.0f, 1.0f);
  for (double& share : histogram) share /= count;
  const glm::ivec2 bins = WindowBins(histogram);
  const double span = static_cast<double>(highest) - lowest;
  return glm::vec2(static_cast<float>(lowest + span * bins.x / 255.0),
                   static_cast<float>(lowest + span * bins.y / 255.0));
}

// The bin of a sample of value v over lowest .. highest (highest > lowest).
std::size_t BinOf(float v, float lowest, float highest) {
  const double span = static_cast<double>(highest) - lowest;
  return static_cast<std::size_t>(std::min(255.0, std::floor((v - lowest) / span * 255.0)));
}

// 8- and 16-bit samples take one of at most 65536 values: one walk counts
// each value, and the range and the bins follow from the counts, with the
// same arithmetic per value as the walk over samples has per sample. A
// root brick of a small project is the whole volume (16.7 M samples at
// 256^3), where the walks over samples took a still picture's 150 ms.
template <typename Sample>
std::vector<glm::vec2> IntegerWindows(const Raster& root, ProjectIO::DataType type, int channels) {
  constexpr std::size_t k_values = std::size_t(1) << (8 * sizeof(Sample));
  const std::size_t channelCount = static_cast<std::size_t>(channels);
  std::vector<std::uint64_t> counts(k_values * channelCount, 0);
  const glm::ivec3 size = root.GetSize();
  const std::size_t row = static_cast<std::size_t>(std::max(size.x, 0)) * channelCount;
  std::vector<Sample> line(row);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      std::memcpy(line.data(), root.GetScanLinePtr(y, z), row * sizeof(Sample));
      if (channelCount == 1) {
        for (const Sample v : line) ++counts[v];
      } else {
        for (std::size_t i = 0; i < row; i += channelCount)
          for (std::size_t c = 0; c < channelCount; ++c) ++counts[c * k_values + line[i + c]];
      }
    }
  std::vector<glm::vec2> windows(channelCount, glm::vec2(0.0f, 1.0f));
  for (std::size_t c = 0; c < channelCount; ++c) {
    const std::uint64_t* count = counts.data() + c * k_values;
    float lowest = 0.0f;
    float highest = 0.0f;
    for (std::size_t u = 0; u < k_values; ++u)
      if (count[u] != 0) {
        const Sample value = static_cast<Sample>(u);
        const float v = ValueOf(type, reinterpret_cast<const std::uint8_t*>(&value));
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    if (!(highest > lowest)) continue;
    std::vector<double> histogram(256, 0.0);
    double total = 0.0;
    for (std::size_t u = 0; u < k_values; ++u)
      if (count[u] != 0) {
        const Sample value = static_cast<Sample>(u);
        const float v = ValueOf(type, reinterpret_cast<const std::uint8_t*>(&value));
        histogram[BinOf(v, lowest, highest)] += static_cast<double>(count[u]);
        total += static_cast<double>(count[u]);
      }
    windows[c] = ChannelWindow(histogram, total, lowest, highest);
  }
  return windows;
}

}  // namespace

std::vector<glm::vec2> RootBrickWindows(const Raster& root, ProjectIO::DataType type, int channels) {
  std::vector<glm::vec2> windows(static_cast<std::size_t>(std::max(channels, 1)), glm::vec2(0.0f, 1.0f));
  const std::size_t sampleBytes = SampleBytes(type);
  if (root.GetData() == nullptr || sampleBytes == 0 ||
      root.GetBytesPerVoxel() != sampleBytes * static_cast<std::size_t>(channels))
    return windows;
  if (type == ProjectIO::UINT8) return IntegerWindows<std::uint8_t>(root, type, channels);
  if (type == ProjectIO::UINT16) return IntegerWindows<std::uint16_t>(root, type, channels);
  // Two walks over the block: the range, then the bins.
  std::vector<float> lowest(windows.size(), 0.0f);
  std::vector<float> highest(windows.size(), 0.0f);
  root.VisitSamples(channels, sampleBytes, [&](int c, const std::uint8_t* sample) {
    const float v = ValueOf(type, sample);
    if (!std::isfinite(v)) return;
    lowest[static_cast<std::size_t>(c)] = std::min(lowest[static_cast<std::size_t>(c)], v);
    highest[static_cast<std::size_t>(c)] = std::max(highest[static_cast<std::size_t>(c)], v);
  });
  std::vector<std::vector<double>> histograms(windows.size(), std::vector<double>(256, 0.0));
  std::vector<double> counts(windows.size(), 0.0);
  root.VisitSamples(channels, sampleBytes, [&](int c, const std::uint8_t* sample) {
    const std::size_t channel = static_cast<std::size_t>(c);
    const float v = ValueOf(type, sample);
    if (!std::isfinite(v) || !(highest[channel] > lowest[channel])) return;
    histograms[channel][BinOf(v, lowest[channel], highest[channel])] += 1.0;
    counts[channel] += 1.0;
  });
  for (std::size_t c = 0; c < windows.size(); ++c)
    if (counts[c] != 0.0) windows[c] = ChannelWindow(histograms[c], counts[c], lowest[c], highest[c]);
  return windows;
}

std::vector<glm::vec2> ProjectWindows(ProjectIO::Project& project, const Raster& root, int channels) {
  const glm::vec3 window = project.GetDCMWindow();
  const ProjectIO::DataType type = project.GetDataType();
  const float maximum = type == ProjectIO::UINT8 ? 255.0f : type == ProjectIO::UINT16 ? 65535.0f : 0.0f;
  if (channels == 1 && maximum > 0.0f && window.z == maximum && window.y > 0.0f && std::isfinite(window.x) &&
      std::isfinite(window.y)) {
    // The volume pass reads a fraction of the type's range.
    return {glm::vec2(window.x - window.y / 2.0f, window.x + window.y / 2.0f) / maximum};
  }
  return RootBrickWindows(root, type, channels);
}

void ApplyWindows(RenderSchemes& schemes, const std::vector<glm::vec2>& windows) {
  RenderSchemes::Render* render = schemes.GetCurrentRender();
  if (render == nullptr || windows.empty()) return;
  const int channels = std::clamp(static_cast<int>(windows.size()), 1, 4);
  if (channels < 2) {
    if (auto* window = render->GetVec2Uniform("Window")) window->value = windows[0];
    return;
  }
  // Several channels: each windowed by its own slider within a render
  // window that holds them all.
  glm::vec4 low(0.0f);
  glm::vec4 high(1.0f);
  glm::vec2 all(0.0f, 1.0f);
  for (int c = 0; c < channels; ++c) {
    const glm::vec2 window = windows[static_cast<std::size_t>(c)];
    low[c] = window.x;
    high[c] = window.y;
    all = glm::vec2(std::min(all.x, window.x), std::max(all.y, window.y));
  }
  if (auto* window = render->GetVec2Uniform("Window")) window->value = all;
  if (auto* window = render->GetVec4Uniform("RGBA Window Low")) window->value = low;
  if (auto* window = render->GetVec4Uniform("RGBA Window High")) window->value = high;
}

void ApplyDefaultLook(RenderSchemes& schemes, const std::vector<glm::vec2>& windows, DenseVoxelRenderer* renderer) {
  schemes.ActivateRender(0);
  // Palette 0 is the grey ramp.
  schemes.SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes.GetCurrentRender();
  if (render == nullptr) return;
  // The volume render's maximum intensity: the brightest structure along
  // each ray, whatever lies in front of it.
  render->EnableOption("MAXPROJECTION", true, true);
  if (windows.empty()) return;
  const int channels = std::clamp(static_cast<int>(windows.size()), 1, 4);
  // Several channels: each in its colour as a project opened in the room
  // colours them.
  if (channels >= 2) render->EnableOption("COLORRGB", true, false);
  ApplyWindows(schemes, windows);
  if (channels < 2 || renderer == nullptr) return;
  glm::mat4 colours(0.0f);
  const std::array<VoxelProject::Colors, VoxelProject::k_channelSlots> ids =
      VoxelProject::DefaultChannelColours(channels);
  // The column a project gives a channel that is switched on.
  for (int c = 0; c < channels; ++c)
    colours[c] =
        glm::vec4(VoxelProject::k_channelColors[static_cast<std::size_t>(ids[static_cast<std::size_t>(c)])], 1.0f);
  renderer->SetColorMatrix(colours);
}

}  // namespace AutomaticLook
