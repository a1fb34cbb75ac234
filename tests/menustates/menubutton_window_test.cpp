// The menu key through the real engine window: xdotool presses Ctrl on the
// window and the application's own full Core (made by its Init) takes it
// from GLFW through the input manager to the menus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "menustates/rootmenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "glfwcallbacks/windowinputsupport.h"

namespace InputTest {
namespace {

class MenuButtonWindowTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    // The window's context is current: the application makes its own full
    // Core, as a host starts it; the session Core the input tests lend goes
    // back. No frame is drawn, so no device is needed.
    s_driver->GetApp().SetCore(nullptr);
    s_driver->GetApp().SetHasGlfw(true);
    s_driver->GetApp().Init();
    s_fullCore = s_driver->GetApp().GetCore();
  }
  static void TearDownTestSuite() {
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_fullCore = nullptr;
    WindowInputTest::TearDownTestSuite();
  }
  void SetUp() override {
    WindowInputTest::SetUp();
    ASSERT_NE(s_fullCore, nullptr) << "no data.vf or no window";
    m_machine = s_fullCore->GetMenuStateMachine();
    ASSERT_NE(m_machine, nullptr);
    s_fullCore->SetProject(nullptr);
    m_machine->Reset();
    m_machine->SetIsMenuOpen(false, false);
    m_machine->SetMenuButtonEnabled(true);
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    if (s_fullCore != nullptr) s_fullCore->SetProject(nullptr);
    WindowInputTest::TearDown();
  }

  // One tap of the left Ctrl key on the focused window, all of it
  // delivered. (xdotool cannot press the right one alone on the server's
  // key map; the dispatch of both is the frame test's.)
  void Tap() {
    Xdo("key ctrl");
    Drain();
  }

  MenuStateMachine* m_machine = nullptr;
  static Core* s_fullCore;
};

Core* MenuButtonWindowTest::s_fullCore = nullptr;

// Over the root: the first tap opens the menu on the main menu, the second
// closes it leaving the main menu where it is, the third shows that same
// main menu again.
TEST_F(MenuButtonWindowTest, CtrlOverTheRootOpensTheMainMenuThenHidesAndShowsTheSameOne) {
  Tap();
  EXPECT_TRUE(m_machine->IsMenuOpen());
  ASSERT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
  const IState* main = m_machine->GetFrontState();
  Tap();
  EXPECT_FALSE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetFrontState(), main) << "closing the menu popped it";
  EXPECT_EQ(m_machine->GetStateTypes().size(), 2u);
  Tap();
  EXPECT_TRUE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetFrontState(), main) << "a new main menu instead of the same one";
  EXPECT_EQ(m_machine->GetStateTypes().size(), 2u);
}

// With a project open and its viewer on top, the tap opens the volume
// action menu over the viewer; a disabled button lets the tap through
// without a change.
TEST_F(MenuButtonWindowTest, CtrlOverTheProjectViewerOpensTheVolumeActionMenu) {
  s_fullCore->SetProject(new VoxelProject(s_fullCore));
  m_machine->PushState<ProjectViewerState>();
  m_machine->SetMenuButtonEnabled(false);
  Tap();
  EXPECT_FALSE(m_machine->IsMenuOpen()) << "a disabled button opened the menu";
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer}));
  m_machine->SetMenuButtonEnabled(true);
  Tap();
  EXPECT_TRUE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetStateTypes(),
            (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::ProjectBase}));
}

}  // namespace
}  // namespace InputTest
