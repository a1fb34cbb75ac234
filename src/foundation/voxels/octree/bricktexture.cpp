#include "foundation/voxels/octree/bricktexture.h"

#include <algorithm>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

struct UploadFormat {
  GLint internalFormat;
  GLenum pixelFormat;
  GLenum componentType;
  GLint swizzle[4];
  // Integer textures cannot be filtered linearly (they would be incomplete
  // and sample as zero).
  bool integer;
};

constexpr GLint k_one[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};

UploadFormat FormatOf(Raster::DataType type) {
  const auto make = [](GLint internal, GLenum pixel, GLenum component, int channels, bool integer = false) {
    UploadFormat format{internal, pixel, component, {GL_RED, GL_RED, GL_RED, GL_ZERO}, integer};
    if (channels == 2) {
      format.swizzle[1] = GL_GREEN;
      format.swizzle[2] = GL_ZERO;
    } else if (channels >= 3) {
      format.swizzle[1] = GL_GREEN;
      format.swizzle[2] = GL_BLUE;
      if (channels == 4) format.swizzle[3] = GL_ALPHA;
    }
    return format;
  };
  switch (type) {
    case Raster::R16: return make(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1);
    case Raster::RG8: return make(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2);
    case Raster::RG16: return make(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 2);
    // Two 32-bit channels are kept as 16-bit normalised ones.
    case Raster::RG32: return make(GL_RG16, GL_RG, GL_UNSIGNED_INT, 2);
    case Raster::RGB8: return make(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3);
    case Raster::RGB16: return make(GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 3);
    case Raster::RGBA8: return make(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    case Raster::RGBA16: return make(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4);
    // Signed integer formats cannot take normalised pixel formats, and the
    // samples are unsigned: exact unsigned integer textures, read with
    // usampler3D.
    case Raster::R32: return make(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, true);
    case Raster::RGB32: return make(GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 3, true);
    case Raster::RGBA32: return make(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4, true);
    case Raster::RF: return make(GL_R32F, GL_RED, GL_FLOAT, 1);
    case Raster::RGF: return make(GL_RG32F, GL_RG, GL_FLOAT, 2);
    case Raster::RGBF: return make(GL_RGB32F, GL_RGB, GL_FLOAT, 3);
    case Raster::RGBAF: return make(GL_RGBA32F, GL_RGBA, GL_FLOAT, 4);
    case Raster::RHF: return make(GL_R16F, GL_RED, GL_HALF_FLOAT, 1);
    case Raster::RGHF: return make(GL_RG16F, GL_RG, GL_HALF_FLOAT, 2);
    case Raster::RGBHF: return make(GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 3);
    case Raster::RGBAHF: return make(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4);
    default: return make(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
  }
}

const Raster& PlaceholderRaster() {
  static const Raster placeholder =
      Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(BrickTexture::k_placeholderBrickSize));
  return placeholder;
}

std::uint64_t NextGeneration() {
  static std::uint64_t generation = 0;
  return ++generation;
}

// Normalised as the sampler reads the type; negative for other types.
float LargestSample(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const std::size_t rowBytes = raster.GetScanLineSizeAligned();
  const auto* data = static_cast<const std::uint8_t*>(raster.GetData());
  if (data == nullptr) return -1.0f;
  // The frame thread scans every brick it uploads (a 256^3 one holds 16 M
  // samples): runs of k_lanes samples into as many maxima, a loop of fixed
  // length that the compiler turns into vector instructions.
  constexpr int k_lanes = 64;
  const auto largest = [&](auto sample, float range) {
    using Sample = decltype(sample);
    Sample lanes[k_lanes] = {};
    Sample high = 0;
    for (std::size_t row = 0; row < static_cast<std::size_t>(size.y) * static_cast<std::size_t>(size.z); ++row) {
      const auto* line = reinterpret_cast<const Sample*>(data + row * rowBytes);
      int x = 0;
      for (; x + k_lanes <= size.x; x += k_lanes)
        for (int k = 0; k < k_lanes; ++k) lanes[k] = std::max(lanes[k], line[x + k]);
      for (; x < size.x; ++x) high = std::max(high, line[x]);
    }
    for (const Sample lane : lanes) high = std::max(high, lane);
    return static_cast<float>(high) / range;
  };
  switch (raster.GetDataType()) {
    case Raster::R8: return largest(std::uint8_t{0}, 255.0f);
    case Raster::R16: return largest(std::uint16_t{0}, 65535.0f);
    default: return -1.0f;
  }
}

std::shared_ptr<VF::Texture3D> NewTexture3D() {
  GLuint name = 0;
  glGenTextures(1, &name);
  auto* texture = new VF::Texture3D();
  texture->m_name = name;
  return std::shared_ptr<VF::Texture3D>(texture, [](VF::Texture3D* held) {
    // The context may be gone at exit (the dispatcher answers false without
    // one), or the name may belong to another one.
    if (glIsTexture(held->m_name) == GL_TRUE) glDeleteTextures(1, &held->m_name);
    delete held;
  });
}

// Raster rows are padded to 4 bytes; the caller's alignment comes back when
// the upload is done, whatever it was.
class UnpackAlignment4 {
 public:
  UnpackAlignment4() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_saved);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  ~UnpackAlignment4() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_saved); }
  UnpackAlignment4(const UnpackAlignment4&) = delete;
  UnpackAlignment4& operator=(const UnpackAlignment4&) = delete;

 private:
  GLint m_saved = 4;
};

