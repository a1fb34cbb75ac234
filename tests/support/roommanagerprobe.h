#pragma once
// Test access to the room's chair list, which only the room's frame update
// (with its GL resources) rebuilds: a test sets the count the room reports
// and the list it holds independently of each other.
#include <vector>

#include <glm/mat4x4.hpp>

#include "roommanager/roommanager.h"

class RoomManagerProbe {
 public:
  static void SetChairs(RoomManager& room, int count, const std::vector<glm::mat4>& chairs) {
    room.m_chairCount = count;
    room.m_chairTransforms = chairs;
  }
};
