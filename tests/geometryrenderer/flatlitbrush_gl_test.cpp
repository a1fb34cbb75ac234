// The free-hand brush program (FlatLitBrush.vs, .gs and .fs from data.vf),
// fed as the drawing manager feeds it: one stroke per draw, 32-byte vertices
// read from client memory, a line strip with adjacency, the render state and
// uniform values of the stroke drawing, into an sRGB target. The pictures
// are judged by scripts/flatlitbrush_oracle.py, which projects and ray-casts
// the strokes with numpy: the brush covers the projected path from its first
// point to its last and no more, with the brush size as width; it bends
// through the points; straight ribbons and tubes show the faces and colours
// that the sun and sky give them; unknown modes draw ribbons; strokes of two
// or three points draw nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "geometrytestsupport.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_side = 512;
constexpr float k_pi = 3.14159265358979f;

// The drawing manager's vertex layout.
struct BrushVertex {
  float position[3];
  float size;
  float normal[3];
  std::uint8_t color[4];
};
static_assert(sizeof(BrushVertex) == 32, "the attribute layout reads 32-byte vertices");

struct Stroke {
  std::vector<BrushVertex> vertices;
  int mode = 0;
};

BrushVertex Vertex(const glm::vec3& position, float size, const glm::vec3& orientation, const glm::ivec3& color) {
  BrushVertex v{};
  for (int i = 0; i < 3; ++i) {
    v.position[i] = position[i];
    v.normal[i] = orientation[i];
    v.color[i] = static_cast<std::uint8_t>(color[i]);
  }
  v.size = size;
  v.color[3] = 255;
  return v;
}

const glm::ivec3 k_red(255, 0, 15);
const glm::ivec3 k_purple(139, 0, 139);

// A gentle arc of ten points over a quarter circle in the x-z plane, facing
// a camera on -y; the brush grows from 3 to 5 cm. The orientation vectors
// point outwards with a part along the stroke and no unit length: only
// their part across the stroke may count.
Stroke GentleArc(int mode, int count = 10) {
  Stroke stroke;
  stroke.mode = mode;
  for (int k = 0; k < count; ++k) {
    const float angle = k_pi * (0.25f + 0.5f * static_cast<float>(k) / 9.0f);
    const glm::vec3 radial(std::cos(angle), 0.0f, std::sin(angle));
    const glm::vec3 along(-std::sin(angle), 0.0f, std::cos(angle));
    stroke.vertices.push_back(Vertex(glm::vec3(0.0f, 0.0f, -0.25f) + 0.5f * radial,
                                     0.03f + 0.02f * static_cast<float>(k) / 9.0f, 2.0f * radial + 0.7f * along,
                                     k_red));
  }
  return stroke;
}

// Seven points 45 degrees apart on a circle of 0.5: the chords' midpoints
// lie 11 px inside the arc's, more than the 3 cm ribbon's half width.
Stroke CoarseCircle() {
  Stroke stroke;
  for (int k = 0; k < 7; ++k) {
    const float angle = k_pi * (-0.25f + 0.25f * static_cast<float>(k));
    const glm::vec3 radial(std::cos(angle), 0.0f, std::sin(angle));
    stroke.vertices.push_back(Vertex(0.5f * radial, 0.03f, radial, k_red));
  }
  return stroke;
}

// Unevenly spaced points on a straight line.
Stroke Straight(const glm::vec3& from, const glm::vec3& to, float size, const glm::vec3& orientation,
                const glm::ivec3& color, int mode) {
  Stroke stroke;
  stroke.mode = mode;
  for (const float t : {0.0f, 0.1f, 0.45f, 0.55f, 1.0f}) {
    stroke.vertices.push_back(Vertex(from + (to - from) * t, size, orientation, color));
  }
  return stroke;
}

std::string Vector(const glm::vec3& v) {
  std::ostringstream text;
  text << v.x << ',' << v.y << ',' << v.z;
  return text.str();
}

// An sRGB colour target with depth, as the application's eye buffers are.
class SrgbTarget {
 public:
  SrgbTarget() {
    glGenRenderbuffers(2, m_buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, k_side, k_side);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, k_side, k_side);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, k_side, k_side);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  ~SrgbTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(2, m_buffers);
  }
  SrgbTarget(const SrgbTarget&) = delete;
  SrgbTarget& operator=(const SrgbTarget&) = delete;

  bool Complete() const { return m_complete; }
  // RGBA, bottom row first: the stored (sRGB-encoded) bytes.
  std::vector<std::uint8_t> Read() const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_side) * k_side * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_side, k_side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

 private:
  GLuint m_buffers[2] = {0, 0};
  GLuint m_framebuffer = 0;
  bool m_complete = false;
};

