/*
 * Computes packed vertex normals for an indexed mesh and moves its positions by a matrix. Both
 * work in place on `vertices`, whose fourth word holds packed bytes, not a number to calculate
 * with.
 */
#include "foundation/meshset/meshdata.h"

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

namespace {

std::uint8_t PackComponent(float component) {
  // Floor rounds downwards for negative values too: 0.5 gives 63, and -0.5 gives -64, stored as
  // byte 192.
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::floor(127.0f * component)));
}

}  // namespace

void MeshData::ComputePackedNormals() {
  const std::size_t count = vertices.size();
  std::vector<glm::vec3> normals(count, glm::vec3(0.0f));
  for (std::uint64_t t = 0; t < triangleCount; ++t) {
    const std::uint64_t a = indices[3 * t];
    const std::uint64_t b = indices[3 * t + 1];
    const std::uint64_t c = indices[3 * t + 2];
    if (a >= count || b >= count || c >= count) continue;
    const glm::vec3 pc(vertices[c]);
    // The length of this cross product is twice the triangle's area, which gives the weighting by
    // size.
    const glm::vec3 face = glm::cross(glm::vec3(vertices[a]) - pc, glm::vec3(vertices[b]) - pc);
    normals[a] += face;
    normals[b] += face;
    normals[c] += face;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    const float lengthSquared = glm::dot(normals[i], normals[i]);
    if (lengthSquared > 0.0f && std::isfinite(lengthSquared)) {
      const glm::vec3 unit = normals[i] * (1.0f / std::sqrt(lengthSquared));
      for (int k = 0; k < 3; ++k) bytes[k] = PackComponent(unit[k]);
    }
    std::memcpy(&vertices[i].w, bytes, 4);
  }
}

void MeshData::Transform(const glm::mat4& matrix, bool grow) {
  for (glm::vec4& vertex : vertices) {
    // The 1 is written out because `vertex.w` may hold normal bytes, which would spoil the
    // translation.
    const glm::vec4 moved = matrix * glm::vec4(vertex.x, vertex.y, vertex.z, 1.0f);
    vertex.x = moved.x;
    vertex.y = moved.y;
    vertex.z = moved.z;
    if (grow) {
      boundsMin = glm::min(boundsMin, glm::vec3(moved));
      boundsMax = glm::max(boundsMax, glm::vec3(moved));
    }
  }
}
