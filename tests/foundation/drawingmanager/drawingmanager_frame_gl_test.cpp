// The drawings' strokes drawn, with GL, by the manager of a real opened
// project: the uniforms each draw leaves in the brush program (read back),
// the render counters, the render state before and after, hostile brush
// modes and NaN nodes, the two eyes of one frame and the frame after it,
// and the picture of a stroke of 20 nodes beside the data, judged by
// scripts/frame_oracle.py against the numpy-projected path (the frame is
// written as a PNG to the build tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/openedprojectgltest.h"
#include "strokestest.h"
#include "support/glprojectframe.h"
#include "support/oraclewords.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using StrokesTesting::AddNode;
using StrokesTesting::Node;
using StrokesTesting::Stroke;
using Pixels = std::vector<std::uint8_t>;

constexpr int k_size = 256;
constexpr float k_pi = 3.14159265358979f;
const glm::vec3 k_red(255.0f, 0.0f, 15.0f);
// The camera of every picture: 0.25 room units in front of the data.
const glm::vec3 k_eye(0.0f, 0.0f, 0.25f), k_target(0.0f), k_up(0.0f, 1.0f, 0.0f);

std::string FrameScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_oracle.py"; }

// `count` nodes on an arc of 25 mm about the data's centre in its z = 0
// plane (which faces the camera), 3 mm wide, oriented outwards (twice a
// unit vector: only the direction counts); the first node's mode `mode`.
Stroke Arc(int count, int mode, const glm::vec3& colour = k_red, float radius = 25.0f) {
  Stroke stroke;
  for (int k = 0; k < count; ++k) {
    const float a = k_pi * (-60.0f + 150.0f * static_cast<float>(k) / static_cast<float>(std::max(1, count - 1))) /
                    180.0f;
    const glm::vec3 radial(std::cos(a), std::sin(a), 0.0f);
    Node node = AddNode(radius * radial, 1, 3.0f, colour, mode);
    node.normal = 2.0f * radial;
    stroke.push_back(node);
  }
  return stroke;
}

int LitPixels(const Pixels& pixels) {
  int lit = 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
  return lit;
}

// Uniforms of the program as the last draw left them.
int UniformInt(GLuint program, const char* name) {
  GLint value = -12345;
  const GLint location = glGetUniformLocation(program, name);
  EXPECT_NE(location, -1) << name;
  if (location != -1) glGetUniformiv(program, location, &value);
  return value;
}
std::vector<float> UniformFloats(GLuint program, const char* name, int count) {
  std::vector<float> values(static_cast<std::size_t>(count), std::numeric_limits<float>::quiet_NaN());
  const GLint location = glGetUniformLocation(program, name);
  EXPECT_NE(location, -1) << name;
  if (location != -1) glGetUniformfv(program, location, values.data());
  return values;
}
void ExpectFloats(const std::vector<float>& actual, const float* expected, const char* name) {
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << name << "[" << i << "]";
}

// A bright 8^3 brick of 2 mm voxels, shown at 0.004 room units per mm about
// the room's origin and turned by 30 degrees about the view axis; it is the
// current project, and its drawing manager is the one under test.
class DrawingFrameGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.AddObjectScene();
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("scaleBar", false);
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 2.0f, "mm");
    ASSERT_NE(m_project, nullptr);
    TestSupport::PlaceAtRoomOrigin(*m_project, 0.004f);
    m_project->GetTransformation()->SetRotation(
        glm::rotate(glm::mat4(1.0f), k_pi / 6.0f, glm::vec3(0.0f, 0.0f, 1.0f)));
    m_core.SetCurrentProject(m_project);
    m_project->SetIsCurrent(true);
    m_manager = m_project->GetDrawingManager();
    ASSERT_NE(m_manager, nullptr);
    TestSupport::Aim(m_camera, k_eye, k_target, k_up);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  // A frame of these local strokes, built by the manager's update.
  void Build(const DrawingManager::Drawing& strokes) {
    m_manager->ClearFrameGeometry();
    m_manager->SetCurrentUserDrawing(strokes);
    m_manager->Update(1.0f / 60.0f);
  }
  // One eye of the strokes alone into a cleared target.
  Pixels StrokesOnly() {
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    m_manager->NonGUIDraw(&m_camera);
    return target.ReadAndUnbind();
  }
  // One eye as the application draws it: the project's pass, then the
  // strokes.
  Pixels Eye() {
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    m_project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &m_camera);
    m_manager->NonGUIDraw(&m_camera);
    return target.ReadAndUnbind();
  }
  // The project loaded and settled with no strokes to draw.
  Pixels Settle() {
    m_manager->SetCurrentUserDrawing({});
    TestSupport::SettledFrame(*m_project, m_camera, k_size);
    m_manager->ClearFrameGeometry();
    return Eye();
  }
  GLuint BrushProgram() {
    return ShaderManager::GetInstance().GetShader("FlatLitBrush.fs", "FlatLitBrush.vs", "FlatLitBrush.gs")->GetProgram();
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  DrawingManager* m_manager = nullptr;
  VF::Camera m_camera;
};

