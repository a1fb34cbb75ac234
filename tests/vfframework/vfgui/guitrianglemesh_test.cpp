// The avatar mirror element: what each layer's renderer is asked to queue
// and draw per frame (full figure, hat only, nothing), the level read from
// its source, the elapsed time and transform handed to the layers, where the
// layers' geometry lands on screen, which renderers the element deletes
// (clones included; run under ASan too), and its class from GUI XML.
#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "pixeltarget.h"
#include "widgettestsupport.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiactors.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::TriangleMesh;

// One call of the mirror protocol as a layer saw it.
struct LayerCall {
  char step;  // 'B'egin, 'R'ender, 'E'nd
  std::int32_t layer;
  float seconds;          // Begin
  glm::mat4 transform;    // Render: the screen transform; Begin: the pose
  float level;            // the layer's level value when called
};

// A geometry renderer that logs the mirror protocol into a list shared by
// all layers of a test and counts its own deletion.
class RecordingRenderer : public GeometryRenderer {
 public:
  // Both pointers are borrowed from the test, and the destructor still writes through the counter,
  // so the log and the count must outlive the renderer.
  RecordingRenderer(std::vector<LayerCall>* log, int* deletions) : m_log(log), m_deletions(deletions) {}
  ~RecordingRenderer() override { ++*m_deletions; }
  void Begin(float seconds) override {
    // The entry is logged before the base class runs, so it holds the pose the layer had on entry:
    // identity at the first draw of a fresh renderer, and the pose left by the previous Render
    // after that.
    m_log->push_back({'B', GetLayerId(), seconds, GetPose(), m_level});
    GeometryRenderer::Begin(seconds);
  }
  void Render(const glm::mat4& screenTransform) override {
    m_log->push_back({'R', GetLayerId(), 0.0f, screenTransform, m_level});
    // The queue has to be copied here. End empties it, so after a finished draw GetVertices() no
    // longer shows what was drawn.
    m_drawn.push_back(GetVertices());
    GeometryRenderer::Render(screenTransform);
  }
  void End() override {
    m_log->push_back({'E', GetLayerId(), 0.0f, glm::mat4(1.0f), m_level});
    GeometryRenderer::End();
  }
  // The vertices of each draw that had any queued, in draw order.
  std::vector<std::vector<GeometryVertex>> Queued() const {
    // Draws with an empty queue are left out, so the size of the result counts the draws that had
    // something to show, and its indexes are not frame numbers.
    std::vector<std::vector<GeometryVertex>> queued;
    for (const auto& vertices : m_drawn) {
      if (!vertices.empty()) queued.push_back(vertices);
    }
    return queued;
  }

 private:
  std::vector<LayerCall>* m_log;
  int* m_deletions;
  std::vector<std::vector<GeometryVertex>> m_drawn;
};

// The cast is unchecked. It holds because the tests put only RecordingRenderers into their
// elements, and the caller must pass an occupied layer, since GetRenderer returns nullptr for an
// empty one.
std::vector<std::vector<GeometryVertex>> Queued(const GeometryRenderer* renderer) {
  return static_cast<const RecordingRenderer*>(renderer)->Queued();
}

// The figure or hat a renderer of its own holds after the same call.
std::vector<GeometryVertex> Figure(const glm::ivec3& colour, const glm::mat4& transform, float level, int emotion) {
  // A plain GeometryRenderer is used, so nothing reaches the log or the deletion count. The
  // expected vertices come from the same AddGuy call, so a comparison checks the arguments the
  // element passed and not the shape of the figure.
  GeometryRenderer reference;
  reference.AddGuy(colour, transform, level, /*face=*/true, emotion);
  return reference.GetVertices();
}
std::vector<GeometryVertex> Hat(const glm::ivec3& colour, const glm::mat4& transform) {
  GeometryRenderer reference;
  reference.AddGuyHat(colour, transform);
  return reference.GetVertices();
}

