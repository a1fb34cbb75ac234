/*
 * Draws a dashed pointing ray and finds where it meets the floor at z = 0. The path is straight: a
 * point moves at constant velocity and no gravity is applied. SetRay checks and stores the ray,
 * then Draw steps along it through Advance, which records the crossing, and leaves the result in
 * hitPoint. The dash phase is shared by all rays and moves on with each usable ray drawn.
 */
#include "toolchain/components/teleportarc.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace {

constexpr float k_speed = 6.0f;
constexpr float k_dash = 0.03f;
constexpr float k_phaseRate = 0.1f;
// One dash plus one gap, 0.03 s each. At speed 6 each of them is 0.18 long.
constexpr float k_phaseWrap = 0.06f;
constexpr int k_subSteps = 5;
constexpr float k_width = 0.005f;

// Every ray of the process creeps with the same pattern.
float g_dashPhase = 0.0f;

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

float TeleportArc::GetDashPhase() { return g_dashPhase; }
void TeleportArc::SetDashPhase(float phase) { g_dashPhase = phase; }

void TeleportArc::SetRay(const glm::vec3& from, const glm::vec3& towards) {
  const float length = glm::length(towards);
  // A zero or non-finite direction makes the ray unusable, and Draw then only reports that there
  // is no crossing.
  m_usable = IsFinite(from) && IsFinite(towards) && std::isfinite(length) && length > 0.0f;
  origin = from;
  direction = m_usable ? towards / length : glm::vec3(0.0f);
}

void TeleportArc::Advance(glm::vec3& point, const glm::vec3& velocity, float time, int steps) {
  const glm::vec3 start = point;
  const float s = time / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) point += velocity * s;
  const float z0 = start.z;
  const float z1 = point.z;
  if (z0 > 0.0f && !(z1 > 0.0f)) {
    // The share of the step that lies above the floor: from z = 0.12 to z = -0.06, f = 0.12 / 0.18
    // = 0.67, which puts the hit at z = 0.
    const float f = z0 / (z0 - z1);
    hitPoint = glm::vec3(start.x + (point.x - start.x) * f, start.y + (point.y - start.y) * f, (z1 - z0) * f + z0);
    m_crossed = true;
  }
}

void TeleportArc::Draw(GeometryRenderer& renderer, float seconds) {
  const glm::vec3 noCrossing(k_noCrossing);
  if (!m_usable) {
    hitPoint = noCrossing;
    return;
  }
  m_crossed = false;
  const glm::ivec4 drawn(colour[0], colour[1], colour[2], 255);
  const glm::vec3 velocity = direction * k_speed;
  glm::vec3 point = origin;

  g_dashPhase += seconds * k_phaseRate;
  float firstStep = g_dashPhase;
  if (g_dashPhase > k_phaseWrap) {
    g_dashPhase = 0.0f;
    firstStep = 0.0f;
  } else if (g_dashPhase > k_dash) {
    // Past half a cycle a new dash emerges from the origin. With a phase of 0.05 it covers 0.02 s,
    // or 0.12 in length, and a full gap follows it.
    renderer.AddVertex(point, k_width, drawn);
    Advance(point, velocity, g_dashPhase - k_dash, k_subSteps);
    renderer.AddVertex(point, k_width, drawn);
    renderer.EndLines();
    firstStep = k_dash;
  }
  Advance(point, velocity, firstStep, k_subSteps);

  for (int i = 0; i < k_maxDashes; ++i) {
    const glm::vec3 dashStart = point;
    Advance(point, velocity, k_dash, k_subSteps);
    const glm::vec3 dashEnd = point;
    // A dash that would end below the floor is not drawn, but the Advance before this test has
    // already recorded the crossing.
    if (dashEnd.z < 0.0f) break;
    Advance(point, velocity, k_dash, k_subSteps);
    renderer.AddVertex(dashStart, k_width, drawn);
    renderer.AddVertex(dashEnd, k_width, drawn);
    renderer.EndLines();
  }

  // A ray that starts above the floor and points down keeps the crossing
  // found on it; beyond the dashes' reach none was found in this frame, and
  // an earlier frame's crossing is not where the user points now.
  const bool down = !(origin.z * velocity.z * 100.0f > 0.0f);
  if (!(origin.z > 0.0f && down && m_crossed)) hitPoint = noCrossing;
}
