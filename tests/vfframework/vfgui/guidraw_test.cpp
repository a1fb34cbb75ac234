// GUI elements drawn with the GUI panel programs from data.vf on a real
// context: generated screens read back pixel by pixel against the Python
// layout model, culling and visibility seen on screen, the uniforms the
// element sets, and the panel programs' corners, hover and texture tiles.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_precision.hpp>
#include <gtest/gtest.h>

#include "vfframework/shadertestsupport.h"
#include "guiscreens.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// The quad every GUI element is drawn with: corners at +-1, texture
// coordinates 0..1 with v = 0 along the top edge.
std::shared_ptr<VF::Mesh> MakeQuad() {
  // Each vertex is five floats, x y z u v, which gives the 20-byte stride and puts the texture
  // coordinates at byte 12, after three floats of position. Changing the layout means changing the
  // stride and both offsets together.
  auto mesh = std::make_shared<VF::Mesh>();
  const float vertices[4][5] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
  std::memcpy(mesh->AllocateVertices(4, 20), vertices, sizeof(vertices));
  // Both triangles run counter-clockwise: 0, 2, 1 goes from bottom left to top right to top left,
  // and 0, 3, 2 covers the other half.
  const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  std::memcpy(mesh->AllocateShortIndices(6), indices, sizeof(indices));
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Uv, 12);
  mesh->Upload(false, false);
  return mesh;
}

// Flat colour number `id` as it should reach an 8-bit target: the proxy
// linearises what it is given, so it is given the sRGB form.
glm::u8vec3 IdBytes(int id) {
  // Red holds id % 8 and green holds id / 8 % 8, in steps of 24 from 32 up to 200, so ids 0 to 63
  // are distinct and 64 would look like 0 again. Blue is fixed at 200 to tell an id from the
  // background. Id 9 becomes (56, 56, 200).
  return {static_cast<std::uint8_t>(32 + 24 * (id % 8)), static_cast<std::uint8_t>(32 + 24 * ((id / 8) % 8)), 200};
}

// The exponent 1 / 2.2 undoes the power of 2.2 applied by the proxy's SetColor, so the bytes given
// here come back from the target to within rounding. Alpha is 1, which lets a later element hide
// an earlier one completely.
glm::vec4 SrgbFor(glm::u8vec3 bytes) {
  auto s = [](std::uint8_t b) { return std::pow(b / 255.0f, 1.0f / 2.2f); };
  return {s(bytes.x), s(bytes.y), s(bytes.z), 1.0f};
}

// The id a pixel shows, or -1 for the background or anything else.
int IdOf(const std::uint8_t* pixel) {
  // Undoes IdBytes with a tolerance of 2 per channel for rounding on the way through the shader.
  // Black background and white both fail on blue.
  if (std::abs(pixel[2] - 200) > 2) return -1;
  const int r = pixel[0] - 32;
  const int g = pixel[1] - 32;
  if (r < -2 || g < -2) return -1;
  // Adding half a step before dividing rounds to the nearest step. A pixel (57, 55, 200) gives r =
  // 25 and g = 23, so 37 / 24 = 1 and 35 / 24 = 1, which is id 9. The check below then rejects
  // colours that lie between two steps, such as blended ones.
  const int ir = (r + 12) / 24;
  const int ig = (g + 12) / 24;
  if (std::abs(r - 24 * ir) > 2 || std::abs(g - 24 * ig) > 2 || ir > 7 || ig > 7) return -1;
  return ir + 8 * ig;
}

// The RGBA of pixel (x, y) in a picture `width` pixels wide, bottom row first.
const std::uint8_t* At(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
  // The cast comes before the multiplication so that the whole index is computed in size_t, not
  // int.
  return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
}