::testing::AssertionResult SameVertices(const std::vector<GeometryVertex>& got,
                                        const std::vector<GeometryVertex>& expected) {
  // The sizes are compared first because the loop below indexes both lists with the same i.
  if (got.size() != expected.size()) {
    return ::testing::AssertionFailure() << got.size() << " vertices, expected " << expected.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The order of the vertices counts. Positions may differ by 1e-5, while the size and the four
    // colour bytes must match exactly.
    if (glm::distance(got[i].position, expected[i].position) > 1e-5f || got[i].size != expected[i].size ||
        std::memcmp(got[i].colour, expected[i].colour, 4) != 0) {
      return ::testing::AssertionFailure() << "vertex " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

const glm::mat4 k_canvasToClip = WidgetTests::CanvasToClip();
// The camera stands here and looks at the origin, so this is also where the figure's head is
// expected once a layer has rendered.
const glm::vec3 k_eye(0.0f, -5.0f, 0.0f);

// Compares element by element with an absolute tolerance; glm indexes the column first, then the
// row.
bool SameMatrix(const glm::mat4& a, const glm::mat4& b, float tolerance = 1e-5f) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (std::fabs(a[c][r] - b[c][r]) > tolerance) return false;
    }
  }
  return true;
}

// Holds what the tests share: the viewer's camera, the element tree, the call log and the deletion
// count. Build makes the tree, NewRenderer a layer tied to the camera and log, and Calls picks one
// step out of the log.
class GuiTriangleMeshTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    VF::Shader::ResetCurrentProgram();
    // The variables are static and outlive a test, so the emotion is put to 0 here and again in
    // TearDown; otherwise a test that ends at 4 would change what the next one queues.
    ConfigManager::m_variables.SetInt("avatarEmotion", 0);
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.1f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    m_camera.SetEye(k_eye);
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.Update();
  }
  void TearDown() override {
    // The tree goes first, while the log and the counter still exist. Members are destroyed in
    // reverse order, so left to the fixture's destructor the root would go after m_deletions,
    // which an owned renderer increments as it dies. This also covers tests that stop at a failed
    // assertion.
    m_root.reset();
    ConfigManager::m_variables.SetInt("avatarEmotion", 0);
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    TestSupport::GlTest::TearDown();
  }

  // The canvas as root with the mirror as its only child: left 0.25 from
  // the canvas's left edge (-1.25) and 1 wide, top 0.5 below the canvas's
  // top and 0.5 high, so its centre is (-0.5, 0.25).
  TriangleMesh* Build() {
    // Assigning a new root destroys the previous tree and the layer-0 renderer its element owned.
    // Pointers from an earlier Build are dead after this, while renderers on other layers live on
    // with the test.
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
      m_root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    auto mesh = std::make_unique<TriangleMesh>();
    mesh->Init("AvatarInMirror", nullptr);
    mesh->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.25f);
    mesh->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.5f);
    mesh->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.0f);
    mesh->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.5f);
    // Taken before the move, which leaves mesh empty. The tree keeps ownership and the returned
    // pointer is only a view.
    TriangleMesh* raw = mesh.get();
    m_root->AddChild(std::move(mesh));
    // This update lays the element out, so its centre is known, and also sets its clock to 0.25 s,
    // which the timing test counts from.
    m_root->Update(WidgetTests::CanvasInfo(), 0.25f, true);
    return raw;
  }
  RecordingRenderer* NewRenderer() {
    // The result is an owning raw pointer. Adding it as layer 0 hands it to the element; for
    // another layer the caller has to keep and delete it.
    auto* renderer = new RecordingRenderer(&m_log, &m_deletions);
    renderer->SetSourceCamera(&m_camera);
    return renderer;
  }
  // Entries of all layers are kept in call order, so with two layers the results alternate: layer
  // 0 of draw one, layer 1 of draw one, layer 0 of draw two, and so on.
  std::vector<LayerCall> Calls(char step) const {
    std::vector<LayerCall> calls;
    for (const LayerCall& call : m_log) {
      if (call.step == step) calls.push_back(call);
    }
    return calls;
  }

  VF::Camera m_camera;
  std::unique_ptr<Element> m_root;
  std::vector<LayerCall> m_log;
  int m_deletions = 0;
};

