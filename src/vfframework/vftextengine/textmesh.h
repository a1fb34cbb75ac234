#pragma once
// Glyph quads collected for one draw: up to k_maxQuads quads in client-side
// arrays with a pre-filled index array. Positions are in clip units relative
// to the top-left corner of the target ((0, 0) top-left, (2, -2)
// bottom-right); the text program moves them by (-1, +1).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"

struct GlyphRunEntry;

// 20 bytes: position, atlas coordinates, colour as unnormalised bytes.
struct TextVertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  std::uint8_t colour[4] = {0, 0, 0, 0};
};
static_assert(sizeof(TextVertex) == 20, "the text program reads 20-byte vertices");

class VOXMIRA_API TextMesh {
 public:
  static constexpr int k_maxQuads = 2048;
  static constexpr int k_maxVertices = k_maxQuads * 4;
  static constexpr int k_maxIndices = k_maxQuads * 6;

  // Flag bits of Build.
  static constexpr int k_alignRight = 0x10;    // lines end at the position
  static constexpr int k_alignCentre = 0x20;   // lines are centred on it
  static constexpr int k_alignBottom = 0x01;
  static constexpr int k_alignMiddle = 0x04;

  TextMesh();

  // Appends the quads of `run` with the first baseline at `position`
  // (pixels). The flags move this call's quads as a whole. When the mesh
  // cannot hold the next quad, `flush` is called (it must draw and empty the
  // mesh) before going on, so no quad is lost.
  void Build(const std::vector<GlyphRunEntry>& run, const glm::vec2& position, int flags,
             const std::function<void()>& flush);
  void Clear();

  // A size with a side of 0 or less is ignored (logged): it would divide by 0.
  void SetScreenSize(int width, int height);
  glm::ivec2 GetScreenSize() const;
  void SetAtlasSize(int width, int height);

  // Inspection accessors.
  const TextVertex* GetVertices() const { return m_vertices.data(); }
  const std::uint16_t* GetIndices() const { return m_indices.data(); }
  int GetVertexCount() const { return m_vertexCount; }
  int GetIndexCount() const { return static_cast<int>(m_indexCount); }

 private:
  std::vector<TextVertex> m_vertices;
  std::vector<std::uint16_t> m_indices;
  std::uint16_t m_vertexCount = 0;
  std::uint32_t m_indexCount = 0;
  float m_scaleX = 2.0f;
  float m_scaleY = -2.0f;
  int m_screenWidth = 1;
  int m_screenHeight = 1;
  float m_texelScaleX = 1.0f / 1024.0f;
  float m_texelScaleY = 1.0f / 1024.0f;
  int m_atlasWidth = 1024;
  int m_atlasHeight = 1024;
};