void SetSamplingAndUnbind(VF::Texture3D& texture, GLint filter) {
  texture.Bind(0);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  texture.Unbind();
}

}  // namespace

void BrickTexture::CreatePlaceholder() {
  m_texture = NewTexture3D();
  Upload(PlaceholderRaster());
}

void BrickTexture::ResetToPlaceholder() { Upload(PlaceholderRaster()); }

void BrickTexture::Upload(Raster raster) {
  if (!m_texture) return;
  // A type outside the table has no format whose samples the shaders could
  // read; whatever the texture held before must not be drawn in its place.
  if (Raster::GetBytesPerVoxel(raster.GetDataType()) == 0) {
    Refuse(raster, "no texture format holds samples of this type");
    return;
  }
  // A raster whose buffer is shorter than its size says would be read past
  // its end.
  if (!raster.Valid()) return;
  m_size = raster.GetSize();
  const UploadFormat format = FormatOf(raster.GetDataType());
  m_texture->Bind(0);
  glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  {
    UnpackAlignment4 alignment;
    glTexImage3D(GL_TEXTURE_3D, 0, format.internalFormat, m_size.x, m_size.y, m_size.z, 0, format.pixelFormat,
                 format.componentType, raster.GetData());
  }
  // OpenGL keeps the previous level 0 when it refuses a definition (a size
  // past its limits, a format it lacks, no memory left). Reading the level
  // back, rather than glGetError, leaves the caller's pending errors alone.
  GLint defined[3] = {0, 0, 0};
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &defined[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &defined[1]);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &defined[2]);
  GLint internalFormat = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
  if (glm::ivec3(defined[0], defined[1], defined[2]) != m_size || internalFormat != format.internalFormat) {
    m_texture->Unbind();
    Refuse(raster, "OpenGL refused the texture");
    return;
  }
  m_refused = false;
  m_internalFormat = format.internalFormat;
  std::copy(format.swizzle, format.swizzle + 4, m_swizzle);
  m_generation = NextGeneration();
  m_largest = LargestSample(raster);
  const bool linear = !format.integer && ConfigManager::GetBoolVariable("interpolateVoxels");
  SetSamplingAndUnbind(*m_texture, linear ? GL_LINEAR : GL_NEAREST);
}

void BrickTexture::Refuse(const Raster& raster, const char* reason) {
  const glm::ivec3 size = raster.GetSize();
  Print(1, "A brick of raster type %d (%d x %d x %d voxels) cannot be sampled on the GPU: %s; it is not drawn",
        static_cast<int>(raster.GetDataType()), size.x, size.y, size.z, reason);
  // The placeholder itself refused (a context without 3-D textures) must not
  // come back here.
  if (raster.GetData() != PlaceholderRaster().GetData()) Upload(PlaceholderRaster());
  m_refused = true;
}

void BrickTexture::UploadAsBytes(Raster raster) {
  if (!m_texture || !raster.Valid()) return;
  const glm::ivec3 size = raster.GetSize();
  m_size = glm::ivec3(size.x * static_cast<int>(raster.GetBytesPerVoxel()), size.y, size.z);
  m_texture->Bind(0);
  glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, k_one);
  {
    UnpackAlignment4 alignment;
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, m_size.x, m_size.y, m_size.z, 0, GL_RED, GL_UNSIGNED_BYTE,
                 raster.GetData());
  }
  m_internalFormat = GL_R8;
  std::copy(k_one, k_one + 4, m_swizzle);
  m_generation = NextGeneration();
  m_largest = -1.0f;
  SetSamplingAndUnbind(*m_texture, GL_NEAREST);
}

void BrickTexture::Bind(unsigned unit) {
  if (m_texture) m_texture->Bind(static_cast<int>(unit));
}

void BrickTexture::Unbind() {
  if (m_texture) m_texture->Unbind();
}

std::uint32_t BrickTexture::GetTextureID() const { return m_texture ? m_texture->m_name : 0u; }

bool BrickTexture::HasData() const { return m_size != glm::ivec3(k_placeholderBrickSize); }
