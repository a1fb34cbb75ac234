#include "foundation/voxels/render/crosshair.h"

#include <cmath>

#include <glm/glm.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"

namespace {

const glm::ivec4 k_colour(100, 10, 10, 255);

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void Crosshair::Update() {
  if (!m_visible || !IsFinite(m_position)) return;
  VoxelHost* host = VoxelHost::Of(m_core);
  if (host == nullptr) return;
  const ITransformation* transformation = host->MainTransformation();
  if (transformation == nullptr) return;
  const glm::vec3 p = transformation->VoxelToRoom(m_position);
  if (!IsFinite(p)) return;
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 d(0.0f);
    d[axis] = k_halfLength;
    host->DrawLineSegment(p + d, p - d, k_vertexSize, k_colour);
  }
}
