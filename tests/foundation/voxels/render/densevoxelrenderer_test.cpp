// The dense voxel renderer on a real context: blend table, clip planes,
// target sizes, the uniforms of a volume pass, and the GL state that a
// render or slice cycle must hand back unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "support/dataarchive.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// The folders are set before the assertion, so they are in place whatever the mount returned.
// ASSERT_TRUE needs a function returning void and ends only this helper, not the SetUp that calls
// it.
void MountDataVf() {
  const bool mounted = TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF);
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  ASSERT_TRUE(mounted) << "cannot mount " << VOXMIRA_DATA_VF;
}

// The GL state that a target cycle may touch.
struct GlState {
  GLint drawFramebuffer = 0;
  std::array<GLint, 4> viewport{};
  GLboolean depthWrite = GL_TRUE;
  GLint depthFunction = 0;
  bool depthTest = false;
  bool cullFace = false;
  bool sRGB = false;
  bool blend = false;
  // Holds the RGB and alpha equations first, then source and destination for RGB, then source and
  // destination for alpha, in the order of blendQueries.
  std::array<GLint, 6> blendFunctions{};
  GLint activeTexture = 0;
  GLint program = 0;

  // Takes the snapshot with queries alone and changes no state, so it can be called in the middle
  // of a cycle. The active texture unit is recorded, but not what is bound to the units.
  static GlState Read() {
    GlState s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrite);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    s.sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
    s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    // RGB and alpha are queried separately because GL stores them separately; a restore that wrote
    // one value to both would otherwise pass unnoticed.
    const GLenum blendQueries[] = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_BLEND_SRC_RGB,
                                   GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,      GL_BLEND_DST_ALPHA};
    for (int i = 0; i < 6; ++i) glGetIntegerv(blendQueries[i], &s.blendFunctions[static_cast<std::size_t>(i)]);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    return s;
  }
};

// Compares field by field with EXPECT rather than ASSERT, so one run reports all the state that a
// cycle failed to hand back.
void ExpectSame(const GlState& before, const GlState& after) {
  EXPECT_EQ(after.drawFramebuffer, before.drawFramebuffer);
  EXPECT_EQ(after.viewport, before.viewport);
  EXPECT_EQ(after.depthWrite, before.depthWrite);
  EXPECT_EQ(after.depthFunction, before.depthFunction);
  EXPECT_EQ(after.depthTest, before.depthTest);
  EXPECT_EQ(after.cullFace, before.cullFace);
  EXPECT_EQ(after.sRGB, before.sRGB);
  EXPECT_EQ(after.blend, before.blend);
  EXPECT_EQ(after.blendFunctions, before.blendFunctions);
  EXPECT_EQ(after.activeTexture, before.activeTexture);
  EXPECT_EQ(after.program, before.program);
}

// The scene the volume is drawn over: colour and a depth texture, the
// depth texture also bound on unit 4 as the renderer expects.
class Scene {
 public:
  // Leaves its framebuffer bound and unit 0 active, so a test can start a cycle directly after
  // constructing a Scene.
  Scene() {
    glGenFramebuffers(1, &m_framebuffer);
    glGenTextures(1, &m_colour);
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_size, k_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &m_depth);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, k_size, k_size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    // The default minifying filter reads mipmaps. This texture has a single level and would be
    // incomplete when sampled, so both filters are set to nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
    // Binding goes to the active unit, so unit 4 is selected first and unit 0 is selected again
    // afterwards; later binds would otherwise replace the depth texture.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glActiveTexture(GL_TEXTURE0);
  }
  // Needs the GL context to be current still. The framebuffer is released before the textures
  // attached to it are deleted.
  ~Scene() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_colour);
    glDeleteTextures(1, &m_depth);
  }
  // Asks about the framebuffer bound at the moment, not about m_framebuffer, so it is meaningful
  // only while this scene is bound, as it is straight after construction.
  bool Complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
  GLuint Framebuffer() const { return m_framebuffer; }
  static constexpr int k_size = 64;

 private:
  GLuint m_framebuffer = 0;
  GLuint m_colour = 0;
  GLuint m_depth = 0;
};

// The eye lies off the axes and the target off the origin, so the view has both a rotation and a
// translation, and a matrix confused with its inverse or transpose gives different numbers.
VF::Camera TestCamera() {
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.25f);
  camera.SetClipPlanes(0.1f, 50.0f);
  camera.SetEye(glm::vec3(0.5f, 1.0f, 4.0f));
  camera.LookAt(glm::vec3(0.0f, 0.2f, 0.0f));
  camera.Update();
  return camera;
}

