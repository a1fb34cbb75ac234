/*
 * Writes and reads a series through one shared list of member references, so both directions
 * follow the same order.
 */
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

using OnionPointSeries = OnionTrackingManager::OnionPointSeries;

template <typename Series>
auto Fields(Series& series) {
  return std::tie(series.m_color, series.m_framePositions);
}

// The 16 bytes are 12 for the three int32 of the colour and 4 for a map without entries.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<OnionPointSeries&>()))>::value ==
              Codec<OnionPointSeries>::k_minEncodedSize);

}  // namespace

void Codec<OnionPointSeries>::Write(WriteContext& context, const OnionPointSeries& value) {
  WriteFields(context, Fields(value));
}
void Codec<OnionPointSeries>::Read(const VF::FileHandle& file, OnionPointSeries& value) {
  ReadFields(file, Fields(value));
}

}  // namespace VFSerialisation
