#pragma once
// The GPU copy of one octree brick (or mask brick, or scratch volume): a 3-D
// texture and the size of the raster last uploaded into it. Copies share the
// texture; the OpenGL name is deleted when the last copy lets go. A brick
// without data holds a 4x4x4 placeholder so that it always has a texture
// that can be bound. Frame thread only, with the OpenGL context current.
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API BrickTexture {
 public:
  // Edge of the placeholder on every axis; a brick of exactly this size
  // counts as empty.
  static constexpr int k_placeholderBrickSize = 4;

  // A fresh texture name holding the placeholder; the share of the previous
  // texture is released.
  void CreatePlaceholder();
  // Re-specifies the existing texture with the placeholder, which frees the
  // brick's storage but keeps its name.
  void ResetToPlaceholder();

  // Level 0 from the raster by its data type. Every upload leaves
  // GL_UNPACK_ALIGNMENT as it found it and texture unit 0 active with no
  // 3-D texture bound. A raster the GPU cannot hold as a texture (a type
  // outside the upload table, or a definition OpenGL refuses) is refused
  // with one log line naming its type: the brick then holds the placeholder
  // and reports itself refused until a later upload succeeds.
  void Upload(Raster raster);
  // The raster's bytes as one 8-bit channel; the recorded x is the row
  // length in bytes.
  void UploadAsBytes(Raster raster);

  void Bind(unsigned unit);
  void Unbind();

  std::uint32_t GetTextureID() const;
  glm::ivec3 GetSize() const { return m_size; }
  // False exactly for the placeholder size.
  bool HasData() const;
  // The last upload was refused; such a brick must not be drawn.
  bool IsRefused() const { return m_refused; }
  // The GL internal format and swizzle of level 0 (0 before any upload).
  std::int32_t GetInternalFormat() const { return m_internalFormat; }
  const std::int32_t* GetSwizzle() const { return m_swizzle; }
  // Unique over every brick texture's uploads: a copy of the samples taken
  // at one value is current while the value stays.
  std::uint64_t GetGeneration() const { return m_generation; }
  // The largest sample of a one-channel brick of 8 or 16-bit samples, 0..1
  // of the type's range; negative when not known.
  float GetLargestSample() const { return m_largest; }

 private:
  void Refuse(const Raster& raster, const char* reason);

  glm::ivec3 m_size = glm::ivec3(0);
  bool m_refused = false;
  std::int32_t m_internalFormat = 0;
  std::int32_t m_swizzle[4] = {0, 0, 0, 0};
  std::uint64_t m_generation = 0;
  float m_largest = -1.0f;
  std::shared_ptr<VF::Texture3D> m_texture;
};
