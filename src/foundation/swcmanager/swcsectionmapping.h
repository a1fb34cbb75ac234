#pragma once
// Which section of an imported .hoc file holds a skeleton vertex.
#include <cstdint>

struct SWCSectionMapping {
  std::int64_t vertexId;
  std::int32_t sectionNumber;
};
