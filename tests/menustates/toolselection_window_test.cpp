// The tool selection menu worked through the real engine window: Ctrl opens
// the menu, xdotool clicks the navigation bar's "Tools" button and then a
// tool's button where a numpy pinhole model of the desktop camera shows its
// centre; the mouse is the right hand's pointer, so the tool goes into the
// right hand, and the right toolbar shows it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "menustates/toolselectionmenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "virtualdisplay/virtualdisplay.h"
// Last: it brings Xlib, whose macros must not reach the engine's headers.
#include "menuwindowtest.h"

namespace InputTest {
namespace {

class ToolSelectionWindowTest : public MenuWindowTest {
 protected:
  static void SetUpTestSuite() {
    MenuWindowTest::SetUpTestSuite();
    StartFullApplication(k_width, k_height);
  }
  static void TearDownTestSuite() {
    StopFullApplication();
    MenuWindowTest::TearDownTestSuite();
  }

  void SetUp() override {
    MenuWindowTest::SetUp();
    ASSERT_NE(s_device, nullptr) << "no data.vf or no window";
    ResetViewer();
    m_machine = s_fullCore->GetMenuStateMachine();
    m_display = s_fullCore->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    m_machine->Reset();
    m_machine->SetIsMenuOpen(false, false);
    m_machine->SetMenuButtonEnabled(true);
    m_display->SetIsLocationLocked(false);
    m_machine->PushState<RootMenuState>();
    m_machine->PushState<ProjectViewerState>();
    if (s_fullCore->GetCurrentProject() == nullptr) s_fullCore->SetProject(new VoxelProject(s_fullCore));
    Frames(2);
  }
  void TearDown() override {
    if (s_fullCore != nullptr) {
      m_machine->SetIsMenuOpen(false, false);
      s_fullCore->SetProject(nullptr);
    }
    MenuWindowTest::TearDown();
  }

  glm::ivec2 PixelOf(int view, VF::GUI::Element* element) {
    return PanelPixel(*s_fullCore, view, element, m_dir / "manifest.json");
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  TestSupport::TempDir m_dir;
};

TEST_F(ToolSelectionWindowTest, AClickOnAToolPutsItIntoTheRightHand) {
  Xdo("key ctrl");
  Drain();
  Frames(3);
  ASSERT_TRUE(m_machine->IsMenuOpen());
  VF::GUI::Element* bar = m_machine->GetNavigationBar();
  ASSERT_NE(bar, nullptr);
  ClickAt(PixelOf(1, bar->FindChild("ToolsButton")));
  auto* state = dynamic_cast<ToolSelectionMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(state, nullptr) << "the Tools button did not open the tool selection menu";
  ASSERT_TRUE(m_display->IsViewVisible(0));
  Frames(3);

  const std::shared_ptr<Toolchain>& toolchain = m_machine->GetToolchain();
  ASSERT_NE(toolchain, nullptr);
  ASSERT_NE(state->GetToolListElement(), nullptr);
  ASSERT_GE(state->GetToolListElement()->m_children.size(), 2u) << "the shipped catalogue lists too few tools";
  // A tool neither hand holds yet.
  VF::GUI::Element* target = nullptr;
  std::string tool;
  for (const std::unique_ptr<VF::GUI::Element>& child : state->GetToolListElement()->m_children) {
    auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(child.get());
    if (pointer == nullptr || pointer->m_argument == toolchain->GetRightToolName() ||
        pointer->m_argument == toolchain->GetLeftToolName() || pointer->m_argument == "None")
      continue;
    target = child.get();
    tool = pointer->m_argument;
  }
  ASSERT_NE(target, nullptr);
  const std::string left = toolchain->GetLeftToolName();
  ClickAt(PixelOf(0, target));
  EXPECT_EQ(toolchain->GetRightToolName(), tool) << "the click on \"" << target->GetName() << "\" missed";
  EXPECT_EQ(toolchain->GetLeftToolName(), left);
  // The frame's rule then marks the button as the right hand's.
  EXPECT_TRUE(target->FindChild("RightToolLabel")->m_visible);
  EXPECT_EQ(m_machine->GetFrontState(), state) << "the press left the menu";
}

}  // namespace
}  // namespace InputTest
