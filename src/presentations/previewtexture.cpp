/*
 * Copies a raster into a two-dimensional OpenGL texture, with pixel formats picked from the
 * raster's sample type. Upload needs loaded OpenGL functions and a picture with a positive size
 * and data; otherwise it returns false before touching the texture. It must run where the OpenGL
 * context is current.
 */
#include "presentations/previewtexture.h"

#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexture.h"

namespace PreviewTexture {

Formats FormatsFor(Raster::DataType type) {
  // Integer samples need the integer pixel formats: with the plain ones the
  // upload is refused and the texture stays empty.
  switch (type) {
    case Raster::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Raster::R16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case Raster::R32: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
    case Raster::RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Raster::RG16: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case Raster::RG32: return {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT};
    // The three- and four-channel byte types are stored as sRGB, so a shader sampling them gets
    // linear values. The one- and two-channel byte types are read as stored.
    case Raster::RGB8: return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE};
    case Raster::RGB16: return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT};
    case Raster::RGB32: return {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT};
    case Raster::RGBA8: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Raster::RGBA16: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case Raster::RGBA32: return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
    case Raster::RF: return {GL_R16F, GL_RED, GL_FLOAT};
    case Raster::RHF: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Raster::RGF: return {GL_RG32F, GL_RG, GL_FLOAT};
    case Raster::RGBF: return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case Raster::RGBAF: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Raster::RGHF: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Raster::RGBHF: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT};
    case Raster::RGBAHF: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
  }
  // Reached for a type that no case names.
  return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The function pointer is null until the OpenGL functions are loaded, so this tells a run without
// graphics from one that can make textures.
bool CanUpload() { return glActiveTexture != nullptr; }

bool Upload(VF::Texture& texture, const Raster& picture) {
  if (!CanUpload()) return false;
  const glm::ivec3 size = picture.GetSize();
  // All checks come before the bind, so a refused picture leaves the texture's old content and
  // size in place.
  if (!picture.Valid() || size.x <= 0 || size.y <= 0 || picture.GetData() == nullptr) return false;
  const Formats f = FormatsFor(picture.GetDataType());
  texture.Bind(0);
  // A raster pads its rows to four bytes; whoever changed the unpack
  // alignment last must not skew them.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // An RGB8 row of 5 pixels holds 15 bytes but takes up 16. Reading it with an alignment of 1
  // would shift each following row by one more byte.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internalFormat), size.x, size.y, 0, f.format, f.type,
               picture.GetData());
  // Put back so that other uploads find the alignment they had set.
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps. Without this
  // line the texture would be incomplete and wouldn't show the picture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  texture.Unbind();
  // The upload calls OpenGL directly, so the texture object's stored size is set by hand to match.
  texture.m_width = size.x;
  texture.m_height = size.y;
  return true;
}

}  // namespace PreviewTexture
