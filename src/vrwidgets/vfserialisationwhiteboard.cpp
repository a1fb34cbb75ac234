/*
 * Reads and writes a whiteboard stroke through one shared field list, so both directions keep the
 * same order.
 */
#include "vrwidgets/vfserialisationwhiteboard.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

template <typename Stroke>
auto Fields(Stroke& stroke) {
  return std::tie(stroke.point1, stroke.point2, stroke.color, stroke.radius);
}

// Stops the build when the field list and the declared 36-byte minimum no longer agree.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<WhiteboardStroke&>()))>::value ==
              Codec<WhiteboardStroke>::k_minEncodedSize);

}  // namespace

void Codec<WhiteboardStroke>::Write(WriteContext& context, const WhiteboardStroke& value) {
  WriteFields(context, Fields(value));
}
void Codec<WhiteboardStroke>::Read(const VF::FileHandle& file, WhiteboardStroke& value) {
  ReadFields(file, Fields(value));
}

}  // namespace VFSerialisation
