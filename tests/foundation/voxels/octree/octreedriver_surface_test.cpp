// The surface render (render 1, "Surface") drawn by the octree driver over
// real projects, real render schemes and a real context, against the numpy
// caster of docs/raymodel.md (scripts/ray_caster.py), which reads the same
// project file with the independent parser of the volume container.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "octreecasterfixture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

// A ball whose samples fall off linearly from its centre: 4000 there, 0 at
// about 13 voxels, so that every threshold has its own sphere and the
// gradient points along the radius.
std::uint16_t Ball(const glm::ivec3& voxel) {
  const float r = glm::length(glm::vec3(voxel) - glm::vec3(13.5f, 16.0f, 17.0f));
  return static_cast<std::uint16_t>(std::lround(std::max(0.0f, 4000.0f - 300.0f * r)));
}

class OctreeSurfaceTest : public OctreeCasterTest {
 protected:
  // The fixture's root project with `root` in its root block (its
  // children constants), in a folder of its own.
  std::string OpenRootProject(const std::function<std::uint16_t(const glm::ivec3&)>& root) {
    return OctreeCasterTest::OpenRootProject(root, m_dir / "surface");
  }

  void SettleAt(const glm::vec3& eye) {
    Look(eye);
    m_driver->SetFakeHeadPosition(eye);
    Settle();
  }

  static bool Lit(const std::vector<std::uint8_t>& picture) {
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4)
      if (picture[i] > 8 || picture[i + 1] > 8 || picture[i + 2] > 8) return true;
    return false;
  }

  void TearDown() override {
    if (RenderSchemes::Render* surface = m_schemes != nullptr ? m_schemes->GetRender(1) : nullptr)
      surface->EnableOption("COLORRGB", false, false);
    OctreeCasterTest::TearDown();
  }
};

