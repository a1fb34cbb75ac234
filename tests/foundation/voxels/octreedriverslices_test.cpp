// Slices of the volume through the octree driver with the shipped render
// schemes: a render list without the slice render is refused with a warning
// and leaves the target cleared; the orthogonal patches leave the caller's
// framebuffers bound.
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "octreecasterfixture.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

class OctreeSlicesTest : public OctreeCasterTesting::OctreeDrawTest {};

std::vector<std::uint8_t> ReadTarget(VF::FBO& target) {
  int width = 0, height = 0;
  target.GetSize(width, height);
  std::vector<std::uint8_t> pixels(4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  target.BindRead();
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

TEST_F(OctreeSlicesTest, WithoutASliceRenderTheTargetComesBackClearedWithAWarning) {
  Open(1);
  Settle();
  ASSERT_LT(m_schemes->GetRenderCount(), 4);
  // Something drawn into the target before.
  VF::FBO& target = m_renderer.GetRenderTarget();
  target.Bind();
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  TestSupport::LogCapture log;
  VF::FBO& slice = m_driver->RenderSlice(glm::mat4(1.0f), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
  EXPECT_EQ(&slice, &target);
  EXPECT_TRUE(log.Has("No slice rendered")) << log.Text();
  int width = 0, height = 0;
  slice.GetSize(width, height);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  const std::vector<std::uint8_t> pixels = ReadTarget(slice);
  std::size_t lit = 0;
  for (std::uint8_t b : pixels) lit += b != 0;
  EXPECT_EQ(lit, 0u);
}

TEST_F(OctreeSlicesTest, PatchesLeaveBothFramebufferBindingsAsTheyWere) {
  Open(1);
  Settle();
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
  m_driver->EnableOrthogonalPatches(true);
  m_driver->SetOrthogonalPatches(glm::vec3(0.0f), glm::mat4(1.0f), 1.0f);
  m_driver->RenderOrthogonalPatches();
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(static_cast<GLuint>(draw), framebuffers[0]);
  EXPECT_EQ(static_cast<GLuint>(read), framebuffers[1]);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers);
}

// Four renders: the slice render is the fourth. Render 1 lacks the
// "Window" slider.
std::string FourRenderSchemes() {
  const std::string sliders = R"(
    <parameter type="float" name="Brightness" uniform="u_brightness" min="-19" max="3" default="0" logScale="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_brightnessRGB" min="-19 -19 -19" max="3 3 3" default="0 0 0" logScale="1" multiChannel="1"/>
    <parameter type="float" name="Brightness  Ch. 4" uniform="u_brightness4" min="-19" max="3" default="-19" logScale="1"/>
    <parameter type="float" name="Contrast" uniform="u_contrast" min="0.01" max="10" default="1"/>
    <parameter type="vec4" name="Contrast" uniform="u_contrastRGBA" min="0.01,0.01,0.01,0.01" max="10,10,10,10" default="1,1,1,1" multiChannel="1"/>
    <parameter type="vec2" name="Threshold" uniform="u_threshold" min="0 0" max="1 1" default="0 1"/>)";
  const std::string window = R"(
    <parameter type="vec2" name="Window" uniform="u_window" min="0 0" max="1 1" default="0 1"/>)";
  const std::string options = R"(
    <option name="COLORRGB" text="Colour channels" icon="rgb" defines="COLORRGB"/>
    <option name="ZMAP" text="Depth colours" icon="zmap" defines="ZMAP"/>
    <option name="JITTER" text="Jitter" icon="jitter" defines="JITTER"/>)";
  std::string xml = R"(<RenderSchemes>
  <global_option name="CUT_PLANE" defines="CUT_PLANE"/>
  <global_option name="ROI" defines="ROI"/>)";
  const char* names[4] = {"First", "No window", "Third", "Slice"};
  for (int i = 0; i < 4; ++i)
    xml += std::string("\n  <render name=\"") + names[i] + "\" fshader=\"mip\" vshader=\"volumeRay\">" + sliders +
           (i == 1 ? "" : window) + options + "\n  </render>";
  return xml + "\n</RenderSchemes>\n";
}

class OctreeSliceRenderTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  void SetUp() override {
    OctreeDrawTest::SetUp();
    VF::FileSystem::AddResourcesSearchPath(m_schemeDir.Path());
    TestSupport::WriteFileBytes(m_schemeDir / "four_renders.xml", FourRenderSchemes());
    m_driver.reset();
    m_schemes.reset();
    GetSchemeRenders().clear();
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("four_renders.xml"));
    m_schemes = std::make_unique<RenderSchemes>();
    ASSERT_EQ(m_schemes->GetRenderCount(), 4);
    m_schemes->ActivateRender(0);
  }
  TestSupport::TempDir m_schemeDir;
};

TEST_F(OctreeSliceRenderTest, TheSliceDrawsTheViewsBricksOrTheFixedLevelsAndFollowsTheColourOption) {
  Open(1);
  Settle();
  const glm::mat4 projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -3.0f, 3.0f);
  const glm::mat4 view = glm::lookAt(glm::vec3(0.2f, 0.1f, 1.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
  const std::vector<int> lod = OctreeDriverTestAccess(*m_driver).CollectDrawNodes();
  m_driver->RenderSlice(view, projection, true);
  std::vector<int> drawn;
  for (const DrawItem& item : m_driver->GetDrawList()) drawn.push_back(item.node);
  EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()), std::set<int>(lod.begin(), lod.end()));

  // In the fixed mode the slice takes the level's bricks that hold data.
  m_driver->SetResolutionMode(1);
  m_driver->UpdateFixedLevel(1, false);
  for (int i = 0; i < 400; ++i) {
    m_driver->Update();
    if (m_driver->GetMissingBlockCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  m_driver->RenderSlice(view, projection, true);
  std::set<int> fixed;
  for (const DrawItem& item : m_driver->GetDrawList()) fixed.insert(item.node);
  EXPECT_EQ(fixed, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The slice render's colour option follows the current render.
  RenderSchemes::Render* slice = m_schemes->GetRender(3);
  for (bool rgb : {true, false}) {
    m_schemes->GetCurrentRender()->EnableOption("COLORRGB", rgb, false);
    m_driver->RenderSlice(view, projection, false);
    EXPECT_EQ(slice->IsOptionEnabled("COLORRGB"), rgb);
  }
}

TEST_F(OctreeSliceRenderTest, ASliderTheRenderLacksIsNamedInOneWarning) {
  Open(1);
  Settle();
  m_schemes->ActivateRender(1);
  TestSupport::LogCapture log;
  m_driver->RenderSlice(glm::mat4(1.0f), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
  EXPECT_EQ(log.Count("has no slider"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"Window\"")) << log.Text();
  log.Clear();
  m_schemes->ActivateRender(0);
  m_driver->RenderSlice(glm::mat4(1.0f), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
  EXPECT_FALSE(log.Has("has no slider")) << log.Text();
}

}  // namespace