TEST_F(GuiTriangleMeshTest, EachLayoutOfLayersQueuesTheFigureTheHatOrNothing) {
  struct Case {
    const char* name;
    std::vector<int> layers;
    int emotion;
    // What layer 0 is expected to have queued in each draw.
    enum { Nothing, Figure, Hat } layer0;
    bool levelReachesLayer1;
  };
  // With layer 0 alone the full figure is queued at each of the emotions tried. A second layer, be
  // it 1 or 2, takes the figure away: layer 0 then gets the hat at emotion 4 and nothing at 0, 1
  // and 3.
  const Case k_cases[] = {
      {"alone, neutral", {0}, 0, Case::Figure, false},
      {"alone, emotion 4", {0}, 4, Case::Figure, false},
      {"alone, emotion 3", {0}, 3, Case::Figure, false},
      {"shared, neutral", {0, 1}, 0, Case::Nothing, true},
      {"shared, emotion 3", {0, 1}, 3, Case::Nothing, true},
      {"shared, emotion 4", {0, 1}, 4, Case::Hat, true},
      {"another layer, emotion 4", {0, 2}, 4, Case::Hat, false},
      {"another layer, emotion 1", {0, 2}, 1, Case::Nothing, false},
      {"layer 1 alone", {1}, 4, Case::Nothing, true},
  };
  const glm::ivec3 colour(200, 100, 30);
  // Gives a level of 4096 / 8192 = 0.5, the value expected in the figure and on layer 1 below. It
  // is declared outside the loop because the element keeps the address and reads it at each draw.
  const std::int32_t source = 4096;
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.name);
    TriangleMesh* mesh = Build();
    ConfigManager::m_variables.SetInt("avatarEmotion", c.emotion);
    // The element deletes only its layer-0 renderer, so the others are held here and freed by the
    // test.
    std::vector<std::unique_ptr<RecordingRenderer>> notOwned;
    for (int layer : c.layers) {
      RecordingRenderer* renderer = NewRenderer();
      mesh->AddRenderer(renderer, layer);
      if (layer != 0) notOwned.emplace_back(renderer);
    }
    mesh->SetColor(colour);
    mesh->SetLevelSource(&source);
    m_log.clear();
    // Three frames are needed because the first is drawn at the identity pose and the later ones
    // at the pose taken from the camera.
    for (int frame = 0; frame < 3; ++frame) mesh->Draw(k_canvasToClip, true);

    // Every layer, in id order, once per draw: Begin, Render, End.
    std::string expectedOrder;
    // For layers 0 and 1 one frame reads "BRE0BRE1". The id is added only after the E, so calls of
    // two layers that interleaved would give a different string.
    for (int frame = 0; frame < 3; ++frame) {
      for (int layer : c.layers) expectedOrder += "BRE" + std::to_string(layer);
    }
    std::string order;
    for (std::size_t i = 0; i < m_log.size(); ++i) {
      order += m_log[i].step;
      if (m_log[i].step == 'E') order += std::to_string(m_log[i].layer);
    }
    EXPECT_EQ(order, expectedOrder);

    for (int layer : c.layers) {
      const GeometryRenderer* renderer = mesh->GetRenderer(layer);
      ASSERT_NE(renderer, nullptr);
      EXPECT_EQ(renderer->GetLayerId(), layer);
      const std::vector<std::vector<GeometryVertex>> queued = Queued(renderer);
      // The element queues nothing on layers other than 0, whatever the emotion.
      if (layer != 0 || c.layer0 == Case::Nothing) {
        EXPECT_TRUE(queued.empty()) << "layer " << layer;
        continue;
      }
      // One figure per draw, at the pose the layer held when it was drawn.
      const std::vector<LayerCall> begins = Calls('B');
      // Guards the indexing of queued in the loop below, which takes one entry for each Begin of
      // layer 0.
      ASSERT_EQ(queued.size(), 3u);
      int frame = 0;
      glm::mat4 lastPose(1.0f);
      for (const LayerCall& begin : begins) {
        if (begin.layer != 0) continue;
        // The increment comes after the lookup, so from here on frame counts from 1: the trace
        // reads naturally and the identity check below applies to the first draw.
        const std::vector<GeometryVertex>& vertices = queued[static_cast<std::size_t>(frame++)];
        if (c.layer0 == Case::Figure) {
          EXPECT_TRUE(SameVertices(vertices, Figure(colour, begin.transform, 0.5f, c.emotion))) << "frame " << frame;
        } else {
          EXPECT_TRUE(SameVertices(vertices, Hat(colour, begin.transform))) << "frame " << frame;
        }
        if (frame == 1) EXPECT_TRUE(SameMatrix(begin.transform, glm::mat4(1.0f)));
        lastPose = begin.transform;
      }
      // After the first Render the pose is the viewer's head at the eye.
      EXPECT_NEAR(glm::distance(glm::vec3(lastPose[3]), k_eye), 0.0f, 1e-4f);
    }
    for (const LayerCall& call : m_log) {
      // A lone layer 0 stays at 0 here although its figure is built with 0.5: its level goes in as
      // an argument of AddGuy and not through m_level. Layer 1 must already hold 0.5 at its first
      // Begin, so the level is set before the layer is called.
      const float expected = call.layer == 1 && c.levelReachesLayer1 ? 0.5f : 0.0f;
      EXPECT_FLOAT_EQ(call.level, expected) << "layer " << call.layer << ": only layer 1 takes the level";
    }
    // The root goes before notOwned is cleared, so the count read next holds only what the element
    // itself deleted.
    m_root.reset();
    EXPECT_EQ(m_deletions, c.layers.front() == 0 ? 1 : 0) << "only the layer-0 renderer goes with the element";
    notOwned.clear();
    m_deletions = 0;
  }
}

