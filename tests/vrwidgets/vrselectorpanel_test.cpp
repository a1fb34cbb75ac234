// The VR selector's desktop panel on the application's full Core, looked at
// as a person looks at it: the selector draws into an sRGB target of a
// desktop-sized window, the picture is read back and
// tests/menustates/scripts/menu_screen.py places every element from the XML
// alone (its own layout and FreeType text models), checks the colours the
// selector gave the buttons (sRGB bytes linearised by the proxy and encoded
// again by the target) and has tesseract read the labels and the prompt.
// Clicks go in at the window pixels the script's rectangles give.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <glm/vec4.hpp>

#include "../menustates/menuscreentest.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/multiplayerclient.h"
#include "support/glframebuffer.h"
#include "support/vrselectorprobe.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vrselectortest.h"
#include "vrwidgets/vrselectortitle.h"

namespace {

using namespace VRSelectorTesting;

constexpr int k_width = 800;
constexpr int k_height = 450;
// The layout's resolution (the menu model's text engine works at 72 dpi)
// and the one the application's overlay pass sets for the monitor.
constexpr int k_dpi = 72;
constexpr int k_monitorDpi = 92;

// The panel's colours as sRGB bytes, the way the selector hands them to the
// proxies (the theme's values for the two named ones).
const glm::ivec4 k_accent{93, 173, 226, 255};
const glm::ivec4 k_whiteBytes{255, 255, 255, 255};
const glm::ivec4 k_dimBytes{255, 255, 255, 99};
const glm::ivec4 k_faintBytes{77, 77, 77, 26};
const glm::ivec4 k_mutedBytes{204, 51, 51, 128};
const glm::ivec4 k_plainBytes{255, 255, 255, 255};

class VRSelectorPanelTest : public VRSelectorTest {
 protected:
  VF::ScreenBufferSizes Sizes() const {
    VF::ScreenBufferSizes sizes;
    sizes.m_windowWidth = sizes.m_framebufferWidth = k_width;
    sizes.m_windowHeight = sizes.m_framebufferHeight = k_height;
    return sizes;
  }
  void Frame(float dt) { Selector().Update(Sizes(), glm::vec2(72.0f / k_dpi), dt); }

  // One desktop overlay pass into an sRGB window-sized target, read back
  // as a PNG (top row first).
  fs::path DrawPicture(const std::string& name) {
    Frame(0.0f);
    TestSupport::GlFramebuffer target(k_width, k_height, GL_SRGB8_ALPHA8);
    EXPECT_TRUE(target.Complete());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    TextEngine::GetInstance().SetScreenSize({k_width, k_height});
    TextEngine::GetInstance().SetDPI(k_monitorDpi, k_monitorDpi);
    Selector().Draw();
    glFinish();
    // GL's rows, bottom first, as the PNG writer takes them.
    Raster picture = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(k_width, k_height, 1));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, picture.GetData());
    glDisable(GL_FRAMEBUFFER_SRGB);
    const fs::path path = m_dir / (name + ".png");
    const std::vector<unsigned char> png = Raster2PNG(picture);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    return path;
  }

  // The script's verdicts on the picture for `screen`.
  MenuScreen::Verdicts Look(const MenuScreen::Screen& screen, const fs::path& picture) {
    ViewSurface surface;
    surface.width = k_width;
    surface.height = k_height;
    surface.aspect = static_cast<float>(k_width) / static_cast<float>(k_height);
    surface.pointToPixel = glm::vec2(72.0f / k_dpi);
    const fs::path manifest = picture.string() + ".json";
    TestSupport::WriteFileBytes(manifest, MenuScreen::Manifest(screen, surface, true, picture));
    MenuScreen::Verdicts verdicts;
    verdicts.results = TestSupport::RunVerdictScript(VOXMIRA_MENU_SCREEN_SCRIPT, manifest);
    std::istringstream lines(verdicts.results[""]);
    verdicts.results.erase("");
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string tag, element;
      glm::ivec4 rect;
      if (fields >> tag >> element >> rect.x >> rect.y >> rect.z >> rect.w && tag == "RECT") {
        verdicts.rects[element] = rect;
      } else if (!line.empty()) {
        verdicts.other += line + "\n";
      }
    }
    return verdicts;
  }

  MenuScreen::Screen PanelScreen() const {
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/VRSelector.xml");
    return screen;
  }

  // A press and release of the left button at window pixel (x, y), through
  // the event manager as the window's callbacks send them.
  void Click(int x, int y, int button = 0) {
    VF::EventManager* events = m_core->GetEventManager();
    VF::BasicEvents::OnMouseMoveEvent move{static_cast<float>(x), static_cast<float>(y), k_width, k_height};
    events->Send(move, VF::EventManager::k_allChannels);
    VF::BasicEvents::OnMouseButtonEvent down{button, 1};
    events->Send(down, VF::EventManager::k_allChannels);
    VF::BasicEvents::OnMouseButtonEvent up{button, 2};
    events->Send(up, VF::EventManager::k_allChannels);
  }

  void SetUp() override {
    VRSelectorTest::SetUp();
    if (HasFatalFailure()) return;
    // The application gives the text engine its program at start-up.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    // The application subscribes the selector's receivers after Init.
    VF::EventManager* events = m_core->GetEventManager();
    events->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(&Selector(), VF::EventManager::k_allChannels);
    events->Subscribe<VF::BasicEvents::OnMouseMoveEvent>(&Selector(), VF::EventManager::k_allChannels);
    events->Subscribe<VF::BasicEvents::GUIAction>(&Selector(), VF::EventManager::k_allChannels);
  }
};

