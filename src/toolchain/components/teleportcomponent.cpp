/*
 * Turns a held gesture into one jump of the world. TeleportPress begins aiming, the updates then
 * cast the ray and renew the target, and TeleportUnpress either drops the gesture or arms a
 * delayed move. A later Update makes that move from the target, validity flag and chair left by
 * the last aiming frame. The counter elapsed times both the press and the wait after the release,
 * so it is restarted between the two.
 */
#include "toolchain/components/teleportcomponent.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "tutorial/tutorial.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr float k_pulseDistance = 0.3f;
constexpr float k_aimPulse = 0.5f;
constexpr float k_chairPulse = 1.0f;
constexpr float k_seatedEyeHeight = 1.2f;
constexpr float k_crossHalf = 0.2f;
constexpr float k_crossHeight = 0.05f;
constexpr float k_crossSize = 0.05f;
constexpr int k_crossAlpha = 200;
constexpr float k_outlineHeight = 0.01f;
constexpr float k_outlineSize = 0.005f;
constexpr float k_gridStart = 0.2f;
constexpr float k_gridStep = 0.4f;
constexpr float k_gridHalf = 0.015f;
constexpr float k_gridSize = 0.003f;
// A walking area is a room's floor; a marker misplaced by metres would
// otherwise ask for millions of grid crosses every frame.
constexpr int k_maxGridLines = 500;
const glm::ivec3 k_outsideColour(100, 10, 10);

bool MirrorMode(const Core* core) {
  return core != nullptr && core->GetWorldState() != nullptr && core->GetWorldState()->GetIsMirrorModeEnabled();
}

bool Refused(const Core* core) { return ConfigManager::GetBoolVariable("demoMode") || MirrorMode(core); }

glm::ivec3 ColourVariable(const char* name) {
  const glm::vec4 c = GUILoader::GetInstance().GetColorVariable(name) * 255.0f;
  return glm::ivec3(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.z));
}

void Notify(const char* event) {
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsRunning()) tutorial.NotifyEvent(event);
}

void Pulse(const std::shared_ptr<VF::VR::IController>& controller, float strength) {
  if (controller) controller->SetVibration(strength, 0);
}

void Line(GeometryRenderer& renderer, const glm::vec3& a, const glm::vec3& b, float size, const glm::ivec4& colour) {
  renderer.AddVertex(a, size, colour);
  renderer.AddVertex(b, size, colour);
  renderer.EndLines();
}

}  // namespace

void TeleportComponent::Configure(const pugi::xml_node& /*node*/) {
  aiming = false;
  targetValid = false;
  releasePending = false;
  chairChosen = false;
  elapsed = 0;
}

void TeleportComponent::TeleportPress() {
  if (Refused(tool != nullptr ? tool->core : nullptr)) return;
  releasePending = false;
  // The gesture is still running when a press withdraws a pending release, so the pulse position
  // and the counter stay as they are and no second event is sent.
  if (aiming) return;
  aiming = true;
  // A position far off, so the first target aimed at lies beyond k_pulseDistance and gives a
  // pulse.
  lastPulsePosition = glm::vec3(-100.0f);
  elapsed = 0;
  Notify("TeleportPress");
}

void TeleportComponent::TeleportUnpress() {
  // The mode can be switched on while the gesture is held; ending the aim here keeps Update from
  // drawing the ray on and on.
  if (Refused(tool != nullptr ? tool->core : nullptr)) {
    aiming = false;
    chairChosen = false;
    return;
  }
  const std::int32_t held = elapsed;
  // The counter now times the wait: a press of 100 ms is dropped, while one of 101 ms sets
  // releasePending and moves once more than another 100 ms have been counted.
  elapsed = 0;
  if (held <= k_releaseDelayMs) {
    aiming = false;
    releasePending = false;
  } else {
    releasePending = true;
  }
  Notify("TeleportUnpress");
}

void TeleportComponent::Cancel() {
  elapsed = 0;
  aiming = false;
  targetValid = false;
  releasePending = false;
}

