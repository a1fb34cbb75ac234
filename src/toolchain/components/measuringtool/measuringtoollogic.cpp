/*
 * Turns Trigger releases into measured points: a run of points becomes a distance, three points
 * become an angle, and a press over a placed point drags it until the release. Open points are
 * kept here in project coordinates, go to the manager when the measurement is complete, and are
 * mapped to the room for drawing. Update maintains the hover that the next press reads, moves a
 * dragged point and draws the preview. A press clears m_ignoreRelease, and actions that finish,
 * drop or delete something set it, so that the release belonging to them places no point.
 */
#include "toolchain/components/measuringtool/measuringtoollogic.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "misc/stringformat.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_green(0, 240, 15, 255);
const glm::ivec4 k_red(255, 0, 0, 255);
const glm::ivec4 k_white(255, 255, 255, 255);
// Half size and line width of the red cross that marks the tip while the Grip is held.
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossWidth = 0.001f;

// Each label names what selecting the section will do next, not the present state.
constexpr const char* k_hideLabel = "Hide Measurements";
constexpr const char* k_showLabel = "Show Measurements";
constexpr const char* k_angleLabel = "Angle Mode";
constexpr const char* k_distanceLabel = "Distance Mode";
constexpr const char* k_finishLabel = "Finish Measurement";

// NaN stands for "no point" and fails the finite test that callers apply before using a position.
glm::vec3 NotAPoint() { return glm::vec3(std::numeric_limits<float>::quiet_NaN()); }

}  // namespace

MeasuringToolLogic::MeasuringToolLogic(Tool* owner) : ToolComponent(owner) {}

MeasuringToolLogic::~MeasuringToolLogic() {
  m_showIcon.reset();
  m_hideIcon.reset();
  m_rulerIcon.reset();
  m_angleIcon.reset();
  m_checkMarkIcon.reset();
  m_finishMeasurement = nullptr;
}

VoxelProject* MeasuringToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

MeasuringToolManager* MeasuringToolLogic::Manager() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetMeasuringToolManager() : nullptr;
}

// Null when the tool's scene is of another type, so callers test it before showing values.
MeasuringToolScene* MeasuringToolLogic::Scene() const {
  return dynamic_cast<MeasuringToolScene*>(GetComponent<DefaultToolScene>());
}

// The four values describe one open measurement and must change together: one segment length per
// point, the count of the points, and the sum of the lengths.
void MeasuringToolLogic::ResetDistance() {
  m_points.clear();
  m_segmentLengths.clear();
  m_pointCount = 0;
  m_totalLength = 0.0f;
}

void MeasuringToolLogic::Pulse(const ControllerPtr& controller) const {
  if (controller) controller->SetVibration(k_pulseStrength, 0);
}

glm::vec3 MeasuringToolLogic::GetTipInProject() const {
  const VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr || tool == nullptr || !tool->controller) return NotAPoint();
  const glm::vec3 tip = GetPointerTip(tool->controller);
  // Tested before the mapping, so that a bad pose never reaches the transformation. The mapped
  // result can still be unusable, which is why callers test it again.
  if (!IsFinitePoint(tip)) return NotAPoint();
  return transformation->RoomToProject(tip);
}

void MeasuringToolLogic::Configure(const pugi::xml_node&) {
  ResetDistance();
  m_anglePointCount = 0;
  TextureManager& textures = TextureManager::GetInstance();
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_rulerIcon = textures.GetTexture("Measure_Ruler.pvr", true);
  m_angleIcon = textures.GetTexture("Measure_Angle.pvr", true);
  m_checkMarkIcon = textures.GetTexture("checkMark.pvr", true);
  // Set before the radial menu is looked up, because PlacePoint also calls it to close a two-point
  // measurement, with or without such a menu.
  m_finishMeasurement = [this] { FinishMeasurement(); };

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  // The sections start out for visible measurements and distance mode; the two toggle methods swap
  // icon and label from then on.
  radial->SetSectionIcon(RadialSection::Up, m_hideIcon);
  radial->SetSectionCallback(RadialSection::Up, Select, [this] { ToggleShowMeasurements(); });
  radial->SetSectionLabel(RadialSection::Up, k_hideLabel);
  radial->SetSectionIcon(RadialSection::Right, m_checkMarkIcon);
  radial->SetSectionCallback(RadialSection::Right, Select, m_finishMeasurement);
  radial->SetSectionLabel(RadialSection::Right, k_finishLabel);
  radial->SetSectionIcon(RadialSection::Left, m_angleIcon);
  radial->SetSectionCallback(RadialSection::Left, Select, [this] { ToggleAngleMode(); });
  radial->SetSectionLabel(RadialSection::Left, k_angleLabel);
}

