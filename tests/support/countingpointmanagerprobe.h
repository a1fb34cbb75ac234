#pragma once
// Test access to the counting points in memory: many points at once,
// without the store writes and announcements of each insertion.
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"

class CountingPointManagerProbe {
 public:
  static void AppendPoints(CountingPointManager& manager, const std::vector<glm::vec3>& positions, int color) {
    for (const glm::vec3& p : positions) {
      CountingPointManager::ColorPoint point;
      point.position = p;
      point.color = color;
      manager.CountPoint(point);
    }
  }
};
