#pragma once
// The skeleton the file benches share: a random tree of `count` vertices,
// each hanging from one of the 50 before it, types 1 to 4, x walking on in
// steps of up to 2, y spread a hundred times wider.
#include <algorithm>
#include <random>

#include "foundation/swcmanager/swcgraph.h"

namespace BenchSupport {

inline SWCP::Graph RandomNeuron(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> step(-2.0, 2.0);
  SWCP::Graph graph;
  graph.vertices.reserve(static_cast<std::size_t>(count));
  graph.edges.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double x = i == 0 ? 0.0 : graph.vertices[static_cast<std::size_t>(i - 1)].x + step(random);
    graph.vertices.emplace_back(i, 1 + static_cast<int>(random() % 4), x, step(random) * 100.0, step(random), 0.5f);
    if (i > 0) graph.edges.emplace_back(i - 1 - static_cast<int>(random() % std::min(i, 50)), i);
  }
  return graph;
}

}  // namespace BenchSupport
