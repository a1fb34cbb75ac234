// The skeleton tool's frame drawing: node markers and the per-mode
// previews, the Sholl radius and its readout, and the cut plane that
// follows the controller.
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_markerColour(9, 255, 0, 200);
const glm::ivec4 k_touchedColour(100, 0, 0, 200);
const glm::ivec4 k_previewColour(0, 0, 255, 200);
const glm::ivec4 k_deleteColour(255, 0, 0, 127);
const glm::ivec4 k_shollColour(50, 50, 120, 127);
const glm::ivec4 k_linkingColour(0, 0, 255, 127);
const glm::ivec4 k_linkTraceColour(0, 255, 0, 127);
const glm::ivec4 k_white(255, 255, 255, 255);
// These sizes are used with world positions and are not multiplied by the project's scale, so the
// markers stay equally large when the project is zoomed.
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossWidth = 0.001f;
constexpr float k_lineSize = 0.001f;
constexpr float k_billboardSize = 0.00025f;

}  // namespace

// Expects the tip in the project's data coordinates; the model matrix P takes it, and the node
// positions, to world space. An early return also skips DrawLinkingResult, and a finished
// calculation's count then waits in its atomic for a later frame.
void SWCToolLogic::DrawPreview(const ControllerPtr& controller, SWCManager& manager, VoxelProject& project,
                               const glm::vec3& tip) {
  Core* core = tool->core;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) return;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  const ITransformation* transformation = project.GetTransformation();
  if (renderer == nullptr || transformation == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  const glm::mat4 P = transformation->GetModelMatrix();
  const float scale = transformation->GetScale();
  const float swcScale = SwcScale(manager);
  // Node ids mean different things by mode: in Linking and LinkTrace they index the helper graph,
  // otherwise the skeleton. GetVertex gets this flag to choose between them.
  const bool onSkeleton = m_mode != Linking && m_mode != LinkTrace;
  const std::int64_t helperCount = onSkeleton ? 0 : manager.GetHelperNodeCount();

  for (const std::int64_t id : {m_hoveredNode, m_traceStartNode}) {
    if (id == -1) continue;
    // A remembered id can outlast the helper graph it came from, since ResetLinking clears that
    // graph. With 5 helper nodes, ids 0 to 4 pass.
    if (!onSkeleton && (id < 0 || id >= helperCount)) continue;
    const glm::vec4 v = manager.GetVertex(id, onSkeleton);
    // The vertex holds its radius in x and its position in y, z and w. The marker is twice the
    // node's world radius, but at least 0.002 so that it stays visible: radius 1 with both scales
    // multiplying to 0.005 gives 0.01, while 0.0005 would give 0.001 and is raised to 0.002.
    renderer->AddVertex(TransformPoint(P, glm::vec3(v.y, v.z, v.w)), std::max(0.002f, scale * 2.0f * v.x * swcScale),
                        k_markerColour);
    renderer->EndSpheres();
  }

  const glm::ivec4 colour = m_touchpadTouched ? k_touchedColour : k_previewColour;
  const bool tipUsable = IsFinitePoint(tip);
  const glm::vec3 tipWorld = TransformPoint(P, tip);
  // Draws the node about to be placed. Assisted tracing skips it because DrawAssistedPatch draws
  // the snapped sphere itself.
  const auto place = [&] {
    if (m_assisted) return;
    if (!tipUsable) return;
    renderer->AddVertex(tipWorld, m_radius, colour);
    sync.EndSpheres();
    if (ConfigManager::GetBoolVariable("cylinderPreviewSWC")) {
      const VF::VRWorldTransform* world = core->GetVRWorldTransform();
      const glm::mat4 pose = world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation();
      // The cylinder's second end lies 0.01 along the controller's Y axis from its pointer tip.
      // Normalizing keeps that length whatever scale the pose carries.
      renderer->AddVertex(GetPointerTip(controller) + 0.01f * glm::normalize(glm::vec3(pose[1])), m_radius, colour);
      renderer->EndCylinders();
    } else {
      renderer->EndSpheres();
    }
  };
  switch (m_mode) {
    case Segment: {
      // Runs before the line is drawn, because it sets m_snapped and m_snappedPosition for this
      // frame. Without a snap the line ends at the plain tip.
      if (m_assisted) DrawAssistedPatch(project, tip);
      const glm::vec4 v = manager.GetVertex(m_currentNode, true);
      const glm::vec3 to = m_assisted && m_snapped ? m_snappedPosition : tip;
      if (IsFinitePoint(to)) {
        renderer->AddVertex(TransformPoint(P, glm::vec3(v.y, v.z, v.w)), k_lineSize, colour);
        renderer->AddVertex(TransformPoint(P, to), k_lineSize, colour);
        renderer->EndLines();
      }
      place();
      break;
    }
    case Place:
      if (m_assisted) DrawAssistedPatch(project, tip);
      place();
      break;
    case Delete:
      if (tipUsable) DrawCrossMarker(*renderer, sync, tipWorld, k_crossHalf, k_crossWidth, k_deleteColour);
      break;
    case EditType:
      if (tipUsable) {
        const glm::vec4 c = GetVec4Color(m_nodeType);
        renderer->AddVertex(tipWorld, 0.01f, glm::ivec4(c));
        renderer->EndSpheres();
      }
      break;
    case Sholl:
      // The marker gives way while the trigger is pressed, when UpdateSholl puts the distance
      // readout at the tip.
      if (tipUsable && !IsControllerButtonPressed(controller.get(), IController::Trigger)) {
        renderer->AddVertex(tipWorld, 0.0025f, k_shollColour);
        renderer->EndSpheres();
      }
      break;
    case Linking:
      if (tipUsable) DrawCrossMarker(*renderer, sync, tipWorld, k_crossHalf, k_crossWidth, k_linkingColour);
      break;
    case LinkTrace:
      // The flag is set by the preview task and read here each frame, so the message is renewed
      // until the hovered node changes or another preview finds a path.
      if (m_pathNotFound.load()) {
        if (HUD* hud = core->GetHUD()) hud->DisplayText("Path not found", 200, true);
      }
      if (tipUsable) DrawCrossMarker(*renderer, sync, tipWorld, k_crossHalf, k_crossWidth, k_linkTraceColour);
      break;
    default:
      break;
  }
  DrawLinkingResult(&manager);
}

