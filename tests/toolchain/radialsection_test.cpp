// The radial menu's section directions in the controller's frame, as the
// display places its ring spheres with them.
#include <gtest/gtest.h>

#include <climits>

#include "toolchain/radialsection.h"

namespace {

TEST(RadialSectionDirection, EverySectionPointsWhereItsNameSays) {
  struct Case {
    int section;
    glm::vec3 direction;
  };
  const Case cases[] = {
      {RadialSection::Up, {0, 0, -1}},           {RadialSection::Down, {0, 0, 1}},
      {RadialSection::Left, {-1, 0, 0}},         {RadialSection::Right, {1, 0, 0}},
      {RadialSection::UpLeft, {-0.55f, 0, -1}},  {RadialSection::UpRight, {0.55f, 0, -1}},
      {RadialSection::DownLeft, {-0.55f, 0, 1}}, {RadialSection::DownRight, {0.55f, 0, 1}},
      {RadialSection::Center, {0, 0, 0}},        {9, {0, 0, 0}},
      {-1, {0, 0, 0}},                           {INT_MAX, {0, 0, 0}},
      {INT_MIN, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RadialSectionDirection(c.section), c.direction) << "section " << c.section;
  }
}

}  // namespace
