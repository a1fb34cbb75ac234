// The measurements' per-frame update of a real opened project, with GL:
// the texts handed to the label textures and the billboards that show them,
// when the scale bar is drawn, and the picture of a frame in which two
// labelled distances (in the first two palette colours) and an angle stand
// beside the data, checked at the pixels numpy projects them to (the frame
// is written as a PNG to the build tree).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "measuringgltest.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/openedprojectgltest.h"
#include "support/gldepthtarget.h"
#include "support/texturereadback.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

const std::string k_degree = "\xC2\xB0";

using MeasuringGlTesting::G9;
using MeasuringGlTesting::MatrixText;
using MeasuringGlTesting::Point;

std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/update_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across), shown at
// 0.004 room units per mm around the room's origin, with the engine's fonts
// and text program; the frame's project is the current one.
class UpdateGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.AddObjectScene();
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("scaleBar", false);
    m_settings.SetBool("showBoundingBox", false);

    m_project = OpenBright("bright", "mm");
    ASSERT_NE(m_project, nullptr);
    ASSERT_EQ(m_project->GetProjectUnit(), "mm");
    TestSupport::PlaceAtRoomOrigin(*m_project, 0.004f);
    m_core.SetCurrentProject(m_project);
    m_project->SetIsCurrent(true);
    m_manager = m_project->GetMeasuringToolManager();
    ASSERT_NE(m_manager, nullptr);
  }

  // A project of one brick of 220 whose file stores `unit`, opened.
  VoxelProject* OpenBright(const std::string& name, const std::string& unit) {
    return TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / name, k_brick, 2.0f, unit);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    OpenedProjectGlTest::TearDown();
  }

  // Two labelled distances, 12.5 mm below the data and 12 mm right of it,
  // and a labelled right angle beyond its top left corner (project
  // coordinates, mm about the data's centre).
  void AddMeasurements() {
    m_manager->AddDistance({m_d0a, m_d0b}, {});
    m_manager->PlaceDistanceLabel(m_label0);
    m_manager->AddDistance({m_d1a, m_d1b}, {});
    m_manager->PlaceDistanceLabel(m_label1);
    m_manager->AddAngle(glm::vec3(-11.0f, 3.0f, 0.0f), glm::vec3(-11.0f, 11.0f, 0.0f), glm::vec3(-3.0f, 11.0f, 0.0f));
    m_manager->PlaceAngleLabel(glm::vec3(-20.0f, 22.0f, 0.0f));
    ASSERT_EQ(m_manager->GetDistanceLabels().size(), 2u);
    ASSERT_EQ(m_manager->GetAngleLabels().size(), 1u);
  }

  // A second project, opened while no project is the Core's: the data of a
  // project opened beside the Core's one would take that one's mask
  // manager, which goes before it does.
  VoxelProject* OpenAside(const std::function<VoxelProject*()>& open) {
    m_core.SetCurrentProject(nullptr);
    VoxelProject* project = open();
    m_core.SetCurrentProject(m_project);
    return project;
  }

  LabelTextureFactory& Labels() { return *m_core.GetLabelTextureFactory(); }
  // The cached texture of `text` (the factory keeps textures by text only).
  VF::TexturePtr Cached(const std::string& text) {
    return Labels().GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), 0, glm::ivec2(4), false);
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  MeasuringToolManager* m_manager = nullptr;
  const glm::vec3 m_d0a{-6.25f, -10.0f, 0.0f}, m_d0b{6.25f, -10.0f, 0.0f};
  const glm::vec3 m_d1a{11.0f, -6.0f, 0.0f}, m_d1b{11.0f, 6.0f, 0.0f};
  const glm::vec3 m_label0{0.0f, -20.0f, 0.0f}, m_label1{20.0f, 14.0f, 0.0f};
};

