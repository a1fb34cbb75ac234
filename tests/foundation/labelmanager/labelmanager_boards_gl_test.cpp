// Label boards with GL: each text's board read back from the GPU against
// one the text engine draws straight from the expected markup over the
// template's background (its colour worked out by scripts/boards_oracle.py
// from the colour variable in the resource file), its size against the
// text engine's measure, the GL state it leaves; the billboards of a frame
// of a real opened project (sizes following its scale and learning mode,
// replayed labels packed by Python's struct); and the picture of a frame in
// which a board stands where numpy projects it (written as a PNG to the
// build tree).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/common.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "labelboardstest.h"
#include "projects/openedprojectgltest.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/glframebuffer.h"
#include "support/glprojectframe.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using LabelBoardsTesting::Describe;
using LabelBoardsTesting::G9;
using LabelBoardsTesting::PlacedLabelInfo;
using LabelBoardsTesting::Point;
using LabelBoardsTesting::SameLabels;
using TestSupport::TextureTexels;

const glm::ivec3 k_ink(0xE1, 0xE0, 0xE0);
constexpr int k_radius = 12;  // the template panel's corner radius

// The oracle's colours by name: "panel" (a background texel, RGBA),
// "framepanel" and "frameink" (RGB in a frame over black).
std::map<std::string, glm::ivec4> Colours() {
  std::map<std::string, glm::ivec4> colours;
  std::istringstream in(LabelBoardsTesting::Oracle("colours"));
  std::string name;
  while (in >> name) {
    glm::ivec4& c = colours[name];
    in >> c.x >> c.y >> c.z;
    if (name == "panel") in >> c.w;
  }
  return colours;
}

int Largest(const std::uint8_t* a, const glm::ivec4& b, int components = 4) {
  int worst = 0;
  for (int i = 0; i < components; ++i) worst = std::max(worst, std::abs(static_cast<int>(a[i]) - b[i]));
  return worst;
}

// Within the square of one of the four rounded corners.
bool InCorner(int x, int y, int width, int height) {
  const int side = k_radius + 1;
  return (x < side || x >= width - side) && (y < side || y >= height - side);
}

