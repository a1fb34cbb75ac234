#pragma once
// Where the chairs of the room stand for a table mode: a pure function of the
// mode and the chair count, so the arrangement can be checked without a GL
// context. Angles are about the world's up axis (+z).
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace RoomSeating {

enum TableMode : std::uint8_t { k_none = 0, k_conferenceTable = 1, k_roundTable = 2, k_facingChairs = 3 };

// Extra instances that the room prepares on every node of the chair model
// (beside the node's own matrix): no arrangement may place more chairs.
constexpr int k_chairInstances = 12;
// What the menus allow: five chairs a side at the conference table, a full
// circle of twelve at the round table.
constexpr int k_conferenceChairs = 10;
constexpr int k_roundChairs = 12;

struct Arrangement {
  // False for mode 0 and unknown modes: tables and chairs stay as they are.
  bool changes = false;
  bool conferenceTableVisible = false;
  bool roundTableVisible = false;
  bool chairsVisible = false;
  std::vector<glm::mat4> chairs;
};

// A count from the session, which the menus of the peer may not have bounded:
// at most what the menus allow for the mode (10 at the conference table, 12
// otherwise), never negative.
int ClampSharedChairCount(std::uint8_t mode, int count);

// The count is taken as 0 when negative and as k_chairInstances when larger:
// the chair model holds no more instances than that.
Arrangement Arrange(std::uint8_t mode, int count);

}  // namespace RoomSeating
