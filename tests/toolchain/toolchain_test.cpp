// The hands' tool slots: which tool each hand holds, switching and cycling
// between slots, and which tools the open project rules out.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/testtools.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/desktopvr.h"

namespace {

class ToolchainSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> scene = {"DefaultToolScene"};
    TestSupport::LoadTestCatalogue(m_toolchain.GetToolFactory(), {
                                                                     {"transformTool", "move.pvr", "Transform", "", 0, scene},
                                                                     {"CutplaneTool", "cut.pvr", "Cut Plane", "", 1, scene},
                                                                     {"None", "", "None", "", 2, scene},
                                                                     {"RoiTool", "roi.pvr", "ROI", "", 3, scene},
                                                                     {"ToolSelector", "", "Selector", "", 4, scene},
                                                                 });
    m_toolchain.SetToolSwitchListener(
        [this](bool right, const std::string& name) { m_heard.push_back((right ? "R:" : "L:") + name); });
  }

  void Connect() { m_toolchain.SetControllers({}, m_left, m_right); }

  // Fills a hand's slots ("" leaves a slot empty), then makes `active` the
  // active one, all without telling the menus.
  void Fill(bool right, const std::array<std::string, 3>& names, std::uint64_t active) {
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      if (names[slot].empty()) continue;
      right ? m_toolchain.SetRightSlotIndex(slot) : m_toolchain.SetLeftSlotIndex(slot);
      ASSERT_NE(right ? m_toolchain.SetRightTool(names[slot]) : m_toolchain.SetLeftTool(names[slot]), nullptr);
    }
    right ? m_toolchain.SetRightSlotIndex(active) : m_toolchain.SetLeftSlotIndex(active);
  }

  Toolchain m_toolchain;
  VF::VR::IControllerPtr m_left = std::make_shared<DesktopController>("left", 0);
  VF::VR::IControllerPtr m_right = std::make_shared<DesktopController>("right", 1);
  std::vector<std::string> m_heard;
};

TEST_F(ToolchainSlotsTest, AHandWithoutControllerHoldsNothing) {
  const auto tool = m_toolchain.SetRightTool("CutplaneTool");
  // The menus still get the tool to show.
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetName(), "CutplaneTool");
  EXPECT_EQ(m_toolchain.GetRightToolName(), "");
  Connect();
  EXPECT_EQ(m_toolchain.GetActiveTool(m_right), nullptr);
  EXPECT_EQ(m_toolchain.GetRightToolName(), "");
}

TEST_F(ToolchainSlotsTest, EachHandPutsItsOwnToolIntoItsActiveSlot) {
  Connect();
  m_toolchain.SetLeftSlotIndex(2);
  const auto right = m_toolchain.SetRightTool("RoiTool");
  const auto left = m_toolchain.SetLeftTool("RoiTool");
  ASSERT_TRUE(right && left);
  EXPECT_NE(right, left);
  EXPECT_EQ(m_toolchain.GetToolFactory().GetRightTool("RoiTool"), right);
  EXPECT_EQ(m_toolchain.GetToolFactory().GetLeftTool("RoiTool"), left);
  EXPECT_EQ(m_toolchain.GetActiveTool(m_right), right);
  EXPECT_EQ(m_toolchain.GetActiveTool(m_left), left);
  EXPECT_EQ(m_toolchain.GetActiveTool(nullptr), nullptr);
  EXPECT_EQ(m_toolchain.GetRightToolName(), "RoiTool");
  EXPECT_EQ(m_toolchain.GetLeftToolName(), "RoiTool");
  // Putting a tool into a slot initialises its scene.
  EXPECT_FALSE(right->sceneNeedsInit);
  // Setting a tool is the menus' own doing: they are not told back.
  EXPECT_TRUE(m_heard.empty());
  // The left tool went to slot 2; slot 0 stayed empty.
  m_toolchain.SetLeftSlotIndex(0);
  EXPECT_EQ(m_toolchain.GetLeftToolName(), "");
}

TEST_F(ToolchainSlotsTest, AnUnknownNameIsRefusedAndTheHandKeepsItsTool) {
  Connect();
  m_toolchain.SetRightTool("transformTool");
  TestSupport::LogCapture log;
  EXPECT_EQ(m_toolchain.SetRightTool("LaserTool"), nullptr);
  EXPECT_EQ(m_toolchain.SetLeftTool(""), nullptr);
  EXPECT_EQ(m_toolchain.GetRightToolName(), "transformTool");
  EXPECT_EQ(log.Count("W: "), 2u) << log.Text();
  EXPECT_TRUE(log.Has("\"LaserTool\"")) << log.Text();
}

TEST_F(ToolchainSlotsTest, SwitchingTellsTheMenusTheNewTool) {
  Connect();
  Fill(true, {"transformTool", "CutplaneTool", ""}, 0);
  Fill(false, {"RoiTool", "", "CutplaneTool"}, 0);

  const auto cut = m_toolchain.SwitchToSlot(true, 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->GetName(), "CutplaneTool");
  EXPECT_EQ(m_toolchain.GetActiveSlot(true), 1);
  EXPECT_EQ(m_toolchain.GetActiveTool(m_right), cut);

  EXPECT_EQ(m_toolchain.SwitchToSlot(false, 2)->GetName(), "CutplaneTool");
  EXPECT_EQ(m_toolchain.GetActiveSlot(false), 2);
  EXPECT_EQ(m_toolchain.GetActiveSlot(true), 1);
  EXPECT_EQ(m_heard, (std::vector<std::string>{"R:CutplaneTool", "L:CutplaneTool"}));
  ASSERT_EQ(m_toolchain.GetToolSwitches().size(), 2u);
  EXPECT_FALSE(m_toolchain.GetToolSwitches()[1].right);
}

