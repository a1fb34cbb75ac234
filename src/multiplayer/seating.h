#pragma once
// Mirror mode seats every other participant at the room's ten-chair table
// while each user's own eye is held at one target point beside the near
// row's middle chair. These functions turn the poses others send into seated
// poses; they keep no state and read the room afresh on every call (frame
// thread). Room coordinates, z up, 32-bit float arithmetic throughout.
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class RoomManager;

// The point where every user's own eye is held: (0, -0.9, 1.3).
VOXMIRA_API glm::vec3 GetSeatTarget();

// The seat of a remote slot once the local user's own slot is closed up
// (signed comparison: a local slot of -1 lowers every slot of 0 and up).
VOXMIRA_API std::int32_t SeatIndex(std::int32_t remoteSlot, std::int32_t localSlot);

// The seated head position of a seat index: its chair's translation raised
// by 1.1, or (0, 0, 0) unless the room reports exactly ten chairs. A chair
// that the count reports but the list lacks also gives (0, 0, 0).
VOXMIRA_API glm::vec3 SeatPosition(std::int32_t seatIndex, const RoomManager* room);

// The turn about +z that faces a seat towards the table.
VOXMIRA_API float SeatYaw(std::int32_t seatIndex, const RoomManager* room);

// A remote head pose on its seat, in place: the orientation is turned by the
// seat's yaw and the translation becomes the seat position (the incoming one
// is discarded).
VOXMIRA_API void SeatHeadTransform(glm::mat4& transform, std::int32_t remoteSlot, std::int32_t localSlot,
                                   const RoomManager* room);

// A hand or tool pose sent relative to the target point, carried to its
// seat in place: translate(seat) x yaw x transform.
VOXMIRA_API void SeatToolTransform(glm::mat4& transform, std::int32_t remoteSlot, std::int32_t localSlot,
                                   const RoomManager* room);
