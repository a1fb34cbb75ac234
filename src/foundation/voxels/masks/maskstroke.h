#pragma once
// One mask edit as the renderer queues it and peers replay it (84 bytes when
// sent).
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

struct MaskStroke {
  glm::vec3 position{0.0f};    // brush centre
  float radius = 0.0f;         // a merge record keeps the pair's first id in its low 16 bits
  std::uint32_t flags = 0;     // bits 0-15 mask id, higher bits the edit kind
  glm::mat4 inverseCubeRotation{0.0f};  // column-major; its last element carries the brush type
};
