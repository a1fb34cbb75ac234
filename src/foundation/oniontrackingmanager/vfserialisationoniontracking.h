#pragma once
// Stream form of a tracking series: the colour as 3 int32 first (although it
// is declared after the positions), then the positions as a map from frame
// (int32) to 3 float. The grab handle and its dirty flag are local and never
// written; reading leaves them as they are (a fresh series: no handle,
// dirty). A map of series by id needs nothing more than this.
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<OnionTrackingManager::OnionPointSeries> {
  static constexpr std::size_t k_minEncodedSize = 16;
  VOXMIRA_API static void Write(WriteContext& context, const OnionTrackingManager::OnionPointSeries& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, OnionTrackingManager::OnionPointSeries& value);
};

}  // namespace VFSerialisation
