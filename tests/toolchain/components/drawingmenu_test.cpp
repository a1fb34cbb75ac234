// The drawing tool's panel, built from the shipped "DrawingToolMenu.xml" on
// a full Core over a converted 64^3 project, for both hands: the colour
// group's seven named colours with the hand's colour checked (none while
// the hand erases, the first without a project), the brush group's
// "Plane" and "Cube"; a colour chosen on one hand's panel becoming that
// hand's colour and making the other hand's panel check its own hand's
// colour every frame; the brush group following the radial menu's swap;
// and arguments that are no option of the group.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "toolchain/support/toolpaneltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using VF::GUI::Element;
using namespace ToolPanel;

constexpr int k_side = 64;
constexpr int k_eraser = 7;
const char* const k_colourGroup = "count_color_radio_button";
const char* const k_brushGroup = "brush_radio_button";
const std::vector<std::string> k_colourNames = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"};


// The check marks a user sees: which options are checked, as "0100000".
std::string Marks(VF::GUI::RadioButton* radio) {
  if (radio == nullptr) return "(no group)";
  std::string marks;
  for (int i = 0; i < radio->GetOptionCount(); ++i) {
    const VF::GUI::CheckBox* box = radio->GetOptionCheckBox(i);
    marks += box == nullptr ? '?' : (box->IsChecked() ? '1' : '0');
  }
  return marks;
}
std::string Only(int index, int count) {
  std::string marks(static_cast<std::size_t>(count), '0');
  if (index >= 0 && index < count) marks[static_cast<std::size_t>(index)] = '1';
  return marks;
}

struct Hand {
  std::unique_ptr<Tool> tool;
  DrawingToolLogic* logic = nullptr;
  DrawingToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;

  VF::GUI::RadioButton* Colours() const { return Radio(VF::GUI::FindChild(panel.get(), k_colourGroup)); }
  VF::GUI::RadioButton* Brushes() const { return Radio(VF::GUI::FindChild(panel.get(), k_brushGroup)); }
  void Send(const std::string& action, const std::string& argument) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    menu->OnMenuEvent(event);
  }
  void Rebuild() {
    panel.reset();
    panel = menu->BuildMenu();
  }
};

class DrawingMenuTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    ToolPanelTest::SetUp();
    if (HasFatalFailure()) return;
  }

  Hand& MakeHand(bool right) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), "DrawingTool");
    hand->tool->rightHand = right;
    hand->logic = dynamic_cast<DrawingToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "DrawingToolLogic"));
    hand->menu =
        dynamic_cast<DrawingToolMenuHandler*>(ToolClassRegistry::Create(hand->tool.get(), "DrawingToolMenuHandler"));
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->logic != nullptr) hand->logic->Configure(pugi::xml_node());
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "DrawingToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }

  VoxelProject* OpenProject() {
    const fs::path parent = m_dir / "project";
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
    file.SetVoxelSize(glm::vec3(1.0f));
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_side));
    std::memset(raster.GetData(), 40, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    m_core->CloseProjects();
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    if (!project->OpenProjectFile((parent / "volume").string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project does not open";
      return nullptr;
    }
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    drawings = project->GetDrawingManager();
    EXPECT_NE(drawings, nullptr);
    return project;
  }

  TestSupport::TempDir m_dir;
  DrawingManager* drawings = nullptr;
};

