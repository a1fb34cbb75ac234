/*
 * Turns trigger, grip and touchpad input into edits of the project's skeleton, with m_mode
 * deciding what each input means. Every frame Update settles the mode, takes the radius from the
 * scene's wheel, finds the hovered node, draws the preview and then runs the mode's continuous
 * action. OnPress and OnUnpress run the single-shot actions with the hovered node, radius and
 * snapped position the last frame left behind. While m_calculating is set, none of these paths
 * edits the skeleton.
 */
#include "toolchain/components/swctool/swctoollogic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

bool Finite(float value) { return std::isfinite(value); }

}  // namespace

// Reads the number before the first colon, or the whole text if there is none: "3:4:5" gives 3.
// Digits followed by other characters still count, so "3a" also gives 3.
std::int32_t SWCToolLogic::FirstNodeType(const std::string& types) {
  const std::string first = types.substr(0, types.find(':'));
  const char* begin = first.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  // The limits matter where long has 64 bits: a value may fit it and still be too large for the
  // 32-bit type.
  if (end == begin || errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    Print(1, "Skeleton tool: the node types \"%s\" start with no type number; new nodes get type 0", types.c_str());
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

SWCToolLogic::SWCToolLogic(Tool* owner)
    : ToolComponent(owner), m_nodeType(FirstNodeType(ConfigManager::GetStringVariable("swcTypes"))) {}

VoxelProject* SWCToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

SWCManager* SWCToolLogic::Manager() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetSWCManager() : nullptr;
}

bool SWCToolLogic::RightHand() const {
  // The controller in use decides the hand; the tool's own flag is only the fallback while no
  // controller is attached.
  if (tool != nullptr && tool->controller) return tool->controller->IsRightHand();
  return tool != nullptr && tool->rightHand;
}

bool SWCToolLogic::HandBool(const char* stem) const {
  return ConfigManager::GetBoolVariable((std::string(stem) + (RightHand() ? "R" : "L")).c_str());
}

float SWCToolLogic::SwcScale(SWCManager& manager) {
  // The vector is the unit diagonal (1/√3 on each axis), and its w of 0 leaves translation out. A
  // uniform scale s comes back as s; scales of 1, 1 and 2 give √((1 + 1 + 4) / 3), about 1.41.
  return glm::length(glm::vec3(manager.GetTransform() * glm::vec4(0.57735026f, 0.57735026f, 0.57735026f, 0.0f)));
}

void SWCToolLogic::Pulse() const {
  if (tool != nullptr && tool->controller) tool->controller->SetVibration(1.0f, 0);
}

void SWCToolLogic::Configure(const pugi::xml_node&) {
  // The 512 x 512 patch buffer of assisted tracing is made by its first
  // render, on the frame thread: a catalogue is also read where no OpenGL
  // context is current, and the buffer's attachments need one.
  TextureManager& textures = TextureManager::GetInstance();
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_checkMarkIcon = textures.GetTexture("checkMark.pvr", true);
  m_nextIcon = textures.GetTexture("next_icon.pvr", true);
  m_xIcon = textures.GetTexture("x.pvr", true);
  m_spinIcon = textures.GetTexture("spin.pvr", true);
  m_blankIcon = textures.GetTexture("blank.pvr", true);
  m_arrowIcon = textures.GetTexture("Decorator_Arrow.pvr", true);
  m_arrowXIcon = textures.GetTexture("Decorator_ArrowX.pvr", true);
  SetMode(Place);
}

bool SWCToolLogic::OnTouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  // The touch is only noted, not claimed. HandleHover reads the flag and lets nothing hover while
  // it is set, except in Delete mode.
  if (button == IController::Touchpad) m_touchpadTouched = true;
  return false;
}

bool SWCToolLogic::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Touchpad) m_touchpadTouched = false;
  return false;
}

// Sets the radius wheel to the size of m_currentNode, so callers must assign that node first. With
// the hand's radius locked the wheel stays as it is.
void SWCToolLogic::AdoptRadius(SWCManager& manager, VoxelProject& project) {
  if (HandBool("lockRadius")) return;
  auto* scene = dynamic_cast<SWCToolScene*>(GetComponent<DefaultToolScene>());
  const ITransformation* transformation = project.GetTransformation();
  if (scene == nullptr || transformation == nullptr) return;
  const glm::vec4 v = manager.GetVertex(m_currentNode, true);
  // Undoes the two divisions OnPress makes when storing a radius, then converts to wheel steps: a
  // product of 0.05 gives 16.67, which the cast cuts to step 16.
  const float step = transformation->GetScale() * v.x * SwcScale(manager) * 333.33334f;
  if (!Finite(step)) return;
  // The clamp comes before the cast because converting a float outside the integer's range is
  // undefined; NaN would pass through the clamp and is refused above.
  scene->SetRadiusStep(static_cast<std::int32_t>(std::clamp(step, -1.0e6f, 1.0e6f)));
}

