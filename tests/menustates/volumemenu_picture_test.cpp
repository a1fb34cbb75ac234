// What a user sees after working the volume menu: on projects that
// `voxmira convert` made of tifffile volumes, the volume pass's picture
// after each menu action equals the numpy ray caster
// (tests/foundation/voxels/scripts/ray_caster.py; one channel through a
// palette by scripts/palette_caster.py on top of it). The actions go in as
// the menu's widgets send them, the Brightness slider and the colour switch
// end point by synthetic pointer drags through the laid-out screen.
// Settings make the caster exact: the one root brick, nearest voxels, no
// fade, no jitter, maximum intensity, the grey palette to begin with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menucoretest.h"
#include "volumemenutest.h"
#include "menuscreentest.h"
#include "settledvolume.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/gldepthtarget.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

namespace fs = std::filesystem;
namespace Events = VF::BasicEvents;
using Render = RenderSchemes::Render;
using VF::GUI::Element;

constexpr int k_size = 64;
constexpr float k_hidden = -19.0f;  // a channel's brightness slider at its bottom
constexpr float k_unit16 = 1.0f / 65535.0f;

std::string Json(const glm::vec2& v) { return TestSupport::JsonNumbers(&v[0], 2); }
std::string Json(const glm::vec4& v) { return TestSupport::JsonNumbers(&v[0], 4); }

// The sliders of a one-channel render as the shader receives them.
struct GreyCase {
  glm::vec2 window{0.0f, 1.0f};
  glm::vec2 threshold{0.0f, 1.0f};
  float gain = 1.0f;  // brightness x contrast
};

// The colour channels' sliders as the shader receives them.
struct ChannelCase {
  glm::vec4 brightness{1.0f};
  glm::vec4 contrast{1.0f};
  glm::vec4 windowLow{0.0f};
  glm::vec4 windowHigh{1.0f};
  glm::vec4 thresholdLow{0.0f};
  glm::vec4 thresholdHigh{1.0f};
  float master = 1.0f;
  float masterContrast = 1.0f;
  glm::vec2 window{0.0f, 1.0f};
  glm::vec2 threshold{0.0f, 1.0f};
  glm::mat4 colours{1.0f};
};

class VolumeMenuPictureTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    m_display->SetViewVisible(0, true);
    m_client = m_core->GetMultiplayerClient();

    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // open_fixtures.py's `kind` of `channels` converted by the host and
  // installed as the Core's project, maximum intensity with the grey
  // palette, channel colours with `colourChannels`.
  VoxelProject* Install(const std::string& kind, int channels, bool colourChannels) {
    const fs::path folder = m_dir / (kind + std::to_string(channels));
    fs::create_directories(folder);
    m_vxg = MenuTest::ConvertFixture(folder, kind, channels, 1, kind + std::to_string(channels));
    if (m_vxg.empty()) return nullptr;
    m_files.push_back(ProjectIO::OpenProject(fs::path(m_vxg).parent_path()));
    EXPECT_EQ(static_cast<int>(m_files.back().GetChannelCount()), channels);
    auto* project = new VoxelProject(m_core.get());
    project->GetTransformation()->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    m_core->SetProject(project);
    // What opening a project does for its channels and the stand-ins do
    // not: each of the file's channels switched on, in its default colour.
    const VoxelProject::Colors defaults[] = {channels < 2 ? VoxelProject::White : VoxelProject::Red,
                                             VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    for (int i = 0; i < channels; ++i) {
      project->ToggleColorChannelSwitch(static_cast<unsigned>(i));
      project->SetColorIdForChannel(i, defaults[i]);
    }
    project->GetRenderSchemes()->SetCurrentPalette(0);
    Render& render = RenderOf(project);
    render.EnableOption("COLORRGB", colourChannels, false);
    for (const char* option : {"JITTER", "CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
    render.EnableOption("MAXPROJECTION", true, true);
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }
  // The volume menu over the project, its screen laid out on view 0 (where
  // the pointer events find its widgets), in a session from here on.
  DenseVoxelActionMenuState* OpenMenu() {
    m_menu = m_machine->PushState<DenseVoxelActionMenuState>();
    Frame();
    Frame();
    EXPECT_EQ(m_machine->GetFrontState(), m_menu);
    if (m_menu != nullptr) LayOut(m_menu->GetRoot());
    m_client->SetState(2);
    m_client->ClearSentItems();
    return m_menu;
  }
  void LayOut(Element* root) {
    if (root != nullptr) MenuScreen::DrawScreen(*m_display, 0, *root, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  static Render& RenderOf(VoxelProject* project) { return *project->GetRenderSchemes()->GetCurrentRender(); }
  Render& CurrentRender() const { return RenderOf(m_project); }
  Element* Find(const std::string& name) const { return VF::GUI::FindChild(m_menu->GetRoot(), name); }

  // An action as the menu's widgets send it, on the screen's layer.
  void Act(const std::string& action, const std::string& argument, bool checked = false, float value = 0.0f,
           float value2 = 0.0f) {
    Events::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.value2 = value2;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // Pointer down at `from`, moves to `to` in steps of at most 0.02 units,
  // up there.
  void Drag(glm::vec2 from, glm::vec2 to, bool frames) {
    PointerAt(from);
    Button(true);
    if (frames) Frame();
    const glm::vec2 path = to - from;
    const int steps = std::max(1, static_cast<int>(std::ceil(glm::length(path) / 0.02f)));
    for (int i = 1; i <= steps; ++i) PointerAt(from + path * (static_cast<float>(i) / static_cast<float>(steps)));
    if (frames) Frame();
    Button(false);
    Frame();
  }

  // The volume pass drawn until two rounds in a row miss no brick.
  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }

  glm::mat4 View() const { return m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform(); }
  std::string Frustum() const {
    std::ostringstream text;
    text.precision(9);
    text << "\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(View());
    return text.str();
  }

  // One channel's sliders as the render holds them now.
  GreyCase GreyNow() const {
    Render& render = CurrentRender();
    GreyCase c;
    c.window = render.GetVec2Uniform("Window")->GetShaderValue();
    c.threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    c.gain = render.GetFloatUniform("Brightness")->GetShaderValue() *
             render.GetFloatUniform("Contrast")->GetShaderValue();
    return c;
  }
  // The palette caster's case; `palette` names a palette of GetPalettes()
  // whose texels it is given, else the grey one.
  std::string GreyJson(const GreyCase& c, const std::string& palette = std::string()) {
    std::ostringstream text;
    text.precision(9);
    text << "{" << Frustum() << ",\"volume\":" << TestSupport::JsonString(m_vxg)
         << ",\"windowBottom\":" << c.window.x * 65535.0 << ",\"window\":" << c.window.y * 65535.0
         << ",\"threshold\":" << Json(c.threshold) << ",\"gain\":" << c.gain;
    if (!palette.empty()) {
      const auto found = GetPalettes().find(palette);
      EXPECT_NE(found, GetPalettes().end()) << palette;
      if (found != GetPalettes().end() && found->second) {
        const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*found->second);
        const fs::path file = m_dir / ("palette" + std::to_string(m_verdicts) + ".rgba");
        TestSupport::WriteFileBytes(file, std::string(texels.rgba.begin(), texels.rgba.end()));
        text << ",\"palette\":{\"rgba\":" << TestSupport::JsonString(file.string()) << ",\"width\":" << texels.width
             << ",\"height\":" << texels.height << ",\"id\":" << TestSupport::JsonString(palette) << "}";
      }
    }
    text << "}";
    return text.str();
  }

  // The colour channels' sliders and colour matrix as the render and the
  // volume renderer hold them now.
  ChannelCase ChannelsNow() const {
    Render& render = CurrentRender();
    ChannelCase c;
    c.brightness = glm::vec4(render.GetVec3Uniform("Brightness")->GetShaderValue(),
                             render.GetFloatUniform("Brightness  Ch. 4")->GetShaderValue());
    c.contrast = render.GetVec4Uniform("Contrast")->GetShaderValue();
    c.windowLow = render.GetVec4Uniform("RGBA Window Low")->GetShaderValue();
    c.windowHigh = render.GetVec4Uniform("RGBA Window High")->GetShaderValue();
    c.thresholdLow = render.GetVec4Uniform("RGBA Threshold Low")->GetShaderValue();
    c.thresholdHigh = render.GetVec4Uniform("RGBA Threshold High")->GetShaderValue();
    c.master = render.GetFloatUniform("Brightness")->GetShaderValue();
    c.masterContrast = render.GetFloatUniform("Contrast")->GetShaderValue();
    c.window = render.GetVec2Uniform("Window")->GetShaderValue();
    c.threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const std::shared_ptr<DenseVoxelRenderer> dvr = m_project->GetDVR().lock();
    EXPECT_NE(dvr, nullptr);
    if (dvr != nullptr) c.colours = dvr->GetColorMatrix();
    return c;
  }
  std::string ChannelJson(const ChannelCase& c) const {
    std::ostringstream text;
    text.precision(9);
    text << "{" << Frustum() << ",\"colorMatrix\":" << TestSupport::JsonMatrix(c.colours)
         << ",\"channels\":{\"vxg\":" << TestSupport::JsonString(m_vxg) << ",\"root\":true,\"brightness\":"
         << Json(c.brightness) << ",\"contrast\":" << Json(c.contrast) << ",\"windowLow\":" << Json(c.windowLow)
         << ",\"windowHigh\":" << Json(c.windowHigh) << ",\"thresholdLow\":" << Json(c.thresholdLow)
         << ",\"thresholdHigh\":" << Json(c.thresholdHigh) << ",\"master\":{\"brightness\":" << c.master
         << ",\"contrast\":" << c.masterContrast << ",\"window\":" << Json(c.window)
         << ",\"threshold\":" << Json(c.threshold) << "}}}";
    return text.str();
  }

  // The script's verdict ("ok" or why not) on the picture and the case.
  std::string Verdict(const std::vector<std::uint8_t>& picture, const std::string& json, bool palette) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), json);
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    const std::string script = palette ? std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/palette_caster.py"
                                       : std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                             "/../../foundation/voxels/scripts/ray_caster.py";
    std::string said;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  static int Change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int change = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) change = std::max(change, std::abs(a[i] - b[i]));
    return change;
  }

  MultiplayerClient* m_client = nullptr;
  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  std::string m_vxg;
  VoxelProject* m_project = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
  int m_verdicts = 0;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

