#pragma once
// What a proofreading sample says about the whole box: the mean count of
// the visited regions, their spread, and the half-width of the 95-percent
// interval of the mean, with the finite-population correction for a
// sample drawn from N regions. The interval takes Student's t quantile of
// n - 1 degrees of freedom: a fixed multiplier for every small sample
// would be right for one sample size only.
#include <map>

#include "misc/vfexport.h"

namespace ProofreadStatistics {

struct Figures {
  float mean = 0.0f;
  float standardDeviation = 0.0f;  // divided by the sample size
  float samplingError = 0.0f;
};

// The sample: the regions of `timePerRegion` with time above 0, and the
// current region. A sampled region without a count counts 0 (`missing` is
// set). An empty sample, or no region proofed, gives zeros.
VOXMIRA_API Figures Compute(const std::map<int, float>& timePerRegion, const std::map<int, int>& countPerRegion,
                            int currentRegion, int regionCount, int regionsProofed, bool* missing = nullptr);

// The two-sided 95-percent quantile of Student's t with `degrees` degrees
// of freedom; 0 for fewer than one.
VOXMIRA_API double Quantile95(int degrees);

}  // namespace ProofreadStatistics
