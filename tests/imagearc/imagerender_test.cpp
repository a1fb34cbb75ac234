#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "geometryrenderer/geometryrenderer.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "support/sessioncore.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

using ItemPtr = ImageRender::ItemPtr;

void ExpectVecNear(const glm::vec3& got, const glm::vec3& want, float tol, const char* what) {
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], want[j], tol) << what << " component " << j;
}

struct Rig {
  TestSupport::SessionCore core;
  Rig() {
    core.AddImageItems();
    core.GetVRSelector()->SetState(2);
  }
  ImageRender& render() { return *core.GetImageRender(); }
  ItemPtr Add(int type, const char* name = "") {
    auto item = std::make_shared<ImageRender::Item>();
    item->SetType(type);
    item->SetName(name);
    render().AddItem(item);
    return item;
  }
};

// A 200 × 100 picture at scale 1 with the identity frame: 0.1 wide and 0.05
// high, its bottom edge 0.1 below the anchor along the frame's Z and the
// side vectors lifted 0.1 along Y.
TEST(ImageRenderTest, CardCornersFollowThePictureRatioScaleAndFrame) {
  ImageRender::Item item;
  item.SetTexture(nullptr, glm::vec2(200.0f, 100.0f));
  auto c = item.GetCorners();
  ExpectVecNear(c.c[0], {-0.05f, 0.1f, -0.1f}, 1e-6f, "c0");
  ExpectVecNear(c.c[1], {0.05f, 0.1f, -0.1f}, 1e-6f, "c1");
  ExpectVecNear(c.c[2], {-0.05f, 0.1f, -0.05f}, 1e-6f, "c2");
  ExpectVecNear(c.c[3], {0.05f, 0.1f, -0.05f}, 1e-6f, "c3");
  EXPECT_NEAR(glm::distance(c.c[0], c.c[1]), 0.1f, 1e-6f);
  EXPECT_NEAR(glm::length(item.GetHeightVector()), 0.05f, 1e-6f);

  // Scale 2, a tall picture, a frame turned 90° about Y and moved.
  ImageRender::Item tall;
  tall.SetTexture(nullptr, glm::vec2(50.0f, 100.0f));
  tall.SetScale(2.0f);
  glm::mat4 frame = glm::rotate(glm::mat4(1.0f), 1.5707963f, glm::vec3(0.0f, 1.0f, 0.0f));
  frame[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  tall.SetRotation(frame);
  tall.SetPosition(glm::vec3(0.5f, 0.0f, 0.0f));
  // X → (0,0,-1), Y → (0,1,0), Z → (1,0,0); hw = 0.05·2·0.5 = 0.05,
  // B = T − 0.2·Z, E = T − 0 (h = m).
  c = tall.GetCorners();
  ExpectVecNear(c.c[0], {0.5f + 1.0f - 0.2f, 2.1f, 3.0f + 0.05f}, 1e-5f, "tall c0");
  ExpectVecNear(c.c[3], {0.5f + 1.0f, 2.1f, 3.0f - 0.05f}, 1e-5f, "tall c3");
  ExpectVecNear(tall.GetHeightVector(), {0.2f, 0.0f, 0.0f}, 1e-5f, "tall height");
}

// A picture with a zero side (the mirror before its first capture) or a
// pose that is not a number has no card: no NaN corners, zero height.
TEST(ImageRenderTest, ACardWithoutAShapeHasZeroHeightAndIsNotDrawn) {
  Rig rig;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec2 size;
    glm::vec3 position;
  } cases[] = {{{0.0f, 0.0f}, {0, 0, 0}}, {{0.0f, 5.0f}, {0, 0, 0}}, {{5.0f, 0.0f}, {0, 0, 0}},
               {{4.0f, 3.0f}, {nan, 0, 0}}, {{-4.0f, 3.0f}, {0, 0, 0}}};
  auto texture = std::make_shared<VF::Texture>();
  for (const Case& c : cases) {
    auto item = rig.Add(2);
    item->SetTexture(texture, c.size);
    item->SetPosition(c.position);
    const glm::vec3 h = item->GetHeightVector();
    for (int j = 0; j < 3; ++j) EXPECT_EQ(h[j], 0.0f);
  }
  rig.render().Update();
  EXPECT_TRUE(rig.core.GetGeometryRenderer()->GetVertices().empty());
  EXPECT_TRUE(rig.core.GetGeometryRenderer()->GetRoundedPlanes().empty());
}