bool SWCToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  SWCManager* manager = Manager();
  if (project == nullptr || manager == nullptr) return true;
  if (button != IController::Trigger) return false;
  // The trigger state is recorded before the m_calculating test, so that Update and the later
  // release see a consistent hold even when the press itself does nothing.
  m_triggerHeld = true;
  m_triggerTime = 0.0f;
  if (m_calculating.load()) return false;
  const ITransformation* transformation = project->GetTransformation();
  if (transformation == nullptr) return false;
  // An assisted hand places at the centre its last patch snapped to.
  glm::vec3 position = m_assisted && m_snapped ? m_snappedPosition : GetPointerTipInProject(controller);
  // Converts the radius to skeleton units. With m_radius 0.06, a data scale of 0.5 and a skeleton
  // scale of 3, the stored value is 0.04.
  const float stored = m_radius / transformation->GetScale() / SwcScale(*manager);
  // A pose that maps to no point places nothing.
  const bool placeable = Finite(m_radius) && IsFinitePoint(position);
  switch (m_mode) {
    case Place:
      if (placeable) {
        m_currentNode = manager->InsertPoint(position, stored, m_nodeType);
        SetMode(Segment);
      }
      break;
    case Hover:
      if (m_hoveredNode != -1) {
        m_currentNode = m_hoveredNode;
        SetMode(Segment);
        AdoptRadius(*manager, *project);
      }
      break;
    case Segment:
      if (m_hoveredNode == -1) {
        if (placeable) {
          const std::int64_t n = manager->InsertPoint(position, stored, m_nodeType);
          // The edge needs the previous node, so m_currentNode moves on to the new one only
          // afterwards; the next press then continues the chain from there.
          manager->InsertEdge(n, m_currentNode);
          m_currentNode = n;
        }
      } else {
        // A press on the current node itself joins nothing: an edge from a
        // node to itself would make it its own parent in the stored skeleton.
        if (m_hoveredNode != m_currentNode) manager->InsertEdge(m_hoveredNode, m_currentNode);
        m_currentNode = m_hoveredNode;
        AdoptRadius(*manager, *project);
      }
      break;
    case Move:
      SetMode(Hover);
      break;
    case TracesHidden:
      manager->SetShowSWC(true);
      m_currentNode = -1;
      SetMode(m_linking ? Linking : Place);
      break;
    case Sholl:
      if (m_hoveredNode != -1) manager->SetShollOrigin(m_hoveredNode);
      break;
    case Linking:
      if (Finite(m_radius) && m_hoveredNode != -1) {
        Pulse();
        m_currentNode = m_hoveredNode;
        // A trace starts with this one node. Releases over further nodes extend it in OnUnpress.
        m_traceNodes = {m_hoveredNode};
        SetMode(LinkTrace);
        m_traceStartNode = m_hoveredNode;
      }
      break;
    default:
      break;
  }
  return false;
}