TEST_F(GuiTriangleMeshTest, TheEmotionIsReadAtEveryDraw) {
  TriangleMesh* mesh = Build();
  auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  mesh->AddRenderer(NewRenderer(), 0);
  mesh->AddRenderer(shared.get(), 1);
  const std::int32_t source = 0;
  mesh->SetLevelSource(&source);
  // Three of the five draws have emotion 4, and the 0 and 2 between them queue nothing. A value
  // kept from an earlier draw would give a different number of hats.
  for (int emotion : {4, 0, 4, 2, 4}) {
    ConfigManager::m_variables.SetInt("avatarEmotion", emotion);
    mesh->Draw(k_canvasToClip, false);
  }
  const std::vector<std::vector<GeometryVertex>> queued = Queued(mesh->GetRenderer(0));
  ASSERT_EQ(queued.size(), 3u);
  // Colour and transform are arbitrary here, since only the number of vertices is compared.
  const std::size_t hatVertices = Hat(glm::ivec3(0), glm::mat4(1.0f)).size();
  for (const auto& vertices : queued) EXPECT_EQ(vertices.size(), hatVertices);
  m_root.reset();
  shared.reset();
  EXPECT_EQ(m_deletions, 2);
}

TEST_F(GuiTriangleMeshTest, TheLevelIsTheSourceOver8192ReadAtEveryDraw) {
  struct Case {
    std::int32_t value;
    float level;
  };
  // The division is neither clamped nor rounded: a negative source gives a negative level (-2048
  // gives -0.25) and the largest int a level far above 1.
  const Case k_cases[] = {
      {4096, 0.5f},
      {0, 0.0f},
      {8192, 1.0f},
      {1, 1.0f / 8192.0f},
      {-2048, -0.25f},
      {std::numeric_limits<std::int32_t>::max(), 2147483647.0f / 8192.0f},
  };
  TriangleMesh* mesh = Build();
  auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  mesh->AddRenderer(shared.get(), 1);
  std::int32_t source = 0;
  mesh->SetLevelSource(&source);
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.value);
    // Only the variable changes; SetLevelSource is not called again, so the new level can only
    // come from reading through the pointer.
    source = c.value;
    EXPECT_FLOAT_EQ(mesh->GetLevel(), c.level);
    mesh->Draw(k_canvasToClip, false);
    EXPECT_FLOAT_EQ(shared->m_level, c.level);
  }

  // The figure of a lone layer 0 carries the same level.
  TriangleMesh* alone = Build();
  alone->AddRenderer(NewRenderer(), 0);
  alone->SetLevelSource(&source);
  source = 4096;
  alone->Draw(k_canvasToClip, false);
  const std::vector<std::vector<GeometryVertex>> queued = Queued(alone->GetRenderer(0));
  ASSERT_EQ(queued.size(), 1u);
  // No colour was set, so the figure has the default black, and as this is the first draw its pose
  // is still the identity.
  EXPECT_TRUE(SameVertices(queued[0], Figure(glm::ivec3(0), glm::mat4(1.0f), 0.5f, 0)));
  // Shows that the level really changes the vertices; without that the check above would pass for
  // any level.
  EXPECT_FALSE(SameVertices(queued[0], Figure(glm::ivec3(0), glm::mat4(1.0f), 0.0f, 0)));
  m_root.reset();
}