// The billboards show the textures the factory made of "12.50 mm", "12.00
// mm" and "90.00°" (the factory keeps them by text), 75 × 15 and 49 × 15
// texels with the rectangles (75, 15, 37, 7) and (49, 15, 24, 7); a project
// without a unit shows "12.50 voxels".
TEST_F(UpdateGlTest, TheTextsHandedToTheLabelTexturesAreTheMeasurementsValues) {
  AddMeasurements();
  GeometryRenderer renderer(0);
  m_manager->Update(renderer, m_project, &Labels());
  const std::vector<BillboardRecord>& billboards = renderer.GetBillboards();
  ASSERT_EQ(billboards.size(), 3u);
  struct Expected {
    std::string text;
    glm::ivec2 size;  // the label's own size; a text that needs more gets more
  };
  // Angles are drawn before distances.
  const Expected expected[] = {{"90.00" + k_degree, glm::ivec2(49, 15)},
                               {"12.50 mm", glm::ivec2(75, 15)},
                               {"12.00 mm", glm::ivec2(75, 15)}};
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("ScaleBar");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].text);
    const glm::ivec2 size = glm::max(expected[i].size, engine.MeasureText(expected[i].text, glm::ivec4(255), style));
    ASSERT_NE(billboards[i].texture, nullptr);
    EXPECT_EQ(billboards[i].rectangle, glm::ivec4(size, size / 2));
    EXPECT_EQ(billboards[i].texture->m_width, size.x);
    EXPECT_EQ(billboards[i].texture->m_height, size.y);
    EXPECT_EQ(Cached(expected[i].text), billboards[i].texture);
  }
  // Another text has another texture (asked for after the frame: the
  // factory would otherwise keep the size asked for here).
  EXPECT_NE(Cached("12.5 mm"), billboards[1].texture);
  EXPECT_NE(Cached("12.50 cm"), billboards[1].texture);

  // The same length in a project that has no unit.
  VoxelProject* plain = OpenAside([this] { return OpenBright("plain", ""); });
  ASSERT_EQ(plain->GetProjectUnit(), "");
  MeasuringToolManager* manager = plain->GetMeasuringToolManager();
  manager->AddDistance({glm::vec3(0.0f), glm::vec3(0.0f, 12.5f, 0.0f)}, {});
  GeometryRenderer other(0);
  manager->Update(other, plain, &Labels());
  ASSERT_EQ(other.GetBillboards().size(), 1u);
  EXPECT_EQ(other.GetBillboards()[0].texture, Cached("12.50 voxels"));
  EXPECT_EQ(other.GetBillboards()[0].texture->m_width,
            std::max(75, engine.MeasureText("12.50 voxels", glm::ivec4(255), style).x));
}

