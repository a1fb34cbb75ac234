// Slices of the volume through the octree driver with the shipped render
// schemes: a render list without the slice render is refused with a warning
// and leaves the target cleared; the orthogonal patches leave the caller's
// framebuffers bound.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/octree/brickcoordinates.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "octreecasterfixture.h"
#include "projectfileio/projectiotypes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Draws with the shipped render schemes, where OwnSchemesTest below puts its own in their place.
class OctreeSlicesTest : public OctreeCasterTesting::OctreeDrawTest {};

// Reads the whole target as RGBA bytes. A row is a multiple of four bytes long, so the default
// pack alignment adds no padding. Both framebuffer bindings are 0 afterwards, so a caller that
// needs its own must bind it again.
std::vector<std::uint8_t> ReadTarget(VF::FBO& target) {
  int width = 0, height = 0;
  target.GetSize(width, height);
  std::vector<std::uint8_t> pixels(4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  target.BindRead();
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// A refused slice over a target an earlier draw left grey: the target comes
// back cleared at 512 x 512, and the warning is logged once.
void ExpectRefused(OctreeDriver& driver, DenseVoxelRenderer& renderer, const glm::mat4& view,
                   const glm::mat4& projection, const std::string& warning) {
  VF::FBO& target = renderer.GetRenderTarget();
  target.Bind();
  // Grey leaves nonzero bytes in all four channels, so a target returned without being cleared
  // cannot pass for an empty one.
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Capture starts just before the call, so the count covers this slice's messages alone.
  TestSupport::LogCapture log;
  VF::FBO& slice = driver.RenderSlice(view, projection, true);
  // Even a refused slice returns the renderer's own target, not some other framebuffer.
  EXPECT_EQ(&slice, &target);
  EXPECT_EQ(log.Count(warning), 1u) << log.Text();
  int width = 0, height = 0;
  slice.GetSize(width, height);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  const std::vector<std::uint8_t> pixels = ReadTarget(slice);
  std::size_t lit = 0;
  // Counts bytes, not pixels, so alpha must be zero as well: the target is cleared to transparent
  // black.
  for (std::uint8_t b : pixels) lit += b != 0;
  EXPECT_EQ(lit, 0u);
}

// The draw and read bindings get two different framebuffers, so that code which saves one of them
// and restores it to both is caught.
TEST_F(OctreeSlicesTest, PatchesLeaveBothFramebufferBindingsAsTheyWere) {
  Open(1);
  Settle();
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
  m_driver->EnableOrthogonalPatches(true);
  // The patches need a size before they draw anything; until they are placed they show nothing and
  // the bindings would not be put to the test.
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

// COUNT renders; the slice render is the fourth, drawn by the shipped slice
// body (only the option sets of the shipped file have shader files). Render
// 1 lacks the "Window" slider.
std::string SchemesOf(int count) {
  // Two sliders share the name "Brightness" and two share "Contrast"; the typed getters such as
  // GetFloatUniform and GetVec3Uniform tell them apart. The two spaces in "Brightness  Ch. 4"
  // belong to the name, and lookups must repeat them. That slider's default of -19 is logarithmic,
  // so it stands for a gain of about 5.6e-9, practically off.
  const std::string sliders = R"(
    <parameter type="float" name="Brightness" uniform="u_brightness" min="-19" max="3" default="0" logScale="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_brightnessRGB" min="-19 -19 -19" max="3 3 3" default="0 0 0" logScale="1" multiChannel="1"/>
    <parameter type="float" name="Brightness  Ch. 4" uniform="u_brightness4" min="-19" max="3" default="-19" logScale="1"/>
    <parameter type="float" name="Contrast" uniform="u_contrast" min="0.01" max="10" default="1"/>
    <parameter type="vec4" name="Contrast" uniform="u_contrastRGBA" min="0.01,0.01,0.01,0.01" max="10,10,10,10" default="1,1,1,1" multiChannel="1"/>
    <parameter type="vec4" name="RGBA Threshold Low" uniform="u_thresholdLow" min="-4 -4 -4 -4" max="0 0 0 0" default="-4 -4 -4 -4" logScale="1" unit="1" multiChannel="1"/>
    <parameter type="vec4" name="RGBA Threshold High" uniform="u_thresholdHigh" min="-4 -4 -4 -4" max="0 0 0 0" default="0 0 0 0" logScale="1" unit="1" multiChannel="1"/>
    <parameter type="vec4" name="RGBA Window Low" uniform="u_windowLow" min="0 0 0 0" max="1 1 1 1" default="0 0 0 0" multiChannel="1"/>
    <parameter type="vec4" name="RGBA Window High" uniform="u_windowHigh" min="0 0 0 0" max="1 1 1 1" default="1 1 1 1" multiChannel="1"/>
    <parameter type="vec2" name="Threshold" uniform="u_threshold" min="0 0" max="1 1" default="0 1"/>)";
  // Kept apart from the other sliders so that render 1 can be written without it.
  const std::string window = R"(
    <parameter type="vec2" name="Window" uniform="u_window" min="0 0" max="1 1" default="0 1"/>)";
  // The only option of the slice render. Depth colours therefore reach it as a uniform and not as
  // a shader variant, which the slider test checks through u_useZMap.
  const std::string colour = R"(
    <option name="COLORRGB" text="Colour channels" icon="rgb" defines="COLORRGB"/>)";
  const std::string options = colour + R"(
    <option name="ZMAP" text="Depth colours" icon="zmap" defines="ZMAP"/>
    <option name="JITTER" text="Jitter" icon="jitter" defines="JITTER"/>)";
  std::string xml = R"(<RenderSchemes>
  <global_option name="CUT_PLANE" defines="CUT_PLANE"/>
  <global_option name="ROI" defines="ROI"/>)";
  // There are four names, so count may be at most 4. Index 3 is the slice render: with a count of
  // 3 it is never written.
  const char* names[4] = {"First", "No window", "Third", "Slice"};
  for (int i = 0; i < count; ++i)
    xml += std::string("\n  <render name=\"") + names[i] + "\" fshader=\"" + (i == 3 ? "slice" : "volume") +
           "\" vshader=\"volumeRay\">" + sliders + (i == 1 ? "" : window) + (i == 3 ? colour : options) +
           "\n  </render>";
  return xml + "\n</RenderSchemes>\n";
}