bool TargetComplete() { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

// Maps the canvas rectangle, centred on the origin, to the full target. With halfHeight 1 and
// aspect 2, x runs from -2 to 2 and y from -1 to 1, with y upwards.
glm::mat4 CanvasToClip(const LayoutInfo& info) {
  const float hw = info.halfHeight * info.aspect;
  return glm::ortho(-hw, hw, -info.halfHeight, info.halfHeight, -1.0f, 1.0f);
}

class GuiDrawTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before shaders and meshes are created.
    if (HasFatalFailure()) return;
    m_panel = ShaderManager::GetInstance().GetShader("guiPanel.fs", "guiPanel.vs", "");
    ASSERT_NE(m_panel->GetProgram(), VF::Shader::k_noProgram);
    m_material = VF::MaterialLibrary::GetInstance().CreateMaterial("guiPanel", m_panel);
    m_quad = MakeQuad();
    VF::Shader::ResetCurrentProgram();
  }

  // Gives the element a quad with its own instance of the panel material.
  void Dress(Element* e, const glm::vec4& srgb, const VF::MaterialPtr& material = nullptr) {
    // Every call creates a new material instance, so elements dressed from the same material keep
    // separate colours and radii. The colour is set through GetProxy after binding, because it
    // must reach the element's own proxy and not this local one.
    VF::RenderProxy proxy;
    proxy.SetMesh(m_quad);
    proxy.SetMaterial((material ? material : m_material)->CreateInstance(e->m_name));
    e->BindProxyUniforms(proxy);
    e->GetProxy().SetColor(srgb);
  }

  // The canvas is always 2 units high, so 200 pixels of height make one pixel 0.01 units. The
  // tests derive their pixel counts from this: a side of 0.5 units is 50 pixels.
  static LayoutInfo Info(int width, int height) {
    LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(width) / static_cast<float>(height);
    info.widthPixels = width;
    info.heightPixels = height;
    info.pointsPerPixelX = 0.75f;
    info.pointsPerPixelY = 0.75f;
    return info;
  }

  // Left and top are distances from the parent's left and top edges, in canvas units, with top
  // counted downwards. The result is a bare owning pointer that the caller must hand to AddChild,
  // after which the tree holds it.
  static Element* Box(const std::string& name, float left, float top, float width, float height) {
    auto* e = new Element();
    e->Init(name, nullptr);
    e->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, left);
    e->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, top);
    e->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, width);
    e->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, height);
    return e;
  }

  // Zero distance to all four sides stretches the root over the whole canvas, so children can be
  // placed by their distance from the canvas edges. It has no material until a test dresses it.
  std::unique_ptr<Element> FullRoot() {
    auto root = std::make_unique<Element>();
    root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
      root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    return root;
  }

  // Pixels of colour id `id` in the picture.
  static int CountId(const std::vector<std::uint8_t>& pixels, int id) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) count += IdOf(&pixels[i]) == id ? 1 : 0;
    return count;
  }

  // Reads the value the panel program holds now, which is what the last draw to set it left there.
  // Tests using this therefore dress a single element. The NaN filling makes later comparisons
  // fail too if the uniform is not found. `count` must cover all floats of the uniform, since
  // glGetUniformfv is not told the size of the buffer.
  std::vector<float> Uniform(const char* name, int count) {
    std::vector<float> values(static_cast<std::size_t>(count), std::numeric_limits<float>::quiet_NaN());
    const GLint location = glGetUniformLocation(m_panel->GetProgram(), name);
    EXPECT_NE(location, -1) << name;
    if (location != -1) glGetUniformfv(m_panel->GetProgram(), location, values.data());
    return values;
  }

  VF::Shader* m_panel = nullptr;
  VF::MaterialPtr m_material;
  std::shared_ptr<VF::Mesh> m_quad;
};

struct PixelRect {
  int x0, y0, x1, y1;
  // The rectangle is half open: x1 and y1 lie just outside. A positive `grow` widens it and a
  // negative one shrinks it. For x0 = 60 and x1 = 140, grow 1 accepts 59 to 140 and grow -1
  // accepts 61 to 138.
  bool Has(int x, int y, int grow) const { return x >= x0 - grow && x < x1 + grow && y >= y0 - grow && y < y1 + grow; }
};

