/*
 * Composes each record key from a family name and decimal numbers, and leaves the experiment part
 * and the length check to AnnotationRecords. The way back is TryKeyNumber, which takes the number
 * out of a full key and reports failure by returning false. The sort order at the end builds on it
 * but turns that false into an exception, so keys have to be screened with TryKeyNumber before a
 * sort.
 */
#include "foundation/swcmanager/swcrecords.h"

#include <cstdlib>
#include <stdexcept>

#include "foundation/annotationrecords/annotationrecords.h"

namespace SWCRecords {

bool VertexKey(const ProjectIO::DBAccessor& database, std::int64_t id, std::string& key) {
  return AnnotationRecords::ExperimentKey(database, "swcVertices::" + std::to_string(id), key);
}

bool EdgeKey(const ProjectIO::DBAccessor& database, const SWCP::Edge& edge, std::string& key) {
  return AnnotationRecords::ExperimentKey(
      database, "edge::" + std::to_string(edge.idParent) + "-" + std::to_string(edge.idChild), key);
}

bool SectionMappingKey(const ProjectIO::DBAccessor& database, std::int64_t vertexId, std::int32_t sectionNumber,
                       std::string& key) {
  return AnnotationRecords::ExperimentKey(
      database, "sectionMapping::" + std::to_string(vertexId) + "-" + std::to_string(sectionNumber), key);
}

bool VertexPrefix(const ProjectIO::DBAccessor& database, std::string& prefix) {
  return AnnotationRecords::FamilyPrefix(database, "swcVertices", prefix);
}
bool EdgePrefix(const ProjectIO::DBAccessor& database, std::string& prefix) {
  return AnnotationRecords::FamilyPrefix(database, "edge", prefix);
}
bool SectionMappingPrefix(const ProjectIO::DBAccessor& database, std::string& prefix) {
  return AnnotationRecords::FamilyPrefix(database, "sectionMapping", prefix);
}
bool LegacyVertexPrefix(const ProjectIO::DBAccessor& database, std::string& prefix) {
  return AnnotationRecords::FamilyPrefix(database, "vertex", prefix);
}

bool TryKeyNumber(const std::string& key, std::int64_t& number) {
  // Searching from the right keeps a "::" inside the experiment name harmless:
  // "a::b::swcVertices::12" gives 12. A key without any "::" is read from its start.
  const std::size_t separator = key.rfind("::");
  const char* piece = key.c_str() + (separator == std::string::npos ? 0 : separator + 2);
  char* end = nullptr;
  const long long value = std::strtoll(piece, &end, 10);
  // strtoll leaves `end` at the start when it finds no digits; this is what tells a missing number
  // from a real 0.
  if (end == piece) return false;
  number = static_cast<std::int64_t>(value);
  return true;
}

}  // namespace SWCRecords

namespace {

std::int64_t KeyNumber(const std::string& key) {
  std::int64_t number = 0;
  if (!SWCRecords::TryKeyNumber(key, number)) throw std::invalid_argument("no number at the end of key " + key);
  return number;
}

}  // namespace

bool KeyNumberLess(const std::pair<std::string, SWCP::Vertex>& a, const std::pair<std::string, SWCP::Vertex>& b) {
  return KeyNumber(a.first) < KeyNumber(b.first);
}
