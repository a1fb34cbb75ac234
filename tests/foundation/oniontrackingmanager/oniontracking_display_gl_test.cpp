// The onion skins with GL: the number textures, asked of the label texture
// factory once per series id with the text "%d", white on black, 50 x 35,
// and kept for later frames even after the factory has forgotten them (at
// most 4,096, the least recently drawn dropped first); and the picture of a
// few series in a frame of a real opened project, each point in its colour
// (dimmed for a series with no point in the frame) at the pixel numpy
// projects it to, and nothing once the points are hidden. The frames are
// left as PNGs in the build tree to be looked at.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "onionframestest.h"
#include "projectfileio/dbaccessor.h"
#include "projects/openedprojectgltest.h"
#include "support/framepixels.h"
#include "support/glprojectframe.h"
#include "support/oraclestore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using Series = OnionTrackingManager::OnionPointSeries;

constexpr int k_size = 256;

std::string Oracle(const std::string& arguments) {
  return TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/display_model.py", arguments);
}

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across, about its
// centre), shown at 0.004 room units per mm around the room's origin and
// seen from 0.25 room units in front, with the engine's fonts and text
// program; its first frame loaded.
class OnionGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("showOnionSeriesNumbers", false);
    m_settings.SetBool("showOnionTrails", false);
    m_settings.SetFloat("radiusMultiplier", 1.0f);
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 2.0f, "mm");
    ASSERT_NE(m_project, nullptr);
    TestSupport::ShowAtRoomOrigin(m_core, *m_project, 0.004f);
    ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
    TestSupport::Aim(m_camera, m_eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    OpenedProjectGlTest::TearDown();
  }

  LabelTextureFactory& Labels() { return *m_core.GetLabelTextureFactory(); }
  // The factory's texture of `text`: its cached one when it has one.
  VF::TexturePtr FactoryTexture(const std::string& text) {
    return Labels().GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
                                    TextEngine::GetInstance().GetFontStyle("Large"), glm::ivec2(50, 35), true);
  }
  // Fills the factory with 100 texts of its own, so that it forgets every
  // text it held (it keeps the latest 100, first in, first out); returns
  // the texts and their textures, oldest first.
  struct Flush {
    std::vector<std::string> texts;
    std::vector<VF::TexturePtr> textures;
  };
  Flush FlushFactory() {
    Flush flush;
    for (std::size_t i = 0; i < LabelTextureFactory::k_maxLabels; ++i) {
      flush.texts.push_back("flush" + std::to_string(m_flushes++));
      flush.textures.push_back(FactoryTexture(flush.texts.back()));
    }
    return flush;
  }
  // The factory has rendered exactly `count` (< 100) texts since `flush`:
  // the oldest `count` of its texts went, the next one is still kept.
  // (Asking for a text that went renders it once more: the last check.)
  void ExpectRenderedSince(const Flush& flush, std::size_t count) {
    EXPECT_EQ(FactoryTexture(flush.texts[count]), flush.textures[count]) << "more than " << count << " rendered";
    if (count == 0) return;
    EXPECT_NE(FactoryTexture(flush.texts[count - 1]), flush.textures[count - 1]) << "fewer than " << count << " rendered";
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  VF::Camera m_camera;
  const glm::vec3 m_eye{0.0f, 0.0f, 0.25f};
  int m_flushes = 0;
};

// A manager of its own on a store of its own, drawing the project's frame
// with the factory into a renderer of its own.
class NumberTextureTest : public OnionGlTest {
 protected:
  void SetUp() override {
    OnionGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showOnionSeriesNumbers", true);
    m_db.SetPath((m_store.Path() / "meta").wstring());
    ASSERT_TRUE(m_db.Open(true, true));
    m_manager.InjectDB(m_db);
  }
  void TearDown() override {
    m_db.Close();
    OnionGlTest::TearDown();
  }