// An element's index in PreOrder serves as its colour id, its place in the drawing order and its
// index into the model's list. The three must stay in step for the pixel comparison to mean
// anything.
TEST_F(GuiDrawTest, GeneratedScreensShowTheModelsPixelRectangles) {
  TestSupport::TempDir dir;
  const auto files = GuiScreens::MakeScreens(dir.Path());
  int screensDrawn = 0;
  for (const auto& file : files) {
    const Json::Value screen = GuiScreens::ParseJson(TestSupport::ReadFileBytes(file));
    if (!screen["drawable"].asBool()) continue;
    SCOPED_TRACE(file.filename().string());
    ++screensDrawn;
    const Json::Value model = GuiScreens::RunModel(file);
    const LayoutInfo info = GuiScreens::InfoOf(screen);
    std::unique_ptr<Element> root = GuiScreens::BuildTree(screen["root"]);
    const std::vector<Element*> elements = GuiScreens::PreOrder(root.get());
    // IdBytes repeats after 64 ids, so a larger screen would make two elements indistinguishable.
    ASSERT_LE(elements.size(), 64u) << "more elements than colour ids";
    for (std::size_t i = 0; i < elements.size(); ++i) Dress(elements[i], SrgbFor(IdBytes(static_cast<int>(i))));

    TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
    ASSERT_TRUE(TargetComplete());
    // The layout has to be computed before Draw, which uses the rectangles it leaves in the
    // elements.
    root->Update(info, 0.016f, true);
    root->Draw(CanvasToClip(info), true);
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Json::Value& want = model["elements"];
    ASSERT_EQ(want.size(), elements.size());
    std::vector<PixelRect> rects;
    std::vector<bool> drawn;
    for (const Json::Value& w : want) {
      const Json::Value& p = w["pixelRect"];
      rects.push_back({p[0].asInt(), p[1].asInt(), p[2].asInt(), p[3].asInt()});
      drawn.push_back(w["drawn"].asBool());
    }
    // Each pixel shows the last element (in drawing order) that covers it;
    // one pixel of slack along every edge.
    int wrong = 0;
    std::string first;
    for (int y = 0; y < info.heightPixels; ++y) {
      for (int x = 0; x < info.widthPixels; ++x) {
        const int id = IdOf(At(pixels, info.widthPixels, x, y));
        const int n = static_cast<int>(elements.size());
        bool ok = true;
        // An id beyond the last element was given to nobody, and using it as an index would run
        // past `drawn` and `rects`.
        if (id >= n) {
          ok = false;
        } else if (id >= 0) {
          // The visible element must be drawn and lie within one pixel of its rectangle, and no
          // later element may cover this pixel by more than the slack. If a pixel shows id 3 but
          // lies well inside the rectangle of drawn element 5, it is wrong, because 5 is painted
          // after 3.
          ok = drawn[id] && rects[id].Has(x, y, 1);
          for (int later = id + 1; ok && later < n; ++later) {
            if (drawn[later] && rects[later].Has(x, y, -1)) ok = false;  // must have been painted over
          }
        } else {
          // Background is right only where no drawn element covers the pixel by more than the
          // slack.
          for (int e = 0; ok && e < n; ++e) {
            if (drawn[e] && rects[e].Has(x, y, -1)) ok = false;  // should show e or a later one
          }
        }
        // The counter goes up for each wrong pixel, but only the first is described, which keeps
        // the failure message short on a large screen.
        if (!ok && wrong++ == 0) {
          first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows id " + std::to_string(id);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first;
    // A culled element must leave no pixel at all, so the one-pixel slack does not apply here.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!drawn[i]) {
        EXPECT_EQ(CountId(pixels, static_cast<int>(i)), 0) << elements[i]->m_name << " is culled";
      }
    }
  }
  // Without this the test would pass with nothing compared if the generated screens stopped being
  // marked drawable.
  EXPECT_GT(screensDrawn, 4);
}

// The clip rectangle decides whether an element is drawn at all; it does not cut its quad. That is
// why a parent that only touches the edge, lying wholly outside it, is still expected to show
// pixels.
TEST_F(GuiDrawTest, TouchingTheClipRectDrawsOutsideSkipsTheSubtree) {
  const LayoutInfo info = Info(200, 200);  // 0.01 units per pixel
  struct Case {
    const char* what;
    float left;  // of the 0.25-wide parent; the clip rectangle ends at x 0
    bool drawn;
  };
  const Case cases[] = {{"overlapping", -0.125f, true},
                        {"touching", 0.0f, true},
                        {"outside by a hair", 1.0f / 1024.0f, false},
                        {"far outside", 0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = FullRoot();
    // The root's left edge is at x = -1, so a distance of 1 + c.left puts the parent's left edge
    // at exactly x = c.left.
    Element* parent = Box("parent", 1.0f + c.left, 0.5f, 0.25f, 0.25f);
    // The child lies inside the clip rectangle, to the left of its parent.
    Element* child = Box("child", -0.75f, 0.0f, 0.25f, 0.25f);
    parent->AddChild(child);
    root->AddChild(parent);
    // Zero colour and alpha give the root no id, so it cannot be counted as one of the two boxes.
    Dress(root.get(), glm::vec4(0.0f));
    Dress(parent, SrgbFor(IdBytes(1)));
    Dress(child, SrgbFor(IdBytes(2)));
    root->Update(info, 0.0f, true);
    // The corners (-1, 1) and (0, -1) span the left half of the canvas at full height.
    root->SetClipRect({-1.0f, 1.0f}, {0.0f, -1.0f});
    TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
    root->Draw(CanvasToClip(info), true);
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    const int parentPixels = CountId(pixels, 1);
    EXPECT_EQ(parentPixels > 0, c.drawn) << parentPixels;
    // The child is 0.25 units wide, 25 pixels, and inside the clip rectangle in all four cases. It
    // disappears only because its parent was culled, which shows that the whole subtree is
    // skipped.
    EXPECT_EQ(CountId(pixels, 2), c.drawn ? 25 * 25 : 0);
  }
}

TEST_F(GuiDrawTest, InvisibleAndMateriallessElements) {
  const LayoutInfo info = Info(200, 200);
  auto root = FullRoot();
  Element* hidden = Box("hidden", 0.1f, 0.1f, 0.5f, 0.5f);
  hidden->AddChild(Box("hiddenChild", 0.0f, 0.0f, 0.2f, 0.2f));
  Element* bare = Box("bare", 1.1f, 0.1f, 0.5f, 0.5f);  // no material: no quad
  bare->AddChild(Box("bareChild", 0.0f, 0.0f, 0.2f, 0.2f));
  root->AddChild(hidden);
  root->AddChild(bare);
  Dress(root.get(), glm::vec4(0.0f));
  Dress(hidden, SrgbFor(IdBytes(1)));
  Dress(hidden->m_children[0].get(), SrgbFor(IdBytes(2)));
  Dress(bare->m_children[0].get(), SrgbFor(IdBytes(3)));
  // With a mesh but no material, the missing material is what keeps this element from drawing a
  // quad.
  bare->GetProxy().SetMesh(m_quad);
  root->Update(info, 0.0f, true);

  // Visibility changes after Update, so both draws use the same layout and differ only in this
  // flag.
  hidden->m_visible = false;
  {
    TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
    root->Draw(CanvasToClip(info), true);
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    EXPECT_EQ(CountId(pixels, 1), 0);
    EXPECT_EQ(CountId(pixels, 2), 0) << "an invisible element hides its children";
    EXPECT_EQ(CountId(pixels, 3), 20 * 20) << "a parent without material still draws its children";
  }
  hidden->m_visible = true;
  {
    TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
    root->Draw(CanvasToClip(info), true);
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    // The child is painted over its parent, so its 20 x 20 pixels are missing from the parent's 50
    // x 50.
    EXPECT_EQ(CountId(pixels, 1), 50 * 50 - 20 * 20);
    EXPECT_EQ(CountId(pixels, 2), 20 * 20);
  }
}

// Only the box has a material, so the uniforms read back are the ones it set.
TEST_F(GuiDrawTest, DrawSetsTheElementsUniforms) {
  const LayoutInfo info = Info(400, 200);
  auto root = FullRoot();
  Element* box = Box("box", 0.3f, 0.2f, 0.8f, 0.5f);
  root->AddChild(box);
  Dress(box, glm::vec4(0.5f, 0.25f, 1.0f, 0.75f));
  box->GetProxy().SetRadius(4.0f);
  root->Update(info, 0.5f, true);
  box->m_hovered[1] = true;

  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  root->Draw(CanvasToClip(info), true);
  const std::vector<float> transform = Uniform("u_local2dTransform", 9);
  // Columns: (hx, 0, 0), (0, hy, 0), (cx, cy, 1).
  const float expected[9] = {0.4f, 0, 0, 0, 0.25f, 0, -2 + 0.3f + 0.4f, 1 - 0.2f - 0.25f, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(transform[i], expected[i], 1e-6) << "u_local2dTransform[" << i << "]";
  EXPECT_EQ(Uniform("u_focus", 1)[0], 1.0f) << "hovered by pointer 1";
  const std::vector<float> dims = Uniform("u_dimensionsInPixels", 2);
  // The uniform holds half sizes: 40 and 25 for a box of 80 by 50 pixels.
  EXPECT_NEAR(dims[0], 0.4f / 0.01f, 1e-3);
  EXPECT_NEAR(dims[1], 0.25f / 0.01f, 1e-3);
  EXPECT_EQ(Uniform("u_radius", 1)[0], 4.0f);
  const std::vector<float> colour = Uniform("u_color", 4);
  // Colour is linearised, 0.5 becoming about 0.218, while alpha passes through unchanged.
  EXPECT_NEAR(colour[0], std::pow(0.5f, 2.2f), 1e-6);
  EXPECT_NEAR(colour[3], 0.75f, 1e-6);

  // No Update comes between these draws, so the focus value has to follow m_hovered at draw time.
  box->m_hovered[1] = false;
  root->Draw(CanvasToClip(info), true);
  EXPECT_EQ(Uniform("u_focus", 1)[0], 0.0f);
  box->m_hovered[0] = true;
  root->Draw(CanvasToClip(info), true);
  EXPECT_EQ(Uniform("u_focus", 1)[0], 1.0f) << "hovered by pointer 0";
}

// A layout that cannot be computed must leave the element at its last good rectangle and log one
// warning. A NaN in the uniforms would fail the comparisons, since NaN is not equal even to
// itself.
TEST_F(GuiDrawTest, ARefusedLayoutSendsTheKeptValuesNeverNaN) {
  const LayoutInfo info = Info(200, 200);
  auto root = FullRoot();
  Element* box = Box("box", 0.5f, 0.5f, 0.5f, 0.5f);
  box->AddLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
  root->AddChild(box);
  Dress(box, SrgbFor(IdBytes(5)));
  root->Update(info, 0.0f, true);
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  root->Draw(CanvasToClip(info), true);
  const std::vector<float> before = Uniform("u_dimensionsInPixels", 2);
  const std::vector<float> transformBefore = Uniform("u_local2dTransform", 9);

  struct Spoil {
    const char* what;
    LayoutInfo info;
    float aspect;
  };
  LayoutInfo noWidth = info;
  noWidth.widthPixels = 0;
  LayoutInfo noHeight = info;
  noHeight.heightPixels = 0;
  const Spoil spoils[] = {{"widthPixels 0", noWidth, 1.0f}, {"heightPixels 0", noHeight, 1.0f},
                          {"constAspect 0", info, 0.0f}};
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.what);
    TestSupport::LogCapture log;
    box->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, s.aspect);
    root->Update(s.info, 0.0f, true);
    // Uniforms keep their values between draws, so equal values alone would not show that the box
    // was drawn again. Clearing first means the 50 x 50 pixels counted below come from this draw.
    target.Clear();
    root->Draw(CanvasToClip(info), true);
    EXPECT_EQ(Uniform("u_dimensionsInPixels", 2), before);
    EXPECT_EQ(Uniform("u_local2dTransform", 9), transformBefore);
    EXPECT_EQ(CountId(target.ReadAll(), 5), 50 * 50) << "still drawn where it was";
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    // Restores a valid layout so that the next case again starts from accepted values. This comes
    // after the warnings were counted.
    box->SetLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 1.0f);
    root->Update(info, 0.0f, true);
  }
}

