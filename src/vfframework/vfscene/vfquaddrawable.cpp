/*
 * Writes a textured quad into the mesh's CPU arrays and delays the upload until the GPU copy is
 * needed. Each override runs UploadIfBuilt before the base method, so after a new Build the first
 * of them to be called refreshes the GPU copy.
 */
#include "vfframework/vfscene/vfquaddrawable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VF {

void QuadDrawable::Build(const glm::vec2& uvOrigin, const glm::vec2& uvSize) {
  const float left = uvOrigin.x;
  const float right = uvOrigin.x + uvSize.x;
  const float top = uvOrigin.y;
  // Origin (0.25, 0.5) with size (0.5, 0.25) gives u from 0.25 to 0.75 and v from 0.5 at the top
  // to 0.75 here.
  const float bottom = uvOrigin.y + uvSize.y;
  const Vertex vertices[4] = {
      {{-1.0f, -1.0f, 0.0f}, {left, bottom}},
      {{-1.0f, 1.0f, 0.0f}, {left, top}},
      {{1.0f, 1.0f, 0.0f}, {right, top}},
      {{1.0f, -1.0f, 0.0f}, {right, bottom}},
  };
  // Both triangles share the diagonal 0-2 and wind counter-clockwise.
  static constexpr std::uint16_t k_indices[6] = {0, 2, 1, 0, 3, 2};

  std::uint8_t* raw = AllocateVertices(4, static_cast<int>(sizeof(Vertex)));
  std::memcpy(raw, vertices, sizeof(vertices));
  std::memcpy(AllocateShortIndices(6), k_indices, sizeof(k_indices));
  SetAttributeOffset(Attribute::Position, 0);
  SetAttributeOffset(Attribute::Uv, static_cast<int>(offsetof(Vertex, m_uv)));
}

void QuadDrawable::UploadIfBuilt() {
  // Upload drops the CPU copy, so this uploads once per Build.
  if (GetRawShortIndices() != nullptr) Upload(/*release=*/true, /*flag=*/false);
}

void QuadDrawable::Draw(Shader* shader) {
  UploadIfBuilt();
  Mesh::Draw(shader);
}

void QuadDrawable::UploadModelMatrices() {
  UploadIfBuilt();
  Mesh::UploadModelMatrices();
}

void QuadDrawable::UploadColors() {
  UploadIfBuilt();
  Mesh::UploadColors();
}

}  // namespace VF
