#pragma once
// A short burst of 20 glowing confetti points thrown from an origin along a
// direction, slowing down and falling. The owner calls Update once per frame
// with the renderer the points go into and drops the burst once Update
// reports it over.
#include <array>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class GeometryRenderer;

class VOXMIRA_API ConfettiBurst {
 public:
  static constexpr int k_particles = 20;

  // The direction is normalised here; each particle gets a random offset
  // (std::rand) of -0.25..0.25 per component, the last one thrown highest.
  ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction);

  // Advances the burst by `dt` seconds, adds the particles still above
  // z -0.5 as glow points and closes them. True once the burst is over: its
  // highest particle has fallen to -0.5 or below, or its position is no
  // longer a number (a zero or non-finite direction or time step), which
  // would otherwise keep the burst alive for ever.
  bool Update(GeometryRenderer& renderer, float dt);

  const glm::vec3& GetOrigin() const { return m_origin; }
  const glm::vec3& GetDirection() const { return m_direction; }
  const std::array<glm::vec3, k_particles>& GetOffsets() const { return m_offsets; }
  float GetTime() const { return m_time; }

 private:
  glm::vec3 m_origin;
  glm::vec3 m_direction;
  std::array<glm::vec3, k_particles> m_offsets{};
  float m_time = 0.0f;
};
