/*
 * Places and erases the points of coloured traces through the time points of the main project, and
 * draws the cursor that shows what the Trigger will do. The scene's colour index holds the mode:
 * its eraser value makes a Trigger release erase, and other values make it insert. A touchpad
 * press prepares the radial menu's upper section, while the remaining sections are set once in
 * Configure. Traces are kept in project coordinates and the cursor is drawn in room coordinates,
 * so positions pass through the project's transformation in both directions.
 */
#include "toolchain/components/pointtracertool/pointtracerlogic.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
constexpr std::uint32_t k_trigger = 4;
// The controller's analogue Trigger is its second axis, along x.
constexpr std::size_t k_triggerAxis = 1;
constexpr float k_placePulse = 1.0f;
constexpr float k_dash = 0.02f;
// Out of 255, so the lines to neighbouring points are see-through beside the opaque cursor.
constexpr int k_neighbourAlpha = 100;
// A multiple of the point radius, not a length: a radius of 0.002 gives a half-length of 0.01.
constexpr float k_crossHalfRadii = 5.0f;
const glm::ivec4 k_red(255, 0, 0, 255);

// A missing controller, or one with fewer than two axes, reads as a Trigger that is not pulled.
float TriggerPull(const std::shared_ptr<VF::VR::IController>& controller) {
  if (!controller) return 0.0f;
  const std::vector<glm::vec2>& axes = controller->GetAxes();
  return axes.size() > k_triggerAxis ? axes[k_triggerAxis].x : 0.0f;
}

glm::ivec4 WithAlpha(const glm::ivec3& colour, int alpha) { return glm::ivec4(colour, alpha); }

}  // namespace

PointTracerLogic::~PointTracerLogic() = default;

VoxelProject* PointTracerLogic::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
}

PointTraceManager* PointTracerLogic::Traces() const {
  const VoxelProject* project = MainProject();
  return project != nullptr ? project->GetPointTraceManager() : nullptr;
}

PointTracerToolScene* PointTracerLogic::Scene() const {
  return dynamic_cast<PointTracerToolScene*>(GetComponent<DefaultToolScene>());
}

// Without a main project this answers false; only a project of exactly one time point makes the
// tool unavailable.
bool PointTracerLogic::IsUnavailable() {
  VoxelProject* project = MainProject();
  return project != nullptr && project->GetFrameCount() == 1;
}

// Turns the room distance k_eraseReach into project units, so erasing feels equally near at each
// zoom: a scale of 2 halves the reach in data. On false, reach is left as it was, so callers must
// test the result before using it.
bool PointTracerLogic::DataReach(const VoxelProject* project, float& reach) {
  float scale = 0.0f;
  if (!UsableProjectScale(project->GetTransformation(), "Point tracer", "no trace point is within reach", m_warnedScale,
                          scale))
    return false;
  reach = k_eraseReach / scale;
  return true;
}

// The icons are loaded even when there is no radial menu, before the early return. The callbacks
// capture this and look the project up when chosen, so they hold no pointer to a project that may
// have closed.
void PointTracerLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_eraseIcon = textures.GetTexture("erase.pvr", true);
  m_newIcon = textures.GetTexture("new.pvr", true);
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_nextIcon = textures.GetTexture("next_icon.pvr", true);
  m_previousIcon = textures.GetTexture("previous_icon.pvr", true);
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  radial->SetSectionIcon(RadialSection::Down, m_eraseIcon);
  radial->SetSectionCallback(RadialSection::Down, Select, [this] { ToggleEraseMode(); });
  radial->SetSectionLabel(RadialSection::Down, "Draw Mode");
  radial->SetSectionIcon(RadialSection::Right, m_nextIcon);
  radial->SetSectionCallback(RadialSection::Right, Select, [this] {
    if (VoxelProject* project = MainProject()) project->LoadNextFrame();
  });
  radial->SetSectionLabel(RadialSection::Right, "Next Frame");
  radial->SetSectionIcon(RadialSection::Left, m_previousIcon);
  radial->SetSectionCallback(RadialSection::Left, Select, [this] {
    if (VoxelProject* project = MainProject()) project->LoadPreviousFrame();
  });
  radial->SetSectionLabel(RadialSection::Left, "Previous Frame");
}

