// The VR selector's desktop panel on the application's full Core, looked at
// as a person looks at it: the selector draws into an sRGB target of a
// desktop-sized window, the picture is read back and
// tests/menustates/scripts/menu_screen.py places every element from the XML
// alone (its own layout and FreeType text models), checks the colours the
// selector gave the buttons (sRGB bytes linearised by the proxy and encoded
// again by the target) and has tesseract read the labels and the prompt.
// Clicks go in at the window pixels the script's rectangles give.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <thread>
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
#include "capture/capturereciever.h"
#include "capture/offscreenrenderer.h"
#include "cards/cardmanager.h"
#include "csharp/csharpcallback.h"
#include "support/jsontext.h"
#include "foundation/roimanager/roimanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "support/capturemanagerprobe.h"
#include "support/logcapture.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vrwidgets/wristwatch.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/multiplayerclient.h"
#include "support/glframebuffer.h"
#include "support/keyframemanagerprobe.h"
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
    return MenuScreen::CheckPicture(screen, surface, true, picture, VOXMIRA_MENU_SCREEN_SCRIPT);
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

// The tutorial button away from the OpenVR head set: the prompt line reads
// "No tutorial available" in the desktop states where the panel shows.
TEST_F(VRSelectorPanelTest, TheTutorialButtonOutsideTheOpenVrHeadsetSaysThereIsNone) {
  for (const int state : {0, 1, 4}) {
    SCOPED_TRACE(state);
    ASSERT_NO_FATAL_FAILURE(Reach(state));
    VF::BasicEvents::GUIAction press;
    press.action = "vr_tutorial";
    Selector().OnEvent(press);
    MenuScreen::Screen screen = PanelScreen();
    screen.texts = {{"Promt", "No tutorial available"}};
    screen.check = {"Promt"};
    MenuScreen::ExpectShown(screen, Look(screen, DrawPicture("tutorial" + std::to_string(state))));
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


// What tesseract reads in each box of a picture, one text each.
std::vector<std::string> ReadBoxes(const fs::path& picture, const std::vector<glm::ivec4>& boxes) {
  return MenuScreen::ReadBoxesWith(VOXMIRA_READ_BOXES_SCRIPT, picture, boxes);
}

// The centre of an element as the script places it, in window pixels.
glm::ivec2 Centre(const MenuScreen::Verdicts& verdicts, const std::string& name) {
  const auto found = verdicts.rects.find(name);
  if (found == verdicts.rects.end()) {
    ADD_FAILURE() << "the script placed no " << name << "; it said: " << verdicts.other;
    return glm::ivec2(-1);
  }
  return glm::ivec2((found->second.x + found->second.z) / 2, (found->second.y + found->second.w) / 2);
}

// Clicks at the pixels the script puts "vr_enable" and "vr_vive" at: 0 ->
// 1 -> 3. A right click, and a click beside the buttons, change nothing.
TEST_F(VRSelectorPanelTest, ClicksAtTheButtonsPlacesTurnVrOnAndChooseTheHeadset) {
  const MenuScreen::Verdicts verdicts = Look(PanelScreen(), DrawPicture("clicks"));
  const glm::ivec2 enable = Centre(verdicts, "vr_enable");
  const glm::ivec2 vive = Centre(verdicts, "vr_vive");
  ASSERT_FALSE(HasFailure());
  // ((2x - W) / H, 1 - 2y / H) of numpy's model, the pixel's centre.
  const glm::vec2 model((2.0f * enable.x - k_width) / k_height, 1.0f - 2.0f * enable.y / k_height);
  const glm::vec2 mapped = VRSelectorTitle::PanelPosition(static_cast<float>(enable.x), static_cast<float>(enable.y),
                                                           k_width, k_height);
  EXPECT_FLOAT_EQ(mapped.x, model.x);
  EXPECT_FLOAT_EQ(mapped.y, model.y);

  Click(enable.x, enable.y, 1);
  EXPECT_EQ(Selector().GetCurrentState(), 0) << "a right click";
  Click(20, 20);
  EXPECT_EQ(Selector().GetCurrentState(), 0) << "a click beside the panel";
  Click(enable.x, enable.y);
  EXPECT_EQ(Selector().GetCurrentState(), 1);
  Frame(0.0f);
  Click(vive.x, vive.y);
  EXPECT_EQ(Selector().GetCurrentState(), 3) << Selector().GetMessage();
  // The wristwatch got the scripted head set's family.
  EXPECT_EQ(m_core->GetWristwatch()->GetControllerModel(), Selector().GetVR()->GetControllerType());
  Click(enable.x, enable.y);
  EXPECT_EQ(Selector().GetCurrentState(), 0);
}

// A window of no height (minimised) sends a move that has no panel
// position: it is dropped, and the hover the pointer had stays.
TEST_F(VRSelectorPanelTest, AMoveInAWindowOfNoHeightIsIgnored) {
  const MenuScreen::Verdicts verdicts = Look(PanelScreen(), DrawPicture("height0"));
  const glm::ivec2 enable = Centre(verdicts, "vr_enable");
  ASSERT_FALSE(HasFailure());
  VF::EventManager* events = m_core->GetEventManager();
  VF::BasicEvents::OnMouseMoveEvent over{static_cast<float>(enable.x), static_cast<float>(enable.y), k_width, k_height};
  events->Send(over, VF::EventManager::k_allChannels);
  VF::GUI::Element* button = VF::GUI::FindChild(VRSelectorProbe::Panel(Selector()), "vr_enable");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->IsHovered());
  VF::BasicEvents::OnMouseMoveEvent flat{10.0f, 0.0f, k_width, 0};
  events->Send(flat, VF::EventManager::k_allChannels);
  EXPECT_TRUE(button->IsHovered());
  EXPECT_TRUE(std::isnan(VRSelectorTitle::PanelPosition(10.0f, 0.0f, k_width, 0).x));
}

// The title's style at each area threshold and one square point either
// side, its text, and its fade.
TEST(VRSelectorTitleTest, StyleTextAndFade) {
  const std::vector<std::pair<double, const char*>> styles = {
      {149999.0, "Small"},     {150000.0, "Regular"}, {150001.0, "Regular"}, {249999.0, "Regular"},
      {250000.0, "Medium"},    {250001.0, "Medium"},  {999999.0, "Medium"},  {1000000.0, "Large"},
      {1000001.0, "Large"},    {1199999.0, "Large"},  {1200000.0, "Large"},  {1200001.0, "Heading2"},
      {960.0 * 540.0, "Medium"}, {1920.0 * 1080.0, "Heading2"}};
  for (const auto& [area, style] : styles) EXPECT_STREQ(VRSelectorTitle::StyleName(area), style) << area;
  EXPECT_EQ(VRSelectorTitle::Text("cells", ""), "<b>cells</b>");
  EXPECT_EQ(VRSelectorTitle::Text("cells", " \t\n "), "<b>cells</b>");
  EXPECT_EQ(VRSelectorTitle::Text("cells", "  Smith et al. 2024\n"), "<b>cells</b>\nSmith et al. 2024");
  // numpy's int(200 - 150 sqrt(t)) clipped at 0.
  const std::vector<std::pair<double, int>> fades = {{0.0, 200}, {1.0, 50}, {0.25, 125}, {1.7, 4}, {1.77, 0},
                                                     {1.78, 0},  {1.8, 0},  {100.0, 0}};
  for (const auto& [t, alpha] : fades) EXPECT_EQ(VRSelectorTitle::Alpha(t), alpha) << t;
}

// The open project's name in the lower left, read by tesseract, while the
// title is fresh; the panel is left out with a menu open in states 0, 1
// and 4, and drawn in the head-set states.
TEST_F(VRSelectorPanelTest, TheTitleShowsInTheLowerLeftAndTheMenusHideThePanel) {
  VoxelProject* project = Install(false);
  ASSERT_NE(project, nullptr);
  project->SetProjectName("Hippocampus");
  const fs::path picture = DrawPicture("title");
  ASSERT_FLOAT_EQ(VRSelectorProbe::TitleTimer(Selector()), 0.0f);
  // Where the title stands: x = 5 % of the width in points, its text
  // ending at 97.5 % of the height, at the pass's 92 dpi.
  const double wp = k_width * 72.0 / k_monitorDpi;
  const double hp = k_height * 72.0 / k_monitorDpi;
  const int x0 = static_cast<int>(wp * 0.05 * k_monitorDpi / 72.0);
  const int y1 = static_cast<int>(hp * 0.975 * k_monitorDpi / 72.0);
  const std::vector<std::string> read =
      ReadBoxes(picture, {glm::ivec4(std::max(0, x0 - 6), y1 - 60, x0 + 220, std::min(k_height, y1 + 8))});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(read[0].find("Hippocampus"), std::string::npos) << read[0];

  // While the intro plays the title stays fresh; after it the clock runs.
  m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(VRSelectorProbe::TitleTimer(Selector()), 0.0f);
  EXPECT_EQ(VRSelectorTitle::Alpha(VRSelectorProbe::TitleTimer(Selector())), 200);
  m_core->GetKeyFrameManager()->SetPlayIntroSequence(false);

  // After 1.8 s of updates the title has faded out: nothing lit there.
  for (int i = 0; i < 18; ++i) Frame(0.1f);
  const fs::path faded = DrawPicture("faded");
  const std::vector<std::string> none =
      ReadBoxes(faded, {glm::ivec4(std::max(0, x0 - 6), y1 - 60, x0 + 220, std::min(k_height, y1 + 8))});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].find("Hippo"), std::string::npos) << none[0];

  m_core->GetMenuStateMachine()->SetIsMenuOpen(true, false);
  for (const int state : {0, 1, 4, 2, 3}) {
    SCOPED_TRACE(state);
    ASSERT_NO_FATAL_FAILURE(Reach(state));
    m_core->GetMenuStateMachine()->SetIsMenuOpen(true, false);
    MenuScreen::Screen screen = PanelScreen();
    screen.check = {"vr_tutorial_label"};
    const MenuScreen::Verdicts verdicts = Look(screen, DrawPicture("menu" + std::to_string(state)));
    const bool drawn = state == 2 || state == 3;
    EXPECT_EQ(verdicts.results.at("vr_tutorial_label") == "OK", drawn) << verdicts.results.at("vr_tutorial_label");
  }
  m_core->GetMenuStateMachine()->SetIsMenuOpen(false, false);
}

