// The volume menu worked by a person's mouse in the real engine window: a
// project `voxmira convert` made of a tifffile ball is opened by path, Ctrl
// opens the volume menu, and xdotool clicks, presses and drags where a
// numpy pinhole model of the desktop camera (scripts/panel_pixel.py) shows
// the menu's elements. The colour-map box shows the palette column, a
// palette clicked there becomes the project's and colours the ball in what
// the window shows; the Brightness handle dragged left lowers the uniform
// and darkens the ball; on three channels the colour switch menu's first
// end point dragged onto the green swatch makes channel 0 green. The
// pictures are the window's back buffer read after a frame; on a failure
// they are kept beside the test's temporary files.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "convertedfixture.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vrwidgets/vrselector.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
// Last: it brings Xlib, whose macros must not reach the engine's headers.
#include "menuwindowtest.h"

namespace InputTest {
namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;

constexpr int k_menuView = 0;
constexpr int k_windowWidth = 960;
constexpr int k_windowHeight = 720;
// A pixel counts as the ball's when its brightest channel is above this
// (the ground of the fixture draws near black).
constexpr int k_lit = 40;
// A pixel is coloured when its channels spread more than this.
constexpr int k_chroma = 40;

// One picture of the window: RGBA rows from the bottom, as GL reads them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* At(std::size_t i) const { return rgba.data() + 4 * i; }
  std::size_t Count() const { return rgba.size() / 4; }
};

