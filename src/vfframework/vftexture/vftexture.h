#pragma once
// An OpenGL texture object (2D or cube map) with the format description it
// was loaded with. Always held through TexturePtr; the OpenGL name is deleted
// when the last holder lets go. Every operation runs on the thread whose
// context is current.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"

namespace VF {

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

class VOXMIRA_API Texture {
 public:
  static constexpr std::uint32_t k_noName = 0xFFFFFFFFu;

  // A new texture with a freshly generated OpenGL name, not a cube map.
  static TexturePtr Create();

  Texture() = default;
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Records the unit, selects GL_TEXTURE0 + unit and binds the name to
  // GL_TEXTURE_CUBE_MAP for a cube map, else GL_TEXTURE_2D.
  void Bind(int unit);
  // Binds 0 to the same target on the unit of the last Bind.
  void Unbind();
  // The same on GL_TEXTURE_2D_MULTISAMPLE (multisampled attachments).
  void BindMultisample(int unit);
  void UnbindMultisample();

  std::uint32_t GetName() const { return m_name; }
  int GetUnit() const { return m_unit; }
  std::int32_t GetWidth() const { return m_width; }
  std::int32_t GetHeight() const { return m_height; }
  std::int32_t GetMipLevels() const { return m_mipLevels; }
  bool IsCubeMap() const { return m_cubeMap; }
  std::uint32_t GetPixelFormat() const { return m_pixelFormat; }
  std::uint32_t GetPixelFormatHigh() const { return m_pixelFormatHigh; }
  std::uint32_t GetColourSpace() const { return m_colourSpace; }

  // The format description, filled by the PVR reader and by framebuffers.
  std::uint32_t m_pixelFormat = 0;
  std::uint32_t m_pixelFormatHigh = 0;
  std::uint32_t m_colourSpace = 0;
  std::int32_t m_height = 0;
  std::int32_t m_width = 0;
  std::int32_t m_mipLevels = 0;
  bool m_cubeMap = false;
  std::uint32_t m_name = k_noName;
  std::int32_t m_unit = 0;

 private:
  // Deletes the OpenGL texture when there is one that OpenGL still knows.
  void Release();
};

// A 3-D texture of the volume renderer; binds to GL_TEXTURE_3D.
class VOXMIRA_API Texture3D {
 public:
  void Bind(int unit);
  void Unbind();

  std::uint32_t m_name = Texture::k_noName;
  std::int32_t m_unit = 0;
};

}  // namespace VF