// The camera button without a project: the frame the capture delivers is
// written as "<date-time>.png" into the pictures folder, PIL reads it back
// pixel for pixel at "cameraHorizontalRes" x 9/16; a second press in the
// same second gets "_2". "Saving image..." goes after 2 s of updates.
TEST_F(VRSelectorPanelTest, TheCameraButtonWritesTheCapturedFrameIntoThePictures) {
  m_settings.SetInt("cameraHorizontalRes", 1920);
  const fs::path pictures(VF::FileSystem::GetAbsolutePath(VF::Path(""), VF::Location::UserPictures).string());
  std::error_code ignored;
  fs::create_directories(pictures, ignored);
  const auto before = [&] {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(pictures)) files.push_back(entry.path());
    return files;
  };
  const std::vector<fs::path> existing = before();
  std::vector<Raster> frames;
  for (int press = 0; press < 2; ++press) {
    VF::BasicEvents::GUIAction action;
    action.action = "catalogue";
    Selector().OnEvent(action);
    EXPECT_EQ(Selector().GetMessage(), "Saving image...");
    EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_white);
    std::shared_ptr<CaptureReciever> receiver = m_core->GetCaptureManager()->GetCaptureReceiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(1920, 1080));
    // The frame the capture rendered: a gradient that tells rows and
    // columns apart.
    Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1920, 1080, 1));
    auto* texels = static_cast<unsigned char*>(frame.GetData());
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        unsigned char* t = texels + (static_cast<std::size_t>(y) * 1920 + x) * 4;
        t[0] = static_cast<unsigned char>(x & 255);
        t[1] = static_cast<unsigned char>(y & 255);
        t[2] = static_cast<unsigned char>((x + y + press * 7) & 255);
        t[3] = 255;
      }
    frames.push_back(frame);
    receiver->PushFrame(frame);
  }
  // The writes run in the background.
  std::vector<fs::path> added;
  for (int wait = 0; wait < 200 && added.size() < 2; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    added.clear();
    for (const fs::path& file : before())
      if (std::find(existing.begin(), existing.end(), file) == existing.end() && file.extension() == ".png" &&
          !VF::FileSystem::IsBeingWritten(VF::Path(file.string())))
        added.push_back(file);
  }
  ASSERT_EQ(added.size(), 2u);
  std::sort(added.begin(), added.end(), [](const fs::path& a, const fs::path& b) {
    return a.stem().string().size() < b.stem().string().size() ||
           (a.stem().string().size() == b.stem().string().size() && a < b);
  });
  // Named by the second; a second press in the same second gets "_2"
  // (pressing across a second's turn gives two plain names).
  const std::regex named(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_2)?\.png)");
  for (const fs::path& file : added) EXPECT_TRUE(std::regex_match(file.filename().string(), named)) << file;
  // PIL's reading of each file against the frame it was written from
  // (rows top first as the capture delivers them).
  for (const fs::path& file : added) {
    const bool second = file.stem().string().size() > 19;
    const int shift = second ? 7 : 0;
    std::string output;
    const std::string command =
        "/usr/bin/python3 -c \"import sys, numpy as np; from PIL import Image; im = Image.open(sys.argv[1]); "
        "a = np.asarray(im.convert('RGBA')).astype(int); h, w = a.shape[:2]; y, x = np.mgrid[0:h, 0:w]; "
        "e = np.stack([x & 255, y & 255, (x + y + int(sys.argv[2])) & 255, np.full_like(x, 255)], axis=2); "
        "f = e[::-1]; print(im.size[0], im.size[1], int((a == e).all()), int((a == f).all()))\" " +
        TestSupport::ShellQuote(file.string()) + " " + std::to_string(shift);
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    // Either row order matches exactly one way; which one is the PNG
    // writer's business (the capture's frame rows are bottom first).
    EXPECT_TRUE(output == "1920 1080 1 0\n" || output == "1920 1080 0 1\n") << file << ": " << output;
  }
  for (int i = 0; i < 19; ++i) Frame(0.1f);
  EXPECT_EQ(Selector().GetMessage(), "Saving image...");
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(Selector().GetMessage(), "");
  for (const fs::path& file : added) fs::remove(file, ignored);
}