// "Colour map" ticked shows the palette column with every palette's
// texture; pressing the third palette checks only it, unchecks the
// transfer function, tells the session its name and raster, and the
// volume shows in its colours.
TEST_F(VolumeMenuPictureTest, APalettePressedInTheListColoursTheVolume) {
  ASSERT_NE(Install("gradient", 1, false), nullptr);
  ASSERT_EQ(m_project->GetProjectFile().GetDataType(), ProjectIO::UINT16);
  ASSERT_NE(OpenMenu(), nullptr);
  ASSERT_GE(GetPalettes().size(), 3u);
  const std::vector<std::uint8_t> grey = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(grey, GreyJson(GreyNow()), true));

  Act("checkbox_action", "COLORMAP", true);
  Frame();
  EXPECT_TRUE(CurrentRender().IsOptionEnabled("COLORMAP"));
  Element* panel = Find("LUTPanel");
  Element* list = Find("LUTList");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(list, nullptr);
  std::vector<Element*> items;
  list->ForEachChild([&](Element* child) { items.push_back(child); });
  ASSERT_EQ(items.size(), GetPalettes().size());

  // The menu as the user sees it: each palette item that the list shows
  // whole holds its palette's texture, not the list's background.
  LayOut(m_menu->GetRoot());
  const VF::FBO* target = m_display->GetFrameBuffer(0);
  ASSERT_NE(target, nullptr);
  const int width = target->m_width;
  const int height = target->m_height;
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  ASSERT_TRUE(target->m_colorTexture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Rows from the top, as PixelRect counts them.
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &screen[(static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)) * 4];
    return glm::ivec3(p[0], p[1], p[2]);
  };
  const glm::ivec4 listRect = MenuScreen::PixelRect(*m_display, 0, *list);
  std::vector<glm::ivec4> itemRects;
  for (Element* item : items) itemRects.push_back(MenuScreen::PixelRect(*m_display, 0, *item));
  const auto insideItem = [&](int x, int y) {
    return std::any_of(itemRects.begin(), itemRects.end(),
                       [&](const glm::ivec4& r) { return x >= r.x && x < r.z && y >= r.y && y < r.w; });
  };
  // The list's background: its most common colour outside the items.
  std::map<std::tuple<int, int, int>, int> counts;
  for (int y = std::max(listRect.y, 0); y < std::min(listRect.w, height); ++y)
    for (int x = std::max(listRect.x, 0); x < std::min(listRect.z, width); ++x)
      if (!insideItem(x, y)) {
        const glm::ivec3 c = pixel(x, y);
        ++counts[{c.x, c.y, c.z}];
      }
  ASSERT_FALSE(counts.empty()) << "the list has no room around its items";
  const auto background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first;
  const glm::ivec3 ground(std::get<0>(background), std::get<1>(background), std::get<2>(background));
  int shown = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const glm::ivec4 r = itemRects[i];
    if (r.x < listRect.x || r.z > listRect.z || r.y < listRect.y || r.w > listRect.w) continue;
    ++shown;
    // The inner half of the item: its rounded edge and outline left out.
    int differing = 0;
    int total = 0;
    for (int y = r.y + (r.w - r.y) / 4; y < r.w - (r.w - r.y) / 4; ++y)
      for (int x = r.x + (r.z - r.x) / 4; x < r.z - (r.z - r.x) / 4; ++x) {
        const glm::ivec3 d = glm::abs(pixel(x, y) - ground);
        differing += std::max({d.x, d.y, d.z}) > 8 ? 1 : 0;
        ++total;
      }
    EXPECT_GT(differing * 4, total) << "palette item " << i << " at " << r.x << "," << r.y << " shows the background";
  }
  EXPECT_GE(shown, 3) << "palette items shown whole in the list";

  const std::string third = std::next(GetPalettes().begin(), 2)->first;
  MenuElements::SetChecked(Find("TFCheckBox"), true);
  m_client->ClearSentItems();
  Act("palette", third, true);
  for (Element* item : items) {
    const auto* box = dynamic_cast<VF::GUI::CheckBox*>(item);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IsChecked(), box->m_argument == third) << box->m_argument;
  }
  const auto* tf = dynamic_cast<VF::GUI::CheckBox*>(Find("TFCheckBox"));
  ASSERT_NE(tf, nullptr);
  EXPECT_FALSE(tf->IsChecked());
  EXPECT_EQ(m_project->GetRenderSchemes()->GetCurrentPaletteID(), third);
  ASSERT_EQ(m_client->GetSentItems().size(), 2u);
  EXPECT_EQ(m_client->GetSentItems()[0].writer, "UpdateNewColorPalette");
  EXPECT_EQ(m_client->GetSentItems()[0].value, "\"" + third + "\"");
  EXPECT_EQ(m_client->GetSentItems()[1].writer, "UpdateRasterPalette");
  const Raster& sent = m_client->GetSentRasterPalette();
  const auto own = GetPaletteRaster().find(third);
  if (own == GetPaletteRaster().end()) {
    // A built-in map keeps no raster of its own.
    EXPECT_EQ(sent.GetDataSize(), 0u);
  } else {
    ASSERT_EQ(sent.GetDataSize(), own->second.GetDataSize());
    EXPECT_TRUE(std::equal(sent.GetData(), sent.GetData() + sent.GetDataSize(), own->second.GetData()));
  }

  Frame();
  const std::vector<std::uint8_t> coloured = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(coloured, GreyJson(GreyNow(), third), true));
  // Worth the check only if the palette is not the grey one.
  EXPECT_GT(Change(grey, coloured), 30);
}

