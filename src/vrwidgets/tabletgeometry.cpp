/*
 * Intersects a controller's ray with the plane of the tablet's screen and measures the point along
 * the screen's two edges. Degenerate input returns a default TabletHit, whose distance of 0 means
 * a miss.
 */
#include "vrwidgets/tabletgeometry.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace TabletGeometry {

namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

TabletHit Intersect(const glm::vec3& origin, const glm::vec3& direction, const glm::mat4& rotation,
                    const glm::vec3& position, float scale, std::int32_t hand) {
  const TabletHit miss;
  if (!Finite(origin) || !Finite(direction) || !Finite(position) || !std::isfinite(scale) || scale <= 0.0f)
    return miss;
  const glm::vec3 d = glm::normalize(direction);
  const glm::vec3 a = glm::normalize(glm::vec3(rotation * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)));
  const glm::vec3 b = glm::normalize(glm::vec3(rotation * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)));
  const glm::vec3 n = glm::normalize(glm::vec3(rotation * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
  if (!Finite(d) || !Finite(a) || !Finite(b) || !Finite(n)) return miss;
  const glm::vec3 screenOrigin = position + scale * (k_screenBorder.x * a + k_screenBorder.z * b);
  const float width = scale * (k_boxSize.x - 2.0f * k_screenBorder.x);
  const float height = scale * (k_boxSize.z - 2.0f * k_screenBorder.z);
  const float margin = scale * 0.5f * k_screenBorder.x;
  const float den = glm::dot(d, n);
  // The ray has to run along the model's +Y axis. The negated test also rejects NaN.
  if (!(den > k_minFacing)) return miss;
  const float t = glm::dot(screenOrigin - origin, n) / den;
  if (!(t >= 0.0f) || !std::isfinite(t)) return miss;
  const glm::vec3 q = origin + t * d;
  const float along = glm::dot(q - screenOrigin, a);
  const float up = glm::dot(q - screenOrigin, b);
  if (!(along > -margin && along < width + margin && up > 0.0f && up < height)) return miss;
  TabletHit hit;
  hit.distance = t;
  // At scale 1 the screen is 0.46 - 0.045 = 0.415 wide, so 0.2075 along gives u = 0. The side
  // margin of 0.01125 lets u reach about 1.054 either way, while v stays within -1 to 1.
  hit.u = 2.0f * along / width - 1.0f;
  hit.v = 2.0f * up / height - 1.0f;
  hit.kind = TabletHit::k_kindScreen;
  hit.hand = hand;
  return hit;
}

}  // namespace TabletGeometry
