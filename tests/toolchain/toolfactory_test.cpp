// The tool list the menus offer and the per-hand tools they fetch by name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "toolchain/toolfactory.h"

namespace {

using Entry = ToolFactory::CatalogueEntry;

TEST(ToolFactory, ListsEveryToolButTheSelectorByOrderThenName) {
  ToolFactory factory;
  factory.SetCatalogue({
      {"transformTool", "t.pvr", "Transform", "", 1},
      {"ToolSelector", "s.pvr", "Selector", "", 0},
      {"CutplaneTool", "c.pvr", "Cut Plane", "", 2},
      {"RoiTool", "r.pvr", "ROI", "", 0},
      {"AnnotationTool", "a.pvr", "Annotate", "", 2},
      {"SWCTool", "w.pvr", "Tracing", "", 5},
      // The later entry of a name wins, its order with it.
      {"SWCTool", "w2.pvr", "Later", "", -1},
  });
  const std::vector<std::pair<std::string, int>> expected = {
      {"SWCTool", -1}, {"RoiTool", 0}, {"transformTool", 1}, {"AnnotationTool", 2}, {"CutplaneTool", 2}};
  EXPECT_EQ(factory.GetSortedToolNames(), expected);

  // Left out of the list, the selector is still there to fetch.
  EXPECT_NE(factory.GetRightTool("ToolSelector"), nullptr);
  std::string icon, displayName, description;
  factory.GetLeftTool("SWCTool")->GetIconDisplayNameDescription(icon, displayName, description);
  EXPECT_EQ(icon, "w2.pvr");
  EXPECT_EQ(displayName, "Later");
}

TEST(ToolFactory, EachHandHasItsOwnToolWithTheEntrysTextsInOrder) {
  ToolFactory factory;
  factory.SetCatalogue({{"RoiTool", "roi.pvr", "Region of interest", "Marks a box", 3}});
  const auto right = factory.GetRightTool("RoiTool");
  const auto left = factory.GetLeftTool("RoiTool");
  ASSERT_TRUE(right && left);
  EXPECT_NE(right, left);
  for (const auto& tool : {right, left}) {
    std::string icon = "x", displayName = "x", description = "x";
    tool->GetIconDisplayNameDescription(icon, displayName, description);
    EXPECT_EQ(icon, "roi.pvr");
    EXPECT_EQ(displayName, "Region of interest");
    EXPECT_EQ(description, "Marks a box");
    EXPECT_EQ(tool->GetName(), "RoiTool");
  }
  // The menus list tools from a copy; it must hand out the same tools.
  const ToolFactory copy = factory;
  EXPECT_EQ(copy.GetRightTool("RoiTool"), right);
  EXPECT_EQ(copy.AcquireLeftTool("RoiTool"), left);
}

TEST(ToolFactory, OnlyAcquiringSetsUpTheScene) {
  ToolFactory factory;
  factory.SetCatalogue({{"CutplaneTool", "", "", "", 0}});
  EXPECT_TRUE(factory.GetRightTool("CutplaneTool")->SceneNeedsInit());
  EXPECT_TRUE(factory.GetLeftTool("CutplaneTool")->SceneNeedsInit());
  factory.AcquireRightTool("CutplaneTool");
  EXPECT_FALSE(factory.GetRightTool("CutplaneTool")->SceneNeedsInit());
  EXPECT_TRUE(factory.GetLeftTool("CutplaneTool")->SceneNeedsInit());
  factory.AcquireLeftTool("CutplaneTool");
  EXPECT_FALSE(factory.GetLeftTool("CutplaneTool")->SceneNeedsInit());
}

TEST(ToolFactory, UnknownNamesGiveNoToolInEveryForm) {
  ToolFactory factory;
  EXPECT_TRUE(factory.GetSortedToolNames().empty());
  factory.SetCatalogue({{"transformTool", "", "", "", 0}});
  // A new catalogue replaces the old one wholly.
  factory.SetCatalogue({{"CutplaneTool", "", "", "", 0}});
  for (const std::string name : {"transformTool", "cutplanetool", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(factory.GetRightTool(name), nullptr);
    EXPECT_EQ(factory.GetLeftTool(name), nullptr);
    EXPECT_EQ(factory.AcquireRightTool(name), nullptr);
    EXPECT_EQ(factory.AcquireLeftTool(name), nullptr);
  }
  EXPECT_EQ(factory.GetSortedToolNames(), (std::vector<std::pair<std::string, int>>{{"CutplaneTool", 0}}));
}

}  // namespace
