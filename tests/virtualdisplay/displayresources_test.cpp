// The virtual display's programs and textures as data.vf carries them: the
// panel and sprite programs build and expose their inputs, the panel program
// puts a grid of a_uv exactly where the pointing code expects the panel
// (scripts/panel_model.py, a numpy model, judges the pictures), and the
// cursor and ring textures unpack with their size and alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonNumbers;

class DisplayResourcesTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
  }
  static VF::Shader* PanelProgram() {
    return ShaderManager::GetInstance().GetShader("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
  }
  static VF::Shader* SpriteProgram() {
    return ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
  }
};

struct UniformCase {
  const char* name;
  std::int32_t type;
};

void ExpectUniforms(const VF::Shader& shader, const std::vector<UniformCase>& uniforms) {
  ASSERT_TRUE(shader.IsLinked()) << shader.GetName();
  for (const UniformCase& uniform : uniforms) {
    SCOPED_TRACE(uniform.name);
    const VF::ShaderUniform record = shader.GetUniform(uniform.name);
    EXPECT_GE(record.location, 0);
    EXPECT_EQ(record.type, uniform.type);
  }
  EXPECT_GE(shader.m_aUv.location, 0) << "a_uv";
}

TEST_F(DisplayResourcesTest, PanelAndSpriteProgramsLinkWithTheInputsTheDisplaySets) {
  VF::Shader* panel = PanelProgram();
  ExpectUniforms(*panel, {{"u_WVP", VF::Shader::VF_FLOAT_MAT4},
                          {"u_color", VF::Shader::VF_FLOAT_VEC4},
                          {"u_texture", VF::Shader::VF_SAMPLER_2D},
                          {"u_size", VF::Shader::VF_FLOAT_VEC2},
                          {"u_angle", VF::Shader::VF_FLOAT},
                          {"u_curved", VF::Shader::VF_INT}});
  EXPECT_EQ(panel->m_uWVP.location, panel->GetUniform("u_WVP").location) << "resolved as a standard uniform";
  EXPECT_EQ(panel->m_uTexture.location, panel->GetUniform("u_texture").location);

  VF::Shader* sprite = SpriteProgram();
  ExpectUniforms(*sprite, {{"u_local2dTransform", VF::Shader::VF_FLOAT_MAT3},
                           {"u_WVP", VF::Shader::VF_FLOAT_MAT4},
                           {"u_color", VF::Shader::VF_FLOAT_VEC4},
                           {"u_texture", VF::Shader::VF_SAMPLER_2D},
                           {"u_focus", VF::Shader::VF_FLOAT}});
  EXPECT_GE(sprite->m_aPos.location, 0) << "a_pos";
  EXPECT_GE(sprite->m_uFocus.location, 0);
  EXPECT_GE(sprite->m_uLocal2dTransform.location, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A panel grid as the display builds one: (n + 1)^2 vertices of a_uv and two
// anticlockwise (in uv) triangles per cell.
class UvGrid {
 public:
  UvGrid(int cells, GLint attribute) : m_attribute(attribute) {
    std::vector<float> uv;
    for (int row = 0; row <= cells; ++row) {
      for (int column = 0; column <= cells; ++column) {
        uv.push_back(static_cast<float>(column) / static_cast<float>(cells));
        uv.push_back(static_cast<float>(row) / static_cast<float>(cells));
      }
    }
    std::vector<std::uint32_t> indices;
    const auto at = [cells](int column, int row) { return static_cast<std::uint32_t>(row * (cells + 1) + column); };
    for (int row = 0; row < cells; ++row) {
      for (int column = 0; column < cells; ++column) {
        for (const std::uint32_t index : {at(column, row), at(column + 1, row), at(column + 1, row + 1),
                                          at(column, row), at(column + 1, row + 1), at(column, row + 1)}) {
          indices.push_back(index);
        }
      }
    }
    m_count = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(2, m_buffers);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uv.size() * sizeof(float)), uv.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(static_cast<GLuint>(m_attribute));
    glVertexAttribPointer(static_cast<GLuint>(m_attribute), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  }
  ~UvGrid() {
    glBindVertexArray(0);
    glDeleteBuffers(2, m_buffers);
    glDeleteVertexArrays(1, &m_vao);
  }
  UvGrid(const UvGrid&) = delete;
  UvGrid& operator=(const UvGrid&) = delete;

  void Draw() const {
    glBindVertexArray(m_vao);
    glDrawElements(GL_TRIANGLES, m_count, GL_UNSIGNED_INT, nullptr);
  }

 private:
  GLint m_attribute;
  GLuint m_vao = 0;
  GLuint m_buffers[2] = {0, 0};
  GLsizei m_count = 0;
};

// Four columns by two rows of distinct texels, nearest sampling: the
// picture shows which texel each pixel took, so the orientation of a_uv and
// the spacing of u across a curved panel both show.
const std::vector<std::vector<std::uint8_t>> k_texels = {
    {200, 20, 20, 255}, {20, 200, 20, 255}, {20, 20, 200, 255}, {200, 200, 20, 255},   // v = 0, the bottom
    {20, 200, 200, 255}, {200, 20, 200, 255}, {120, 60, 240, 200}, {240, 120, 60, 160},
};
constexpr int k_textureColumns = 4;
constexpr int k_textureRows = 2;

GLuint MakeProbeTexture() {
  std::vector<std::uint8_t> bytes;
  for (const auto& texel : k_texels) bytes.insert(bytes.end(), texel.begin(), texel.end());
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_textureColumns, k_textureRows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               bytes.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

std::string Number(float value) {
  std::ostringstream text;
  text.precision(9);
  text << value;
  return text.str();
}

std::string TextureJson() {
  std::ostringstream json;
  json << "[";
  for (int row = 0; row < k_textureRows; ++row) {
    json << (row ? ", " : "") << "[";
    for (int column = 0; column < k_textureColumns; ++column) {
      const auto& texel = k_texels[static_cast<std::size_t>(row * k_textureColumns + column)];
      json << (column ? ", " : "") << "[" << int(texel[0]) << ", " << int(texel[1]) << ", " << int(texel[2]) << ", "
           << int(texel[3]) << "]";
    }
    json << "]";
  }
  return json.str() + "]";
}

struct PanelCase {
  const char* name;
  glm::vec2 size;
  float angle;
  int curved;
  glm::vec3 eye;  // the camera looks at the frame's origin with +y up
  glm::mat4 frame;
  glm::vec4 color;
};

// The pointing code intersects rays with the flat rectangle
// |x| <= size.x sin(angle), |y| <= size.y, z = 0 of the panel's frame: the
// program must draw exactly that, a_uv (0, 0) at its lower left, and only its
// front (+z) face when back faces are culled. Curved panels keep the flat
// panel's side edges and space u by angle, not by x.
TEST_F(DisplayResourcesTest, PanelProgramDrawsTheRectangleThePointingCodeHits) {
  VF::Shader* panel = PanelProgram();
  ASSERT_TRUE(panel->IsLinked());
  constexpr int k_width = 200;
  constexpr int k_height = 160;
  constexpr int k_cells = 32;  // a multiple of the texture's columns: u = 1/4 falls on a grid line
  const glm::mat4 projection = glm::ortho(-1.25f, 1.25f, -1.0f, 1.0f, 0.1f, 10.0f);
  const glm::mat4 turned = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, -0.1f, 0.0f)) *
                           glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::mat4 identity(1.0f);
  const glm::vec4 white(1.0f);
  const PanelCase cases[] = {
      {"FlatFromTheFront", {1.2f, 0.4f}, 0.7f, 0, {0.0f, 0.0f, 2.0f}, identity, white},
      {"FlatOtherSizeAndAngle", {0.5f, 0.9f}, 1.3f, 0, {0.0f, 0.0f, 2.0f}, identity, white},
      {"FlatInATurnedFrame", {1.0f, 0.3f}, 0.6f, 0, {0.0f, 0.0f, 2.0f}, turned, white},
      {"FlatTintedByTheColour", {1.2f, 0.4f}, 0.7f, 0, {0.0f, 0.0f, 2.0f}, identity, {0.5f, 1.0f, 0.25f, 0.5f}},
      {"FlatFromBehindIsCulled", {1.2f, 0.4f}, 0.7f, 0, {0.0f, 0.0f, -2.0f}, identity, white},
      {"CurvedFromTheFront", {0.8f, 0.5f}, 1.0f, 1, {0.0f, 0.0f, 2.0f}, identity, white},
      {"CurvedFromBehindIsCulled", {0.8f, 0.5f}, 1.0f, 1, {0.0f, 0.0f, -2.0f}, identity, white},
  };

  TestSupport::TempDir dir;
  TestSupport::GlFramebuffer target(k_width, k_height);
  ASSERT_TRUE(target.Complete());
  const GLuint texture = MakeProbeTexture();
  panel->Use();
  UvGrid grid(k_cells, panel->m_aUv.location);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  std::ostringstream manifest;
  manifest << "[";
  bool first = true;
  for (const PanelCase& c : cases) {
    const glm::mat4 view = glm::lookAt(c.eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 wvp = projection * view * c.frame;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniformMatrix4fv(panel->GetUniform("u_WVP").location, 1, GL_FALSE, glm::value_ptr(wvp));
    glUniform4fv(panel->GetUniform("u_color").location, 1, glm::value_ptr(c.color));
    glUniform1i(panel->GetUniform("u_texture").location, 0);
    glUniform2fv(panel->GetUniform("u_size").location, 1, glm::value_ptr(c.size));
    glUniform1f(panel->GetUniform("u_angle").location, c.angle);
    glUniform1i(panel->GetUniform("u_curved").location, c.curved);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    grid.Draw();
    const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_width, k_height);
    const std::filesystem::path image = dir / (std::string(c.name) + ".rgba");
    TestSupport::WriteFileBytes(image, std::string(pixels.begin(), pixels.end()));
    manifest << (first ? "" : ", ") << "{\"name\": " << TestSupport::JsonString(c.name)
             << ", \"image\": " << TestSupport::JsonString(image.string()) << ", \"width\": " << k_width
             << ", \"height\": " << k_height << ", \"wvp\": " << JsonMatrix(wvp)
             << ", \"size\": " << JsonNumbers(glm::value_ptr(c.size), 2) << ", \"angle\": " << Number(c.angle)
             << ", \"curved\": " << c.curved << ", \"cull\": true, \"texture\": " << TextureJson()
             << ", \"color\": " << JsonNumbers(glm::value_ptr(c.color), 4) << ", \"clear\": [0, 0, 0, 0]}";
    first = false;
  }
  manifest << "]";
  glBindVertexArray(0);
  glDeleteTextures(1, &texture);
  glDisable(GL_CULL_FACE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const std::filesystem::path manifestPath = dir / "cases.json";
  TestSupport::WriteFileBytes(manifestPath, manifest.str());
  const auto verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/panel_model.py", manifestPath);
  for (const PanelCase& c : cases) {
    const auto found = verdicts.find(c.name);
    EXPECT_TRUE(found != verdicts.end() && found->second == "OK")
        << c.name << ": " << (found == verdicts.end() ? "no verdict" : found->second);
  }
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
}

// The cursor is drawn over panels of any colour and the ring over the room:
// both must carry alpha, clear at their corners, and come out of data.vf at
// the size the build wrote.
TEST_F(DisplayResourcesTest, CursorAndRingTexturesUnpackWithTheirSizeAndAlpha) {
  struct Case {
    const char* name;
    int side;
    // Alpha along the centre row from the centre outwards, by distance in
    // texels: (distance, expected alpha).
    std::vector<std::pair<int, int>> alphas;
  };
  const Case cases[] = {
      {"LaserPointer.pvr", 64, {{0, 255}, {20, 255}, {26, 255}, {30, 0}, {31, 0}}},
      {"fixedRadialMenu.pvr", 256, {{0, 0}, {60, 0}, {90, 255}, {104, 255}, {118, 255}, {126, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VF::TexturePtr texture = TextureManager::GetInstance().GetTexture(c.name, false);
    ASSERT_NE(texture, nullptr);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    EXPECT_EQ(texels.width, c.side);
    EXPECT_EQ(texels.height, c.side);
    ASSERT_EQ(texels.rgba.size(), static_cast<std::size_t>(c.side * c.side * 4));
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    GLint alphaBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(alphaBits, 8);
    const int centre = c.side / 2;
    for (const auto& [distance, alpha] : c.alphas) {
      EXPECT_EQ(texels.At(centre + distance, centre)[3], alpha) << "right of the centre by " << distance;
      EXPECT_EQ(texels.At(centre, centre + distance)[3], alpha) << "above the centre by " << distance;
    }
    // Round: every texel's alpha equals its mirror images' across both axes
    // and the diagonal, and the corners are clear.
    int asymmetric = 0;
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        const int alpha = texels.At(x, y)[3];
        asymmetric += alpha != texels.At(c.side - 1 - x, y)[3] || alpha != texels.At(x, c.side - 1 - y)[3] ||
                      alpha != texels.At(y, x)[3];
      }
    }
    EXPECT_EQ(asymmetric, 0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.side - 1, 0}, std::pair{0, c.side - 1},
                               std::pair{c.side - 1, c.side - 1}}) {
      EXPECT_EQ(texels.At(x, y)[3], 0) << "corner " << x << ", " << y;
    }
  }
  // The cursor's rim is dark and its middle light, so it shows on light and
  // dark panels alike.
  const TestSupport::TextureTexels pointer =
      TestSupport::ReadTextureRGBA(*TextureManager::GetInstance().GetTexture("LaserPointer.pvr", false));
  EXPECT_GE(pointer.At(32, 32)[0], 240);
  EXPECT_LE(pointer.At(32 + 27, 32)[0], 60);
}

}  // namespace
