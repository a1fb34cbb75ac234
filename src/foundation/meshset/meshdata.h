#pragma once
// The indexed triangle mesh that mesh creation passes from step to step:
// welding the marched rasters makes one, simplification and the split into
// connected components work on it, and a surface takes its geometry from it.
// Held by shared pointer and touched by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

struct VOXMIRA_API MeshData {
  std::uint64_t vertexCount = 0;
  // x, y, z; the fourth word holds the packed normal once it is computed.
  std::vector<glm::vec4> vertices;
  std::uint64_t triangleCount = 0;
  // Three vertex numbers per triangle.
  std::unique_ptr<std::uint64_t[]> indices;
  std::uint64_t componentCount = 0;
  std::vector<std::uint64_t> componentRoots;
  // The root vertex of each triangle's component; only after labelling.
  std::unique_ptr<std::uint64_t[]> triangleComponents;
  // Not the largest floats: a box nothing has grown stays empty, and growing
  // it by one point makes that point both corners.
  glm::vec3 boundsMin{1e12f};
  glm::vec3 boundsMax{-1e24f};
  std::vector<std::uint64_t> componentVertexCounts;
  std::vector<std::uint64_t> componentTriangleCounts;

  // Every vertex's fourth word becomes its normal packed as three signed
  // bytes floor(127 x component), lowest byte first, and a zero byte. Each
  // triangle adds its unnormalised face normal to its corners, so larger
  // triangles weigh more; a vertex whose sum is zero (or not finite) packs
  // 0, 0, 0.
  void ComputePackedNormals();
  // Each position becomes M x (x, y, z, 1), the fourth word unchanged; with
  // grow the box takes in the new positions.
  void Transform(const glm::mat4& matrix, bool grow);
};
