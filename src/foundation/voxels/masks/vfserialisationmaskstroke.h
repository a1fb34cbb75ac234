#pragma once
// Stream form of a mask stroke: 4 float, the flags as uint32, then the
// 4 x 4 matrix column after column; 84 bytes.
#include "foundation/voxels/masks/maskstroke.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<MaskStroke> {
  static constexpr std::size_t k_minEncodedSize = 84;
  VOXMIRA_API static void Write(WriteContext& context, const MaskStroke& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, MaskStroke& value);
};

}  // namespace VFSerialisation
