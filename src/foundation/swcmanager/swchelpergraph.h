#pragma once
// The assisted-tracing helper graph: vertices are helper node indices, each
// edge carries its length as a double weight. Kept out of swcmanager.h so
// that the graph library reaches only the sources that walk it.
#include <boost/graph/adjacency_list.hpp>

struct SWCHelperGraph {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, double>>;
  Graph graph;
};