// Each draw leaves the brush program current with the stroke's uniforms:
// "u_lastPoint" the vertex count - 4, "u_brushMode" the stroke's mode,
// "u_smoothing" 8, the sun, sky and eye of the table and u_WVP = P x V x
// world. A stroke of one node is not drawn: no program is made current.
TEST_F(DrawingFrameGlTest, EachDrawLeavesTheStrokesUniformsInTheBrushProgram) {
  const GLuint program = BrushProgram();
  ASSERT_NE(program, 0u);
  Build({Arc(1, 0)});
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  EXPECT_EQ(LitPixels(StrokesOnly()), 0);
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0) << "a one-node stroke made a program current";

  for (const int n : {2, 3, 4, 5, 20}) {
    SCOPED_TRACE(std::to_string(n) + " nodes");
    Build({Arc(n, n % 2)});
    const Pixels pixels = StrokesOnly();
    if (n >= 4) {
      EXPECT_GT(LitPixels(pixels), 0);
    } else {
      EXPECT_EQ(LitPixels(pixels), 0) << "two or three points give no segment";
    }
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    ASSERT_EQ(static_cast<GLuint>(current), program);
    EXPECT_EQ(UniformInt(program, "u_lastPoint"), n - 4);
    EXPECT_EQ(UniformInt(program, "u_brushMode"), n % 2);
    EXPECT_EQ(UniformInt(program, "u_smoothing"), 8);
    const float sun[] = {1.0f, 0.0f, 1.0f}, sunLight[] = {0.5f, 0.5f, 0.5f}, sky[] = {0.8f, 0.8f, 0.8f};
    ExpectFloats(UniformFloats(program, "u_sunDirection", 3), sun, "u_sunDirection");
    ExpectFloats(UniformFloats(program, "u_sunLuminance", 3), sunLight, "u_sunLuminance");
    ExpectFloats(UniformFloats(program, "u_skyLuminance", 3), sky, "u_skyLuminance");
    const glm::vec4 eye = glm::inverse(m_camera.GetView())[3];
    ExpectFloats(UniformFloats(program, "u_eyePosition", 4), glm::value_ptr(eye), "u_eyePosition");
    const glm::mat4 wvp = m_camera.GetProjection() * m_camera.GetView();
    ExpectFloats(UniformFloats(program, "u_WVP", 16), glm::value_ptr(wvp), "u_WVP");
  }

  // Several strokes in one frame: the last one drawn leaves its own count;
  // a world matrix of the caller's goes into u_WVP.
  Build({Arc(20, 0), Arc(7, 1, k_red, 30.0f)});
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.01f, -0.02f, 0.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
  m_manager->DrawStrokes(m_camera, world);
  EXPECT_EQ(UniformInt(program, "u_lastPoint"), 3);
  EXPECT_EQ(UniformInt(program, "u_brushMode"), 1);
  const glm::mat4 wvp = m_camera.GetProjection() * m_camera.GetView() * world;
  ExpectFloats(UniformFloats(program, "u_WVP", 16), glm::value_ptr(wvp), "u_WVP");
}