// A pictures folder that cannot be written: the log names the file and
// the reason, and the prompt turns to "Image not saved" in red.
TEST_F(VRSelectorPanelTest, APictureThatCannotBeWrittenSaysSoInRed) {
  m_settings.SetInt("cameraHorizontalRes", 64);
  fs::path pictures(VF::FileSystem::GetAbsolutePath(VF::Path(""), VF::Location::UserPictures).string());
  while (!pictures.empty() && pictures.filename().empty()) pictures = pictures.parent_path();
  std::error_code ignored;
  fs::create_directories(pictures, ignored);
  VF::BasicEvents::GUIAction action;
  action.action = "catalogue";
  Selector().OnEvent(action);
  std::shared_ptr<CaptureReciever> receiver = m_core->GetCaptureManager()->GetCaptureReceiver();
  ASSERT_NE(receiver, nullptr);
  // The pictures folder is a file: every write there is refused (also to
  // root, who writes into read-only folders).
  const fs::path aside = pictures.string() + ".aside";
  fs::rename(pictures, aside);
  TestSupport::WriteFileBytes(pictures, "not a folder");
  TestSupport::LogCapture log;
  receiver->PushFrame(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(64, 36, 1)));
  for (int wait = 0; wait < 200 && Selector().GetMessage() != "Image not saved"; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  EXPECT_EQ(Selector().GetMessage(), "Image not saved");
  EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
  EXPECT_NE(log.Text().find(".png was not written: "), std::string::npos) << log.Text();
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  EXPECT_EQ(Selector().GetMessage(), "Image not saved") << "a failure stays until the next change";
  fs::remove(pictures, ignored);
  fs::rename(aside, pictures, ignored);
}

