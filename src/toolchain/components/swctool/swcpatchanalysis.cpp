#include "toolchain/components/swctool/swcpatchanalysis.h"

#include <cmath>
#include <limits>
#include <memory>

namespace SWCPatch {

namespace {

constexpr int k_values = 256;
// The highest value a ring level can take: 255 never counts towards one.
constexpr int k_topLevel = 254;

// Value counts of every ring; a 512 x 512 patch never puts more than 2047
// pixels into one ring, so 16 bits hold any count.
using RingCounts = std::array<std::array<std::uint16_t, k_values>, k_rings>;

RingCounts& Rings() {
  thread_local std::unique_ptr<RingCounts> rings = std::make_unique<RingCounts>();
  return *rings;
}

int Level(const std::array<std::uint16_t, k_values>& counts, int n) {
  const int half = n / 2;
  int below = counts[1];
  for (int k = 2; k <= k_topLevel; ++k) {
    below += counts[static_cast<std::size_t>(k)];
    if (below > half) return k;
  }
  return 0;
}

}  // namespace

Result Analyse(const std::uint8_t* pixels, std::size_t stride) {
  Result result;
  // Exact integer sums: 255^4 * 511 * 512^2 stays below 2^64, and the
  // quotient is then the one rounding of the double division.
  std::uint64_t s = 0, sx = 0, sy = 0;
  for (int y = 0; y < k_size; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    std::uint64_t rowSum = 0, rowX = 0;
    for (int x = 0; x < k_size; ++x) {
      const std::uint64_t v = row[x];
      const std::uint64_t w = v * v * v * v;
      rowSum += w;
      rowX += w * static_cast<std::uint64_t>(x);
    }
    s += rowSum;
    sx += rowX;
    sy += rowSum * static_cast<std::uint64_t>(y);
  }
  if (s == 0) return result;
  result.lit = true;
  const double total = static_cast<double>(s);
  result.cx = static_cast<int>(static_cast<double>(sx) / total);
  result.cy = static_cast<int>(static_cast<double>(sy) / total);

  RingCounts& rings = Rings();
  for (auto& ring : rings) ring.fill(0);
  std::array<int, k_rings> sizes{};
  for (int y = 0; y < k_size; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    const int dy = y - result.cy;
    for (int x = 0; x < k_size; ++x) {
      const int dx = x - result.cx;
      // Below 2^24: exact in single precision, like its root's integer part.
      const int r = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
      if (r >= k_rings) continue;
      ++rings[static_cast<std::size_t>(r)][row[x]];
      ++sizes[static_cast<std::size_t>(r)];
    }
  }

  std::array<double, k_rings> weights{};
  double t = 0.0;
  for (int j = 1; j < k_rings; ++j) {
    const int n = sizes[static_cast<std::size_t>(j)];
    if (n / j < 2) continue;
    const int level = Level(rings[static_cast<std::size_t>(j)], n);
    result.levels[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(level);
    const double m = level;
    weights[static_cast<std::size_t>(j)] = m * m * m * m;
    t += j * weights[static_cast<std::size_t>(j)];
  }
  if (t == 0.0) {
    result.estimate = std::numeric_limits<float>::quiet_NaN();
    return result;
  }
  float h = 0.0f;
  for (int j = 1; j < k_rings; ++j) {
    const double cube = static_cast<double>(j) * j * j;
    h += static_cast<float>(cube * (weights[static_cast<std::size_t>(j)] / t));
  }
  result.estimate = std::sqrt(2.0f * h);
  return result;
}

}  // namespace SWCPatch
