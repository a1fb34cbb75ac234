// What a user sees after working the transfer function editor: on a
// project that `voxmira convert` made of a tifffile gradient, drawn with
// the palette "transfer", a press on an empty spot of the histogram adds an
// opacity point, moving the pointer drags it, the release shares it; then
// colours picked in the editor are added. After each step the volume pass's
// picture equals the numpy caster (scripts/palette_caster.py) given the
// function's raster as its palette, and the brightest pixels take the
// colour added last.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/transferfunctionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "settledvolume.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

namespace fs = std::filesystem;
using Render = RenderSchemes::Render;
using VF::GUI::Element;

// Side of the square picture in pixels. Settled renders at this size and Verdict writes the same
// number into the caster's JSON, so both sides must take it from here.
constexpr int k_size = 64;

class TransferFunctionPictureTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    m_display->SetViewVisible(0, true);
    // Presets saved by an earlier run must not reach the menu. The error_code overload keeps a
    // failed removal from throwing.
    std::error_code ignored;
    fs::remove(VF::FileSystem::GetAbsolutePath(TransferFunctionMenuState::k_userPresetsFile,
                                               VF::Location::ProgramData),
               ignored);
    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // The gradient converted by the host, installed as the Core's project:
  // maximum intensity of its one channel through the transfer function.
  VoxelProject* Install() {
    // Gives null when the conversion produced no file. The tests assert on the result before they
    // touch m_project.
    const fs::path folder = m_dir / "gradient";
    fs::create_directories(folder);
    m_vxg = MenuTest::ConvertFixture(folder, "gradient", 1, 1, "gradient");
    if (m_vxg.empty()) return nullptr;
    // The opened file is stored in the fixture before the project uses it, so it outlives this
    // function and stays open until AfterCore closes it.
    m_files.push_back(ProjectIO::OpenProject(fs::path(m_vxg).parent_path()));
    // The pointer is handed to the Core by SetProject below. The fixture keeps a plain copy in
    // m_project and does not delete it.
    auto* project = new VoxelProject(m_core.get());
    project->GetTransformation()->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    m_core->SetProject(project);
    project->ToggleColorChannelSwitch(0u);
    project->SetColorIdForChannel(0, VoxelProject::White);
    Render& render = *project->GetRenderSchemes()->GetCurrentRender();
    render.EnableOption("COLORRGB", false, false);
    // Verdict describes a plain cast to the caster, with an empty list of planes and no word of
    // jitter or a region, so these options have to be off for the two pictures to be comparable.
    for (const char* option : {"JITTER", "CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
    render.EnableOption("MAXPROJECTION", true, true);
    // Selects the transfer function as the palette. Verdict writes that same function's raster out
    // as the caster's palette, so another ID here would make the comparison meaningless.
    project->GetRenderSchemes()->SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    // Uses the eye of the camera that SetUp aimed, so the octree works from the same viewpoint as
    // the picture. A test that moves m_camera after Install would have to set this again.
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }
  // The tests call this before they read an element's m_centre or m_halfSize, and again after the
  // menu has changed, because those values are what the pointer positions are computed from.
  // m_menu must be set.
  void LayOut() { MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)); }
  Element* Find(const std::string& name) const { return VF::GUI::FindChild(m_menu->GetRoot(), name); }
  // Maps fractions of the histogram to screen coordinates, with (0, 0) at centre minus half size
  // and (1, 1) at centre plus half size. With a centre x of 100 and a half width of 50, u = 0.4
  // gives 100 - 50 + 100 * 0.4 = 90. The histogram must exist, as the result of Find is not
  // checked.
  glm::vec2 HistogramPoint(float u, float v) const {
    const Element* h = Find("TransferFunctionHistogram");
    return {h->m_centre.x - h->m_halfSize.x + 2.0f * h->m_halfSize.x * u,
            h->m_centre.y - h->m_halfSize.y + 2.0f * h->m_halfSize.y * v};
  }
  // Sends an action marked as still in progress, like one step of a drag. Actions that must count
  // as finished are built by hand in the test with inProgress false.
  void Act(const std::string& action, float value = 0.0f, float value2 = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.value = value;
    event.value2 = value2;
    event.inProgress = true;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }

  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }

  // The caster's verdict on the picture with the function's raster as the
  // palette.
  std::string Verdict(const std::vector<std::uint8_t>& picture) {
    const Raster raster = m_project->GetRenderSchemes()->GetTransferFunction()->GetRaster();
    const glm::ivec3 size = raster.GetSize();
    // Points into the local raster, which therefore has to live until the file is written. The
    // length written is four bytes for each texel.
    const auto* bytes = static_cast<const char*>(static_cast<const void*>(raster.GetData()));
    // The counter gives each verdict its own set of files, case0, case1 and so on, so a later step
    // does not overwrite an earlier one.
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir / (name + ".palette"), std::string(bytes, bytes + size.x * size.y * 4));
    Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
    // Window, threshold and gain are read back from the render's uniforms and not repeated as
    // constants, so the caster follows whatever values the volume pass was given.
    const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const float gain = render.GetFloatUniform("Brightness")->GetShaderValue() *
                       render.GetFloatUniform("Contrast")->GetShaderValue();
    std::ostringstream json;
    // Nine significant digits are enough to carry a float through text and back unchanged.
    json.precision(9);
    // The field of view is a literal here while the near and far planes come from the camera, so
    // it has to agree with what AimCamera sets. The window is scaled from the shader's range to
    // 16-bit values: 0.5 becomes 32767.5. The view matrix includes the project's transform, so it
    // leads from the volume's own space to the eye.
    json << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":"
         << TestSupport::JsonMatrix(m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform())
         << ",\"volume\":" << TestSupport::JsonString(m_vxg) << ",\"windowBottom\":" << window.x * 65535.0
         << ",\"window\":" << window.y * 65535.0 << ",\"threshold\":[" << threshold.x << "," << threshold.y
         << "],\"gain\":" << gain << ",\"palette\":{\"rgba\":"
         << TestSupport::JsonString((m_dir / (name + ".palette")).string()) << ",\"width\":" << size.x
         << ",\"height\":" << size.y << "}}";
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), json.str());
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    // The command's return value is not used. Standard error is merged into the text, so a Python
    // traceback also lands in the result, where EXPECT_OK finds no leading "ok" and prints it.
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/palette_caster.py") +
                                " " + TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  // The colour of the brightest pixel of the picture (RGBA rows).
  static glm::vec3 Brightest(const std::vector<std::uint8_t>& picture) {
    // Brightness is the plain sum of red, green and blue, and alpha is ignored. The first of
    // several equal pixels wins, and an empty or black picture gives zero.
    glm::vec3 best(0.0f);
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4) {
      const glm::vec3 c(picture[i], picture[i + 1], picture[i + 2]);
      if (c.x + c.y + c.z > best.x + best.y + best.z) best = c;
    }
    return best;
  }

  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  std::string m_vxg;
  VoxelProject* m_project = nullptr;
  TransferFunctionMenuState* m_menu = nullptr;
  int m_verdicts = 0;
};