TEST_F(GuiTriangleMeshTest, WithoutALevelSourceTheLevelIsZero) {
  TriangleMesh* mesh = Build();
  auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  // A value other than 0 is planted first, so a 0 after the draw proves the element wrote it and
  // did not just leave the layer alone.
  shared->m_level = 0.75f;
  mesh->AddRenderer(NewRenderer(), 0);
  mesh->AddRenderer(shared.get(), 1);
  ConfigManager::m_variables.SetInt("avatarEmotion", 4);
  mesh->Draw(k_canvasToClip, false);
  EXPECT_EQ(shared->m_level, 0.0f);
  EXPECT_EQ(mesh->GetLevel(), 0.0f);

  TriangleMesh* alone = Build();
  alone->AddRenderer(NewRenderer(), 0);
  alone->Draw(k_canvasToClip, false);
  const std::vector<std::vector<GeometryVertex>> queued = Queued(alone->GetRenderer(0));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(SameVertices(queued[0], Figure(glm::ivec3(0), glm::mat4(1.0f), 0.0f, 4)));
  m_root.reset();
}

TEST_F(GuiTriangleMeshTest, LayersAreGivenTheTimeSinceThePreviousDraw) {
  TriangleMesh* mesh = Build();  // its clock stands at 0.25 s
  auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  mesh->AddRenderer(NewRenderer(), 0);
  mesh->AddRenderer(shared.get(), 1);
  const std::int32_t source = 0;
  mesh->SetLevelSource(&source);
  // -1 marks an element that has not drawn yet. The first step is therefore the clock plus one
  // second.
  EXPECT_EQ(mesh->m_lastTime, -1.0f);

  mesh->Draw(k_canvasToClip, false);        // first draw: 0.25 - (-1)
  m_root->Update(WidgetTests::CanvasInfo(), 0.125f, true);     // 0.375
  mesh->Draw(k_canvasToClip, false);        // 0.125
  mesh->Draw(k_canvasToClip, false);        // no update between: 0
  m_root->Update(WidgetTests::CanvasInfo(), 0.5f, true);       // 0.875
  m_root->Update(WidgetTests::CanvasInfo(), 0.25f, true);      // 1.125
  mesh->Draw(k_canvasToClip, false);        // 0.75
  // One value per draw. Time adds up over updates without a draw between them, so the last step is
  // 0.5 + 0.25 = 0.75.
  const float k_expected[] = {1.25f, 0.125f, 0.0f, 0.75f};

  const std::vector<LayerCall> begins = Calls('B');
  ASSERT_EQ(begins.size(), 8u);
  for (std::size_t i = 0; i < begins.size(); ++i) {
    SCOPED_TRACE(i);
    // Both layers of a draw get the same time, so entries 0 and 1 belong to the first draw, 2 and
    // 3 to the second, hence i / 2.
    EXPECT_FLOAT_EQ(begins[i].seconds, k_expected[i / 2]) << "layer " << begins[i].layer;
  }
  EXPECT_GT(begins[0].seconds, 1.0f);
  EXPECT_FLOAT_EQ(mesh->m_lastTime, 1.125f);
  m_root.reset();
}

TEST_F(GuiTriangleMeshTest, LayersDrawWithTheViewProjectionMovedToTheCentre) {
  TriangleMesh* mesh = Build();
  // From the layout: x is -1.25 + 0.25 + half of 1, y is 1 - 0.5 - half of 0.5. The expected
  // matrix below is built on these numbers.
  ASSERT_FLOAT_EQ(mesh->m_centre.x, -0.5f);
  ASSERT_FLOAT_EQ(mesh->m_centre.y, 0.25f);
  mesh->AddRenderer(NewRenderer(), 0);
  mesh->Draw(k_canvasToClip, false);
  const std::vector<LayerCall> renders = Calls('R');
  ASSERT_EQ(renders.size(), 1u);
  // Translated by the centre, never scaled by the element's size.
  const glm::mat4 expected = k_canvasToClip * glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0.25f, 0.0f));
  EXPECT_TRUE(SameMatrix(renders[0].transform, expected));
  m_root.reset();
}

