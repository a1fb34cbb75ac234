#pragma once
// A skeleton graph as one short line, for comparing whole graphs in tests:
// "roots 1 | v 1 1 0 0 0 1 ; ... | e 1>2 ; ... | m ' soma' ; ...".
#include <cstdio>
#include <string>

#include "foundation/swcmanager/swcgraph.h"

namespace SWCTest {

inline std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

inline std::string GraphText(const SWCP::Graph& graph) {
  std::string text = "roots";
  for (std::int64_t id : graph.rootIDs) text += " " + std::to_string(id);
  text += " | v";
  for (const SWCP::Vertex& v : graph.vertices) {
    text += " " + std::to_string(v.id) + " " + std::to_string(v.type) + " " + Number(v.x) + " " + Number(v.y) + " " +
            Number(v.z) + " " + Number(v.radius) + (v.visited ? " visited" : "") + " ;";
  }
  text += " | e";
  for (const SWCP::Edge& e : graph.edges) text += " " + std::to_string(e.idParent) + ">" + std::to_string(e.idChild);
  text += " | m";
  for (const std::string& m : graph.meta) text += " '" + m + "'";
  return text;
}

}  // namespace SWCTest
