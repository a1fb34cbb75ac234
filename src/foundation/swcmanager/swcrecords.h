#pragma once
// Keys of a skeleton's records in the project store, each composed as
// "<experiment>::<key>" (refused with one error line when too long for the
// store, the key then empty):
//   vertices          "swcVertices::<id>"
//   edges             "edge::<parent>-<child>" (both ends, in order)
//   section mappings  "sectionMapping::<vertex>-<section>"
//   legacy vertices   "vertex::..." (read and converted, no longer written)
// Numbers are decimal, with "-" when negative.
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/swcmanager/swcgraph.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}

namespace SWCRecords {

VOXMIRA_API bool VertexKey(const ProjectIO::DBAccessor& database, std::int64_t id, std::string& key);
VOXMIRA_API bool EdgeKey(const ProjectIO::DBAccessor& database, const SWCP::Edge& edge, std::string& key);
VOXMIRA_API bool SectionMappingKey(const ProjectIO::DBAccessor& database, std::int64_t vertexId,
                                   std::int32_t sectionNumber, std::string& key);
// Full prefixes of the families: "<experiment>::swcVertices::" and so on.
VOXMIRA_API bool VertexPrefix(const ProjectIO::DBAccessor& database, std::string& prefix);
VOXMIRA_API bool EdgePrefix(const ProjectIO::DBAccessor& database, std::string& prefix);
VOXMIRA_API bool SectionMappingPrefix(const ProjectIO::DBAccessor& database, std::string& prefix);
VOXMIRA_API bool LegacyVertexPrefix(const ProjectIO::DBAccessor& database, std::string& prefix);

// The number a key ends in: its last "::" piece read as a signed 64-bit
// decimal (leading white space, an optional sign, digits up to the first
// non-digit; clamped at the 64-bit limits). False, `number` untouched, when
// the piece begins with no number: a store written by another program may
// hold such a key, and the loader skips its record.
VOXMIRA_API bool TryKeyNumber(const std::string& key, std::int64_t& number);

}  // namespace SWCRecords

// Ascending order of the key numbers of two (full key, vertex) pairs, so that
// vertices come back by id rather than in the store's byte order (where
// "::10" precedes "::9"). Both keys must read (TryKeyNumber): a key that does
// not throws std::invalid_argument.
VOXMIRA_API bool KeyNumberLess(const std::pair<std::string, SWCP::Vertex>& a,
                               const std::pair<std::string, SWCP::Vertex>& b);