// One draw call per stroke of two indices or more, and index count / 2
// triangles (without remainder) for it, in the frame's counters; the
// drawing tool's stroke counts as well.
TEST_F(DrawingFrameGlTest, OneDrawCallAndHalfTheIndicesAsTrianglesPerDrawnStroke) {
  Build({Arc(1, 0), Arc(2, 0), Arc(3, 1), Arc(7, 0, k_red, 30.0f), Arc(20, 1, k_red, 20.0f)});
  for (int k = 0; k < 6; ++k)
    m_manager->AddFrameVertex(glm::vec3(0.01f * static_cast<float>(k), -0.05f, 0.0f), 0.01f, glm::ivec3(0, 0, 255),
                              glm::vec3(0.0f, 1.0f, 0.0f));
  m_manager->CloseFrameStroke();
  m_manager->PushFrameBrushMode(0);
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.0f);
  StrokesOnly();
  stats.EndFrame(0.0f);
  EXPECT_EQ(stats.GetDrawCalls(), 5);
  EXPECT_EQ(stats.GetTriangles(), 1 + 1 + 3 + 10 + 3);

  // The second eye counts the same again.
  StrokesOnly();
  StrokesOnly();
  stats.EndFrame(0.0f);
  EXPECT_EQ(stats.GetDrawCalls(), 10);
  EXPECT_EQ(stats.GetTriangles(), 36);
}

// The draw sets its state whatever was there before (depth test with
// less-or-equal and depth writes, sRGB conversion, blending of source alpha
// over one minus it, no buffer objects bound) and leaves face culling on; a
// frame with nothing to draw leaves the state alone.
TEST_F(DrawingFrameGlTest, TheRenderStateIsSetForTheStrokesAndCullingIsLeftOn) {
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  const auto scramble = [&] {
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_SUBTRACT);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  };
  const auto integer = [](GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
  };
  TestSupport::GlDepthTarget target(k_size);
  ASSERT_TRUE(target.Complete());

  // Nothing to draw: one stroke of one node.
  Build({Arc(1, 0)});
  target.BindCleared();
  scramble();
  m_manager->NonGUIDraw(&m_camera);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[0]));

  Build({Arc(20, 0)});
  target.BindCleared();
  scramble();
  m_manager->NonGUIDraw(&m_camera);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_TRUE(depthWrites);
  EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  // Drawn from the manager's memory although buffers were bound before.
  EXPECT_GT(LitPixels(target.ReadAndUnbind()), 200);
  glDeleteBuffers(2, buffers);
}

// Brush modes other than 0 and 1 draw what 0 draws; 1 draws something else.
TEST_F(DrawingFrameGlTest, UnknownBrushModesDrawAsMode0) {
  Build({Arc(20, 0)});
  const Pixels plane = StrokesOnly();
  ASSERT_GT(LitPixels(plane), 500);
  for (const int mode : {2, 7, -3, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Build({Arc(20, mode)});
    ASSERT_EQ(m_manager->GetFrameBrushModes(), std::vector<std::int32_t>{mode});
    EXPECT_TRUE(StrokesOnly() == plane);
  }
  Build({Arc(20, 1)});
  EXPECT_FALSE(StrokesOnly() == plane);
}

// Strokes with NaN nodes are drawn without an error and without harm to
// the strokes drawn with them.
TEST_F(DrawingFrameGlTest, NaNNodesDrawWithoutHarm) {
  const Stroke good = Arc(20, 0);
  Build({good});
  const Pixels alone = StrokesOnly();
  ASSERT_GT(LitPixels(alone), 500);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Stroke partly = Arc(12, 0, glm::vec3(0.0f, 0.0f, 255.0f), 35.0f);
  partly[3].position.x = nan;
  partly[7].normal = glm::vec3(nan);
  partly[9].size = nan;
  Stroke wholly = Arc(6, 1, glm::vec3(0.0f, 255.0f, 0.0f), 15.0f);
  for (Node& node : wholly) node.position = glm::vec3(nan);
  RenderStats::GetInstance().EndFrame(0.0f);
  Build({partly, good, wholly});
  const Pixels together = StrokesOnly();
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 3);
  int lost = 0;
  for (std::size_t i = 0; i < alone.size(); i += 4) {
    if ((alone[i] | alone[i + 1] | alone[i + 2]) != 0 &&
        !std::equal(alone.begin() + static_cast<std::ptrdiff_t>(i), alone.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    together.begin() + static_cast<std::ptrdiff_t>(i)))
      ++lost;
  }
  EXPECT_EQ(lost, 0) << "pixels of the good stroke lost beside the NaN ones";
}