// The bar (three axis tubes and its text) is drawn when "scaleBar" is on,
// the project is the current one and the client is not a session's
// participant, also while the measurements are hidden; then nothing else.
TEST_F(UpdateGlTest, TheScaleBarIsDrawnOnlyWhenItsConditionsHold) {
  m_settings.SetBool("scaleBar", true);
  // Becoming current with "scaleBar" on puts the bar up in the room.
  m_project->SetIsCurrent(false);
  m_project->SetIsCurrent(true);
  ASSERT_NE(m_manager->GetScaleBar(), nullptr);
  ASSERT_NE(m_manager->GetScaleBarTexture(), nullptr);
  AddMeasurements();
  VoxelProject* other = OpenAside([this] { return Open(); });
  struct Case {
    const char* name;
    bool setting;
    bool current;
    int client;
    bool visible;
    bool bar;
  };
  const Case cases[] = {
      {"on, current, idle", true, true, 0, true, true},
      {"narrating host", true, true, 3, true, true},
      {"session paused", true, true, 4, true, true},
      {"participant", true, true, 2, true, false},
      {"setting off", false, true, 0, true, false},
      {"another project is current", true, false, 0, true, false},
      {"measurements hidden", true, true, 0, false, true},
      {"hidden, participant", true, true, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetBool("scaleBar", c.setting);
    m_core.SetCurrentProject(c.current ? m_project : other);
    m_core.GetMultiplayerClient()->SetState(c.client);
    m_manager->SetVisible(c.visible);
    GeometryRenderer renderer(0);
    m_manager->Update(renderer, m_project, &Labels());
    m_core.GetMultiplayerClient()->SetState(0);
    // The bar is the only user of tubes; its text the only billboard with
    // its texture.
    EXPECT_EQ(renderer.GetTubeIndices().size(), c.bar ? 6u : 0u);
    const auto barText = std::count_if(renderer.GetBillboards().begin(), renderer.GetBillboards().end(),
                                       [&](const BillboardRecord& b) { return b.texture == m_manager->GetScaleBarTexture(); });
    EXPECT_EQ(barText, c.bar ? 1 : 0);
    const std::size_t measurementTexts = renderer.GetBillboards().size() - static_cast<std::size_t>(barText);
    EXPECT_EQ(measurementTexts, c.visible ? 3u : 0u);
    if (!c.visible) {
      EXPECT_EQ(renderer.GetVertices().size(), c.bar ? 7u : 0u);
    }
  }
  m_manager->SetVisible(true);
  m_core.SetCurrentProject(m_project);
}

// A frame of the opened project as the application draws it: each
// distance's full-colour dashes in GetiVec4Color of its position, its
// half-colour ones darker, the white texts of "12.50 mm" and "12.00 mm" and
// the grey leader lines from the last anchors to them, at the pixels numpy
// projects them to. (The volume itself is black here: the build packs no
// colour map textures yet.)
TEST_F(UpdateGlTest, TwoLabelledMeasurementsStandWhereNumpyProjectsThem) {
  AddMeasurements();
  constexpr int k_size = 256;
  // Close enough for the lines' 0.002 room units to cover a pixel.
  const glm::vec3 eye(0.0f, 0.0f, 0.25f), target(0.0f), up(0.0f, 1.0f, 0.0f);
  VF::Camera camera;
  MeasuringGlTesting::Aim(camera, eye, target, up);

  auto frame = [&]() { return MeasuringGlTesting::RenderFrame(*m_project, camera, k_size); };
  std::vector<std::uint8_t> pixels = TestSupport::SettledFrame(*m_project, camera, k_size);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(k_size * k_size * 4));
  const TestSupport::KeptFrame kept = TestSupport::KeepFrame(VOXMIRA_TEST_OUTPUT_DIR, "measurements_frame", pixels);
  Oracle("png " + TestSupport::ShellQuote(kept.raw.string()) + " " + std::to_string(k_size) + " " +
      TestSupport::ShellQuote(kept.png.string()));

  // The places in the project: the data's centre; per distance the middle
  // of its first full-colour dash (the second), of its first half-colour
  // one, and of its label's leader line's second dash; the texts.
  const float dash = 2.0f * 0.012f / 0.004f;
  const auto along = [&](const glm::vec3& a, const glm::vec3& b, float d) { return a + glm::normalize(b - a) * d; };
  const auto labels = m_manager->GetDistanceLabels();
  const glm::vec3 text0 = labels[0]->GetSecondPosition(), text1 = labels[1]->GetSecondPosition();
  const std::vector<glm::vec3> places = {
      glm::vec3(0.0f),
      along(m_d0a, m_d0b, 1.5f * dash), along(m_d0a, m_d0b, 0.5f * dash), along(m_d0b, text0, 1.5f * dash), text0,
      along(m_d1a, m_d1b, 1.5f * dash), along(m_d1a, m_d1b, 0.5f * dash), along(m_d1b, text1, 1.5f * dash), text1,
  };
  std::string arguments = "pixels " + std::to_string(k_size) + " " + Point(eye) + " " + Point(target) + " " +
                          Point(up) + " 60 0.01 10 " + MatrixText(m_project->GetTransformation()->GetModelMatrix());
  for (const glm::vec3& p : places) arguments += " " + Point(p);
  std::istringstream in(Oracle(arguments));
  std::vector<glm::ivec2> at(places.size());
  for (glm::ivec2& p : at) {
    ASSERT_TRUE(in >> p.x >> p.y);
    ASSERT_TRUE(p.x >= 3 && p.y >= 3 && p.x < k_size - 3 && p.y < k_size - 3) << p.x << "," << p.y;
  }

  const auto pixel = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>((y * k_size + x) * 4);
    return glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]);
  };
  // The best score within `rx` columns and `ry` rows of `p` (two pixels
  // unless told).
  const auto best = [&](const glm::ivec2& p, const std::function<int(glm::ivec3)>& score, int rx = 2, int ry = 2) {
    int found = -1000;
    for (int dy = -ry; dy <= ry; ++dy)
      for (int dx = -rx; dx <= rx; ++dx) {
        const int x = std::clamp(p.x + dx, 0, k_size - 1), y = std::clamp(p.y + dy, 0, k_size - 1);
        found = std::max(found, score(pixel(x, y)));
      }
    return found;
  };
  // Nearness to a colour's hue and brightness: 255 minus the largest
  // difference of a component from the colour scaled to the pixel's
  // brightest component.
  const auto like = [](const glm::ivec3& colour) {
    return [colour](glm::ivec3 p) {
      const int top = std::max(p.x, std::max(p.y, p.z));
      const int colourTop = std::max(colour.x, std::max(colour.y, colour.z));
      if (top == 0) return -1000;
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - colour[c] * top / colourTop));
      return 255 - worst;
    };
  };
  const auto brightness = [](glm::ivec3 p) { return std::max(p.x, std::max(p.y, p.z)); };
  const auto white = [](glm::ivec3 p) { return std::min(p.x, std::min(p.y, p.z)); };

  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE("distance " + std::to_string(n));
    const glm::ivec3 colour = glm::ivec3(GetiVec4Color(n));
    const int base = 1 + 4 * n;
    const glm::ivec2 full = at[static_cast<std::size_t>(base)];
    const glm::ivec2 half = at[static_cast<std::size_t>(base + 1)];
    EXPECT_GT(best(full, like(colour)), 200) << "colour of the full dash at " << full.x << "," << full.y;
    EXPECT_GT(best(full, brightness), 150) << full.x << "," << full.y;
    EXPECT_GT(best(half, like(colour)), 200) << "colour of the half dash at " << half.x << "," << half.y;
    EXPECT_LT(best(half, brightness), best(full, brightness)) << "the half dash is not darker";
    const glm::ivec2 leader = at[static_cast<std::size_t>(base + 2)];
    EXPECT_GT(best(leader, white), 5) << "no grey leader at " << leader.x << "," << leader.y;
    EXPECT_GT(best(leader, like(glm::ivec3(25))), 200) << "leader not grey at " << leader.x << "," << leader.y;
    const glm::ivec2 text = at[static_cast<std::size_t>(base + 3)];
    // White strokes within the middle of the text.
    EXPECT_GT(best(text, white, 8, 3), 200) << "no text at " << text.x << "," << text.y;
  }
  // Hidden, none of it is in the frame.
  m_manager->SetVisible(false);
  m_project->Update(1.0f / 60.0f);
  pixels = frame();
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(best(at[i], brightness, 8, 3), 0) << i;
  m_manager->SetVisible(true);
}

