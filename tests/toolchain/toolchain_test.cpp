// The hands' tool slots: which tool each hand holds, switching and cycling
// between slots, and which tools the open project rules out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handsrig.h"
#include "support/logcapture.h"
#include "support/testtools.h"
#include "toolchain/toolchain.h"

namespace {

using HandsRig::Heard;

class ToolchainSlotsTest : public ::testing::Test {
 protected:
  // The hands are seen while the factory holds nothing, so that their slots
  // start empty; the catalogue comes back afterwards.
  void ConnectWithEmptySlots() {
    ToolFactory catalogue = m_rig.Factory();
    m_rig.Factory() = ToolFactory();
    m_rig.Connect();
    m_rig.Factory() = catalogue;
    m_rig.ClearRecords();
  }

  // Fills a hand's slots ("" leaves a slot as it is), then makes `active`
  // the active one, all without telling the menus.
  void Fill(bool right, const std::array<std::string, 3>& names, std::uint64_t active) {
    Toolchain& toolchain = *m_rig.toolchain;
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      if (names[slot].empty()) continue;
      right ? toolchain.SetRightSlotIndex(slot) : toolchain.SetLeftSlotIndex(slot);
      ASSERT_NE(right ? toolchain.SetRightTool(names[slot]) : toolchain.SetLeftTool(names[slot]), nullptr);
    }
    right ? toolchain.SetRightSlotIndex(active) : toolchain.SetLeftSlotIndex(active);
  }

  std::vector<std::string> HeardNames() const {
    std::vector<std::string> names;
    for (const Heard& h : m_rig.heard) names.push_back((h.right ? "R:" : "L:") + h.name);
    return names;
  }

  HandsRig::Rig m_rig;
};

TEST_F(ToolchainSlotsTest, AHandWithoutControllerHoldsNothing) {
  Toolchain& toolchain = *m_rig.toolchain;
  const auto tool = toolchain.SetRightTool("CutplaneTool");
  // The menus still get the tool to show.
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetName(), "CutplaneTool");
  EXPECT_EQ(toolchain.GetRightToolName(), "");
  EXPECT_EQ(toolchain.GetActiveTool(m_rig.right), nullptr);
  EXPECT_TRUE(m_rig.core.GetMultiplayerClient()->GetSentItems().empty());
  // A hand whose controller went keeps its slots but names no tool.
  m_rig.Connect();
  ASSERT_EQ(toolchain.GetRightToolName(), "transformTool");
  toolchain.SetControllers({}, m_rig.left, nullptr);
  EXPECT_EQ(toolchain.GetRightToolName(), "");
  EXPECT_EQ(toolchain.GetLeftToolName(), "transformTool");
  EXPECT_EQ(toolchain.GetRightController(), nullptr);
}

TEST_F(ToolchainSlotsTest, EachHandPutsItsOwnToolIntoItsActiveSlot) {
  ConnectWithEmptySlots();
  Toolchain& toolchain = *m_rig.toolchain;
  toolchain.SetLeftSlotIndex(2);
  const auto right = toolchain.SetRightTool("RoiTool");
  const auto left = toolchain.SetLeftTool("RoiTool");
  ASSERT_TRUE(right && left);
  EXPECT_NE(right, left);
  EXPECT_EQ(m_rig.Right("RoiTool"), right);
  EXPECT_EQ(m_rig.Left("RoiTool"), left);
  EXPECT_EQ(toolchain.GetActiveTool(m_rig.right), right);
  EXPECT_EQ(toolchain.GetActiveTool(m_rig.left), left);
  EXPECT_EQ(toolchain.GetActiveTool(nullptr), nullptr);
  EXPECT_EQ(toolchain.GetRightToolName(), "RoiTool");
  EXPECT_EQ(toolchain.GetLeftToolName(), "RoiTool");
  // Each tool is bound to its hand's controller and marked with its hand.
  EXPECT_EQ(right->controller, m_rig.right);
  EXPECT_EQ(left->controller, m_rig.left);
  EXPECT_TRUE(right->rightHand);
  EXPECT_FALSE(left->rightHand);
  // Putting a tool into a slot initialises its scene.
  EXPECT_FALSE(right->sceneNeedsInit);
  // Setting a tool is the menus' own doing: they are not told back.
  EXPECT_TRUE(m_rig.heard.empty());
  // The left tool went to slot 2; slot 0 stayed empty.
  toolchain.SetLeftSlotIndex(0);
  EXPECT_EQ(toolchain.GetLeftToolName(), "");
}

