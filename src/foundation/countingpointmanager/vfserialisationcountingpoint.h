#pragma once
// Stream form of a counting point: position (3 float), colour id (int32),
// unique id (int32); 20 bytes.
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<CountingPointManager::ColorPoint> {
  static constexpr std::size_t k_minEncodedSize = 20;
  VOXMIRA_API static void Write(WriteContext& context, const CountingPointManager::ColorPoint& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, CountingPointManager::ColorPoint& value);
};

}  // namespace VFSerialisation
