#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "support/sessioncore.h"

namespace {

using ItemPtr = ImageRender::ItemPtr;

struct ArcRig {
  TestSupport::SessionCore core;
  std::vector<ItemPtr> items;
  explicit ArcRig(int count) {
    core.AddImageItems();
    for (int i = 0; i < count; ++i) {
      auto item = std::make_shared<ImageRender::Item>();
      item->SetType(0);
      item->SetInteractive(true);
      core.GetImageRender()->AddItem(item);
      items.push_back(item);
    }
    core.GetImageRender()->SetTypeVisible(0, true);
    arc().SetVisible(true);
  }
  ImageArc& arc() { return *core.GetImageArc(); }
  // The arc centre of the identity frame (front facing): (0, −0.6, 0.1).
  static glm::vec3 Origin() { return glm::vec3(0.0f, -0.6f, 0.1f); }
  static glm::vec3 OnCircle(float degrees) {
    const float a = degrees * 0.017453292f;
    return Origin() + glm::vec3(std::cos(a), std::sin(a), 0.0f);
  }
  // Holds item i and swings the first controller about the arc centre by
  // `step` degrees a frame for `frames` frames.
  void Swing(int i, float step, int frames) {
    items[i]->GetInteractiveObject()->SetHeld(true);
    arc().SetActiveController(1);
    float angle = 100.0f;
    arc().SetGrabStart(OnCircle(angle));
    for (int f = 0; f < frames; ++f) {
      angle += step;
      arc().SetFirstControllerPosition(OnCircle(angle));
      arc().Update();
    }
    items[i]->GetInteractiveObject()->SetHeld(false);
  }
};

void ExpectSlots(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(got[j], want[j], 1e-3f) << what << " slot " << j;
}

// Three items: the window shrinks to three, the slots used are 130, 110 and
// 90 and stay; each card sits on the circle of radius 0.6 at its angle.
TEST(ImageArcTest, ThreeItemsUseTheFirstThreeSlots) {
  ArcRig rig(3);
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowSize(), 3);
  ExpectSlots(rig.arc().GetSlotAngles(), {130.0f, 110.0f, 90.0f}, "three");
  const float angles[3] = {130.0f, 110.0f, 90.0f};
  for (int i = 0; i < 3; ++i) {
    const float a = angles[i] * 0.017453292f;
    const glm::vec3 want = ArcRig::Origin() + 0.6f * glm::vec3(std::cos(a), std::sin(a), 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rig.items[i]->GetPosition()[k], want[k], 1e-5f) << "item " << i;
    EXPECT_TRUE(rig.items[i]->GetVisible());
    // The slot frame: the arc frame with Z negated, turned about Z.
    const glm::mat4 f = rig.items[i]->GetRotation();
    EXPECT_NEAR(f[2][2], -1.0f, 1e-6f);
    EXPECT_NEAR(f[0][0], std::cos(a - 1.5707963f), 1e-5f);
  }
  rig.core.GetImageRender()->AddItem(std::make_shared<ImageRender::Item>());
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowSize(), 3) << "the window does not grow back";
}

// Swinging the held card: past 150 at the first slot scrolls by one; back
// past 130 at the start nothing; at the end the first slot is held at 150;
// past 130 elsewhere brings the previous card back at 150.
TEST(ImageArcTest, SwingingScrollsAndStopsAtTheEnds) {
  ArcRig rig(7);
  rig.arc().Update();
  EXPECT_FALSE(rig.items[6]->GetVisible());
  EXPECT_TRUE(rig.items[5]->GetVisible()) << "the entry after the window is not hidden";

  rig.Swing(0, -1.0f, 30);
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowStarts().at(0), 0) << "back at the start";

  rig.arc().ResetSlots();
  rig.Swing(1, 1.0f, 21);
  // The last step stops after the first slot passes 150.
  ExpectSlots(rig.arc().GetSlotAngles(), {151.0f, 130.0f, 110.0f, 90.0f, 70.0f}, "before the scroll");
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowStarts().at(0), 1);
  EXPECT_FALSE(rig.items[0]->GetVisible());
  EXPECT_TRUE(rig.items[5]->GetVisible());
  ExpectSlots(rig.arc().GetSlotAngles(), {130.0f, 110.0f, 90.0f, 70.0f, 50.0f}, "after a scroll");

  rig.Swing(2, 1.0f, 21);
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowStarts().at(0), 2);
  rig.Swing(3, 1.0f, 21);
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowStarts().at(0), 2) << "at the end";
  EXPECT_FLOAT_EQ(rig.arc().GetSlotAngles()[0], 150.0f);

  rig.arc().ResetSlots();
  rig.Swing(3, -1.0f, 1);
  rig.arc().Update();
  EXPECT_EQ(rig.arc().GetWindowStarts().at(0), 1);
  EXPECT_TRUE(rig.items[1]->GetVisible());
  ExpectSlots(rig.arc().GetSlotAngles(), {150.0f, 129.0f, 109.0f, 89.0f, 69.0f}, "scrolled back");
}

TEST(ImageArcTest, ASmallSwingLeavesTheCardBarelyMoved) {
  ArcRig rig(5);
  rig.Swing(2, 0.5f, 1);
  EXPECT_TRUE(rig.items[2]->GetBarelyMoved());
  rig.Swing(2, 3.0f, 1);
  EXPECT_FALSE(rig.items[2]->GetBarelyMoved()) << "5 slots × 3° ≥ 5°";
}

// A grab or controller straight above the arc centre has no horizontal
// direction: the step is skipped and the slots stay numbers.
TEST(ImageArcTest, AGrabStraightAboveTheCentreKeepsTheSlots) {
  ArcRig rig(5);
  rig.items[0]->GetInteractiveObject()->SetHeld(true);
  rig.arc().SetActiveController(0);
  rig.arc().SetGrabStart(ArcRig::Origin() + glm::vec3(0.0f, 0.0f, 0.5f));
  rig.arc().SetSecondControllerPosition(ArcRig::OnCircle(45.0f));
  rig.arc().Update();
  ExpectSlots(rig.arc().GetSlotAngles(), {130.0f, 110.0f, 90.0f, 70.0f, 50.0f}, "straight above");
  for (const ItemPtr& item : rig.items) {
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(item->GetPosition()[k]));
  }
}

// Hidden arc, no items, or a window of 0: all but the mirror hidden, slots
// reset.
TEST(ImageArcTest, AHiddenOrEmptyArcHidesAllButTheMirror) {
  for (int mode = 0; mode < 3; ++mode) {
    ArcRig rig(mode == 1 ? 0 : 4);
    auto mirror = std::make_shared<ImageRender::Item>();
    mirror->SetType(2);
    rig.core.GetImageRender()->AddItem(mirror);
    if (mode == 0) rig.arc().SetVisible(false);
    if (mode == 2) rig.arc().SetVisibleCount(0);
    rig.arc().Update();
    for (const ItemPtr& item : rig.items) EXPECT_FALSE(item->GetVisible()) << "mode " << mode;
    EXPECT_TRUE(mirror->GetVisible());
    ExpectSlots(rig.arc().GetSlotAngles(), {130.0f, 110.0f, 90.0f, 70.0f, 50.0f}, "reset");
  }
}

}  // namespace