void TeleportComponent::Update(float seconds) {
  // Truncated towards zero, as a count of whole milliseconds; a frame time
  // that is no number counts nothing. The product is taken in float: in
  // double a frame of 0.02f (just under 0.02) would count 19 ms.
  const float millis = seconds * 1000.0f;
  if (std::isfinite(millis) && std::fabs(millis) < 1e9f) elapsed += static_cast<std::int32_t>(millis);
  // Aiming goes on during the wait, so the move uses the target of the last frame before it, not
  // the one at the moment of release. With frames of 11 ms the tenth update reaches 110 and
  // carries it out.
  if (releasePending && elapsed > k_releaseDelayMs) CarryOutRelease();
  if (aiming) Aim(seconds);
}

void TeleportComponent::CarryOutRelease() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VF::VRWorldTransform* world = core != nullptr ? core->GetVRWorldTransform() : nullptr;
  if (aiming && targetValid && world != nullptr) {
    const VRSelector* selector = core->GetVRSelector();
    const std::int32_t state = selector != nullptr ? selector->GetCurrentState() : 0;
    const glm::vec3 head = world->GetHeadPositionWorld();
    // The world is shifted by what separates the head from the target: a head at (1, 2, 1.7) and a
    // target at (3, 2, 0) give (2, 0, -1.7), whose height part the cases below replace.
    glm::vec3 offset = target - head;
    if (chairChosen) {
      RoomManager* room = core->GetRoom();
      if (room != nullptr) {
        room->SetSelectedChairTransform(chairTransform);
        if (core->GetProject() != nullptr && MirrorMode(core)) {
          room->MoveTransformToFrontOfChair(core->GetProject()->GetTransformation());
          if (core->GetAttachedProject() != nullptr)
            room->MoveTransformToFrontOfChair(core->GetAttachedProject()->GetTransformation());
        }
      }
      Pulse(tool->controller, k_chairPulse);
      // Puts the head 1.2 above the chair's origin: with the head at 1.7 and the chair at 0 the
      // offset is -0.5.
      offset.z = target.z - head.z + k_seatedEyeHeight;
    } else if (state == 2) {
      // The head set's floor is the world's: the head keeps its height.
      offset.z = (target.z - head.z) + head.z;
    } else {
      offset.z = 0.0f;
    }
    const glm::vec3 current = world->GetTranslation();
    world->AnimateTranslation(current + offset);
  }
  aiming = false;
  targetValid = false;
  releasePending = false;
}