int Brightest(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }
int Spread(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

// The ball's pixels in a picture.
std::vector<std::size_t> LitPixels(const Picture& picture) {
  std::vector<std::size_t> lit;
  for (std::size_t i = 0; i < picture.Count(); ++i)
    if (Brightest(picture.At(i)) > k_lit) lit.push_back(i);
  return lit;
}
// The share of `pixels` that are coloured in `picture`.
double ColouredShare(const Picture& picture, const std::vector<std::size_t>& pixels) {
  if (pixels.empty()) return 0.0;
  std::size_t coloured = 0;
  for (const std::size_t i : pixels)
    if (Spread(picture.At(i)) > k_chroma) ++coloured;
  return static_cast<double>(coloured) / static_cast<double>(pixels.size());
}
// The mean of the brightest channel over `pixels`.
double MeanBrightness(const Picture& picture, const std::vector<std::size_t>& pixels) {
  if (pixels.empty()) return 0.0;
  double sum = 0.0;
  for (const std::size_t i : pixels) sum += Brightest(picture.At(i));
  return sum / static_cast<double>(pixels.size());
}

class VolumeMenuXdotoolWindowTest : public MenuWindowTest {
 protected:
  static void SetUpTestSuite() {
    MenuWindowTest::SetUpTestSuite();
    StartFullApplication(k_windowWidth, k_windowHeight);
    if (s_fullCore == nullptr) return;
    // The volume alone on black: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
  }
  static void TearDownTestSuite() {
    StopFullApplication();
    MenuWindowTest::TearDownTestSuite();
  }

  void SetUp() override {
    MenuWindowTest::SetUp();
    ASSERT_NE(s_device, nullptr) << "no data.vf or no window";
    glfwSetWindowSize(EngineWindow(), k_windowWidth, k_windowHeight);
    App().SetDesktopViewSize(k_windowWidth, k_windowHeight);
    Drain();
    ResetViewer();
    s_fullCore->GetScreenSaver()->SetIsExhibitMode(false);
    // The device selector's panel stands over the window's lower right,
    // where the ball is drawn: hidden, as a user hides it (V).
    ASSERT_NE(s_fullCore->GetVRSelector(), nullptr);
    s_fullCore->GetVRSelector()->SetIsHidden(true);
    m_settings.SetBool("useColorBlindMode", false);
    m_machine = s_fullCore->GetMenuStateMachine();
    m_display = s_fullCore->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    m_machine->Reset();
    s_fullCore->CloseProjects();
    m_machine->SetIsMenuOpen(false, false);
    m_machine->SetMenuButtonEnabled(true);
    m_display->SetIsLocationLocked(false);
    m_machine->PushState<RootMenuState>();
    TestSupport::EmptyVolumeLibrary(*s_fullCore->GetVolumeLibrary());
    m_client = s_fullCore->GetMultiplayerClient();
    ASSERT_NE(m_client, nullptr);
  }
  void TearDown() override {
    if (s_fullCore != nullptr) {
      if (HasFailure() || std::getenv("VOXMIRA_KEEP_PICTURES") != nullptr) KeepPictures();
      m_client->SetState(0);
      m_client->ClearSentItems();
      s_fullCore->GetRoom()->SetRoomVisibleState(false);
      m_machine->Reset();
      s_fullCore->CloseProjects();
      m_machine->PushState<RootMenuState>();
      m_machine->SetIsMenuOpen(false, false);
      for (int view = 0; view <= 6; ++view) m_display->SetViewVisible(view, true);
      TestSupport::EmptyVolumeLibrary(*s_fullCore->GetVolumeLibrary());
    }
    MenuWindowTest::TearDown();
  }

  // The ball of `channels` converted by the built host and opened by path
  // as the host opens it; the menus then closed over the project viewer,
  // the pointer in the window's corner.
  VoxelProject* OpenBall(int channels) {
    const std::string path = MenuTest::ConvertFixture(m_dir.Path(), "spheres", channels, 1, "ball");
    if (path.empty()) return nullptr;
    EXPECT_TRUE(App().OpenProjectByPath(path));
    VoxelProject* project = nullptr;
    for (int i = 0; i < 600 && project == nullptr; ++i) {
      App().Update(k_frame);
      VoxelProject* opened = BaseProject::ToVoxelProject(s_fullCore->GetProject());
      if (opened != nullptr && opened->GetFrameCount() > 0 && !opened->IsBusy()) project = opened;
    }
    EXPECT_NE(project, nullptr) << path << " did not open";
    if (project == nullptr) return nullptr;
    EXPECT_EQ(static_cast<int>(project->GetChannelCount()), channels);
    // Only the volume: the fading box's edges would be counted as lit.
    project->StopFadingBoundingBox();
    project->SetBoundingBoxEnabled(false);
    // The opening leaves the volume menu open; the person closed it and
    // stands in the viewer.
    if (m_machine->IsProjectBaseState()) m_machine->PopState();
    m_machine->SetIsMenuOpen(false, false);
    // A step in front of where projects are placed, the ball in view.
    s_fullCore->GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f, -1.0f, 1.4f));
    PointerAway();
    Frames(4);
    EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer}));
    m_project = project;
    return project;
  }

  // Ctrl, as a person opens the menu over the project viewer: the volume
  // menu goes on and shows on view 0.
  DenseVoxelActionMenuState* OpenMenuWithCtrl() {
    Xdo("key ctrl");
    Drain();
    Frames(4);
    EXPECT_TRUE(m_machine->IsMenuOpen());
    EXPECT_EQ(m_machine->GetStateTypes(),
              (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::ProjectBase}));
    auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
    EXPECT_NE(menu, nullptr) << "Ctrl did not put the volume menu on";
    EXPECT_TRUE(m_display->IsViewVisible(k_menuView));
    return menu;
  }
  // The menu's close button clicked, then Ctrl: nothing of the menus is
  // drawn over the volume.
  void CloseMenu(Element* root) {
    ClickAt(PixelOf(VF::GUI::FindChild(root, "CloseMenuButton")));
    EXPECT_FALSE(m_display->IsViewVisible(k_menuView)) << "the close button left the menu panel";
    Xdo("key ctrl");
    Drain();
    PointerAway();
    Frames(3);
    EXPECT_FALSE(m_machine->IsMenuOpen());
  }
  // By way of the pixel beside the corner: xdotool's --sync waits for the
  // pointer to move, and where it already stands there (as the last close
  // or an earlier test on the same server leaves it) it waits 15 seconds.
  void PointerAway() {
    const std::string window = std::to_string(XWindow());
    Xdo("mousemove --window " + window + " 3 3 mousemove --sync --window " + window + " 2 2");
    Drain();
  }

  RenderSchemes* Schemes() const { return m_project->GetRenderSchemes(); }

  glm::ivec2 PixelOf(const Element* element) {
    return PanelPixel(*s_fullCore, k_menuView, element, m_dir / "manifest.json");
  }
  // The window pixels where the camera shows canvas points of view 0, in
  // one run of the model (panel_pixel.py takes any number of points).
  std::vector<glm::ivec2> PixelsOf(const std::vector<glm::vec2>& points) {
    const VF::Camera* camera = s_fullCore->GetCamera();
    const PanelRectangle panel = m_display->GetPanelRectangle(k_menuView);
    const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(k_menuView);
    const fs::path manifest = m_dir / "points.json";
    {
      std::ofstream out(manifest);
      out << "{\"projection\": " << TestSupport::JsonMatrix(camera->GetProjection())
          << ", \"view\": " << TestSupport::JsonMatrix(camera->GetView())
          << ", \"panel\": " << TestSupport::JsonMatrix(panel.matrix) << ", \"halfSize\": [" << panel.halfWidth
          << ", " << panel.halfHeight << "], \"canvas\": [" << info.halfHeight * info.aspect << ", "
          << info.halfHeight << "], \"window\": [" << k_windowWidth << ", " << k_windowHeight << "], \"points\": {";
      for (std::size_t i = 0; i < points.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%06zu", i);
        out << (i ? ", " : "") << "\"" << name << "\": [" << points[i].x << ", " << points[i].y << "]";
      }
      out << "}}";
    }
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/panel_pixel.py") +
                                          " " + TestSupport::ShellQuote(manifest.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    // The names sort as the points go.
    std::vector<glm::ivec2> pixels;
    std::istringstream lines(output);
    std::string name;
    glm::ivec2 pixel(0);
    while (lines >> name >> pixel.x >> pixel.y) pixels.push_back(pixel);
    EXPECT_EQ(pixels.size(), points.size()) << output;
    return pixels;
  }

  // A press at the first pixel, the pointer moved through the others a
  // frame each, the release at the last: a person's slow drag.
  void DragThrough(const std::vector<glm::ivec2>& path) {
    ASSERT_FALSE(path.empty());
    MoveTo(path.front());
    Xdo("mousedown 1");
    Drain();
    Frames(2);
    const std::string window = std::to_string(XWindow());
    for (std::size_t i = 1; i < path.size(); ++i) {
      // A step that rounds to the pixel the pointer is on moves nothing, and
      // --sync would wait 15 seconds for it.
      const std::string sync = path[i] == path[i - 1] ? "" : "--sync ";
      Xdo("mousemove " + sync + "--window " + window + " " + std::to_string(path[i].x) + " " +
          std::to_string(path[i].y));
      Drain();
      Frames(1);
    }
    Frames(2);
    Xdo("mouseup 1");
    Drain();
    Frames(3);
  }

  // One frame with the back buffer read before the swap; kept as a PNG
  // under `name` in the test's folder.
  Picture Shot(const std::string& name) {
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
    Picture picture;
    picture.width = fw;
    picture.height = fh;
    picture.rgba.resize(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glfwSwapBuffers(EngineWindow());
    const fs::path raw = m_dir / (name + ".rgba");
    TestSupport::WriteFileBytes(raw, std::string(picture.rgba.begin(), picture.rgba.end()));
    TestSupport::RunCommand("convert -size " + std::to_string(fw) + "x" + std::to_string(fh) + " -depth 8 rgba:" +
                            TestSupport::ShellQuote(raw.string()) + " -flip -alpha off " +
                            TestSupport::ShellQuote((m_dir / (name + ".png")).string()) + " 2>&1");
    return picture;
  }
  // The ball's picture once its bricks have arrived: frames until two
  // pictures in a row are the same.
  Picture SettledShot(const std::string& name) {
    Picture last = Shot(name);
    for (int i = 0; i < 120; ++i) {
      Picture next = Shot(name);
      if (next.rgba == last.rgba) return next;
      last = std::move(next);
    }
    ADD_FAILURE() << "the window's picture never settled";
    return last;
  }

  // The test's pictures copied beside the temporary files, where a failure
  // can be looked at after the folder has gone.
  void KeepPictures() {
    const fs::path folder = fs::temp_directory_path() /
                            (std::string("voxmira-volumemenu-window-") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code error;
    fs::create_directories(folder, error);
    for (const auto& entry : fs::directory_iterator(m_dir.Path(), error))
      if (entry.path().extension() == ".png")
        fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    std::cout << "The window's pictures are kept in " << folder.string() << "\n";
  }

  static VF::GUI::CheckBox* AsBox(Element* element) { return dynamic_cast<VF::GUI::CheckBox*>(element); }
  static std::vector<Element*> Children(Element* element) {
    std::vector<Element*> children;
    if (element != nullptr) element->ForEachChild([&](Element* child) { children.push_back(child); });
    return children;
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  MultiplayerClient* m_client = nullptr;
  VoxelProject* m_project = nullptr;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};


// The colour-map box clicked shows the palette column; the list's third
// palette clicked becomes the project's, alone checked, the transfer
// function's box cleared and the session told its name; and the ball, grey
// through the first built-in map before, is drawn in colour.
TEST_F(VolumeMenuXdotoolWindowTest, APaletteClickedInTheColumnColoursTheBall) {
  ASSERT_NE(OpenBall(1), nullptr);
  // What opening gives a project without a stored palette: the first
  // built-in map, the grey ramp.
  const Picture grey = SettledShot("grey");
  const std::vector<std::size_t> ball = LitPixels(grey);
  ASSERT_GT(ball.size(), 2000u) << "the ball is not in the window";
  EXPECT_LT(ColouredShare(grey, ball), 0.02) << "the ball is not grey before a palette is chosen";

  DenseVoxelActionMenuState* menu = OpenMenuWithCtrl();
  ASSERT_NE(menu, nullptr);
  Element* root = menu->GetRoot();
  // The row and the list are built again after a change: their elements
  // are looked up anew after every click.
  const auto colourMapBox = [&] {
    return AsBox(VF::GUI::FindChild(VF::GUI::FindChild(root, "CheckBoxPanel"), "COLORMAP"));
  };
  const auto paletteItems = [&] { return Children(VF::GUI::FindChild(root, "LUTList")); };
  ASSERT_NE(colourMapBox(), nullptr) << "no COLORMAP box in the row";
  Element* lutPanel = VF::GUI::FindChild(root, "LUTPanel");
  ASSERT_NE(lutPanel, nullptr);
  ASSERT_FALSE(colourMapBox()->IsChecked());
  ASSERT_FALSE(lutPanel->m_visible);

  ClickAt(PixelOf(colourMapBox()));
  ASSERT_NE(colourMapBox(), nullptr);
  EXPECT_TRUE(colourMapBox()->IsChecked()) << "the click did not check the box";
  EXPECT_TRUE(Schemes()->GetCurrentRender()->IsOptionEnabled("COLORMAP"));
  Frames(2);
  ASSERT_TRUE(lutPanel->m_visible) << "the palette column did not show";

  ASSERT_GE(paletteItems().size(), 3u);
  ASSERT_NE(AsBox(paletteItems()[2]), nullptr);
  const std::string name = AsBox(paletteItems()[2])->m_argument;
  ASSERT_NE(Schemes()->GetCurrentPaletteID(), name);
  // In a session from here on, so that the client records what it sends.
  m_client->SetState(2);
  m_client->ClearSentItems();
  ClickAt(PixelOf(paletteItems()[2]));
  EXPECT_EQ(Schemes()->GetCurrentPaletteID(), name);
  const std::vector<Element*> items = paletteItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_NE(AsBox(items[i]), nullptr);
    EXPECT_EQ(AsBox(items[i])->IsChecked(), i == 2) << AsBox(items[i])->m_argument;
  }
  VF::GUI::CheckBox* transfer = AsBox(VF::GUI::FindChild(root, "TFCheckBox"));
  ASSERT_NE(transfer, nullptr);
  EXPECT_FALSE(transfer->IsChecked());
  std::size_t told = 0;
  for (const MultiplayerClient::SentItem& item : m_client->GetSentItems())
    if (item.writer == "UpdateNewColorPalette") {
      ++told;
      EXPECT_EQ(item.value, "\"" + name + "\"");
    }
  EXPECT_EQ(told, 1u) << "the session was not told the palette once";
  // Out of the session again: a session's room would stand behind the ball.
  m_client->SetState(0);
  s_fullCore->GetRoom()->SetRoomVisibleState(false);

  CloseMenu(root);
  const Picture coloured = SettledShot("coloured");
  const std::vector<std::size_t> shown = LitPixels(coloured);
  ASSERT_GT(shown.size(), ball.size() / 2) << "the ball went dark";
  EXPECT_GT(ColouredShare(coloured, shown), 0.5) << "the ball is not drawn through the chosen palette";
}

// The Brightness handle pressed and dragged left a few pixels a frame:
// the uniform goes down, and the ball shows darker where it was lit.
TEST_F(VolumeMenuXdotoolWindowTest, TheBrightnessHandleDraggedLeftDarkensTheBall) {
  ASSERT_NE(OpenBall(1), nullptr);
  const Picture before = SettledShot("before");
  const std::vector<std::size_t> ball = LitPixels(before);
  ASSERT_GT(ball.size(), 2000u) << "the ball is not in the window";

  DenseVoxelActionMenuState* menu = OpenMenuWithCtrl();
  ASSERT_NE(menu, nullptr);
  Element* root = menu->GetRoot();
  auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(root, "Brightness"));
  ASSERT_NE(slider, nullptr) << "no Brightness slider";
  Element* handle = slider->FindChild("Handle");
  ASSERT_NE(handle, nullptr);
  const auto brightness = [&] { return Schemes()->GetCurrentRender()->GetFloatUniform("Brightness"); };
  ASSERT_NE(brightness(), nullptr);
  const float was = brightness()->value;
  // How far the drag lowers the (logarithmic) value: a few pixels' worth
  // of track at this window size.
  constexpr float k_lowerBy = 1.0f;
  // The handle's centre runs over the track less its own width.
  const float track = 2.0f * (slider->m_halfSize.x - handle->m_halfSize.x);
  const float range = slider->GetMaximum() - slider->GetMinimum();
  ASSERT_GT(track, 0.0f);
  ASSERT_GT(range, 1.0f);
  ASSERT_GT(was - slider->GetMinimum(), k_lowerBy) << "no room to lower Brightness";

  // From the handle's centre to where the value is k_lowerBy less (the
  // gain e^-1), level with the track, in steps of a few pixels: on the track the
  // handle keeps up with the pointer.
  const glm::vec2 from(handle->m_centre.x, slider->m_centre.y);
  const glm::vec2 to(from.x - k_lowerBy * track / range, from.y);
  const std::vector<glm::ivec2> ends = PixelsOf({from, to, {slider->m_centre.x - slider->m_halfSize.x, from.y},
                                                 {slider->m_centre.x + slider->m_halfSize.x, from.y}});
  ASSERT_EQ(ends.size(), 4u);
  // The value of a pixel along the track.
  const float perPixel = range * (2.0f * slider->m_halfSize.x / track) / static_cast<float>(ends[3].x - ends[2].x);
  ASSERT_GT(ends[0].x - ends[1].x, 4) << "the drag is too short to be seen in pixels";
  const int steps = std::max(4, (ends[0].x - ends[1].x) / 3);
  std::vector<glm::vec2> points;
  for (int i = 0; i <= steps; ++i) points.push_back(from + (to - from) * (static_cast<float>(i) / steps));
  DragThrough(PixelsOf(points));
  ASSERT_NE(brightness(), nullptr);
  // Within a few pixels' worth of where the pointer let go.
  EXPECT_NEAR(brightness()->value, was - k_lowerBy, 3.0f * perPixel) << "the handle did not follow the pointer to the left";
  // The menu may have built its sliders again at the release.
  slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(root, "Brightness"));
  ASSERT_NE(slider, nullptr);
  EXPECT_NEAR(slider->GetValue(), brightness()->value, 1e-5f);

  const float lowered = was - brightness()->value;

  CloseMenu(root);
  const Picture after = SettledShot("after");
  const double brightnessBefore = MeanBrightness(before, ball);
  const double brightnessAfter = MeanBrightness(after, ball);
  EXPECT_LT(brightnessAfter, brightnessBefore - 30.0)
      << "the ball's mean brightness went from " << brightnessBefore << " to " << brightnessAfter;
  // Maximum intensity writes the palette's colour at v times v, and the
  // grey ramp's colour at v is v: a pixel goes as the square of the gain.
  // Coarsely (the ball's rim and the bytes' rounding aside):
  const double modelled = brightnessBefore * std::exp(-2.0 * lowered);
  EXPECT_NEAR(brightnessAfter, modelled, 0.25 * modelled)
      << "from " << brightnessBefore << " with Brightness lowered by " << lowered;
}