TEST_F(GuiDrawTest, BindProxyUniformsFindsWhatTheProgramHas) {
  Element flat;
  flat.Init("flat", nullptr);
  Dress(&flat, glm::vec4(1.0f));
  const std::shared_ptr<VF::MaterialInstance>& instance = flat.GetProxy().GetMaterial();
  EXPECT_EQ(flat.m_local2dTransformIndex, instance->GetParameterIndex("u_local2dTransform"));
  EXPECT_GE(flat.m_local2dTransformIndex, 0);
  EXPECT_GE(flat.m_focusIndex, 0);
  EXPECT_GE(flat.m_dimensionsInPixelsIndex, 0);
  // An index of -1 stands for a uniform the program does not have.
  EXPECT_EQ(flat.m_textureIndex, -1) << "the flat panel samples nothing";
  EXPECT_EQ(flat.m_texture2Index, -1);

  VF::Shader* textured = ShaderManager::GetInstance().GetShader("guiTexturedPanel.fs", "guiTexturedPanel.vs", "");
  ASSERT_NE(textured->GetProgram(), VF::Shader::k_noProgram);
  Element tiled;
  tiled.Init("tiled", nullptr);
  Dress(&tiled, glm::vec4(1.0f), VF::MaterialLibrary::GetInstance().CreateMaterial("guiTexturedPanel", textured));
  EXPECT_GE(tiled.m_textureIndex, 0);
  EXPECT_GE(tiled.m_local2dTransformIndex, 0);

  // A proxy without a material keeps the indices.
  const int focus = tiled.m_focusIndex;
  // The proxy itself is replaced, and its material with it, but the indices found earlier stay.
  tiled.BindProxyUniforms(VF::RenderProxy());
  EXPECT_EQ(tiled.m_focusIndex, focus);
  EXPECT_TRUE(tiled.GetProxy().GetMaterial() == nullptr);
}

