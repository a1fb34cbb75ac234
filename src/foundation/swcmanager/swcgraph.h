#pragma once
// The plain-value exchange form of a neuron skeleton: what a parsed SWC
// file, an Imaris filament export or the managed front end hands to the
// skeleton manager as a whole. The graph enforces no invariant: duplicate
// ids, edges naming ids without a vertex and cycles are all representable,
// because the files it comes from allow them. The parent relation lives in
// `edges` alone; `rootIDs` is informative.
#include <cstdint>
#include <string>
#include <vector>

namespace SWCP {

struct Vertex {
  // Leaves every field unset: callers fill them.
  Vertex() = default;
  // SWC column order, not field order.
  Vertex(std::int64_t id_, std::int32_t type_, double x_, double y_, double z_, float radius_)
      : id(id_), x(x_), y(y_), z(z_), radius(radius_), type(type_), visited(false) {}

  std::int64_t id;
  double x, y, z;
  float radius;
  std::int32_t type;
  bool visited;  // proofreading mark
};

struct Edge {
  Edge() = default;
  Edge(std::int64_t parent, std::int64_t child) : idParent(parent), idChild(child) {}

  std::int64_t idParent;
  std::int64_t idChild;
};

struct Graph {
  std::vector<std::int64_t> rootIDs;
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  std::vector<std::string> meta;  // comment lines, without the '#'
};

}  // namespace SWCP
