#include "foundation/voxels/masks/vfserialisationmaskstroke.h"

#include <cstring>

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

template <typename Stroke>
auto Fields(Stroke& stroke) {
  return std::tie(stroke.position, stroke.radius, stroke.flags, stroke.inverseCubeRotation);
}

static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<MaskStroke&>()))>::value ==
              Codec<MaskStroke>::k_minEncodedSize);
static_assert(sizeof(glm::vec3) + sizeof(float) + sizeof(std::uint32_t) + sizeof(glm::mat4) ==
              Codec<MaskStroke>::k_minEncodedSize);

}  // namespace

void Codec<MaskStroke>::Write(WriteContext& context, const MaskStroke& value) { WriteFields(context, Fields(value)); }

// A follower decodes whole lists of strokes every frame: a record the stream
// holds in full is taken in one read, in the primitives' byte order. A record
// cut short goes through the field reads, so that the error names the field
// where the stream ends, as it always has.
void Codec<MaskStroke>::Read(const VF::FileHandle& file, MaskStroke& value) {
  const std::size_t start = file.Tell();
  const std::size_t size = file.GetSize();
  char bytes[k_minEncodedSize];
  if (start >= size || size - start < k_minEncodedSize || !file.Read(bytes, sizeof bytes)) {
    file.Seek(start);
    ReadFields(file, Fields(value));
    return;
  }
  std::size_t at = 0;
  std::memcpy(&value.position[0], bytes + at, sizeof(glm::vec3));
  at += sizeof(glm::vec3);
  std::memcpy(&value.radius, bytes + at, sizeof(float));
  at += sizeof(float);
  std::memcpy(&value.flags, bytes + at, sizeof(std::uint32_t));
  at += sizeof(std::uint32_t);
  for (glm::length_t c = 0; c < 4; ++c) {
    std::memcpy(&value.inverseCubeRotation[c][0], bytes + at, sizeof(glm::vec4));
    at += sizeof(glm::vec4);
  }
}

}  // namespace VFSerialisation