// The ball's surface at two thresholds, from two sides, and cut open by a
// plane, which shows its inside shaded by the data's gradient rather than
// by the plane. Each picture against the caster.
TEST_F(OctreeSurfaceTest, TheBallsShadedSurfaceMatchesTheNumpyCaster) {
  Case c;
  c.mode = "surface";
  c.window = 4000.0f;
  c.volume = OpenRootProject(Ball);
  const glm::vec4 plane(glm::normalize(glm::vec3(0.2f, 0.3f, -1.0f)), 0.05f);
  const struct {
    const char* label;
    glm::vec3 eye;
    glm::vec2 threshold;
    bool cut;
  } rows[] = {
      {"oblique", glm::vec3(1.3f, 0.7f, 2.6f), glm::vec2(0.0f, 1.0f), false},
      {"oblique, threshold 0.3", glm::vec3(1.3f, 0.7f, 2.6f), glm::vec2(0.3f, 1.0f), false},
      {"from below, threshold 0.6", glm::vec3(-0.6f, -2.4f, 1.2f), glm::vec2(0.6f, 1.0f), false},
      {"along z, cut open", glm::vec3(0.0f, 0.0f, 2.9f), glm::vec2(0.2f, 1.0f), true},
  };
  std::vector<std::uint8_t> previous;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    c.threshold = row.threshold;
    c.planes = row.cut ? std::vector<glm::vec4>{plane} : std::vector<glm::vec4>{};
    Prepare(c);
    ASSERT_FALSE(HasFatalFailure());
    OctreeDriverTestAccess(*m_driver).SetCutPlanes(c.planes, static_cast<int>(c.planes.size()));
    SettleAt(row.eye);
    ASSERT_EQ(m_driver->GetDrawList().size(), 1u);
    const std::vector<std::uint8_t> picture = Render(1.0f);
    EXPECT_TRUE(Lit(picture));
    EXPECT_NE(picture, previous);
    previous = picture;
    const std::string verdict = Cast(c, picture);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// The surface is shaded by its orientation: seen along z at threshold 0.5,
// where every hit sample's palette grey lies between 0.5 and 0.575, the
// brightest pixels face the eye and the rim, seen edge-on, falls towards
// the ambient share. Read off the picture, and against the caster.
TEST_F(OctreeSurfaceTest, TheSurfaceIsLitFromTheEye) {
  Case c;
  c.mode = "surface";
  c.window = 4000.0f;
  c.threshold = glm::vec2(0.5f, 1.0f);
  c.volume = OpenRootProject(Ball);
  Prepare(c);
  SettleAt(glm::vec3(0.0f, 0.0f, 2.9f));
  const std::vector<std::uint8_t> picture = Render(1.0f);
  int lit = 0;
  int brightest = 0;
  int dimmest = 255;
  for (std::size_t i = 0; i + 3 < picture.size(); i += 4) {
    if (picture[i] == 0) continue;
    ++lit;
    EXPECT_EQ(picture[i], picture[i + 1]) << "the grey palette";
    brightest = std::max<int>(brightest, picture[i]);
    dimmest = std::min<int>(dimmest, picture[i]);
  }
  EXPECT_GT(lit, 200);
  EXPECT_GE(brightest, 120);
  EXPECT_LE(dimmest, 80);
  EXPECT_GE(dimmest, 24) << "below the ambient share of the palette's grey";
  const std::string verdict = Cast(c, picture);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// Across the 64 bricks of the leaves project (constant bricks: their
// gradient is zero, so every surface faces the eye): the surface is the
// first leaf on each ray that the threshold keeps, wherever the bricks
// join, front to back.
TEST_F(OctreeSurfaceTest, TheFirstKeptLeafAlongEachRayIsTheSurfaceAcrossBricks) {
  Open(1);
  Case c;
  c.mode = "surface";
  // Thresholds between leaf values (1 ... 73 of a window of 80), so that no
  // leaf sits on a threshold's rounding.
  for (const glm::vec2& threshold : {glm::vec2(0.0f, 1.0f), glm::vec2(0.555f, 1.0f), glm::vec2(0.32f, 0.61f)}) {
    SCOPED_TRACE(threshold.x);
    c.threshold = threshold;
    Prepare(c);
    SettleAt(glm::vec3(1.3f, 0.7f, 2.6f));
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    const std::string verdict = Cast(c, Render(1.0f));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// With "COLORRGB" the colour matrix colours the surface, and the coverage
// of the mixed channels both finds it and shades it; the single threshold
// applies to every channel.
TEST_F(OctreeSurfaceTest, ColourChannelsColourTheSurfaceThroughTheMatrix) {
  Case c;
  c.mode = "surface";
  c.window = 4000.0f;
  c.threshold = glm::vec2(0.45f, 1.0f);
  c.volume = OpenRootProject(Ball);
  Prepare(c);
  RenderSchemes::Render* render = m_schemes->GetCurrentRender();
  render->EnableOption("COLORRGB", true, false);
  ASSERT_TRUE(render->IsOptionEnabled("COLORRGB"));
  glm::mat4 orange(0.0f);
  orange[0] = glm::vec4(1.0f, 0.55f, 0.1f, 0.0f);
  ASSERT_TRUE(m_renderer.SetColorMatrix(orange));
  const float top = 4000.0f / 65535.0f;
  char extra[512];
  std::snprintf(extra, sizeof extra,
                ",\"channels\":{\"vxg\":\"%s\",\"root\":true,\"master\":{\"window\":[0,%.9g],\"threshold\":[0.45,1]}},"
                "\"colorMatrix\":[1,0.55,0.1,0,0,0,0,0,0,0,0,0,0,0,0,0]",
                c.volume.c_str(), static_cast<double>(top));
  c.extra = extra;
  for (const glm::vec3& eye : {glm::vec3(1.3f, 0.7f, 2.6f), glm::vec3(-0.6f, -2.4f, 1.2f)}) {
    SettleAt(eye);
    const std::vector<std::uint8_t> picture = Render(1.0f);
    int orangePixels = 0;
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4)
      orangePixels += picture[i] > 40 && picture[i + 1] < picture[i] && picture[i + 2] < picture[i + 1] ? 1 : 0;
    EXPECT_GT(orangePixels, 200);
    const std::string verdict = Cast(c, picture);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
  ASSERT_TRUE(m_renderer.SetColorMatrix(glm::mat4(1.0f)));
}

}  // namespace