// The render schemes of SchemesOf(count) in place of the shipped ones.
template <int count>
class OwnSchemesTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  // Replaces what the base class set up, in an order that matters: first the driver, which is
  // given a plain pointer to the schemes, then the schemes, then the shared list of parsed
  // renders, and only then is the new file read.
  void SetUp() override {
    OctreeDrawTest::SetUp();
    VF::FileSystem::AddResourcesSearchPath(m_schemeDir.Path());
    // The count is part of the name, so the three-render and four-render files cannot be taken for
    // each other on the search path.
    const std::string name = "renders" + std::to_string(count) + ".xml";
    TestSupport::WriteFileBytes(m_schemeDir / name, SchemesOf(count));
    m_driver.reset();
    m_schemes.reset();
    // Emptied so that the count checked below is that of the new file alone.
    GetSchemeRenders().clear();
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile(name.c_str()));
    m_schemes = std::make_unique<RenderSchemes>();
    ASSERT_EQ(m_schemes->GetRenderCount(), count);
    // Render 0 has the full set of sliders and is the current render unless a test activates
    // another.
    m_schemes->ActivateRender(0);
  }
  TestSupport::TempDir m_schemeDir;
};

using OctreeSliceRenderTest = OwnSchemesTest<4>;
using TooFewRendersTest = OwnSchemesTest<3>;

// The view and the projection can both be inverted, so the absent fourth render is the only reason
// left for the refusal.
TEST_F(TooFewRendersTest, WithoutASliceRenderTheTargetComesBackClearedWithAWarning) {
  Open(1);
  Settle();
  ExpectRefused(*m_driver, m_renderer, glm::mat4(1.0f), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f),
                "No slice rendered: the render schemes hold 3 renders");
}

