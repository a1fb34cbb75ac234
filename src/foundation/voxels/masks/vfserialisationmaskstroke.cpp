#include "foundation/voxels/masks/vfserialisationmaskstroke.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

template <typename Stroke>
auto Fields(Stroke& stroke) {
  return std::tie(stroke.position, stroke.radius, stroke.flags, stroke.inverseCubeRotation);
}

static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<MaskStroke&>()))>::value ==
              Codec<MaskStroke>::k_minEncodedSize);

}  // namespace

void Codec<MaskStroke>::Write(WriteContext& context, const MaskStroke& value) { WriteFields(context, Fields(value)); }
void Codec<MaskStroke>::Read(const VF::FileHandle& file, MaskStroke& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
