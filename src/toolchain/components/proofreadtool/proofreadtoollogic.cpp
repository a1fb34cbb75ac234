/*
 * Times the two buttons, finds the skeleton node under the pointer tip and turns clicks, taps and
 * holds into visits, teleports and undos. OnPress starts a timer, Update advances it, and
 * OnUnpress judges the press by its length. Update also renews the hovered node, which a Trigger
 * release then confirms, so a click acts on the node found in the last update. Undo fires from
 * Update while the Touchpad is still held, and m_undoFired tells the later release not to count as
 * a tap.
 */
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
constexpr std::uint32_t k_trigger = 4;
constexpr float k_undoPulse = 2.0f;
constexpr float k_markerFactor = 2.5f;
const glm::ivec4 k_hoverColour(90, 20, 255, 255);
// The unit diagonal: the skeleton transform's scale is its length there.
constexpr float k_diagonal = 0.57735026f;

}  // namespace

ProofreadToolLogic::~ProofreadToolLogic() = default;

void ProofreadToolLogic::Configure(const pugi::xml_node&) {}

BaseProject* ProofreadToolLogic::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetProject() : nullptr;
}

SWCManager* ProofreadToolLogic::Skeleton() const {
  const BaseProject* project = MainProject();
  return project != nullptr ? project->GetSWCManager() : nullptr;
}

bool ProofreadToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_trigger) {
    m_triggerHeld = true;
    m_triggerTime = 0.0f;
    return true;
  }
  if (button == k_touchpad) {
    m_touchpadHeld = true;
    m_touchpadTime = 0.0f;
    return true;
  }
  return false;
}

// Uses tool and core unchecked: callers must first have got a project from MainProject, which
// proves both exist. Without a world transform the head counts as being at the origin.
void ProofreadToolLogic::MoveOn(BaseProject* project, SWCManager* skeleton) const {
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::vec3 head = world != nullptr ? world->GetHeadPositionWorld() : glm::vec3(0.0f);
  skeleton->TeleportToNextNode(project, tool->core->GetCamera(), head);
}

bool ProofreadToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  BaseProject* project = MainProject();
  SWCManager* skeleton = Skeleton();
  if (project == nullptr || skeleton == nullptr) return false;
  if (button == k_trigger) {
    if (m_triggerTime < k_clickTime && m_hoveredNode != -1) {
      m_lastVisitedNode = m_hoveredNode;
      // The visit is recorded before the file is written and before the user is moved on, so both
      // steps work with the new state.
      skeleton->SetVisited(m_hoveredNode);
      skeleton->WriteJSON(project);
      if (skeleton->IsLeaf(m_hoveredNode)) MoveOn(project, skeleton);
    }
    m_triggerHeld = false;
    m_triggerTime = 0.0f;
    return true;
  }
  if (button == k_touchpad) {
    // The time alone cannot tell a hold from a tap, because each undo resets it. Released after
    // 0.9 s, the timer reads only about 0.15 s, and without the flag the user would be teleported
    // right after the undo.
    if (m_touchpadTime >= k_clickTime || m_undoFired)
      m_undoFired = false;
    else
      MoveOn(project, skeleton);
    m_touchpadHeld = false;
    m_touchpadTime = 0.0f;
    return true;
  }
  return false;
}

void ProofreadToolLogic::Update(float seconds) {
  // A frame time that is no positive number advances no timer.
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  if (m_triggerHeld) m_triggerTime += dt;
  if (m_touchpadHeld) m_touchpadTime += dt;
  BaseProject* project = MainProject();
  SWCManager* skeleton = Skeleton();
  if (project == nullptr || skeleton == nullptr) {
    m_hoveredNode = -1;
    return;
  }
  const ControllerPtr controller = tool->controller;
  // The fourth component 0 leaves the transform's translation out of the length; a uniform scale
  // of 2 gives 2.
  m_skeletonScale = glm::length(skeleton->GetTransform() * glm::vec4(k_diagonal, k_diagonal, k_diagonal, 0.0f));
  float scale = 0.0f;
  // Cleared first, so any failed check below leaves no node hovered instead of the one from the
  // previous frame.
  m_hoveredNode = -1;
  glm::vec3 tip = GetPointerTipInProject(controller);
  if (UsableProjectScale(project->GetTransformation(), "Proofread tool", "no node is hovered", m_warnedScale, scale) &&
      IsFinitePoint(tip)) {
    // A copy taken before the lookup, so the distance is measured from the original tip.
    const glm::vec3 query = tip;
    const auto [node, nearest] = skeleton->GetNearestNode(tip);
    const glm::vec3 position(nearest.y, nearest.z, nearest.w);
    // The distance to the node's surface, converted to room units. A distance of 12 with radius 10
    // and scale 0.004 gives 0.008, which is within reach; a tip inside the radius gives a negative
    // value and hovers as well.
    const float reach = (glm::length(query - position) - nearest.x) * scale;
    // A radius or position that is no number leaves the reach NaN: nothing
    // is hovered.
    if (reach < k_hoverReach && skeleton->IsReady(node)) m_hoveredNode = node;
  }
  DrawHoveredNode(controller);
  // Resetting the timer makes each further undo wait the full 0.75 s again. The flag is set even
  // when there was nothing to undo, so such a hold does not become a tap either; the pulse comes
  // only with a successful undo.
  if (m_touchpadHeld && m_touchpadTime >= k_undoHold) {
    m_undoFired = true;
    m_touchpadTime = 0.0f;
    if (skeleton->UndoLastVisit(project) && controller) controller->SetVibration(k_undoPulse, 0);
  }
}

void ProofreadToolLogic::DrawHoveredNode(const ControllerPtr&) {
  if (m_hoveredNode == -1) return;
  BaseProject* project = MainProject();
  SWCManager* skeleton = Skeleton();
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (skeleton == nullptr || renderer == nullptr || placement == nullptr) return;
  const glm::vec4 v = skeleton->GetVertex(m_hoveredNode, true);
  // The tip was measured through the placement with its voxel scale; the
  // marker goes back the same way, so it sits on the node it names.
  const glm::vec3 room = placement->VoxelToRoom(glm::vec3(v.y, v.z, v.w));
  // The radius passes through both the skeleton's own scale and the placement's: radius 4,
  // skeleton scale 2 and placement scale 0.001 give 0.02 with the marker factor.
  const float size = placement->GetScale() * v.x * k_markerFactor * m_skeletonScale;
  if (!IsFinitePoint(room) || !std::isfinite(size)) return;
  renderer->AddVertex(room, size, k_hoverColour);
  renderer->EndSpheres();
}
