// The instanced spheres through the engine's own renderer: the picture of
// blended, lit spheres against an analytic numpy model, the colours kept
// linear, and nothing drawn (nor any state changed) without instances.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_size = 96;

struct Sphere {
  glm::vec3 centre;
  float radius;
  glm::vec4 srgba;
};

class PrimativeMeshRendererTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    m_renderer = m_core->GetInstancedMeshRenderer();
    ASSERT_NE(m_renderer, nullptr);
    ASSERT_TRUE(m_renderer->HasModel());
    m_renderer->Clear();
    // Looking along +x, so that the sun (from +x, +z) lights the spheres'
    // upper halves only.
    VF::Camera* camera = m_core->GetCamera();
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetEye({-6.0f, 0.0f, 0.0f});
    camera->SetDirection({1.0f, 0.0f, 0.0f});
    camera->SetFieldOfView(60.0f, 1.0f);
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->Update();
  }
  void TearDown() override {
    m_app.Free();
    GlTest::TearDown();
  }

  static glm::mat4 Placement(const Sphere& s) {
    return glm::scale(glm::translate(glm::mat4(1.0f), s.centre), glm::vec3(s.radius));
  }

  // Draws the spheres as the frame drawing does (depth test off) over a
  // background, and checks the picture with the model; `queued` are the
  // spheres already in the renderer, drawn first.
  void DrawAndCheck(const std::vector<Sphere>& added, const glm::vec4& background,
                    const std::vector<Sphere>& queued = {}) {
    std::vector<Sphere> spheres = queued;
    spheres.insert(spheres.end(), added.begin(), added.end());
    VF::ColourDepthTarget target(k_size);
    ASSERT_TRUE(target.Complete());
    target.BindCleared();
    glClearColor(background.x, background.y, background.z, background.w);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_DEPTH_TEST);
    // Back faces culled, as in the frame's views.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (const Sphere& s : added) m_renderer->AddInstance(Placement(s), s.srgba);
    VF::Scene scene;
    m_renderer->Draw(scene);
    GLboolean blend = GL_TRUE;
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_FALSE(blend) << "blending stays on after the spheres";
    const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
    glEnable(GL_DEPTH_TEST);

    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "pixels.rgba", std::string(pixels.begin(), pixels.end()));
    VF::Camera* camera = m_core->GetCamera();
    const glm::mat4 inverse = glm::inverse(camera->GetProjection() * camera->GetView());
    std::ostringstream json;
    json << "{\"width\": " << k_size << ", \"height\": " << k_size << ", \"inverse_view_projection\": [";
    for (int i = 0; i < 16; ++i) json << (i ? ", " : "") << glm::value_ptr(inverse)[i];
    json << "], \"eye\": [-6, 0, 0], \"background\": [" << std::lround(background.x * 255) << ", "
         << std::lround(background.y * 255) << ", " << std::lround(background.z * 255) << ", "
         << std::lround(background.w * 255) << "], \"sun\": [1, 0, 1], \"sun_luminance\": 0.8, "
         << "\"sky_luminance\": 0.3, \"spheres\": [";
    for (std::size_t i = 0; i < spheres.size(); ++i) {
      const Sphere& s = spheres[i];
      json << (i ? ", " : "") << "{\"centre\": [" << s.centre.x << ", " << s.centre.y << ", " << s.centre.z
           << "], \"radius\": " << s.radius << ", \"srgba\": [" << s.srgba.x << ", " << s.srgba.y << ", "
           << s.srgba.z << ", " << s.srgba.w << "]}";
    }
    json << "]}";
    TestSupport::WriteFileBytes(dir / "case.json", json.str());
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/spheres_model.py") + " " +
            TestSupport::ShellQuote((dir / "case.json").string()) + " " +
            TestSupport::ShellQuote((dir / "pixels.rgba").string()),
        &output);
    EXPECT_EQ(status, 0) << output;
  }

  vxApplication m_app;
  Core* m_core = nullptr;
  PrimativeMeshRenderer* m_renderer = nullptr;
};

