/*
 * Gathers the counts of the visited regions into a sample, reduces it to mean and deviation, and
 * scales the deviation by Quantile95 into the error of the mean.
 */
#include "foundation/countproofreader/proofreadstatistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

namespace ProofreadStatistics {

double Quantile95(int degrees) {
  if (degrees < 1) return 0.0;
  const boost::math::students_t distribution(static_cast<double>(degrees));
  // Leaves 2.5 percent in each tail; 3 degrees give about 3.18.
  return boost::math::quantile(distribution, 0.975);
}

Figures Compute(const std::map<int, float>& timePerRegion, const std::map<int, int>& countPerRegion,
                int currentRegion, int regionCount, int regionsProofed, bool* missing) {
  if (missing != nullptr) *missing = false;
  std::vector<double> sample;
  for (const auto& [region, time] : timePerRegion) {
    // The negated test also drops a NaN time. The current region needs an entry in timePerRegion
    // to be sampled.
    if (!(time > 0.0f) && region != currentRegion) continue;
    const auto count = countPerRegion.find(region);
    if (count == countPerRegion.end()) {
      if (missing != nullptr) *missing = true;
      sample.push_back(0.0);
      continue;
    }
    sample.push_back(count->second);
  }
  Figures figures;
  if (sample.empty() || regionsProofed <= 0) return figures;
  double sum = 0.0;
  for (const double x : sample) sum += x;
  const double mean = sum / static_cast<double>(sample.size());
  double squares = 0.0;
  for (const double x : sample) squares += (x - mean) * (x - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(sample.size()));
  figures.mean = static_cast<float>(mean);
  figures.standardDeviation = static_cast<float>(deviation);
  if (regionCount >= 2) {
    const double n = regionsProofed;
    // With 4 of 10 regions proofed this is sqrt(6 / 9), about 0.82; with all proofed it is 0. The
    // clamp keeps the root real if n exceeds regionCount.
    const double correction = std::sqrt(std::max(0.0, (regionCount - n) / (regionCount - 1.0)));
    figures.samplingError =
        static_cast<float>(correction * (deviation / std::sqrt(n)) * Quantile95(regionsProofed - 1));
  }
  return figures;
}

}  // namespace ProofreadStatistics
