// The room's scale bar of a real opened project, with GL: the three axis
// tubes and the text billboard it queues against numpy, the text the label
// textures were asked for, and the picture of a frame in which the bar and
// its "50 μm" stand beside the data (written as a PNG to the build tree).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/scalebarrules.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "measuringgltest.h"
#include "scalebaroracle.h"
#include "projects/openedprojectgltest.h"
#include "support/gldepthtarget.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

const std::string k_fifty = "50 \xCE\xBCm";

using MeasuringGlTesting::G9;
using MeasuringGlTesting::Point;

std::string Json(const glm::mat4& m) {
  std::string text = "[";
  for (int i = 0; i < 16; ++i) text += (i ? "," : "") + G9(m[i / 4][i % 4]);
  return text + "]";
}
std::string Json(const glm::vec3& v) { return "[" + G9(v.x) + "," + G9(v.y) + "," + G9(v.z) + "]"; }

using ScaleBarTesting::Member;
using ScaleBarTesting::RunScaleBarOracle;

// A project of one bright 8^3 brick of 10 μm voxels, opened with the
// engine's fonts and text program; shown at 0.001 room units per μm it is
// 0.08 room units across, centred on the room's origin.
class ScaleBarGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.AddObjectScene();
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("scaleBar", true);
    m_settings.SetBool("showBoundingBox", false);
    // The volume pass as its own render tests run it: one level, every
    // block, no interpolation.
    m_settings.SetInt("fallbackVideoMemoryMB", 64);
    m_settings.SetInt("maxLevel", 0);
    m_settings.SetFloat("blockStop", 1.0f);
    m_settings.SetBool("interpolateVoxels", false);

    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 10.0f, "\xCE\xBCm");
    ASSERT_FALSE(HasFailure()) << "the bright project did not open";
    TestSupport::PlaceAtRoomOrigin(*m_project, 0.001f);
    m_core.SetCurrentProject(m_project);
    // Becoming current with "scaleBar" on puts the bar up in the room.
    m_project->SetIsCurrent(false);
    m_project->SetIsCurrent(true);
    m_manager = m_project->GetMeasuringToolManager();
    ASSERT_NE(m_manager, nullptr);
    ASSERT_NE(m_manager->GetScaleBar(), nullptr);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    OpenedProjectGlTest::TearDown();
  }

  // Grabbed and left beside the data, 50 μm long.
  void PlaceBar() {
    m_manager->GetScaleBar()->SetTransform(
        glm::scale(glm::translate(glm::mat4(1.0f), m_barPosition), glm::vec3(0.0503f)));
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  MeasuringToolManager* m_manager = nullptr;
  const glm::vec3 m_barPosition{0.055f, -0.03f, 0.0f};
};

