// The tablet's stand-in: the placement a menu gives it is kept whole and
// recorded with the position it puts the tablet at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "misc/coretrace.h"
#include "vrwidgets/tablet.h"

namespace {

// The menu places the tablet in front of the viewer as inverse(V) × T × R;
// the trace names where that lands, and opening or closing it leaves the
// placement alone.
TEST(Tablet, SetTransformKeepsThePlacementAndRecordsItsPosition) {
  ShellTrace::Clear();
  const glm::mat4 view = glm::lookAt(glm::vec3(0.5f, -1.5f, 1.5f), glm::vec3(0.5f, 0.0f, 1.5f), glm::vec3(0, 0, 1));
  const glm::mat4 placement = glm::inverse(view) * glm::translate(glm::mat4(1.0f), glm::vec3(-0.05f, -0.4f, -0.75f)) *
                              glm::rotate(glm::mat4(1.0f), 1.2566371f, glm::vec3(1, 0, 0));
  Tablet tablet;
  tablet.SetOpen(true);
  tablet.SetTransform(placement);
  tablet.SetOpen(false);
  EXPECT_EQ(tablet.GetTransform(), placement);
  // inverse(V) takes the camera's (-0.05, -0.4, -0.75) to the room: 0.75
  // ahead along +y, 0.4 down along -z and 0.05 to the left along -x.
  // Opening and closing are recorded around it.
  const std::vector<std::string> entries = ShellTrace::Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "Tablet::SetOpen(1)");
  EXPECT_EQ(entries[2], "Tablet::SetOpen(0)");
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  ASSERT_EQ(std::sscanf(entries[1].c_str(), "Tablet::SetTransform(%g,%g,%g)", &x, &y, &z), 3) << entries[1];
  EXPECT_NEAR(x, 0.45f, 1e-4f);
  EXPECT_NEAR(y, -0.75f, 1e-4f);
  EXPECT_NEAR(z, 1.1f, 1e-4f);
  ShellTrace::Clear();
}

}  // namespace