// Every uniform of a volume pass, kept active by the output.
const char* const k_volumeVertex = R"(#version 450
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }
)";
// A linker may drop a uniform that does not affect an output, and its location would then be -1.
// Everything is therefore summed into fragColor, with the loop keeping all ten planes in use. The
// 2D, 3D and unsigned samplers also need different texture units, or GL refuses the draw call.
const char* const k_volumeFragment = R"(#version 450
uniform mat4 u_cameraTransform, u_View, u_colorMatrix, u_roiITransform, u_maskSampleTransform, u_IWVP, u_W, u_IW;
uniform sampler3D u_voxels, u_voxelsG;
uniform sampler2D u_noise, u_texture, u_depth, u_colormap, u_maskColors;
uniform usampler3D u_mask;
uniform vec3 u_map, u_headPosition;
uniform float u_maskBlank, u_scale, u_headClippingRadius;
uniform uint u_showMaskedVoxels, u_showInvisiblyMaskedVoxels, u_showUnmaskedVoxels, u_showMaskLayer;
uniform int u_distanceFade, u_planeSize;
uniform vec4 u_planeList[10];
uniform vec2 u_zRange, u_noise_vec2;
in vec2 v_uv;
out vec4 fragColor;
void main() {
  mat4 m = u_cameraTransform + u_View + u_colorMatrix + u_roiITransform + u_maskSampleTransform + u_IWVP + u_W + u_IW;
  vec4 t = texture(u_voxels, vec3(v_uv, 0)) + texture(u_voxelsG, vec3(v_uv, 0)) + texture(u_noise, v_uv) +
           texture(u_texture, v_uv) + texture(u_depth, v_uv) + texture(u_colormap, v_uv) +
           texture(u_maskColors, v_uv) + vec4(texture(u_mask, vec3(v_uv, 0)));
  float s = u_maskBlank + u_scale + u_headClippingRadius + float(u_showMaskedVoxels + u_showInvisiblyMaskedVoxels +
            u_showUnmaskedVoxels + u_showMaskLayer) + float(u_distanceFade + u_planeSize) + u_zRange.x + u_zRange.y +
            u_noise_vec2.x + u_noise_vec2.y + u_map.x + u_headPosition.y;
  for (int i = 0; i < 10; ++i) s += u_planeList[i].w;
  fragColor = m[0] + t + vec4(s) * 1e-9;
}
)";

class DenseVoxelRendererTest : public TestSupport::GlTest {
 protected:
  // The base SetUp comes first because the steps after it rely on its context. The configuration
  // is shared by the whole process and the uniform test switches two of these values off, so they
  // are written again before every test of this fixture.
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    MountDataVf();
    VF::Shader::ResetCurrentProgram();
    ConfigManager::m_variables.SetBool("distanceFade", true);
    ConfigManager::m_variables.SetBool("interpolateVoxels", true);
    ConfigManager::m_variables.SetBool("showThresholdedMasks", true);
    // The uniform test expects this 0.75 back in u_headClippingRadius, and the size test expects
    // the 96 below as the side of the foveated target. Change them together.
    ConfigManager::m_variables.SetFloat("headClippingRadius", 0.75f);
    ConfigManager::m_variables.SetInt("voxel_render_target_size", 96);
  }

  // Error-free GL calls are part of what the renderer promises.
  void ExpectNoGlError() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

GLint BlendQuery(GLenum query) {
  GLint value = 0;
  glGetIntegerv(query, &value);
  return value;
}

