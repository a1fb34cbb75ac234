#pragma once
// The 16-bit ids a mask brick holds on the GPU, read back from its texture
// (x fastest); a voxel the read leaves alone shows as 0xBEEF. Needs the
// texture's context current.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "foundation/voxels/octree/bricktexture.h"

namespace TestSupport {

inline std::vector<std::uint16_t> ReadMaskBrick(const BrickTexture& brick) {
  const glm::ivec3 size = brick.GetSize();
  std::vector<std::uint16_t> voxels(static_cast<std::size_t>(size.x) * size.y * size.z, 0xBEEF);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                    static_cast<GLsizei>(voxels.size() * sizeof(std::uint16_t)), voxels.data());
  return voxels;
}

}  // namespace TestSupport
