/*
 * Writes and reads the skeleton records field by field. Edges and section mappings each have one
 * field list that both directions share, so their order cannot drift apart. The vertex is spelled
 * out by hand in Write and Read, and those two must be changed together.
 */
#include "foundation/swcmanager/vfserialisationswc.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

// T is deduced as const for Write and as mutable for Read. The tuple holds references, so
// ReadFields fills the record itself.
template <typename T>
auto EdgeFields(T& edge) {
  return std::tie(edge.idParent, edge.idChild);
}

template <typename T>
auto MappingFields(T& mapping) {
  return std::tie(mapping.vertexId, mapping.sectionNumber);
}

// Stops the build when a field list and its declared size disagree: two int64 make 16 here, an
// int64 and an int32 make 12 below.
static_assert(FieldsMinEncodedSize<decltype(EdgeFields(std::declval<SWCP::Edge&>()))>::value ==
              Codec<SWCP::Edge>::k_minEncodedSize);
static_assert(FieldsMinEncodedSize<decltype(MappingFields(std::declval<SWCSectionMapping&>()))>::value ==
              Codec<SWCSectionMapping>::k_minEncodedSize);

}  // namespace

// The mark is one plain byte, 0 or 1, written and read with the byte
// primitives (not the bool ones) so that a short record names ReadByte.
void Codec<SWCP::Vertex>::Write(WriteContext& context, const SWCP::Vertex& value) {
  // No assertion guards this sequence; it has to add up to k_minEncodedSize: 8 + 3 * 8 + 4 + 1 + 4
  // = 41.
  WriteInt64(context.file, value.id);
  WriteDouble(context.file, value.x);
  WriteDouble(context.file, value.y);
  WriteDouble(context.file, value.z);
  WriteFloat(context.file, value.radius);
  WriteByte(context.file, static_cast<std::uint8_t>(value.visited ? 1 : 0));
  WriteInt(context.file, value.type);
}

void Codec<SWCP::Vertex>::Read(const VF::FileHandle& file, SWCP::Vertex& value) {
  ReadInt64(file, value.id);
  ReadDouble(file, value.x);
  ReadDouble(file, value.y);
  ReadDouble(file, value.z);
  ReadFloat(file, value.radius);
  std::int8_t visited = 0;
  ReadByte(file, visited);
  // Any nonzero byte counts as visited, not just the 1 that Write produces.
  value.visited = visited != 0;
  ReadInt(file, value.type);
}

void Codec<SWCP::Edge>::Write(WriteContext& context, const SWCP::Edge& value) {
  WriteFields(context, EdgeFields(value));
}
void Codec<SWCP::Edge>::Read(const VF::FileHandle& file, SWCP::Edge& value) { ReadFields(file, EdgeFields(value)); }

void Codec<SWCSectionMapping>::Write(WriteContext& context, const SWCSectionMapping& value) {
  WriteFields(context, MappingFields(value));
}
void Codec<SWCSectionMapping>::Read(const VF::FileHandle& file, SWCSectionMapping& value) {
  ReadFields(file, MappingFields(value));
}

}  // namespace VFSerialisation
