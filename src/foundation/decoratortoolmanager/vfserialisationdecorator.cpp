/*
 * Writes and reads arrows and boxes through one list of fields per type, so both directions agree
 * on content and order. The Codec methods pass the references tied by Fields to WriteFields or
 * ReadFields, and reading fills the caller's object through them.
 */
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

using Arrow = DecoratorToolManager::Arrow;
using Box = DecoratorToolManager::Box;

// isSelected is left out on purpose: it marks this frame's pick only.
template <typename A>
  requires std::is_same_v<std::remove_const_t<A>, Arrow>
auto Fields(A& arrow) {
  // A is deduced const when writing and plain when reading, so the same tie yields read-only or
  // assignable references.
  return std::tie(arrow.a, arrow.b, arrow.threshold_along, arrow.color, arrow.alternativeColor, arrow.length,
                  arrow.aRadius, arrow.bRadius, arrow.id);
}

template <typename B>
  requires std::is_same_v<std::remove_const_t<B>, Box>
auto Fields(B& box) {
  return std::tie(box.min, box.max, box.color, box.alternativeColor, box.edgeRadius, box.id);
}

// A field added here without the header's size following stops the build.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<Arrow&>()))>::value == Codec<Arrow>::k_minEncodedSize);
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<Box&>()))>::value == Codec<Box>::k_minEncodedSize);

}  // namespace

void Codec<Arrow>::Write(WriteContext& context, const Arrow& value) { WriteFields(context, Fields(value)); }
// isSelected is not in the tie, so it keeps the value it had before the read.
void Codec<Arrow>::Read(const VF::FileHandle& file, Arrow& value) { ReadFields(file, Fields(value)); }
void Codec<Box>::Write(WriteContext& context, const Box& value) { WriteFields(context, Fields(value)); }
void Codec<Box>::Read(const VF::FileHandle& file, Box& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