// The Brightness slider dragged by the pointer along its track: the value
// where the handle stops, and the picture at that brightness; a "Window"
// handle moved; a step of the threshold's upper end by one 16-bit unit,
// which drops every sample the window saturates.
TEST_F(VolumeMenuPictureTest, SlidersDraggedAndSteppedChangeThePictureAsTheCasterSays) {
  ASSERT_NE(Install("gradient", 1, false), nullptr);
  ASSERT_NE(OpenMenu(), nullptr);
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
  ASSERT_NE(slider, nullptr);
  // The handle is the track's first child.
  Element* handle = nullptr;
  slider->ForEachChild([&](Element* child) {
    if (handle == nullptr) handle = child;
  });
  ASSERT_NE(handle, nullptr);
  const std::vector<std::uint8_t> before = Settled();
  ASSERT_FALSE(HasFatalFailure());

  // From the handle to where the value is 0.5 (gain e^0.5), level with the
  // track.
  const float left = slider->m_centre.x - slider->m_halfSize.x;
  const float e = handle->m_halfSize.x;
  const float track = 2.0f * slider->m_halfSize.x - 2.0f * e;
  const float range = slider->GetMaximum() - slider->GetMinimum();
  ASSERT_GT(track, 0.0f);
  ASSERT_GT(range, 0.0f);
  const float fraction = std::clamp((0.5f - slider->GetMinimum()) / range, 0.05f, 0.95f);
  const float y = slider->m_centre.y;
  Drag({handle->m_centre.x, y}, {left + e + fraction * track, y}, true);
  const float wanted = slider->GetMinimum() + range * fraction;
  EXPECT_NEAR(slider->GetValue(), wanted, 1e-4f * range);
  Render::FloatUniform* brightness = CurrentRender().GetFloatUniform("Brightness");
  ASSERT_NE(brightness, nullptr);
  EXPECT_NEAR(brightness->value, wanted, 1e-4f * range);
  GreyCase dragged = GreyNow();
  // The log-scale slider: the shader gets e to the value.
  dragged.gain = std::exp(brightness->value) * CurrentRender().GetFloatUniform("Contrast")->GetShaderValue();
  EXPECT_NEAR(dragged.gain, GreyNow().gain, 1e-5f * dragged.gain);
  const std::vector<std::uint8_t> brighter = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(brighter, GreyJson(dragged), true));
  EXPECT_GT(Change(before, brighter), 30);

  // The window's handles where a drag leaves them, and the action their
  // slider sends.
  auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(Find("Window"));
  ASSERT_NE(pair, nullptr);
  const auto moveWindow = [&](float low, float high) {
    pair->SetLowerValue(low);
    pair->SetUpperValue(high);
    Act("double_slider_action", "Window", false, pair->GetLowerValue(), pair->GetUpperValue());
    const glm::vec2 window = CurrentRender().GetVec2Uniform("Window")->GetShaderValue();
    EXPECT_NEAR(window.x, low, 1e-6f);
    EXPECT_NEAR(window.y, high, 1e-6f);
  };
  moveWindow(0.15f, 0.6f);
  GreyCase windowed = dragged;
  windowed.window = glm::vec2(0.15f, 0.6f);
  const std::vector<std::uint8_t> narrowed = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(narrowed, GreyJson(windowed), true));
  EXPECT_GT(Change(brighter, narrowed), 30);

  // The window's top one step down: the shader value moves by 1/65535.
  Act("decrease_max_increment", "Window");
  EXPECT_NEAR(CurrentRender().GetVec2Uniform("Window")->GetShaderValue().y, 0.6f - k_unit16, 1e-6f);
  EXPECT_NEAR(CurrentRender().GetVec2Uniform("Window")->GetShaderValue().x, 0.15f, 1e-6f);
  GreyCase lower = windowed;
  lower.window.y = 0.6f - k_unit16;
  const std::vector<std::uint8_t> stepped = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(stepped, GreyJson(lower), true));

  // A window that saturates all but the lowest twentieth, then the
  // threshold's top one step down: 1 - 1/65535 keeps no saturated sample,
  // so only rays through the lowest values still show.
  moveWindow(0.0f, 0.05f);
  GreyCase saturated = dragged;
  saturated.window = glm::vec2(0.0f, 0.05f);
  const std::vector<std::uint8_t> bright = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(bright, GreyJson(saturated), true));
  const glm::vec2 threshold = CurrentRender().GetVec2Uniform("Threshold")->GetShaderValue();
  ASSERT_FLOAT_EQ(threshold.y, 1.0f);
  Act("decrease_max_increment", "Threshold");
  const glm::vec2 cutAt = CurrentRender().GetVec2Uniform("Threshold")->GetShaderValue();
  EXPECT_NEAR(cutAt.y, 1.0f - k_unit16, 1e-7f);
  EXPECT_EQ(cutAt.x, threshold.x);
  GreyCase cut = saturated;
  cut.threshold = glm::vec2(threshold.x, 1.0f - k_unit16);
  const std::vector<std::uint8_t> thresholded = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(thresholded, GreyJson(cut), true));
  EXPECT_GT(Change(bright, thresholded), 60);
}

