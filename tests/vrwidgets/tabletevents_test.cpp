// Random events at a tablet without a GL context (no panel, model or
// canvas): poses and placements with NaN, infinities and zero scales, hits
// of any hand and value, unknown actions and arguments, readouts of NaN and
// infinities. Nothing may crash or read out of bounds (run under
// AddressSanitizer in the sanitizer tree), and what the tablet reports
// stays in its ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "vfframework/vfgui/basicevents.h"
#include "vrwidgets/tablet.h"

namespace {

float Wild(std::mt19937& random) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1e30f, -1e30f, 1e-30f};
  std::uniform_int_distribution<int> pick(0, 9);
  const int k = pick(random);
  if (k < 2) return specials[random() % 8];
  return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
}

glm::mat4 WildMatrix(std::mt19937& random) {
  glm::mat4 m(1.0f);
  const int kind = static_cast<int>(random() % 4);
  if (kind == 0) return glm::mat4(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (kind == 1 || random() % 3 == 0) m[c][r] = Wild(random);
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
  m[3][3] = 1.0f;
  return m;
}

TEST(TabletEvents, RandomEventsLeaveTheTabletSound) {
  TestSupport::SessionCore core;
  Tablet& tablet = *core.GetTablet();
  auto controller = TestSupport::MakeTestController("right");
  std::mt19937 random(23711);
  const char* const actions[] = {"histogramTab", "colocalizationTab", "whiteboardTab", "select_coloc_1",
                                 "select_coloc_2", "clearWhiteboard", "", "nonsense"};
  const char* const arguments[] = {"0", "1", "3", "-1", "", "x", "99999999999", "2x", "\xff"};
  const char* const tabs[] = {"Histogram", "Colocalization", "Whiteboard", "", "Other"};
  for (int i = 0; i < 20000; ++i) {
    switch (random() % 9) {
      case 0:
        tablet.SetTransform(WildMatrix(random));
        break;
      case 1: {
        controller->SetPosition(glm::vec3(Wild(random), Wild(random), Wild(random)));
        controller->SetOrientation(WildMatrix(random));
        const TabletHit hit = tablet.GetIntersection(controller);
        if (hit.distance != 0.0f) {
          ASSERT_TRUE(std::isfinite(hit.distance) && hit.distance > 0.0f) << i;
          ASSERT_LE(std::abs(hit.u), 1.06f) << i;
          ASSERT_LE(std::abs(hit.v), 1.0f) << i;
          ASSERT_EQ(hit.kind, 15);
        }
        break;
      }
      case 2:
      case 3: {
        TabletHit hit;
        hit.distance = Wild(random);
        hit.u = Wild(random);
        hit.v = Wild(random);
        hit.kind = static_cast<int>(random());
        hit.hand = static_cast<int>(random() % 5) - 2;
        const int step = static_cast<int>(random() % 3);
        if (step == 0) tablet.OnPress(hit);
        if (step == 1) tablet.OnUnpress(hit);
        if (step == 2) tablet.OnPointerMove(hit);
        break;
      }
      case 4: {
        VF::BasicEvents::GUIAction action;
        action.action = actions[random() % 8];
        action.argument = arguments[random() % 9];
        tablet.OnEvent(action);
        break;
      }
      case 5:
        tablet.SelectTab(tabs[random() % 5]);
        break;
      case 6:
        tablet.UpdateAverageIntensity(glm::vec4(Wild(random), Wild(random), Wild(random), Wild(random)),
                                      WildMatrix(random));
        tablet.UpdatePorosity(Wild(random));
        break;
      case 7:
        tablet.UpdateColocalization(glm::vec2(Wild(random), Wild(random)));
        tablet.UpdateHistogram(std::vector<glm::vec4>(random() % 70000, glm::vec4(Wild(random))), WildMatrix(random));
        break;
      default:
        tablet.SetOpen(random() % 2 == 0);
        tablet.Update(0.016f);
        break;
    }
    ASSERT_GE(tablet.GetSelectedTab(), 0);
    ASSERT_LE(tablet.GetSelectedTab(), 2);
  }
}

}  // namespace