TEST_F(ToolchainSlotsTest, AnUnknownNameReturnsNoToolAndChangesNothing) {
  m_rig.Connect();
  m_rig.ClearRecords();
  Toolchain& toolchain = *m_rig.toolchain;
  TestSupport::LogCapture log;
  for (const char* name : {"LaserTool", "", "transformtool", "transformTool "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(toolchain.SetRightTool(name), nullptr);
    EXPECT_EQ(toolchain.SetLeftTool(name), nullptr);
  }
  EXPECT_EQ(toolchain.GetRightToolName(), "transformTool");
  EXPECT_EQ(toolchain.GetLeftToolName(), "transformTool");
  EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
  EXPECT_TRUE(m_rig.heard.empty());
  EXPECT_TRUE(m_rig.core.GetMultiplayerClient()->GetSentItems().empty());
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ToolchainSlotsTest, SwitchingTellsTheMenusTheNewTool) {
  ConnectWithEmptySlots();
  Toolchain& toolchain = *m_rig.toolchain;
  Fill(true, {"transformTool", "CutplaneTool", ""}, 0);
  Fill(false, {"RoiTool", "", "CutplaneTool"}, 0);

  const auto cut = toolchain.SwitchToSlot(true, 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->GetName(), "CutplaneTool");
  EXPECT_EQ(toolchain.GetActiveSlot(true), 1);
  EXPECT_EQ(toolchain.GetActiveTool(m_rig.right), cut);

  EXPECT_EQ(toolchain.SwitchToSlot(false, 2)->GetName(), "CutplaneTool");
  EXPECT_EQ(toolchain.GetActiveSlot(false), 2);
  EXPECT_EQ(toolchain.GetActiveSlot(true), 1);
  // The menus hear the tool with the slot already active.
  EXPECT_EQ(m_rig.heard, (std::vector<Heard>{{true, "CutplaneTool", 1}, {false, "CutplaneTool", 2}}));
  // The record of asks holds the first sight's six and these two.
  ASSERT_EQ(toolchain.GetToolSwitches().size(), 8u);
  EXPECT_TRUE(toolchain.GetToolSwitches()[6].right);
  EXPECT_FALSE(toolchain.GetToolSwitches()[7].right);
  EXPECT_EQ(toolchain.GetToolSwitches()[7].name, "CutplaneTool");
}

TEST_F(ToolchainSlotsTest, EmptyAndMissingSlotsAreNotSwitchedTo) {
  ConnectWithEmptySlots();
  Toolchain& toolchain = *m_rig.toolchain;
  Fill(true, {"transformTool", "", "CutplaneTool"}, 2);
  TestSupport::LogCapture log;
  struct Case {
    std::uint64_t slot;
    bool warns;
  };
  for (const Case c : {Case{1, false}, Case{3, true}, Case{~std::uint64_t{0}, true}}) {
    SCOPED_TRACE(c.slot);
    log.Clear();
    EXPECT_EQ(toolchain.SwitchToSlot(true, c.slot), nullptr);
    EXPECT_EQ(toolchain.GetActiveSlot(true), 2);
    EXPECT_EQ(toolchain.GetRightToolName(), "CutplaneTool");
    EXPECT_EQ(log.Has("W: "), c.warns) << log.Text();
  }
  EXPECT_TRUE(m_rig.heard.empty());
}

TEST_F(ToolchainSlotsTest, SlotIndexSettersWrapAndAnnounceNothing) {
  m_rig.Connect();
  m_rig.ClearRecords();
  Toolchain& toolchain = *m_rig.toolchain;
  const std::size_t switchesBefore = toolchain.GetToolSwitches().size();
  struct Case {
    std::uint64_t index;
    int slot;
    const char* tool;
  };
  for (const Case c : {Case{5, 2, "None"}, Case{1, 1, "CutplaneTool"}, Case{3, 0, "transformTool"},
                       Case{~std::uint64_t{0}, 0, "transformTool"}}) {
    SCOPED_TRACE(c.index);
    toolchain.SetLeftSlotIndex(c.index);
    toolchain.SetRightSlotIndex(c.index);
    EXPECT_EQ(toolchain.GetActiveSlot(false), c.slot);
    EXPECT_EQ(toolchain.GetActiveSlot(true), c.slot);
    EXPECT_EQ(toolchain.GetLeftToolName(), c.tool);
    EXPECT_EQ(toolchain.GetRightToolName(), c.tool);
  }
  EXPECT_TRUE(m_rig.heard.empty());
  EXPECT_EQ(toolchain.GetToolSwitches().size(), switchesBefore);
  EXPECT_TRUE(m_rig.core.GetMultiplayerClient()->GetSentItems().empty());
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
    HandsRig::Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    ToolFactory catalogue = rig.Factory();
    rig.Factory() = ToolFactory();
    rig.Connect();
    rig.Factory() = catalogue;
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      if (c.slots[slot].empty()) continue;
      toolchain.SetLeftSlotIndex(slot);
      toolchain.SetLeftTool(c.slots[slot]);
    }
    toolchain.SetLeftSlotIndex(c.from);
    rig.ClearRecords();

    const auto tool = toolchain.CycleTool(false);
    EXPECT_EQ(tool ? tool->GetName() : "<no tool>", c.tool ? c.tool : "<no tool>");
    EXPECT_EQ(toolchain.GetActiveSlot(false), static_cast<int>(c.to));
    EXPECT_EQ(toolchain.GetActiveTool(rig.left), tool);
    // Only a move to another slot is announced to the menus.
    const std::vector<Heard> expected =
        c.from == c.to ? std::vector<Heard>{} : std::vector<Heard>{{false, c.tool, static_cast<int>(c.to)}};
    EXPECT_EQ(rig.heard, expected);
    // The other participants always hear both hands' tools, last.
    const std::vector<HandsRig::Sent> sent = rig.SentItems();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().writer, "UpdateToolNames");
    EXPECT_EQ(sent.back().value, HandsRig::Names(c.tool ? c.tool : "", ""));
    EXPECT_EQ(toolchain.GetActiveSlot(true), 0);
    EXPECT_EQ(toolchain.GetRightToolName(), "");
  }
}