// With a project open the picture becomes a card of it: the ROI boxes of
// both projects are hidden from the press until the card is stored, and
// the card's picture holds the capture manager's last raster.
TEST_F(VRSelectorPanelTest, WithAProjectThePictureBecomesACardAndTheBoxesComeBack) {
  VoxelProject* main = Install(false);
  VoxelProject* attached = Install(true);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(attached, nullptr);
  ASSERT_NE(main->GetROIManager(), nullptr);
  ASSERT_NE(attached->GetROIManager(), nullptr);
  main->GetROIManager()->SetDrawBoundingBox(true);
  attached->GetROIManager()->SetDrawBoundingBox(true);
  m_settings.SetInt("cameraHorizontalRes", 160);
  VF::BasicEvents::GUIAction action;
  action.action = "catalogue";
  Selector().OnEvent(action);
  EXPECT_FALSE(main->GetROIManager()->GetDrawBoundingBox());
  EXPECT_FALSE(attached->GetROIManager()->GetDrawBoundingBox());
  std::shared_ptr<CaptureReciever> receiver = m_core->GetCaptureManager()->GetCaptureReceiver();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->GetSize(), glm::ivec2(160, 90));
  Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(160, 90, 1));
  auto* texels = static_cast<unsigned char*>(frame.GetData());
  for (std::size_t i = 0; i < 160u * 90u * 4u; ++i) texels[i] = static_cast<unsigned char>(i % 251);
  CaptureManagerProbe::SetLastRaster(*m_core->GetCaptureManager(), frame);
  receiver->PushFrame(frame);
  // Hidden until the completion ran on the frame thread.
  EXPECT_FALSE(main->GetROIManager()->GetDrawBoundingBox());
  for (int wait = 0; wait < 200 && !main->GetROIManager()->GetDrawBoundingBox(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  EXPECT_TRUE(main->GetROIManager()->GetDrawBoundingBox());
  EXPECT_TRUE(attached->GetROIManager()->GetDrawBoundingBox());
  EXPECT_EQ(Selector().GetMessage(), "Saving image...");
  // The card's picture under the pictures folder holds the last raster,
  // as PIL reads it (either row order: the writer's business).
  fs::path pictures(VF::FileSystem::GetAbsolutePath(VF::Path(""), VF::Location::UserPictures).string());
  std::vector<fs::path> written;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(pictures, ignored); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().extension() == ".png" && it->path().parent_path() != pictures) written.push_back(it->path());
  ASSERT_EQ(written.size(), 1u);
  std::string output;
  const std::string command =
      "/usr/bin/python3 -c \"import sys, numpy as np; from PIL import Image; im = Image.open(sys.argv[1]); "
      "a = np.asarray(im.convert('RGBA')).astype(int); e = (np.arange(160 * 90 * 4) % 251).reshape(90, 160, 4); "
      "print(im.size[0], im.size[1], int((a == e).all() or (a == e[::-1]).all()))\" " +
      TestSupport::ShellQuote(written[0].string());
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  EXPECT_EQ(output, "160 90 1\n") << written[0];
}