TEST_F(DenseVoxelRendererTest, BlendModesSetTheTableAndOthersLeaveBlendingAlone) {
  struct Row {
    int mode;
    bool enabled;
    GLint equation;
    GLint source;
    GLint destination;
  };
  const Row rows[] = {{1, true, GL_MAX, GL_ONE, GL_ONE},
                      {2, true, GL_FUNC_ADD, GL_ONE, GL_ONE},
                      {3, true, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                      {4, true, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
  for (const Row& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    // The starting equation and functions occur in none of the rows, so a mode that forgot to set
    // one of them would be caught.
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_SUBTRACT);
    glBlendFunc(GL_ZERO, GL_DST_COLOR);
    DenseVoxelRenderer::ApplyBlendMode(row.mode);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    // RGB and alpha are both checked: every mode in the table must use the same equation and
    // functions for the two.
    EXPECT_EQ(BlendQuery(GL_BLEND_EQUATION_RGB), row.equation);
    EXPECT_EQ(BlendQuery(GL_BLEND_EQUATION_ALPHA), row.equation);
    EXPECT_EQ(BlendQuery(GL_BLEND_SRC_RGB), row.source);
    EXPECT_EQ(BlendQuery(GL_BLEND_SRC_ALPHA), row.source);
    EXPECT_EQ(BlendQuery(GL_BLEND_DST_RGB), row.destination);
    EXPECT_EQ(BlendQuery(GL_BLEND_DST_ALPHA), row.destination);
  }
  // Mode 0 switches blending off, and since the last row left it on, the change is visible here.
  DenseVoxelRenderer::ApplyBlendMode(0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);

  for (int other : {-1, 5, 42}) {
    SCOPED_TRACE("mode " + std::to_string(other));
    // Blending is switched on with values outside the table, so both a stray disable and a fall
    // back to one of the known modes would show.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glBlendFunc(GL_DST_ALPHA, GL_SRC_COLOR);
    const GlState before = GlState::Read();
    DenseVoxelRenderer::ApplyBlendMode(other);
    const GlState after = GlState::Read();
    EXPECT_TRUE(after.blend);
    EXPECT_EQ(after.blendFunctions, before.blendFunctions);
  }
  // Puts back GL's initial blend state, since this test changed it directly rather than through a
  // cycle that restores it.
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
}

// Uses a plain TEST without the fixture and does not call Init: the plane list is ordinary data of
// the renderer.
TEST(DenseVoxelRendererPlanes, SetClipPlaneFollowsTheCountRules) {
  DenseVoxelRenderer renderer;
  EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
  // Slot 0 holds a non-zero plane from the start although the count is 0, so the contents of a
  // slot do not tell whether it is in use.
  EXPECT_EQ(renderer.GetClipPlane(0), glm::vec4(0.0f, 0.0f, -1.0f, 1000000.0f));
  for (int i = 1; i < DenseVoxelRenderer::k_clipPlaneSlots; ++i) EXPECT_EQ(renderer.GetClipPlane(i), glm::vec4(0.0f));

  const glm::vec4 p(1.0f, 0.0f, 0.0f, 0.5f);
  // Indices below 0 or from 10 upwards are ignored. The value 10 is the first one past the last
  // slot.
  renderer.SetClipPlane(12, p);
  renderer.SetClipPlane(-1, p);
  renderer.SetClipPlane(10, p);
  EXPECT_EQ(renderer.GetClipPlaneCount(), 0);

  renderer.SetClipPlane(0, p);
  renderer.SetClipPlane(1, p);
  EXPECT_EQ(renderer.GetClipPlaneCount(), 2);
  // The count becomes the highest index set plus one: slot 4 gives 5, though slots 2 and 3 are
  // still zero.
  renderer.SetClipPlane(4, p);
  EXPECT_EQ(renderer.GetClipPlaneCount(), 5);
  EXPECT_EQ(renderer.GetClipPlane(4), p);
  // Zeroing the last used slot lowers the count by one; so does zeroing any
  // slot below the count, and a non-zero plane below the count keeps it.
  renderer.SetClipPlane(4, glm::vec4(0.0f));
  EXPECT_EQ(renderer.GetClipPlaneCount(), 4);
  // The count is not a tally of non-zero planes. Only slot 0 is still non-zero at this point, yet
  // the count goes from 4 to 3.
  renderer.SetClipPlane(1, glm::vec4(0.0f));
  EXPECT_EQ(renderer.GetClipPlaneCount(), 3);
  // Slot 2 is the last one below the count of 3, so setting it changes the plane but not the
  // count.
  renderer.SetClipPlane(2, p);
  EXPECT_EQ(renderer.GetClipPlaneCount(), 3);
  // A zero plane beyond the count still raises it.
  renderer.SetClipPlane(6, glm::vec4(0.0f));
  EXPECT_EQ(renderer.GetClipPlaneCount(), 7);

  // Clearing resets the count alone; slot 2 still returns the plane stored a few steps earlier.
  renderer.ClearClipPlanes();
  EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
  EXPECT_EQ(renderer.GetClipPlane(2), p);
}

// A colour matrix with NaN or an infinity would spread through every pixel
// of a colour-channel picture: it is refused and the previous one stays.
TEST(DenseVoxelRendererColourMatrix, NonFiniteMatricesAreRefusedAndThePreviousOneStays) {
  DenseVoxelRenderer renderer;
  glm::mat4 swap(0.0f);
  // This matrix exchanges the first two channels. It differs from the identity, so a refusal that
  // reset the matrix instead of keeping it would fail the comparison below.
  swap[0][1] = swap[1][0] = swap[2][2] = swap[3][3] = 1.0f;
  EXPECT_TRUE(renderer.SetColorMatrix(swap));
  for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    // The elements are m[0][0], m[1][2] and m[3][3]: the first, one in the middle and the last, so
    // a check of the diagonal or of the first column alone is not enough.
    for (const int element : {0, 6, 15}) {
      glm::mat4 m(1.0f);
      m[element / 4][element % 4] = bad;
      // A new capture for every bad matrix means each refusal must write its own message; one left
      // from an earlier round cannot satisfy the check.
      TestSupport::LogCapture log;
      EXPECT_FALSE(renderer.SetColorMatrix(m));
      EXPECT_EQ(renderer.GetColorMatrix(), swap);
      EXPECT_TRUE(log.Has("colour matrix")) << log.Text();
    }
  }
}

TEST(DenseVoxelRendererMaskBrick, SizeIsRaisedToMultiplesOfFour) {
  DenseVoxelRenderer renderer;
  // Each axis is rounded by itself: 16 is already a multiple and stays, 17 becomes 20 and 3
  // becomes 4.
  renderer.SetMaskBrickSize(glm::ivec3(16, 17, 3));
  EXPECT_EQ(renderer.GetMaskBrickSize(), glm::ivec3(16, 20, 4));
  renderer.SetMaskBrickSize(glm::ivec3(1, 4, 8));
  EXPECT_EQ(renderer.GetMaskBrickSize(), glm::ivec3(4, 4, 8));
}

TEST_F(DenseVoxelRendererTest, InitBuildsTheGridAndLoadsEveryProgram) {
  // The capture is created before the renderer, so errors logged during construction count as well
  // as those from Init.
  TestSupport::LogCapture log;
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  ExpectNoGlError();
  EXPECT_EQ(renderer.GetGridIndexCount(), 58806);
  int width = 0;
  int height = 0;
  renderer.GetRenderTarget().GetSize(width, height);
  // The target has this size before any cycle has run. The configured 96 does not show yet,
  // because a cycle sets the size when it begins.
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  for (VF::Shader* shader : {renderer.GetMaskShader(), renderer.GetCountShader(), renderer.GetHistogramShader(),
                             renderer.GetColocalShader(), renderer.GetIntenVsDisShader(), renderer.GetDilateShader(),
                             renderer.GetMaskOctreeShader()}) {
    ASSERT_NE(shader, nullptr);
    GLint linked = GL_FALSE;
    // The link status is asked from GL itself, so a shader object that exists but whose program
    // failed to link is still caught.
    glGetProgramiv(shader->GetProgram(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << shader->GetName();
  }
  EXPECT_EQ(renderer.GetMaskShader()->GetName(), "Mask");
  EXPECT_EQ(renderer.GetDilateShader()->GetName(), "Dilate");
  EXPECT_FALSE(log.Has("E: ")) << log.Text();
}

TEST_F(DenseVoxelRendererTest, RefusedGridSizesAreLoggedAndDrawNothing) {
  // The first two sizes have no cell in one direction. The third has 300 * 300 = 90000 vertices,
  // more than the 65536 that 16-bit indices can address.
  for (auto size : {std::array<short, 2>{1, 100}, std::array<short, 2>{100, 1}, std::array<short, 2>{300, 300}}) {
    TestSupport::LogCapture log;
    DenseVoxelRenderer renderer;
    renderer.Init(size[0], size[1]);
    EXPECT_EQ(renderer.GetGridIndexCount(), 0);
    EXPECT_TRUE(log.Has("E: The volume grid of")) << log.Text();
    Scene scene;
    glViewport(0, 0, Scene::k_size, Scene::k_size);
    // A full cycle must still run without a GL error when there are no indices, so callers need
    // not check whether Init accepted the size.
    renderer.BeginRenderTarget(TestCamera(), false, glm::ivec2(0, 0));
    renderer.BlitToScreen();
    ExpectNoGlError();
  }
}

TEST_F(DenseVoxelRendererTest, TargetSizesFollowViewportRequestAndFoveation) {
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  Scene scene;
  ASSERT_TRUE(scene.Complete());
  struct Case {
    bool foveated;
    glm::ivec2 requested;
    glm::ivec2 expected;
  };
  // Without foveation a request of zero takes the viewport size, 40 x 30, and any other request is
  // used as it is. With foveation the target is a square of the configured 96, whatever was
  // requested.
  const Case cases[] = {{false, {0, 0}, {40, 30}}, {false, {64, 32}, {64, 32}}, {true, {64, 32}, {96, 96}},
                        {true, {0, 0}, {96, 96}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("foveated " + std::to_string(c.foveated) + " requested " + std::to_string(c.requested.x));
    renderer.SetFoveated(c.foveated);
    // The size 40 x 30 equals neither the request nor the configured side, so the result shows
    // which source was used. The offset must not enter the size.
    glViewport(3, 5, 40, 30);
    renderer.BeginRenderTarget(TestCamera(), false, c.requested);
    int width = 0;
    int height = 0;
    renderer.GetRenderTarget().GetSize(width, height);
    EXPECT_EQ(glm::ivec2(width, height), c.expected);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(glm::ivec2(viewport[2], viewport[3]), c.expected);
    // The distance target is on unit 4, at the same size.
    glActiveTexture(GL_TEXTURE4);
    // The binding query answers for the active unit, which is why unit 4 is selected first. The
    // level sizes are then read by texture name and need no binding.
    GLint distance = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &distance);
    GLint distanceWidth = 0;
    GLint distanceHeight = 0;
    glGetTextureLevelParameteriv(static_cast<GLuint>(distance), 0, GL_TEXTURE_WIDTH, &distanceWidth);
    glGetTextureLevelParameteriv(static_cast<GLuint>(distance), 0, GL_TEXTURE_HEIGHT, &distanceHeight);
    EXPECT_EQ(glm::ivec2(distanceWidth, distanceHeight), c.expected);
    // Ends the render cycle before the slice cycle begins, since both use the same render target.
    renderer.BlitToScreen();

    // Set again so that the slice cycle meets the same viewport as the render cycle did and must
    // arrive at the same size.
    glViewport(3, 5, 40, 30);
    renderer.BeginSliceTarget(c.requested);
    renderer.GetRenderTarget().GetSize(width, height);
    EXPECT_EQ(glm::ivec2(width, height), c.expected);
    renderer.EndSliceTarget();
    ExpectNoGlError();
    // Empties unit 4 for the next case, so a distance texture found there must have been bound by
    // that case's own cycle.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
}

// Starting states that the cycles must hand back: the depth test on and off,
// culling, blending with its functions, sRGB writes, odd depth settings.
struct StartState {
  bool depthTest;
  bool cull;
  bool blend;
  bool sRGB;
  GLboolean depthWrite;
  GLenum depthFunction;
  GLenum activeTexture;
};

// Sets the blend equation and functions even when blending is off, because a cycle must hand them
// back in that case too.
void Apply(const StartState& s) {
  s.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  s.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
  s.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  s.sRGB ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB);
  // RGB and alpha get different equations and different functions, so a restore through the
  // non-separate calls would lose the alpha values and fail.
  glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MIN);
  glBlendFuncSeparate(GL_SRC_COLOR, GL_DST_ALPHA, GL_ONE, GL_ZERO);
  glDepthMask(s.depthWrite);
  glDepthFunc(s.depthFunction);
  glActiveTexture(s.activeTexture);
  glViewport(2, 4, 50, 40);
}

// Each on/off setting occurs with both values across the three rows, so a cycle that restored a
// fixed value instead of the one it found fails in at least one row. The depth functions and
// texture units all differ.
const StartState k_startStates[] = {
    {false, false, false, false, GL_TRUE, GL_LESS, GL_TEXTURE0},
    {true, true, true, true, GL_FALSE, GL_GEQUAL, GL_TEXTURE2},
    {false, true, false, true, GL_TRUE, GL_ALWAYS, GL_TEXTURE9},
};

TEST_F(DenseVoxelRendererTest, RenderCycleHandsBackTheStateItFound) {
  DenseVoxelRenderer renderer;
  renderer.Init(20, 20);
  Scene scene;
  ASSERT_TRUE(scene.Complete());
  VF::Shader volume;
  volume.Build("", "volume", k_volumeVertex, k_volumeFragment, nullptr);
  for (bool foveated : {false, true}) {
    for (const StartState& start : k_startStates) {
      SCOPED_TRACE("depth test " + std::to_string(start.depthTest) + ", foveated " + std::to_string(foveated));
      renderer.SetFoveated(foveated);
      // The blend flag doubles as the preview switch, so the cycle is tested with the preview on
      // in the second row and off in the other two.
      renderer.SetMaskOctreePreview(start.blend);
      glBindFramebuffer(GL_FRAMEBUFFER, scene.Framebuffer());
      Apply(start);
      // Makes program 0 part of the snapshot, which the checks inside and after the cycle compare
      // against.
      glUseProgram(0);
      const GlState before = GlState::Read();
      renderer.BeginRenderTarget(TestCamera(), false, glm::ivec2(0, 0));
      // Inside the cycle: the colour target is bound, the depth test and
      // culling are off, the target blend mode (0) is applied.
      EXPECT_NE(GlState::Read().drawFramebuffer, before.drawFramebuffer);
      EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
      EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
      EXPECT_FALSE(glIsEnabled(GL_BLEND));
      EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
      EXPECT_EQ(GlState::Read().program, 0);
      // The program is made current before the pass, as in the uniform test; DrawVolumePass gets
      // the shader but the caller selects it.
      volume.Use();
      renderer.DrawVolumePass(TestCamera(), volume, glm::vec3(0.0f));
      // The test removes the program it selected itself, so that the comparison after the blit
      // covers only what the cycle did. The reset follows the raw GL call because that call goes
      // past the shader class.
      glUseProgram(0);
      VF::Shader::ResetCurrentProgram();
      renderer.BlitToScreen();
      ExpectSame(before, GlState::Read());
      ExpectNoGlError();

      // Applies the row once more and takes a new snapshot, so the slice cycle is judged by itself
      // and not by what the render cycle left.
      Apply(start);
      const GlState beforeSlice = GlState::Read();
      renderer.BeginSliceTarget(glm::ivec2(32, 32));
      EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
      EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
      renderer.EndSliceTarget();
      ExpectSame(beforeSlice, GlState::Read());
      ExpectNoGlError();
    }
  }
}

// The targets are cleared to values of their own; the caller's clear values
// come back, or the scene's next clear would set its depth to 0 and the
// volume, whose rays end at the scene's depth, would draw nothing there.
TEST_F(DenseVoxelRendererTest, RenderAndSliceCyclesGiveBackTheClearValues) {
  DenseVoxelRenderer renderer;
  renderer.Init(20, 20);
  Scene scene;
  ASSERT_TRUE(scene.Complete());
  // The colour and stencil values differ from GL's initial zeros, so a reset to the defaults is
  // noticed. The colours are exact binary fractions, which allows the exact comparison in
  // expectClear.
  const auto setClear = [] {
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClearDepth(1.0);
    glClearStencil(3);
  };
  const auto expectClear = [] {
    // The variables start at values other than the expected ones, so a query that wrote nothing
    // cannot pass, except where the following checks already fail on another component.
    GLfloat colour[4] = {0, 0, 0, 0};
    GLfloat depth = 0.0f;
    GLint stencil = 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 0.75f);
    EXPECT_EQ(colour[3], 1.0f);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 3);
  };
  glBindFramebuffer(GL_FRAMEBUFFER, scene.Framebuffer());
  setClear();
  renderer.BeginRenderTarget(TestCamera(), false, glm::ivec2(0, 0));
  renderer.BlitToScreen();
  expectClear();
  // The slice cycle starts from the values that the render cycle handed back; setClear is not
  // called again, so both cycles are checked in sequence.
  renderer.BeginSliceTarget(glm::ivec2(32, 32));
  renderer.EndSliceTarget();
  expectClear();
  ExpectNoGlError();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(DenseVoxelRendererTest, VolumePassSetsEveryUniform) {
  DenseVoxelRenderer renderer;
  renderer.Init(10, 10);
  VF::Shader volume;
  volume.Build("", "volume", k_volumeVertex, k_volumeFragment, nullptr);
  const GLuint program = volume.GetProgram();
  // Stops early if the array was dropped from the program, because the plane checks further down
  // would then read nothing useful.
  ASSERT_NE(volume.GetUniform("u_planeList[0]").location, -1);

  // The scale is applied first, then the translation. The three axis scales differ, so axes that
  // are exchanged or a missing inverse give other numbers.
  const glm::mat4 world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 1.5f)),
                                     glm::vec3(2.0f, 3.0f, 4.0f));
  const glm::mat4 inverseWorld = glm::inverse(world);
  // The inverse is the first argument and the world matrix the second. Both have the same type, so
  // the compiler does not notice if they are exchanged.
  renderer.SetWorldTransform(inverseWorld, world);
  renderer.SetMapScale(glm::vec3(0.5f, 1.0f, 2.0f));
  renderer.SetZRange(glm::vec2(0.25f, 0.75f));
  // Sixteen different values, given column by column, make a transposed upload visible.
  const glm::mat4 colour = glm::mat4(glm::vec4(1, 2, 3, 4), glm::vec4(5, 6, 7, 8), glm::vec4(9, 10, 11, 12),
                                     glm::vec4(13, 14, 15, 16));
  renderer.SetColorMatrix(colour);
  const glm::mat4 maskSample = glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 8.0f, 9.0f));
  renderer.SetMaskSampleTransform(maskSample);
  renderer.SetShowMaskedVoxels(false);
  renderer.SetShowUnmaskedVoxels(true);
  renderer.SetShowInvisiblyMaskedVoxels(false);
  renderer.SetShowMaskColors(true);
  renderer.SetClipPlane(2, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  const glm::vec3 head(1.0f, 2.0f, 3.0f);
  const VF::Camera camera = TestCamera();

  volume.Use();
  renderer.DrawVolumePass(camera, volume, head);
  ExpectNoGlError();

  // GL returns the sixteen floats column by column, which is also how glm stores them, so no
  // transposition is needed.
  const auto mat = [&](const char* name) {
    glm::mat4 m(0.0f);
    glGetUniformfv(program, volume.GetUniform(name).location, glm::value_ptr(m));
    return m;
  };
  // The tolerance grows with the expected value: an element of 16 may differ by 0.0016, while
  // those up to 1 may differ by 0.0001.
  const auto expectMat = [&](const char* name, const glm::mat4& want) {
    const glm::mat4 got = mat(name);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(got[c][r], want[c][r], 1e-4f * std::max(1.0f, std::fabs(want[c][r]))) << name << " [" << c << "]["
                                                                                            << r << "]";
      }
    }
  };
  // The start value is none of the expected ones, so a query that fails and writes nothing is not
  // mistaken for a result. Samplers are read this way too, as their value is the unit number.
  const auto integer = [&](const char* name) {
    GLint v = -99;
    glGetUniformiv(program, volume.GetUniform(name).location, &v);
    return v;
  };
  const auto unsignedInt = [&](const char* name) {
    GLuint v = 99;
    glGetUniformuiv(program, volume.GetUniform(name).location, &v);
    return v;
  };
  // The size limit passed to GL is in bytes, hence count * 4. The array holds four floats, so
  // count must not exceed 4.
  const auto floats = [&](const char* name, int count) {
    std::array<float, 4> v{};
    glGetnUniformfv(program, volume.GetUniform(name).location, count * 4, v.data());
    return v;
  };

  // The inverse view leads from camera to world space and the inverse world matrix from there into
  // the volume's own space; the order of the product matters.
  expectMat("u_cameraTransform", inverseWorld * camera.GetInverseView());
  expectMat("u_View", camera.GetView());
  expectMat("u_colorMatrix", colour);
  expectMat("u_roiITransform", glm::mat4(1.0f));
  expectMat("u_maskSampleTransform", maskSample);
  // Inverts the whole chain from the volume's space to clip space, so the shader can go from a
  // screen position back into the volume.
  expectMat("u_IWVP", glm::inverse(camera.GetProjection() * camera.GetView() * world));
  expectMat("u_W", world);
  expectMat("u_IW", inverseWorld);
  // The position in this list is the expected unit, so the order matters. u_depth is at unit 4,
  // where the scene's depth and the renderer's distance texture are bound.
  const char* samplers[] = {"u_voxels", "u_voxelsG", "u_noise", "u_texture",
                            "u_depth",  "u_colormap", "u_mask", "u_maskColors"};
  for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(integer(samplers[unit]), unit) << samplers[unit];
  const auto map = floats("u_map", 3);
  // The map scale arrives halved: 0.5, 1 and 2 become 0.25, 0.5 and 1.
  EXPECT_FLOAT_EQ(map[0], 0.25f);
  EXPECT_FLOAT_EQ(map[1], 0.5f);
  EXPECT_FLOAT_EQ(map[2], 1.0f);
  // EXPECT_FLOAT_EQ compares relative to the size of the values, so this tiny number is still told
  // apart from the 0 expected when showThresholdedMasks is off.
  EXPECT_FLOAT_EQ(floats("u_maskBlank", 1)[0], 1e-11f);
  EXPECT_EQ(unsignedInt("u_showMaskedVoxels"), 0u);
  EXPECT_EQ(unsignedInt("u_showInvisiblyMaskedVoxels"), 0u);
  EXPECT_EQ(unsignedInt("u_showUnmaskedVoxels"), 1u);
  EXPECT_EQ(unsignedInt("u_showMaskLayer"), 1u);
  EXPECT_EQ(integer("u_distanceFade"), 1);
  // Setting slot 2 made the count 3, which also takes in slot 0 with its initial plane and the
  // zero plane in slot 1.
  EXPECT_EQ(integer("u_planeSize"), 3);
  std::array<float, 40> planes{};
  // Reads 16 bytes, one vec4, because the location of element 0 returns that element alone. The
  // other planes are fetched through their own locations below.
  glGetnUniformfv(program, volume.GetUniform("u_planeList[0]").location, 16, planes.data());
  EXPECT_FLOAT_EQ(planes[2], -1.0f);
  EXPECT_FLOAT_EQ(planes[3], 1000000.0f);
  for (int i = 1; i < 10; ++i) {
    const std::string element = "u_planeList[" + std::to_string(i) + "]";
    const GLint location = glGetUniformLocation(program, element.c_str());
    ASSERT_NE(location, -1) << element;
    std::array<float, 4> plane{};
    glGetnUniformfv(program, location, 16, plane.data());
    const glm::vec4 want = i == 2 ? glm::vec4(0.1f, 0.2f, 0.3f, 0.4f) : glm::vec4(0.0f);
    EXPECT_EQ(glm::vec4(plane[0], plane[1], plane[2], plane[3]), want) << element;
  }
  const auto zRange = floats("u_zRange", 2);
  EXPECT_FLOAT_EQ(zRange[0], 0.25f);
  EXPECT_FLOAT_EQ(zRange[1], 0.75f);
  // The axis scales are 2, 3 and 4, and the single scale expected for them is 3. The cube root of
  // their product would be about 2.88 and fail.
  EXPECT_FLOAT_EQ(floats("u_scale", 1)[0], 3.0f);
  // The head position is expected in the volume's space: x is (1 - 0.3) / 2 = 0.35, y is (2 + 0.2)
  // / 3, about 0.733, and z is (3 - 1.5) / 4 = 0.375.
  const glm::vec3 localHead = glm::vec3(inverseWorld * glm::vec4(head, 1.0f));
  const auto headPosition = floats("u_headPosition", 3);
  EXPECT_NEAR(headPosition[0], localHead.x, 1e-5f);
  EXPECT_NEAR(headPosition[1], localHead.y, 1e-5f);
  EXPECT_NEAR(headPosition[2], localHead.z, 1e-5f);
  EXPECT_FLOAT_EQ(floats("u_headClippingRadius", 1)[0], 0.75f);
  const auto noise = floats("u_noise_vec2", 2);
  // The offsets change, so only their form is checked: multiples of 1/1024 from 0 up to but not
  // including 1. Multiplying a float by 1024 is exact, so the comparison with floor needs no
  // tolerance.
  for (float n : {noise[0], noise[1]}) {
    EXPECT_GE(n, 0.0f);
    EXPECT_LT(n, 1.0f);
    EXPECT_EQ(n * 1024.0f, std::floor(n * 1024.0f));
  }

  // The switches follow the configuration at every pass.
  ConfigManager::m_variables.SetBool("distanceFade", false);
  ConfigManager::m_variables.SetBool("showThresholdedMasks", false);
  // Neither Init nor a setter is called in between, so the new values can reach the uniforms only
  // if the pass reads the configuration itself.
  renderer.DrawVolumePass(camera, volume, head);
  EXPECT_EQ(integer("u_distanceFade"), 0);
  EXPECT_FLOAT_EQ(floats("u_maskBlank", 1)[0], 0.0f);
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
}

