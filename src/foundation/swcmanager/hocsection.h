#pragma once
// One unbranched piece of a skeleton as a NEURON section: its points in
// order along it and the section it hangs from (a child keeps its parent
// alive).
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/swcmanager/swcgraph.h"

struct HOCSection {
  std::int32_t number = 0;  // from the block header of a read file; 0 when built
  std::int32_t type = 0;
  std::vector<SWCP::Vertex> points;
  std::shared_ptr<HOCSection> parent;
};
