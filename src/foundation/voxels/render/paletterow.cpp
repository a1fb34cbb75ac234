#include "foundation/voxels/render/paletterow.h"

#include <algorithm>
#include <cmath>

#include "vfframework/vfopengl.h"

PaletteRow::~PaletteRow() {
  if (m_texture != 0) glDeleteTextures(1, &m_texture);
}

std::vector<float> PaletteRow::Flatten(const std::vector<float>& rgba, int width, int height, bool nearest) {
  std::vector<float> row(static_cast<size_t>(std::max(height, 0)) * 4, 0.0f);
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return row;
  // At s = 0.5 the sampler stands on column width / 2 (nearest) or, for an
  // even width, halfway between the two columns either side of the middle.
  const int right = width / 2;
  const int left = (nearest || width % 2 != 0) ? right : right - 1;
  for (int y = 0; y < height; ++y) {
    const float* a = &rgba[(static_cast<size_t>(y) * width + left) * 4];
    const float* b = &rgba[(static_cast<size_t>(y) * width + right) * 4];
    for (int c = 0; c < 4; ++c) row[static_cast<size_t>(y) * 4 + c] = 0.5f * (a[c] + b[c]);
  }
  return row;
}

void PaletteRow::Refresh(int sourceUnit, std::uint64_t stamp) {
  glActiveTexture(GL_TEXTURE0 + sourceUnit);
  GLint source = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
  GLint width = 0;
  GLint height = 0;
  GLint magnify = GL_LINEAR;
  if (source != 0) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnify);
  }
  // State queries only: they answer from the driver's own copy of the
  // state, where the pixels would have to come back from the GPU.
  const Binding seen{source, width, height, magnify, stamp};
  if (m_texture != 0 && seen == m_seen) {
    glActiveTexture(GL_TEXTURE0);
    return;
  }
  m_seen = seen;
  if (source == 0 || width <= 0 || height <= 0) {
    glActiveTexture(GL_TEXTURE0);
    if (m_mode == Mode::None && m_texture != 0) return;
    Upload({0, 0, 0, 255}, 1, Mode::Nearest);
    m_mode = Mode::None;
    m_sourceWidth = 0;
    m_source.clear();
    return;
  }
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  ++m_readBacks;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glActiveTexture(GL_TEXTURE0);
  const Mode mode = magnify == GL_NEAREST ? Mode::Nearest : Mode::Linear;
  if (mode == m_mode && width == m_sourceWidth && height == m_rows && pixels == m_source) return;

  const std::vector<float> row = Flatten(pixels, width, height, mode == Mode::Nearest);
  // Eight bits a channel, as the palettes hold them: the software renderer
  // fetches those fastest. Only a user palette whose middle columns differ
  // rounds here, by half a level at most.
  std::vector<unsigned char> bytes(row.size());
  for (size_t i = 0; i < row.size(); ++i)
    bytes[i] = static_cast<unsigned char>(std::lround(std::clamp(row[i], 0.0f, 1.0f) * 255.0f));
  Upload(bytes, height, mode);
  m_mode = mode;
  m_sourceWidth = width;
  m_source = std::move(pixels);
}

void PaletteRow::Upload(const std::vector<unsigned char>& bytes, int rows, Mode filter) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_1D, &previous);
  if (m_texture == 0) glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_1D, m_texture);
  const GLint glFilter = filter == Mode::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, glFilter);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, glFilter);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_1D, static_cast<GLuint>(previous));
  m_rows = rows;
}

void PaletteRow::Bind(int unit) const {
  if (m_texture == 0) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_1D, m_texture);
  glActiveTexture(GL_TEXTURE0);
}