TEST_F(DenseVoxelRendererTest, MaskColourReplacesOneTexel) {
  DenseVoxelRenderer renderer;
  auto colours = VF::Texture::Create();
  colours->Bind(0);
  // The texture starts as all zeros, which lets the count at the end find any byte written outside
  // the intended texel.
  std::vector<std::uint8_t> zero(256 * 256 * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  colours->Unbind();
  renderer.LoadMaskColorMap(colours);
  const unsigned id = 0x0312;  // x = 0x12, y = 3
  // The lowest byte is the red channel: 0x44332211 is stored as 0x11, 0x22, 0x33, 0x44. None of
  // the bytes is zero, as the count below requires.
  renderer.SetMaskColor(id, 0x44332211u);
  std::vector<std::uint8_t> read(256 * 256 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(colours->GetName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(read.size()), read.data());
  // The low byte of the id is the column and the next byte the row, so the texel starts at byte (3
  // * 256 + 18) * 4 = 3144.
  const std::size_t at = (3u * 256u + 0x12u) * 4u;
  EXPECT_EQ(read[at + 0], 0x11);
  EXPECT_EQ(read[at + 1], 0x22);
  EXPECT_EQ(read[at + 2], 0x33);
  EXPECT_EQ(read[at + 3], 0x44);
  std::size_t nonZero = 0;
  for (std::uint8_t b : read) nonZero += b != 0;
  // Exactly the four bytes of one texel may differ from zero; a larger count means that
  // neighbouring colours were overwritten.
  EXPECT_EQ(nonZero, 4u);
}

}  // namespace