bool MeasuringToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr || button != IController::Trigger) return false;
  // Each Trigger press starts afresh, so a mark left by an earlier action cannot swallow this
  // press's release.
  m_ignoreRelease = false;
  m_triggerHeld = true;
  const bool grip = IsControllerButtonPressed(controller.get(), IController::Grip);
  // Shown again on any Trigger press, so that a new point or a deletion is not made among hidden
  // measurements.
  manager->SetVisible(true);
  // With the Grip held nothing is grabbed; the deletion waits for the release in OnUnpress.
  if (grip) return true;

  const bool hand = tool->rightHand;
  const std::optional<MeasuringToolManager::Anchor> anchor = manager->HoveredAnchor(hand);
  const std::optional<MeasuringToolManager::AngleAnchor> angle = manager->HoveredAngle(hand);
  // Nothing under the tip: the press is consumed and the release will place a point.
  if (!anchor && !angle) return true;
  // Grabbing discards an unfinished measurement without storing it.
  ResetDistance();
  m_anglePointCount = 0;
  m_grabbing = true;
  m_dragLost = false;
  m_publishTimer = 0.0f;
  // While the drag lasts, a replayed world state must not replace the lists being edited. EndDrag
  // or the Grip branch of OnUnpress turns this on again.
  manager->SetAcceptWorldState(false);
  Pulse(controller);
  if (MeasuringToolScene* scene = Scene()) {
    // A distance point takes precedence when both kinds are hovered; DragTo asks in the same
    // order.
    if (anchor) {
      scene->SetAngleMode(0);
      scene->SetLocalLength(anchor->segmentLength);
      scene->SetTotalLength(anchor->cumulativeLength);
    } else {
      scene->SetAngleMode(1);
      scene->SetAngle(angle->angle);
    }
  }
  return true;
}

void MeasuringToolLogic::EndDrag(MeasuringToolManager& manager) {
  // A drag whose point went away meanwhile (deleted from a panel, the
  // lists replaced) has nothing of its own to store.
  if (!m_dragLost) manager.RewriteStore();
  ResetDistance();
  m_anglePointCount = 0;
  m_grabbing = false;
  m_dragLost = false;
  manager.SetAcceptWorldState(true);
  // OnUnpress tests this straight after EndDrag, so letting go of a dragged point does not also
  // place a new one there.
  m_ignoreRelease = true;
  if (MeasuringToolScene* scene = Scene()) {
    // The display returns to zero in the manager's own mode, which may differ from the kind of
    // point just dragged, since OnPress set the display by that kind.
    if (manager.GetAngleMode()) {
      scene->SetAngleMode(1);
      scene->SetAngle(0.0f);
    } else {
      scene->SetAngleMode(0);
      scene->SetLocalLength(0.0f);
      scene->SetTotalLength(0.0f);
    }
  }
}

bool MeasuringToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return false;
  const bool hand = tool->rightHand;
  if (button == IController::Grip) {
    manager->ResetHover(hand);
    return false;
  }
  if (button != IController::Trigger) return false;
  m_publishTimer = 0.0f;
  m_triggerHeld = false;

  // Tested before the drag is ended, so a release with the Grip held deletes the hovered
  // measurement even in the middle of a drag.
  if (IsControllerButtonPressed(controller.get(), IController::Grip)) {
    manager->DeleteHovered(hand ? 1 : 0);
    manager->ResetHover(hand);
    ResetDistance();
    // A grip taken while dragging ends the drag here: the world state is
    // taken in again.
    if (m_grabbing) manager->SetAcceptWorldState(true);
    m_grabbing = false;
    m_dragLost = false;
    m_ignoreRelease = true;
    return true;
  }
  if (m_grabbing) EndDrag(*manager);
  if (m_ignoreRelease) return true;
  // The project is set here, because Manager() found its manager through the same current project.
  PlacePoint(controller, *project, *manager);
  return true;
}

