#pragma once
// Stand-in: the cloud and network services will replace it.
// Mirror seating of remote users at the room's table, as far as the shell
// asks of it today: the call is recorded and the transform left as it is
// until the room's seats exist.
#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"

class RoomManager;

inline void PlaceUserAtSeat(glm::mat4& /*userTransform*/, int slot, int ownUserId, RoomManager* /*room*/) {
  ShellTrace::AddFormat("PlaceUserAtSeat(%d,%d)", slot, ownUserId);
}
