// The full-screen grid of the dense voxel renderer: vertices with optional
// foveated distortion, and the triangle indices. CPU only.
#include <cmath>

#include "foundation/voxels/render/densevoxelrenderer.h"

bool DenseVoxelRenderer::IsGridSizeAccepted(int columns, int rows) {
  // Two vertices per side are the least that make a cell, and they keep the divisions by columns -
  // 1 and rows - 1 away from zero. The product is taken in 64 bits so that large sides cannot
  // overflow int.
  return columns >= 2 && rows >= 2 &&
         static_cast<long long>(columns) * static_cast<long long>(rows) <= k_maxGridVertices;
}

std::vector<DenseVoxelRenderer::GridVertex> DenseVoxelRenderer::BuildDistortionGrid(int columns, int rows,
                                                                                    float strength) {
  std::vector<GridVertex> vertices;
  if (!IsGridSizeAccepted(columns, rows)) return vertices;
  vertices.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  const float du = 1.0f / static_cast<float>(columns - 1);
  const float dv = 1.0f / static_cast<float>(rows - 1);
  const bool plain = strength == 1.0f;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const glm::vec2 coordinate(2.0f * static_cast<float>(c) * du - 1.0f, 2.0f * static_cast<float>(r) * dv - 1.0f);
      const float rho = std::sqrt(coordinate.x * coordinate.x + coordinate.y * coordinate.y);
      // The scale depends on the distance from the centre. At strength 4 a radius of 0.5 gives f =
      // 1 / (0.125 + 0.5) = 1.6, which moves the point out to 0.8, while radius 1 stays put. At
      // strength 1, f is 1 up to rounding.
      const float f = 1.0f / ((1.0f - rho) / strength + rho);
      glm::vec2 position = coordinate * f;
      // The outermost ring is pushed past the target's edge so that the
      // distorted grid still covers the whole screen.
      if (c == 0) position.x = plain ? -1.0f : position.x - 2.0f * du;
      if (c == columns - 1) position.x = plain ? 1.0f : position.x + 2.0f * du;
      if (r == 0) position.y = plain ? -1.0f : position.y - 2.0f * dv;
      if (r == rows - 1) position.y = plain ? 1.0f : position.y + 2.0f * dv;
      vertices.push_back(GridVertex{position, coordinate});
    }
  }
  return vertices;
}

// Two counter-clockwise triangles per cell, with vertices numbered row by row as
// BuildDistortionGrid stores them. A 3 x 2 grid has 2 * 1 * 6 = 12 indices, and its first cell
// gives 0, 1, 3 and 1, 4, 3.
std::vector<std::uint16_t> DenseVoxelRenderer::BuildGridIndices(int columns, int rows) {
  std::vector<std::uint16_t> indices;
  if (!IsGridSizeAccepted(columns, rows)) return indices;
  indices.reserve(static_cast<std::size_t>(columns - 1) * static_cast<std::size_t>(rows - 1) * 6);
  const auto vertex = [columns](int r, int c) { return static_cast<std::uint16_t>(r * columns + c); };
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      indices.insert(indices.end(), {vertex(r, c), vertex(r, c + 1), vertex(r + 1, c)});
      indices.insert(indices.end(), {vertex(r, c + 1), vertex(r + 1, c + 1), vertex(r + 1, c)});
    }
  }
  return indices;
}
