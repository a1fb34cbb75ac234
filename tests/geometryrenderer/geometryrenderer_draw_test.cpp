// Drawing annotation geometry with the programs of data.vf: every program
// links; points, lines, boxes, billboards and skeleton spheres land where a
// numpy projection puts them (scripts/geometry_oracle.py); the draw calls and
// triangles counted per pass match the oracle's count, with untextured and
// leftover plane records not drawn; clip planes cut the skeleton; capture
// billboards use their own program; the mirror layer flips x.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <functional>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/shadertestsupport.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

constexpr int k_size = 128;
constexpr float k_fov = 60.0f;
constexpr float k_near = 0.1f;
constexpr float k_far = 100.0f;
const glm::vec3 k_eye(0.0f, -5.0f, 0.0f);
const glm::vec3 k_target(0.0f);
const glm::vec3 k_up(0.0f, 0.0f, 1.0f);

std::string Vector(const glm::vec3& v) {
  std::ostringstream text;
  text << v.x << ',' << v.y << ',' << v.z;
  return text.str();
}

std::string Script() { return TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/geometry_oracle.py"); }

std::string RunOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script() + " " + arguments, &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

std::string CameraArguments() {
  return std::to_string(k_size) + " " + Vector(k_eye) + " " + Vector(k_target) + " " + Vector(k_up) + " " +
         std::to_string(k_fov) + " " + std::to_string(k_near) + " " + std::to_string(k_far);
}

glm::vec2 ReadPair(const std::string& text) {
  std::istringstream in(text);
  glm::vec2 value(NAN);
  in >> value.x >> value.y;
  return value;
}

// A colour and depth target of k_size squared, bound while it lives.
class Target {
 public:
  Target() {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(2, m_buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, k_size, k_size);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, k_size, k_size);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
    glViewport(0, 0, k_size, k_size);
  }
  ~Target() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, m_buffers);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  static void Clear() {
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Pixels with any colour written, bottom row first.
  static std::vector<bool> Covered() {
    const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    std::vector<bool> covered(k_size * k_size);
    for (int i = 0; i < k_size * k_size; ++i) {
      covered[i] = pixels[4 * i] != 0 || pixels[4 * i + 1] != 0 || pixels[4 * i + 2] != 0 || pixels[4 * i + 3] != 0;
    }
    return covered;
  }
  static int Count(const std::vector<bool>& covered, int xBegin, int xEnd) {
    int count = 0;
    for (int y = 0; y < k_size; ++y) {
      for (int x = xBegin; x < xEnd; ++x) count += covered[y * k_size + x] ? 1 : 0;
    }
    return count;
  }
  // Centroid of the covered pixels (pixel centres at integers); NaN when none.
  static glm::vec2 Centroid() {
    const std::vector<bool> covered = Covered();
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (int y = 0; y < k_size; ++y) {
      for (int x = 0; x < k_size; ++x) {
        if (!covered[y * k_size + x]) continue;
        sx += x;
        sy += y;
        ++n;
      }
    }
    if (n == 0) return glm::vec2(NAN);
    return glm::vec2(static_cast<float>(sx / n), static_cast<float>(sy / n));
  }

 private:
  GLuint m_framebuffer = 0;
  GLuint m_buffers[2] = {0, 0};
};

VF::TexturePtr WhiteTexture() {
  VF::TexturePtr texture = VF::Texture::Create();
  const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->m_width = 4;
  texture->m_height = 4;
  return texture;
}

class GeometryRendererDrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ShaderTestSupport::MountDataVf();
    VF::Shader::ResetCurrentProgram();
    m_camera.SetFieldOfView(k_fov, 1.0f);
    m_camera.SetClipPlanes(k_near, k_far);
    m_camera.SetUp(k_up);
    m_camera.SetEye(k_eye);
    m_camera.LookAt(k_target);
    m_camera.Update();
    m_texture = WhiteTexture();
  }
  void TearDown() override {
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    m_texture.reset();
    TestSupport::GlTest::TearDown();
  }

  glm::vec2 Project(const glm::vec3& point) {
    return ReadPair(RunOracle("project " + CameraArguments() + " " + Vector(point)));
  }

  // Builds the operations of one stats case ("kind:count[:notex]").
  void Build(GeometryRenderer& renderer, const std::vector<std::string>& ops) {
    float x = 0.0f;
    for (const std::string& op : ops) {
      std::istringstream in(op);
      std::string kind, count, texture;
      std::getline(in, kind, ':');
      std::getline(in, count, ':');
      std::getline(in, texture, ':');
      const int n = std::stoi(count);
      renderer.SetBillboardTexture(texture == "notex" ? nullptr : m_texture, glm::ivec2(0), glm::ivec2(4));
      if (kind == "boxes") {
        for (int i = 0; i < n; ++i) {
          x += 0.1f;
          glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(0.2f));
          box[3] = glm::vec4(x - 1.0f, 0.0f, 0.0f, 1.0f);
          renderer.AddBox(box, glm::ivec3(200, 0, 0));
        }
        renderer.EndBoxes();
        continue;
      }
      for (int i = 0; i < n; ++i) {
        x += 0.13f;
        renderer.AddVertex(glm::vec3(std::fmod(x, 2.0f) - 1.0f, 0.0f, 0.3f * std::sin(x)), 0.05f,
                           glm::ivec3(0, 200, 0));
      }
      if (kind == "points") renderer.EndPoints();
      else if (kind == "lines") renderer.EndLines();
      else if (kind == "cylinders") renderer.EndCylinders();
      else if (kind == "spheres") renderer.EndSpheres();
      else if (kind == "tubes") renderer.EndTubes();
      else if (kind == "linespoints") renderer.EndLinesWithPoints();
      else if (kind == "spherestubes") renderer.EndSpheresAndTubes();
      else if (kind == "billboards") renderer.EndBillboards();
      else if (kind == "planes") renderer.EndPlanes();
      else if (kind == "rounded") renderer.EndRoundedPlanes();
      else if (kind == "alpha") renderer.EndAlphaPlanes(0);
      else ADD_FAILURE() << "unknown kind " << kind;
    }
  }

  VF::Camera m_camera;
  VF::TexturePtr m_texture;
};

