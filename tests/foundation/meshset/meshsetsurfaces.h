#pragma once
// Small surfaces the mesh set's tests place, pick and sort.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshset/surfacemesh.h"

namespace MeshSetTests {

// A surface of plain triangles (stride 4) with its box and collider.
inline std::shared_ptr<SurfaceMesh> Surface(const std::string& name, const std::vector<float>& positions,
                                     const std::vector<std::uint32_t>& indices) {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  std::vector<float> vertices;
  glm::vec3 low(1e30f);
  glm::vec3 high(-1e30f);
  for (std::size_t v = 0; v + 2 < positions.size(); v += 3) {
    const glm::vec3 p(positions[v], positions[v + 1], positions[v + 2]);
    low = glm::min(low, p);
    high = glm::max(high, p);
    vertices.insert(vertices.end(), {p.x, p.y, p.z, 0.0f});
  }
  mesh->SetVertices(std::move(vertices), 4);
  mesh->SetIndices32(std::vector<std::uint32_t>(indices));
  mesh->SetBoundingBox(low, high);
  mesh->BuildCollider(false);
  return mesh;
}

// A unit square in the z = 0 plane about the origin.
inline std::shared_ptr<SurfaceMesh> Square(const std::string& name) {
  return Surface(name, {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0}, {0, 1, 2, 0, 2, 3});
}

}  // namespace MeshSetTests