TEST_F(ToolchainSlotsTest, EmptyAndMissingSlotsAreNotSwitchedTo) {
  Connect();
  Fill(true, {"transformTool", "", "CutplaneTool"}, 2);
  TestSupport::LogCapture log;
  struct Case {
    std::uint64_t slot;
    bool warns;
  };
  for (const Case c : {Case{1, false}, Case{3, true}, Case{~std::uint64_t{0}, true}}) {
    SCOPED_TRACE(c.slot);
    log.Clear();
    EXPECT_EQ(m_toolchain.SwitchToSlot(true, c.slot), nullptr);
    EXPECT_EQ(m_toolchain.GetActiveSlot(true), 2);
    EXPECT_EQ(m_toolchain.GetRightToolName(), "CutplaneTool");
    EXPECT_EQ(log.Has("W: "), c.warns) << log.Text();
  }
  EXPECT_TRUE(m_heard.empty());
}

TEST_F(ToolchainSlotsTest, CyclingSkipsNoneAndEmptySlotsAndWraps) {
  struct Case {
    const char* label;
    std::array<std::string, 3> slots;
    std::uint64_t from;
    std::uint64_t to;
    const char* tool;  // the result's name; null for no tool
  };
  const Case cases[] = {
      {"next slot", {"transformTool", "CutplaneTool", "None"}, 0, 1, "CutplaneTool"},
      {"None skipped, wraps to 0", {"transformTool", "CutplaneTool", "None"}, 1, 0, "transformTool"},
      {"empty skipped", {"transformTool", "", "RoiTool"}, 0, 2, "RoiTool"},
      {"wraps past the end", {"transformTool", "RoiTool", "CutplaneTool"}, 2, 0, "transformTool"},
      {"only the active tool", {"None", "RoiTool", ""}, 1, 1, "RoiTool"},
      {"all None", {"None", "None", "None"}, 1, 1, "None"},
      {"active None, one tool", {"None", "None", "RoiTool"}, 0, 2, "RoiTool"},
      {"nothing at all", {"", "", ""}, 2, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Toolchain toolchain;
    toolchain.GetToolFactory() = m_toolchain.GetToolFactory();
    std::vector<std::string> heard;
    toolchain.SetToolSwitchListener([&heard](bool right, const std::string& name) {
      heard.push_back((right ? "R:" : "L:") + name);
    });
    toolchain.SetControllers({}, m_left, m_right);
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      if (c.slots[slot].empty()) continue;
      toolchain.SetLeftSlotIndex(slot);
      toolchain.SetLeftTool(c.slots[slot]);
    }
    toolchain.SetLeftSlotIndex(c.from);

    const auto tool = toolchain.CycleTool(false);
    EXPECT_EQ(tool ? tool->GetName() : "<no tool>", c.tool ? c.tool : "<no tool>");
    EXPECT_EQ(toolchain.GetActiveSlot(false), static_cast<int>(c.to));
    EXPECT_EQ(toolchain.GetActiveTool(m_left), tool);
    // Only a move to another slot is announced.
    const std::vector<std::string> expected =
        c.from == c.to ? std::vector<std::string>{} : std::vector<std::string>{std::string("L:") + c.tool};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
    EXPECT_EQ(toolchain.GetRightToolName(), "");
  }
}

TEST_F(ToolchainSlotsTest, UnavailableToolsAreListedByDisplayNameOnceInListOrder) {
  ToolFactory& factory = m_toolchain.GetToolFactory();
  TestSupport::LoadTestCatalogue(factory, {
      {"SWCTool", "", "Tracing", "", 5},
      {"MeshCorrectorTool", "", "Mesh", "", 1},
      {"RoiTool", "", "Region", "", 3},
      {"TraceTool2", "", "Tracing", "", 9},
      {"ToolSelector", "", "Selector", "", 0},
      {"transformTool", "", "Transform", "", 2},
  });
  for (const char* name : {"SWCTool", "RoiTool", "TraceTool2", "ToolSelector"}) {
    TestSupport::SetToolUnavailable(*factory.GetRightTool(name), true);
  }
  m_toolchain.RefreshUnavailableTools();
  EXPECT_EQ(m_toolchain.GetUnavailableTools(), (std::vector<std::string>{"Region", "Tracing"}));

  // The list is rebuilt, not added to.
  TestSupport::SetToolUnavailable(*factory.GetRightTool("RoiTool"), false);
  TestSupport::SetToolUnavailable(*factory.GetRightTool("SWCTool"), false);
  m_toolchain.RefreshUnavailableTools();
  EXPECT_EQ(m_toolchain.GetUnavailableTools(), (std::vector<std::string>{"Tracing"}));
  TestSupport::SetToolUnavailable(*factory.GetRightTool("TraceTool2"), false);
  m_toolchain.RefreshUnavailableTools();
  EXPECT_TRUE(m_toolchain.GetUnavailableTools().empty());
}

}  // namespace
