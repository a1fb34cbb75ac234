#pragma once
// Stream forms of the measurements: an angle is 10 float (40 bytes), a
// distance anchor 5 float (20 bytes). A distance measurement is stored as a
// vector of anchors, and the list of them as a vector of those vectors.
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<MeasuringToolManager::Anchor> {
  static constexpr std::size_t k_minEncodedSize = 20;
  VOXMIRA_API static void Write(WriteContext& context, const MeasuringToolManager::Anchor& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, MeasuringToolManager::Anchor& value);
};

template <>
struct Codec<MeasuringToolManager::AngleAnchor> {
  static constexpr std::size_t k_minEncodedSize = 40;
  VOXMIRA_API static void Write(WriteContext& context, const MeasuringToolManager::AngleAnchor& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, MeasuringToolManager::AngleAnchor& value);
};

}  // namespace VFSerialisation