// A point is refused when it lies behind any one plane; a point exactly on a plane passes. With
// the setting off, nothing is refused.
bool MeasuringToolLogic::RefusedByCutPlanes(VoxelProject& project, const glm::vec3& p) const {
  if (!ConfigManager::GetBoolVariable("measureWithinCutplanes")) return false;
  for (const glm::vec4& plane : project.GetPlaneList()) {
    const glm::vec3 n(plane);
    // The plane's w counts in lengths of its normal, hence the factor dot(n, n). For n = (0, 0, 2)
    // and w = -1 the border is z = 2: a point at z = 1 gives 2 - 4 = -2 and is refused, one at z =
    // 3 gives 6 - 4 = 2 and passes.
    if (glm::dot(n, p) + plane.w * glm::dot(n, n) < 0.0f) return true;
  }
  return false;
}

void MeasuringToolLogic::PlacePoint(const ControllerPtr& controller, VoxelProject& project,
                                    MeasuringToolManager& manager) {
  const glm::vec3 p = GetTipInProject();
  // A pose or placement that maps to no point places nothing.
  if (!IsFinitePoint(p)) return;
  if (manager.GetAngleMode()) {
    // The order of the points matters: one end, then the vertex, then the other end. The third is
    // passed on directly, and the count returns to 0 for the next angle.
    ++m_anglePointCount;
    if (m_anglePointCount == 1) {
      m_angleFirst = p;
    } else if (m_anglePointCount == 2) {
      m_angleVertex = p;
    } else {
      manager.AddAngle(m_angleFirst, m_angleVertex, p);
      manager.PlaceAngleLabel(m_angleVertex + glm::vec3(0.0f, 0.0f, -k_angleLabelDrop));
      m_anglePointCount = 0;
    }
    Pulse(controller);
    return;
  }
  if (RefusedByCutPlanes(project, p)) {
    Pulse(controller);
    return;
  }
  // The first point gets the length 0, which keeps one entry per point. Points at 0, 3 and 7 on a
  // line give the lengths 0, 3 and 4 and the total 7.
  const float segment = m_points.empty() ? 0.0f : glm::distance(p, m_points.back());
  m_points.push_back(p);
  m_segmentLengths.push_back(segment);
  ++m_pointCount;
  m_totalLength += segment;
  if (MeasuringToolScene* scene = Scene()) scene->SetTotalLength(m_totalLength);
  // In segment mode the second point closes the measurement. The call empties m_points, so nothing
  // after it may rely on them.
  if (ConfigManager::GetBoolVariable("measureLineSegments") && m_pointCount == 2 && m_finishMeasurement)
    m_finishMeasurement();
  Pulse(controller);
}

void MeasuringToolLogic::StoreDistance(MeasuringToolManager& manager) {
  // A single point is no distance and is dropped. The test also guarantees the two points that the
  // next line reads.
  if (m_pointCount <= 1) return;
  // The label goes to the middle of the last segment, not of the whole run: points at 0, 4 and 10
  // put it at 7.
  const glm::vec3 middle = (m_points[m_points.size() - 2] + m_points.back()) * 0.5f;
  manager.AddDistance(m_points, m_segmentLengths);
  manager.PlaceDistanceLabel(middle);
}

void MeasuringToolLogic::FinishMeasurement() {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return;
  // Stored before the reset, since StoreDistance reads the points and leaves them in place.
  StoreDistance(*manager);
  ResetDistance();
  if (tool != nullptr) Pulse(tool->controller);
  // If the Trigger is down while the menu section is selected, its coming release must not begin a
  // new measurement.
  m_ignoreRelease = true;
}