// The axes o→x, o→y, o→z as tubes 0.002 wide in their colours, and the
// text's billboard at its place, 0.003 of the bar per texel, with the
// texture of the text "50 μm" measured in "Large" at 96 dpi.
TEST_F(ScaleBarGlTest, DrawQueuesThreeAxisTubesAndTheTextBillboardWhereNumpyPutsThem) {
  PlaceBar();
  ASSERT_NEAR(m_manager->GetScaleBar()->GetBoxScale(), 0.05f, 1e-7f);
  const VF::TexturePtr texture = m_manager->GetScaleBarTexture();
  ASSERT_NE(texture, nullptr);
  // The label textures are kept by their text: the bar's is the one of
  // "50 μm", and not the one of another text.
  LabelTextureFactory& labels = *m_core.GetLabelTextureFactory();
  TextEngine& text = TextEngine::GetInstance();
  EXPECT_EQ(labels.GetLabelTexture(k_fifty, glm::vec4(255.0f), glm::vec4(0.0f), 0, glm::ivec2(8), false), texture);
  EXPECT_NE(labels.GetLabelTexture("45 \xCE\xBCm", glm::vec4(255.0f), glm::vec4(0.0f), 0, glm::ivec2(8), false),
            texture);
  text.SetDPI(96, 96);
  const glm::ivec2 size = text.MeasureText(k_fifty, glm::ivec4(255), text.GetFontStyle("Large"));
  EXPECT_EQ(m_manager->GetScaleBarTextSize(), size);
  EXPECT_GT(size.x, size.y);

  GeometryRenderer renderer(0);
  m_manager->DrawScaleBar(renderer);
  const std::string answer =
      RunScaleBarOracle("place", "{\"model\": " + Json(m_project->GetTransformation()->GetModelMatrix()) +
                             ", \"position\": " + Json(m_barPosition) + ", \"rotation\": " + Json(glm::mat4(1.0f)) +
                             ", \"length\": " + G9(m_manager->GetScaleBar()->GetBoxScale()) +
                             ", \"roomPerUnit\": 0.001}");
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), 7u);
  const std::vector<double> o = Member(answer, "o");
  ASSERT_EQ(o.size(), 3u) << answer;
  const char* ends[] = {"x", "y", "z"};
  const int colours[3][4] = {{50, 255, 255, 255}, {255, 50, 255, 255}, {255, 255, 50, 255}};
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(ends[axis]);
    const std::vector<double> end = Member(answer, ends[axis]);
    ASSERT_EQ(end.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(vertices[axis * 2].position[k], o[k], 1e-2);
      EXPECT_NEAR(vertices[axis * 2 + 1].position[k], end[k], 1e-2);
    }
    for (int v = axis * 2; v < axis * 2 + 2; ++v) {
      EXPECT_EQ(vertices[v].size, 0.002f);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(vertices[v].colour[c], colours[axis][c]);
    }
  }
  EXPECT_EQ(renderer.GetTubeIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(renderer.GetSphereIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  const std::vector<double> place = Member(answer, "text");
  ASSERT_EQ(place.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(vertices[6].position[k], place[k], 1e-2) << k;
  EXPECT_NEAR(vertices[6].size, Member(answer, "textSize").at(0), 1e-9);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(vertices[6].colour[c], 255);
  ASSERT_EQ(renderer.GetBillboards().size(), 1u);
  const BillboardRecord& billboard = renderer.GetBillboards()[0];
  EXPECT_EQ(billboard.vertex, 6);
  EXPECT_EQ(billboard.texture, texture);
  EXPECT_EQ(billboard.rectangle, glm::ivec4(size, size / 2));
}

// A frame of the opened project as the application draws it (the frame
// update, then the project's render pass with its brick streamed in): the
// bar's x axis (cyan), y axis (magenta) and white text stand beside the
// data's place, each at the pixels numpy projects them to; with "scaleBar"
// off the same frame has no bar.
TEST_F(ScaleBarGlTest, TheBarAndItsTextStandInTheRoomBesideTheData) {
  PlaceBar();
  constexpr int k_size = 512;
  const glm::vec3 eye(0.03f, 0.0f, 0.15f), target(0.03f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  VF::Camera camera;
  MeasuringGlTesting::Aim(camera, eye, target, up);

  // The data drawn by maximum intensity through the first palette, its
  // brick chosen for the camera's eye as the headset's would be.
  RenderSchemes* schemes = m_project->GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  schemes->SetCurrentPalette(0);
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 1.0f);
  render->EnableOption("CUT_PLANE", false, false);
  render->EnableOption("ROI", false, false);
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
  OctreeDriver* octree = m_project->GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  auto frame = [&]() { return MeasuringGlTesting::RenderFrame(*m_project, camera, k_size); };
  // The frame update queues the bar; the data's brick arrives through a
  // few render passes.
  std::vector<std::uint8_t> pixels;
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    m_project->Update(1.0f / 60.0f);
    pixels = frame();
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 2) << "the view never settled";
  m_project->Update(1.0f / 60.0f);
  pixels = frame();
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(k_size * k_size * 4));
  const TestSupport::KeptFrame kept = TestSupport::KeepFrame(VOXMIRA_TEST_OUTPUT_DIR, "scalebar_frame", pixels);
  RunScaleBarOracle("png " + TestSupport::ShellQuote(kept.raw.string()) + " " + std::to_string(k_size) + " " +
      TestSupport::ShellQuote(kept.png.string()));

  // Where things are in project coordinates: the data's centre, the
  // middles of the x and y axes, the text's place.
  const glm::mat4 bar = m_manager->GetScaleBar()->GetSecondMatrix();
  const glm::vec3 o(bar * glm::vec4(0, 0, 0, 1)), x(bar * glm::vec4(1, 0, 0, 1)), y(bar * glm::vec4(0, 1, 0, 1));
  const float s = m_manager->GetScaleBar()->GetSecondScale();
  const glm::vec3 place = o + glm::normalize(x - o) * 0.5f * s - glm::normalize(y - o) * 0.15f * s;
  const glm::mat4 model = m_project->GetTransformation()->GetModelMatrix();
  const std::string modelText = MeasuringGlTesting::MatrixText(model);
  const std::string projected =
      RunScaleBarOracle("pixels " + std::to_string(k_size) + " " + Point(eye) + " " + Point(target) + " " + Point(up) +
          " 60 0.01 10 " + modelText + " 0,0,0 " + Point((o + x) * 0.5f) + " " + Point((o + y) * 0.5f) + " " +
          Point(place));
  std::istringstream in(projected);
  int px[4], py[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(in >> px[i] >> py[i]) << projected;
  auto at = [&](const std::vector<std::uint8_t>& p, int cx, int cy, int c) {
    return static_cast<int>(p[static_cast<std::size_t>((cy * k_size + cx) * 4 + c)]);
  };
  // The brightest pixel of a 5 x 5 neighbourhood by a score.
  auto best = [&](const std::vector<std::uint8_t>& p, int cx, int cy, auto score) {
    int found = -1000;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        found = std::max(found, score(at(p, cx + dx, cy + dy, 0), at(p, cx + dx, cy + dy, 1), at(p, cx + dx, cy + dy, 2)));
    return found;
  };
  const auto bright = [](int r, int g, int b) { return std::min(r, std::min(g, b)); };
  const auto cyan = [](int r, int g, int b) { return std::min(g, b) - r; };
  const auto magenta = [](int r, int g, int b) { return std::min(r, b) - g; };
  const auto any = [](int r, int g, int b) { return r + g + b; };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(px[i] >= 2 && py[i] >= 2 && px[i] < k_size - 2 && py[i] < k_size - 2);
  EXPECT_GT(best(pixels, px[1], py[1], cyan), 80) << "no x axis at " << px[1] << "," << py[1];
  EXPECT_GT(best(pixels, px[2], py[2], magenta), 80) << "no y axis at " << px[2] << "," << py[2];
  EXPECT_GT(best(pixels, px[3], py[3], bright), 150) << "no text at " << px[3] << "," << py[3];

  m_settings.SetBool("scaleBar", false);
  m_project->Update(1.0f / 60.0f);
  const std::vector<std::uint8_t> hidden = frame();
  EXPECT_EQ(best(hidden, px[1], py[1], any), 0);
  EXPECT_EQ(best(hidden, px[2], py[2], any), 0);
  EXPECT_EQ(best(hidden, px[3], py[3], any), 0);
}


// Putting the project back at its default place (a fit into the room after
// opening, or the user's reset) puts the bar back at its default too: the
// bar placed against the old pose would keep that pose's length in the
// data, a fraction of a unit once the project is fitted.
TEST_F(ScaleBarGlTest, ResettingTheProjectsPlacePutsTheBarBackAtItsDefault) {
  PlaceBar();
  ASSERT_NEAR(m_manager->GetScaleBar()->GetBoxScale(), 0.05f, 1e-6f);
  m_project->ResetPositionInRoom();
  ITransformation* placement = m_project->GetTransformation();
  const float fit = placement->GetFitScale();
  ASSERT_NEAR(placement->GetScale(), fit, 1e-9f);
  // 0.1 room units at the fitted scale, rounded as the bar shows it.
  ScaleBarRules::Reading reading;
  ASSERT_TRUE(ScaleBarRules::Read(0.1, fit, "\xCE\xBCm", reading));
  EXPECT_NEAR(m_manager->GetScaleBar()->GetBoxScale(), reading.roomLength, 1e-6);
  const glm::vec3 origin(placement->GetModelMatrix() * glm::vec4(-1.0f, -1.0f, -1.0f, 1.0f));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m_manager->GetScaleBar()->GetPosition()[k], origin[k], 1e-5f) << k;

  // A project that is not the current one leaves the bar where it is.
  PlaceBar();
  m_core.SetCurrentProject(nullptr);
  m_project->ResetPositionInRoom();
  EXPECT_NEAR(m_manager->GetScaleBar()->GetBoxScale(), 0.05f, 1e-6f);
}

}  // namespace
