#pragma once
// Test access to the room's chair list, which only the room's frame update
// (with its GL resources) rebuilds: a test sets the count the room reports
// and the list it holds independently of each other; and the display's
// target without the rest of the room.
#include <vector>

#include <glm/mat4x4.hpp>

#include "roommanager/roommanager.h"

class RoomManagerProbe {
 public:
  // The display's target as the room's set-up makes it (that set-up needs
  // the room's models); its pictures then resize it.
  static void InitDisplayTarget(RoomManager& room) { room.m_displayFbo.Init(16, 16, false, true, false, true); }
  static void SetChairs(RoomManager& room, int count, const std::vector<glm::mat4>& chairs) {
    room.m_chairCount = count;
    room.m_chairTransforms = chairs;
  }
};
