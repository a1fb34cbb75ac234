#pragma once
// The sky box value that the session shares packs two things: the sky box
// index, and whether the room keeps its floor and display (sent as the
// index XOR 8). Truncating division unpacks it, so -2 with the flag travels
// as -10.
#include <cstdint>

struct SharedSkybox {
  std::int32_t index;
  bool keepFloorAndDisplay;

  static SharedSkybox Decode(std::int32_t value) { return {value % 8, value / 8 != 0}; }
};
