// The navigation bar worked through the real engine window: Ctrl opens the
// menu, and xdotool clicks where a numpy pinhole model of the desktop
// camera shows a button's centre. The settings button pushes the settings
// menu and shows itself selected; the pin locks the panel and changes its
// picture; the exit button asks, and the prompt's "Exit" closes the
// project back to the main menu.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
// Last: it brings Xlib, whose macros must not reach the engine's headers.
#include "menuwindowtest.h"

namespace InputTest {
namespace {

class MenuActionsWindowTest : public MenuWindowTest {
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
      m_display->SetIsLocationLocked(false);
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


TEST_F(MenuActionsWindowTest, TheNavigationBarsButtonsWorkUnderTheMouse) {
  Xdo("key ctrl");
  Drain();
  Frames(3);
  ASSERT_TRUE(m_machine->IsMenuOpen());
  ASSERT_EQ(m_machine->GetStateTypes(),
            (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::ProjectBase}));
  VF::GUI::Element* bar = m_machine->GetNavigationBar();
  ASSERT_NE(bar, nullptr);

  VF::GUI::Element* settings = bar->FindChild("SettingsButton");
  ClickAt(PixelOf(1, settings));
  EXPECT_EQ(m_machine->GetStateTypes(),
            (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::Config}));
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->m_selected) << "the settings button does not show its menu is on top";

  VF::GUI::Element* pin = bar->FindChild("PinIcon");
  ASSERT_NE(pin, nullptr);
  const VF::TexturePtr unlocked = TextureOf(pin);
  ClickAt(PixelOf(1, bar->FindChild("LockButton")));
  EXPECT_TRUE(m_display->GetIsLocationLocked());
  EXPECT_NE(TextureOf(pin), unlocked) << "the pin looks the same locked";
  EXPECT_EQ(TextureOf(pin), TextureManager::GetInstance().GetTexture("pin_off.pvr", false));
  ClickAt(PixelOf(1, bar->FindChild("LockButton")));
  EXPECT_FALSE(m_display->GetIsLocationLocked());
  EXPECT_EQ(TextureOf(pin), unlocked);

  ClickAt(PixelOf(1, bar->FindChild("ExitProjectButton")));
  ASSERT_TRUE(m_display->IsViewVisible(7)) << "no exit prompt";
  VF::GUI::Element* prompt = m_machine->GetPromptRoot();
  const auto* title = dynamic_cast<const VF::GUI::Label*>(VF::GUI::FindChild(prompt, "promptTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), "Exit the project?");
  // The prompt is placed in front of the gaze by a queued task.
  Frames(3);
  ClickAt(PixelOf(7, VF::GUI::FindChild(prompt, "Option2Button")));
  EXPECT_FALSE(m_display->IsViewVisible(7));
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
}

}  // namespace
}  // namespace InputTest
