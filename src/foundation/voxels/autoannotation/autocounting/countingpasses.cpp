/*
 * Wraps the OpenGL calls around one compute pass: scratch storage is made, groups are sized and
 * dispatched, and the written texture is copied back to a raster.
 */
#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"

#include <glm/common.hpp>

#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vfshader/shadermanager.h"

namespace CountingPasses {

VF::Shader* Program(const char* file) { return ShaderManager::GetInstance().GetComputeShader(file); }

// Adding 3 before the division rounds up: 4 voxels give 1 group, 5 give 2. A negative size is
// clamped and gives 0, which DispatchAndWait skips.
glm::ivec3 GroupsFor(const glm::ivec3& size) { return (glm::max(size, glm::ivec3(0)) + 3) / 4; }

void DispatchAndWait(const glm::ivec3& groups) {
  if (groups.x <= 0 || groups.y <= 0 || groups.z <= 0) return;
  glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

void ReadBack(BrickTexture& texture, GLenum format, GLenum type, Raster& raster) {
  if (!raster.Valid() || raster.GetDataSize() == 0) return;
  // Pack alignment is context-wide state, so the caller's value is put back after the read.
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(texture.GetTextureID(), 0, format, type, static_cast<GLsizei>(raster.GetDataSize()),
                    raster.GetData());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

// The type is cast unchecked, so it must be a Raster::DataType value.
BrickTexture MakeScratchTexture(int type, const glm::ivec3& size) {
  BrickTexture texture;
  texture.CreatePlaceholder();
  texture.Upload(Raster::ConstructEmpty(static_cast<Raster::DataType>(type), size));
  return texture;
}

}  // namespace CountingPasses