// What a layer queues is seen on screen around the element's centre: a
// glowing point at the viewer's eye (where the figure's pose puts the head)
// lands on the pixel of the centre, computed here from the canvas alone.
TEST_F(GuiTriangleMeshTest, TheLayersGeometryIsDrawnAroundTheElementsCentre) {
  const LayoutInfo info = WidgetTests::CanvasInfo();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  TriangleMesh* mesh = Build();
  RecordingRenderer* owned = NewRenderer();
  mesh->AddRenderer(owned, 0);

  // Averages the centres of the pixels whose green byte is above 40, with y counted from the
  // bottom row. It stores their number in count and returns (-1, -1) when there are none, which
  // avoids a division by zero.
  auto centroid = [&](int* count) {
    const std::vector<std::uint8_t> pixels = target.ReadAll();
    double sx = 0.0;
    double sy = 0.0;
    *count = 0;
    for (int y = 0; y < info.heightPixels; ++y) {
      for (int x = 0; x < info.widthPixels; ++x) {
        if (pixels[(static_cast<std::size_t>(y) * info.widthPixels + x) * 4 + 1] > 40) {
          sx += x + 0.5;
          sy += y + 0.5;
          ++*count;
        }
      }
    }
    return *count > 0 ? glm::dvec2(sx / *count, sy / *count) : glm::dvec2(-1.0);
  };

  // Layer 0 is alone, so the draw queues a figure as well. No colour is set, so that figure is
  // black and stays under the threshold; the white point is what the centroid measures.
  owned->AddVertex(k_eye, 0.1f, glm::ivec3(255, 255, 255));
  owned->EndPoints();
  target.Clear();
  mesh->Draw(k_canvasToClip, false);
  int count = 0;
  const glm::dvec2 at = centroid(&count);
  // Asks for a real patch of lit pixels, so that the centre is not taken from a stray one.
  EXPECT_GT(count, 20);
  // Canvas units to pixels: 0.75 / 2.5 = 0.3 of the width, and in the next check 1.25 / 2 = 0.625
  // of the height.
  EXPECT_NEAR(at.x, (-0.5 + 1.25) / 2.5 * info.widthPixels, 1.5);
  EXPECT_NEAR(at.y, (0.25 + 1.0) / 2.0 * info.heightPixels, 1.5);
  // End dropped what was queued: the next draw shows nothing.
  EXPECT_TRUE(owned->GetVertices().empty());
  target.Clear();
  mesh->Draw(k_canvasToClip, false);
  centroid(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  m_root.reset();
}

TEST_F(GuiTriangleMeshTest, HiddenOrClippedElementsDrawNothing) {
  struct Case {
    const char* name;
    bool visible;
    // The canvas has y pointing up, so the top-left corner has the larger y.
    glm::vec2 clipTopLeft;
    glm::vec2 clipBottomRight;
    bool draws;
  };
  // The element spans x -1..0, y 0..0.5.
  const Case k_cases[] = {
      {"visible on the canvas", true, {-1.25f, 1.0f}, {1.25f, -1.0f}, true},
      {"hidden", false, {-1.25f, 1.0f}, {1.25f, -1.0f}, false},
      {"clip rectangle to its right", true, {0.25f, 1.0f}, {1.25f, -1.0f}, false},
      {"clip rectangle below it", true, {-1.25f, -0.25f}, {1.25f, -1.0f}, false},
      {"clip rectangle touching its right edge", true, {0.0f, 1.0f}, {1.25f, -1.0f}, true},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.name);
    TriangleMesh* mesh = Build();
    mesh->AddRenderer(NewRenderer(), 0);
    mesh->m_visible = c.visible;
    // Set after Build, on an element that is already laid out. A clip rectangle that only shares
    // an edge with it, as in the last case, still lets it draw.
    mesh->SetClipRect(c.clipTopLeft, c.clipBottomRight);
    m_log.clear();
    mesh->Draw(k_canvasToClip, true);
    // Three entries are one Begin, Render and End of the single layer; a skipped element must not
    // call even Begin.
    EXPECT_EQ(m_log.size(), c.draws ? 3u : 0u);
    EXPECT_EQ(Queued(mesh->GetRenderer(0)).size(), c.draws ? 1u : 0u);
    // An element that did not draw keeps its clock for the next draw.
    EXPECT_EQ(mesh->m_lastTime, c.draws ? mesh->m_time : -1.0f);
  }
  m_root.reset();
}