// Searching backwards from position 0 can match only at the very start, so this passes when the
// text begins with "ok" and otherwise shows the whole text.
#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

TEST_F(TransferFunctionPictureTest, PointsAddedOnTheHistogramAndPickedColoursShowInTheVolume) {
  ASSERT_NE(Install(), nullptr);
  ::TransferFunction* function = m_project->GetRenderSchemes()->GetTransferFunction();
  m_menu = m_machine->PushState<TransferFunctionMenuState>();
  ASSERT_NE(m_menu, nullptr);
  ASSERT_NE(m_menu->GetRoot(), nullptr);
  Frame();
  LayOut();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetState(2);
  // Clears whatever was sent while the project and menu were set up, so the count below covers
  // this one gesture.
  client->ClearSentItems();

  // Press on an empty spot, drag, let go: one point where the pointer let
  // go, shared once.
  PointerAt(HistogramPoint(0.4f, 0.2f));
  Button(true);
  // The last step, i = 10, lands on 0.4 + 0.2 = 0.6 and 0.2 + 0.5 = 0.7, the position and opacity
  // expected below. A single point in the list also shows that the moves dragged the new point and
  // added no others.
  for (int i = 1; i <= 10; ++i) PointerAt(HistogramPoint(0.4f + 0.02f * static_cast<float>(i), 0.2f + 0.05f * i));
  EXPECT_TRUE(function->IsLocked());
  Button(false);
  Frame();
  ASSERT_EQ(function->GetOpacities().size(), 1u);
  EXPECT_NEAR(function->GetOpacities()[0].first, 0.6f, 1e-4f);
  EXPECT_NEAR(function->GetOpacities()[0].second, 0.7f, 1e-4f);
  EXPECT_FALSE(function->IsLocked());
  int shared = 0;
  // Other kinds of item may be sent too, so only this writer is counted. A total of one means the
  // ten moves did not each share the point.
  for (const auto& item : client->GetSentItems()) shared += item.writer == "UpdateTransferFunctionOpacity";
  EXPECT_EQ(shared, 1);
  // Without colour points the volume is white through the opacity ramp.
  std::vector<std::uint8_t> picture = Settled();
  // A fatal assertion inside a helper does not end the test by itself, so this stops before a bad
  // picture is judged.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(picture));

  // Blue picked and moved to the bottom, then yellow added at the top.
  Element* picker = Find("ColorPicker");
  ASSERT_NE(picker, nullptr);
  // Goes through the editor as a user would: open it, choose the hue in degrees (240 is blue, 60
  // is yellow), drag in the picker, add. The layout is redone after opening so that the picker's
  // centre is current when the drag uses it.
  const auto pick = [&](float hue) {
    VF::BasicEvents::GUIAction open;
    open.action = "openColorMenu";
    open.inProgress = false;
    m_core->GetEventManager()->Emit(open, k_screenLayer);
    Act("slide_hue", hue);
    LayOut();
    Act("dragColor", picker->m_centre.x + 1.0f, picker->m_centre.y + 1.0f);
    VF::BasicEvents::GUIAction add;
    add.action = "addColor";
    add.inProgress = false;
    m_core->GetEventManager()->Emit(add, k_screenLayer);
  };
  pick(240.0f);
  VF::BasicEvents::GUIAction move;
  move.action = "colorSliderChange";
  // Names the colour point by its index as text. Blue is the one point at this moment, and moving
  // it to 0 before yellow is added is what leaves blue at index 0 and yellow at index 1 for the
  // checks.
  move.argument = "0";
  move.value = 0.0f;
  move.inProgress = false;
  m_core->GetEventManager()->Emit(move, k_screenLayer);
  pick(60.0f);
  ASSERT_EQ(function->GetColors().size(), 2u);
  // Only the components that each hue drives to full are checked: blue for the first point, red
  // and green for the second.
  EXPECT_NEAR(function->GetColors()[0].second.z, 1.0f, 0.03f);
  EXPECT_NEAR(function->GetColors()[1].second.x, 1.0f, 0.03f);
  EXPECT_NEAR(function->GetColors()[1].second.y, 1.0f, 0.03f);
  picture = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(picture));
  // The brightest voxels are yellow: red and green well above blue.
  const glm::vec3 top = Brightest(picture);
  // On the 0 to 255 scale a blue of 30 demands a red above 80. The added 20 makes a black picture
  // fail, and the factor of two makes a white one fail.
  EXPECT_GT(top.x, 2.0f * top.z + 20.0f);
  EXPECT_GT(top.y, 2.0f * top.z + 20.0f);
}

}  // namespace

