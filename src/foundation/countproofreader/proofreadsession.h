#pragma once
// The last finished proofreading session of an experiment, as the store
// keeps it under "proofSession" and the counting-point exports print it:
// 92 bytes of counts and figures, then the visited regions, the region
// corners, and the time and count per region.
#include <cstdint>
#include <map>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfserialisation.h"

struct ProofreadSession {
  std::int32_t regionsProofed = 0;  // n
  std::int32_t regionCount = 0;     // N
  std::int32_t additions = 0;       // false negatives
  std::int32_t deletions = 0;       // false positives
  std::int32_t currentRegion = 0;
  std::int32_t samplingStep = 0;
  std::int32_t originalCount = 0;
  std::int32_t finalCount = 0;  // original + additions - deletions
  float predictedTotal = 0.0f;  // N x sample mean
  float proofreadTime = 0.0f;   // seconds, summed over the regions
  float percentProofed = 0.0f;
  float sampleMean = 0.0f;
  float sampleStandardDeviation = 0.0f;
  // Half-width of the 95-percent interval of the mean.
  float samplingError = 0.0f;
  glm::vec3 regionSize{0.0f};
  glm::vec3 boxMin{0.0f};
  glm::vec3 boxMax{0.0f};
  std::vector<std::int32_t> proofedRegions;
  std::vector<glm::vec3> regions;
  std::map<int, float> timePerRegion;
  std::map<int, int> countPerRegion;

  // The exports carry a session only once time was spent on it.
  bool IsPresent() const { return proofreadTime > 0.0f; }
};

namespace VFSerialisation {

template <>
struct Codec<ProofreadSession> {
  // The fixed part and four empty containers.
  static constexpr std::size_t k_minEncodedSize = 92 + 4 * 4;
  VOXMIRA_API static void Write(WriteContext& context, const ProofreadSession& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, ProofreadSession& value);
};

}  // namespace VFSerialisation