class FlatLitBrushTest : public GeometryTests::DrawTest {
 protected:
  void SetUp() override {
    GeometryTests::DrawTest::SetUp();
    if (HasFatalFailure()) return;
    m_shader = ShaderManager::GetInstance().GetShader("FlatLitBrush.fs", "FlatLitBrush.vs", "FlatLitBrush.gs");
    ASSERT_TRUE(m_shader->IsLinked()) << "the brush program does not build";
  }

  void Aim(const glm::vec3& eye, const glm::vec3& target) {
    GeometryTests::AimCamera(m_camera, eye, target, 0.05f);
    m_cameraArguments = std::to_string(k_side) + " " + Vector(eye) + " " + Vector(target) + " 0,0,1 60 0.05 100";
  }

  // The strokes drawn as the drawing manager draws them, in order, into a
  // fresh target; the picture read back.
  std::vector<std::uint8_t> Draw(const std::vector<Stroke>& strokes, int smoothing = 8) {
    SrgbTarget target;
    EXPECT_TRUE(target.Complete());
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    const glm::mat4 view = m_camera.GetView();
    const glm::mat4 projection = m_camera.GetProjection();
    const glm::mat4 wv = view;
    const glm::mat4 wvp = projection * wv;
    const glm::mat4 vp = projection * view;
    const glm::vec4 eye = m_camera.GetInverseView()[3];
    for (const Stroke& stroke : strokes) {
      const std::vector<BrushVertex>& vertices = stroke.vertices;
      if (vertices.size() < 2) continue;
      std::vector<std::uint32_t> indices(vertices.size());
      for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
      m_shader->Use();
      glUniformMatrix4fv(m_shader->m_uWVP.location, 1, GL_FALSE, glm::value_ptr(wvp));
      glUniformMatrix4fv(m_shader->m_uWV.location, 1, GL_FALSE, glm::value_ptr(wv));
      glUniformMatrix4fv(m_shader->m_uVP.location, 1, GL_FALSE, glm::value_ptr(vp));
      glUniformMatrix4fv(m_shader->m_uP.location, 1, GL_FALSE, glm::value_ptr(projection));
      glUniform3f(m_shader->GetUniform("u_sunDirection").location, 1.0f, 0.0f, 1.0f);
      glUniform3f(m_shader->GetUniform("u_sunLuminance").location, 0.5f, 0.5f, 0.5f);
      glUniform3f(m_shader->GetUniform("u_skyLuminance").location, 0.8f, 0.8f, 0.8f);
      glUniform4f(m_shader->GetUniform("u_eyePosition").location, eye.x, eye.y, eye.z, eye.w);
      glUniform1i(m_shader->GetUniform("u_brushMode").location, stroke.mode);
      glUniform1i(m_shader->GetUniform("u_smoothing").location, smoothing);
      glUniform1i(m_shader->GetUniform("u_lastPoint").location, static_cast<int>(vertices.size()) - 4);

      const char* base = reinterpret_cast<const char*>(vertices.data());
      const GLuint pos = static_cast<GLuint>(m_shader->m_aPos.location);
      const GLuint weight = static_cast<GLuint>(m_shader->m_aWeight.location);
      const GLuint normal = static_cast<GLuint>(m_shader->m_aNormal.location);
      const GLuint color = static_cast<GLuint>(m_shader->m_aColor.location);
      glVertexAttribPointer(pos, 3, GL_FLOAT, GL_FALSE, sizeof(BrushVertex), base + offsetof(BrushVertex, position));
      glVertexAttribPointer(weight, 1, GL_FLOAT, GL_FALSE, sizeof(BrushVertex), base + offsetof(BrushVertex, size));
      glVertexAttribPointer(normal, 3, GL_FLOAT, GL_FALSE, sizeof(BrushVertex), base + offsetof(BrushVertex, normal));
      glVertexAttribPointer(color, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(BrushVertex),
                            base + offsetof(BrushVertex, color));
      for (const GLuint attribute : {pos, weight, normal, color}) glEnableVertexAttribArray(attribute);
      glDrawElements(GL_LINE_STRIP_ADJACENCY, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
      for (const GLuint attribute : {pos, weight, normal, color}) glDisableVertexAttribArray(attribute);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target.Read();
  }

  // Runs the oracle on a picture and its strokes; its complaints, one per
  // line, are the failure message.
  void Judge(const std::string& check, const std::vector<std::uint8_t>& picture, const std::vector<Stroke>& strokes,
             const std::string& extra = "") {
    std::ostringstream text;
    for (const Stroke& stroke : strokes) {
      text << "STROKE " << stroke.mode << "\n";
      for (const BrushVertex& v : stroke.vertices) {
        text << v.position[0] << ' ' << v.position[1] << ' ' << v.position[2] << ' ' << v.size << ' ' << v.normal[0]
             << ' ' << v.normal[1] << ' ' << v.normal[2] << ' ' << int(v.color[0]) << ' ' << int(v.color[1]) << ' '
             << int(v.color[2]) << "\n";
      }
    }
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "picture.rgba", std::string(picture.begin(), picture.end()));
    TestSupport::WriteFileBytes(dir / "strokes.txt", text.str());
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/flatlitbrush_oracle.py") + " " + check +
            " " + m_cameraArguments + " " + TestSupport::ShellQuote((dir / "picture.rgba").string()) + " " +
            TestSupport::ShellQuote((dir / "strokes.txt").string()) + " " + extra + " 2>&1",
        &output);
    EXPECT_EQ(status, 0) << check << " " << extra << ":\n" << output;
  }