void MeasuringToolLogic::ToggleAngleMode() {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return;
  const bool mode = !manager->GetAngleMode();
  manager->SetAngleMode(mode);
  // The panel has a checkbox for the same mode, which has to follow a change made from the radial
  // menu.
  if (auto* handler = dynamic_cast<MeasuringToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
    handler->RefreshAngleCheckbox();
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    radial->SetSectionIcon(RadialSection::Left, mode ? m_rulerIcon : m_angleIcon);
    radial->SetSectionLabel(RadialSection::Left, mode ? k_distanceLabel : k_angleLabel);
  }
}

void MeasuringToolLogic::ToggleShowMeasurements() {
  MeasuringToolManager* manager = Manager();
  if (manager == nullptr) return;
  const bool show = !manager->IsVisible();
  manager->SetVisible(show);
  // Toggling in either direction closes the open measurement: angle points are dropped, while a
  // distance of two or more points is stored first.
  if (manager->GetAngleMode()) {
    m_anglePointCount = 0;
  } else {
    StoreDistance(*manager);
    ResetDistance();
  }
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    radial->SetSectionIcon(RadialSection::Up, show ? m_hideIcon : m_showIcon);
    radial->SetSectionLabel(RadialSection::Up, show ? k_hideLabel : k_showLabel);
  }
}

bool MeasuringToolLogic::DragTo(MeasuringToolManager& manager, const glm::vec3& tipData, float seconds) {
  const bool hand = tool->rightHand;
  // The point is moved first, so the lengths or the angle read below already belong to the new
  // place. False tells Update that the dragged point no longer exists.
  if (!manager.MoveHoveredPoint(hand, tipData)) return false;
  MeasuringToolScene* scene = Scene();
  MultiplayerClient* client = SessionHost::ClientOf(tool->core);
  // Frame times add up until k_publishInterval is reached, so other users get the lists at that
  // pace and not every frame. The display in the scene is still updated each time.
  m_publishTimer += seconds;
  const bool publish = m_publishTimer >= k_publishInterval;
  if (publish) m_publishTimer = 0.0f;
  if (const std::optional<MeasuringToolManager::Anchor> anchor = manager.HoveredAnchor(hand)) {
    if (scene != nullptr) {
      scene->SetTotalLength(anchor->cumulativeLength);
      scene->SetLocalLength(anchor->segmentLength);
    }
    if (publish && client != nullptr) client->UpdateLengthMeasurements(manager.GetDistances());
  } else if (const std::optional<MeasuringToolManager::AngleAnchor> angle = manager.HoveredAngle(hand)) {
    if (scene != nullptr) scene->SetAngle(angle->angle);
    if (publish && client != nullptr) client->UpdateAngleMeasurements(manager.GetAngles());
  }
  return true;
}

void MeasuringToolLogic::Update(float seconds) {
  VoxelProject* project = CurrentProject();
  MeasuringToolManager* manager = Manager();
  // Open points are coordinates of the project that was current, so they mean nothing once it is
  // gone.
  if (project == nullptr || manager == nullptr) {
    ResetDistance();
    m_anglePointCount = 0;
    // The drag's manager went with its project.
    m_grabbing = false;
    m_dragLost = false;
    return;
  }
  const bool hand = tool->rightHand;
  const glm::vec3 tipData = GetTipInProject();
  const ITransformation* transformation = project->GetTransformation();
  const bool tipUsable = IsFinitePoint(tipData) && transformation != nullptr;
  const glm::vec3 tipWorld = tipUsable ? transformation->ProjectToRoom(tipData) : NotAPoint();
  // Drawing and hovering need the tip in the room as well as in the project, while the drag below
  // needs only the project position.
  const bool usable = tipUsable && IsFinitePoint(tipWorld);

  const KeyFrameManager* keyFrames = tool->core->GetKeyFrameManager();
  const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  const bool grip = IsControllerButtonPressed(tool->controller.get(), IController::Grip);
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  if (renderer != nullptr && usable) {
    if (grip) {
      DrawCrossMarker(*renderer, sync, tipWorld, k_crossHalf, k_crossWidth, k_red);
    } else if (!capturing && !m_grabbing) {
      renderer->AddVertex(tipWorld, k_pointSize, k_green);
      sync.EndPoints();
      renderer->EndPoints();
    }
  }

  // The hover stays fixed during a drag because it names the dragged point; picking again could
  // hand the drag over to a neighbour. It is also left alone while key frames are captured.
  if (!capturing && !m_grabbing) {
    if (usable) {
      manager->UpdateHover(tipWorld, project, hand);
    } else {
      // Without a usable tip the old hover is dropped, so a press cannot grab a point the hand has
      // left.
      manager->ResetHover(hand);
    }
  }
  // A lost drag stays lost until the Trigger is released, and EndDrag then stores nothing. Holding
  // the Grip suspends the movement.
  if (m_grabbing && !m_dragLost && !grip && IsFinitePoint(tipData)) {
    if (!DragTo(*manager, tipData, seconds)) m_dragLost = true;
  }
  if (!m_grabbing) DrawPreview(*manager, tipData, tipWorld, usable);
}