// Three channels in colour: unticking channel 2 in the menu hides it from
// the picture and unchecks the wrist menu's box; its channel button then
// shows its sliders.
TEST_F(VolumeMenuPictureTest, AChannelUntickedInTheMenuLeavesThePictureAndTheWristBox) {
  ASSERT_NE(Install("spheres", 3, true), nullptr);
  CurrentRender().GetVec3Uniform("Brightness")->value.y = 1.25f;
  m_machine->ReloadWristMenu(3, false);
  ASSERT_NE(OpenMenu(), nullptr);
  const ChannelCase shown = ChannelsNow();
  const std::vector<std::uint8_t> before = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(before, ChannelJson(shown), false));

  Act("checkbox_channel_select", "1", false);
  Element* wrist = m_machine->GetWristMenuRoot();
  ASSERT_NE(wrist, nullptr);
  auto* box = dynamic_cast<VF::GUI::CheckBox*>(wrist->FindChild("Checkbox1"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->IsChecked());
  ChannelCase hidden = shown;
  hidden.brightness[1] = std::exp(k_hidden);
  Frame();
  const std::vector<std::uint8_t> after = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(after, ChannelJson(hidden), false));
  EXPECT_GT(Change(before, after), 60);

  // Channel 2's button: the rebuilt panel shows its sliders.
  Element* anchor = Find("ChannelButtonsAnchor");
  ASSERT_NE(anchor, nullptr);
  const std::vector<std::string> arguments = VolumeMenuFixtures::ChannelButtonArguments(anchor);
  ASSERT_GE(arguments.size(), 3u);
  Act("channel_select", arguments[2]);
  Frame();
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetValue(), CurrentRender().GetVec3Uniform("Brightness")->value.y);
  EXPECT_FLOAT_EQ(slider->GetValue(), k_hidden);
}

