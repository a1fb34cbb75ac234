/*
 * Writes and reads a trace through one shared list of its fields, so the two directions cannot
 * differ in order.
 */
#include "foundation/pointtracemanager/vfserialisationpointtrace.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

using Trace = PointTraceManager::Trace;

template <typename T>
auto Fields(T& trace) {
  return std::tie(trace.name, trace.pointMap);
}

// Stops the build when the field list changes its smallest encoded size and k_minEncodedSize is
// not adjusted with it.
static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<Trace&>()))>::value == Codec<Trace>::k_minEncodedSize);

}  // namespace

void Codec<Trace>::Write(WriteContext& context, const Trace& value) { WriteFields(context, Fields(value)); }
void Codec<Trace>::Read(const VF::FileHandle& file, Trace& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation
