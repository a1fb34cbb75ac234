#pragma once
// The sections of a controller's radial menu, numbered as the tools' label
// keys and the display's rings number them, and the kinds of event a
// section's callbacks answer.
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace RadialSection {

enum : int {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpLeft = 4,
  UpRight = 5,
  DownLeft = 6,
  DownRight = 7,
  Center = 8,
  None = 9
};

}  // namespace RadialSection

namespace RadialEventKind {

// Enter: the section became the highlighted one. Leave: it stopped being
// highlighted, or the menu opened or the touch ended while it was. Select:
// it was confirmed. Hover: every frame while the menu is open and the
// section is highlighted.
enum : int { Enter = 0, Leave = 1, Select = 2, Hover = 3 };

}  // namespace RadialEventKind

// "Up" ... "DownRight", "Center"; "None" for 9 and every index outside 0
// to 8. The panel documents name their section elements so.
VOXMIRA_API std::string RadialSectionName(int section);
// The section a label key's suffix names ("_up", "_downLeft", "_center",
// ...), compared exactly and case-sensitively; None for any other text.
VOXMIRA_API int RadialSectionFromSuffix(const std::string& suffix);
// Where a section lies on the touchpad (x to the right, y forward). The
// diagonals are not normalised: their x is 0.55 beside a y of 1. The centre
// and every index outside 0 to 7 give zero.
VOXMIRA_API glm::vec2 RadialSectionPadDirection(int section);
// Where a section lies in the controller's frame (x to the right, z
// backwards), the same numbers as on the pad with y turned into -z.
VOXMIRA_API glm::vec3 RadialSectionDirection(int section);
