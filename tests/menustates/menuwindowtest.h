#pragma once
// What the menu tests in the real window share: one frame of the
// application as the driver runs it, the window pixel where the desktop
// camera shows an element of a menu panel (scripts/panel_pixel.py, a numpy
// pinhole model), and the pointer moved or clicked there through xdotool.
// Include it last: it brings Xlib, whose macros must not reach the
// engine's headers.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "support/fullapplication.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "roommanager/roommanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vxapplication/vxapplication.h"
#include "glfwcallbacks/windowinputsupport.h"

namespace InputTest {

class MenuWindowTest : public WindowInputTest {
 protected:
  static constexpr float k_frame = 1.0f / 60.0f;

  static vxApplication& App() { return s_driver->GetApp(); }

  // The application's own full Core, drawing through a null device of
  // `width` x `height` with the room hidden; the session Core the input
  // tests lend goes back. The menus' folder is set as the application's
  // resources set it, before Init loads the panels. Nothing happens when
  // the context or data.vf is not to be had (s_device stays null).
  static void StartFullApplication(int width, int height) {
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    s_fullCore = TestSupport::InitFullApplication(s_driver->GetApp());
    s_device = std::make_shared<NullVR>();
    s_device->Init(width, height);
    s_device->CreateRenderTargets();
    s_fullCore->GetVRSelector()->SetVR(s_device);
    s_fullCore->GetRoom()->SetRoomVisibleState(false);
  }
  static void StopFullApplication() {
    s_device.reset();
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_fullCore = nullptr;
  }
  static inline Core* s_fullCore = nullptr;
  static inline std::shared_ptr<NullVR> s_device;

  // The viewer at the room's origin, unturned, looking along +y through
  // the desktop device, as each window test begins.
  static void ResetViewer() {
    VF::VRWorldTransform* world = s_fullCore->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    s_fullCore->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
    s_fullCore->GetVRSelector()->SetState(1);
  }

  // One frame as the driver runs it.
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

  // The window pixel where `core`'s camera shows the element's centre on
  // the view's panel; `manifest` is where the model's input is written.
  glm::ivec2 PanelPixel(Core& core, int view, const VF::GUI::Element* element,
                        const std::filesystem::path& manifest) {
    EXPECT_NE(element, nullptr);
    if (element == nullptr) return glm::ivec2(-1);
    const VF::Camera* camera = core.GetCamera();
    VirtualDisplay* display = core.GetVirtualDisplay();
    const PanelRectangle panel = display->GetPanelRectangle(view);
    const VF::GUI::LayoutInfo info = display->GetLayoutInfo(view);
    int ww = 0;
    int wh = 0;
    glfwGetWindowSize(EngineWindow(), &ww, &wh);
    {
      std::ofstream out(manifest);
      out << "{\"projection\": " << TestSupport::JsonMatrix(camera->GetProjection())
          << ", \"view\": " << TestSupport::JsonMatrix(camera->GetView())
          << ", \"panel\": " << TestSupport::JsonMatrix(panel.matrix) << ", \"halfSize\": [" << panel.halfWidth << ", "
          << panel.halfHeight << "], \"canvas\": [" << info.halfHeight * info.aspect << ", " << info.halfHeight
          << "], \"window\": [" << ww << ", " << wh << "], \"points\": {\"p\": [" << element->m_centre.x << ", "
          << element->m_centre.y << "]}}";
    }
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(
                  std::string(VOXMIRA_PYTHON) + " " +
                      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/panel_pixel.py") + " " +
                      TestSupport::ShellQuote(manifest.string()) + " 2>&1",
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

  // Moves there (from beside it, a few frames each, so the pointer's hover
  // follows). The first move goes by way of the pixel next to its own
  // target: xdotool's --sync waits for the pointer to move, and where it
  // already stands there (as an earlier test on the same server may leave
  // it) it waits 15 seconds before it gives up.
  void MoveTo(const glm::ivec2& pixel) {
    const std::string window = std::to_string(XWindow());
    Xdo("mousemove --window " + window + " " + std::to_string(pixel.x + 4) + " " + std::to_string(pixel.y + 4) +
        " mousemove --sync --window " + window + " " + std::to_string(pixel.x + 3) + " " +
        std::to_string(pixel.y + 3));
    Frames(2);
    Xdo("mousemove --sync --window " + window + " " + std::to_string(pixel.x) + " " + std::to_string(pixel.y));
    Frames(3);
  }
  // Moves there and clicks.
  void ClickAt(const glm::ivec2& pixel) {
    MoveTo(pixel);
    Xdo("click 1");
    Drain();
    Frames(3);
  }

  static VF::TexturePtr TextureOf(VF::GUI::Element* element) {
    if (element == nullptr || !element->GetProxy().GetMaterial()) return nullptr;
    const auto& textures = element->GetProxy().GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures.front();
  }
};

}  // namespace InputTest
