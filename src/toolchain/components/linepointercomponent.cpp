#include "toolchain/components/linepointercomponent.h"

#include <cmath>

#include <glm/vec4.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void LinePointerComponent::Draw(const ControllerPtr& controller, float length, float width, const glm::ivec3& colour,
                                bool share) const {
  Core* core = tool != nullptr ? tool->core : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr || controller == nullptr) return;

  // The direction is not normalised: the display's and the tablet's hit
  // distances are ray parameters along this same vector, so the beam ends
  // on the hit whatever the pose's scale.
  const glm::mat4 pointer = controller->GetPointerMatrix();
  glm::vec3 origin = controller->GetPointerPosition();
  glm::vec3 direction = -glm::vec3(pointer[2]);
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) {
    origin = world->TransformPoint(origin);
    direction = -glm::vec3(world->ToWorld(pointer)[2]);
  }
  if (!IsFinite(origin) || !IsFinite(direction)) return;

  // NaN fails the comparison too; an infinite length would put the end
  // vertex at infinity.
  const float reach = std::isfinite(length) && length > 0.0f ? length : k_fullLength;
  const glm::ivec4 rgba(colour, 255);
  renderer->AddVertex(origin + k_startGap * direction, width, rgba);
  renderer->AddVertex(origin + reach * direction, width, rgba);
  if (share) {
    if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndLines();
  }
  renderer->EndLines();
}