TEST_F(OctreeSliceRenderTest, TheSliceDrawsTheViewsBricksOrTheFixedLevelsAndFollowsTheColourOption) {
  Open(1);
  Settle();
  const glm::mat4 projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -3.0f, 3.0f);
  const glm::mat4 view = glm::lookAt(glm::vec3(0.2f, 0.1f, 1.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
  // Collected before the slice is drawn, because RenderSlice puts its own bricks into the draw
  // list that is read next.
  const std::vector<int> lod = OctreeDriverTestAccess(*m_driver).CollectDrawNodes();
  m_driver->RenderSlice(view, projection, true);
  std::vector<int> drawn;
  for (const DrawItem& item : m_driver->GetDrawList()) drawn.push_back(item.node);
  EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()), std::set<int>(lod.begin(), lod.end()));

  // In the fixed mode the slice takes the level's bricks that hold data.
  m_driver->SetResolutionMode(1);
  m_driver->UpdateFixedLevel(1, false);
  // Streams until no brick of the level is missing, for at most 400 rounds of 2 ms. If it gives up
  // early, the comparison with the eight nodes below fails.
  for (int i = 0; i < 400; ++i) {
    m_driver->Update();
    if (m_driver->GetMissingBlockCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  m_driver->RenderSlice(view, projection, true);
  std::set<int> fixed;
  for (const DrawItem& item : m_driver->GetDrawList()) fixed.insert(item.node);
  // Node 0 has the children 1 to 8, which make up the whole of level 1.
  EXPECT_EQ(fixed, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The slice render's colour option follows the current render.
  RenderSchemes::Render* slice = m_schemes->GetRender(3);
  // On first and then off, so that the option must be both taken over and dropped again. The
  // current render is number 0, a different object from the slice render.
  for (bool rgb : {true, false}) {
    m_schemes->GetCurrentRender()->EnableOption("COLORRGB", rgb, false);
    m_driver->RenderSlice(view, projection, false);
    EXPECT_EQ(slice->IsOptionEnabled("COLORRGB"), rgb);
  }
}

// Render 1 lacks one slider and gets one warning that names it. Going back to render 0 must be
// silent, which shows that the check is made against the render current at the time of the slice.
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

namespace {

// A uniform of a program as the GL holds it; NaNs when the program lacks it.
std::vector<float> Uniform(VF::Shader* shader, const char* name, int size) {
  // NaN is near nothing, itself included, so a uniform the program lacks fails the comparison
  // instead of passing as zero. GL also gives location -1 for a uniform the linked program does
  // not use.
  std::vector<float> values(static_cast<std::size_t>(size), std::nanf(""));
  const GLint location = glGetUniformLocation(static_cast<GLuint>(shader->GetProgram()), name);
  if (location != -1) glGetUniformfv(static_cast<GLuint>(shader->GetProgram()), location, values.data());
  return values;
}

unsigned UnsignedUniform(VF::Shader* shader, const char* name) {
  // A start value that is neither 0 nor 1, the two values tests expect, so a missing uniform
  // cannot pass for a flag.
  GLuint value = 12345;
  const GLint location = glGetUniformLocation(static_cast<GLuint>(shader->GetProgram()), name);
  if (location != -1) glGetUniformuiv(static_cast<GLuint>(shader->GetProgram()), location, &value);
  return value;
}

// Copies the first size components, which lie one after another in a glm vector; size may be at
// most 4.
std::vector<float> Values(const glm::vec4& v, int size) { return std::vector<float>(&v[0], &v[0] + size); }

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const char* name) {
  // A size mismatch leaves the helper here, before the loop could index past the shorter vector.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << name << "[" << i << "]";
}

// The current render's sliders at values the programs receive unchanged
// (the brightness sliders are logarithmic: the program receives exp(value)).
void SetSliders(RenderSchemes::Render& render) {
  // The logarithm cancels the slider's exp: the program is to receive 0.7. The values in this
  // function differ from slider to slider and from channel to channel, so a value sent to the
  // wrong uniform shows up.
  render.GetFloatUniform("Brightness")->value = std::log(0.7f);
  render.GetVec3Uniform("Brightness")->value = glm::vec3(std::log(0.5f), std::log(0.25f), std::log(2.0f));
  render.GetFloatUniform("Brightness  Ch. 4")->value = std::log(0.125f);
  render.GetFloatUniform("Contrast")->value = 1.3f;
  render.GetVec4Uniform("Contrast")->value = glm::vec4(1.5f, 2.5f, 3.5f, 4.5f);
  render.GetVec2Uniform("Window")->value = glm::vec2(0.1f, 0.6f);
  render.GetVec2Uniform("Threshold")->value = glm::vec2(0.05f, 0.9f);
  render.GetVec4Uniform("RGBA Window Low")->value = glm::vec4(0.01f, 0.02f, 0.03f, 0.04f);
  render.GetVec4Uniform("RGBA Window High")->value = glm::vec4(0.91f, 0.92f, 0.93f, 0.94f);
  // These sliders are logarithmic too and run from -4 to 0, so the program does not receive the
  // numbers written here. Tests take the expected values from GetShaderValue.
  render.GetVec4Uniform("RGBA Threshold Low")->value = glm::vec4(-3.0f, -2.5f, -2.0f, -1.5f);
  render.GetVec4Uniform("RGBA Threshold High")->value = glm::vec4(-1.0f, -0.75f, -0.5f, -0.25f);
}

// The eye sits at z = 2 and looks at the origin, so near 1.9 and far 2.1 cut out the slab from z =
// 0.1 down to z = -0.1.
const glm::mat4 k_sliceView = glm::lookAt(glm::vec3(0.0f, 0.0f, 2.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
const glm::mat4 k_sliceProjection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.9f, 2.1f);

}  // namespace

TEST_F(OctreeSliceRenderTest, TheSliceProgramReceivesTheCurrentRendersSliders) {
  Open(1);
  Settle();
  RenderSchemes::Render* current = m_schemes->GetCurrentRender();
  // Set once for the whole test. The loops below change only options and the brightness argument,
  // so each uniform must be the same in every pass unless one of those governs it.
  SetSliders(*current);
  RenderSchemes::Render* slice = m_schemes->GetRender(3);

  // One channel: the single sliders, brightness only when asked for, and the
  // depth colours as the current render has them.
  for (bool zmap : {false, true}) {
    current->EnableOption("COLORRGB", false, false);
    current->EnableOption("ZMAP", zmap, false);
    for (bool brightness : {true, false}) {
      SCOPED_TRACE(std::string(zmap ? "zmap" : "no zmap") + (brightness ? ", brightness" : ", no brightness"));
      m_driver->RenderSlice(k_sliceView, k_sliceProjection, brightness);
      ASSERT_FALSE(slice->IsOptionEnabled("COLORRGB"));
      VF::Shader* program = slice->GetShader();
      ASSERT_NE(program, nullptr);
      // Without brightness the program gets the neutral 1, not the slider's 0.7 and not what the
      // pass before left behind.
      ExpectNear(Uniform(program, "u_intensity", 1), {brightness ? 0.7f : 1.0f}, "u_intensity");
      ExpectNear(Uniform(program, "u_contrast", 1), {1.3f}, "u_contrast");
      ExpectNear(Uniform(program, "u_select", 2), {0.1f, 0.6f}, "u_select");
      // The thresholds, like the window and the contrast, do not depend on the brightness
      // argument.
      ExpectNear(Uniform(program, "u_threshold", 2), {0.05f, 0.9f}, "u_threshold");
      EXPECT_EQ(UnsignedUniform(program, "u_useZMap"), zmap ? 1u : 0u);
    }
  }

  // Colour channels: the per-channel sliders too, in the colour variant.
  current->EnableOption("ZMAP", false, false);
  current->EnableOption("COLORRGB", true, false);
  for (bool brightness : {true, false}) {
    SCOPED_TRACE(brightness ? "colour, brightness" : "colour, no brightness");
    m_driver->RenderSlice(k_sliceView, k_sliceProjection, brightness);
    ASSERT_TRUE(slice->IsOptionEnabled("COLORRGB"));
    // Fetched again after the slice, since switching COLORRGB selects another shader variant with
    // its own program and uniforms.
    VF::Shader* program = slice->GetShader();
    ASSERT_NE(program, nullptr);
    // The first three gains come from the vec3 slider and the fourth from "Brightness  Ch. 4",
    // whose log(0.125) arrives as 0.125.
    const std::vector<float> rgba =
        brightness ? std::vector<float>{0.5f, 0.25f, 2.0f, 0.125f} : std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f};
    ExpectNear(Uniform(program, "u_intensity_rgba", 4), rgba, "u_intensity_rgba");
    ExpectNear(Uniform(program, "u_channelContrasts", 4), {1.5f, 2.5f, 3.5f, 4.5f}, "u_channelContrasts");
    ExpectNear(Uniform(program, "u_channelWindowsLow", 4), {0.01f, 0.02f, 0.03f, 0.04f}, "u_channelWindowsLow");
    ExpectNear(Uniform(program, "u_channelWindowsHigh", 4), {0.91f, 0.92f, 0.93f, 0.94f}, "u_channelWindowsHigh");
    ExpectNear(Uniform(program, "u_channelThresholdsLow", 4),
               Values(current->GetVec4Uniform("RGBA Threshold Low")->GetShaderValue(), 4), "u_channelThresholdsLow");
    ExpectNear(Uniform(program, "u_channelThresholdsHigh", 4),
               Values(current->GetVec4Uniform("RGBA Threshold High")->GetShaderValue(), 4),
               "u_channelThresholdsHigh");
    ExpectNear(Uniform(program, "u_select", 2), {0.1f, 0.6f}, "u_select");
    // The single brightness slider is still sent in the colour variant, beside the four gains per
    // channel.
    ExpectNear(Uniform(program, "u_intensity", 1), {brightness ? 0.7f : 1.0f}, "u_intensity");
  }
}

// A GL program keeps its uniforms between draws. The first slice leaves 0.1 and 0.6 in u_select,
// so the second proves that the neutral window is written and not merely left unset.
TEST_F(OctreeSliceRenderTest, AMissingSliderGivesItsNeutralValue) {
  Open(1);
  Settle();
  SetSliders(*m_schemes->GetCurrentRender());
  m_driver->RenderSlice(k_sliceView, k_sliceProjection, true);
  VF::Shader* program = m_schemes->GetRender(3)->GetShader();
  ExpectNear(Uniform(program, "u_select", 2), {0.1f, 0.6f}, "u_select");
  // Render 1 has no "Window": the full window, not the last render's.
  m_schemes->ActivateRender(1);
  m_driver->RenderSlice(k_sliceView, k_sliceProjection, true);
  ExpectNear(Uniform(program, "u_select", 2), {0.0f, 1.0f}, "u_select");
}

namespace {

// Slices with the shipped slice render against the numpy caster of
// docs/raymodel.md ("Slices", scripts/ray_caster.py).
class OctreeSliceCasterTest : public OctreeCasterTesting::OctreeCasterTest {
 protected:
  // One slab to draw. The eye looks at the origin, so a plane at the eye's own distance passes
  // through the centre: with the eye 2 away, near 1.9 and far 2.1 enclose it. The up vector must
  // not be parallel to the view direction.
  struct SliceCase {
    std::string name;
    glm::vec3 eye;  // looking at the origin
    glm::vec3 up;
    float halfWidth;
    float nearPlane, farPlane;  // the slab, in distances from the eye
    bool zmap = false;
    float brightness = 1.0f;  // the program's value; applied when not 1
    // Colour channels: the caster's "channels" member; the current render's
    // per-channel sliders are set by the test.
    std::string channels;
  };

  // Writes the sixteen numbers column by column, as glm stores them: entry 12 is m[3][0], the x
  // translation. Nine digits keep the floats exact.
  static std::string Matrix(const glm::mat4& m) {
    std::string text = "[";
    for (int i = 0; i < 16; ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%.9g", static_cast<double>(m[i / 4][i % 4]));
      text += (i > 0 ? "," : "") + std::string(number);
    }
    return text + "]";
  }

  // Renders each case into the slice target and gives the caster's verdict
  // lines, one per case. `window` is the top of the window in sample units.
  void ExpectSlicesMatch(const std::vector<SliceCase>& cases, float window, const std::string& volume) {
    // Without the slice render at index 3 every case would be refused, so this is checked before
    // anything is drawn.
    RenderSchemes::Render* slice = m_schemes->GetRender(3);
    ASSERT_NE(slice, nullptr);
    ASSERT_EQ(slice->GetName(), "Slice");
    std::string arguments;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const SliceCase& s = cases[i];
      Case c;
      c.window = window;
      c.volume = volume;
      c.mode = "slice";
      // The options and the brightness slider are set after this call, so nothing Prepare sets can
      // replace them.
      Prepare(c);
      RenderSchemes::Render* render = m_schemes->GetCurrentRender();
      render->EnableOption("ZMAP", s.zmap, false);
      render->EnableOption("COLORRGB", !s.channels.empty(), false);
      if (!s.channels.empty()) c.extra = s.channels;
      // The slider takes the logarithm of the wanted gain: 0.6 becomes about -0.51, and 1 becomes
      // 0.
      render->GetFloatUniform("Brightness")->value = std::log(s.brightness);
      const glm::mat4 view = glm::lookAt(s.eye, glm::vec3(0.0f), s.up);
      const glm::mat4 projection =
          glm::ortho(-s.halfWidth, s.halfWidth, -s.halfWidth, s.halfWidth, s.nearPlane, s.farPlane);
      // A gain of exactly 1 draws with brightness switched off, so cases that leave the default
      // cover that path and the others the path with the slider.
      VF::FBO& target = m_driver->RenderSlice(view, projection, s.brightness != 1.0f);
      int width = 0, height = 0;
      target.GetSize(width, height);
      ASSERT_EQ(width, 512);
      const std::vector<std::uint8_t> pixels = ReadTarget(target);
      std::size_t lit = 0;
      // Looks at the green byte of each pixel and wants more than 1000 of the 262144 pixels above
      // 10. Otherwise an empty slab could agree with an equally empty picture from the caster.
      for (std::size_t p = 1; p < pixels.size(); p += 4) lit += pixels[p] > 10;
      EXPECT_GT(lit, 1000u) << s.name << ": the slab shows nothing";
      // The slice target is 512 pixels square, and the case written next has to describe an image
      // of that size.
      m_size = 512;
      c.extra += ",\"slice\":{\"view\":" + Matrix(view) + ",\"projection\":" + Matrix(projection) +
                ",\"brightness\":" + std::to_string(s.brightness) + ",\"zmap\":" + (s.zmap ? "true" : "false") + "}";
      // The cases are only collected here. The index in the name keeps their files apart, and the
      // caster runs once for all of them after the loop.
      arguments += WriteCase(c, pixels, "slice" + std::to_string(i));
    }
    std::istringstream verdicts(RunCaster(arguments));
    for (const SliceCase& s : cases) {
      // A fresh string for each line: when the caster prints fewer lines than there are cases, the
      // verdict stays empty and the test for a leading "ok" fails.
      std::string verdict;
      std::getline(verdicts, verdict);
      EXPECT_EQ(verdict.rfind("ok", 0), 0u) << s.name << ": " << verdict;
    }
  }
};

TEST_F(OctreeSliceCasterTest, SlabsThroughTheLeavesEqualTheCaster) {
  Open(1);
  Settle();
  // All 64 bricks of level 2 must be in place, because the caster is told to sample the leaves.
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  // Scaled to length 2, so the oblique slabs are measured like the straight ones: 1.95 to 2.05
  // lies around the centre, and 1.7 to 1.8 lies 0.2 to 0.3 in front of it.
  const glm::vec3 oblique = glm::normalize(glm::vec3(1.0f, 0.7f, 0.4f)) * 2.0f;
  // The slab along x runs from 2.2 to 2.3 with the eye at x = 2, so it cuts the volume between x =
  // -0.2 and x = -0.3, away from the brick faces at the centre.
  ExpectSlicesMatch({{"along z", {0.0f, 0.0f, 2.0f}, {0, 1, 0}, 1.0f, 1.9f, 2.1f},
                     {"along x, off centre", {2.0f, 0.0f, 0.0f}, {0, 0, 1}, 1.2f, 2.2f, 2.3f},
                     {"oblique", oblique, {0, 1, 0}, 1.3f, 1.95f, 2.05f},
                     {"oblique, brightness", oblique, {0, 1, 0}, 1.3f, 1.7f, 1.8f, false, 0.6f},
                     {"oblique, depth colours", oblique, {0, 1, 0}, 1.3f, 1.5f, 2.5f, true}},
                    80.0f, "leaves");
}

// Each pixel's segment comes back through the inverse of the view and
// projection: without one there is no slice, and the target is cleared.
TEST_F(OctreeSliceCasterTest, AViewThatCannotBeInvertedGivesTheClearedTarget) {
  Open(1);
  Settle();
  const float nan = std::nanf("");
  glm::mat4 flat = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.9f, 2.1f);
  // This is the only nonzero entry of the third column, so the determinant becomes exactly 0.
  flat[2][2] = 0.0f;
  glm::mat4 undefined = k_sliceProjection;
  // NaN makes the determinant NaN, and a comparison with 0 is then false. That is why this case
  // stands beside the flat one.
  undefined[1][1] = nan;
  const struct {
    const char* name;
    glm::mat4 view, projection;
  } cases[] = {{"zero view", glm::mat4(0.0f), k_sliceProjection},
               {"flat projection", k_sliceView, flat},
               {"NaN in the projection", k_sliceView, undefined}};
  // ExpectRefused paints the target grey again each time, so a cleared target from the case before
  // cannot help the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(*m_driver, m_renderer, c.view, c.projection, "cannot be inverted");
  }
}

