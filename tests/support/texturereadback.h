#pragma once
// The texels of a 2D texture as the GPU holds them: level 0 read back as
// RGBA bytes, bottom row first (OpenGL's order), with the size GL reports
// for the level. Needs the texture's context current; leaves unit 0's 2D
// binding at 0.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "vfframework/vftexture/vftexture.h"

namespace TestSupport {

struct TextureTexels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
  }
};

inline TextureTexels ReadTextureRGBA(const VF::Texture& texture) {
  TextureTexels texels;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture.GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texels.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texels.height);
  texels.rgba.resize(static_cast<std::size_t>(texels.width) * static_cast<std::size_t>(texels.height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

}  // namespace TestSupport
