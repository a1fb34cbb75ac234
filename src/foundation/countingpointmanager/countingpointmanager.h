#pragma once
// Counting points of one project. Only the point record is here so far; the
// manager that stores, draws and shares the points builds on it.
#include <cstdint>

#include <glm/vec3.hpp>

class CountingPointManager {
 public:
  // One counting point. Its stream form (20 bytes) is the same in the
  // project store, the world state and multiplayer packets.
  struct ColorPoint {
    glm::vec3 position{0.0f};  // centre-relative, physical units in memory
    std::int32_t color = 0;    // colour id
    std::int32_t uniqueID = 0; // identity within the experiment
  };
};