// The volume's last view decides which bricks stream, not which bricks a
// slice draws: a slab the volume view never saw is drawn whole.
TEST_F(OctreeSliceCasterTest, ASlabOutsideTheLastVolumeViewIsDrawn) {
  Open(1);
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  // A volume view from inside the -x half looking away from the volume
  // (drawing changes no brick in the cache; only Update does).
  m_camera.SetEye(glm::vec3(-0.8f, 0.0f, 0.0f));
  // From x = -0.8 towards smaller x: most of the volume, and with it most of the slab checked
  // below, lies behind the camera.
  m_camera.LookAt(glm::vec3(-5.0f, 0.0f, 0.0f));
  m_camera.Update();
  Draw();
  ExpectSlicesMatch({{"along z", {0.0f, 0.0f, 2.0f}, {0, 1, 0}, 1.0f, 1.9f, 2.1f}}, 80.0f, "leaves");
}

// A 128^3 project of two 8-bit channels in 32^3 leaves (the levels above
// hold zeros): the first rises along x, the second falls along z, so that a
// channel sampled at another's place or point shows. Gives the .vxg path.
std::string OpenTwoChannelProject(const std::filesystem::path& folder, ProjectIO::Project& opened) {
  const glm::ivec3 brick(32);
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::TwoChannels);
  std::filesystem::create_directories(folder);
  {
    // The inner block ends the writing project's life before the same folder is opened for
    // reading.
    ProjectIO::Project project = ProjectIO::CreateProject(folder, "octree");
    project.SetUnpaddedImageDimensions(brick * 4);
    project.Init(ProjectIO::UINT8, ProjectIO::TwoChannels, brick, 1, 2);
    // 1 + 8 + 64 nodes; those from 9 on are the 64 leaves.
    for (int node = 0; node < 73; ++node) {
      Raster raster = Raster::ConstructEmpty(type, brick);
      // The row length is rounded up to a multiple of four bytes: 32 voxels of two bytes make 64,
      // which stays 64 for this brick size.
      const std::size_t row = (static_cast<std::size_t>(brick.x) * 2 + 3) / 4 * 4;
      std::uint8_t* bytes = raster.GetData();
      if (node >= 9) {
        const glm::ivec3 corner = BrickIndexToCoordinates(node, 8, 2) * brick;
        for (int z = 0; z < brick.z; ++z)
          for (int y = 0; y < brick.y; ++y)
            for (int x = 0; x < brick.x; ++x) {
              std::uint8_t* at = bytes + (static_cast<std::size_t>(z) * brick.y + y) * row + 2 * x;
              // The largest voxel coordinate is 96 + 31 = 127, so this channel rises to 254 and
              // the other falls from 255 to 1. Neither wraps around in its byte.
              at[0] = static_cast<std::uint8_t>(2 * (corner.x + x));
              at[1] = static_cast<std::uint8_t>(255 - 2 * (corner.z + z));
            }
      }
      // The size is read while the raster still owns its data; the next line moves it away.
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      project.AddBlock(std::move(raster), 0, node, std::move(reservation), true);
    }
    project.FinilizeConversion();
    project.Close();
  }
  opened = ProjectIO::OpenProject(folder / "octree");
  return (folder / "octree" / "octree.vxg").string();
}