bool SWCToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  SWCManager* manager = Manager();
  if (project == nullptr || manager == nullptr) return false;
  if (button != IController::Trigger) return false;
  // Cleared before the m_calculating test: a release during the calculation would otherwise leave
  // the trigger held and its timer running.
  m_triggerHeld = false;
  m_triggerTime = 0.0f;
  if (m_calculating.load()) return true;
  switch (m_mode) {
    case Move:
      SetMode(Place);
      break;
    case Sholl:
      manager->ComputeShollAnalysis(project->GetProjectFile().GetVoxelUnit(), tool->core->GetCaptureManager());
      break;
    case LinkTrace: {
      if (m_hoveredNode == -1) {
        manager->TempTracingToSWC(m_nodeType);
        SetMode(Linking);
        break;
      }
      Pulse();
      m_currentNode = m_hoveredNode;
      // The release that belongs to the starting press usually finds its node already in a trace
      // of one, and nothing happens. Starting at node 4, a release over 9 makes the trace {4, 9}
      // and computes the path; another release over 9 turns it into skeleton and returns to
      // Linking.
      const bool inTrace = std::find(m_traceNodes.begin(), m_traceNodes.end(), m_hoveredNode) != m_traceNodes.end();
      if (!inTrace) {
        m_traceNodes.push_back(m_hoveredNode);
        if (m_traceNodes.size() >= 2) manager->ComputeShortestPath(m_traceNodes, false);
      } else if (m_traceNodes.size() > 1) {
        manager->TempTracingToSWC(m_nodeType);
        SetMode(Linking);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void SWCToolLogic::HandleHover(SWCManager& manager, VoxelProject& project, const glm::vec3& query) {
  const ITransformation* transformation = project.GetTransformation();
  // The two linking modes search the helper nodes, the other modes the skeleton's own vertices.
  const bool onSkeleton = m_mode != Linking && m_mode != LinkTrace;
  bool hovered = false;
  std::pair<std::int64_t, glm::vec4> nearest{-1, glm::vec4(0.0f)};
  if (transformation != nullptr && IsFinitePoint(query)) {
    glm::vec3 position = query;
    nearest = manager.GetNearestPoint(position, onSkeleton);
    const glm::vec3 at(nearest.second.y, nearest.second.z, nearest.second.w);
    // The nearest node comes as radius in x and position in y, z and w, so this is the scaled
    // distance to its surface. Distance 5, radius 2 and scale 0.01 give 0.03; inside the node the
    // gap is negative and still hovers.
    const float gap = (glm::distance(query, at) - nearest.second.x) * transformation->GetScale();
    // NaN compares false: a gap that is no number hovers nothing.
    hovered = gap < k_hoverGap && !(m_touchpadTouched && m_mode != Delete);
    // An empty list answers node 0 at the origin: nothing to hover.
    if (!onSkeleton && manager.GetHelperNodeCount() == 0) hovered = false;
    if (onSkeleton && manager.GetVertexCount() == 0) hovered = false;
  }
  if (!hovered) {
    if (m_hoveredNode != -1) manager.ClearOnTheFlyTrace();
    m_hoveredNode = -1;
    manager.SetHoveredNode(false, glm::vec3(0.0f));
    m_pathNotFound = false;
    return;
  }
  m_hoveredNode = nearest.first;
  manager.SetHoveredNode(true, glm::vec3(nearest.second.y, nearest.second.z, nearest.second.w));
  // m_previousHoveredNode is last frame's value, so the hand feels one pulse on reaching a node
  // and not one per frame.
  if (m_mode == Linking && m_hoveredNode != m_previousHoveredNode) Pulse();
}

void SWCToolLogic::RunModeAction(SWCManager& manager, VoxelProject& project, const glm::vec3& tip) {
  switch (m_mode) {
    case Place:
      if (!m_triggerHeld && m_hoveredNode != -1) SetMode(Hover);
      break;
    case Hover:
      if (m_triggerHeld && m_triggerTime >= 1.0f) {
        SetMode(Move);
      } else if (!m_triggerHeld && m_hoveredNode == -1) {
        SetMode(Place);
      }
      break;
    case Delete:
      // Runs every frame while the trigger is held, so sweeping the pointer deletes each node it
      // comes to hover. EditType applies its type in the same way.
      if (m_triggerHeld && m_hoveredNode != -1) manager.DeletePoint(m_hoveredNode);
      break;
    case Segment:
      // The timer is zero unless the trigger is held. Changing the mode does not reset it, so a
      // long hold ends the chain here, reaches Hover, and on a following frame goes on to Move.
      if (m_triggerTime >= 1.0f) {
        m_currentNode = -1;
        SetMode(Hover);
      }
      break;
    case Move:
      if (m_triggerHeld && m_hoveredNode != -1 && IsFinitePoint(tip)) {
        glm::vec3 to = tip;
        manager.UpdatePosition(m_hoveredNode, to);
      }
      break;
    case EditType:
      if (m_triggerHeld && m_hoveredNode != -1) manager.UpdateType(m_hoveredNode, m_nodeType);
      break;
    case Sholl:
      UpdateSholl(manager, project, tip);
      break;
    case LinkTrace:
      UpdatePathPreview(manager);
      break;
    default:
      break;
  }
}

void SWCToolLogic::Update(float seconds) {
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  const bool grip = IsControllerButtonPressed(controller.get(), IController::Grip);
  if (grip && m_mode != Delete) {
    SetMode(Delete);
  } else if (!grip && m_mode == Delete) {
    // Delete lasts only as long as the grip; letting go restores the mode kept in m_previousMode.
    SetMode(m_previousMode);
  }
  if (m_triggerHeld) m_triggerTime += seconds;
  VoxelProject* project = CurrentProject();
  SWCManager* manager = Manager();
  if (project == nullptr || manager == nullptr) return;

  // While the worker holds the manager's lock for the helper graph, every
  // call into the manager would stall the frame: only the progress shows,
  // and the cut plane, which asks nothing of the manager, follows the hand.
  if (m_calculating.load()) {
    DrawLinkingResult(manager);
    if (HandBool("swcCut")) FollowCutPlane(*project);
    return;
  }

  const bool shown = manager->GetShowSWC();
  if (m_mode != TracesHidden && !shown) {
    SetMode(TracesHidden);
  } else if (m_mode == TracesHidden && shown) {
    SetMode(m_linking ? Linking : Place);
  }
  if (auto* scene = dynamic_cast<SWCToolScene*>(GetComponent<DefaultToolScene>()))
    m_radius = static_cast<float>(scene->GetRadiusValue()) * k_radiusPerStep;

  // Without a controller the tip is NaN, which HandleHover rejects, so a node hovered before is
  // let go.
  const glm::vec3 tip = controller ? GetPointerTipInProject(controller) : glm::vec3(NAN);
  // An assisted hand hovers from the patch centre, a quarter of the patch size along the
  // controller's negative z axis from the tip. Drawing and mode actions still get the tip itself.
  const glm::vec3 query = PrepareAssisted(controller, tip);
  HandleHover(*manager, *project, query);
  if (controller) DrawPreview(controller, *manager, *project, tip);
  RunModeAction(*manager, *project, tip);
  // Stored only after HandleHover has compared the two values; any earlier and no change of node
  // would be noticed.
  m_previousHoveredNode = m_hoveredNode;
  if (HandBool("swcCut")) FollowCutPlane(*project);
}
