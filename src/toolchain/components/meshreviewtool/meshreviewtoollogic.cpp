/*
 * Lets the user grade surfaces one after another and paint or erase review markers on them with
 * the controller. The radial menu's callbacks grade, skip and undo, while the trigger starts a
 * stroke on press and commits it on release. In between, Update runs once a frame: it aims the
 * laser, paints while the trigger is held, and draws the brush or eraser. Markers and the laser
 * point are kept in the mesh set's coordinates, while drawing and the eraser's reach use room
 * coordinates. Without a set in review mode, input does nothing and a hint is shown.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;

// The menu state's receivers listen on channels 2 and 4.
constexpr std::uint64_t k_reviewReceivers = 6;
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossWidth = 0.001f;
const glm::ivec4 k_red(255, 0, 0, 255);
const glm::ivec4 k_white(255, 255, 255, 255);

}  // namespace

MeshReviewToolLogic::MeshReviewToolLogic(Tool* owner) : ToolComponent(owner) {}

MeshReviewToolLogic::~MeshReviewToolLogic() {
  m_goodIcon.reset();
  m_badIcon.reset();
  m_skipIcon.reset();
  m_undoIcon.reset();
}

VoxelProject* MeshReviewToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// Null covers three cases at once: no project, no mesh set, or a set that is not in review mode.
// Callers need just this one test before they act.
MeshSet* MeshReviewToolLogic::ReviewingSet() const {
  const VoxelProject* project = CurrentProject();
  MeshSet* meshes = project != nullptr ? project->GetMeshSetPtr().get() : nullptr;
  return meshes != nullptr && meshes->IsReviewMode() ? meshes : nullptr;
}

MeshReviewPointManager* MeshReviewToolLogic::Markers() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetMeshReviewPointManager() : nullptr;
}

// The component is looked up as a DefaultToolScene and then cast, so a tool with another kind of
// scene gives null and ColorIndex falls back to 0.
MeshReviewToolScene* MeshReviewToolLogic::Scene() const {
  return dynamic_cast<MeshReviewToolScene*>(GetComponent<DefaultToolScene>());
}

int MeshReviewToolLogic::ColorIndex() const {
  const MeshReviewToolScene* scene = Scene();
  return scene != nullptr ? scene->GetColorIndex() : 0;
}

bool MeshReviewToolLogic::IsUnavailable() { return HasNoSurfaces(CurrentProject()); }

// Without a project the answer is false, so the tool is not reported as unavailable then. Surfaces
// still pending by name, or a manager with tasks under way, also count against "no surfaces", so
// the tool stays available while they load.
bool MeshReviewToolLogic::HasNoSurfaces(const VoxelProject* project) {
  if (project == nullptr) return false;
  const MeshSet* meshes = project->GetMeshSetPtr().get();
  const MeshManager* manager = project->GetMeshManager();
  const bool busy = manager != nullptr && manager->HasPendingTasks();
  return (meshes == nullptr || (!meshes->HasMeshes() && meshes->GetPendingMeshNames().empty())) && !busy;
}

// Starts in tip mode with no stroke under way. The state and icons are set before the radial menu
// is looked up, so they are valid even for a tool without one.
void MeshReviewToolLogic::Configure(const pugi::xml_node&) {
  m_laserMode = false;
  m_triggerHeld = false;
  m_laserPoint = glm::vec3(0.0f);
  TextureManager& textures = TextureManager::GetInstance();
  m_goodIcon = textures.GetTexture("checkMark.pvr", true);
  m_badIcon = textures.GetTexture("x.pvr", true);
  m_skipIcon = textures.GetTexture("skip.pvr", true);
  m_undoIcon = textures.GetTexture("Transformation_ResetMesh.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  radial->SetSectionIcon(RadialSection::Right, m_goodIcon);
  // The callbacks capture `this`, so the menu must not call them after this component is gone.
  radial->SetSectionCallback(RadialSection::Right, Select, [this] { Grade(1); });
  radial->SetSectionLabel(RadialSection::Right, "Good");
  radial->SetSectionIcon(RadialSection::Left, m_badIcon);
  radial->SetSectionCallback(RadialSection::Left, Select, [this] { Grade(2); });
  radial->SetSectionLabel(RadialSection::Left, "Bad");
  radial->SetSectionIcon(RadialSection::Up, m_skipIcon);
  radial->SetSectionCallback(RadialSection::Up, Select, [this] { Skip(); });
  radial->SetSectionLabel(RadialSection::Up, "Skip");
  radial->SetSectionIcon(RadialSection::Down, m_undoIcon);
  radial->SetSectionCallback(RadialSection::Down, Select, [this] { Undo(); });
  radial->SetSectionLabel(RadialSection::Down, "Undo");
}

void MeshReviewToolLogic::SendReviewUpdate() {
  VF::EventManager* events = tool != nullptr && tool->core != nullptr ? tool->core->GetEventManager() : nullptr;
  if (events == nullptr) return;
  VF::BasicEvents::GUIAction action;
  action.action = "meshReview_update";
  events->Emit(action, k_reviewReceivers);
}

// The grade has to be stored before Skip, which moves the current tag on; the other way round it
// would land on the next surface. Good passes 1 and Bad passes 2.
void MeshReviewToolLogic::Grade(std::int32_t grade) {
  MeshSet* meshes = ReviewingSet();
  if (meshes == nullptr) return;
  meshes->SetCurrentTagGrade(grade);
  Skip();
}

void MeshReviewToolLogic::Skip() {
  MeshSet* meshes = ReviewingSet();
  if (meshes == nullptr) return;
  // The selection moves before the event goes out, so that receivers which read the current tag
  // find the new one.
  meshes->SelectNextUnreviewedTag();
  SendReviewUpdate();
  if (MeshReviewPointManager* markers = Markers()) markers->SetDirty(true);
}

// Works on the current tag and leaves the selection where it is, so a surface that has been graded
// or skipped is no longer the one whose stroke is undone.
void MeshReviewToolLogic::Undo() {
  MeshSet* meshes = ReviewingSet();
  MeshReviewPointManager* markers = Markers();
  if (meshes == nullptr || markers == nullptr) return;
  markers->UndoStroke(meshes->GetCurrentReviewTag(), CurrentProject());
}

bool MeshReviewToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (ReviewingSet() == nullptr || button != IController::Trigger) return false;
  // The press itself adds no marker. It sets the point from which Paint measures its spacing, so
  // in tip mode the first marker appears once the hand has moved far enough.
  m_lastPaint = GetPointerTipInProject(controller);
  m_triggerHeld = true;
  return true;
}

// Ends the stroke and, with the eraser chosen, removes the marker nearest to the pointer. p and q
// are the same point throughout, p in the room and q in the mesh set; laser mode replaces both
// together.
bool MeshReviewToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  MeshSet* meshes = ReviewingSet();
  MeshReviewPointManager* markers = Markers();
  if (meshes == nullptr || markers == nullptr || button != IController::Trigger) return false;
  const MeshTagRecordPtr mesh = meshes->GetCurrentReviewTag();
  const glm::mat4 m = meshes->GetMeshSetWorldMatrix();
  glm::vec3 p = GetPointerTip(controller);
  glm::vec3 q = TransformPoint(glm::inverse(m), p);
  // Cleared ahead of the returns below, so that painting stops even when there is no current
  // surface.
  m_triggerHeld = false;
  if (m_laserMode) {
    q = m_laserPoint;
    p = TransformPoint(m, q);
  }
  if (!mesh) return true;
  markers->CommitStroke(mesh);
  // Without a laser point there is nothing the eraser points at: the
  // mesh-set origin is no place the user chose.
  if (ColorIndex() != k_eraserColor || (m_laserMode && !HasLaserPoint())) return true;
  if (!IsFinitePoint(q) || !IsFinitePoint(p)) return true;
  BaseProject* project = CurrentProject();
  const MeshReviewPointManager::PointMarker nearest = markers->GetNearestMarker(q, project);
  // The search runs in mesh-set units but the reach is measured in the room, so erasing feels the
  // same at every scale. At a scale of 0.01, a marker 5 units away in the set is 0.05 away here.
  if (nearest.id != -1 && glm::distance(TransformPoint(m, nearest.position), p) < k_eraseReach) {
    // The marker is removed from the manager and from the surface's own record; doing one alone
    // would leave the two out of step.
    markers->EraseMarker(nearest, project);
    markers->EraseMarkerFromMesh(nearest, mesh);
  }
  return true;
}

// Relies on Update having checked the tool and its core, and draws nothing while the pointer tip
// is not a finite point.
void MeshReviewToolLogic::ShowHint() {
  Core* core = tool->core;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (renderer == nullptr || labels == nullptr || !IsFinitePoint(tip)) return;
  const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
  const VF::TexturePtr texture =
      labels->GetLabelTexture(k_hint, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style,
                              glm::ivec2(k_hintWidth, k_hintHeight), false);
  renderer->AddVertex(tip, k_hintSize, k_white);
  renderer->SetBillboardTexture(texture, glm::ivec2(k_hintWidth, k_hintHeight),
                                glm::ivec2(k_hintWidth / 2, k_hintHeight / 2));
  renderer->EndBillboards();
}

// Finds where the pointer's ray meets a surface and leaves that point in m_laserPoint, in mesh-set
// coordinates. `direction` receives the ray in the same coordinates, not normalised.
void MeshReviewToolLogic::AimLaser(MeshSet& meshes, bool capturing, glm::vec3& direction) {
  Core* core = tool->core;
  const ControllerPtr& controller = tool->controller;
  // Reset before anything can return, so that a point from an earlier frame is not painted or
  // erased at when this frame finds none.
  m_laserPoint = glm::vec3(0.0f);
  if (!controller) return;
  const glm::mat4 pointer = controller->GetPointerMatrix();
  glm::vec3 origin = controller->GetPointerPosition();
  // The ray runs along the pointer's negative z axis: an identity matrix gives (0, 0, -1).
  glm::vec3 ray = -glm::vec3(pointer[2]);
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) {
    origin = world->TransformPoint(origin);
    ray = -glm::vec3(world->ToWorld(pointer)[2]);
  }
  const glm::mat4 m = meshes.GetMeshSetWorldMatrix();
  const glm::mat4 toSet = glm::inverse(m);
  // The 3x3 part drops the translation, which must not act on a direction.
  direction = glm::mat3(toSet) * ray;
  if (!IsFinitePoint(origin) || !IsFinitePoint(ray) || ray == glm::vec3(0.0f)) return;

  bool onDisplay = false;
  if (VirtualDisplay* display = core->GetVirtualDisplay()) {
    const MenuStateMachine* menus = core->GetMenuStateMachine();
    onDisplay = display->GetIntersection(controller, menus != nullptr && menus->IsMenuOpen()).distance >= 0.0f;
  }
  // While capturing, or when the pointer is on the virtual display, no beam is drawn and the point
  // stays reset, so Paint adds nothing in laser mode.
  if (capturing || onDisplay) return;
  const float t = meshes.PickMesh(origin, ray).first;
  const bool hit = std::isfinite(t) && t < MeshSet::k_noHit;
  // Drawn on a miss too, cut off at k_beamReach. The cut affects the drawing alone: a hit further
  // away still sets the laser point.
  if (const LinePointer* beam = GetComponent<LinePointer>())
    beam->Draw(controller, std::min(t, k_beamReach), k_beamWidth,
               MeshReviewPointManager::GetReviewColor(ColorIndex()), true);
  if (!hit) return;
  const glm::vec3 point = TransformPoint(toSet, origin + t * ray);
  if (IsFinitePoint(point)) m_laserPoint = point;
}

// Adds at most one marker a frame, at the laser point or the pointer tip. It refuses when the
// eraser is chosen, when the scene's action index is not 0, or when the laser has no point.
void MeshReviewToolLogic::Paint(MeshSet& meshes, const glm::vec3& direction) {
  MeshReviewPointManager* markers = Markers();
  const MeshReviewToolScene* scene = Scene();
  const int colour = ColorIndex();
  if (markers == nullptr || colour == k_eraserColor) return;
  if (scene != nullptr && scene->GetActionIndex() != 0) return;
  if (m_laserMode && !HasLaserPoint()) return;
  const VoxelProject* project = CurrentProject();
  float scale = 0.0f;
  if (!UsableProjectScale(project->GetTransformation(), "Mesh review tool", "it paints no markers", m_scaleWarned,
                          scale))
    return;
  const glm::vec3 q =
      m_laserMode ? m_laserPoint : TransformPoint(glm::inverse(meshes.GetMeshSetWorldMatrix()), GetPointerTip(tool->controller));
  // Dividing by the project's scale turns the spacing into mesh-set units: at a scale of 0.5 the
  // gap is twice k_paintSpacing in the set, which is k_paintSpacing again in the room.
  if (!IsFinitePoint(q) || glm::distance(q, m_lastPaint) <= k_paintSpacing / scale) return;
  const MeshTagRecordPtr mesh = meshes.GetCurrentReviewTag();
  markers->CountMarker(q, colour);
  // Only the laser gives a marker a direction.
  if (m_laserMode && IsFinitePoint(direction) && direction != glm::vec3(0.0f))
    markers->AddMarker(q, glm::normalize(direction), colour, mesh);
  else
    markers->AddMarker(q, colour, mesh);
  // Moved only when a marker was added, so that slow movement adds up over the frames until it
  // passes the spacing.
  m_lastPaint = q;
  if (tool->controller) tool->controller->SetVibration(k_pulseStrength, 0);
}

// Shows a point of the marker's radius and colour where painting would happen, and nothing in
// laser mode while the laser has no point.
void MeshReviewToolLogic::DrawBrush() {
  MeshSet* meshes = ReviewingSet();
  MeshReviewPointManager* markers = Markers();
  GeometryRenderer* renderer = tool != nullptr && tool->core != nullptr ? tool->core->GetGeometryRenderer() : nullptr;
  if (meshes == nullptr || markers == nullptr || renderer == nullptr) return;
  glm::vec3 at = GetPointerTip(tool->controller);
  if (m_laserMode) {
    if (!HasLaserPoint()) return;
    at = TransformPoint(meshes->GetMeshSetWorldMatrix(), m_laserPoint);
  }
  if (!IsFinitePoint(at)) return;
  renderer->AddVertex(at, markers->GetMarkerRadius(), glm::ivec4(MeshReviewPointManager::GetReviewColor(ColorIndex()), 255));
  UserGeometrySyncOf(tool->core).EndPoints();
  renderer->EndPoints();
}

// Draws one cross at the pointer tip and a second on the marker that a release would erase. The
// search and the reach match those in OnUnpress and must change together with them, or the cursor
// would promise the wrong marker.
void MeshReviewToolLogic::DrawEraserCursor() {
  MeshSet* meshes = ReviewingSet();
  MeshReviewPointManager* markers = Markers();
  GeometryRenderer* renderer = tool != nullptr && tool->core != nullptr ? tool->core->GetGeometryRenderer() : nullptr;
  if (meshes == nullptr || markers == nullptr || renderer == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (IsFinitePoint(tip)) DrawCrossMarker(*renderer, sync, tip, k_crossHalf, k_crossWidth, k_red);
  // Without a laser point the eraser points at nothing.
  if (m_laserMode && !HasLaserPoint()) return;
  const glm::mat4 m = meshes->GetMeshSetWorldMatrix();
  const glm::vec3 c = m_laserMode ? TransformPoint(m, m_laserPoint) : tip;
  if (!IsFinitePoint(c)) return;
  const MeshReviewPointManager::PointMarker nearest = markers->GetNearestMarker(TransformPoint(glm::inverse(m), c), CurrentProject());
  if (nearest.id == -1) return;
  const glm::vec3 at = TransformPoint(m, nearest.position);
  if (glm::distance(at, c) < k_eraseReach) DrawCrossMarker(*renderer, sync, at, k_crossHalf, k_crossWidth, k_red);
}

void MeshReviewToolLogic::Update(float) {
  if (tool == nullptr || tool->core == nullptr || CurrentProject() == nullptr) return;
  MeshSet* meshes = ReviewingSet();
  if (meshes == nullptr) {
    ShowHint();
    return;
  }
  if (!meshes->GetCurrentReviewTag()) return;
  const bool capturing = IsCapturingVideo(tool->core);
  glm::vec3 direction(0.0f);
  // Aiming precedes painting so that Paint uses this frame's point. In tip mode the direction
  // stays zero, and the markers get none.
  if (m_laserMode) AimLaser(*meshes, capturing, direction);
  if (m_triggerHeld) Paint(*meshes, direction);
  // Capturing hides the brush and eraser cursors, but painting with the tip goes on.
  if (!capturing) {
    if (ColorIndex() == k_eraserColor)
      DrawEraserCursor();
    else
      DrawBrush();
  }

  // A release the head set did not report.
  const VRSelector* selector = tool->core->GetVRSelector();
  if (m_triggerHeld && selector != nullptr && selector->ShouldUseVirtualDisplay() && tool->controller &&
      !IsControllerButtonPressed(tool->controller.get(), IController::Trigger)) {
    const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
    // Goes through OnUnpress instead of just clearing the flag, so that the stroke is committed,
    // or the marker erased, as on a reported release.
    OnUnpress(tool->controller, devices != nullptr ? devices->GetSecondaryController() : nullptr,
              IController::Trigger);
  }
}
