#include "toolchain/components/transformationtool/surfacetouch.h"

#include <glm/mat4x4.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "toolchain/components/toolsupport.h"
#include "vfframework/vfmeshcollider.h"

namespace SurfaceTouch {

namespace {
// Crossings this close along the ray are one: a ray through the edge of
// two triangles passes the surface once, and only then does the parity
// tell inside from outside.
constexpr float k_crossingTolerance = 1e-5f;
}  // namespace

bool Touches(const MeshSet& meshes, const std::shared_ptr<SurfaceMesh>& surface, const glm::vec3& roomTip) {
  const VF::MeshCollider* collider = surface != nullptr ? surface->GetCollider() : nullptr;
  if (collider == nullptr) return false;
  const glm::mat4 toSurface = glm::inverse(meshes.GetMeshWorldMatrix(surface));
  if (!IsFiniteMatrix(toSurface)) return false;
  const glm::vec3 local(toSurface * glm::vec4(roomTip, 1.0f));
  float distance = MeshSet::k_noHit;
  int crossings = 0;
  if (collider->IntersectRayCountDistinct(local, glm::vec3(1.0f, 0.0f, 0.0f), k_crossingTolerance, distance,
                                          crossings) &&
      crossings % 2 == 1)
    return true;
  return collider->IntersectSphere(local, k_radius);
}

}  // namespace SurfaceTouch