TEST_F(PrimativeMeshRendererTest, SpheresAreLitAndBlendedOverTheBackground) {
  struct Case {
    const char* name;
    std::vector<Sphere> spheres;
    glm::vec4 background;
  };
  const Case cases[] = {
      {"one opaque", {{{0.0f, 0.0f, 0.0f}, 1.0f, {0.2f, 0.8f, 0.4f, 1.0f}}}, {0.0f, 0.0f, 0.0f, 1.0f}},
      {"half transparent over grey", {{{0.0f, 0.0f, 0.0f}, 1.5f, {1.0f, 0.5f, 0.0f, 0.5f}}}, {0.5f, 0.5f, 0.5f, 1.0f}},
      {"two apart, scaled",
       {{{0.0f, -1.6f, 0.5f}, 0.7f, {0.0f, 0.0f, 1.0f, 1.0f}}, {{2.0f, 1.4f, -0.5f}, 1.1f, {1.0f, 1.0f, 1.0f, 0.25f}}},
       {0.1f, 0.2f, 0.3f, 1.0f}},
      // The second is drawn over the first where they overlap, whatever
      // their distance: depth testing is off around the spheres.
      {"overlapping, far one last",
       {{{0.0f, 0.0f, 0.0f}, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}}, {{3.0f, 0.6f, 0.0f}, 1.2f, {0.0f, 1.0f, 0.0f, 0.5f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawAndCheck(c.spheres, c.background);
    m_renderer->Clear();
  }
}

TEST_F(PrimativeMeshRendererTest, InstanceColoursAreKeptLinearWithTheirAlpha) {
  const glm::vec4 colours[] = {{0.5f, 0.25f, 1.0f, 0.5f}, {0.0f, 0.7f, 0.1f, 1.0f}};
  for (const glm::vec4& c : colours) m_renderer->AddInstance(glm::mat4(1.0f), c);
  ASSERT_EQ(m_renderer->GetInstanceCount(), 2);
  const std::vector<glm::vec4>& stored = m_renderer->GetInstanceColors();
  ASSERT_EQ(stored.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(stored[i][k], std::pow(colours[i][k], 2.2f), 1e-6f);
    EXPECT_EQ(stored[i][3], colours[i][3]);
  }
  m_renderer->Clear();
  EXPECT_EQ(m_renderer->GetInstanceCount(), 0);
  EXPECT_TRUE(m_renderer->GetInstanceColors().empty());
}

// Two eyes of one frame: a sphere queued by the update is drawn in both, and
// the flip menu's kind of sphere, added while each eye draws, is drawn once
// in each: the picture of the second eye matches the model of the two
// spheres, not one with the view's sphere laid over itself again.
TEST_F(PrimativeMeshRendererTest, EachViewDrawsTheSpheresItAddedOnceAndTheQueuedOnesAgain) {
  const Sphere queued{{0.0f, -0.8f, 0.0f}, 1.0f, {0.2f, 0.8f, 0.3f, 0.5f}};
  const Sphere menu{{0.0f, 0.8f, 0.0f}, 1.0f, {0.87f, 0.70f, 0.34f, 0.275f}};
  m_renderer->AddInstance(Placement(queued), queued.srgba);
  const glm::vec4 stored = m_renderer->GetInstanceColors().front();
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const PrimativeMeshRenderer::ViewScope view(m_renderer);
    DrawAndCheck({menu}, {0.0f, 0.0f, 0.0f, 1.0f}, {queued});
  }
  ASSERT_EQ(m_renderer->GetInstanceCount(), 1);
  EXPECT_EQ(m_renderer->GetInstanceColors().size(), 1u);
  EXPECT_EQ(m_renderer->GetInstanceColors().front(), stored) << "the kept colour was converted again";
  // Keeping more than there are changes nothing; a null renderer's scope
  // is allowed.
  m_renderer->KeepFirst(5);
  EXPECT_EQ(m_renderer->GetInstanceCount(), 1);
  { const PrimativeMeshRenderer::ViewScope none(nullptr); }
  m_renderer->Clear();
}

TEST_F(PrimativeMeshRendererTest, WithoutInstancesNothingIsDrawnAndBlendingIsLeftAlone) {
  VF::ColourDepthTarget target(k_size);
  ASSERT_TRUE(target.Complete());
  for (bool cleared : {false, true}) {
    target.BindCleared();
    if (cleared) {
      m_renderer->AddInstance(glm::mat4(1.0f), {1.0f, 1.0f, 1.0f, 1.0f});
      m_renderer->Clear();
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    VF::Scene scene;
    m_renderer->Draw(scene);
    GLboolean blend = GL_FALSE;
    glGetBooleanv(GL_BLEND, &blend);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_TRUE(blend);
    EXPECT_EQ(source, GL_ONE);
    const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      ASSERT_EQ(pixels[i] + pixels[i + 1] + pixels[i + 2], 0) << "pixel " << i / 4;
    }
    glDisable(GL_BLEND);
  }
}

}  // namespace