TEST_F(GuiTriangleMeshTest, AnOccupiedLayerKeepsItsFirstRenderer) {
  TriangleMesh* mesh = Build();
  RecordingRenderer* first = NewRenderer();
  auto second = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  // AddRenderer stamps a layer with its id, so an unusual id such as 7 would be overwritten if the
  // refused renderer were touched.
  second->SetLayerId(7);
  auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  auto secondShared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
  secondShared->SetLayerId(9);

  mesh->AddRenderer(first, 0);
  // A refused renderer is not adopted either, although it was offered for the layer whose renderer
  // the element owns; second must keep it.
  mesh->AddRenderer(second.get(), 0);
  mesh->AddRenderer(shared.get(), 1);
  mesh->AddRenderer(secondShared.get(), 1);
  EXPECT_EQ(mesh->GetRenderer(0), first);
  EXPECT_EQ(mesh->GetRenderer(1), shared.get());
  EXPECT_EQ(mesh->GetRenderer(2), nullptr);
  EXPECT_EQ(mesh->GetRenderer(-1), nullptr);
  // The refused renderers were not touched: their layer ids stand.
  EXPECT_EQ(second->GetLayerId(), 7);
  EXPECT_EQ(secondShared->GetLayerId(), 9);

  {
    TestSupport::LogCapture log;
    mesh->AddRenderer(nullptr, 3);
    // A null renderer is reported with a single error line and leaves the layer empty.
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_EQ(mesh->GetRenderer(3), nullptr);
  }

  // The element deletes only the renderer it took for layer 0: the refused
  // ones stay their owner's (ASan reports a second delete here).
  m_root.reset();
  EXPECT_EQ(m_deletions, 1);
  second.reset();
  shared.reset();
  secondShared.reset();
  // One deleted by the element plus the three held by the test.
  EXPECT_EQ(m_deletions, 4);
}

// A clone shares the layer-0 renderer: it is deleted once, by whichever of
// the element and its copies goes last, in any order; until then every
// remaining copy keeps drawing with it. Run under ASan.
TEST_F(GuiTriangleMeshTest, ClonesShareTheLayerZeroRendererAndDeleteItOnce) {
  struct Case {
    const char* name;
    std::vector<int> destroyOrder;  // 0 the original, 1 its clone, 2 the clone's clone
  };
  const Case k_cases[] = {
      {"original first", {0, 1, 2}},
      {"clones first", {2, 1, 0}},
      {"middle first", {1, 0, 2}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.name);
    m_deletions = 0;
    // Declared before the copies, so it is destroyed after them even if an assertion ends the test
    // early.
    auto shared = std::make_unique<RecordingRenderer>(&m_log, &m_deletions);
    std::vector<std::unique_ptr<Element>> copies;
    {
      auto original = std::make_unique<TriangleMesh>();
      original->Init("AvatarInMirror", nullptr);
      original->AddRenderer(NewRenderer(), 0);
      original->AddRenderer(shared.get(), 1);
      original->SetColor(glm::ivec3(1, 2, 3));
      copies.push_back(std::move(original));
    }
    copies.push_back(copies[0]->Clone());
    // Cloned from the clone, so sharing is also tested across two generations.
    copies.push_back(copies[1]->Clone());
    const GeometryRenderer* owned = static_cast<TriangleMesh&>(*copies[0]).GetRenderer(0);
    for (const auto& copy : copies) {
      // Clone returns an Element, so the cast checks that the copy is still a TriangleMesh.
      auto* mesh = dynamic_cast<TriangleMesh*>(copy.get());
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(mesh->GetRenderer(0), owned);
      EXPECT_EQ(mesh->GetRenderer(1), shared.get());
      EXPECT_EQ(mesh->m_colour, glm::ivec3(1, 2, 3));
    }
    const std::int32_t source = 2048;
    for (std::size_t i = 0; i < c.destroyOrder.size(); ++i) {
      // Resetting leaves a null entry in place, so the numbers in destroyOrder keep pointing at
      // the same copies.
      copies[static_cast<std::size_t>(c.destroyOrder[i])].reset();
      const bool last = i + 1 == c.destroyOrder.size();
      EXPECT_EQ(m_deletions, last ? 1 : 0) << "after destroying " << c.destroyOrder[i];
      for (const auto& copy : copies) {
        if (!copy) continue;
        // Each survivor is drawn after every deletion, so a renderer freed too early would be used
        // here. At emotion 4 with two layers both the hat on layer 0 and the level on layer 1
        // (2048 / 8192 = 0.25) are exercised.
        auto& mesh = static_cast<TriangleMesh&>(*copy);
        mesh.SetLevelSource(&source);
        ConfigManager::m_variables.SetInt("avatarEmotion", 4);
        mesh.Draw(k_canvasToClip, false);
        EXPECT_FLOAT_EQ(shared->m_level, 0.25f);
      }
    }
    shared.reset();
    EXPECT_EQ(m_deletions, 2);
  }
}

