/*
 * Writes and reads a placed label through one shared field list, so both directions keep the same
 * order.
 */
#include "foundation/labelmanager/vfserialisationlabel.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

template <typename Label>
auto Fields(Label& label) {
  // Ties references: reading fills the label itself, and a const label can still be written.
  // Reordering the members changes the stream.
  return std::tie(label.position, label.text, label.scale);
}

using PlacedLabelInfo = LabelManager::PlacedLabelInfo;
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<PlacedLabelInfo&>()))>::value ==
              Codec<PlacedLabelInfo>::k_minEncodedSize);

}  // namespace

void Codec<PlacedLabelInfo>::Write(WriteContext& context, const PlacedLabelInfo& value) {
  WriteFields(context, Fields(value));
}
void Codec<PlacedLabelInfo>::Read(const VF::FileHandle& file, PlacedLabelInfo& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
