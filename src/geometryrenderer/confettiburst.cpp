#include "geometryrenderer/confettiburst.h"

#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "foundation/colorpalette/colorpalette.h"
#include "geometryrenderer/geometryrenderer.h"

namespace {

constexpr float k_particleSize = 0.005f;
constexpr float k_floor = -0.5f;

// Uniform in -0.25..0.25. The scale comes from rand()'s own range: a factor
// fixed for a RAND_MAX of 32767 would throw particles kilometres away where
// RAND_MAX is 2^31 - 1 (glibc).
float RandomOffset() { return static_cast<float>(std::rand() / (RAND_MAX + 1.0) * 0.5 - 0.25); }

}  // namespace

ConfettiBurst::ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction)
    : m_origin(origin), m_direction(glm::normalize(direction)) {
  for (glm::vec3& offset : m_offsets) {
    offset.x = RandomOffset();
    offset.y = RandomOffset();
    offset.z = RandomOffset();
  }
  m_offsets[k_particles - 1].z = 0.25f;
}

bool ConfettiBurst::Update(GeometryRenderer& renderer, float dt) {
  m_time += 0.1f * dt;
  const float speed = std::pow(100.0f, 1.0f - 2.0f * m_time) + 10.0f;
  const float h = 0.2f * m_time;
  const float g = -49.0f * h;
  float lastZ = 0.0f;
  for (int i = 0; i < k_particles; ++i) {
    const glm::vec3 velocity = (m_offsets[i] + m_direction) * speed;
    const float x = m_origin.x + 5.0f * h * velocity.x;
    const float y = m_origin.y + 5.0f * h * velocity.y;
    // Five steps of falling speed, as the burst has always been integrated.
    float w = velocity.z + g;
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k) {
      sum += w;
      w += g;
    }
    const float z = m_origin.z + h * sum;
    if (z > k_floor) {
      const glm::vec3 colour = GetVec3Color(i);
      renderer.AddVertex(glm::vec3(x, y, z), k_particleSize, glm::ivec4(glm::ivec3(colour), 255));
    }
    lastZ = z;
  }
  renderer.EndPoints();
  return !std::isfinite(lastZ) || lastZ <= k_floor;
}
