#pragma once
// Stream form of a drawing node: 10 float, the stroke id as uint16, then two
// int32; 50 bytes (no padding, unlike the node in memory).
#include "foundation/drawingmanager/drawingmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<DrawingManager::DrawingNode> {
  static constexpr std::size_t k_minEncodedSize = 50;
  VOXMIRA_API static void Write(WriteContext& context, const DrawingManager::DrawingNode& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, DrawingManager::DrawingNode& value);
};

}  // namespace VFSerialisation