// Draws the desktop view for the capture manager: a pattern whose every
// pixel differs from its neighbours, rows bottom first as GL reads them.
class PatternRenderer final : public OffScreenRenderer {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float /*fieldOfView*/, bool /*anaglyph*/) override {
    sizes.push_back(size);
    alphas.push_back(alpha);
    Raster r = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(size, 1));
    auto* texels = static_cast<unsigned char*>(r.GetData());
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        unsigned char* t = texels + (static_cast<std::size_t>(y) * size.x + x) * 4;
        t[0] = static_cast<unsigned char>(x * 7 + 1);
        t[1] = static_cast<unsigned char>(y * 13 + 3);
        t[2] = static_cast<unsigned char>((x ^ y) * 5);
        t[3] = 255;
      }
    last = r;
    return r;
  }
  std::vector<glm::ivec2> sizes;
  std::vector<bool> alphas;
  Raster last;
};

// The card-saved callback, as the host sets it.
class SavedCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

// The card store as Python reads it (plyvel, struct, PIL), one JSON answer.
Json::Value CardStore(const std::string& command, const Json::Value& request, const fs::path& dir) {
  const fs::path file = dir / ("request-" + command + ".json");
  TestSupport::WriteFileBytes(file, TestSupport::CompactJson(request));
  std::string output;
  const std::string line = "/usr/bin/python3 " + TestSupport::ShellQuote(VOXMIRA_CARD_STORE_SCRIPT) + " " + command +
                           " " + TestSupport::ShellQuote(file.string());
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  return TestSupport::ParseJson(output);
}

// The camera button pressed, then the frames that follow: the capture
// manager renders for its sink with `renderer` and lets the sink go once
// it is done.
void PressCameraAndRender(Core& core, VRSelector& selector, PatternRenderer& renderer) {
  VF::BasicEvents::GUIAction action;
  action.action = "catalogue";
  selector.OnEvent(action);
  for (int frame = 0; frame < 3; ++frame) {
    core.GetCaptureManager()->DoOffScreenRender(&renderer);
    core.GetCaptureManager()->Update(0.0f);
  }
}

// The RGBA bytes of a raster as PIL gives them, top row first: the rows
// last to first, in hex.
std::string UprightHex(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const std::size_t row = static_cast<std::size_t>(size.x) * 4;
  std::string bytes;
  for (int y = size.y - 1; y >= 0; --y)
    bytes.append(reinterpret_cast<const char*>(raster.GetData()) + static_cast<std::size_t>(y) * row, row);
  return TestSupport::LowerHex(bytes);
}

