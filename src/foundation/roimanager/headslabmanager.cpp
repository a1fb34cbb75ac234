/*
 * Turns the current view into two parallel planes and hands them to the project. Update places a
 * near and a far point along the viewing direction in world space, moves both into project space
 * and puts one plane through each. The planes are checked before they are passed on, so a frame
 * without a usable direction keeps the earlier ones.
 */
#include "foundation/roimanager/headslabmanager.h"

#include <cmath>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "misc/logging.h"
#include "projects/baseproject.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr float k_nearDistance = 0.4f;

bool IsFinite(const glm::vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

}  // namespace

void HeadSlabManager::Update(VF::VRWorldTransform& world, BaseProject* project) {
  if (!m_enabled || project == nullptr) return;
  const ITransformation* transformation = project->GetTransformation();
  if (transformation == nullptr) return;
  const glm::vec3 forward = -glm::vec3(world.GetCombinedMatrix()[2]);
  const glm::vec3 eye = world.GetEyePositionWorld();
  const glm::vec3 nearPoint = eye + k_nearDistance * forward;
  const float width = ConfigManager::GetFloatVariable(m_rightHand ? "slabWidthR" : "slabWidthL");
  const glm::vec3 farPoint = nearPoint + transformation->GetScale() * width * forward;
  const glm::mat4 toProject = transformation->GetWorldToProjectMatrix();
  const glm::vec3 q0 = glm::vec3(toProject * glm::vec4(nearPoint, 1.0f));
  const glm::vec3 q1 = glm::vec3(toProject * glm::vec4(farPoint, 1.0f));
  const glm::vec3 direction =
      glm::mat3(transformation->GetDirectionMatrix()) * forward * transformation->GetAxisFactors();
  const float length = glm::length(direction);
  // A zero length gives values that are not finite here; the test below catches them before the
  // project sees them.
  const glm::vec3 n = direction / length;
  // Both planes are positive between the two points. With n = (0, 0, 1), q0.z = 1 and q1.z = 3, a
  // point at z = 2 gives 1 for each, and one at z = 4 gives -1 for the far plane.
  const glm::vec4 nearPlane(n, -glm::dot(n, q0));
  const glm::vec4 farPlane(-n, glm::dot(n, q1));
  // NaN planes would cut everything away here and in every other user's room.
  if (!(length > 0.0f) || !IsFinite(nearPlane) || !IsFinite(farPlane)) {
    Print(1, "The head slab has no direction this frame (view or placement not finite or degenerate); its planes "
          "stay\nFile:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  project->SetSlab(nearPlane, farPlane, true);
}