TEST_F(GuiDrawTest, ParameterSettersWriteTheInstanceAndSkipUnknownNames) {
  Element e;
  e.Init("e", nullptr);
  e.SetFloatParameter("u_focus", 1.0f);  // no material yet: nothing happens
  Dress(&e, glm::vec4(1.0f));
  VF::MaterialInstance& instance = *e.GetProxy().GetMaterial();
  const std::vector<std::uint32_t> untouched = instance.GetValues();
  e.SetFloatParameter("u_missing", 3.0f);
  e.SetVec4Parameter("u_missing", glm::vec4(3.0f));
  EXPECT_EQ(instance.GetValues(), untouched);

  // The instance stores its parameters as 32-bit words, so the floats are copied out bit by bit
  // from the parameter's first word. The name must exist in the material, as the result of
  // FindParameter is used directly.
  auto wordsOf = [&](const char* name, int count) {
    const VF::Parameter* p = instance.GetMaterial()->FindParameter(name);
    std::vector<float> out(static_cast<std::size_t>(count));
    std::memcpy(out.data(), &instance.GetValues()[p->GetWordIndex()], sizeof(float) * count);
    return out;
  };
  e.SetFloatParameter("u_radius", 6.5f);
  EXPECT_EQ(wordsOf("u_radius", 1)[0], 6.5f);
  e.SetVec4Parameter("u_color", glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  // The values are stored as given, unlike those passed to the proxy's SetColor, which are
  // linearised.
  EXPECT_EQ(wordsOf("u_color", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

// The clone draws with the same mesh and material, from an instance of its
// own holding the same values and textures (rows of a list set their own
// parameters).
TEST_F(GuiDrawTest, CloneSharesTheMeshCopiesTheMaterialInstanceAndDrawsTheSame) {
  const LayoutInfo info = Info(200, 200);
  auto root = FullRoot();
  Element* box = Box("box", 0.2f, 0.2f, 0.4f, 0.4f);
  Dress(box, SrgbFor(IdBytes(9)));
  root->AddChild(box);
  std::unique_ptr<Element> copy = box->Clone();
  EXPECT_TRUE(copy->GetProxy().GetMesh() == box->GetProxy().GetMesh());
  const auto& own = copy->GetProxy().GetMaterial();
  const auto& original = box->GetProxy().GetMaterial();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own == original) << "the clone shares its template's material instance";
  EXPECT_TRUE(own->GetMaterial() == original->GetMaterial());
  EXPECT_EQ(own->GetValues(), original->GetValues());
  EXPECT_TRUE(own->GetTextures() == original->GetTextures());
  EXPECT_EQ(copy->m_local2dTransformIndex, box->m_local2dTransformIndex);
  // Moves the copy to 1.2..1.6, clear of the original at 0.2..0.6. Both show colour id 9, so the
  // count must be exactly two boxes of 40 x 40 pixels.
  copy->SetLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 1.2f);
  root->AddChild(std::move(copy));
  root->Update(info, 0.0f, true);
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  root->Draw(CanvasToClip(info), true);
  EXPECT_EQ(CountId(target.ReadAll(), 9), 2 * 40 * 40);
}

TEST_F(GuiDrawTest, PanelCornersRoundByTheRadiusInPixels) {
  const LayoutInfo info = Info(200, 200);
  auto root = FullRoot();
  Element* box = Box("box", 0.6f, 0.6f, 0.8f, 0.8f);  // pixels 60..140 both ways
  root->AddChild(box);
  Dress(box, glm::vec4(1.0f));
  box->GetProxy().SetRadius(20.0f);
  root->Update(info, 0.0f, true);
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  root->Draw(CanvasToClip(info), true);
  const std::vector<std::uint8_t> pixels = target.ReadAll();
  EXPECT_EQ(At(pixels, info.widthPixels, 100, 100)[3], 255) << "centre";
  EXPECT_EQ(At(pixels, info.widthPixels, 60, 100)[3], 255) << "middle of the left edge";
  EXPECT_EQ(At(pixels, info.widthPixels, 100, 139)[3], 255) << "middle of the top edge";
  EXPECT_EQ(At(pixels, info.widthPixels, 60, 60)[3], 0) << "corner pixel";
  // The corner arc has its centre at (80, 120) and a radius of 20. This pixel's centre, (64.5,
  // 135.5), is 15.5 away both ways, about 21.9 in all, so it falls outside. Pixel (72, 72) is
  // about 10.6 from the centre (80, 80) of its arc and stays filled.
  EXPECT_EQ(At(pixels, info.widthPixels, 64, 135)[3], 0) << "inside the square, outside the arc";
  EXPECT_EQ(At(pixels, info.widthPixels, 72, 72)[3], 255) << "inside the arc";
  EXPECT_EQ(At(pixels, info.widthPixels, 40, 40)[3], 0) << "outside the quad";

  box->GetProxy().SetRadius(0.0f);
  target.Clear();
  root->Draw(CanvasToClip(info), true);
  const std::vector<std::uint8_t> square = target.ReadAll();
  EXPECT_EQ(At(square, info.widthPixels, 60, 60)[3], 255) << "no radius: square corners";
}

TEST_F(GuiDrawTest, HoverLightensThePanel) {
  const LayoutInfo info = Info(200, 200);
  auto root = FullRoot();
  Element* box = Box("box", 0.5f, 0.5f, 1.0f, 1.0f);
  root->AddChild(box);
  Dress(box, SrgbFor({64, 64, 64}));
  root->Update(info, 0.0f, true);
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  root->Draw(CanvasToClip(info), true);
  const int plain = At(target.ReadAll(), info.widthPixels, 100, 100)[0];
  box->m_hovered[0] = true;
  root->Draw(CanvasToClip(info), true);
  const int lit = At(target.ReadAll(), info.widthPixels, 100, 100)[0];
  EXPECT_NEAR(plain, 64, 1);
  // The margin of 10 asks for a visible change, well beyond rounding, without fixing how strong
  // the effect is.
  EXPECT_GT(lit, plain + 10);
}

TEST_F(GuiDrawTest, TexturedPanelShowsTheChosenTile) {
  VF::Shader* textured = ShaderManager::GetInstance().GetShader("guiTexturedPanel.fs", "guiTexturedPanel.vs", "");
  ASSERT_NE(textured->GetProgram(), VF::Shader::k_noProgram);
  const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial("tiles", textured);
  // 2 x 2 tiles: red, green in the top row; blue, white below (v grows
  // downwards, so the top row is the texture's first row).
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Only level 0 is uploaded, and the default minification filter expects mipmaps, without which
  // the texture would be incomplete. Nearest filtering also keeps neighbouring tiles from
  // blending.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->Unbind();

  const LayoutInfo info = Info(100, 100);
  struct Case {
    glm::vec2 uv0;
    glm::u8vec3 want;
  };
  // `uv0` picks the tile by column and row: (1, 0) is the second column of the first row, which
  // holds the green texel.
  const Case cases[] = {{{0, 0}, {255, 0, 0}}, {{1, 0}, {0, 255, 0}}, {{0, 1}, {0, 0, 255}}, {{1, 1}, {255, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uv0.x << ", " << c.uv0.y);
    auto root = FullRoot();
    Element* box = Box("box", 0.0f, 0.0f, 2.0f, 2.0f);
    root->AddChild(box);
    // A new element and material instance for each case keep textures added in earlier cases from
    // piling up. The white colour leaves the texels unchanged.
    Dress(box, glm::vec4(1.0f), material);
    box->GetProxy().GetMaterial()->AddTexture(texture);
    box->GetProxy().SetUV0(c.uv0);
    box->GetProxy().SetUVT({2, 2});
    root->Update(info, 0.0f, true);
    TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
    root->Draw(CanvasToClip(info), true);
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    // The box fills the target, so points near two opposite corners and in the middle show that a
    // single tile is stretched over the whole quad.
    for (const glm::ivec2 at : {glm::ivec2(10, 10), glm::ivec2(50, 50), glm::ivec2(90, 90)}) {
      const std::uint8_t* p = At(pixels, info.widthPixels, at.x, at.y);
      EXPECT_EQ(glm::u8vec3(p[0], p[1], p[2]), c.want) << at.x << ", " << at.y;
    }
  }
}

}  // namespace