// Goes through three stages over successive frames: progress while the worker runs, closing the
// bar once, then reporting the result once. The manager may be null; progress then reads zero and
// a result is dropped.
void SWCToolLogic::DrawLinkingResult(SWCManager* manager) {
  HUD* hud = tool->core->GetHUD();
  if (hud == nullptr) return;
  if (m_calculating.load()) {
    hud->OpenProgressBar();
    m_progressOpen = true;
    const std::int64_t total = m_calculationNodes.load();
    const std::int64_t done = manager != nullptr ? manager->GetNumberOfNodesCalculated() : 0;
    // 25 of 100 nodes gives 0.25. With no counting points the total is 0, and the bar stays at
    // zero instead of dividing by it.
    hud->UpdateProgressBar(total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f);
    return;
  }
  // The bar closes when the calculation ends, also when it joined nothing.
  if (m_progressOpen) {
    hud->CloseProgressBar();
    m_progressOpen = false;
  }
  // Reading and clearing in one step shows each result only once. The worker stores the count
  // before it lowers m_calculating, so a frame that sees the flag down also sees the count. Zero
  // means nothing to report.
  const std::int64_t found = m_connectionsFound.exchange(0);
  if (found == 0 || manager == nullptr) return;
  hud->DisplayText("Calculation complete. Found " + std::to_string(found) + " connections between " +
                       std::to_string(manager->GetHelperNodeCount()) + " nodes.",
                   5000, true);
  Pulse();
}