namespace {

// An anchor dragged along the colour bar moves its point and opens no
// editor; clicked without moving, it opens the editor for its colour.
TEST_F(TransferFunctionPictureTest, ADraggedAnchorMovesItsPointAndAClickedOneOpensItsEditor) {
  ASSERT_NE(Install(), nullptr);
  ::TransferFunction* function = m_project->GetRenderSchemes()->GetTransferFunction();
  // The point is set before the menu opens, so the colour bar starts with exactly one anchor,
  // which is found by its index "0" as its name.
  function->SetPoints({{0.9f, glm::vec3(1.0f, 0.0f, 0.0f)}}, {});
  m_menu = m_machine->PushState<TransferFunctionMenuState>();
  ASSERT_NE(m_menu, nullptr);
  ASSERT_NE(m_menu->GetRoot(), nullptr);
  Frame();
  LayOut();
  Element* slider = Find("ColorSlider");
  ASSERT_NE(slider, nullptr);
  Element* anchor = slider->FindChild("0");
  ASSERT_NE(anchor, nullptr);
  const glm::vec2 start = anchor->m_centre;
  // A step is 5% of the half width, or 2.5% of the bar. Eight steps to the left cover 20%, so on a
  // bar spanning 0 to 1 the point goes from 0.9 to about 0.7, clear of the 0.8 limit checked
  // below.
  const float step = slider->m_halfSize.x * 0.05f;
  PointerAt(start);
  Button(true);
  for (int i = 1; i <= 8; ++i) PointerAt(start - glm::vec2(step * static_cast<float>(i), 0.0f));
  Button(false);
  Frame();
  LayOut();
  ASSERT_EQ(function->GetColors().size(), 1u);
  EXPECT_LT(function->GetColors()[0].first, 0.8f) << "the drag moved the point";
  ASSERT_NE(Find("TransferFunctionColorMenu"), nullptr);
  EXPECT_FALSE(Find("TransferFunctionColorMenu")->m_visible) << "the drag's release opened the editor";
  EXPECT_TRUE(Find("TransferFunctionMenu")->m_visible) << "the main panel went with the drag";
  EXPECT_TRUE(Find("TransferFunctionHistogram")->m_visible);
  EXPECT_TRUE(Find("ColorSlider")->m_visible);

  // Looked up again after the drag and the new layout, so the press relies on neither the earlier
  // element nor its old centre.
  anchor = slider->FindChild("0");
  ASSERT_NE(anchor, nullptr);
  PointerAt(anchor->m_centre);
  // Press and release follow with no pointer move between them, which is what sets this click
  // apart from the drag above.
  Button(true);
  Button(false);
  Frame();
  EXPECT_TRUE(Find("TransferFunctionColorMenu")->m_visible) << "a click on the anchor opens its editor";
  EXPECT_FALSE(Find("TransferFunctionMenu")->m_visible);
  EXPECT_TRUE(Find("EditSliderButtons")->m_visible) << "the editor edits the anchor's colour";
}

}  // namespace