// Without a project both groups check their first option; with one, the
// hand's own colour and brush (a new project's brush is the cube).
TEST_F(DrawingMenuTest, TheGroupsOfferTheColoursAndBrushesAndShowTheHandsChoice) {
  Hand& none = MakeHand(true);
  ASSERT_NE(none.Colours(), nullptr);
  ASSERT_NE(none.Brushes(), nullptr);
  EXPECT_EQ(none.Colours()->GetOptionCount(), 7);
  EXPECT_EQ(Marks(none.Colours()), Only(0, 7));
  EXPECT_EQ(Marks(none.Brushes()), Only(0, 2));
  ASSERT_NE(OpenProject(), nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  for (Hand* h : {&right, &left}) {
    VF::GUI::RadioButton* colours = h->Colours();
    VF::GUI::RadioButton* brushes = h->Brushes();
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(brushes, nullptr);
    ASSERT_EQ(colours->GetOptionCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(OptionLabel(colours, i), k_colourNames[static_cast<std::size_t>(i)]);
    // Seven colours on a grid of eight places.
    EXPECT_EQ(colours->m_rows * colours->m_columns, 8);
    ASSERT_EQ(brushes->GetOptionCount(), 2);
    EXPECT_EQ(OptionLabel(brushes, 0), "Plane");
    EXPECT_EQ(OptionLabel(brushes, 1), "Cube");
    EXPECT_EQ(Marks(colours), Only(0, 7));
    EXPECT_EQ(Marks(brushes), Only(1, 2));
  }
  // Each hand's own values.
  drawings->SetColorIndex(4, true);
  drawings->SetColorIndex(2, false);
  drawings->SetBrushMode(0, true);
  right.Rebuild();
  left.Rebuild();
  EXPECT_EQ(Marks(right.Colours()), Only(4, 7));
  EXPECT_EQ(Marks(left.Colours()), Only(2, 7));
  EXPECT_EQ(Marks(right.Brushes()), Only(0, 2));
  EXPECT_EQ(Marks(left.Brushes()), Only(1, 2));
}

// The grip makes the hand's colour the eraser: the rebuilt panel checks no
// colour; after the release the chosen colour is checked again.
TEST_F(DrawingMenuTest, TheColourGroupHasNoCheckWhileTheHandErases) {
  ASSERT_NE(OpenProject(), nullptr);
  Hand& right = MakeHand(true);
  right.Send("select_count_color", "5");
  EXPECT_TRUE(right.logic->OnPress(nullptr, nullptr, IController::Grip));
  ASSERT_EQ(drawings->GetColorIndex(true), k_eraser);
  right.Rebuild();
  EXPECT_EQ(Marks(right.Colours()), Only(-1, 7));
  EXPECT_EQ(right.Colours()->GetSelectedIndex(), -1);
  EXPECT_TRUE(right.logic->OnUnpress(nullptr, nullptr, IController::Grip));
  right.Rebuild();
  EXPECT_EQ(Marks(right.Colours()), Only(5, 7));
}

// A colour chosen on one hand's panel is that hand's active and chosen
// colour; the other hand's panel checks its own chosen colour in every
// frame from then on, whatever was checked in between, and the choosing
// hand's panel is left alone.
TEST_F(DrawingMenuTest, OneHandsColourChoiceRefreshesTheOtherHandsPanelEveryFrame) {
  ASSERT_NE(OpenProject(), nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  struct Case {
    bool rightChooses;
    int index;
    int otherChosen;
  };
  for (const Case c : {Case{true, 3, 1}, Case{false, 6, 2}, Case{true, 0, 5}, Case{false, 4, 0}}) {
    Hand& chooser = c.rightChooses ? right : left;
    Hand& other = c.rightChooses ? left : right;
    SCOPED_TRACE(std::string(c.rightChooses ? "the right hand" : "the left hand") + " chooses " +
                 std::to_string(c.index));
    drawings->SetSavedColorIndex(c.otherChosen, !c.rightChooses);
    drawings->SetColorIndex(c.otherChosen, !c.rightChooses);
    chooser.Send("select_count_color", std::to_string(c.index));
    EXPECT_EQ(drawings->GetColorIndex(c.rightChooses), c.index);
    EXPECT_EQ(drawings->GetSavedColorIndex(c.rightChooses), c.index);
    EXPECT_EQ(drawings->GetColorIndex(!c.rightChooses), c.otherChosen) << "the other hand's colour changed";
    for (int frame = 0; frame < 3; ++frame) {
      // Something else checked in between: a stale panel.
      other.Colours()->Select((c.otherChosen + 1 + frame) % 7);
      chooser.Colours()->Select((c.index + 2) % 7);
      other.menu->Update(0.016f);
      chooser.menu->Update(0.016f);
      EXPECT_EQ(Marks(other.Colours()), Only(c.otherChosen, 7)) << "frame " << frame;
      EXPECT_EQ(Marks(chooser.Colours()), Only((c.index + 2) % 7, 7)) << "frame " << frame;
    }
  }
}

// The brush group follows the brush wherever it changes: the panel's own
// choice, and the radial menu's swap in the next frame.
TEST_F(DrawingMenuTest, TheBrushGroupFollowsThePanelAndTheRadialSwap) {
  ASSERT_NE(OpenProject(), nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  // A click checks the option and sends its index.
  right.Brushes()->Select(0);
  right.Send("select_brush_type", "0");
  EXPECT_EQ(drawings->GetBrushMode(true), 0);
  EXPECT_EQ(drawings->GetBrushMode(false), 1) << "the other hand's brush changed";
  right.menu->Update(0.016f);
  EXPECT_EQ(Marks(right.Brushes()), Only(0, 2));
  for (int expected : {1, 0, 1}) {
    ASSERT_TRUE(static_cast<bool>(right.logic->swapBrush));
    right.logic->swapBrush();
    EXPECT_EQ(drawings->GetBrushMode(true), expected);
    right.menu->Update(0.016f);
    left.menu->Update(0.016f);
    EXPECT_EQ(Marks(right.Brushes()), Only(expected, 2));
    EXPECT_EQ(Marks(left.Brushes()), Only(1, 2));
  }
  left.logic->swapBrush();
  left.menu->Update(0.016f);
  EXPECT_EQ(Marks(left.Brushes()), Only(0, 2));
  EXPECT_EQ(drawings->GetBrushMode(true), 1);
}

// Arguments that are not a whole decimal option of the group, and names
// the panel does not send, change nothing.
TEST_F(DrawingMenuTest, ArgumentsThatAreNoOptionChangeNothing) {
  ASSERT_NE(OpenProject(), nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  right.Send("select_count_color", "2");
  right.Send("select_brush_type", "0");
  drawings->SetMenuRefreshFlags(0);
  const char* colourArguments[] = {"", "x", "3x", " 3", "3 ", "+3", "0x3", "3.0", "-1", "7", "8", "99999999999", "٣"};
  for (const char* argument : colourArguments) {
    SCOPED_TRACE(std::string("\"") + argument + "\"");
    right.Send("select_count_color", argument);
    EXPECT_EQ(drawings->GetColorIndex(true), 2);
    EXPECT_EQ(drawings->GetSavedColorIndex(true), 2);
    EXPECT_EQ(drawings->GetMenuRefreshFlags(), 0);
  }
  for (const char* argument : {"", "2", "-1", "1.0", "one", "01x"}) {
    SCOPED_TRACE(std::string("\"") + argument + "\"");
    right.Send("select_brush_type", argument);
    EXPECT_EQ(drawings->GetBrushMode(true), 0);
  }
  for (const char* name : {"select_colour", "SELECT_COUNT_COLOR", "", "select_count_color "}) right.Send(name, "5");
  EXPECT_EQ(drawings->GetColorIndex(true), 2);
  EXPECT_EQ(drawings->GetBrushMode(true), 0);
  EXPECT_EQ(drawings->GetColorIndex(false), 0);
  // A leading zero is still the number.
  right.Send("select_count_color", "05");
  EXPECT_EQ(drawings->GetColorIndex(true), 5);
  left.menu->Update(0.016f);
  EXPECT_EQ(Marks(left.Colours()), Only(0, 7));
}

// Without a project the handler ignores events and refreshes nothing.
TEST_F(DrawingMenuTest, WithoutAProjectEventsAndUpdatesDoNothing) {
  Hand& right = MakeHand(true);
  right.Send("select_count_color", "4");
  right.Send("select_brush_type", "0");
  right.menu->Update(0.016f);
  EXPECT_EQ(Marks(right.Colours()), Only(0, 7));
  EXPECT_EQ(Marks(right.Brushes()), Only(0, 2));
  EXPECT_EQ(right.menu->shownBrushType, 0);
}

}  // namespace
