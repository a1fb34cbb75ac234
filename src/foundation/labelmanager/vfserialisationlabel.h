#pragma once
// Stream form of a placed label: position (3 float), text (string), scale
// (float); 20 bytes plus the text's length.
#include "foundation/labelmanager/labelmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<LabelManager::PlacedLabelInfo> {
  static constexpr std::size_t k_minEncodedSize = 20;
  VOXMIRA_API static void Write(WriteContext& context, const LabelManager::PlacedLabelInfo& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, LabelManager::PlacedLabelInfo& value);
};

}  // namespace VFSerialisation
