#include "foundation/swcmanager/swcgenerator.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>

bool Generator::Write(std::ostream& out, const SWCP::Graph& graph) {
  for (const std::string& line : graph.meta) out << "#" << line << "\n";

  // One parent per child: a later edge into a child that already has one is
  // turned, its parent end hung below its child end.
  std::map<std::int64_t, std::int64_t> parents;
  std::map<std::int64_t, std::int64_t> turned;
  for (const SWCP::Edge& edge : graph.edges) {
    if (parents.count(edge.idChild) != 0) {
      turned[edge.idParent] = edge.idChild;
    } else {
      parents[edge.idChild] = edge.idParent;
    }
  }
  // Re-rooting reverses the chain of parents above the turned end up to its
  // old root; reaching the edge's other end means the two were already
  // joined, and the walk stops there.
  for (const auto& [from, to] : turned) {
    std::int64_t current = from;
    std::int64_t carried = to;
    for (;;) {
      const auto found = parents.find(current);
      if (found == parents.end()) {
        parents.emplace(current, carried);
        break;
      }
      if (current == to) {
        m_errors << "Loop detected!" << "\n";
        break;
      }
      const std::int64_t oldParent = found->second;
      found->second = carried;
      carried = current;
      current = oldParent;
    }
  }

  char row[4096];
  for (const SWCP::Vertex& vertex : graph.vertices) {
    const auto found = parents.find(vertex.id);
    const long long parent = found == parents.end() ? -1 : static_cast<long long>(found->second);
    const int length = std::snprintf(row, sizeof row, " %lld %d %.15g %.15g %.15g %.7g %lld\n",
                                     static_cast<long long>(vertex.id), static_cast<int>(vertex.type), vertex.x,
                                     vertex.y, vertex.z, static_cast<double>(vertex.radius), parent);
    out.write(row, length);
  }
  return true;
}

bool Generator::Write(std::string& out, const SWCP::Graph& graph) {
  std::ostringstream text;
  const bool result = Write(text, graph);
  out = text.str();
  return result;
}

bool Generator::WriteToFile(const char* path, const SWCP::Graph& graph) {
  std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    m_errors.clear();
    m_errors << "Error: Can not open file: " << path << "\n";
    return false;
  }
  std::ostringstream text;
  const bool result = Write(text, graph);
  file << text.str();
  return result;
}
