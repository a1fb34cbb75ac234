// The ROI tool's frame: the box being drawn or dragged, the proximity
// highlight of the nearest handle, the brick-sized region pick and the
// cursor icon beside the controller.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_nearColour(255, 15, 15, 235);
const glm::ivec4 k_farColour(15, 15, 255, 235);
const glm::ivec4 k_grabColour(25, 235, 15, 255);
const glm::ivec4 k_tipColour(255, 0, 0, 127);
const glm::ivec4 k_white(255, 255, 255, 255);
// 1 / (0.2 - 0.03): the highlight fades from near to far over its reach.
constexpr float k_fadeFactor = 5.882353f;
// The tool-menu views of the two hands.
constexpr int k_rightMenuView = 11;
constexpr int k_leftMenuView = 10;
// Deeper than any pyramid a volume of 2^32 voxels a side has: the box is
// then far below one voxel.
constexpr int k_deepestLevel = 32;

void Marker(GeometryRenderer& renderer, const glm::vec3& at, float size, const glm::ivec4& colour) {
  renderer.AddVertex(at, size, colour);
  renderer.EndSpheres();
}

}  // namespace

// Gives -1 for an empty list. The first point is taken whatever its distance, so a filled list
// gives an index even when distances are infinite or NaN. The strict comparison keeps the earlier
// of two equal points: distances 3, 1, 1 give index 1.
int RoiToolLogic::FindNearestPoint(glm::vec3 p, const std::vector<glm::vec3>& points) {
  int nearest = -1;
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float d = glm::distance(p, points[i]);
    if (nearest < 0 || d < best) {
      best = d;
      nearest = static_cast<int>(i);
    }
  }
  return nearest;
}

// Halves the box n times, keeping on each axis the half that holds p, so the sides shrink to
// 1/2^n. On an axis from 0 to 1 with p = 0.6 and n = 2, the first step leaves 0.5 to 1, the second
// 0.5 to 0.75. A p on the middle goes to the lower half. p is expected inside the box; with n = 0
// the box is unchanged.
void RoiToolLogic::DescendToBrick(glm::vec3 p, glm::vec3& lo, glm::vec3& hi, int n) {
  for (int step = 0; step < n; ++step) {
    const glm::vec3 mid = (lo + hi) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
      if (p[axis] <= mid[axis])
        hi[axis] = mid[axis];
      else
        lo[axis] = mid[axis];
    }
  }
}

// t is 0 at k_grabReach and 1 at the far end; with a grab reach of 0.03, a distance of 0.115 is
// halfway, about (135, 15, 135, 235). Nothing is clamped: a smaller d makes t negative and pushes
// red past 255, so UpdateHighlight overrides the colour inside the grab reach.
glm::ivec4 RoiToolLogic::HighlightColour(float d) {
  const float t = (d - k_grabReach) * k_fadeFactor;
  glm::ivec4 colour;
  for (int c = 0; c < 4; ++c)
    colour[c] = static_cast<int>(static_cast<float>(k_nearColour[c]) +
                                 static_cast<float>(k_farColour[c] - k_nearColour[c]) * t);
  return colour;
}

// Level and height count from 0 but are shown from 1: level 2 with height 5 reads 3 of 6.
std::string RoiToolLogic::MaxResText(int maxFixedLevel, int pyramidHeight) {
  return "<b>Max Res:</b>\n" + std::to_string(maxFixedLevel + 1) + " of " + std::to_string(pyramidHeight + 1);
}

const char* RoiToolLogic::CursorIconFile(int icon) {
  switch (icon) {
    case RoiCursorIcon::NewRoi:
      return "newROI.pvr";
    case RoiCursorIcon::Resize:
      return "resize.pvr";
    case RoiCursorIcon::Drag:
      return "drag.pvr";
    case RoiCursorIcon::Paint:
      return "paint.pvr";
    case RoiCursorIcon::Merge:
      return "merge.pvr";
    case RoiCursorIcon::Select:
      return "color_picker.pvr";
    case RoiCursorIcon::Delete:
      return "trash.pvr";
    case RoiCursorIcon::Erase:
      return "erase.pvr";
    default:
      return nullptr;
  }
}