void MeasuringToolLogic::DrawPreview(MeasuringToolManager& manager, const glm::vec3& tipData,
                                     const glm::vec3& tipWorld, bool tipUsable) {
  const VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (transformation == nullptr || renderer == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  MeasuringToolScene* scene = Scene();
  const auto line = [&](const glm::vec3& from, const glm::vec3& to) {
    MeasuringToolManager::DrawTwoToneLine(*renderer, sync, from, to, k_dashLength, k_lineWidth, k_green);
  };

  if (manager.GetAngleMode()) {
    if (m_anglePointCount <= 0) return;
    const glm::vec3 first = transformation->ProjectToRoom(m_angleFirst);
    const glm::vec3 vertex = transformation->ProjectToRoom(m_angleVertex);
    // The loose line starts at the point placed last: the first end after one point, the vertex
    // after two.
    if (tipUsable) line(m_anglePointCount == 1 ? first : vertex, tipWorld);
    if (m_anglePointCount < 2) return;
    line(first, vertex);
    if (!tipUsable) return;
    // Computed from project coordinates, the same ones AddAngle receives, so the preview uses the
    // points that would be stored.
    const float angle = MeasuringToolManager::ComputeAngle(m_angleFirst, m_angleVertex, tipData);
    if (scene != nullptr) scene->SetAngle(angle);
    LabelTextureFactory* labels = tool->core->GetLabelTextureFactory();
    if (labels == nullptr) return;
    const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
    const VF::TexturePtr texture =
        labels->GetLabelTexture(FormatString("%.2f\u00b0", angle), glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                style, glm::ivec2(k_labelWidth, k_labelHeight), false);
    renderer->AddVertex(vertex - glm::vec3(0.0f, 0.0f, k_labelDrop), k_labelSize, k_white);
    renderer->SetBillboardTexture(texture, glm::ivec2(k_labelWidth, k_labelHeight),
                                  glm::ivec2(k_labelWidth / 2, k_labelHeight / 2));
    renderer->EndBillboards();
    return;
  }

  // Distance mode from here on; there is nothing to preview before the first point.
  if (m_pointCount <= 0 || m_points.empty()) return;
  const glm::vec3 last = transformation->ProjectToRoom(m_points.back());
  if (tipUsable) line(last, tipWorld);
  renderer->AddVertex(last, k_pointSize, k_green);
  renderer->EndPoints();
  // Runs backwards from the last but one point. The test comes before the decrement, so the
  // unsigned index is valid in the body: three points visit 1 and 0, a single point visits none.
  for (std::size_t i = m_points.size() - 1; i-- > 0;) {
    const glm::vec3 from = transformation->ProjectToRoom(m_points[i]);
    line(from, transformation->ProjectToRoom(m_points[i + 1]));
    renderer->AddVertex(from, k_pointSize, k_green);
    renderer->EndPoints();
  }
  if (!tipUsable || scene == nullptr) return;
  // The open segment up to the tip is only shown, not added to m_totalLength. With 7 placed and
  // the tip 2 away, the display reads 2 and 9.
  const float local = glm::distance(tipData, m_points.back());
  scene->SetLocalLength(local);
  scene->SetTotalLength(local + m_totalLength);
}
