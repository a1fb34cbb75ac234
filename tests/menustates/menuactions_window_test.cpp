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
#include "glfwcallbacks/windowinputsupport.h"

namespace InputTest {
namespace {

constexpr float k_frame = 1.0f / 60.0f;

class MenuActionsWindowTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    // The application's own full Core, drawing through a null device; the
    // session Core the input tests lend goes back.
    // The menus' folder as the application's resources set it, before
    // Init loads the panels.
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    vxApplication& app = s_driver->GetApp();
    app.SetCore(nullptr);
    vxApplication::SetLastTrackingOrigin(1);
    app.SetDPI(72, 72);
    app.SetHasGlfw(true);
    app.Init();
    s_fullCore = app.GetCore();
    s_device = std::make_shared<NullVR>();
    s_device->Init(k_width, k_height);
    s_device->CreateRenderTargets();
    s_fullCore->GetVRSelector()->SetVR(s_device);
    s_fullCore->GetRoom()->SetRoomVisibleState(false);
  }
  static void TearDownTestSuite() {
    s_device.reset();
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_fullCore = nullptr;
    WindowInputTest::TearDownTestSuite();
  }

  void SetUp() override {
    WindowInputTest::SetUp();
    ASSERT_NE(s_device, nullptr) << "no data.vf or no window";
    VF::VRWorldTransform* world = s_fullCore->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    s_fullCore->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
    s_fullCore->GetVRSelector()->SetState(1);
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
    WindowInputTest::TearDown();
  }

  static vxApplication& App() { return s_driver->GetApp(); }
  void Frame() {
    Driver().PollEvents();
    App().Update(k_frame);
    int fw = 0;
    int fh = 0;
    int ww = 0;
    int wh = 0;
    glfwGetFramebufferSize(EngineWindow(), &fw, &fh);
    glfwGetWindowSize(EngineWindow(), &ww, &wh);
    App().SetScreenViewportSize({fw, fh, ww, wh});
    App().DrawAll();
    glfwSwapBuffers(EngineWindow());
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }

  // The window pixel of the element's centre on the view's panel, by the
  // numpy model of the camera.
  glm::ivec2 PixelOf(int view, VF::GUI::Element* element) {
    EXPECT_NE(element, nullptr);
    if (element == nullptr) return glm::ivec2(-1);
    const VF::Camera* camera = s_fullCore->GetCamera();
    const PanelRectangle panel = m_display->GetPanelRectangle(view);
    const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(view);
    int ww = 0;
    int wh = 0;
    glfwGetWindowSize(EngineWindow(), &ww, &wh);
    const std::string manifest = (m_dir / "manifest.json").string();
    {
      std::ofstream out(manifest);
      out << "{\"projection\": " << TestSupport::JsonMatrix(camera->GetProjection())
          << ", \"view\": " << TestSupport::JsonMatrix(camera->GetView())
          << ", \"panel\": " << TestSupport::JsonMatrix(panel.matrix) << ", \"halfSize\": [" << panel.halfWidth
          << ", " << panel.halfHeight << "], \"canvas\": [" << info.halfHeight * info.aspect << ", "
          << info.halfHeight << "], \"window\": [" << ww << ", " << wh << "], \"points\": {\"p\": ["
          << element->m_centre.x << ", " << element->m_centre.y << "]}}";
    }
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/panel_pixel.py") +
                                          " " + TestSupport::ShellQuote(manifest) + " 2>&1",
                                      &output),
              0)
        << output;
    std::istringstream fields(output);
    std::string name;
    glm::ivec2 pixel(-1);
    fields >> name >> pixel.x >> pixel.y;
    EXPECT_TRUE(pixel.x >= 0 && pixel.x < ww && pixel.y >= 0 && pixel.y < wh)
        << element->GetName() << " is off the window at " << pixel.x << ", " << pixel.y;
    return pixel;
  }
  // Moves there (a few frames so the pointer's hover follows) and clicks.
  void ClickAt(const glm::ivec2& pixel) {
    const std::string window = std::to_string(XWindow());
    Xdo("mousemove --sync --window " + window + " " + std::to_string(pixel.x + 3) + " " +
        std::to_string(pixel.y + 3));
    Frames(2);
    Xdo("mousemove --sync --window " + window + " " + std::to_string(pixel.x) + " " + std::to_string(pixel.y));
    Frames(3);
    Xdo("click 1");
    Drain();
    Frames(3);
  }
  static VF::TexturePtr TextureOf(VF::GUI::Element* element) {
    if (element == nullptr || !element->GetProxy().GetMaterial()) return nullptr;
    const auto& textures = element->GetProxy().GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures.front();
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  TestSupport::TempDir m_dir;
  static Core* s_fullCore;
  static std::shared_ptr<NullVR> s_device;
};

Core* MenuActionsWindowTest::s_fullCore = nullptr;
std::shared_ptr<NullVR> MenuActionsWindowTest::s_device;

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