  // The manager holds exactly the series `ids` (one point each at frame 0),
  // as loaded from the store.
  void Keep(const std::vector<int>& ids) {
    std::map<int, Series> series;
    for (int id : ids) {
      series[id].m_color = glm::ivec3(0, 255, 255);
      series[id].m_framePositions[0] = glm::vec3(static_cast<float>(id % 20), 0.0f, 0.0f);
    }
    StoreAndLoad(m_db, m_manager, series);
  }
  // A frame; the texture of each number billboard in id order.
  std::vector<VF::TexturePtr> Frame() {
    m_renderer.Clear(false);
    m_manager.Update(m_project, &m_renderer, &Labels());
    std::vector<VF::TexturePtr> textures;
    for (const BillboardRecord& b : m_renderer.GetBillboards()) {
      EXPECT_NE(b.texture, nullptr);
      EXPECT_EQ(b.rectangle, glm::ivec4(50, 35, 25, 17));
      textures.push_back(b.texture);
    }
    EXPECT_EQ(textures.size(), m_manager.GetSeries().size());
    return textures;
  }

  TestSupport::TempDir m_store;
  ProjectIO::DBAccessor m_db;
  OnionTrackingManager m_manager;
  GeometryRenderer m_renderer{0};
};

// The factory is asked for "%d" of each id (white on black, the "Large"
// style, 50 x 35, flag on: the texels are those of the same request to a
// factory of its own), once: later frames show the same textures after the
// factory has forgotten them, and the factory is not asked again. A
// series deleted and made anew under its id shows the kept texture.
TEST_F(NumberTextureTest, EachIdsTextureIsAskedForOnceAndKept) {
  Keep({1, 2, 17, 305});
  Flush flush = FlushFactory();
  const std::vector<VF::TexturePtr> first = Frame();
  ASSERT_EQ(first.size(), 4u);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(std::set<VF::TexturePtr>(first.begin(), first.end()).size(), 4u);
  const char* const texts[] = {"1", "2", "17", "305"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(first[i]->m_width, 50);
    EXPECT_EQ(first[i]->m_height, 35);
    // The factory holds it under the text the manager asked for.
    EXPECT_EQ(FactoryTexture(texts[i]), first[i]);
  }
  ExpectRenderedSince(flush, 4);

  LabelTextureFactory own;
  own.Init();
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(texts[i]);
    const TestSupport::TextureTexels shown = TestSupport::ReadTextureRGBA(*first[i]);
    const VF::TexturePtr asked = own.GetLabelTexture(texts[i], glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
                                                     TextEngine::GetInstance().GetFontStyle("Large"), glm::ivec2(50, 35),
                                                     true);
    const TestSupport::TextureTexels expected = TestSupport::ReadTextureRGBA(*asked);
    EXPECT_EQ(shown.width, 50);
    EXPECT_EQ(shown.height, 35);
    EXPECT_TRUE(shown.rgba == expected.rgba) << "the texels of the factory's own rendering of the same request";
    // Black, opaque corners and some white text.
    EXPECT_EQ(glm::ivec4(shown.At(0, 0)[0], shown.At(0, 0)[1], shown.At(0, 0)[2], shown.At(0, 0)[3]),
              glm::ivec4(0, 0, 0, 255));
    int white = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) white += shown.At(x, y)[0] > 200 && shown.At(x, y)[1] > 200 ? 1 : 0;
    EXPECT_GT(white, 5);
  }

  // Later frames: the same textures, and the factory not asked again
  // although it has forgotten them.
  flush = FlushFactory();
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Frame(), first) << "frame " << frame;
  ExpectRenderedSince(flush, 0);

  // Series 2 deleted and a new series 2: the kept texture.
  m_manager.DeleteSeries(m_manager.GetSeries().at(2).m_grabHandle);
  EXPECT_EQ(Frame(), (std::vector<VF::TexturePtr>{first[0], first[2], first[3]}));
  flush = FlushFactory();
  m_manager.SetCurrentSeriesID(2);
  m_manager.CreatePointSeries(0, glm::vec3(3.0f), glm::ivec3(255, 0, 0));
  ASSERT_TRUE(m_manager.DoesMapContainID(2));
  EXPECT_EQ(Frame(), first);
  ExpectRenderedSince(flush, 0);
}