// Three channels: the volume menu's colour button pushes the colour switch
// menu, and the first channel's end point dragged onto the green swatch
// gives channel 0 the colour id of green.
TEST_F(VolumeMenuXdotoolWindowTest, TheFirstEndPointDraggedOntoGreenMakesChannelZeroGreen) {
  VoxelProject* project = OpenBall(3);
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->GetColorIdForChannel(0), VoxelProject::Green);
  DenseVoxelActionMenuState* menu = OpenMenuWithCtrl();
  ASSERT_NE(menu, nullptr);
  ClickAt(PixelOf(VF::GUI::FindChild(menu->GetRoot(), "ColorSwitchButton")));
  auto* colours = dynamic_cast<ColorSwitchMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(colours, nullptr) << "the colour button did not push the colour switch menu";
  Frames(3);
  Element* root = colours->GetRoot();
  auto* end = dynamic_cast<VF::GUI::Draggable*>(VF::GUI::FindChild(root, "EndPoint1"));
  ASSERT_NE(end, nullptr);
  const Element* green = VF::GUI::FindChild(VF::GUI::FindChild(root, "ColorsBlock"), "ColorSwatch3");
  ASSERT_NE(green, nullptr);

  // Along the end points' column, from where it rests to the swatch's
  // height, a few pixels a frame: it follows only while under the pointer.
  const glm::vec2 from = end->GetPosition();
  const glm::vec2 to(from.x, green->m_centre.y);
  const std::vector<glm::ivec2> ends = PixelsOf({from, to});
  ASSERT_EQ(ends.size(), 2u);
  const int steps = std::max(4, std::abs(ends[1].y - ends[0].y) / 3);
  std::vector<glm::vec2> points;
  for (int i = 0; i <= steps; ++i) points.push_back(from + (to - from) * (static_cast<float>(i) / steps));
  DragThrough(PixelsOf(points));
  EXPECT_FALSE(colours->IsEndPointHeld(0));
  EXPECT_EQ(static_cast<int>(project->GetColorIdForChannel(0)), static_cast<int>(VoxelProject::Green));
  EXPECT_EQ(static_cast<int>(colours->GetColorIds()[0]), static_cast<int>(VoxelProject::Green));
}

}  // namespace
}  // namespace InputTest
