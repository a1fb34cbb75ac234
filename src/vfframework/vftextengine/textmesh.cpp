#include "vfframework/vftextengine/textmesh.h"

#include <algorithm>
#include <cmath>

#include "misc/logging.h"
#include "vfframework/vftextengine/textpipeline.h"

TextMesh::TextMesh() : m_vertices(k_maxVertices), m_indices(k_maxIndices) {
  for (int quad = 0; quad < k_maxQuads; ++quad) {
    const std::uint16_t first = static_cast<std::uint16_t>(quad * 4);
    std::uint16_t* out = &m_indices[static_cast<std::size_t>(quad) * 6];
    out[0] = first;
    out[1] = static_cast<std::uint16_t>(first + 1);
    out[2] = static_cast<std::uint16_t>(first + 2);
    out[3] = static_cast<std::uint16_t>(first + 1);
    out[4] = static_cast<std::uint16_t>(first + 3);
    out[5] = static_cast<std::uint16_t>(first + 2);
  }
}

void TextMesh::Clear() {
  m_vertexCount = 0;
  m_indexCount = 0;
}

void TextMesh::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    Print(1, "Text screen size %d x %d ignored: both sides must be at least 1 pixel", width, height);
    return;
  }
  m_screenWidth = width;
  m_screenHeight = height;
  m_scaleX = 2.0f / static_cast<float>(width);
  m_scaleY = -2.0f / static_cast<float>(height);
}

glm::ivec2 TextMesh::GetScreenSize() const { return {m_screenWidth, m_screenHeight}; }

void TextMesh::SetAtlasSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_atlasWidth = width;
  m_atlasHeight = height;
  m_texelScaleX = 1.0f / static_cast<float>(width);
  m_texelScaleY = 1.0f / static_cast<float>(height);
}

void TextMesh::Build(const std::vector<GlyphRunEntry>& run, const glm::vec2& position, int flags,
                     const std::function<void()>& flush) {
  // The quads of this call are made apart first: the flags move them as a
  // whole, also when the mesh has to be drawn half-way through.
  struct Line {
    std::size_t firstVertex;
    int width;
  };
  std::vector<TextVertex> vertices;
  vertices.reserve(run.size() * 4);
  std::vector<Line> lines;
  const int originX = static_cast<int>(position.x);
  int penX = originX;
  int penY = static_cast<int>(position.y);
  int largestPenX = originX;
  float lineHeight = 0.0f;
  float sum = 0.0f;
  float extent = 0.0f;
  lines.push_back({0, 0});

  for (const GlyphRunEntry& entry : run) {
    lineHeight = std::max(lineHeight, entry.lineHeight);
    extent = std::max(extent, entry.ascender - entry.descender);
    if (entry.codepoint == 10) {
      lines.back().width = largestPenX - originX;
      lines.push_back({vertices.size(), 0});
      sum += lineHeight;
      penY += static_cast<int>(lineHeight);
      penX = originX;
      largestPenX = originX;
      lineHeight = 0.0f;
      continue;
    }
    // A carriage return (messages keep "\r\n" line ends) moves nothing and
    // shows nothing: faces without a glyph for it would draw a box.
    if (entry.codepoint == 13) continue;
    if (entry.codepoint == 9) {
      // A face without a tab glyph has no advance to step by.
      const int advance = static_cast<int>(entry.advance);
      if (advance > 0) penX = static_cast<int>(std::ceil(static_cast<double>(penX) / advance)) * advance;
      continue;
    }
    const float left = static_cast<float>(penX + entry.bearingLeft);
    const float right = left + static_cast<float>(entry.cellWidth);
    const float top = static_cast<float>(penY - entry.bearingTop);
    const float bottom = top + static_cast<float>(entry.cellHeight);
    const float u0 = static_cast<float>(entry.atlasX) * m_texelScaleX;
    const float v0 = static_cast<float>(entry.atlasY) * m_texelScaleY;
    const float u1 = static_cast<float>(entry.atlasX + entry.cellWidth) * m_texelScaleX;
    const float v1 = static_cast<float>(entry.atlasY + entry.cellHeight) * m_texelScaleY;
    auto corner = [&](float x, float y, float u, float v) {
      TextVertex vertex;
      vertex.x = x * m_scaleX;
      vertex.y = y * m_scaleY;
      vertex.u = u;
      vertex.v = v;
      for (int channel = 0; channel < 4; ++channel) vertex.colour[channel] = entry.colour[static_cast<std::size_t>(channel)];
      vertices.push_back(vertex);
    };
    corner(left, top, u0, v0);
    corner(right, top, u1, v0);
    corner(left, bottom, u0, v1);
    corner(right, bottom, u1, v1);
    penX += static_cast<int>(entry.advance);
    largestPenX = std::max(largestPenX, penX);
  }
  lines.back().width = largestPenX - originX;

  // Alignment moves the quads by whole pixels. A glyph's quad spans as many
  // pixels as its cell has texels, so on the pixel grid every pixel centre
  // samples a texel centre; half a pixel off (centring a line of odd width)
  // the centres fall on texel edges, where nearest sampling picks a side by
  // rounding, and so by where the glyph happens to sit in the atlas.
  const bool alignX = (flags & (k_alignRight | k_alignCentre)) != 0;
  for (std::size_t line = 0; alignX && line < lines.size(); ++line) {
    float pixels = -static_cast<float>(lines[line].width);
    if ((flags & k_alignRight) == 0) pixels *= 0.5f;
    const float shift = std::floor(pixels + 0.5f) * 2.0f / static_cast<float>(m_screenWidth);
    const std::size_t end = line + 1 < lines.size() ? lines[line + 1].firstVertex : vertices.size();
    for (std::size_t vertex = lines[line].firstVertex; vertex < end; ++vertex) vertices[vertex].x += shift;
  }
  if ((flags & (k_alignBottom | k_alignMiddle)) != 0) {
    // Up by half the text's height past its first line (bottom) or by half
    // of that less a quarter of the extent (middle), in pixels.
    const float pixels = (flags & k_alignBottom) != 0 ? (sum - extent) * 0.5f : (sum - extent / 2.0f) * 0.5f;
    const float shift = std::floor(pixels + 0.5f) * 2.0f / static_cast<float>(m_screenHeight);
    for (TextVertex& vertex : vertices) vertex.y += shift;
  }

  for (std::size_t first = 0; first < vertices.size(); first += 4) {
    if (m_vertexCount + 4 > k_maxVertices) {
      if (flush) flush();
      // Whatever the flush did, the mesh must have room now.
      if (m_vertexCount + 4 > k_maxVertices) Clear();
    }
    std::copy(vertices.begin() + static_cast<std::ptrdiff_t>(first),
              vertices.begin() + static_cast<std::ptrdiff_t>(first + 4), m_vertices.begin() + m_vertexCount);
    m_vertexCount = static_cast<std::uint16_t>(m_vertexCount + 4);
    m_indexCount += 6;
  }
}
