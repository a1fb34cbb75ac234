#include "foundation/swcmanager/hocwriter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/swctypenames.h"

namespace {

const char* const k_fileKind = "HOC";

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  return std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc) == 0 ? std::string() : std::string(text);
}

// Six significant digits in the shortest general form (12.5, 3, 1e-05).
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

HOCWriter::HOCWriter(const SWCP::Graph& graph) : m_graph(graph), m_typeNames(SWCTypeNames::NamesByNumber()) {
  for (SWCP::Vertex& v : m_graph.vertices) m_vertexById[v.id] = &v;
  for (const SWCP::Edge& e : m_graph.edges) {
    if (m_vertexById.count(e.idParent) == 0 || m_vertexById.count(e.idChild) == 0) continue;
    m_neighbours[e.idParent].insert(e.idChild);
    m_neighbours[e.idChild].insert(e.idParent);
  }
  for (const auto& [id, neighbours] : m_neighbours)
    if (neighbours.size() == 1) m_endVertices.push_back(id);
  BuildSections();
}

std::string HOCWriter::Identifier(const std::string& name) {
  if (name.empty()) return "Unknown";
  std::string id;
  if (name[0] >= '0' && name[0] <= '9') id += '_';
  for (const char c : name) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    id += word ? c : '_';
  }
  return id;
}

std::string HOCWriter::GetTypeName(std::int32_t type) const {
  const auto found = m_typeNames.find(type);
  return found == m_typeNames.end() ? std::string("Unknown") : found->second;
}

// A depth-first walk from the end vertices, largest id first. A vertex is
// marked when popped; one popped again (a cycle reaches it twice) is
// skipped, so every vertex lies in one section. A section ends at a branch,
// at a change of type, at an end vertex and wherever the walk does not go
// on directly from the vertex (in a tree only at ends), so the vertex a
// child section hangs from is always its parent's last point. Rings, which
// have no end, start at their smallest id once the ends are used up.
void HOCWriter::BuildSections() {
  for (SWCP::Vertex& v : m_graph.vertices) v.visited = false;
  std::set<std::int64_t> openEnds(m_endVertices.begin(), m_endVertices.end());
  std::vector<std::pair<std::int64_t, std::shared_ptr<HOCSection>>> stack;
  m_sections.clear();
  auto ring = m_neighbours.begin();
  for (;;) {
    std::int64_t start = 0;
    if (!openEnds.empty()) {
      start = *openEnds.rbegin();
      openEnds.erase(std::prev(openEnds.end()));
    } else {
      while (ring != m_neighbours.end() && m_vertexById.at(ring->first)->visited) ++ring;
      if (ring == m_neighbours.end()) break;
      start = ring->first;
    }
    stack.emplace_back(start, nullptr);
    std::shared_ptr<HOCSection> current;
    while (!stack.empty()) {
      auto [id, parent] = std::move(stack.back());
      stack.pop_back();
      SWCP::Vertex& vertex = *m_vertexById.at(id);
      if (vertex.visited) continue;
      vertex.visited = true;
      if (!current) {
        current = std::make_shared<HOCSection>();
        current->type = vertex.type;
        current->parent = parent;
      }
      const std::set<std::int64_t>& neighbours = m_neighbours.at(id);
      std::size_t pushed = 0;
      for (const std::int64_t n : neighbours) {
        if (m_vertexById.at(n)->visited) continue;
        stack.emplace_back(n, current);
        ++pushed;
      }
      const bool typeChange = vertex.type != current->type;
      current->points.push_back(vertex);
      const bool end = openEnds.erase(id) != 0;
      if (typeChange || neighbours.size() > 2 || end || pushed != 1) {
        m_sections.push_back(std::move(current));
        current.reset();
      }
    }
  }
}

bool HOCWriter::Write(const VF::Path& file, const std::string& projectName,
                      const std::map<std::int64_t, std::int64_t>& swcNumbers) {
  VF::FileHandle handle = AnnotationFiles::OpenForWriting(file, k_fileKind);
  if (!handle.Valid()) return false;
  std::string text = "//  \r\n//  Exported from Voxmira:\r\n//  \r\n//    Project = " + projectName +
                     "\r\n//    Export Timestamp = " + UtcNow() + "\r\n//  \r\n\r\n";
  std::set<std::int32_t> types;
  for (const auto& section : m_sections) types.insert(section->type);
  for (const std::int32_t type : types) {
    const std::string name = Identifier(GetTypeName(type));
    text += "objref " + name + "\r\n" + name + " = new SectionList()\r\n";
  }
  text += "create sections[" + std::to_string(m_sections.size()) + "]\r\n\r\n";
  std::map<const HOCSection*, std::size_t> indexOf;
  for (std::size_t i = 0; i < m_sections.size(); ++i) indexOf[m_sections[i].get()] = i;
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    const HOCSection& section = *m_sections[i];
    const std::string index = std::to_string(i);
    text += "access sections[" + index + "]\r\n" + Identifier(GetTypeName(section.type)) + ".append()\r\n";
    if (section.parent)
      text += "connect sections[" + index + "](0), sections[" + std::to_string(indexOf.at(section.parent.get())) +
              "](1)\r\n";
    text += "sections[" + index + "] {\r\n";
    for (const SWCP::Vertex& p : section.points) {
      const auto number = swcNumbers.find(p.id);
      const float diameter = 2.0f * p.radius;
      text += "\tpt3dadd(" + Number(p.x) + ", " + Number(p.y) + ", " + Number(p.z) + ", " +
              Number(static_cast<double>(diameter)) + ") // SWC ID = " +
              std::to_string(number == swcNumbers.end() ? p.id : number->second) + "\r\n";
    }
    text += "}\r\n\r\n";
  }
  return AnnotationFiles::WriteWhole(file, handle, text, k_fileKind);
}
