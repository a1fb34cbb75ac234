// The measuring tool's panel, built from the shipped
// "MeasuringToolMenu.xml" on a full Core over a converted project, with a
// panel for each hand: the check boxes from the configuration and the
// shared mode, an option ticked on one hand stored in config.xml (read by
// xml.etree) and shown again on the other hand's panel only, the mode's
// flip, the four prompts with their "Cancel" and "Delete", a "Delete"
// that comes after its panel or its project went, and the panel without a
// project.
#include <gtest/gtest.h>

#include <string>

#include <glm/vec3.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/support/measuringmenutest.h"
#include "vfframework/vfgui/vfguielement.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace MeasuringMenu;

TEST_F(MeasuringMenuTest, TheBuiltPanelTicksFromTheSettingsAndTheModeAndZeroesTheScreen) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  MeasuringToolManager* manager = project->GetMeasuringToolManager();
  ASSERT_NE(manager, nullptr);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    m_hands.clear();
    m_settings.SetBool("measureLineSegments", on);
    m_settings.SetBool("measureWithinCutplanes", !on);
    manager->SetAngleMode(on);
    manager->SetVisible(false);
    Hand& h = MakeHand(true);
    h.scene->SetLocalLength(3.0f);
    h.scene->SetTotalLength(4.0f);
    h.scene->SetAngle(5.0f);
    h.panel = h.menu->BuildMenu();
    ASSERT_NE(h.panel, nullptr);
    EXPECT_EQ(Checked(h.Find("measure_line_segments_checkbox")), on);
    EXPECT_EQ(Checked(h.Find("measure_within_cutplanes_checkbox")), !on);
    EXPECT_EQ(Checked(h.Find("angle_tool_checkbox")), on);
    EXPECT_TRUE(manager->IsVisible());
    EXPECT_EQ(h.scene->GetAngleMode(), on ? 1 : 0);
    EXPECT_EQ(h.scene->GetLocalLength(), 0.0f);
    EXPECT_EQ(h.scene->GetTotalLength(), 0.0f);
    EXPECT_EQ(h.scene->GetAngle(), 0.0f);
  }
}

