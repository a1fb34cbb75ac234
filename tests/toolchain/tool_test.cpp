// A tool's components are found by their type, a subclass under its base.
#include <gtest/gtest.h>

#include <memory>

#include "toolchain/tool.h"

namespace {

class CountingMenuHandler : public ToolMenuHandler {};

TEST(Tool, FindsEachComponentByItsOwnTypeOnly) {
  Tool bare("transformTool");
  EXPECT_EQ(bare.GetComponent<ToolMenuHandler>(), nullptr);
  EXPECT_EQ(bare.GetComponent<RadialMenuComponent>(), nullptr);
  EXPECT_EQ(bare.GetComponent<HexaRadialMenuComponent>(), nullptr);
  EXPECT_EQ(bare.GetComponent<DefaultToolObjectMover>(), nullptr);

  // The two radial menus share a base but are different components.
  Tool roi("RoiTool");
  HexaRadialMenuComponent* hexa = roi.SetComponent(std::make_unique<HexaRadialMenuComponent>());
  EXPECT_EQ(roi.GetComponent<HexaRadialMenuComponent>(), hexa);
  EXPECT_EQ(roi.GetComponent<RadialMenuComponent>(), nullptr);

  Tool counting("CountingTool");
  RadialMenuComponent* radial = counting.SetComponent(std::make_unique<RadialMenuComponent>());
  DefaultToolObjectMover* mover = counting.SetComponent(std::make_unique<DefaultToolObjectMover>());
  ToolMenuHandler* handler = counting.SetComponent<ToolMenuHandler>(std::make_unique<CountingMenuHandler>());
  EXPECT_EQ(counting.GetComponent<RadialMenuComponent>(), radial);
  EXPECT_EQ(counting.GetComponent<HexaRadialMenuComponent>(), nullptr);
  EXPECT_EQ(counting.GetComponent<DefaultToolObjectMover>(), mover);
  EXPECT_NE(dynamic_cast<CountingMenuHandler*>(counting.GetComponent<ToolMenuHandler>()), nullptr);
  EXPECT_EQ(counting.GetComponent<ToolMenuHandler>(), handler);
}

}  // namespace