// The mode itself lives in the scene and flips even without a radial menu. The section names the
// mode that choosing it next would bring: after switching to the eraser it offers "Draw Mode", and
// after returning to a colour "Erase Mode".
void PointTracerLogic::ToggleEraseMode() {
  PointTracerToolScene* scene = Scene();
  if (MainProject() == nullptr || scene == nullptr) return;
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (scene->GetColorName() == "Eraser") {
    scene->RestorePreviousColor();
    if (radial != nullptr) {
      radial->SetSectionIcon(RadialSection::Down, m_eraseIcon);
      radial->SetSectionLabel(RadialSection::Down, "Erase Mode");
    }
  } else {
    // RestorePreviousColor in the other branch is the way back from this index, so the colour in
    // use need not be remembered here.
    scene->SetColorIndex(PointTracerToolScene::k_eraser);
    if (radial != nullptr) {
      radial->SetSectionIcon(RadialSection::Down, m_newIcon);
      radial->SetSectionLabel(RadialSection::Down, "Draw Mode");
    }
  }
}

bool PointTracerLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  // The press only claims the Trigger; the point is placed or erased in OnUnpress, which lets the
  // user aim while holding it.
  if (button == k_trigger) return true;
  if (button != k_touchpad) return false;
  VoxelProject* project = MainProject();
  PointTraceManager* traces = Traces();
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (project == nullptr || traces == nullptr || radial == nullptr) return false;
  // Captured by value below, so the choice acts on the state its label described. If points were
  // shown at the press, both the attached project and the main one are set to hidden, and they end
  // up alike even if they differed before.
  const bool shown = traces->GetShowPoints();
  radial->SetSectionIcon(RadialSection::Up, shown ? m_hideIcon : m_showIcon);
  radial->SetSectionLabel(RadialSection::Up, shown ? "Hide Points" : "Show Points");
  // The project is looked up again when the section is chosen: it may
  // have closed since the menu was filled.
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, [this, shown] {
    Core* core = tool != nullptr ? tool->core : nullptr;
    if (core == nullptr) return;
    if (core->HasBoundProject())
      if (VoxelProject* attached = core->GetAttachedProject())
        if (PointTraceManager* other = attached->GetPointTraceManager()) other->SetShowPoints(!shown);
    if (PointTraceManager* own = Traces()) own->SetShowPoints(!shown);
  });
  // Also reached after the section was filled, so false does not mean that the press failed.
  return false;
}

bool PointTracerLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = MainProject();
  PointTraceManager* traces = Traces();
  PointTracerToolScene* scene = Scene();
  if (project == nullptr || traces == nullptr || scene == nullptr || button != k_trigger) return false;
  const ITransformation* placement = project->GetTransformation();
  // The Trigger counts as handled from here on, even when nothing can be placed.
  if (placement == nullptr) return true;
  const glm::vec3 p = placement->RoomToProject(GetPointerTip(controller));
  // A tip that is no point places and erases nothing.
  if (!IsFinitePoint(p)) return true;
  const int frame = project->GetCurrentFrameId();
  const int colour = scene->GetColorIndex();
  if (colour == PointTracerToolScene::k_eraser) {
    // The search is given no frame, so the erase below uses the frame reported with the point
    // rather than the current one. A negative frame means no point was found, and it must be ruled
    // out before the cast. The comparison is strict: a point exactly at the reach stays.
    const PointTraceManager::NearestPoint n = traces->GetNearestPoint(p);
    float reach = 0.0f;
    if (n.frame >= 0 && DataReach(project, reach) && glm::distance(n.position, p) < reach)
      traces->ErasePoint(n.colorId, static_cast<PointTraceManager::Frame>(n.frame));
  } else {
    // The point goes to the shown time point under the hand's colour; the same pair of colour and
    // frame is what ErasePoint takes to name a point.
    traces->InsertPoint(colour, static_cast<PointTraceManager::Frame>(frame), p);
    if (controller) controller->SetVibration(k_placePulse, 0);
  }
  return true;
}