  static std::size_t Covered(const std::vector<std::uint8_t>& picture) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
      if (picture[i] != 0 || picture[i + 1] != 0 || picture[i + 2] != 0) ++count;
    }
    return count;
  }

  VF::Shader* m_shader = nullptr;
  VF::Camera m_camera;
  std::string m_cameraArguments;
};

// Everything the drawing code hands over reaches the program. u_WV, u_VP and
// u_P are set by the drawing code but not used: the brush is built and lit
// in room coordinates, in which the strokes, the sun and the eye are given,
// and u_WVP alone projects it (the world is the identity).
TEST_F(FlatLitBrushTest, TakesTheStrokeInputs) {
  EXPECT_GE(m_shader->m_aPos.location, 0);
  EXPECT_GE(m_shader->m_aWeight.location, 0);
  EXPECT_GE(m_shader->m_aNormal.location, 0);
  EXPECT_GE(m_shader->m_aColor.location, 0);
  const struct {
    const char* name;
    std::int32_t type;
  } uniforms[] = {
      {"u_WVP", VF::Shader::VF_FLOAT_MAT4},         {"u_sunDirection", VF::Shader::VF_FLOAT_VEC3},
      {"u_sunLuminance", VF::Shader::VF_FLOAT_VEC3}, {"u_skyLuminance", VF::Shader::VF_FLOAT_VEC3},
      {"u_eyePosition", VF::Shader::VF_FLOAT_VEC4},  {"u_brushMode", VF::Shader::VF_INT},
      {"u_smoothing", VF::Shader::VF_INT},           {"u_lastPoint", VF::Shader::VF_INT},
  };
  for (const auto& expected : uniforms) {
    const VF::ShaderUniform uniform = m_shader->GetUniform(expected.name);
    EXPECT_GE(uniform.location, 0) << expected.name;
    EXPECT_EQ(uniform.type, expected.type) << expected.name;
  }
  EXPECT_EQ(m_shader->m_uWVP.location, m_shader->GetUniform("u_WVP").location);
  GLint input = 0;
  GLint output = 0;
  glGetProgramiv(m_shader->GetProgram(), GL_GEOMETRY_INPUT_TYPE, &input);
  glGetProgramiv(m_shader->GetProgram(), GL_GEOMETRY_OUTPUT_TYPE, &output);
  EXPECT_EQ(input, GL_LINES_ADJACENCY);
  EXPECT_EQ(output, GL_TRIANGLE_STRIP);
}

// The gentle arc as a ribbon and as a tube: on the projected path from the
// first point to the last, as wide as the brush, not beyond the ends, red.
TEST_F(FlatLitBrushTest, CoversTheProjectedPath) {
  Aim(glm::vec3(0.0f, -1.5f, 0.0f), glm::vec3(0.0f));
  for (const int mode : {0, 1}) {
    const std::vector<Stroke> strokes = {GentleArc(mode)};
    Judge("path", Draw(strokes), strokes);
  }
}