std::string Laid(const TextureTexels& t, int x, int y) {
  const std::uint8_t* p = t.At(x, y);
  return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + " " + std::to_string(p[1]) +
         " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across), shown at
// 0.004 room units per mm around the room's origin, with the engine's
// fonts, text program and GUI templates; labels shown.
class BoardsGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("showLabels", true);
    m_settings.SetBool("scaleBar", false);
    m_settings.SetBool("showBoundingBox", false);

    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 2.0f, "mm");
    ASSERT_FALSE(HasFailure()) << "the bright project did not open";
    TestSupport::PlaceAtRoomOrigin(*m_project, 0.004f);
    m_core.SetCurrentProject(m_project);
    m_project->SetIsCurrent(true);
    m_labels = m_project->GetLabelManager();
    ASSERT_NE(m_labels, nullptr);
    m_colours = Colours();
    ASSERT_EQ(m_colours.size(), 3u);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    OpenedProjectGlTest::TearDown();
  }

  static int Style() {
    TextEngine& engine = TextEngine::GetInstance();
    engine.SetDPI(72, 72);
    return engine.GetFontStyle("Large");
  }
  // The text engine's measure of `laid` (line breaks as "<n>") wrapped at
  // 400 pixels in "Large" at 72 dpi.
  static glm::ivec2 Measured(const std::string& laid) {
    TextEngine& engine = TextEngine::GetInstance();
    const int style = Style();
    return engine.MeasureText(engine.GetWordWrappedString(laid, 400, style), glm::ivec4(k_ink, 255), style);
  }
  static glm::ivec2 BoardSize(const glm::ivec2& measured) {
    return {std::min(measured.x, 400) + 40, 2 * measured.y + 60};
  }

  // `markup` drawn by the text engine centred on the middle of a target of
  // `size` cleared to the board's background (the template's colour, from
  // the oracle), composed "over" as straight alpha: where the text's ink
  // lands on the board, beside the background the oracle gives.
  TextureTexels Reference(const std::string& markup, const glm::ivec2& size) {
    const glm::ivec4 panel = m_colours.at("panel");
    TextureTexels texels;
    {
      TestSupport::GlFramebuffer target(size.x, size.y);
      EXPECT_TRUE(target.Complete());
      glDisable(GL_CULL_FACE);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_SCISSOR_TEST);
      glClearColor(panel.x / 255.0f, panel.y / 255.0f, panel.z / 255.0f, panel.w / 255.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      TextEngine& engine = TextEngine::GetInstance();
      engine.SetScreenSize(size);
      const int style = Style();
      engine.BuildTextMesh(markup, glm::ivec4(255), style, glm::vec2(size) / 2.0f,
                           VF::GUI::Label::k_hcenter | VF::GUI::Label::k_vcenter, false);
      engine.BindGlyphAtlas();
      texels.width = size.x;
      texels.height = size.y;
      texels.rgba = TestSupport::GlContext::ReadPixelsRGBA(0, 0, size.x, size.y);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    return texels;
  }

  // Texels outside the rounded corners differing from `reference` by more
  // than 2 in a component.
  static int Mismatches(const TextureTexels& board, const TextureTexels& reference, std::string* first = nullptr) {
    int count = 0;
    for (int y = 0; y < board.height; ++y) {
      for (int x = 0; x < board.width; ++x) {
        if (InCorner(x, y, board.width, board.height)) continue;
        const std::uint8_t* r = reference.At(x, y);
        if (Largest(board.At(x, y), glm::ivec4(r[0], r[1], r[2], r[3])) <= 2) continue;
        if (count++ == 0 && first != nullptr) *first = "board " + Laid(board, x, y) + " reference " + Laid(reference, x, y);
      }
    }
    return count;
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  LabelManager* m_labels = nullptr;
  std::map<std::string, glm::ivec4> m_colours;
};

// Each text's board: as large as its wrapped, measured text (in "Large",
// 72 dpi) plus the margins; texel for texel the board the expected markup
// gives (ink E1E0E0 on the template's background, the text centred; line
// feeds as "<n>", carriage returns gone, blanks trimmed after measuring);
// transparent outside the rounded corners. The empty text gets a board too.
TEST_F(BoardsGlTest, EachBoardHoldsItsMarkedUpTextInItsMeasuredSize) {
  struct Case {
    const char* name;
    std::string text;
    std::string laid;    // as measured: line feeds as "<n>", no carriage return
    std::string markup;  // what the board must show
    bool ink;
  };
  const Case cases[] = {
      {"two lines", "Axon\r\nDendrite", "Axon<n>Dendrite", "<c#E1E0E0FF>Axon<n>Dendrite</c>", true},
      {"a line feed alone", "Axon\nDendrite", "Axon<n>Dendrite", "<c#E1E0E0FF>Axon<n>Dendrite</c>", true},
      {"blanks around", "  Soma\t ", "  Soma\t ", "<c#E1E0E0FF>Soma</c>", true},
      {"a carriage return alone", "Axon\rDendrite", "AxonDendrite", "<c#E1E0E0FF>AxonDendrite</c>", true},
      {"empty", "", "", "<c#E1E0E0FF></c>", false},
  };
  const glm::ivec4 panel = m_colours.at("panel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_labels->CreateLabelTexture(c.text);
    ASSERT_EQ(m_labels->GetLabelTextures().count(c.text), 1u);
    const LabelManager::LabelTexture board = m_labels->GetLabelTextures().at(c.text);
    ASSERT_NE(board.texture, nullptr);
    const glm::ivec2 measured = Measured(c.laid);
    const glm::ivec2 size = BoardSize(measured);
    EXPECT_EQ(board.size, size) << measured.x << " x " << measured.y;
    const TextureTexels texels = TestSupport::ReadTextureRGBA(*board.texture);
    ASSERT_EQ(glm::ivec2(texels.width, texels.height), size);
    EXPECT_EQ(glm::ivec2(board.texture->m_width, board.texture->m_height), size);

    std::string first;
    EXPECT_EQ(Mismatches(texels, Reference(c.markup, size), &first), 0) << first;

    // The ink, in its colour, only within the measured text centred on the
    // board; the background everywhere else outside the corners, and
    // nothing beyond the corners' curve.
    const glm::ivec2 low = (size - measured) / 2 - 2, high = (size + measured) / 2 + 2;
    int ink = 0, strayInk = 0, strayBackground = 0;
    std::string stray;
    for (int y = 0; y < size.y; ++y) {
      for (int x = 0; x < size.x; ++x) {
        const std::uint8_t* p = texels.At(x, y);
        if (Largest(p, glm::ivec4(k_ink, 255)) <= 2) ++ink;
        if (InCorner(x, y, size.x, size.y)) continue;
        const bool inText = x >= low.x && x <= high.x && y >= low.y && y <= high.y;
        if (inText) continue;
        if (Largest(p, panel) > 1) {
          ++strayBackground;
          if (stray.empty()) stray = Laid(texels, x, y);
        }
        if (p[0] > panel.x + 20) ++strayInk;
      }
    }
    if (c.ink) {
      EXPECT_GT(ink, 30);
    } else {
      EXPECT_EQ(ink, 0);
    }
    EXPECT_EQ(strayInk, 0);
    EXPECT_EQ(strayBackground, 0) << stray;
    for (const glm::ivec2 corner : {glm::ivec2(0, 0), glm::ivec2(size.x - 1, 0), glm::ivec2(0, size.y - 1),
                                    glm::ivec2(size.x - 1, size.y - 1)}) {
      EXPECT_EQ(texels.At(corner.x, corner.y)[3], 0) << Laid(texels, corner.x, corner.y);
    }
    EXPECT_LE(Largest(texels.At(k_radius, k_radius), panel), 1) << Laid(texels, k_radius, k_radius);
  }

  // The comparison sees a wrong markup: one line instead of two, another
  // colour.
  const TextureTexels two = TestSupport::ReadTextureRGBA(*m_labels->GetLabelTextures().at("Axon\r\nDendrite").texture);
  const glm::ivec2 size(two.width, two.height);
  EXPECT_GT(Mismatches(two, Reference("<c#E1E0E0FF>Axon Dendrite</c>", size)), 50);
  EXPECT_GT(Mismatches(two, Reference("<c#FFFFFFFF>Axon<n>Dendrite</c>", size)), 50);
  // Two lines measure well over one line's height.
  EXPECT_GT(Measured("Axon<n>Dendrite").y, Measured("Axon").y * 3 / 2);
}

// A text whose wrapped width measures 400 pixels or more gets a board 440
// wide; a long text is broken into lines, the board as high as they are.
TEST_F(BoardsGlTest, ATextOf400PixelsOrMoreGetsABoard440Wide) {
  std::string wide;
  for (int n = 0; n < 200 && wide.empty(); ++n) {
    const std::string text = "Nucleus accumbens shell " + std::string(static_cast<std::size_t>(n), 'i');
    const glm::ivec2 measured = Measured(text);
    if (measured.x >= 400) wide = text;
  }
  ASSERT_FALSE(wide.empty()) << "no text measured 400 pixels";
  const std::string lines =
      "The suprachiasmatic nucleus of the anterior hypothalamus keeps the circadian rhythm of the whole body";
  for (const std::string& text : {wide, lines}) {
    SCOPED_TRACE(text);
    m_labels->CreateLabelTexture(text);
    const LabelManager::LabelTexture board = m_labels->GetLabelTextures().at(text);
    const glm::ivec2 measured = Measured(text);
    EXPECT_EQ(board.size, BoardSize(measured));
    const TextureTexels texels = TestSupport::ReadTextureRGBA(*board.texture);
    EXPECT_EQ(glm::ivec2(texels.width, texels.height), board.size);
    int ink = 0;
    for (int y = 0; y < texels.height; ++y)
      for (int x = 0; x < texels.width; ++x) ink += Largest(texels.At(x, y), glm::ivec4(k_ink, 255)) <= 2 ? 1 : 0;
    EXPECT_GT(ink, 100);
  }
  EXPECT_EQ(m_labels->GetLabelTextures().at(wide).size.x, 440);
  EXPECT_GE(Measured(lines).y, 3 * Measured("Nucleus").y);
  EXPECT_LE(m_labels->GetLabelTextures().at(lines).size.x, 440);
}

// Whatever the caller had bound and set, a board leaves the default
// framebuffer bound (for drawing and reading), blending on with source
// alpha, one minus source alpha, and face culling off; the first board of
// a manager (which makes its template and framebuffer) as every later one.
TEST_F(BoardsGlTest, ABoardLeavesTheDefaultFramebufferBoundAndBlendingOn) {
  for (const char* text : {"Axon", "Dendrite", "Axon"}) {
    SCOPED_TRACE(text);
    TestSupport::GlFramebuffer elsewhere(16, 16);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glEnable(GL_CULL_FACE);
    while (glGetError() != GL_NO_ERROR) {
    }
    m_labels->CreateLabelTexture(text);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint draw = -1, read = -1, source = 0, destination = 0, equation = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    EXPECT_EQ(draw, 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(equation, GL_FUNC_ADD);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
  }
  glBlendEquation(GL_FUNC_ADD);
}

// A manager without a Core (the store's) makes no boards when it loads;
// asked for one, it makes its template and framebuffer then, and its board
// is the one a project's manager makes of the text.
TEST_F(BoardsGlTest, AManagerWithoutACoreMakesItsBoardWhenAskedForOne) {
  LabelManager standalone;
  standalone.LoadLabels({"Axon"}, {{glm::vec3(1.0f), "Axon", 0.0005f}});
  EXPECT_TRUE(standalone.GetLabelTextures().empty());
  standalone.CreateLabelTexture("Axon");
  ASSERT_EQ(standalone.GetLabelTextures().count("Axon"), 1u);
  const LabelManager::LabelTexture board = standalone.GetLabelTextures().at("Axon");
  ASSERT_NE(board.texture, nullptr);
  GLint draw = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  EXPECT_EQ(draw, 0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);

  m_labels->CreateLabelTexture("Axon");
  const LabelManager::LabelTexture own = m_labels->GetLabelTextures().at("Axon");
  EXPECT_EQ(board.size, own.size);
  EXPECT_EQ(board.size, BoardSize(Measured("Axon")));
  const TextureTexels texels = TestSupport::ReadTextureRGBA(*board.texture);
  std::string first;
  EXPECT_EQ(Mismatches(texels, TestSupport::ReadTextureRGBA(*own.texture), &first), 0) << first;
  EXPECT_EQ(Mismatches(texels, Reference("<c#E1E0E0FF>Axon</c>", board.size), &first), 0) << first;
}

// One billboard per placed label, in list order, each its own batch: the
// text's board with its size and centre, at the label's place, white, as
// large as k x its scale (k: the project's largest side in room units, 16
// mm x 0.004), twice that at twice the project's scale; in learning mode
// (a module played or recorded) min(k, 1) x 0.0005 whatever the scale.
TEST_F(BoardsGlTest, EachPlacedLabelIsABillboardSizedByTheProjectsScale) {
  m_core.AddLearningModuleStates();
  const std::vector<PlacedLabelInfo> placed = {{glm::vec3(3.0f, -2.0f, 1.0f), "Axon", 0.0005f},
                                               {glm::vec3(-6.0f, 4.5f, 0.0f), "Dendrite", 0.002f},
                                               {glm::vec3(0.0f, 7.0f, -3.0f), "Axon", 0.01f}};
  m_labels->LoadLabels({"Axon", "Dendrite"}, placed);
  ASSERT_EQ(m_labels->GetLabelTextures().size(), 2u);
  ITransformation* placement = m_project->GetTransformation();

  struct Case {
    const char* name;
    float projectScale;
    bool played;
    bool recorded;
    std::function<float(float k, float scale)> size;
  };
  const auto scaled = [](float k, float scale) { return k * scale; };
  const auto learning = [](float k, float) { return std::min(k, 1.0f) * 0.0005f; };
  const Case cases[] = {
      {"0.004 per mm", 0.004f, false, false, scaled},
      {"twice that", 0.008f, false, false, scaled},
      {"played, k < 1", 0.004f, true, false, learning},
      {"recorded, k < 1", 0.004f, false, true, learning},
      {"played, k = 2", 0.125f, true, false, learning},
      {"k = 2", 0.125f, false, false, scaled},
  };
  std::vector<float> plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    placement->SetScale(c.projectScale);
    m_core.GetLearningModuleState()->running = c.played;
    m_core.GetLearningModuleRecorderState()->running = c.recorded;
    GeometryRenderer renderer(0);
    m_labels->Update(m_project, &renderer);
    const float k = 16.0f * c.projectScale;
    const std::vector<BillboardRecord>& billboards = renderer.GetBillboards();
    const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
    ASSERT_EQ(billboards.size(), placed.size());
    ASSERT_EQ(vertices.size(), placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      SCOPED_TRACE(i);
      const LabelManager::LabelTexture& board = m_labels->GetLabelTextures().at(placed[i].text);
      EXPECT_EQ(billboards[i].texture, board.texture);
      EXPECT_EQ(billboards[i].rectangle, glm::ivec4(board.size, board.size / 2));
      EXPECT_EQ(billboards[i].vertex, static_cast<std::int32_t>(i));
      EXPECT_EQ(vertices[i].position, placed[i].position);
      EXPECT_FLOAT_EQ(vertices[i].size, c.size(k, placed[i].scale));
      for (int j = 0; j < 4; ++j) EXPECT_EQ(vertices[i].colour[j], 255);
      if (c.projectScale == 0.004f && !c.played && !c.recorded) plain.push_back(vertices[i].size);
      if (c.projectScale == 0.008f && !c.played && !c.recorded) {
        EXPECT_FLOAT_EQ(vertices[i].size, 2.0f * plain[i]);
      }
    }
  }
  m_core.GetLearningModuleState()->running = false;
  m_core.GetLearningModuleRecorderState()->running = false;
  EXPECT_EQ(m_labels->GetAvailableLabels(), (std::vector<std::string>{"Axon", "Dendrite"}));
}

// A replayed world state's labels (Python's struct) are drawn: a text
// without a board gets one on its first frame and joins the available list
// once; later frames reuse the board. With "showLabels" off nothing is
// drawn and no board made, but the labels are replaced and the index is
// brought back (5 of three is 2, the menus dirty).
TEST_F(BoardsGlTest, ReplayedLabelsGetTheirBoardsOnTheirFirstDrawnFrame) {
  const std::vector<PlacedLabelInfo> replayed = LabelBoardsTesting::ReplayedLabels();  // Soma twice, Axon
  StateSync::WorldState& world = *m_core.GetWorldState();
  world.GetStateBuffer().SetBytes(StateSync::StateBuffer::k_labelsSection,
                                  LabelBoardsTesting::Sections(replayed).at("good"));
  world.SetReceivedUpdate(true);

  // Hidden first.
  m_settings.SetBool("showLabels", false);
  m_labels->LoadLabels({"a", "b", "c", "d", "e", "f"});
  m_labels->SetCurrentLabelIndex(5);
  m_labels->LoadLabels({"Axon", "Dendrite", "Nucleus"}, {{glm::vec3(1.0f), "Nucleus", 0.0005f}});
  m_labels->SetAreMenusDirty({false, false});
  {
    GeometryRenderer renderer(0);
    m_labels->Update(m_project, &renderer);
    EXPECT_TRUE(renderer.GetBillboards().empty());
    EXPECT_TRUE(renderer.GetVertices().empty());
  }
  EXPECT_TRUE(SameLabels(m_labels->GetPlacedLabels(), replayed)) << Describe(m_labels->GetPlacedLabels());
  EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 2);
  EXPECT_EQ(m_labels->GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_EQ(m_labels->GetLabelTextures().count("Soma"), 0u);
  EXPECT_EQ(m_labels->GetAvailableLabels(), (std::vector<std::string>{"Axon", "Dendrite", "Nucleus"}));

  // Shown: Soma's board is made on this frame and Soma is offered once.
  m_settings.SetBool("showLabels", true);
  VF::TexturePtr soma;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    GeometryRenderer renderer(0);
    m_labels->Update(m_project, &renderer);
    EXPECT_TRUE(SameLabels(m_labels->GetPlacedLabels(), replayed)) << Describe(m_labels->GetPlacedLabels());
    EXPECT_EQ(m_labels->GetAvailableLabels(), (std::vector<std::string>{"Axon", "Dendrite", "Nucleus", "Soma"}));
    ASSERT_EQ(m_labels->GetLabelTextures().count("Soma"), 1u);
    const LabelManager::LabelTexture board = m_labels->GetLabelTextures().at("Soma");
    if (frame == 0) soma = board.texture;
    EXPECT_EQ(board.texture, soma);
    EXPECT_EQ(board.size, BoardSize(Measured("Soma")));
    const std::vector<BillboardRecord>& billboards = renderer.GetBillboards();
    ASSERT_EQ(billboards.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(billboards[i].texture, m_labels->GetLabelTextures().at(replayed[i].text).texture) << i;
      EXPECT_EQ(renderer.GetVertices()[i].position, replayed[i].position) << i;
    }
  }
  const TextureTexels texels = TestSupport::ReadTextureRGBA(*soma);
  std::string first;
  EXPECT_EQ(Mismatches(texels, Reference("<c#E1E0E0FF>Soma</c>", glm::ivec2(texels.width, texels.height)), &first),
            0)
      << first;

  // A damaged section keeps what is shown, with one line.
  world.GetStateBuffer().SetBytes(StateSync::StateBuffer::k_labelsSection,
                                  LabelBoardsTesting::Sections(replayed).at("cut_in_scale"));
  TestSupport::LogCapture log;
  GeometryRenderer renderer(0);
  m_labels->Update(m_project, &renderer);
  EXPECT_EQ(log.Count("The shared labels could not be read"), 1u) << log.Text();
  EXPECT_EQ(renderer.GetBillboards().size(), 3u);
  world.SetReceivedUpdate(false);
}

