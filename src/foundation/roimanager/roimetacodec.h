#pragma once
// Store form of a saved region: int32 id, then the two corners as three
// float32 each, voxel units; 28 bytes, little-endian, no header. A short
// value throws the primitive's own message.
#include "foundation/roimanager/roimanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<ROIManager::RoiMeta> {
  static constexpr std::size_t k_minEncodedSize = 28;
  static void Write(WriteContext& context, const ROIManager::RoiMeta& value) {
    Codec<std::int32_t>::Write(context, value.id);
    Codec<glm::vec3>::Write(context, value.bb.first);
    Codec<glm::vec3>::Write(context, value.bb.second);
  }
  static void Read(const VF::FileHandle& file, ROIManager::RoiMeta& value) {
    Codec<std::int32_t>::Read(file, value.id);
    Codec<glm::vec3>::Read(file, value.bb.first);
    Codec<glm::vec3>::Read(file, value.bb.second);
  }
};

}  // namespace VFSerialisation
