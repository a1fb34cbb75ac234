/*
 * Builds area-weighted vertex normals by summing, for each vertex, the unscaled cross products of
 * the triangles that use it; both index widths share one template.
 */
#include "foundation/meshset/vertexnormals.h"

#include <algorithm>

namespace {

template <typename Index>
void Accumulate(const float* positions, float* normals, const Index* indices, std::int32_t triangleCount,
                std::int32_t vertexCount) {
  // The sums start from zero, so normals must not overlap positions. A negative vertexCount is
  // clamped to 0, because the cast to size_t would turn it into a huge range.
  std::fill(normals, normals + 3 * static_cast<std::size_t>(std::max(vertexCount, 0)), 0.0f);
  for (std::int32_t t = 0; t < triangleCount; ++t) {
    const std::size_t i0 = indices[3 * static_cast<std::size_t>(t)];
    const std::size_t i1 = indices[3 * static_cast<std::size_t>(t) + 1];
    const std::size_t i2 = indices[3 * static_cast<std::size_t>(t) + 2];
    const float* p0 = positions + 3 * i0;
    const float* p1 = positions + 3 * i1;
    const float* p2 = positions + 3 * i2;
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // Corners (0,0,0), (1,0,0), (0,1,0) give e1 x e2 = (0,0,1); swapping two corners flips it to
    // (0,0,-1). A triangle with a repeated corner adds zero.
    const float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
    for (const std::size_t corner : {i0, i1, i2}) {
      for (int k = 0; k < 3; ++k) normals[3 * corner + static_cast<std::size_t>(k)] += face[k];
    }
  }
}

}  // namespace

void ComputeVertexNormals(const float* positions, float* normals, const std::uint16_t* indices,
                          std::int32_t triangleCount, std::int32_t vertexCount) {
  Accumulate(positions, normals, indices, triangleCount, vertexCount);
}

void ComputeVertexNormals(const float* positions, float* normals, const std::uint32_t* indices,
                          std::int32_t triangleCount, std::int32_t vertexCount) {
  Accumulate(positions, normals, indices, triangleCount, vertexCount);
}