// A frame of the opened project as the application draws it, with one
// label beside the data: inside the board numpy projects (its texel
// (w / 2, h / 2) on the label's place, each texel the billboard's size in
// room units) the template's background and the text's ink, outside it
// the frame's black; with "showLabels" off none of it.
TEST_F(BoardsGlTest, TheBoardStandsWhereNumpyProjectsTheLabel) {
  constexpr int k_size = 320;
  const glm::vec3 eye(0.0f, 0.0f, 0.4f), target(0.0f), up(0.0f, 1.0f, 0.0f);
  VF::Camera camera;
  TestSupport::Aim(camera, eye, target, up);

  m_labels->CreateLabelTexture("Axon");
  const glm::ivec2 board = m_labels->GetLabelTextures().at("Axon").size;
  const glm::ivec2 text = Measured("Axon");
  // About 0.7 pixels a texel where the label stands (0.128 room units right
  // of the data's centre, 0.4 from the eye); k is 16 x 0.004.
  const float pixelsPerRoomUnit = k_size / (2.0f * 0.4f * 0.57735027f);
  const float texel = 0.7f / pixelsPerRoomUnit;
  const glm::vec3 place(32.0f, 0.0f, 0.0f);
  m_labels->LoadLabels({"Axon"}, {{place, "Axon", texel / (16.0f * 0.004f)}});

  auto frame = [&]() { return TestSupport::RenderFrame(*m_project, camera, k_size); };
  std::vector<std::uint8_t> pixels = TestSupport::SettledFrame(*m_project, camera, k_size);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(k_size * k_size * 4));
  const TestSupport::KeptFrame kept = TestSupport::KeepFrame(VOXMIRA_TEST_OUTPUT_DIR, "label_board_frame", pixels);
  LabelBoardsTesting::Oracle("png " + TestSupport::ShellQuote(kept.raw.string()) + " " + std::to_string(k_size) +
                             " " + std::to_string(k_size) + " " + TestSupport::ShellQuote(kept.png.string()));

  // Board fractions: its corners, and the corners of the text's box.
  const std::vector<glm::vec2> fractions = {{0.0f, 0.0f},
                                            {1.0f, 1.0f},
                                            {0.5f - 0.5f * text.x / board.x, 0.5f - 0.5f * text.y / board.y},
                                            {0.5f + 0.5f * text.x / board.x, 0.5f + 0.5f * text.y / board.y}};
  std::string arguments = "board " + std::to_string(k_size) + " " + Point(eye) + " " + Point(target) + " " +
                          Point(up) + " 60 0.01 10 " +
                          TestSupport::MatrixText(m_project->GetTransformation()->GetModelMatrix()) + " " +
                          Point(place) + " " + std::to_string(board.x) + " " + std::to_string(board.y) + " " +
                          G9(texel);
  for (const glm::vec2& f : fractions) arguments += " " + G9(f.x) + "," + G9(f.y);
  std::istringstream in(LabelBoardsTesting::Oracle(arguments));
  std::vector<glm::ivec2> at(fractions.size());
  for (glm::ivec2& p : at) ASSERT_TRUE(in >> p.x >> p.y);
  const glm::ivec2 low = at[0], high = at[1], textLow = at[2], textHigh = at[3];
  // The board and a ring of 8 pixels around it lie in the frame.
  ASSERT_TRUE(low.x >= 8 && low.y >= 8 && high.x < k_size - 8 && high.y < k_size - 8)
      << low.x << "," << low.y << " " << high.x << "," << high.y;
  const auto pixel = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>((y * k_size + x) * 4);
    return glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]);
  };
  const glm::ivec3 background = glm::ivec3(m_colours.at("framepanel"));
  const glm::ivec3 ink = glm::ivec3(m_colours.at("frameink"));
  // Every pixel two or more inside the board's edges, away from its
  // rounded corners and the text, shows the background; every one of the
  // ring two to eight pixels outside it is black; the text's box holds
  // ink no whiter than the ink's colour.
  const int corner = static_cast<int>(k_radius * 0.7f) + 3;
  const auto scan = [&](bool shown) {
    int wrongBackground = 0, lit = 0, whitest = 0, inside = 0;
    std::string first;
    for (int y = low.y - 8; y <= high.y + 8; ++y) {
      for (int x = low.x - 8; x <= high.x + 8; ++x) {
        const glm::ivec3 p = pixel(x, y);
        const bool within = x >= low.x + 2 && x <= high.x - 2 && y >= low.y + 2 && y <= high.y - 2;
        const bool beyond = x < low.x - 2 || x > high.x + 2 || y < low.y - 2 || y > high.y + 2;
        const bool inText = x >= textLow.x - 2 && x <= textHigh.x + 2 && y >= textLow.y - 2 && y <= textHigh.y + 2;
        const bool inCorner = (x < low.x + corner || x > high.x - corner) && (y < low.y + corner || y > high.y - corner);
        if (inText && within) whitest = std::max(whitest, std::min(p.x, std::min(p.y, p.z)));
        if (beyond && p != glm::ivec3(0)) ++lit;
        if (!within || inText || inCorner) continue;
        ++inside;
        const glm::ivec3 expected = shown ? background : glm::ivec3(0);
        const glm::ivec3 d = glm::abs(p - expected);
        if (std::max(d.x, std::max(d.y, d.z)) > 1 || (shown && p == glm::ivec3(0))) {
          if (wrongBackground++ == 0)
            first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.x) + " " +
                    std::to_string(p.y) + " " + std::to_string(p.z);
        }
      }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(wrongBackground, 0) << first;
    EXPECT_EQ(lit, 0);
    if (shown) {
      EXPECT_GT(whitest, 150) << "no ink between " << textLow.x << "," << textLow.y << " and " << textHigh.x << ","
                              << textHigh.y;
      EXPECT_LE(whitest, ink.y + 3);
    } else {
      EXPECT_EQ(whitest, 0);
    }
  };
  {
    SCOPED_TRACE("shown");
    scan(true);
  }

  // Hidden, the board is not in the frame.
  m_settings.SetBool("showLabels", false);
  m_project->Update(1.0f / 60.0f);
  pixels = frame();
  SCOPED_TRACE("hidden");
  scan(false);
}

}  // namespace