// Sets the region to the finest brick around p and leaves it locked with resizing enabled, a
// combination in which Update can still run UpdateBoxEditing and the corners stay adjustable.
// m_boxChanged makes that pass request the region again and copy it to an attached project.
void RoiToolLogic::PickMaskRegion(glm::vec3 p) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (roi == nullptr || transformation == nullptr) return;
  if (!IsFinitePoint(p)) {
    if (!m_tipWarned) {
      m_tipWarned = true;
      Print(1, "ROI tool: the pointer tip maps to no point of the project; no region is picked");
    }
    return;
  }
  DenseVoxelRenderer* renderer = Renderer(*project);
  if (renderer != nullptr) renderer->SetMaskOctreePreview(true);
  m_drawingBox = false;
  m_boxChanged = true;
  roi->SetIsRoiDrawn(true);
  roi->SetLocked(true);
  roi->SetEnableResizingForMaskOctree(true);

  auto [lo, hi] = transformation->GetBoundingBox();
  // A negative height counts as 0, which keeps the whole bounding box; the upper limit bounds the
  // loop in DescendToBrick.
  const int height = std::clamp(project->GetProjectFile().GetPyramidHeight(), 0, k_deepestLevel);
  // Clamping changes p when it lies outside the bounding box. With a box 1 wide and height 3 the
  // brick is 0.125 wide, from -0.0625 to 0.0625.
  if (glm::clamp(p, lo, hi) != p) {
    // Outside the data: the brick of the finest level around the origin.
    const glm::vec3 size = (hi - lo) * std::pow(0.5f, static_cast<float>(height));
    lo = -size * 0.5f;
    hi = size * 0.5f;
  } else {
    DescendToBrick(p, lo, hi, height);
  }
  roi->SetRoiBB(lo, hi, true);
  OctreeDriver* octree = project->GetOctree();
  octree->SetResolutionMode(1);
  octree->UpdateFixedLevel(0, true);
  roi->SetAreMenusDirty({true, true});
  roi->SetMaskEditMode(0);
  if (renderer != nullptr) renderer->SetMaskUpdatePending(true);
  roi->SetPerformRoi(true);
}

void RoiToolLogic::Update(float) {
  // Cleared first, so that after a frame the text is filled only if DrawCursorIcon made the label
  // in it.
  m_lastCursorText.clear();
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  Core* core = tool != nullptr ? tool->core : nullptr;
  const KeyFrameManager* frames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  DefaultToolScene* scene = GetComponent<DefaultToolScene>();
  // Nothing is edited without a ROI manager or during a capture preview. The hands' menu views of
  // an open surface decision are hidden, and m_triggerHeld is dropped so that UpdateBoxEditing
  // does not supply a release for it later.
  if (roi == nullptr || (frames != nullptr && frames->GetIsCapturingPreview())) {
    if (scene != nullptr) scene->SetIndicatorVisible(false);
    if (m_awaitingSurfaceDecision) {
      m_awaitingSurfaceDecision = false;
      if (VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr) {
        display->SetViewVisible(k_rightMenuView, false);
        display->SetViewVisible(k_leftMenuView, false);
      }
    }
    m_triggerHeld = false;
    return;
  }
  bool busy = false;
  bool ready = false;
  // Surfaces are ready when generation is active and the mesh manager has neither pending tasks
  // nor a requested intensity mesh; a project without a mesh manager counts as ready. With
  // generation inactive both flags stay false.
  if (s_surfaceGenerationActive) {
    const MeshManager* meshes = project->GetMeshManager();
    busy = meshes != nullptr && (meshes->HasPendingTasks() || meshes->GetIntensityMeshRequested());
    ready = !busy;
  }
  m_cursorIcon = RoiCursorIcon::None;
  const ControllerPtr controller = tool->controller;
  // The awaited decision has lapsed, so the radial menu is given a Touchpad release in the user's
  // place, before OnSurfacesReadyChanged hears of the change.
  if (controller && m_awaitingSurfaceDecision && !ready) {
    if (HexaRadialMenuComponent* radial = GetComponent<HexaRadialMenuComponent>())
      radial->OnUnpress(controller, nullptr, IController::Touchpad);
  }
  if (ready != m_awaitingSurfaceDecision) {
    OnSurfacesReadyChanged(ready);
    m_awaitingSurfaceDecision = ready;
  }
  if (scene != nullptr) scene->SetIndicatorVisible(busy);

  const bool locked = roi->GetLocked();
  const bool resizing = roi->GetEnableResizingForMaskOctree();
  tool->labelState = locked ? 1 : 0;
  const bool capturing = IsCapturingVideo(core);
  // An unlocked region goes straight to box editing. When locked, UpdateMaskEditing decides: Done
  // ends the frame before the colour peek and the icon, BoxEditing lets the box be edited if
  // resizing is enabled. While a surface decision is awaited, mask editing is left out and the box
  // is still handled.
  MaskFrame next = MaskFrame::BoxEditing;
  if (locked && !m_awaitingSurfaceDecision) next = UpdateMaskEditing(controller, *project, *roi, capturing);
  if (next == MaskFrame::Done) return;
  if (next == MaskFrame::BoxEditing && (!locked || m_awaitingSurfaceDecision || resizing))
    UpdateBoxEditing(controller, *project, *roi, capturing);

  DenseVoxelRenderer* renderer = Renderer(*project);
  const std::shared_ptr<MaskProofLogger> logger = renderer != nullptr ? renderer->GetMaskProofLogger() : nullptr;
  if (logger && logger->GetState() == MaskProofLogger::k_running) {
    UpdateColourPeek(*project, controller);
  } else if (m_coloursHiddenByPeek && renderer != nullptr) {
    renderer->SetShowMaskColors(true);
    m_coloursHiddenByPeek = false;
  }
  DrawCursorIcon(controller);
}

