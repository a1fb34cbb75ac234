/*
 * Works out one matrix per chair for a table mode and keeps no state between calls. Arrange bounds
 * the count, lets the helper for the mode add its matrices, and sets the flags that say what is to
 * be seen. Each matrix combines a turn about the z axis with a place in its last column.
 */
#include "roommanager/roomseating.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace RoomSeating {

namespace {

constexpr float k_quarterTurn = 1.5707964f;
constexpr float k_halfTurn = 3.1415927f;
constexpr float k_roundStep = 0.5235988f;  // 30 degrees
constexpr float k_roundRadius = 1.3f;
const glm::vec3 k_up(0.0f, 0.0f, 1.0f);

glm::mat4 Turn(const glm::mat4& m, float radians) { return glm::rotate(m, radians, k_up); }

// Replaces the translation column outright, so the turn in the other columns stays and the
// position itself is not rotated.
glm::mat4 At(glm::mat4 m, const glm::vec3& position) {
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

void ConferenceTable(int count, std::vector<glm::mat4>& chairs) {
  const glm::mat4 sideA = Turn(glm::mat4(1.0f), -k_quarterTurn);
  const glm::mat4 sideB = Turn(sideA, k_halfTurn);
  // Side A takes the odd chair: 7 chairs make 4 at y = -1, with x from -2 to 1, and 3 at y = 1.
  const int onSideA = (count + 1) / 2;
  for (int i = 0; i < onSideA; ++i) chairs.push_back(At(sideA, {static_cast<float>(i - 2), -1.0f, 0.0f}));
  for (int i = 0; i < count / 2; ++i) chairs.push_back(At(sideB, {static_cast<float>(i - 2), 1.0f, 0.0f}));
}

void RoundTable(int count, std::vector<glm::mat4>& chairs) {
  for (int i = 0; i < count; ++i) {
    const glm::vec4 p = Turn(glm::mat4(1.0f), static_cast<float>(i) * k_roundStep) *
                        glm::vec4(0.0f, -k_roundRadius, 0.0f, 1.0f);
    // Unit vector from the chair to the centre. For i = 0 the chair is at (0, -1.3, 0) and d is
    // (0, 1, 0), so the rotation built from it is the identity before the last quarter turn.
    const glm::vec3 d = glm::normalize(-glm::vec3(p));
    const glm::mat4 facing(glm::vec4(d.y, -d.x, 0.0f, 0.0f), glm::vec4(d.x, d.y, d.z, 0.0f),
                           glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), p);
    chairs.push_back(Turn(facing, -k_quarterTurn));
  }
}

}  // namespace

int ClampSharedChairCount(std::uint8_t mode, int count) {
  const int most = mode == k_conferenceTable ? k_conferenceChairs : k_roundChairs;
  return std::clamp(count, 0, most);
}

Arrangement Arrange(std::uint8_t mode, int count) {
  Arrangement arrangement;
  const int n = std::clamp(count, 0, k_chairInstances);
  switch (mode) {
    case k_conferenceTable:
      arrangement.conferenceTableVisible = true;
      arrangement.chairsVisible = n != 0;
      ConferenceTable(n, arrangement.chairs);
      break;
    case k_roundTable:
      arrangement.roundTableVisible = true;
      arrangement.chairsVisible = n != 0;
      RoundTable(n, arrangement.chairs);
      break;
    // The count plays no part here: two chairs, half a turn apart, are placed even for 0.
    case k_facingChairs: {
      arrangement.chairsVisible = true;
      const glm::mat4 first = Turn(glm::mat4(1.0f), -k_quarterTurn);
      arrangement.chairs.push_back(At(first, {0.0f, -1.0f, 0.0f}));
      arrangement.chairs.push_back(At(Turn(first, k_halfTurn), {0.0f, 1.0f, 0.0f}));
      break;
    }
    default:
      return arrangement;
  }
  arrangement.changes = true;
  return arrangement;
}

}  // namespace RoomSeating
