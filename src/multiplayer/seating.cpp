#include "multiplayer/seating.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "roommanager/roommanager.h"

namespace {

constexpr float k_seatHeadHeight = 1.1f;
constexpr float k_lowerSeatsFactor = 1.1780972f;   // 3 pi / 8, seats below 5
constexpr float k_upperSeatsFactor = -1.4137167f;  // -0.45 pi, seats 5 and above
constexpr float k_pi = 3.1415927f;
constexpr std::int32_t k_seatedChairCount = 10;
// Seat index 1 to 9 to the chair of the room's list; every other index
// shares chair 2 with the local user.
constexpr std::array<int, 9> k_seatChairs{8, 6, 9, 5, 7, 4, 0, 3, 1};
constexpr int k_sharedChair = 2;

// The rotation by `yaw` about +z (x turns towards y).
glm::mat4 TurnAboutUp(float yaw) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  glm::mat4 r(1.0f);
  r[0][0] = c;
  r[0][1] = s;
  r[1][0] = -s;
  r[1][1] = c;
  return r;
}

float YawOf(std::int32_t seat, const glm::vec3& position) {
  const glm::vec3 target = GetSeatTarget();
  const float dx = target.x - position.x;
  const float dy = target.y - position.y;
  const float distance = std::sqrt(dy * dy + dx * dx);
  // Only a seat standing exactly at the target point has no direction; it
  // turns by the offset alone rather than by NaN.
  const float c = distance > 0.0f ? dx / distance : 0.0f;
  const float factor = seat < 5 ? k_lowerSeatsFactor : k_upperSeatsFactor;
  const float offset = seat <= 5 ? k_pi : 0.0f;
  return c * factor + offset;
}

}  // namespace

glm::vec3 GetSeatTarget() { return {0.0f, -0.9f, 1.3f}; }

std::int32_t SeatIndex(std::int32_t remoteSlot, std::int32_t localSlot) {
  return localSlot < remoteSlot ? remoteSlot - 1 : remoteSlot;
}

glm::vec3 SeatPosition(std::int32_t seatIndex, const RoomManager* room) {
  if (room == nullptr || room->GetChairCount() != k_seatedChairCount) return glm::vec3(0.0f);
  const int chair = seatIndex >= 1 && seatIndex <= 9 ? k_seatChairs[static_cast<std::size_t>(seatIndex - 1)]
                                                     : k_sharedChair;
  const std::vector<glm::mat4> chairs = room->GetChairTransforms();
  if (static_cast<std::size_t>(chair) >= chairs.size()) return glm::vec3(0.0f);
  const glm::vec4& at = chairs[static_cast<std::size_t>(chair)][3];
  return {at.x, at.y, at.z + k_seatHeadHeight};
}

float SeatYaw(std::int32_t seatIndex, const RoomManager* room) {
  return YawOf(seatIndex, SeatPosition(seatIndex, room));
}

void SeatHeadTransform(glm::mat4& transform, std::int32_t remoteSlot, std::int32_t localSlot,
                       const RoomManager* room) {
  const std::int32_t seat = SeatIndex(remoteSlot, localSlot);
  const glm::vec3 p = SeatPosition(seat, room);
  const glm::mat4 turned = TurnAboutUp(YawOf(seat, p)) * transform;
  for (int c = 0; c < 3; ++c) transform[c] = turned[c];
  transform[3] = glm::vec4(p, 1.0f);
}

void SeatToolTransform(glm::mat4& transform, std::int32_t remoteSlot, std::int32_t localSlot,
                       const RoomManager* room) {
  const std::int32_t seat = SeatIndex(remoteSlot, localSlot);
  const glm::vec3 p = SeatPosition(seat, room);
  glm::mat4 moved(1.0f);
  moved[3] = glm::vec4(p, 1.0f);
  transform = moved * TurnAboutUp(YawOf(seat, p)) * transform;
}
