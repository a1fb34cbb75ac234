/*
 * Writes and reads a counting point through one Fields list, so both directions keep the same
 * field order.
 */
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

template <typename Point>
auto Fields(Point& point) {
  return std::tie(point.position, point.color, point.uniqueID);
}

using ColorPoint = CountingPointManager::ColorPoint;
// Fails the build when the fields' smallest encoding, 12 + 4 + 4, stops matching the declared 20
// bytes.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<ColorPoint&>()))>::value ==
              Codec<ColorPoint>::k_minEncodedSize);

}  // namespace

void Codec<ColorPoint>::Write(WriteContext& context, const ColorPoint& value) { WriteFields(context, Fields(value)); }
void Codec<ColorPoint>::Read(const VF::FileHandle& file, ColorPoint& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