TEST_F(GeometryRendererDrawTest, EveryProgramLinks) {
  const char* const programs[][3] = {
      {"GlowGeometryPoint.fs", "GlowGeometry.vs", "GlowGeometryPoint.gs"},
      {"GlowGeometryLine.fs", "GlowGeometry.vs", "GlowGeometryLine.gs"},
      {"GlowGeometryCylinder.fs", "GlowGeometry.vs", "GlowGeometryCylinder.gs"},
      {"GlowGeometryBillboard.fs", "GlowGeometry.vs", "GlowGeometryBillboard.gs"},
      {"SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs"},
      {"SWCCylinder.fs", "SWCVertexCommon.vs", "SWCCylinder.gs"},
      {"GlowGeometryBillboard.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
      {"GlowGeometryBillboardRounded.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
      {"GlowGeometryBillboardAlpha.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
      {"GlowGeometryBillboardFlagged.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
      {"Box.fs", "BoxVertexCommon.vs", "Box.gs"},
      {"GlowGeometryBillboard.fs", "GeometryCapture.vs", "GeometryBillboardCapture.gs"},
  };
  GeometryRenderer renderer;
  renderer.LoadShaders();
  for (const auto& files : programs) {
    SCOPED_TRACE(std::string(files[0]) + " " + files[1] + " " + files[2]);
    VF::Shader* shader = ShaderManager::GetInstance().GetShader(files[0], files[1], files[2]);
    ASSERT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
    GLint linked = GL_FALSE;
    glGetProgramiv(shader->GetProgram(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_NE(shader->m_aPos.location, -1);
    EXPECT_NE(shader->m_aColor.location, -1);
  }
}

TEST_F(GeometryRendererDrawTest, CentroidsMatchTheProjection) {
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  struct Case {
    const char* name;
    glm::vec3 expectedAt;  // projected for all but the box
    std::function<void(GeometryRenderer&)> build;
  };
  const glm::vec3 point(1.0f, 0.0f, 0.5f);
  const glm::vec3 lineA(-1.2f, 0.0f, -1.0f), lineB(-0.2f, 0.0f, -0.5f);
  const glm::vec3 billboard(-0.8f, 0.0f, 0.8f);
  const glm::vec3 sphere(0.6f, 1.0f, -0.3f);
  const glm::vec3 plane0(-1.3f, 0.5f, -1.2f);
  const std::vector<Case> cases = {
      {"point", point, [&](GeometryRenderer& r) { r.AddVertex(point, 0.2f, glm::ivec3(255, 255, 0)); r.EndPoints(); }},
      {"line", 0.5f * (lineA + lineB),
       [&](GeometryRenderer& r) {
         r.AddVertex(lineA, 0.05f, glm::ivec3(0, 255, 255));
         r.AddVertex(lineB, 0.05f, glm::ivec3(0, 255, 255));
         r.EndLines();
       }},
      {"cylinder", 0.5f * (lineA + lineB),
       [&](GeometryRenderer& r) {
         r.AddVertex(lineA, 0.05f, glm::ivec3(0, 255, 255));
         r.AddVertex(lineB, 0.05f, glm::ivec3(0, 255, 255));
         r.EndCylinders();
       }},
      {"billboard", billboard,
       [&](GeometryRenderer& r) {
         r.SetBillboardTexture(m_texture, glm::ivec2(0), glm::ivec2(4));
         r.AddVertex(billboard, 0.2f, glm::ivec3(255, 255, 255));
         r.EndBillboards();
       }},
      // The parallelogram's fourth corner is the second plus the third
      // minus the first: its centre lies between the second and the third.
      {"plane", plane0 + glm::vec3(0.3f, 0.0f, 0.2f),
       [&](GeometryRenderer& r) {
         r.SetBillboardTexture(m_texture, glm::ivec2(0), glm::ivec2(4));
         r.AddVertex(plane0, 0.0f, glm::ivec3(255, 255, 255));
         r.AddVertex(plane0 + glm::vec3(0.6f, 0.0f, 0.0f), 0.0f, glm::ivec3(255, 255, 255));
         r.AddVertex(plane0 + glm::vec3(0.0f, 0.0f, 0.4f), 0.0f, glm::ivec3(255, 255, 255));
         r.EndPlanes();
       }},
      {"sphere", sphere,
       [&](GeometryRenderer& r) {
         r.AddVertex(sphere, 0.3f, glm::ivec3(255, 0, 255));
         r.EndSpheres();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target::Clear();
    c.build(renderer);
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    const glm::vec2 drawn = Target::Centroid();
    const glm::vec2 expected = Project(c.expectedAt);
    EXPECT_NEAR(drawn.x, expected.x, 1.0);
    EXPECT_NEAR(drawn.y, expected.y, 1.0);
  }

  // A box seen slightly from the side: the centroid of its silhouette.
  const glm::vec3 centre(0.8f, 0.0f, -0.8f);
  const glm::vec3 e0(0.4f, 0.0f, 0.0f), e1(0.0f, 0.4f, 0.0f), e2(0.0f, 0.0f, 0.4f);
  Target::Clear();
  glm::mat4 box(1.0f);
  box[0] = glm::vec4(e0, 0.0f);
  box[1] = glm::vec4(e1, 0.0f);
  box[2] = glm::vec4(e2, 0.0f);
  box[3] = glm::vec4(centre, 1.0f);
  renderer.AddBox(box, glm::ivec3(255, 128, 0));
  renderer.EndBoxes();
  renderer.Draw(&m_camera);
  renderer.Clear(false);
  const glm::vec2 drawn = Target::Centroid();
  const glm::vec2 expected = ReadPair(RunOracle("boxcentroid " + CameraArguments() + " " + Vector(centre) + " " +
                                                Vector(e0) + " " + Vector(e1) + " " + Vector(e2)));
  EXPECT_NEAR(drawn.x, expected.x, 1.0);
  EXPECT_NEAR(drawn.y, expected.y, 1.0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GeometryRendererDrawTest, RenderStatsPerPassMatchTheCount) {
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  const std::vector<std::vector<std::string>> cases = {
      {"points:4"},
      {"lines:10", "points:1"},
      {"lines:1"},
      {"spherestubes:3", "cylinders:5", "linespoints:4"},
      {"spheres:1", "tubes:2", "boxes:3"},
      {"billboards:6"},
      {"billboards:2", "billboards:3:notex", "billboards:1"},
      {"planes:6", "rounded:3", "alpha:3"},
      {"planes:7", "rounded:5", "alpha:2"},
      {"planes:3:notex", "planes:3", "alpha:3:notex"},
      {"points:2", "lines:3", "cylinders:2", "spheres:2", "tubes:3", "billboards:2", "planes:3", "rounded:3",
       "alpha:3", "boxes:2"},
  };
  for (const std::vector<std::string>& ops : cases) {
    std::string joined;
    for (const std::string& op : ops) joined += op + " ";
    SCOPED_TRACE(joined);
    Target::Clear();
    RenderStats::GetInstance().EndFrame(0.0f);
    Build(renderer, ops);
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    RenderStats::GetInstance().EndFrame(0.0f);
    std::istringstream expected(RunOracle("stats " + joined));
    int calls = -1, triangles = -1;
    expected >> calls >> triangles;
    EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), calls);
    EXPECT_EQ(RenderStats::GetInstance().GetTriangles(), triangles);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GeometryRendererDrawTest, ClipPlanesCutTheSkeleton) {
  Target target;
  GeometryRenderer renderer(10);
  renderer.LoadShaders();
  const int middle = k_size / 2;
  auto draw = [&]() {
    Target::Clear();
    renderer.AddVertex(glm::vec3(0.0f), 1.0f, glm::ivec3(255, 255, 255));
    renderer.EndSpheres();
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    return Target::Covered();
  };
  const std::vector<bool> whole = draw();
  EXPECT_GT(Target::Count(whole, 0, middle - 2), 100);
  EXPECT_GT(Target::Count(whole, middle + 2, k_size), 100);

  // Keep x >= 0: the left half goes.
  const glm::vec4 keepRight(1.0f, 0.0f, 0.0f, 0.0f);
  renderer.SetClipPlanes({keepRight}, 1);
  std::vector<bool> cut = draw();
  EXPECT_EQ(Target::Count(cut, 0, middle - 2), 0);
  EXPECT_GT(Target::Count(cut, middle + 2, k_size), 100);

  // A count beyond the planes given is held to them: the same picture.
  renderer.SetClipPlanes({keepRight}, 50);
  EXPECT_EQ(draw(), cut);

  // Five planes in use; the whole vector of ten reaches the program,
  // the last five as an earlier call left them.
  const glm::vec4 keepAll(0.0f, 0.0f, 0.0f, 1.0f);
  const glm::vec4 marker(0.0f, 0.0f, 0.0f, 7.0f);  // keeps everything too
  std::vector<glm::vec4> planes(10, keepAll);
  planes[9] = marker;
  renderer.SetClipPlanes(planes, 10);
  planes.resize(5);
  planes[4] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);  // keep x <= 0
  renderer.SetClipPlanes(planes, 5);
  cut = draw();
  EXPECT_GT(Target::Count(cut, 0, middle - 2), 100);
  EXPECT_EQ(Target::Count(cut, middle + 2, k_size), 0);
  VF::Shader* sphere = ShaderManager::GetInstance().GetShader("SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs");
  GLint count = -1;
  glGetUniformiv(sphere->GetProgram(), sphere->GetUniform("u_planeCount").location, &count);
  EXPECT_EQ(count, 5);
  GLfloat last[4] = {};
  glGetUniformfv(sphere->GetProgram(), glGetUniformLocation(sphere->GetProgram(), "u_planeList[9]"), last);
  EXPECT_EQ(glm::vec4(last[0], last[1], last[2], last[3]), marker);

  renderer.ClearClipPlanes();
  EXPECT_EQ(draw(), whole);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GeometryRendererDrawTest, CaptureBillboardsFaceTheFocusWithTheirOwnProgram) {
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  VF::Shader* plain =
      ShaderManager::GetInstance().GetShader("GlowGeometryBillboard.fs", "GlowGeometry.vs", "GlowGeometryBillboard.gs");
  VF::Shader* capture = ShaderManager::GetInstance().GetShader("GlowGeometryBillboard.fs", "GeometryCapture.vs",
                                                               "GeometryBillboardCapture.gs");
  ASSERT_NE(plain, capture);
  const glm::vec3 at(0.7f, 0.5f, -0.6f);
  for (const bool capturing : {false, true}) {
    SCOPED_TRACE(capturing ? "capturing" : "plain");
    m_camera.SetCaptureFlag(capturing);
    Target::Clear();
    renderer.SetBillboardTexture(m_texture, glm::ivec2(0), glm::ivec2(4));
    renderer.AddVertex(at, 0.15f, glm::ivec3(255, 255, 255));
    renderer.EndBillboards();
    // The model moves the billboard: the capture program takes it as u_W.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(-0.2f, 0.0f, 0.1f));
    renderer.DrawLists(&m_camera, model);
    renderer.Clear(false);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<std::uint32_t>(current), (capturing ? capture : plain)->GetProgram());
    if (capturing) {
      EXPECT_EQ(capture->m_uWV.location, -1);
      GLfloat focus[3] = {};
      glGetUniformfv(capture->GetProgram(), capture->m_uFocus.location, focus);
      EXPECT_EQ(glm::vec3(focus[0], focus[1], focus[2]), k_eye);
    }
    const glm::vec2 drawn = Target::Centroid();
    const glm::vec2 expected = Project(at + glm::vec3(-0.2f, 0.0f, 0.1f));
    EXPECT_NEAR(drawn.x, expected.x, 1.0);
    EXPECT_NEAR(drawn.y, expected.y, 1.0);
  }
  m_camera.SetCaptureFlag(false);
}

TEST_F(GeometryRendererDrawTest, MirrorLayerFlipsLeftAndRight) {
  Target target;
  GeometryRenderer layer;
  layer.LoadShaders();
  layer.SetSourceCamera(&m_camera);
  layer.Begin(1.0f);
  // The own camera stands one unit in front of the viewer, looking back.
  EXPECT_NEAR(glm::distance(layer.GetOwnCamera().GetEye(), k_eye + glm::vec3(0.0f, 1.0f, 0.0f)), 0.0f, 1e-5f);

  VF::Camera own = layer.GetOwnCamera();
  own.SetFieldOfView(60.0f, 1.0f);
  own.Update();
  // Off to the own camera's right and up.
  const glm::vec3 right = glm::vec3(own.GetInverseView()[0]);
  const glm::vec3 up = glm::vec3(own.GetInverseView()[1]);
  const glm::vec3 at = k_eye + glm::vec3(0.0f, 1.0f, 0.0f) - glm::vec3(own.GetInverseView()[2]) * 3.0f +
                       right * 0.8f + up * 0.4f;

  Target::Clear();
  layer.AddVertex(at, 0.1f, glm::ivec3(255, 255, 255));
  layer.EndPoints();
  layer.DrawLists(&own, glm::mat4(1.0f));
  const glm::vec2 straight = Target::Centroid();

  Target::Clear();
  layer.Render(glm::mat4(1.0f));
  const glm::vec2 mirrored = Target::Centroid();
  layer.End();
  EXPECT_GT(straight.x, k_size / 2.0f + 10.0f);
  EXPECT_NEAR(mirrored.x, (k_size - 1) - straight.x, 1.0);
  EXPECT_NEAR(mirrored.y, straight.y, 1.0);
  // End empties every list as Clear(false) does.
  EXPECT_TRUE(layer.GetVertices().empty());
  EXPECT_TRUE(layer.GetPointIndices().empty());
  // The pose: the viewer's head axes at the own camera's target.
  EXPECT_NEAR(glm::distance(glm::vec3(layer.GetPose()[3]), k_eye), 0.0f, 1e-5f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GeometryRendererDrawTest, AlphaPlanesIgnoringDepthShowThroughNearerGeometry) {
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  const int middle = k_size / 2;
  for (const int ignoreDepth : {0, 1}) {
    SCOPED_TRACE(ignoreDepth);
    Target::Clear();
    // A blue box near the viewer, drawn after the planes.
    glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(0.6f));
    box[3] = glm::vec4(0.0f, -2.0f, 0.0f, 1.0f);
    renderer.AddBox(box, glm::ivec3(0, 0, 255));
    renderer.EndBoxes();
    // An opaque red plane behind it, covering the middle of the view.
    renderer.SetBillboardTexture(m_texture, glm::ivec2(0), glm::ivec2(4));
    renderer.AddVertex(glm::vec3(-1.0f, 1.0f, -1.0f), 0.0f, glm::ivec3(255, 0, 0));
    renderer.AddVertex(glm::vec3(1.0f, 1.0f, -1.0f), 0.0f, glm::ivec3(255, 0, 0));
    renderer.AddVertex(glm::vec3(-1.0f, 1.0f, 1.0f), 0.0f, glm::ivec3(255, 0, 0));
    renderer.EndAlphaPlanes(static_cast<std::uint8_t>(ignoreDepth));
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    const std::vector<std::uint8_t> pixel = TestSupport::GlContext::ReadPixelsRGBA(middle, middle, 1, 1);
    if (ignoreDepth == 1) {
      EXPECT_EQ(pixel[0], 255);
      EXPECT_EQ(pixel[2], 0);
    } else {
      EXPECT_EQ(pixel[0], 0);
      EXPECT_GT(pixel[2], 0);
    }
  }
}

TEST_F(GeometryRendererDrawTest, SkeletonAlphaFadesSpheres) {
  Target target;
  GeometryRenderer renderer(10);
  renderer.LoadShaders();
  auto centreAlpha = [&](float alpha) {
    Target::Clear();
    renderer.SetSkeletonAlpha(alpha);
    renderer.AddVertex(glm::vec3(0.0f), 1.0f, glm::ivec3(255, 255, 255));
    renderer.EndSpheres();
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    return TestSupport::GlContext::ReadPixelsRGBA(k_size / 2, k_size / 2, 1, 1)[3];
  };
  // Blending writes alpha x alpha into the cleared target.
  EXPECT_EQ(centreAlpha(1.0f), 255);
  EXPECT_NEAR(centreAlpha(0.5f), 64, 2);
  EXPECT_EQ(centreAlpha(0.0f), 0);
}

TEST_F(GeometryRendererDrawTest, CoreOwnsALoadedRendererOnlyWhenFullyInitialised) {
  EXPECT_EQ(Core().GetGeometryRenderer(), nullptr);
  EXPECT_EQ(Core(glm::ivec2(96, 96), false).GetGeometryRenderer(), nullptr);
  Core core(glm::ivec2(96, 96), true);
  GeometryRenderer* renderer = core.GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(renderer->GetClipPlanes().empty());
  // Loaded: it draws.
  Target target;
  Target::Clear();
  renderer->AddVertex(glm::vec3(0.0f), 0.3f, glm::ivec3(255, 255, 255));
  renderer->EndPoints();
  renderer->Draw(&m_camera);
  renderer->Clear(false);
  EXPECT_GT(Target::Count(Target::Covered(), 0, k_size), 50);
}

// A texture of four quadrants, nearest filtered: red bottom-left, green
// bottom-right, blue top-left, white top-right (rows bottom first).
VF::TexturePtr QuadrantTexture(int width, int height) {
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(4 * width * height), 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* t = &texels[static_cast<std::size_t>(4 * (y * width + x))];
      const bool right = 2 * x >= width;
      const bool top = 2 * y >= height;
      if (!top) {
        t[0] = right ? 0 : 255;
        t[1] = right ? 255 : 0;
        t[2] = 0;
      } else if (!right) {
        t[0] = 0;
        t[1] = 0;
      }
    }
  }
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texture->m_width = width;
  texture->m_height = height;
  return texture;
}

// Labels pass their texture's pixel size and the pixel that sits on the
// vertex (callers pass half the size). Each pixel spans the vertex size, so
// the billboard has the label's shape and is anchored where asked, and the
// whole texture is shown upright: a reading of the pairs as an atlas
// rectangle would sample beyond the texture and show only its edge. The
// drawn rectangle is numpy's projection of the four corners (the camera
// looks along +y with z up: view right is +x, view up is +z).
TEST_F(GeometryRendererDrawTest, ASizedBillboardSpansItsPixelsAroundItsAnchorAndShowsTheWholeTexture) {
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  struct Case {
    const char* name;
    glm::ivec2 size;
    glm::ivec2 anchor;
    float vertexSize;
  };
  const Case cases[] = {
      {"centred label", {40, 20}, {20, 10}, 0.03f},
      {"anchored at its bottom-left", {40, 20}, {0, 0}, 0.03f},
      {"odd size, halves rounded down", {33, 17}, {16, 8}, 0.04f},
      {"anchored at its top-right", {24, 30}, {24, 30}, 0.025f},
  };
  const glm::vec3 at(0.2f, 0.0f, -0.3f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VF::TexturePtr texture = QuadrantTexture(c.size.x, c.size.y);
    Target::Clear();
    renderer.SetBillboardTexture(texture, c.size, c.anchor);
    renderer.AddVertex(at, c.vertexSize, glm::ivec3(255, 255, 255));
    renderer.EndBillboards();
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    const glm::vec2 low = glm::vec2(-c.anchor) * c.vertexSize;
    const glm::vec2 high = glm::vec2(c.size - c.anchor) * c.vertexSize;
    const glm::vec2 a = Project(at + glm::vec3(low.x, 0.0f, low.y));
    const glm::vec2 b = Project(at + glm::vec3(high.x, 0.0f, high.y));
    const std::vector<bool> covered = Target::Covered();
    glm::ivec2 first(k_size), last(-1);
    for (int y = 0; y < k_size; ++y) {
      for (int x = 0; x < k_size; ++x) {
        if (!covered[static_cast<std::size_t>(y * k_size + x)]) continue;
        first = glm::min(first, glm::ivec2(x, y));
        last = glm::max(last, glm::ivec2(x, y));
      }
    }
    ASSERT_GE(last.x, 0) << "nothing drawn";
    // Pixel centres at integers: a covered run spans [a, b) about them.
    EXPECT_NEAR(first.x, std::min(a.x, b.x) + 0.5f, 1.0f);
    EXPECT_NEAR(last.x, std::max(a.x, b.x) - 0.5f, 1.0f);
    EXPECT_NEAR(first.y, std::min(a.y, b.y) + 0.5f, 1.0f);
    EXPECT_NEAR(last.y, std::max(a.y, b.y) - 0.5f, 1.0f);
    const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    const auto colourAt = [&](float fx, float fy) {
      const int x = static_cast<int>(std::lround(first.x + fx * (last.x - first.x)));
      const int y = static_cast<int>(std::lround(first.y + fy * (last.y - first.y)));
      const std::uint8_t* p = &pixels[static_cast<std::size_t>(4 * (y * k_size + x))];
      return glm::ivec3(p[0], p[1], p[2]);
    };
    EXPECT_EQ(colourAt(0.2f, 0.2f), glm::ivec3(255, 0, 0));
    EXPECT_EQ(colourAt(0.8f, 0.2f), glm::ivec3(0, 255, 0));
    EXPECT_EQ(colourAt(0.2f, 0.8f), glm::ivec3(0, 0, 255));
    EXPECT_EQ(colourAt(0.8f, 0.8f), glm::ivec3(255, 255, 255));
  }
}

// An empty atlas rectangle stands for the whole texture in every plane
// program. The texture's first texel is clear and black, every other one
// opaque white: sampling only texel (0, 0) would draw nothing visible.
TEST_F(GeometryRendererDrawTest, AnEmptyAtlasRectangleSamplesTheWholeTexture) {
  VF::TexturePtr texture = VF::Texture::Create();
  std::vector<std::uint8_t> texels(4 * 4 * 4, 255);
  for (int c = 0; c < 4; ++c) texels[static_cast<std::size_t>(c)] = 0;
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->m_width = 4;
  texture->m_height = 4;
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  const glm::vec3 corner(-0.8f, 0.0f, -0.8f);
  const std::pair<const char*, std::function<void()>> closes[] = {
      {"planes", [&] { renderer.EndPlanes(); }},
      {"rounded", [&] { renderer.EndRoundedPlanes(); }},
      {"alpha", [&] { renderer.EndAlphaPlanes(0); }},
  };
  for (const auto& [name, close] : closes) {
    SCOPED_TRACE(name);
    Target::Clear();
    renderer.SetBillboardTexture(texture, glm::ivec2(0), glm::ivec2(0));
    renderer.AddVertex(corner, 0.0f, glm::ivec3(255, 255, 255));
    renderer.AddVertex(corner + glm::vec3(1.6f, 0.0f, 0.0f), 0.0f, glm::ivec3(255, 255, 255));
    renderer.AddVertex(corner + glm::vec3(0.0f, 0.0f, 1.6f), 0.0f, glm::ivec3(255, 255, 255));
    close();
    renderer.Draw(&m_camera);
    renderer.Clear(false);
    const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    const std::size_t centre = 4 * (static_cast<std::size_t>(k_size / 2) * k_size + k_size / 2);
    EXPECT_EQ(pixels[centre], 255);
    EXPECT_EQ(pixels[centre + 3], 255);
  }
}

// A plane is spanned by its vertices: the pairs a caller passes with its
// texture (a label's size and half-size, an icon's size) choose no part of
// it, and the whole texture lies over the parallelogram with its first
// texel at the first vertex. Read as an atlas rectangle, (8, 8) and (4, 4)
// would sample beyond the texture and show only its edge. The flagged
// program lays the texture over a vertex colour of 0, so it shows as it is.
TEST_F(GeometryRendererDrawTest, PlanesShowTheWholeTextureWhateverPairsTheyCarry) {
  const VF::TexturePtr texture = QuadrantTexture(8, 8);
  Target target;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  const glm::vec3 corner(-0.8f, 0.0f, -0.8f);
  const glm::vec3 across(1.6f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.6f);
  struct Close {
    const char* name;
    glm::ivec4 colour;
    std::function<void()> close;
  };
  const Close closes[] = {
      {"planes", glm::ivec4(255), [&] { renderer.EndPlanes(); }},
      {"rounded", glm::ivec4(255), [&] { renderer.EndRoundedPlanes(); }},
      {"flagged", glm::ivec4(0), [&] { renderer.EndFlaggedBillboards(1); }},
  };
  const std::pair<glm::ivec2, glm::ivec2> pairs[] = {
      {glm::ivec2(8), glm::ivec2(4)}, {glm::ivec2(256), glm::ivec2(0)}, {glm::ivec2(0), glm::ivec2(0)}};
  // Quarter points of the parallelogram and the quadrant each lies in.
  const std::pair<glm::vec2, glm::ivec3> probes[] = {{{0.25f, 0.25f}, {255, 0, 0}},
                                                     {{0.75f, 0.25f}, {0, 255, 0}},
                                                     {{0.25f, 0.75f}, {0, 0, 255}},
                                                     {{0.75f, 0.75f}, {255, 255, 255}}};
  for (const Close& c : closes) {
    for (const auto& [size, anchor] : pairs) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(size.x) + "," + std::to_string(anchor.x));
      Target::Clear();
      renderer.SetBillboardTexture(texture, size, anchor);
      for (const glm::vec3& v : {corner, corner + across, corner + up}) renderer.AddVertex(v, 0.0f, c.colour);
      c.close();
      renderer.Draw(&m_camera);
      renderer.DrawOverlays(&m_camera);
      renderer.Clear(false);
      const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
      for (const auto& [at, colour] : probes) {
        const glm::vec2 pixel = Project(corner + at.x * across + at.y * up);
        const int x = static_cast<int>(pixel.x);
        const int y = static_cast<int>(pixel.y);
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(4 * (y * k_size + x))];
        EXPECT_EQ(glm::ivec3(p[0], p[1], p[2]), colour) << at.x << "," << at.y;
      }
    }
  }
}

// The head-up display's quad covers the whole view and is clear but for its
// text. Queued with the scene's geometry, it is left out of the scene's pass:
// it writes no depth there, so a volume drawn after the scene (a box drawn by
// another renderer here, depth-tested as the volumes are) shows everywhere;
// the overlay pass then lays the quad's opaque half over it and leaves the
// depth as the scene left it.
TEST_F(GeometryRendererDrawTest, OverlaysLieOverEverythingWithoutHidingWhatIsDrawnAfterTheScene) {
  Target target;
  Target::Clear();
  // Left half clear, right half opaque green.
  VF::TexturePtr half = VF::Texture::Create();
  std::vector<std::uint8_t> texels(4 * 4 * 4, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 2; x < 4; ++x) {
      texels[static_cast<std::size_t>(4 * (4 * y + x) + 1)] = 255;
      texels[static_cast<std::size_t>(4 * (4 * y + x) + 3)] = 255;
    }
  }
  half->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  half->m_width = half->m_height = 4;

  GeometryRenderer scene;
  scene.LoadShaders();
  // Half a unit in front of the eye, far wider than the view.
  scene.SetBillboardTexture(half, glm::ivec2(0), glm::ivec2(0));
  scene.AddVertex(glm::vec3(-2.0f, -4.5f, -2.0f), 0.0f, glm::ivec4(0));
  scene.AddVertex(glm::vec3(2.0f, -4.5f, -2.0f), 0.0f, glm::ivec4(0));
  scene.AddVertex(glm::vec3(-2.0f, -4.5f, 2.0f), 0.0f, glm::ivec4(0));
  scene.EndFlaggedBillboards(1);
  scene.Draw(&m_camera);
  const auto depths = [] {
    std::vector<float> depth(static_cast<std::size_t>(k_size * k_size));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_size, k_size, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
  };
  const std::vector<float> cleared = depths();
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 1.0f), k_size * k_size) << "the scene's pass wrote depth";
  EXPECT_EQ(Target::Count(Target::Covered(), 0, k_size), 0) << "the scene's pass drew the overlay";

  GeometryRenderer volume;
  volume.LoadShaders();
  glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  volume.AddBox(box, glm::ivec3(0, 0, 255));
  volume.EndBoxes();
  volume.Draw(&m_camera);
  const std::vector<float> behind = depths();
  scene.DrawOverlays(&m_camera);
  EXPECT_EQ(depths(), behind) << "the overlay wrote depth";

  const int middle = k_size / 2;
  const std::vector<std::uint8_t> left = TestSupport::GlContext::ReadPixelsRGBA(middle - 8, middle, 1, 1);
  const std::vector<std::uint8_t> right = TestSupport::GlContext::ReadPixelsRGBA(middle + 8, middle, 1, 1);
  const std::vector<std::uint8_t> corner = TestSupport::GlContext::ReadPixelsRGBA(k_size - 2, 1, 1, 1);
  // The box where the overlay is clear, the overlay's green over the box and
  // over the empty corner.
  EXPECT_EQ(left[1], 0);
  EXPECT_GT(left[2], 0);
  EXPECT_EQ(glm::ivec3(right[0], right[1], right[2]), glm::ivec3(0, 255, 0));
  EXPECT_EQ(glm::ivec3(corner[0], corner[1], corner[2]), glm::ivec3(0, 255, 0));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
