// The drawing tool's palette textures as the GPU holds them: each of the
// eight colours a 1 x 1 RGBA8 texture of that colour with alpha 255 and
// linear filtering, shared by both hands, made on first use; an index
// outside the palette gives the first colour's texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec3.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "support/damagedstores.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/texturereadback.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// The palette of the drawing tool, in index order.
const int k_palette[8][3] = {{255, 0, 15}, {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                             {0, 255, 255}, {0, 0, 255},  {139, 0, 139},  {255, 255, 255}};

class DrawingPaletteGlTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The first texture also makes the brush program.
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
  }
};

GLint TextureParameter(const VF::Texture& texture, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture.GetName());
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

GLint InternalFormat(const VF::Texture& texture) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture.GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

TEST_F(DrawingPaletteGlTest, TheEightTexturesReadBackAsOneTexelOfThePaletteWithAlpha255AndLinearFilters) {
  TestSupport::LogCapture log;
  DrawingManager manager(nullptr);
  std::vector<VF::TexturePtr> textures;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("colour " + std::to_string(i));
    manager.SetColorIndex(i, true);
    manager.SetColorIndex(i, false);
    const VF::TexturePtr texture = manager.GetColorTexture(true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(manager.GetColorTexture(false), texture);  // one texture for both hands
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    ASSERT_EQ(texels.width, 1);
    ASSERT_EQ(texels.height, 1);
    EXPECT_EQ(texels.rgba, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(k_palette[i][0]),
                                                      static_cast<std::uint8_t>(k_palette[i][1]),
                                                      static_cast<std::uint8_t>(k_palette[i][2]), 255}));
    EXPECT_EQ(InternalFormat(*texture), GL_RGBA8);
    EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texture->GetWidth(), 1);
    textures.push_back(texture);
  }
  std::set<std::uint32_t> names;
  for (const VF::TexturePtr& texture : textures) names.insert(texture->GetName());
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(names.count(0u), 0u);

  // Forced outside the palette: the first colour and its texture.
  for (const int index : {8, -1, 1000}) {
    SCOPED_TRACE("forced " + std::to_string(index));
    manager.ForceColorIndex(index, false);
    EXPECT_EQ(manager.GetColorTexture(false), textures[0]);
    EXPECT_EQ(manager.GetColor(false), glm::ivec3(255, 0, 15));
  }
  // The texture of a hand follows its own index.
  manager.SetColorIndex(6, true);
  manager.SetColorIndex(2, false);
  EXPECT_EQ(manager.GetColorTexture(true), textures[6]);
  EXPECT_EQ(manager.GetColorTexture(false), textures[2]);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(TestSupport::CountIn(log.Text(), "E: "), 0u) << log.Text();
}

}  // namespace