// Two eyes of one frame (two draws before the end of the frame) give the
// same picture, which holds the stroke; after the end of the frame the
// next eye shows the project alone, and the next update builds the same
// frame again.
TEST_F(DrawingFrameGlTest, TwoEyesOfOneFrameAreIdenticalAndTheNextFrameStartsEmpty) {
  const Pixels without = Settle();
  ASSERT_EQ(without.size(), static_cast<std::size_t>(k_size * k_size * 4));
  m_manager->SetCurrentUserDrawing({Arc(20, 0), Arc(9, 1, glm::vec3(0.0f, 240.0f, 15.0f), 32.0f)});
  m_project->Update(1.0f / 60.0f);
  ASSERT_EQ(m_manager->GetFrameStrokeCount(), 2);
  const Pixels left = Eye();
  const Pixels right = Eye();
  EXPECT_TRUE(left == right) << "the second eye differs from the first";
  EXPECT_FALSE(left == without) << "no stroke in the frame";

  m_manager->ClearFrameGeometry();
  EXPECT_TRUE(Eye() == without) << "the strokes outlived their frame";
  m_project->Update(1.0f / 60.0f);
  ASSERT_EQ(m_manager->GetFrameStrokeCount(), 2);
  EXPECT_TRUE(Eye() == left);
  m_manager->ClearFrameGeometry();
}

// A frame of the opened project in which a stroke of 20 nodes painted
// beside the data is drawn by the project's own update and the manager's
// draw: the pixels it changes are a lit band along the path numpy projects
// from the nodes through the project's model matrix, as wide as the
// projected brush, from the first node to the last.
TEST_F(DrawingFrameGlTest, AStrokeOfTwentyNodesIsALitBandOverItsNumpyProjectedPath) {
  const Pixels without = Settle();
  const Stroke stroke = Arc(20, 0);
  m_manager->SetCurrentUserDrawing({stroke});
  m_project->Update(1.0f / 60.0f);
  const Pixels with = Eye();
  m_manager->ClearFrameGeometry();

  const std::filesystem::path folder = VOXMIRA_TEST_OUTPUT_DIR;
  const TestSupport::KeptFrame before = TestSupport::KeepFrame(folder, "drawings_frame_without", without);
  const TestSupport::KeptFrame after = TestSupport::KeepFrame(folder, "drawings_frame", with);
  TestSupport::OracleOutput(FrameScript(), "png " + TestSupport::ShellQuote(after.raw.string()) + " " +
                                               std::to_string(k_size) + " " +
                                               TestSupport::ShellQuote(after.png.string()));
  const ITransformation& placement = *m_project->GetTransformation();
  const std::filesystem::path strokes = folder / "drawings_frame_strokes.txt";
  TestSupport::WriteFileBytes(strokes, "model " + TestSupport::MatrixText(placement.GetModelMatrix()) + "\nscale " +
                                           TestSupport::G9(placement.GetScale()) + "\nstroke " +
                                           StrokesTesting::StrokeArg(stroke) + "\n");
  const std::string camera = std::to_string(k_size) + " " + TestSupport::Point(k_eye) + " " +
                             TestSupport::Point(k_target) + " " + TestSupport::Point(k_up) + " 60 0.01 10";
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(FrameScript()) + " band " + camera + " " +
          TestSupport::ShellQuote(before.raw.string()) + " " + TestSupport::ShellQuote(after.raw.string()) + " " +
          TestSupport::ShellQuote(strokes.string()) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output << "(picture: " << after.png.string() << ")";
}

}  // namespace