void RoiToolLogic::UpdateBoxEditing(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi,
                                    bool capturing) {
  if (!controller) return;
  // The trigger is up but m_triggerHeld says a press is still open, so the missing release is
  // supplied before the tip is used for dragging.
  if (ControllerButtonState(controller.get(), IController::Trigger) < IController::k_pressed && m_triggerHeld)
    OnUnpress(controller, OtherController(controller), IController::Trigger);

  const ITransformation* transformation = project.GetTransformation();
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  const bool hand = tool->rightHand;
  const bool locked = roi.GetLocked();
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  glm::vec3 tipData(0.0f);
  const bool usable = UsableTipInProject(controller, tipData);
  const glm::vec3 tipWorld = GetPointerTip(controller);

  if (!usable) {
    // Nothing to highlight or drag to: the box keeps its last finite corners.
    roi.HighlightCorner(-1, hand);
    roi.HighlightEdge(-1, hand);
    m_highlighting = false;
  } else if (m_drawingBox) {
    roi.SetRoiBB(m_pressTip, tipData, true);
    roi.SetPerformRoi(true);
  } else if (!roi.GetRoiCorners().empty() && !m_draggingEdge && !m_draggingCorner) {
    const RoiToolLogic* other = OtherHandLogic(controller);
    if (other == nullptr || !other->IsBusy())
      UpdateHighlight(roi, *transformation, tipData, tipWorld, locked && !resizing, capturing);
  }

  if (!capturing && renderer != nullptr && IsFinitePoint(tipWorld)) {
    renderer->AddVertex(tipWorld, k_tipMarkerSize, k_tipColour);
    UserGeometrySyncOf(tool->core).EndSpheres();
    renderer->EndSpheres();
  }
  if (!resizing && !locked) m_cursorIcon = RoiCursorIcon::NewRoi;
  // A corner drag takes precedence over an edge drag. It also updates the maximum fixed level for
  // the new box, which DrawCursorIcon prints later in the same frame.
  if (usable && m_draggingCorner) {
    m_pressTip = tipData;
    roi.DragCorner(tipData, hand);
    roi.SetPerformRoi(true);
    m_cursorIcon = RoiCursorIcon::Resize;
    project.GetOctree()->UpdateMaxFixedLevelByRoi(roi.GetMin(), roi.GetMax());
  } else if (usable && m_draggingEdge) {
    m_pressTip = tipData;
    roi.DragEdge(tipData, hand);
    roi.SetPerformRoi(true);
    m_cursorIcon = RoiCursorIcon::Drag;
  }
  // A bound project gets the same box; the pointer comparison keeps the region from being copied
  // onto itself. This has to come before m_boxChanged is cleared below, or a box changed without a
  // drag would not be copied.
  if (tool->core->HasBoundProject() && (m_boxChanged || m_draggingCorner || m_draggingEdge)) {
    VoxelProject* attached = tool->core->GetAttachedProject();
    ROIManager* attachedRoi = attached != nullptr && attached != &project ? attached->GetROIManager() : nullptr;
    if (attachedRoi != nullptr) {
      attachedRoi->SetRoiBB(roi.GetMin(), roi.GetMax(), true);
      attachedRoi->SetPerformRoi(true);
    }
  }
  if (m_boxChanged) {
    roi.SetPerformRoi(true);
    m_boxChanged = false;
  }
}