void PointTracerLogic::Update(float) {
  const PointTracerToolScene* scene = Scene();
  // A non-null Traces() also proves that tool and its core are set. Both cursor methods use
  // tool->core without testing it, so a new caller needs the same check first.
  if (Traces() == nullptr || scene == nullptr) return;
  if (scene->GetColorIndex() == PointTracerToolScene::k_eraser)
    DrawEraseCursor();
  else
    DrawTraceCursor(TriggerPull(tool->controller) > k_neighbourPull);
}

// Draws the point to be placed at the pointer tip, opaque and in the hand's colour. Nothing is
// drawn while key frames are being captured, which keeps the cursor out of the recording.
void PointTracerLogic::DrawTraceCursor(bool showNeighbours) {
  VoxelProject* project = MainProject();
  PointTraceManager* traces = Traces();
  const PointTracerToolScene* scene = Scene();
  Core* core = tool->core;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (project == nullptr || traces == nullptr || scene == nullptr || renderer == nullptr ||
      project->GetCountingPointManager() == nullptr || (keyFrames != nullptr && keyFrames->GetIsCapturing()))
    return;
  const ITransformation* placement = project->GetTransformation();
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (placement == nullptr || !IsFinitePoint(tip)) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  const auto frame = static_cast<PointTraceManager::Frame>(project->GetCurrentFrameId());
  const int colour = scene->GetColorIndex();
  const float radius = traces->GetDefaultPointRadius();
  const glm::ivec3 rgb = traces->GetColorByID(colour);
  // With the Trigger pulled far enough, dashed lines join the tip to the same colour's points on
  // either side of the current frame, a preview of how the new point would link up. At the start
  // or end of a trace one bound is not found and only the other line appears.
  if (showNeighbours) {
    for (const auto& [found, point] :
         {traces->GetPositionLowerBoundAtFrame(colour, frame), traces->GetPositionUpperBoundAtFrame(colour, frame)}) {
      if (!found) continue;
      // Stored points are in project coordinates and the tip is in room coordinates, so the point
      // is converted before the two are joined. The line is half as thick as the point's radius.
      renderer->DrawDashedLine(sync, placement->ProjectToRoom(point), tip, k_dash, radius * 0.5f,
                               WithAlpha(rgb, k_neighbourAlpha));
    }
  }
  renderer->AddVertex(tip, radius * ConfigManager::GetFloatVariable("radiusMultiplier"), WithAlpha(rgb, 255));
  sync.EndPoints();
  renderer->EndPoints();
}

// Draws a red point at the tip and, when a trace point is within reach, a red cross on that point.
void PointTracerLogic::DrawEraseCursor() {
  VoxelProject* project = MainProject();
  PointTraceManager* traces = Traces();
  Core* core = tool->core;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (project == nullptr || traces == nullptr || renderer == nullptr || project->GetCountingPointManager() == nullptr)
    return;
  const ITransformation* placement = project->GetTransformation();
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (placement == nullptr || !IsFinitePoint(tip)) return;
  const float radius = traces->GetDefaultPointRadius();
  renderer->AddVertex(tip, radius, k_red);
  renderer->EndPoints();
  // The search runs in project coordinates, like the one in OnUnpress, though the tip is drawn in
  // room coordinates.
  const glm::vec3 p = placement->RoomToProject(tip);
  const PointTraceManager::NearestPoint n = traces->GetNearestPoint(p);
  float reach = 0.0f;
  // The same test as in OnUnpress, so the cross marks the point a release here would erase; change
  // both together. Written as a negated "less than", it also returns when the distance is NaN.
  if (n.frame < 0 || !DataReach(project, reach) || !(glm::distance(n.position, p) < reach)) return;
  // The found position goes back to room coordinates for drawing.
  DrawCrossMarker(*renderer, UserGeometrySyncOf(core), placement->ProjectToRoom(n.position), k_crossHalfRadii * radius,
                  radius, k_red);
}