// Each state's colours (the table of the buttons by state), the VR
// button's icon, the split-eye box and the prompt line, as the picture
// shows them.
TEST_F(VRSelectorPanelTest, EachStateShowsItsColoursAndPrompt) {
  struct Case {
    int state;
    glm::ivec4 enable, oculus, vive, anaglyph, split;
    const char* icon;
    const char* prompt;
  };
  const std::vector<Case> cases = {
      {0, k_dimBytes, k_faintBytes, k_faintBytes, k_faintBytes, k_faintBytes, "vr_icon_off.pvr", ""},
      {1, k_accent, k_dimBytes, k_dimBytes, k_dimBytes, k_faintBytes, "vr_icon_notselected.pvr", "Select VR device:"},
      {2, k_accent, k_accent, k_faintBytes, k_faintBytes, k_whiteBytes, "vr_icon_on.pvr", ""},
      {3, k_accent, k_faintBytes, k_accent, k_faintBytes, k_whiteBytes, "vr_icon_on.pvr", ""},
      {4, k_accent, k_faintBytes, k_faintBytes, k_accent, k_faintBytes, "vr_icon_on.pvr", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    ASSERT_NO_FATAL_FAILURE(Reach(c.state));
    MenuScreen::Screen screen = PanelScreen();
    screen.colours = {{"vr_oculus", c.oculus}, {"vr_vive", c.vive}, {"vr_anaglyph", c.anaglyph},
                      {"split_eye", c.split}, {"muteButton2D", k_plainBytes}};
    screen.texts = {{"Promt", c.prompt}};
    // The buttons' colour away from their names.
    for (const char* button : {"vr_oculus", "vr_vive", "vr_anaglyph"}) screen.samples[button] = glm::vec2(0.08f, 0.2f);
    screen.check = {"vr_oculus", "vr_vive",          "vr_anaglyph", "split_eye",   "muteButton2D",
                    "vr_oculus_label", "vr_vive_label", "vr_anaglyph_label", "split_label", "fullscreen_label",
                    "mic_label", "vr_tutorial_label"};
    if (*c.prompt != '\0') screen.check.push_back("Promt");
    const fs::path picture = DrawPicture("state" + std::to_string(c.state));
    MenuScreen::ExpectShown(screen, Look(screen, picture));
    // The VR button's first texture is the state's icon.
    VF::GUI::Element* enable = VF::GUI::FindChild(VRSelectorProbe::Panel(Selector()), "vr_enable");
    ASSERT_NE(enable, nullptr);
    ASSERT_NE(enable->GetProxy().GetMaterial(), nullptr);
    EXPECT_EQ(enable->GetProxy().GetMaterial()->GetTextures().at(0),
              TextureManager::GetInstance().GetTexture(c.icon, false));
    // The proxy holds the linear colour of the sRGB bytes.
    const glm::vec4 linear = enable->GetProxy().GetColor();
    EXPECT_NEAR(linear.x, std::pow(c.enable.x / 255.0, 2.2), 0.01);
    EXPECT_NEAR(linear.w, c.enable.w / 255.0, 0.01);
  }
}

// "Image not saved", red, and the reason in the log: widths no render
// target can hold are refused before a capture starts.
TEST_F(VRSelectorPanelTest, APictureWidthNoTargetHoldsIsRefusedInRed) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  for (const int width : {0, 15, -4, static_cast<int>(largest) + 1}) {
    SCOPED_TRACE(width);
    m_settings.SetInt("cameraHorizontalRes", width);
    VF::BasicEvents::GUIAction press;
    press.action = "catalogue";
    Selector().OnEvent(press);
    EXPECT_EQ(Selector().GetMessage(), "Image not saved");
    EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
  }
}

}  // namespace