void TeleportComponent::Aim(float seconds) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const std::shared_ptr<VF::VR::IController>& controller = tool->controller;
  if (renderer == nullptr || world == nullptr || !controller) return;

  const glm::vec3 origin = world->TransformPoint(controller->GetPointerPosition());
  // The pointer looks along its negative z axis, so the matrix's third column is negated.
  const glm::vec3 pointing = -glm::vec3(world->ToWorld(controller->GetPointerMatrix())[2]);
  ray.SetRay(origin, pointing);
  ray.Draw(*renderer, seconds);
  // Draw has just renewed the hit point; without a crossing it is the far no-crossing point, which
  // FoundFloor rejects below.
  target = ray.hitPoint;

  RoomManager* room = core->GetRoom();
  bool snapped = false;
  if (room != nullptr && room->GetTableMode() != 0) {
    for (const glm::mat4& chair : room->GetChairTransforms()) {
      const glm::vec3 seat(chair[3]);
      // The first chair in the list within the radius wins, even when a later one is closer. The
      // distance is taken in all three axes, so a difference in height counts too.
      if (glm::distance(seat, target) < k_chairRadius) {
        target = seat;
        chairTransform = chair;
        chairChosen = true;
        snapped = true;
        room->SetHighlightedChair(true, chair);
        break;
      }
      chairChosen = false;
    }
  }

  const glm::ivec3 accent = ColourVariable("Accent");
  const glm::ivec3 chairColour = ColourVariable(ConfigManager::GetBoolVariable("useColorBlindMode") ? "Accent" : "GreenTeleport");
  const glm::vec3 min = room != nullptr ? room->GetMinWalkingArea() : glm::vec3(0.0f);
  const glm::vec3 max = room != nullptr ? room->GetMaxWalkingArea() : glm::vec3(0.0f);
  // Written so that a NaN coordinate (or corner) counts as outside.
  const bool inside = ray.FoundFloor() && target.x >= min.x && target.y >= min.y && target.x <= max.x &&
                      target.y <= max.y;

  // Measured from the last pulse and not from the last frame, so slow movement adds up to a pulse
  // as well.
  if (glm::distance(target, lastPulsePosition) > k_pulseDistance) {
    lastPulsePosition = target;
    Pulse(controller, k_aimPulse);
  }

  glm::ivec3 colour = k_outsideColour;
  targetValid = inside;
  if (inside) colour = snapped ? chairColour : accent;

  // Aiming towards the sky fades the ray to a dark green: no target there.
  const glm::vec3 direction = ray.direction;
  const float length = glm::length(direction);
  if (length > 0.0f) {
    const float cosine = glm::clamp(direction.z / length, -1.0f, 1.0f);
    const float degrees = glm::degrees(std::acos(cosine));
    // The angle is counted from straight up, so below 90 the ray rises. The factor is 1/70: f is 0
    // at 90 degrees, about 0.5 at 55 and held at 1 from 20 down. At 55, (100, 10, 10) becomes
    // about (50, 30, 5).
    if (degrees < 90.0f) {
      const float f = std::min(1.0f, 1.0f - (degrees - 20.0f) * 0.014285714f);
      const float r = static_cast<float>(colour.x);
      const float g = static_cast<float>(colour.y);
      const float b = static_cast<float>(colour.z);
      colour = glm::ivec3(static_cast<int>(r - r * f), static_cast<int>(g + (50.0f - g) * f),
                          static_cast<int>(b - b * f));
    }
  }
  // The dashes of this frame are already added, so the ray takes this colour at the next Draw; the
  // cross below uses it at once.
  ray.colour[0] = colour.x;
  ray.colour[1] = colour.y;
  ray.colour[2] = colour.z;

  const glm::ivec4 cross(colour, k_crossAlpha);
  const glm::vec3& t = target;
  renderer->AddVertex({t.x + k_crossHalf, t.y + k_crossHalf, t.z + k_crossHeight}, k_crossSize, cross);
  renderer->AddVertex({t.x - k_crossHalf, t.y - k_crossHalf, t.z + k_crossHeight}, k_crossSize, cross);
  renderer->EndCylinders();
  renderer->AddVertex({t.x + k_crossHalf, t.y - k_crossHalf, t.z + k_crossHeight}, k_crossSize, cross);
  renderer->AddVertex({t.x - k_crossHalf, t.y + k_crossHalf, t.z + k_crossHeight}, k_crossSize, cross);
  renderer->EndCylinders();

  const glm::ivec4 outline(accent, 255);
  // The two corners between min and max take the mean height, which keeps all four corners in one
  // plane; the first corner is repeated at the end to close the strip.
  const float m = (min.z + max.z) * 0.5f;
  renderer->AddVertex({max.x, max.y, max.z + k_outlineHeight}, k_outlineSize, outline);
  renderer->AddVertex({max.x, min.y, m + k_outlineHeight}, k_outlineSize, outline);
  renderer->AddVertex({min.x, min.y, min.z + k_outlineHeight}, k_outlineSize, outline);
  renderer->AddVertex({min.x, max.y, m + k_outlineHeight}, k_outlineSize, outline);
  renderer->AddVertex({max.x, max.y, max.z + k_outlineHeight}, k_outlineSize, outline);
  renderer->EndLines();

  int columns = 0;
  // An area from 0 to 2 gets columns at 0.2, 0.6, 1.0, 1.4 and 1.8. Without a room both corners
  // are zero and no cross is drawn. The counter also ends the loop where coordinates are so large
  // that adding 0.4 no longer changes them.
  for (float u = min.x + k_gridStart; u < max.x && columns < k_maxGridLines; u += k_gridStep, ++columns) {
    int rows = 0;
    for (float v = min.y + k_gridStart; v < max.y && rows < k_maxGridLines; v += k_gridStep, ++rows) {
      Line(*renderer, {u + k_gridHalf, v, k_outlineHeight}, {u - k_gridHalf, v, k_outlineHeight}, k_gridSize, outline);
      Line(*renderer, {u, v + k_gridHalf, k_outlineHeight}, {u, v - k_gridHalf, k_outlineHeight}, k_gridSize, outline);
    }
  }
}