// With a project, the camera button's frame comes from the capture
// manager's own rendering of the desktop view, and the card it becomes is
// in the store as another reader sees it: under the project's name, with
// the written picture's path, its Base64 picture the rendered frame pixel
// for pixel and byte for byte the file's.
TEST_F(VRSelectorPanelTest, TheCardOfTheCameraButtonReadsBackFromTheStore) {
  VoxelProject* main = Install(false);
  ASSERT_NE(main, nullptr);
  main->SetProjectName("Cortex slab");
  m_settings.SetInt("cameraHorizontalRes", 96);
  SavedCallback saved;
  CardManager* cards = m_core->GetCardManager();
  ASSERT_NE(cards, nullptr);
  cards->SetCardSavedCallback(&saved);
  PatternRenderer renderer;
  PressCameraAndRender(*m_core, Selector(), renderer);
  ASSERT_EQ(renderer.sizes.size(), 1u) << "one picture for one press";
  EXPECT_EQ(renderer.sizes[0], glm::ivec2(96, 54));
  EXPECT_FALSE(renderer.alphas[0]);
  for (int wait = 0; wait < 400 && saved.calls == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  cards->SetCardSavedCallback(nullptr);
  ASSERT_EQ(saved.calls, 1);
  EXPECT_EQ(Selector().GetMessage(), "Saving image...");

  // The engine keeps the database open (and locked): Python reads a copy.
  const fs::path store(VF::FileSystem::GetAbsolutePath(VF::Path("cards"), VF::Location::LocalAppData).string());
  const fs::path copy = m_dir / "cards-copy";
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(store))
    if (entry.path().filename() != "LOCK") fs::copy_file(entry.path(), copy / entry.path().filename());
  Json::Value request(Json::objectValue);
  request["db"] = copy.string();
  const Json::Value entries = CardStore("read", request, m_dir.Path())["entries"];
  Json::Value ours(Json::arrayValue);
  for (const Json::Value& entry : entries)
    if (entry["project"].asString() == "Cortex slab") ours.append(entry);
  ASSERT_EQ(ours.size(), 1u) << TestSupport::CompactJson(entries);
  ASSERT_FALSE(ours[0].isMember("error")) << ours[0]["error"].asString();
  const Json::Value& card = ours[0]["card"];
  EXPECT_EQ(card["m_projectName"].asString(), TestSupport::LowerHex("Cortex slab"));
  const std::string path = TestSupport::HexToBytes(card["m_imageFilename"].asString());
  const fs::path pictures(VF::FileSystem::GetAbsolutePath(VF::Path(""), VF::Location::UserPictures).string());
  EXPECT_EQ(fs::path(path).parent_path().filename(), "Cortex slab") << path;
  EXPECT_TRUE(fs::equivalent(fs::path(path).parent_path().parent_path(), pictures)) << path;
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)")))
      << path;

  Json::Value pngs(Json::objectValue);
  Json::Value full(Json::objectValue);
  full["base64"] = TestSupport::HexToBytes(card["m_imageDataFull"].asString());
  full["file"] = path;
  pngs["pictures"].append(full);
  Json::Value thumbnail(Json::objectValue);
  thumbnail["base64"] = TestSupport::HexToBytes(card["m_imageDataThumbnail"].asString());
  pngs["pictures"].append(thumbnail);
  const Json::Value read = CardStore("png", pngs, m_dir.Path())["pictures"];
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]["format"].asString(), "PNG");
  EXPECT_EQ(read[0]["width"].asInt(), 96);
  EXPECT_EQ(read[0]["height"].asInt(), 54);
  EXPECT_TRUE(read[0]["same_bytes"].asBool()) << "the card's picture is not the written file";
  EXPECT_EQ(read[0]["rgba"].asString(), UprightHex(renderer.last));
  EXPECT_EQ(read[1]["format"].asString(), "PNG");
  EXPECT_EQ(read[1]["width"].asInt(), 12);
  EXPECT_EQ(read[1]["height"].asInt(), 6);
}

// Without a project, the capture manager's own rendering goes into the
// pictures folder: PIL reads the file as the frame seen upright, the same
// rows as a card's picture.
TEST_F(VRSelectorPanelTest, WithoutAProjectTheRenderedFrameIsThePictureUpright) {
  m_settings.SetInt("cameraHorizontalRes", 64);
  const fs::path pictures(VF::FileSystem::GetAbsolutePath(VF::Path(""), VF::Location::UserPictures).string());
  std::error_code ignored;
  fs::create_directories(pictures, ignored);
  std::vector<fs::path> existing;
  for (const auto& entry : fs::directory_iterator(pictures)) existing.push_back(entry.path());
  PatternRenderer renderer;
  PressCameraAndRender(*m_core, Selector(), renderer);
  ASSERT_EQ(renderer.sizes.size(), 1u);
  EXPECT_EQ(renderer.sizes[0], glm::ivec2(64, 36));
  fs::path added;
  for (int wait = 0; wait < 200 && added.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& entry : fs::directory_iterator(pictures))
      if (entry.path().extension() == ".png" &&
          std::find(existing.begin(), existing.end(), entry.path()) == existing.end() &&
          !VF::FileSystem::IsBeingWritten(VF::Path(entry.path().string())))
        added = entry.path();
  }
  ASSERT_FALSE(added.empty()) << "no picture in " << pictures;
  Json::Value request(Json::objectValue);
  Json::Value file(Json::objectValue);
  file["file"] = added.string();
  request["pictures"].append(file);
  const Json::Value read = CardStore("png", request, m_dir.Path())["pictures"];
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["width"].asInt(), 64);
  EXPECT_EQ(read[0]["height"].asInt(), 36);
  EXPECT_EQ(read[0]["rgba"].asString(), UprightHex(renderer.last)) << added;
  fs::remove(added, ignored);
}