// Each text fits its texture: measured in "ScaleBar" as the factory lays
// it out (72 dpi), no wider or taller than the texture, and no text pixel
// on the texture's left or right edge (a clipped "12.50 mm" reads "2.50 m").
TEST_F(UpdateGlTest, EachTextFitsItsTexture) {
  AddMeasurements();
  GeometryRenderer renderer(0);
  m_manager->Update(renderer, m_project, &Labels());
  ASSERT_EQ(renderer.GetBillboards().size(), 3u);
  const char* const texts[] = {"90.00\xC2\xB0", "12.50 mm", "12.00 mm"};
  TextEngine& engine = TextEngine::GetInstance();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(texts[i]);
    const BillboardRecord& billboard = renderer.GetBillboards()[i];
    ASSERT_NE(billboard.texture, nullptr);
    engine.SetDPI(72, 72);
    const glm::ivec2 measured = engine.MeasureText(texts[i], glm::ivec4(255), engine.GetFontStyle("ScaleBar"));
    EXPECT_LE(measured.x, billboard.rectangle.x);
    EXPECT_LE(measured.y, billboard.rectangle.y);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*billboard.texture);
    ASSERT_EQ(texels.width, billboard.rectangle.x);
    int edge = 0, lit = 0;
    for (int y = 0; y < texels.height; ++y) {
      for (int x = 0; x < texels.width; ++x) {
        if (texels.At(x, y)[0] < 128) continue;
        ++lit;
        if (x == 0 || x == texels.width - 1) ++edge;
      }
    }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(edge, 0);
  }
}

}  // namespace