// Ticked on one hand's panel: stored, and shown again on the other hand's
// panel at its next update, not on the changing one; both bytes cleared.
TEST_F(MeasuringMenuTest, AnOptionTickedOnOneHandIsStoredAndReticksTheOtherHandOnly) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  MeasuringToolManager* manager = project->GetMeasuringToolManager();
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  struct Case {
    Hand* from;
    Hand* other;
    const char* action;
    const char* variable;
    const char* box;
  };
  const Case cases[] = {
      {&right, &left, "measure_line_segments", "measureLineSegments", "measure_line_segments_checkbox"},
      {&left, &right, "measure_within_cutplanes", "measureWithinCutplanes", "measure_within_cutplanes_checkbox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    c.from->Tick(c.action, true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable(c.variable));
    const Json::Value stored = StoredOptions();
    EXPECT_EQ(stored[c.variable]["value"].asString(), "True") << stored;
    EXPECT_FALSE(Checked(c.other->Find(c.box)));
    // The changing panel's update leaves its own box as it is.
    c.from->menu->Update(0.01f);
    EXPECT_FALSE(Checked(c.from->Find(c.box)));
    c.other->menu->Update(0.01f);
    EXPECT_TRUE(Checked(c.other->Find(c.box)));
    EXPECT_EQ(manager->GetMenuRefreshFlags(), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
  }
}

// "angle_tool" flips the shared mode and the screen, not the radial label;
// names that are not the panel's change nothing.
TEST_F(MeasuringMenuTest, TheModeFlipsForBothHandsAndOtherNamesChangeNothing) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  MeasuringToolManager* manager = project->GetMeasuringToolManager();
  Hand& right = MakeHand(true);
  right.logic->Configure(pugi::xml_node());
  right.Send("angle_tool");
  EXPECT_TRUE(manager->GetAngleMode());
  EXPECT_EQ(right.scene->GetAngleMode(), 1);
  right.Send("angle_tool");
  EXPECT_FALSE(manager->GetAngleMode());
  EXPECT_EQ(right.scene->GetAngleMode(), 0);

  Fill(*manager);
  for (const char* name : {"", "unknown", "measuring", "MEASURING_UNDO", "angle_tool ", "measuring_undo\n"}) {
    SCOPED_TRACE(name);
    right.Tick(name, true);
  }
  right.Send(std::string(1 << 20, 'a'));
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
  EXPECT_EQ(manager->GetDistances().size(), 2u);
  EXPECT_EQ(manager->GetAngles().size(), 2u);
  EXPECT_FALSE(manager->GetAngleMode());
  EXPECT_FALSE(ConfigManager::GetBoolVariable("measureLineSegments"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("measureWithinCutplanes"));
}

// The four prompts: their texts, "Cancel" changing nothing, "Delete"
// removing the newest or every measurement of its kind (and zeroing the
// screen's lengths for distances).
TEST_F(MeasuringMenuTest, TheFourPromptsAskAndDeleteOnlyOnDelete) {
  struct Case {
    const char* action;
    const char* title;
    const char* message;
    std::size_t distancesLeft, anglesLeft;
    bool zeroesLengths;
  };
  const Case cases[] = {
      {"measuring_undo", "Delete the last measurement?", "The last measurement will be deleted from the Voxmira project.",
       1, 2, true},
      {"measuring_clear", "Delete all measurements?", "All measurements will be deleted from the Voxmira project.", 0, 2,
       true},
      {"angle_clear", "Delete all angles?", "All angles will be deleted from the Voxmira project.", 2, 0, false},
      {"angle_undo", "Delete the last angle?", "The last angle will be deleted from the Voxmira project.", 2, 1, false},
  };
  for (const Case& c : cases) {
    for (const std::string answer : {"Cancel", "Delete"}) {
      SCOPED_TRACE(std::string(c.action) + " " + answer);
      m_hands.clear();
      VoxelProject* project = Open();
      ASSERT_NE(project, nullptr);
      MeasuringToolManager* manager = project->GetMeasuringToolManager();
      Fill(*manager);
      Hand& h = MakeHand(true);
      h.scene->SetLocalLength(3.0f);
      h.scene->SetTotalLength(4.0f);
      m_display->SetViewVisible(k_promptView, false);
      h.Send(c.action);
      ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
      Element* prompt = m_machine->GetPromptRoot();
      EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), c.title);
      EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")), c.message);
      EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Cancel");
      EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Delete");
      Element* third = VF::GUI::FindChild(prompt, "Option3Button");
      ASSERT_NE(third, nullptr);
      EXPECT_FALSE(third->m_visible);
      EXPECT_EQ(manager->GetDistances().size(), 2u) << "deleted before an answer";

      Answer(answer);
      const bool deleted = answer == "Delete";
      EXPECT_EQ(manager->GetDistances().size(), deleted ? c.distancesLeft : 2u);
      EXPECT_EQ(manager->GetAngles().size(), deleted ? c.anglesLeft : 2u);
      const bool zeroed = deleted && c.zeroesLengths;
      EXPECT_EQ(h.scene->GetLocalLength(), zeroed ? 0.0f : 3.0f);
      EXPECT_EQ(h.scene->GetTotalLength(), zeroed ? 0.0f : 4.0f);
      // What the store holds, read by a fresh load.
      MeasuringToolManager reloaded;
      reloaded.InjectDB(project->GetProjectFile().GetDBAccessor());
      EXPECT_EQ(reloaded.GetDistances().size(), manager->GetDistances().size());
      EXPECT_EQ(reloaded.GetAngles().size(), manager->GetAngles().size());
    }
  }
}

// A "Delete" answered after its panel's tool went, or after the project
// closed, does nothing (ASan sees a stale handler).
TEST_F(MeasuringMenuTest, ADeleteAfterItsToolOrProjectWentDoesNothing) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  Fill(*project->GetMeasuringToolManager());
  MakeHand(true).Send("measuring_clear");
  ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  m_hands.clear();
  Answer("Delete");
  // The project current when the answer came is the one asked about, but
  // its tool is gone: nothing is deleted.
  EXPECT_EQ(project->GetMeasuringToolManager()->GetDistances().size(), 2u);

  MakeHand(true).Send("angle_clear");
  ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  m_core->CloseProjects();
  Answer("Delete");
  EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
}

// Without a project the events do nothing, the options included.
TEST_F(MeasuringMenuTest, WithoutAProjectNothingChanges) {
  m_core->CloseProjects();
  Hand& h = MakeHand(true);
  m_display->SetViewVisible(k_promptView, false);
  for (const char* name : {"angle_tool", "wrist_selection_action", "measure_within_cutplanes", "measure_line_segments"})
    h.Tick(name, true);
  h.menu->Update(0.01f);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("measureLineSegments"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("measureWithinCutplanes"));
  for (const char* name : {"measuring_undo", "measuring_clear", "angle_clear", "angle_undo"}) {
    SCOPED_TRACE(name);
    h.Send(name);
    if (m_display->IsViewVisible(k_promptView)) Answer("Delete");
  }
  EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
}

}  // namespace
