// The FXAA chain on a real context: a hard black and white diagonal comes
// out with intermediate values along the edge only, the right way up; the
// uniform values, the sRGB switch and the depth mask are read back from GL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <GL/glew.h>

#include "configsettings/configmanager.h"
#include "meshdrawtestsupport.h"
#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "vfframework/postprocessing.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MeshDrawTestSupport::Take;
using MeshDrawTestSupport::Target;

constexpr int k_size = 16;

// White where x > y (bottom row first), black elsewhere.
bool White(int x, int y) { return x > y; }

class PostProcessingTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ShaderTestSupport::MountDataVf();
    VF::Shader::ResetCurrentProgram();
    ConfigManager::m_variables.SetBool("FXAA", true);
    Take();
  }
  void TearDown() override {
    ConfigManager::m_variables.SetBool("FXAA", false);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDepthMask(GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (m_source != 0) glDeleteTextures(1, &m_source);
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    TestSupport::GlTest::TearDown();
  }

  // The diagonal as an RGBA8 texture, bound to unit 0 as the chain expects.
  void BindSource() {
    std::vector<std::uint8_t> texels(k_size * k_size * 4);
    for (int y = 0; y < k_size; ++y) {
      for (int x = 0; x < k_size; ++x) {
        const std::uint8_t value = White(x, y) ? 255 : 0;
        std::uint8_t* texel = &texels[static_cast<std::size_t>((y * k_size + x) * 4)];
        texel[0] = texel[1] = texel[2] = value;
        texel[3] = 255;
      }
    }
    glGenTextures(1, &m_source);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_source);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_size, k_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  static VF::Shader* FxaaProgram() { return ShaderManager::GetInstance().GetShader("FxaaFilter.fs", "FxaaFilter.vs", ""); }

  GLuint m_source = 0;
};

std::uint32_t Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST_F(PostProcessingTest, FxaaSoftensADiagonalEdgeAndKeepsTheImageUpright) {
  PostProcessing chain;
  chain.Init();
  ASSERT_NE(FxaaProgram()->GetProgram(), VF::Shader::k_noProgram);
  chain.Update();
  ASSERT_TRUE(chain.HasEnabledEffect());
  BindSource();
  Target target(k_size);
  target.Clear(1.0f, 0.0f, 0.0f, 1.0f);
  chain.SetSourceSize(k_size, k_size);
  Take();
  chain.Draw();
  const MeshDrawTestSupport::Counts counts = Take();
  EXPECT_EQ(counts.drawCalls, 1);
  EXPECT_EQ(counts.triangles, 2);

  const std::vector<std::uint8_t> pixels = target.Read();
  int softened = 0;
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * k_size + x) * 4)];
      // Grey: the three channels agree (no trace of the red clear colour).
      ASSERT_EQ(pixel[0], pixel[1]) << x << "," << y;
      ASSERT_EQ(pixel[1], pixel[2]) << x << "," << y;
      ASSERT_EQ(pixel[3], 255);
      const bool intermediate = pixel[0] > 0 && pixel[0] < 255;
      if (std::abs(x - y) >= 3) {
        // Away from the edge the image is as it was, in the same place: an
        // upside-down copy would put white where x < y.
        ASSERT_EQ(pixel[0], White(x, y) ? 255 : 0) << x << "," << y;
      } else if (intermediate) {
        ++softened;
        // Softened pixels keep their side of the edge.
        EXPECT_EQ(pixel[0] > 127, White(x, y)) << x << "," << y << " " << int(pixel[0]);
      }
    }
  }
  // Both rows of pixels beside the edge, apart from the image's corners.
  EXPECT_GE(softened, 2 * (k_size - 3));
  // The chain leaves the caller's bindings alone.
  GLint binding = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(static_cast<GLuint>(binding), target.Framebuffer());
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  EXPECT_EQ(static_cast<GLuint>(binding), m_source);
}

TEST_F(PostProcessingTest, UniformsCarryTheirFixedValues) {
  PostProcessing chain;
  chain.Init();
  chain.Update();
  BindSource();
  Target target(k_size);
  chain.SetSourceSize(1920.0f, 1080.0f);
  chain.Draw();
  const GLuint program = FxaaProgram()->GetProgram();
  auto floats = [program](const char* name, int count) {
    std::vector<float> values(4, -1.0f);
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_NE(location, -1) << name;
    glGetUniformfv(program, location, values.data());
    values.resize(static_cast<std::size_t>(count));
    return values;
  };
  const std::vector<float> inverse = floats("u_inverseFilterTextureSize", 3);
  EXPECT_EQ(Bits(inverse[0]), Bits(1.0f / 1920.0f));
  EXPECT_EQ(Bits(inverse[1]), Bits(1.0f / 1080.0f));
  EXPECT_EQ(inverse[2], 0.0f);
  EXPECT_EQ(Bits(floats("u_fxaaReduceMin", 1)[0]), 0x3DAAAAABu);
  EXPECT_EQ(floats("u_fxaaSpanMax", 1)[0], 16.0f);
  EXPECT_EQ(floats("u_fxaaReduceMul", 1)[0], 0.0625f);
  GLint unit = -1;
  glGetUniformiv(program, glGetUniformLocation(program, "u_filterTexture"), &unit);
  EXPECT_EQ(unit, 0);
}

TEST_F(PostProcessingTest, DrawLeavesSrgbOnAndTheDepthMaskAsItFoundIt) {
  PostProcessing chain;
  chain.Init();
  chain.Update();
  BindSource();
  Target target(k_size);
  chain.SetSourceSize(k_size, k_size);
  for (GLboolean mask : {GL_FALSE, GL_TRUE}) {
    SCOPED_TRACE(static_cast<int>(mask));
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDepthMask(mask);
    chain.Draw();
    GLboolean after = 2;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &after);
    EXPECT_EQ(after, mask);
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  }
}

TEST_F(PostProcessingTest, EffectsFollowTheFxaaVariable) {
  PostProcessing chain;
  EXPECT_FALSE(chain.HasEnabledEffect());
  chain.Init();
  EXPECT_FALSE(chain.HasEnabledEffect()) << "no flag before the first update";
  ConfigManager::m_variables.SetBool("FXAA", false);
  chain.Update();
  EXPECT_FALSE(chain.HasEnabledEffect());
  // Switched off, Draw draws nothing and leaves the GL state alone.
  Target target(k_size);
  glDisable(GL_FRAMEBUFFER_SRGB);
  Take();
  chain.Draw();
  EXPECT_EQ(Take().drawCalls, 0);
  EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  ConfigManager::m_variables.SetBool("FXAA", true);
  chain.Update();
  EXPECT_TRUE(chain.HasEnabledEffect());
}

TEST_F(PostProcessingTest, ClearReturnsTheChainToItsEmptyState) {
  PostProcessing chain;
  chain.Init();
  chain.Update();
  ASSERT_NE(chain.GetQuad(), nullptr);
  chain.Clear();
  EXPECT_EQ(chain.GetQuad(), nullptr);
  EXPECT_FALSE(chain.HasEnabledEffect());
  Target target(k_size);
  Take();
  chain.Draw();
  EXPECT_EQ(Take().drawCalls, 0);
  // Init again rebuilds it.
  chain.Init();
  chain.Update();
  EXPECT_NE(chain.GetQuad(), nullptr);
  EXPECT_TRUE(chain.HasEnabledEffect());
}

}  // namespace