TEST_F(ToolchainSlotsTest, UnavailableToolsAreListedByDisplayNameOnceInListOrder) {
  ToolFactory& factory = m_rig.Factory();
  TestSupport::LoadTestCatalogue(factory, {
                                              {"SWCTool", "", "Tracing", "", 5, {}},
                                              {"MeshCorrectorTool", "", "Mesh", "", 1, {}},
                                              {"RoiTool", "", "Region", "", 3, {}},
                                              {"TraceTool2", "", "Tracing", "", 9, {}},
                                              {"ToolSelector", "", "Selector", "", 0, {}},
                                              {"transformTool", "", "Transform", "", 2, {}},
                                          });
  for (const char* name : {"SWCTool", "RoiTool", "TraceTool2", "ToolSelector"}) {
    TestSupport::SetToolUnavailable(*factory.GetRightTool(name), true);
  }
  // Only the right-hand tools are asked.
  TestSupport::SetToolUnavailable(*factory.GetLeftTool("MeshCorrectorTool"), true);
  Toolchain& toolchain = *m_rig.toolchain;
  toolchain.RefreshUnavailableTools();
  EXPECT_EQ(toolchain.GetUnavailableTools(), (std::vector<std::string>{"Region", "Tracing"}));

  // The list is rebuilt, not added to.
  TestSupport::SetToolUnavailable(*factory.GetRightTool("RoiTool"), false);
  TestSupport::SetToolUnavailable(*factory.GetRightTool("SWCTool"), false);
  toolchain.RefreshUnavailableTools();
  EXPECT_EQ(toolchain.GetUnavailableTools(), (std::vector<std::string>{"Tracing"}));
  TestSupport::SetToolUnavailable(*factory.GetRightTool("TraceTool2"), false);
  toolchain.RefreshUnavailableTools();
  EXPECT_TRUE(toolchain.GetUnavailableTools().empty());
}

// A component of the catalogue that reports the tool unavailable: the tool
// is listed, and every listed right-hand tool is marked for a scene start
// exactly when no head set is in use.
TEST_F(ToolchainSlotsTest, RefreshingMarksTheListedScenesByHeadsetMode) {
  Toolchain& toolchain = *m_rig.toolchain;
  m_rig.Connect();
  m_rig.Right("RoiTool")->GetComponent<HandsRig::RecordingLogic<0>>()->unavailable = true;
  for (const int state : {0, 3, 1, 2}) {
    SCOPED_TRACE(state);
    m_rig.core.GetVRSelector()->SetState(state);
    const bool headset = state == 2 || state == 3;
    for (const auto& [name, order] : m_rig.Factory().GetSortedToolNames()) {
      m_rig.Right(name)->sceneNeedsInit = headset;
      m_rig.Left(name)->sceneNeedsInit = false;
    }
    toolchain.RefreshUnavailableTools();
    EXPECT_EQ(toolchain.GetUnavailableTools(), std::vector<std::string>{"ROI"});
    for (const auto& [name, order] : m_rig.Factory().GetSortedToolNames()) {
      SCOPED_TRACE(name);
      EXPECT_EQ(m_rig.Right(name)->sceneNeedsInit, !headset);
      EXPECT_FALSE(m_rig.Left(name)->sceneNeedsInit);
    }
    // The tool selector is not listed, so not touched either.
    m_rig.Right("ToolSelector")->sceneNeedsInit = headset;
    toolchain.RefreshUnavailableTools();
    EXPECT_EQ(m_rig.Right("ToolSelector")->sceneNeedsInit, headset);
  }
}

}  // namespace