// 4,096 ids fill the kept textures. Id 1, the first kept, drawn again,
// stays when id 4097 comes; id 2, then the least recently drawn, goes
// (its texture made anew), and when it comes back the next least recently
// drawn (4) goes for it, and 5 for 4; ids 3, 4096 and 4097 stay.
TEST_F(NumberTextureTest, AtMost4096TexturesAreKeptTheLeastRecentlyDrawnGoingFirst) {
  ASSERT_EQ(OnionTrackingManager::k_maxNumberTextures, 4096u);
  std::vector<int> all;
  for (int id = 1; id <= 4096; ++id) all.push_back(id);
  Keep(all);
  const std::vector<VF::TexturePtr> first = Frame();
  ASSERT_EQ(first.size(), 4096u);
  ASSERT_FALSE(HasFailure());
  const auto texture = [&first](int id) { return first[static_cast<std::size_t>(id - 1)]; };

  // The factory forgets everything (the ids after 3996 as well).
  Flush flush = FlushFactory();
  Keep({1});
  EXPECT_EQ(Frame(), std::vector<VF::TexturePtr>{texture(1)});
  Keep({4097});
  const std::vector<VF::TexturePtr> newest = Frame();
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(std::find(first.begin(), first.end(), newest[0]), first.end());
  ExpectRenderedSince(flush, 1);

  flush = FlushFactory();
  Keep({1, 3});
  EXPECT_EQ(Frame(), (std::vector<VF::TexturePtr>{texture(1), texture(3)}));
  Keep({2});
  const std::vector<VF::TexturePtr> two = Frame();
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NE(two[0], texture(2)) << "id 2 was the least recently drawn";
  Keep({4});
  const std::vector<VF::TexturePtr> four = Frame();
  ASSERT_EQ(four.size(), 1u);
  EXPECT_NE(four[0], texture(4)) << "id 4 went for id 2";
  // Kept: 2 and 4 as made anew, 3, 4096 and 4097; 5 went for 4.
  Keep({4097, 3, 2, 5, 4096});
  const std::vector<VF::TexturePtr> last = Frame();
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[0], two[0]);
  EXPECT_EQ(last[1], texture(3));
  EXPECT_NE(last[2], texture(5));
  EXPECT_EQ(last[3], texture(4096));
  EXPECT_EQ(last[4], newest[0]);
  ExpectRenderedSince(flush, 3);
}

// A hue counts from a brightest component of 20.
constexpr int k_darkest = 20;
using TestSupport::Best;
using TestSupport::Brightness;
using TestSupport::Hue;

class OnionPictureTest : public OnionGlTest {
 protected:
  // The pixel numpy projects each project point to.
  std::vector<glm::ivec2> Pixels(const std::vector<glm::vec3>& places) {
    return TestSupport::ProjectedPixels(Oracle, k_size, m_eye, m_project->GetTransformation()->GetModelMatrix(), places);
  }
  // One frame as the application makes it: the project's update (which
  // updates the onion tracking), then its render pass; kept as a PNG.
  std::vector<std::uint8_t> NextFrame(const std::string& stem) {
    return TestSupport::UpdatedFrame(*m_project, m_camera, k_size, VOXMIRA_TEST_OUTPUT_DIR, stem, Oracle);
  }
};