void RoiToolLogic::UpdateHighlight(ROIManager& roi, const ITransformation& transformation, const glm::vec3& tipData,
                                   const glm::vec3& tipWorld, bool maskEditLock, bool capturing) {
  const bool hand = tool->rightHand;
  const std::vector<glm::vec3> corners = roi.GetRoiCorners();
  std::vector<glm::vec3> midpoints;
  for (const auto& [a, b] : roi.GetRoiEdges()) midpoints.push_back((a + b) * 0.5f);
  const float infinity = std::numeric_limits<float>::infinity();
  // The nearest handle is searched in data space, but its distance is measured in room space, so
  // the reach does not change with the scale at which the project is shown. An edge is represented
  // by its midpoint. An empty list leaves the distance infinite, which fails the reach tests
  // below.
  const int ci = FindNearestPoint(tipData, corners);
  const int ei = FindNearestPoint(tipData, midpoints);
  const glm::vec3 cw = ci >= 0 ? transformation.ProjectToRoom(corners[ci]) : glm::vec3(infinity);
  const glm::vec3 ew = ei >= 0 ? transformation.ProjectToRoom(midpoints[ei]) : glm::vec3(infinity);
  const float dc = ci >= 0 ? glm::distance(cw, tipWorld) : infinity;
  const float de = ei >= 0 ? glm::distance(ew, tipWorld) : infinity;
  GeometryRenderer* renderer = capturing ? nullptr : tool->core->GetGeometryRenderer();

  // Within k_grabReach the handle's index is passed on and the icon changes; farther out the index
  // is -1 and just the coloured marker shows. The other kind of handle is cleared, so a hand has
  // at most one of the two highlighted.
  const auto highlight = [&](float d, const glm::vec3& at, bool corner, int index) {
    glm::ivec4 colour = HighlightColour(d);
    const bool grabbed = d < k_grabReach;
    if (grabbed) colour = k_grabColour;
    if (corner) {
      roi.HighlightCorner(grabbed ? index : -1, hand);
      if (grabbed) m_cursorIcon = RoiCursorIcon::Resize;
      roi.HighlightEdge(-1, hand);
    } else {
      roi.HighlightEdge(grabbed ? index : -1, hand);
      if (grabbed) m_cursorIcon = RoiCursorIcon::Drag;
      roi.HighlightCorner(-1, hand);
    }
    m_highlighting = true;
    if (renderer != nullptr) Marker(*renderer, at, k_handleMarkerSize, colour);
  };
  // At equal distance the corner wins. With 0.10 to a corner and 0.04 to an edge, dc <= de fails
  // and the edge is taken.
  if (dc < k_highlightReach && dc <= de && !maskEditLock) {
    highlight(dc, cw, true, ci);
  } else if (de < k_highlightReach && !maskEditLock) {
    highlight(de, ew, false, ei);
  } else {
    roi.HighlightCorner(-1, hand);
    roi.HighlightEdge(-1, hand);
    m_highlighting = false;
  }
}

void RoiToolLogic::DrawCursorIcon(const ControllerPtr& controller) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || !controller || IsCapturingVideo(core)) return;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const char* file = CursorIconFile(m_cursorIcon);
  if (file == nullptr) return;
  VoxelProject* project = CurrentProject();
  const glm::vec3 tip = GetPointerTip(controller);
  const glm::mat4 frame = world->ToWorld(controller->GetOrientation());
  if (!IsFinitePoint(tip) || !IsFiniteMatrix(frame)) return;
  const glm::vec3 x(frame[0]), y(frame[1]), z(frame[2]), t(frame[3]);
  const bool labels = ConfigManager::GetBoolVariable("showButtonLabels");
  // Button labels push the icon 0.04 farther out along x. Its width b - a stays 0.05, equal to the
  // z span from 0.025 to 0.075, so the icon keeps its square shape.
  const float a = labels ? 0.07f : 0.03f;
  const float b = labels ? 0.12f : 0.08f;
  const glm::vec3 base = tip + t + 0.01f * y;
  m_cursorTexture = TextureManager::GetInstance().GetTexture(file, false);
  renderer->SetBillboardTexture(m_cursorTexture, glm::ivec2(256, 256), glm::ivec2(0, 0));
  renderer->AddVertex(base + 0.025f * z + a * x, 0.0f, glm::ivec4(0));
  renderer->AddVertex(base + 0.025f * z + b * x, 0.0f, glm::ivec4(0));
  renderer->AddVertex(base + 0.075f * z + a * x, 0.0f, glm::ivec4(0));
  renderer->EndFlaggedBillboards(0);

  // The resolution label belongs to a corner drag; hovering over a corner shows the same icon
  // without it.
  if (m_cursorIcon != RoiCursorIcon::Resize || !m_draggingCorner || project == nullptr) return;
  LabelTextureFactory* factory = core->GetLabelTextureFactory();
  if (factory == nullptr) return;
  const std::string text =
      MaxResText(project->GetOctree()->GetMaxFixedLevel(), project->GetProjectFile().GetPyramidHeight());
  // With w = 1 the frame's translation is added, as it is in base. z = 0.05 is the middle of the
  // icon, and x lies 0.035 beyond its outer edge with or without button labels.
  const glm::vec3 at = tip + glm::vec3(frame * glm::vec4(labels ? 0.155f : 0.115f, 0.01f, 0.05f, 1.0f));
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle("Large");
  const glm::ivec2 size = engine.MeasureText(text, k_white, style);
  const VF::TexturePtr texture =
      factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.01f), style, size, true);
  m_lastCursorText = text;
  renderer->SetBillboardTexture(texture, size, size / 2);
  renderer->AddVertex(at, 0.0004f, k_white);
  renderer->EndBillboards();
}
