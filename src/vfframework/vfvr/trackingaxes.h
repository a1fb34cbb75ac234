#pragma once
// Tracking space of the head-set runtimes (Y up) to room space (Z up):
// (x, y, z) -> (x, -z, y); orientations turned into matrices first.
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/libovrruntime.h"

namespace VF::VR {

inline const glm::mat4& TrackingToRoom() {
  static const glm::mat4 t(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0),
                           glm::vec4(0, 0, 0, 1));
  return t;
}

inline glm::vec3 OvrToRoom(const LibOVR::Vector3f& p) {
  return glm::vec3(TrackingToRoom() * glm::vec4(p.x, p.y, p.z, 1.0f));
}

inline glm::mat4 OvrToRoom(const LibOVR::Quatf& q) {
  return TrackingToRoom() * glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
}

inline bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace VF::VR