TEST_F(OctreeSliceCasterTest, ColourSlabsKeepEachChannelsMaximum) {
  // Set before the driver uploads any brick, since a brick keeps the filtering it was uploaded
  // with.
  ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  const std::string vxg = OpenTwoChannelProject(m_dir / "two", m_project);
  m_driver = std::make_unique<OctreeDriver>();
  // Open is bypassed, because the driver has to be given the two-channel project. The steps that
  // follow prepare it for Settle.
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);

  // The current render's per-channel sliders, at values the programs
  // receive unchanged or, for the logarithmic ones, as exp(value).
  RenderSchemes::Render* render = m_schemes->GetRender(0);
  // Different gains, contrasts and windows for the two channels, so that a swap of channels
  // changes the picture. The last components stay neutral, as the project has no third or fourth
  // channel.
  render->GetVec3Uniform("Brightness")->value = glm::log(glm::vec3(0.9f, 0.7f, 1.0f));
  render->GetFloatUniform("Brightness  Ch. 4")->value = 0.0f;
  render->GetVec4Uniform("Contrast")->value = glm::vec4(1.2f, 0.9f, 1.0f, 1.0f);
  render->GetVec4Uniform("RGBA Window Low")->value = glm::vec4(0.05f, 0.1f, 0.0f, 0.0f);
  render->GetVec4Uniform("RGBA Window High")->value = glm::vec4(0.9f, 0.8f, 1.0f, 1.0f);
  const auto list = [](const glm::vec4& v) {
    char text[128];
    std::snprintf(text, sizeof text, "[%.9g,%.9g,%.9g,%.9g]", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z), static_cast<double>(v.w));
    return std::string(text);
  };
  // Builds the caster's description from what the sliders would send at the moment of the call, so
  // it must be called after they are set. Thresholds are left at their defaults and read the same
  // way.
  const auto channels = [&](bool brightness) {
    const glm::vec4 gains =
        brightness ? glm::vec4(render->GetVec3Uniform("Brightness")->GetShaderValue(),
                               render->GetFloatUniform("Brightness  Ch. 4")->GetShaderValue())
                   : glm::vec4(1.0f);
    // The master brightness of 0.8 has to equal the one given to the "along y" case below, since
    // that is what the single slider is set to for its slice.
    return ",\"channels\":{\"vxg\":\"" + vxg + "\",\"brightness\":" + list(gains) +
           ",\"contrast\":" + list(render->GetVec4Uniform("Contrast")->GetShaderValue()) +
           ",\"windowLow\":" + list(render->GetVec4Uniform("RGBA Window Low")->GetShaderValue()) +
           ",\"windowHigh\":" + list(render->GetVec4Uniform("RGBA Window High")->GetShaderValue()) +
           ",\"thresholdLow\":" + list(render->GetVec4Uniform("RGBA Threshold Low")->GetShaderValue()) +
           ",\"thresholdHigh\":" + list(render->GetVec4Uniform("RGBA Threshold High")->GetShaderValue()) +
           ",\"master\":{\"brightness\":" + std::to_string(brightness ? 0.8f : 1.0f) +
           ",\"contrast\":1,\"window\":[0,1],\"threshold\":[0,1]}}";
  };
  SliceCase along{"along y", {0.0f, 2.0f, 0.0f}, {0, 0, 1}, 1.0f, 1.9f, 2.1f, false, 0.8f, channels(true)};
  // Keeps the default brightness of 1, so it is drawn without brightness; channels(false) matches
  // that with gains of 1.
  SliceCase oblique{"oblique", glm::normalize(glm::vec3(0.7f, 0.5f, 0.9f)) * 2.0f, {0, 1, 0}, 1.3f, 1.95f, 2.05f};
  oblique.channels = channels(false);
  // The whole window: the per-channel windows work within it.
  ExpectSlicesMatch({along, oblique}, 65535.0f, "leaves");
}