// A screen without one of the twelve names: one error line naming the file
// and the element, and the other buttons still work.
TEST_F(VRSelectorPanelTest, AScreenWithoutOneOfItsNamesSaysWhichAndTheRestWorks) {
  // A folder of screens of its own: the archive's "Menus/" comes first.
  const fs::path folder = m_dir / "selectorscreens";
  fs::create_directories(folder);
  std::ifstream in(MenuScreen::ResourceFile("Menus/VRSelector.xml"));
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string needle = "name=\"vr_oculus\"";
  ASSERT_NE(xml.find(needle), std::string::npos);
  xml.replace(xml.find(needle), needle.size(), "name=\"vr_rift\"");
  TestSupport::WriteFileBytes(folder / "VRSelector.xml", xml);
  VF::FileSystem::AddResourcesSearchPath(VF::Path(m_dir.Path().string()));
  const std::string guiDirectory = GUILoader::GetInstance().GetGUIDirectory();
  GUILoader::GetInstance().SetGUIDirectory("selectorscreens/");
  TestSupport::LogCapture log;
  Selector().Init(m_core->GetEventManager(), m_core->GetMenuStateMachine(), nullptr);
  GUILoader::GetInstance().SetGUIDirectory(guiDirectory);
  EXPECT_NE(log.Text().find("VRSelector.xml has no element \"vr_oculus\""), std::string::npos) << log.Text();
  MenuScreen::Screen screen = PanelScreen();
  screen.menu = folder / "VRSelector.xml";
  const MenuScreen::Verdicts verdicts = Look(screen, DrawPicture("missing"));
  const glm::ivec2 enable = Centre(verdicts, "vr_enable");
  const glm::ivec2 vive = Centre(verdicts, "vr_vive");
  ASSERT_FALSE(HasFailure());
  Click(enable.x, enable.y);
  EXPECT_EQ(Selector().GetCurrentState(), 1);
  Frame(0.0f);
  Click(vive.x, vive.y);
  EXPECT_EQ(Selector().GetCurrentState(), 3) << Selector().GetMessage();
}

// What the buttons of a screen hear, in order: presses by action, hovers
// by argument.
class PanelRecorder : public VF::EventReceiver<VF::BasicEvents::GUIPress>,
                      public VF::EventReceiver<VF::BasicEvents::GUIHover> {
 public:
  void OnEvent(VF::BasicEvents::GUIPress& event) override { presses.push_back(event.action); }
  void OnEvent(VF::BasicEvents::GUIHover& event) override {
    if (event.entered) hovers.push_back(event.text);
  }
  std::vector<std::string> presses;
  std::vector<std::string> hovers;
};