TEST_F(GuiTriangleMeshTest, TheLoaderBuildsItNamedWithItsActorAndNoProxy) {
  TestSupport::TempDir dir;
  {
    // The stream lives in its own block so that the file is flushed and closed before the loader
    // reads it.
    std::ofstream xml(dir.Path() / "mirror.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="AvatarInMirror" class="TriangleMesh" actor="SlidingButton">
    <proxy shader="guiSlider"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="1" height.abs="0.5"/>
  </element>
</body></gui>)";
  }
  // The parent of the temporary directory becomes the search path and the directory's own name the
  // GUI directory, so the two together lead to mirror.xml.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader& loader = GUILoader::GetInstance();
  const std::string saved = loader.GetGUIDirectory();
  loader.SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = loader.LoadDOC("mirror.xml");
  // The loader is a single shared instance. Its directory is put back before the first assertion,
  // so a failure cannot leave later tests with the temporary one.
  loader.SetGUIDirectory(saved);
  ASSERT_NE(root, nullptr);

  auto* mesh = dynamic_cast<TriangleMesh*>(root->FindChild("AvatarInMirror"));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetName(), "AvatarInMirror");
  ASSERT_NE(mesh->GetActor(), nullptr);
  // typeid on the dereferenced pointer compares the actor's exact class; a class derived from it
  // would not pass.
  EXPECT_EQ(typeid(*mesh->GetActor()), typeid(VF::GUI::SlidingButtonActor));
  // The XML does name a proxy shader, yet neither a mesh nor a material may be bound: the element
  // draws through its layers and not through a quad.
  EXPECT_EQ(mesh->GetProxy().GetMesh(), nullptr) << "no quad bound";
  EXPECT_EQ(mesh->GetProxy().GetMaterial(), nullptr);
  EXPECT_TRUE(mesh->m_renderers.empty());
  EXPECT_EQ(mesh->m_lastTime, -1.0f);
  EXPECT_EQ(mesh->m_levelSource, nullptr);

  // Its position values place it.
  root->Update(WidgetTests::CanvasInfo(), 0.0f, true);
  EXPECT_FLOAT_EQ(mesh->m_centre.x, -0.5f);
  EXPECT_FLOAT_EQ(mesh->m_centre.y, 0.25f);

  // Drawn without renderers it does nothing; with one it queues the figure.
  mesh->Draw(k_canvasToClip, true);
  mesh->AddRenderer(NewRenderer(), 0);
  mesh->Draw(k_canvasToClip, true);
  EXPECT_EQ(Queued(mesh->GetRenderer(0)).size(), 1u);
  // The tree is local to this test, so it is released here to let the count show that the loaded
  // element owns its layer-0 renderer too.
  root.reset();
  EXPECT_EQ(m_deletions, 1);
}

}  // namespace