// Four series around the data, three with a point in the frame shown (red,
// green and yellow of the palette) and one whose only point is in a later
// frame (cyan, shown at a fifth of its colour): each in its hue at its
// numpy-projected pixel, the dimmed one darker than the others, nothing
// between them; larger with "radiusMultiplier" 2; each with its number on
// it with "showOnionSeriesNumbers"; hidden, none of them.
TEST_F(OnionPictureTest, EachSeriesPointStandsInItsColourWhereNumpyProjectsIt) {
  OnionTrackingManager& manager = *m_project->GetOnionTrackingManager();
  struct Placed {
    int frame;
    glm::vec3 at;
    glm::ivec3 colour;
  };
  const Placed placed[] = {
      {0, glm::vec3(-14.0f, 14.0f, 0.0f), GetOnionColorValue(GetOnionColorByName("Red"))},
      {0, glm::vec3(14.0f, -14.0f, 0.0f), GetOnionColorValue(GetOnionColorByName("Green"))},
      {0, glm::vec3(-14.0f, -14.0f, 0.0f), GetOnionColorValue(GetOnionColorByName("Yellow"))},
      {3, glm::vec3(14.0f, 14.0f, 0.0f), GetOnionColorValue(GetOnionColorByName("Cyan"))},
  };
  for (const Placed& p : placed) manager.CreatePointSeries(p.frame, p.at, p.colour);
  ASSERT_EQ(manager.GetSeries().size(), 4u);

  std::vector<glm::vec3> places;
  for (const Placed& p : placed) places.push_back(p.at);
  places.push_back(glm::vec3(0.0f, 14.0f, 0.0f));  // between the red and the cyan point
  places.push_back(glm::vec3(0.0f));               // the data's centre
  const std::vector<glm::ivec2> at = Pixels(places);
  ASSERT_FALSE(HasFailure());

  std::vector<std::uint8_t> pixels = NextFrame("onion_series_frame");
  ASSERT_FALSE(HasFailure());
  int dimmest = 255;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("series " + std::to_string(i + 1));
    EXPECT_GT(Best(pixels, at[i], Hue(placed[i].colour, k_darkest)), 200) << at[i].x << "," << at[i].y;
    EXPECT_GT(Best(pixels, at[i], Brightness), 150) << at[i].x << "," << at[i].y;
    dimmest = std::min(dimmest, Best(pixels, at[i], Brightness));
  }
  {
    SCOPED_TRACE("the dimmed series");
    EXPECT_GT(Best(pixels, at[3], Hue(placed[3].colour, k_darkest)), 200) << at[3].x << "," << at[3].y;
    const int dimmed = Best(pixels, at[3], Brightness);
    EXPECT_GT(dimmed, 20);
    EXPECT_LT(dimmed * 2, dimmest) << "a fifth of the colour is darker than the full ones";
  }
  EXPECT_LT(Best(pixels, at[4], Brightness, 3), 20);
  EXPECT_LT(Best(pixels, at[5], Brightness, 3), 20);

  // "radiusMultiplier" 2 doubles the points: about four times the pixels.
  m_settings.SetFloat("radiusMultiplier", 2.0f);
  const std::vector<std::uint8_t> large = NextFrame("onion_series_large");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("larger series " + std::to_string(i + 1));
    const int before = TestSupport::Spread(pixels, at[i], placed[i].colour),
              after = TestSupport::Spread(large, at[i], placed[i].colour);
    EXPECT_GT(before, 3);
    EXPECT_GT(after, 3 * before);
  }

  // Each number is white text on a black board standing on its point (the
  // offset along the user frame's third column is 0.015 x 0.004 of a mm
  // here); without numbers no pixel there is white.
  const auto white = TestSupport::Whiteness;
  m_settings.SetBool("showOnionSeriesNumbers", true);
  const std::vector<std::uint8_t> numbers = NextFrame("onion_series_numbers");
  m_settings.SetBool("showOnionSeriesNumbers", false);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("number " + std::to_string(i + 1));
    EXPECT_GT(Best(numbers, at[i], white, 4), 100);
    EXPECT_LT(Best(large, at[i], white, 4), 40);
  }

  manager.SetShowPoints(false);
  pixels = NextFrame("onion_series_hidden");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Best(pixels, at[i], Brightness, 4), 0) << i;
  manager.SetShowPoints(true);
}

}  // namespace
