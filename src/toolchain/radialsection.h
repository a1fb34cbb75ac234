#pragma once
// The sections of a controller's radial menu, numbered as the tools' label
// keys and the display's rings number them.
#include <glm/vec3.hpp>

namespace RadialSection {

enum : int { Up = 0, Down = 1, Left = 2, Right = 3, UpLeft = 4, UpRight = 5, DownLeft = 6, DownRight = 7, Center = 8 };

}  // namespace RadialSection

// Where a section lies in the controller's frame (x to the right, z
// backwards). The diagonals are not normalised: their x is 0.55 beside a z
// of 1. The centre and every index outside 0 to 7 give zero.
glm::vec3 RadialSectionDirection(int section);