// The colour switch pushed from the volume menu: channel 1's end point
// dragged onto the green swatch gives the picture with that channel green.
TEST_F(VolumeMenuPictureTest, AnEndPointDroppedOnGreenPaintsItsChannelGreen) {
  ASSERT_NE(Install("spheres", 3, true), nullptr);
  ASSERT_NE(OpenMenu(), nullptr);
  ASSERT_NE(m_project->GetColorIdForChannel(0), VoxelProject::Green) << "the drop would change nothing";
  const ChannelCase first = ChannelsNow();
  const std::vector<std::uint8_t> before = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(before, ChannelJson(first), false));

  Act("volaction_colorSwitch", "");
  Frame();
  Frame();
  auto* colours = dynamic_cast<ColorSwitchMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(colours, nullptr);
  LayOut(colours->GetRoot());
  Frame();
  const Element* block = VF::GUI::FindChild(colours->GetRoot(), "ChannelBlock");
  const Element* swatches = VF::GUI::FindChild(colours->GetRoot(), "ColorsBlock");
  auto* end = dynamic_cast<VF::GUI::Draggable*>(VF::GUI::FindChild(colours->GetRoot(), "EndPoint1"));
  ASSERT_TRUE(block != nullptr && swatches != nullptr && end != nullptr);
  // Swatch k is centred at T - s/2 - 2 s k, s a twentieth of the colours'
  // height, T the channel block's centre plus half that height.
  const float s = 2.0f * swatches->m_halfSize.y / 20.0f;
  const float top = block->m_centre.y + swatches->m_halfSize.y;
  const glm::vec2 green(swatches->m_centre.x - swatches->m_halfSize.x - end->m_halfSize.x,
                        top - s / 2.0f - 2.0f * s * static_cast<float>(VoxelProject::Green));
  Drag(end->GetPosition(), green, true);
  EXPECT_EQ(m_project->GetColorIdForChannel(0), VoxelProject::Green);
  Frame();

  // Channel 1's column of the colour matrix turns green; nothing else moves.
  ChannelCase painted = first;
  painted.colours[0] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
  const ChannelCase now = ChannelsNow();
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row)
      EXPECT_NEAR(now.colours[column][row], painted.colours[column][row], 1e-6f) << column << "," << row;
  const std::vector<std::uint8_t> after = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(after, ChannelJson(painted), false));
  EXPECT_GT(Change(before, after), 60);
}

}  // namespace