// While the trigger is held, turns the distance from the Sholl origin to the tip into a radius in
// whole intervals and labels it at the tip. An origin with radius 0 counts as not set.
void SWCToolLogic::UpdateSholl(SWCManager& manager, VoxelProject& project, const glm::vec3& tip) {
  const SWCP::Vertex origin = manager.GetShollOrigin();
  const ControllerPtr& controller = tool->controller;
  if (origin.radius == 0.0f || !m_triggerHeld || !IsControllerButtonPressed(controller.get(), IController::Trigger))
    return;
  if (!IsFinitePoint(tip)) return;
  const int interval = ConfigManager::GetIntVariable("shollRadiusInterval");
  // Also guards the division below. The warning is printed once, not on every frame the trigger is
  // held.
  if (interval <= 0) {
    if (!m_warnedShollInterval)
      Print(1, "Skeleton tool: \"shollRadiusInterval\" is %d; the Sholl radius needs a positive interval", interval);
    m_warnedShollInterval = true;
    return;
  }
  const glm::dvec3 o(origin.x, origin.y, origin.z);
  const double d = glm::distance(o, glm::dvec3(tip));
  const float n = static_cast<float>(interval);
  // Rounds to the nearest multiple of the interval: with an interval of 10, a distance of 27 gives
  // 30, 5 gives 10 and 4 gives 0.
  const float rounded = n * std::roundf(static_cast<float>(d) / n);
  // Converting NaN or infinity to int is undefined, so such a distance ends here.
  if (!std::isfinite(rounded)) return;
  const int r = static_cast<int>(rounded);
  // Set before the label's needs are checked, so a missing renderer costs only the readout. A
  // rounded 0 keeps the last radius, though the label shows 0.
  if (r > 0) manager.SetShollRadius(static_cast<float>(r));

  const std::string unit = project.GetProjectFile().GetVoxelUnit();
  const std::string text = FormatString("%d %s", r, unit.empty() ? "units" : unit.c_str());
  GeometryRenderer* front = project.GetGrFront();
  LabelTextureFactory* labels = tool->core->GetLabelTextureFactory();
  const ITransformation* transformation = project.GetTransformation();
  if (front == nullptr || labels == nullptr || transformation == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is a shared instance, so the resolution is set before measuring. The measured
  // size then serves both the texture and its billboard.
  engine.SetDPI(92, 92);
  const int style = engine.GetFontStyle("Large");
  const glm::ivec2 size = engine.MeasureText(text, k_white, style);
  const VF::TexturePtr texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size, false);
  front->AddVertex(transformation->ProjectToRoom(tip), k_billboardSize, k_white);
  front->SetBillboardTexture(texture, size, size / 2);
  front->EndBillboards();
}

// Lays one plane through the controller, facing against its Y axis, and expresses it separately in
// the coordinates of the current project and of the attached one, so that both are cut at the same
// place in the room.
void SWCToolLogic::FollowCutPlane(VoxelProject& project) {
  const ControllerPtr& controller = tool->controller;
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (!controller || world == nullptr) return;
  const glm::mat4 M = world->ToWorld(controller->GetOrientation());
  const glm::vec3 c = world->TransformPoint(controller->GetPosition());
  const auto plane = [&](const ITransformation& transformation) {
    // The zero fourth component makes this a direction, which the matrix's translation must not
    // shift; the position below is transformed as a point.
    glm::vec3 n(transformation.GetInverseModelMatrix() * glm::vec4(-glm::vec3(M[1]), 0.0f));
    n *= transformation.GetVoxelScale();
    n = glm::normalize(n);
    const glm::vec3 p = TransformPoint(transformation.GetInverseModelMatrix(), c);
    // Points q on the plane satisfy dot(n, q) + w = 0: a normal of (0, 0, 1) through (0, 0, 5)
    // gives w = -5.
    return glm::vec4(n, -glm::dot(n, p));
  };
  // Normalizing a zero vector or using a broken pose yields NaN. Such a plane is not passed on,
  // and the project keeps the one it had.
  const auto finite = [](const glm::vec4& v) { return IsFinitePoint(glm::vec3(v)) && std::isfinite(v.w); };
  if (const ITransformation* own = project.GetTransformation()) {
    const glm::vec4 cut = plane(*own);
    if (finite(cut)) project.SetCutPlaneObject(cut, false);
  }
  if (!tool->core->HasBoundProject()) return;
  VoxelProject* attached = tool->core->GetAttachedProject();
  const ITransformation* other = attached != nullptr ? attached->GetTransformation() : nullptr;
  if (other == nullptr) return;
  const glm::vec4 cut = plane(*other);
  if (finite(cut)) attached->SetCutPlaneObject(cut, false);
}
