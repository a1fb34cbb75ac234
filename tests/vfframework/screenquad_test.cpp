// The screen quad on a real context: its geometry as uploaded to the GPU,
// the texture coordinates it feeds a program (v grows downwards on the
// screen), and programs that lack some of its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <GL/glew.h>

#include "meshdrawtestsupport.h"
#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "vfframework/vfscreenquad.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MeshDrawTestSupport::Take;
using MeshDrawTestSupport::Target;

// Exercises a full-screen quad in stages: the vertex and index arrays it computes, the buffers
// that Build fills, and the pixels and OpenGL state after Draw. The drawing tests share one order:
// Build the quad, fetch a program, clear a target, Use the program, Draw, then read back. Programs
// come from the shared ShaderManager through the fixture's helper, which rejects one without a
// program object.
class ScreenQuadTest : public MeshDrawTestSupport::DrawTest {
 protected:
  // The check is an EXPECT because ASSERT macros need a function returning void, so the test goes
  // on with the returned shader even after a failure.
  static VF::Shader* Program(const char* fragment, const char* vertex) {
    VF::Shader* shader = ShaderManager::GetInstance().GetShader(fragment, vertex, "");
    EXPECT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
    return shader;
  }
};

TEST_F(ScreenQuadTest, VerticesSpanClipSpaceWithVGrowingDownwards) {
  VF::ScreenQuad quad;
  struct Case {
    float offset[2];
    float size[2];
  };
  // The second rectangle, offset (0.25, 0.5) and size (0.5, 0.25), gives left 0.25, right 0.75,
  // top 0.5 and bottom 0.75. All are exact binary fractions, so exact float comparison holds.
  for (const Case& c : {Case{{0, 0}, {1, 1}}, Case{{0.25f, 0.5f}, {0.5f, 0.25f}}}) {
    int count = 0;
    const auto vertices = quad.CreateVertices({c.offset[0], c.offset[1]}, {c.size[0], c.size[1]}, count);
    ASSERT_EQ(count, 4);
    const float left = c.offset[0], right = c.offset[0] + c.size[0];
    const float top = c.offset[1], bottom = c.offset[1] + c.size[1];
    // The corners run bottom left, top left, top right, bottom right. Positions stay at the
    // clip-space corners for either rectangle; it changes the texture coordinates alone.
    const float expected[4][4] = {{-1, -1, left, bottom}, {-1, 1, left, top}, {1, 1, right, top}, {1, -1, right, bottom}};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(vertices[i].m_position.x, expected[i][0]);
      EXPECT_EQ(vertices[i].m_position.y, expected[i][1]);
      EXPECT_EQ(vertices[i].m_uv.x, expected[i][2]);
      EXPECT_EQ(vertices[i].m_uv.y, expected[i][3]);
    }
  }
  int count = 0;
  const auto indices = quad.CreateIndices(count);
  ASSERT_EQ(count, 6);
  // Two triangles share the diagonal from corner 0 to corner 2, and both wind counter-clockwise.
  EXPECT_EQ((std::vector<std::uint16_t>(indices.get(), indices.get() + 6)),
            (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
}

TEST_F(ScreenQuadTest, BuildUploadsFourVerticesAndSixShortIndices) {
  VF::ScreenQuad quad;
  EXPECT_EQ(quad.GetTextureRectangle(), glm::vec4(0.0f));
  for (int build = 0; build < 2; ++build) {
    SCOPED_TRACE(build);
    // The second build replaces the buffers with the new rectangle's data.
    const glm::vec2 offset = build == 0 ? glm::vec2(0.0f) : glm::vec2(0.5f, 0.25f);
    quad.Build(offset, glm::vec2(1.0f));
    // The same value is expected after both builds: the offset shows in the vertices' texture
    // coordinates, not here.
    EXPECT_EQ(quad.GetTextureRectangle(), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    VF::VertexBuffer& buffer = quad.GetVertexBuffer();
    EXPECT_EQ(buffer.GetStride(), 16);
    EXPECT_EQ(buffer.GetIndexSize(), 2);
    EXPECT_EQ(buffer.GetVertexCount(), 4);
    EXPECT_EQ(buffer.GetIndexCount(), 6);
    // Sixteen floats are four vertices of x, y, u, v, matching the stride of 16 bytes. The second
    // build starts with -1, -1, 0.5, 1.25.
    std::vector<float> vertices(16);
    buffer.ReadVertices(vertices.data(), 4, 4);
    EXPECT_EQ(vertices, (std::vector<float>{-1, -1, offset.x, offset.y + 1, -1, 1, offset.x, offset.y,
                                            1, 1, offset.x + 1, offset.y, 1, -1, offset.x + 1, offset.y + 1}));
    std::vector<std::uint16_t> indices(6);
    buffer.ReadIndices(indices.data(), 6);
    EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
  }
}

TEST_F(ScreenQuadTest, DrawFeedsPositionTextureCoordinateAndRectangle) {
  VF::ScreenQuad quad;
  quad.Build(glm::vec2(0.0f), glm::vec2(1.0f));
  VF::Shader* shader = Program("tests/quad.fs", "tests/quad.vs");
  // Both inputs must have survived linking, or the uniform query further down would have no valid
  // location.
  ASSERT_NE(shader->m_uTextureTransform.location, -1);
  ASSERT_NE(shader->m_aUv.location, -1);
  constexpr int k_size = 16;
  Target target(k_size);
  target.Clear(0, 0, 0, 0);
  shader->Use();
  quad.Draw(shader);
  const MeshDrawTestSupport::Counts counts = Take();
  EXPECT_EQ(counts.drawCalls, 1);
  EXPECT_EQ(counts.triangles, 2);

  float rectangle[4] = {-1, -1, -1, -1};
  glGetUniformfv(shader->GetProgram(), shader->m_uTextureTransform.location, rectangle);
  EXPECT_EQ(std::vector<float>(rectangle, rectangle + 4), (std::vector<float>{0, 0, 1, 1}));

  // Every pixel is covered; u grows to the right, v grows downwards (the
  // read-back rows run bottom first).
  const std::vector<std::uint8_t> pixels = target.Read();
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * k_size + x) * 4)];
      // Samples lie at pixel centres: for x = 0, u is 0.5 / 16 = 0.03125, stored as about 8; for y
      // = 0, v is 0.96875, stored as about 247. A difference of 1 allows for rounding to 8 bits.
      const float u = (static_cast<float>(x) + 0.5f) / k_size;
      const float v = 1.0f - (static_cast<float>(y) + 0.5f) / k_size;
      ASSERT_LE(std::abs(pixel[0] - std::lround(u * 255.0f)), 1) << x << "," << y;
      ASSERT_LE(std::abs(pixel[1] - std::lround(v * 255.0f)), 1) << x << "," << y;
      ASSERT_EQ(pixel[3], 255);
    }
  }
  // Draw has to leave no attribute array enabled and no index buffer bound, since later draws
  // share this context state.
  for (GLuint location = 0; location < 16; ++location) {
    GLint enabled = -1;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << location;
  }
  GLint binding = -1;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &binding);
  EXPECT_EQ(binding, 0);
}

TEST_F(ScreenQuadTest, ProgramWithoutTextureInputsGetsOnlyThePosition) {
  VF::ScreenQuad quad;
  quad.Build(glm::vec2(0.0f), glm::vec2(1.0f));
  VF::Shader* shader = Program("tests/white.fs", "tests/quadposonly.vs");
  ASSERT_EQ(shader->m_aUv.location, -1);
  ASSERT_EQ(shader->m_uTextureTransform.location, -1);
  Target target(8);
  target.Clear(0, 0, 0, 0);
  shader->Use();
  quad.Draw(shader);
  const std::vector<std::uint8_t> pixels = target.Read();
  // The target was cleared to zero, so a single uncovered pixel would fail here.
  for (std::uint8_t value : pixels) ASSERT_EQ(value, 255);
  EXPECT_EQ(Take().drawCalls, 1);
}

}  // namespace
