#include "toolchain/radialsection.h"

glm::vec3 RadialSectionDirection(int section) {
  static const glm::vec3 k_directions[8] = {
      {0.0f, 0.0f, -1.0f},   {0.0f, 0.0f, 1.0f},   {-1.0f, 0.0f, 0.0f},   {1.0f, 0.0f, 0.0f},
      {-0.55f, 0.0f, -1.0f}, {0.55f, 0.0f, -1.0f}, {-0.55f, 0.0f, 1.0f}, {0.55f, 0.0f, 1.0f},
  };
  return section >= 0 && section < 8 ? k_directions[section] : glm::vec3(0.0f);
}