// A screen of recording buttons, each covering the whole window: a move
// reaches those of the eleven that take hovers and a left press those of
// the eight that take presses and are active in the state, each in the
// selector's order; a right press reaches none.
TEST_F(VRSelectorPanelTest, PressesAndHoversReachTheButtonsInTheirOrder) {
  const fs::path folder = m_dir / "recordingscreens";
  fs::create_directories(folder);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VRSelector>\n  <body name=\"VRSelector\" "
                    "class=\"Static\">\n    <position left.abs=\"0\" top.abs=\"0\" right.abs=\"0\" bottom.abs=\"0\"/>\n"
                    "    <element name=\"Promt\" class=\"Label\" text=\"\">\n      <position left.abs=\"0\" "
                    "top.abs=\"0\" width.abs=\"0\" height.abs=\"0\"/>\n    </element>\n";
  // Listed in an order of their own, so that the order heard is the
  // selector's and not the file's.
  for (const char* name : {"muteButton2D", "mic_hover", "catalogue", "fullscreen_hover", "fullscreen", "split_hover",
                           "split_eye", "vr_anaglyph", "vr_vive", "vr_oculus", "vr_enable"}) {
    xml += std::string("    <element name=\"") + name + "\" class=\"Button\" action=\"" + name + "\" argument=\"" +
           name + "\">\n      <position left.abs=\"0\" top.abs=\"0\" right.abs=\"0\" bottom.abs=\"0\"/>\n"
           "    </element>\n";
  }
  xml += "  </body>\n</VRSelector>\n";
  TestSupport::WriteFileBytes(folder / "VRSelector.xml", xml);
  VF::FileSystem::AddResourcesSearchPath(VF::Path(m_dir.Path().string()));
  const std::string guiDirectory = GUILoader::GetInstance().GetGUIDirectory();
  GUILoader::GetInstance().SetGUIDirectory("recordingscreens/");
  Selector().Init(m_core->GetEventManager(), m_core->GetMenuStateMachine(), nullptr);
  GUILoader::GetInstance().SetGUIDirectory(guiDirectory);
  // The device buttons take input only while a device is chosen (state
  // 1), the split-eye box only in a head set (3).
  struct Case {
    int state;
    std::vector<std::string> hovers, presses;
  };
  const std::vector<Case> cases = {
      {1,
       {"vr_enable", "vr_oculus", "vr_vive", "vr_anaglyph", "catalogue", "split_hover", "fullscreen",
        "fullscreen_hover", "muteButton2D", "mic_hover"},
       {"vr_enable", "vr_oculus", "vr_vive", "vr_anaglyph", "catalogue", "fullscreen", "muteButton2D"}},
      {3,
       {"vr_enable", "catalogue", "split_eye", "split_hover", "fullscreen", "fullscreen_hover", "muteButton2D",
        "mic_hover"},
       {"vr_enable", "catalogue", "split_eye", "fullscreen", "muteButton2D"}},
  };
  VF::EventManager* events = m_core->GetEventManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_NO_FATAL_FAILURE(Reach(c.state));
    Frame(0.0f);
    // Away first, so that every button hears the pointer enter.
    VF::BasicEvents::OnMouseMoveEvent away{-10.0f * k_width, -10.0f * k_height, k_width, k_height};
    events->Send(away, VF::EventManager::k_allChannels);
    PanelRecorder recorder;
    events->Subscribe<VF::BasicEvents::GUIPress>(&recorder, VF::EventManager::k_allChannels);
    events->Subscribe<VF::BasicEvents::GUIHover>(&recorder, VF::EventManager::k_allChannels);
    VF::BasicEvents::OnMouseMoveEvent move{k_width / 2.0f, k_height / 2.0f, k_width, k_height};
    events->Send(move, VF::EventManager::k_allChannels);
    VF::BasicEvents::OnMouseButtonEvent right{1, 1};
    events->Send(right, VF::EventManager::k_allChannels);
    VF::BasicEvents::OnMouseButtonEvent down{0, 1};
    events->Send(down, VF::EventManager::k_allChannels);
    events->Unsubscribe<VF::BasicEvents::GUIPress>(&recorder);
    events->Unsubscribe<VF::BasicEvents::GUIHover>(&recorder);
    EXPECT_EQ(recorder.hovers, c.hovers);
    EXPECT_EQ(recorder.presses, c.presses);
    // The release ends the clicks; the actions it sends are the selector's.
    VF::BasicEvents::OnMouseButtonEvent up{0, 2};
    events->Send(up, VF::EventManager::k_allChannels);
  }
}

// "Saving image..." goes after 2 s of updates; "No HMD detected" stays
// until the next state change.
TEST_F(VRSelectorPanelTest, AFailedHeadsetMessageStaysThroughUpdates) {
  Use(Runtime::Working, Runtime::Missing);
  ASSERT_NO_FATAL_FAILURE(Reach(1));
  VF::BasicEvents::GUIAction vive;
  vive.action = "vr_vive";
  Selector().OnEvent(vive);
  EXPECT_EQ(Selector().GetMessage(), "No HMD detected");
  for (int i = 0; i < 50; ++i) Frame(0.1f);
  EXPECT_EQ(Selector().GetMessage(), "No HMD detected");
  EXPECT_EQ(VRSelectorProbe::MessageColour(Selector()), k_red);
}

// "useHighDataQuality" and "childWindow" stored with the wrong type in the
// user's "config.xml" read as their defaults (false): a capture does not
// hold the VR buttons back, and full screen takes the top-level window's
// road.
TEST_F(VRSelectorPanelTest, SwitchesOfTheWrongTypeReadAsTheirDefaults) {
  ConfigManager::SaveConfig();
  const fs::path config(VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData).string());
  std::ifstream in(config);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The file holds what the user changed: earlier entries of the two go,
  // the wrong ones come last.
  text = std::regex_replace(text, std::regex(R"re(\s*<bool name="(useHighDataQuality|childWindow)"[^>]*>)re"), "");
  const std::size_t end = text.rfind("</config>");
  ASSERT_NE(end, std::string::npos) << text.substr(0, 400);
  text.insert(end, "\t<string name=\"useHighDataQuality\" value=\"True\" />\n"
                   "\t<bool name=\"childWindow\" value=\"banana\" />\n");
  TestSupport::WriteFileBytes(config, text);
  ConfigManager::LoadConfig();
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useHighDataQuality"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("childWindow"));

  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  VF::BasicEvents::GUIAction enable;
  enable.action = "vr_enable";
  Selector().OnEvent(enable);
  EXPECT_EQ(Selector().GetCurrentState(), 1) << "the capture held the VR button back";
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  Selector().SetFullscreen(true);
  EXPECT_TRUE(Selector().GetFullscreen()) << "the top-level window's full screen";
  Selector().SetFullscreen(false);
  EXPECT_FALSE(Selector().GetFullscreen());
}

}  // namespace
