#pragma once
// Stream form of a whiteboard stroke: 8 int32, then the radius as float;
// 36 bytes.
#include "vfframework/vfserialisation.h"
#include "vrwidgets/whiteboardstroke.h"

namespace VFSerialisation {

template <>
struct Codec<WhiteboardStroke> {
  static constexpr std::size_t k_minEncodedSize = 36;
  VOXMIRA_API static void Write(WriteContext& context, const WhiteboardStroke& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, WhiteboardStroke& value);
};

}  // namespace VFSerialisation