TEST_F(OctreeSliceCasterTest, SlabsThroughAGradientEqualTheCaster) {
  // Bricks take their filtering when they are uploaded.
  ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  const std::string vxg = OpenRootGradientProject();
  Settle();
  const glm::vec3 oblique = glm::normalize(glm::vec3(-0.6f, 0.8f, 0.5f)) * 2.0f;
  // The slabs are 0.1 and 0.04 thick and pass through the centre. The caster reads the voxels from
  // the project file whose path was returned above.
  ExpectSlicesMatch({{"along y", {0.0f, 2.0f, 0.0f}, {0, 0, 1}, 1.0f, 1.95f, 2.05f},
                     {"oblique", oblique, {0, 0, 1}, 1.4f, 1.98f, 2.02f}},
                    90.0f, vxg);
}

// The three patches of a project in the scene: each patch target holds the
// caster's slice of its plane, and the project's data slices hold the three
// squares with those targets' textures, frame after frame.
TEST_F(OctreeSliceCasterTest, EachPatchTargetHoldsTheSliceOfItsPlane) {
  // These two are locals, while the driver that is given pointers to them is a member of the
  // fixture and would outlive them. The last two lines of the test undo that.
  TestSupport::SessionCore core;
  VoxelProject project(&core);
  project.Init();
  core.SetProject(&project);
  m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &core, false, project.GetROIManager());
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  const glm::mat4 world = project.GetTransformation()->GetMatrix();
  // Compared exactly: the patch planes are placed with the project's matrix and the bricks with
  // the driver's, and the caster is handed both.
  ASSERT_EQ(world, m_transformation.GetMatrix()) << "the project and the driver place the volume alike";

  Case c;
  c.mode = "slice";
  Prepare(c);
  const glm::vec3 centre(0.2f, -0.1f, 0.3f);
  // Turned by 25 degrees about y, so that two of the three planes are not parallel to a face of
  // the volume and a transform left out would show.
  const glm::mat4 transform = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0, 1, 0));
  const float size = 1.5f;
  std::shared_ptr<DataSliceRenderer> slices = project.GetDataSliceRenderer();
  ASSERT_NE(slices, nullptr);
  // Enabled and not yet placed, the patches have no size: nothing to show.
  m_driver->EnableOrthogonalPatches(true);
  {
    TestSupport::LogCapture log;
    m_driver->RenderOrthogonalPatches();
    EXPECT_TRUE(slices->GetVertices().empty());
    // Patches without a size are skipped quietly: they must not be treated as a slice that was
    // refused.
    EXPECT_FALSE(log.Has("No slice rendered")) << log.Text();
  }
  m_driver->SetOrthogonalPatches(centre, transform, size);
  // Two frames, each starting from a reset, must end with the nine vertices of one frame. Eighteen
  // would mean that slices pile up.
  for (int frame = 0; frame < 2; ++frame) {
    // As the shell's drawing does before each frame's slices.
    project.ResetDataSliceRenderer();
    m_driver->RenderOrthogonalPatches();
  }

  // Three vertices for each of the three patches, with one record for each vertex: patch i owns
  // entries 3i to 3i + 2.
  ASSERT_EQ(slices->GetVertices().size(), 9u);
  ASSERT_EQ(slices->GetRecords().size(), 9u);
  std::string arguments;
  m_size = 512;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    VF::FBO& target = m_driver->GetPatchTarget(i);
    for (int k = 0; k < 3; ++k) {
      const SliceDrawRecord& record = slices->GetRecords()[static_cast<std::size_t>(3 * i + k)];
      EXPECT_EQ(record.index, 3 * i + k);
      // All three records of a patch must name that patch's own texture; a target shared by the
      // patches would leave them showing the same picture.
      EXPECT_EQ(record.texture, target.m_colorTexture);
    }
    const std::vector<std::uint8_t> pixels = ReadTarget(target);
    // The caster gets the centre, size, index and matrices and works out the view of the plane by
    // itself, so the driver's own patch cameras are tested too.
    c.extra = ",\"slice\":{\"patch\":{\"centre\":[" + std::to_string(centre.x) + "," + std::to_string(centre.y) +
              "," + std::to_string(centre.z) + "],\"size\":" + std::to_string(size) +
              ",\"index\":" + std::to_string(i) + ",\"transform\":" + Matrix(transform) +
              ",\"world\":" + Matrix(world) + "},\"model\":" + Matrix(m_transformation.GetMatrix()) + "}";
    arguments += WriteCase(c, pixels, "patch" + std::to_string(i));
  }
  std::istringstream verdicts(RunCaster(arguments));
  for (int i = 0; i < 3; ++i) {
    std::string verdict;
    std::getline(verdicts, verdict);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << "patch " << i << ": " << verdict;
  }
  // The squares' first corners: the patch's corner at (-c0, +c2) half
  // sizes from the centre, placed in the world.
  const glm::mat4 quarterZ(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
  const glm::mat4 quarterX(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 0, 1));
  const glm::mat4 rotations[3] = {glm::mat4(1.0f), quarterZ, quarterX};
  for (int i = 0; i < 3; ++i) {
    // Columns 0 and 2 of the product span the patch and column 1 is its normal. They have unit
    // length, as only rotations are multiplied.
    const glm::mat4 m = transform * rotations[i];
    // With no rotation, patch 0 would have its corner at (0.2 - 0.75, -0.1, 0.3 + 0.75) = (-0.55,
    // -0.1, 1.05) before the world matrix is applied.
    const glm::vec3 corner = glm::vec3(world * glm::vec4(centre - 0.5f * size * glm::vec3(m[0]) +
                                                         0.5f * size * glm::vec3(m[2]), 1.0f));
    const SliceVertex& v = slices->GetVertices()[static_cast<std::size_t>(3 * i)];
    EXPECT_NEAR(glm::distance(glm::vec3(v.position[0], v.position[1], v.position[2]), corner), 0.0f, 1e-5f) << i;
  }
  // The driver goes while the core and project it points to still exist. The core then lets go of
  // the project, which is destroyed before it because it was declared later.
  m_driver.reset();
  core.SetProject(nullptr);
}

}  // namespace
