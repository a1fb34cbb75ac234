/*
 * Writes and reads a ProofreadSession through one shared member list, so both directions follow
 * the same order.
 */
#include "foundation/countproofreader/proofreadsession.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

// The order here is the stored order. Session deduces as const for writing and as mutable for
// reading.
template <typename Session>
auto Fields(Session& s) {
  return std::tie(s.regionsProofed, s.regionCount, s.additions, s.deletions, s.currentRegion, s.samplingStep,
                  s.originalCount, s.finalCount, s.predictedTotal, s.proofreadTime, s.percentProofed, s.sampleMean,
                  s.sampleStandardDeviation, s.samplingError, s.regionSize, s.boxMin, s.boxMax, s.proofedRegions,
                  s.regions, s.timePerRegion, s.countPerRegion);
}

// Breaks the build when the list and the header's size part ways: 14 four-byte numbers and three
// vec3 make 92, plus 16.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<ProofreadSession&>()))>::value ==
              Codec<ProofreadSession>::k_minEncodedSize);

}  // namespace

void Codec<ProofreadSession>::Write(WriteContext& context, const ProofreadSession& value) {
  WriteFields(context, Fields(value));
}
void Codec<ProofreadSession>::Read(const VF::FileHandle& file, ProofreadSession& value) {
  ReadFields(file, Fields(value));
}

}  // namespace VFSerialisation
