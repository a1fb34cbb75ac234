/*
 * Writes and reads measuring anchors by handing tuples of member references to WriteFields and
 * ReadFields. Both directions of a type use one Fields overload, so they cannot disagree on its
 * members or their order.
 */
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;

// A is deduced const for Write and mutable for Read; stripping const lets the constraint accept
// both.
template <typename A>
  requires std::is_same_v<std::remove_const_t<A>, Anchor>
auto Fields(A& anchor) {
  return std::tie(anchor.position, anchor.segmentLength, anchor.cumulativeLength);
}

template <typename A>
  requires std::is_same_v<std::remove_const_t<A>, AngleAnchor>
auto Fields(A& angle) {
  return std::tie(angle.position, angle.ref1, angle.ref2, angle.angle);
}

// Adding a float to a field list without raising k_minEncodedSize in the header stops the build
// here.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<Anchor&>()))>::value == Codec<Anchor>::k_minEncodedSize);
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<AngleAnchor&>()))>::value ==
              Codec<AngleAnchor>::k_minEncodedSize);

}  // namespace

void Codec<Anchor>::Write(WriteContext& context, const Anchor& value) { WriteFields(context, Fields(value)); }
void Codec<Anchor>::Read(const VF::FileHandle& file, Anchor& value) { ReadFields(file, Fields(value)); }
void Codec<AngleAnchor>::Write(WriteContext& context, const AngleAnchor& value) { WriteFields(context, Fields(value)); }
void Codec<AngleAnchor>::Read(const VF::FileHandle& file, AngleAnchor& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
