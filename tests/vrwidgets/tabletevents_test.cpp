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

#include <glm/gtc/matrix_transform.hpp>

#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "vfframework/vfgui/basicevents.h"
#include "vrwidgets/tablet.h"

namespace {

// Two draws in ten take one of the eight special values and the rest fall in [-2, 2), so most
// inputs stay plausible and get past early range checks while extremes keep turning up.
float Wild(std::mt19937& random) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1e30f, -1e30f, 1e-30f};
  std::uniform_int_distribution<int> pick(0, 9);
  const int k = pick(random);
  if (k < 2) return specials[random() % 8];
  return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
}

// One kind in four is the all-zero matrix, one has every element wild, and the other two start
// from identity and replace about a third of the elements.
glm::mat4 WildMatrix(std::mt19937& random) {
  glm::mat4 m(1.0f);
  const int kind = static_cast<int>(random() % 4);
  if (kind == 0) return glm::mat4(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (kind == 1 || random() % 3 == 0) m[c][r] = Wild(random);
  // The bottom row is put back to 0, 0, 0, 1, so wild values reach only the axes and the
  // translation. The all-zero matrix has already returned and keeps a zero corner.
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
  m[3][3] = 1.0f;
  return m;
}

TEST(TabletEvents, RandomEventsLeaveTheTabletSound) {
  TestSupport::SessionCore core;
  Tablet& tablet = *core.GetTablet();
  auto controller = TestSupport::MakeTestController("right");
  // The fixed seed lets a failure at step i be replayed with the same build; adding or removing a
  // draw shifts every later step.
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
        // A distance of 0 means a miss. NaN compares unequal to 0, so a NaN distance enters this
        // block and fails the finite check.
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
        // The cast comes before the subtraction, so the hand runs from -2 to 2 instead of wrapping
        // around as unsigned.
        hit.hand = static_cast<int>(random() % 5) - 2;
        // The three calls are drawn independently, so releases without a press, repeated presses
        // and moves on a closed tablet all occur.
        const int step = static_cast<int>(random() % 3);
        if (step == 0) tablet.OnPress(hit);
        if (step == 1) tablet.OnUnpress(hit);
        if (step == 2) tablet.OnPointerMove(hit);
        break;
      }
      case 4: {
        VF::BasicEvents::GUIAction action;
        // The moduli here and below must match the array lengths, 8 actions, 9 arguments and 5
        // tabs, or entries are missed or read past the end.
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
        // The bin count runs from 0 to 69999, so empty and oversized histograms are both handed
        // over.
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

// The tablet placed by SetTransform (turned, moved and uniformly scaled)
// and pointed at by a controller: its hits against the numpy model over
// random poses and placements.
TEST(TabletEvents, PlacedTabletsHitsAgreeWithTheNumpyModel) {
  TestSupport::SessionCore core;
  Tablet& tablet = *core.GetTablet();
  auto controller = TestSupport::MakeTestController("right");
  controller->SetRightHand(true);
  std::mt19937 random(8);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Each case is kept so that the second loop can replay it, which lets one script run answer all
  // 10000 cases.
  struct Case {
    glm::mat4 rotation, controllerTurn;
    glm::vec3 position, controllerAt;
    float scale;
  };
  std::vector<Case> cases;
  Json::Value request(Json::objectValue);
  request["cases"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 10000; ++i) {
    // The small offset keeps an all-zero axis draw from being normalised into NaN.
    Case c;
    c.rotation = glm::rotate(glm::mat4(1.0f), 3.14159f * unit(random),
                             glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + glm::vec3(1e-3f)));
    c.position = glm::vec3(unit(random), unit(random), unit(random)) * 0.3f;
    c.scale = 0.5f + std::abs(unit(random)) * 2.0f;
    // The controller in front of the screen's face, turned so its -z looks
    // about at the screen's middle.
    const glm::vec3 n(c.rotation[1]);
    // The local point is scaled, turned and then moved, the order SetTransform gets below. With
    // scale 2, no turn and position 0 the middle is (0.46, 0, 0.32).
    const glm::vec3 middle = c.position + c.scale * glm::vec3(c.rotation * glm::vec4(0.23f, 0.0f, 0.16f, 0.0f));
    c.controllerAt = middle - n * (0.3f + std::abs(unit(random))) +
                     c.scale * 0.25f * glm::vec3(unit(random), unit(random), unit(random));
    const glm::vec3 aim = glm::normalize(middle + c.scale * 0.2f * glm::vec3(unit(random), unit(random), unit(random)) -
                                         c.controllerAt);
    // lookAt maps world to view, so its inverse turns -z onto the aim. An aim near the z axis
    // takes x as its up vector, since a parallel up vector would give a zero cross product.
    c.controllerTurn = glm::inverse(glm::lookAt(glm::vec3(0.0f), aim, std::abs(aim.z) < 0.9f ? glm::vec3(0, 0, 1)
                                                                                           : glm::vec3(1, 0, 0)));
    cases.push_back(c);
    controller->SetPosition(c.controllerAt);
    controller->SetOrientation(c.controllerTurn);
    // The ray is read back from the controller instead of taken from controllerTurn, so the model
    // gets the same pointer pose that GetIntersection is tested with.
    const glm::mat4 pose = controller->GetPointerMatrix();
    const glm::vec3 origin = controller->GetPointerPosition();
    const glm::vec3 direction = -glm::vec3(pose[2]);
    Json::Value one(Json::objectValue);
    for (int k = 0; k < 3; ++k) {
      one["origin"].append(static_cast<double>(origin[k]));
      one["direction"].append(static_cast<double>(direction[k]));
      one["position"].append(static_cast<double>(c.position[k]));
    }
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) one["rotation"].append(static_cast<double>(c.rotation[col][row]));
    one["scale"] = static_cast<double>(c.scale);
    request["cases"].append(one);
  }
  const Json::Value model = TestSupport::RunScriptOracle("tablet_model.py", "intersect", request)["cases"];
  // Without this check a short answer could go unnoticed: a missing entry reads as null, its edge
  // as 0, and the loop below would skip it.
  ASSERT_EQ(model.size(), cases.size());
  int hits = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    tablet.SetTransform(glm::translate(glm::mat4(1.0f), c.position) * c.rotation *
                        glm::scale(glm::mat4(1.0f), glm::vec3(c.scale)));
    // The controller still holds the last generated pose, so each case has to set its own again
    // before the query.
    controller->SetPosition(c.controllerAt);
    controller->SetOrientation(c.controllerTurn);
    const TabletHit hit = tablet.GetIntersection(controller);
    const Json::Value& expected = model[static_cast<Json::ArrayIndex>(i)];
    const double slack = expected["slack"].asDouble();
    // Cases this close to the edge are left out because float rounding could turn a hit into a
    // miss. A slack of 1e-6 gives a threshold of 1.4e-5.
    if (expected["edge"].asDouble() < 1e-5 + 4.0 * slack) continue;
    ASSERT_EQ(hit.distance > 0.0f, expected["hit"].asBool()) << i;
    if (!expected["hit"].asBool()) continue;
    ++hits;
    // The slack is divided by the width to bring it to the scale of u: slack 1e-5 and width 0.5
    // allow 2.6e-4.
    EXPECT_NEAR(hit.u, expected["u"].asDouble(), 1e-4 + 8.0 * slack / expected["width"].asDouble()) << i;
    EXPECT_NEAR(hit.v, expected["v"].asDouble(), 1e-4 + 8.0 * slack / expected["height"].asDouble()) << i;
    EXPECT_EQ(hit.hand, 0);
  }
  // About a sixth of these aims land on the screen.
  EXPECT_GT(hits, 1000);
}

}  // namespace