// Between the points the brush follows the curve through them, not the
// chords; with one sub-step per span it follows the chords.
TEST_F(FlatLitBrushTest, BendsThroughThePoints) {
  Aim(glm::vec3(0.0f, -1.5f, 0.0f), glm::vec3(0.0f));
  const std::vector<Stroke> strokes = {CoarseCircle()};
  Judge("midpoints", Draw(strokes, 8), strokes, "smooth");
  Judge("midpoints", Draw(strokes, 1), strokes, "straight");
}

// Straight strokes whose faces the oracle ray-casts: ribbons below and above
// the eye, each lit on the side it is seen from (the one below faces the sun,
// the one above is seen from underneath); tubes of a turned and an upright
// orientation with their end caps, faces towards the sun brighter than
// faces away, every face in the colour the sun and sky give it.
TEST_F(FlatLitBrushTest, LightsFacesBySunAndSky) {
  Aim(glm::vec3(0.0f, -0.9f, 0.0f), glm::vec3(0.0f));
  const std::vector<Stroke> ribbons = {
      Straight(glm::vec3(-0.3f, 0.0f, -0.25f), glm::vec3(0.3f, 0.0f, -0.25f), 0.12f, glm::vec3(0.0f, 1.0f, 1.0f),
               k_purple, 0),
      Straight(glm::vec3(-0.3f, 0.0f, 0.25f), glm::vec3(0.3f, 0.0f, 0.25f), 0.12f, glm::vec3(0.0f, 2.0f, -2.0f),
               k_purple, 0),
  };
  Judge("lit", Draw(ribbons), ribbons);

  Aim(glm::vec3(0.0f, -0.9f, 0.5f), glm::vec3(0.0f));
  const float turn = k_pi / 6.0f;
  const std::vector<Stroke> tubes = {
      Straight(glm::vec3(0.25f, 0.0f, 0.0f), glm::vec3(0.5f, 0.0f, 0.0f), 0.12f,
               glm::vec3(0.0f, std::cos(turn), std::sin(turn)), k_red, 1),
      Straight(glm::vec3(-0.5f, 0.0f, 0.0f), glm::vec3(-0.25f, 0.0f, 0.0f), 0.12f, glm::vec3(0.0f, 0.0f, 3.0f),
               k_purple, 1),
  };
  Judge("lit", Draw(tubes), tubes);
}

// Brush modes other than 1 draw the ribbon of mode 0; sub-step counts beyond
// the program's range draw as its nearest end.
TEST_F(FlatLitBrushTest, OutOfRangeSettingsDrawAsTheNearestKnownOne) {
  Aim(glm::vec3(0.0f, -1.5f, 0.0f), glm::vec3(0.0f));
  const std::vector<std::uint8_t> ribbon = Draw({GentleArc(0)});
  ASSERT_GT(Covered(ribbon), 1000u);
  for (const int mode : {5, 2, -1}) {
    EXPECT_TRUE(Draw({GentleArc(mode)}) == ribbon) << "mode " << mode;
  }
  EXPECT_FALSE(Draw({GentleArc(1)}) == ribbon);

  const std::vector<Stroke> circle = {CoarseCircle()};
  EXPECT_TRUE(Draw(circle, 100) == Draw(circle, 12));
  EXPECT_TRUE(Draw(circle, 0) == Draw(circle, 1));
  EXPECT_TRUE(Draw(circle, -3) == Draw(circle, 1));
  EXPECT_FALSE(Draw(circle, 12) == Draw(circle, 1));
}

// Two or three points make no segment: nothing is drawn in either mode,
// while four points already draw the whole stroke.
TEST_F(FlatLitBrushTest, StrokesOfTwoOrThreePointsDrawNothing) {
  Aim(glm::vec3(0.0f, -1.5f, 0.0f), glm::vec3(0.0f));
  for (const int mode : {0, 1}) {
    for (const int count : {2, 3}) {
      EXPECT_EQ(Covered(Draw({GentleArc(mode, count)})), 0u) << "mode " << mode << ", " << count << " points";
    }
    const std::vector<Stroke> four = {GentleArc(mode, 4)};
    Judge("path", Draw(four), four);
  }
}

}  // namespace