// A shown card leaves three white corners closed as rounded planes with its
// texture and the whole-texture rectangle; a highlighted one four orange
// lines; its handle gets the card's box and pose.
TEST(ImageRenderTest, UpdateRecordsTheCardItsOutlineAndItsHandle) {
  Rig rig;
  auto texture = std::make_shared<VF::Texture>();
  auto item = rig.Add(2);
  item->SetTexture(texture, glm::vec2(200.0f, 100.0f));
  glm::mat4 frame = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 0.0f, 1.0f));
  frame[3] = glm::vec4(0.1f, 0.2f, 0.3f, 1.0f);
  item->SetRotation(frame);
  item->SetPosition(glm::vec3(1.0f, 1.0f, 1.0f));
  item->SetHighlighted(true);
  item->SetInteractive(true);
  const auto corners = item->GetCorners();
  rig.render().Update();
  const GeometryRenderer& g = *rig.core.GetGeometryRenderer();
  const auto& v = g.GetVertices();
  ASSERT_EQ(v.size(), 3u + 8u);
  for (int i = 0; i < 3; ++i) {
    ExpectVecNear(v[i].position, corners.c[i], 1e-6f, "corner");
    EXPECT_FLOAT_EQ(v[i].size, 0.01f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[i].colour[k], 255);
  }
  ASSERT_EQ(g.GetRoundedPlanes().size(), 3u);
  EXPECT_EQ(g.GetRoundedPlanes()[0].texture, texture);
  EXPECT_EQ(g.GetRoundedPlanes()[0].rectangle, glm::ivec4(0));
  const int lines[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};
  for (int l = 0; l < 4; ++l) {
    for (int e = 0; e < 2; ++e) {
      const GeometryVertex& p = v[3 + 2 * l + e];
      ExpectVecNear(p.position, corners.c[lines[l][e]], 1e-6f, "outline");
      EXPECT_FLOAT_EQ(p.size, 0.005f);
      EXPECT_EQ(p.colour[0], 255);
      EXPECT_EQ(p.colour[1], 153);
      EXPECT_EQ(p.colour[2], 5);
      EXPECT_EQ(p.colour[3], 255);
    }
  }
  EXPECT_EQ(g.GetLineIndices().size(), 8u);
  const auto& handle = *item->GetInteractiveObject();
  ExpectVecNear(handle.GetPosition(), corners.c[0], 1e-6f, "handle position");

  // The desktop draws no cards.
  rig.core.GetVRSelector()->SetState(0);
  const std::size_t before = g.GetVertices().size();
  rig.render().Update();
  EXPECT_EQ(g.GetVertices().size(), before);
}

// Enabling and disabling types: 3 hides all but the mirror; the mirror is
// never hidden by another type's switch.
TEST(ImageRenderTest, SetTypeVisibleTable) {
  struct Case {
    std::vector<int> enabledBefore;
    int type;
    bool enable;
    std::vector<int> enabledAfter;
    // visibility of items of type 0, 1, 2 after (all start visible).
    bool visible[3];
  } cases[] = {
      {{2}, 0, true, {2, 0}, {true, false, true}},
      {{2}, 0, false, {2}, {true, true, true}},
      {{2, 0}, 0, true, {2, 0}, {true, false, true}},
      {{2, 0}, 0, false, {2}, {false, true, true}},
      {{2, 0}, 1, true, {2, 0, 1}, {false, true, true}},
      {{2}, 3, true, {2}, {false, false, true}},
      {{2}, 3, false, {2}, {false, false, true}},
  };
  for (const Case& c : cases) {
    Rig rig;
    ImageRender& r = rig.render();
    for (int t : c.enabledBefore) {
      if (t != 2) r.SetTypeVisible(t, true);
    }
    ItemPtr items[3] = {rig.Add(0), rig.Add(1), rig.Add(2)};
    r.SetTypeVisible(c.type, c.enable);
    EXPECT_EQ(r.GetEnabledTypes(), c.enabledAfter) << "type " << c.type << " enable " << c.enable;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(items[k]->GetVisible(), c.visible[k]) << "type " << c.type << " item " << k;
  }
}

TEST(ImageRenderTest, CurrentTypeListsAndHighlights) {
  Rig rig;
  ImageRender& r = rig.render();
  EXPECT_EQ(r.GetCurrentType(), 2);
  auto a = rig.Add(0, "a");
  auto m = rig.Add(2, "m");
  auto b = rig.Add(0, "b");
  auto t = rig.Add(1, "t");
  r.SetTypeVisible(0, true);
  EXPECT_EQ(r.GetCurrentType(), 0);
  const auto shown = r.GetItemsOfType(false);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].second, a);
  EXPECT_EQ(shown[1].second, b);
  EXPECT_EQ(r.GetItemsOfType(true).size(), 3u);
  EXPECT_EQ(r.GetItemsWithType(1).size(), 1u);
  EXPECT_EQ(r.GetItemNames(), (std::vector<std::string>{"a", "m", "b", "t"}));
  ImageRender::HighlightAfter(shown, 0);
  EXPECT_FALSE(a->GetHighlighted());
  EXPECT_TRUE(b->GetHighlighted());
  ImageRender::HighlightAfter(shown, 1);
  EXPECT_FALSE(a->GetHighlighted());
  EXPECT_FALSE(b->GetHighlighted());
  b->SetHighlighted(true);
  ImageRender::ClearHighlights(shown);
  EXPECT_FALSE(b->GetHighlighted());
  r.RemoveItem(a);
  EXPECT_EQ(r.GetItemNames(), (std::vector<std::string>{"m", "b", "t"}));
  EXPECT_EQ(a->GetName(), "a") << "the creator's item outlives its entry";
}

}  // namespace
