#pragma once
// Onion tracking of objects through time frames. Only the series record is
// here so far; the manager that edits, stores and shares the series builds
// on it.
#include <map>
#include <memory>

#include <glm/vec3.hpp>

class InteractiveObject;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;

class OnionTrackingManager {
 public:
  // One tracked series: at most one point per time frame.
  struct OnionPointSeries {
    std::map<int, glm::vec3> m_framePositions;  // by time frame, ascending
    InteractiveObjectPtr m_grabHandle;          // local scene object; never stored or sent
    glm::ivec3 m_color{0};                      // each 0..255
    bool m_isGrabHandleDirty = true;            // local; never stored or sent
  };
};
