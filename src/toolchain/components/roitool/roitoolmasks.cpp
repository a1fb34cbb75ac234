// The ROI tool's mask editing: the paint strokes and their records for the
// session's peers, the pick, merge and delete probes, the brush preview and
// mode markers, the colour peek and the decision on surfaces made from
// masks.
#include <algorithm>
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;

// While the box is locked, UpdateMaskEditing reads the ROI manager's edit mode, acts on a held
// Trigger, draws the brush or a coloured marker and returns what the frame does next. PaintStroke
// asks the renderer for the local stroke first and then sends the same stroke to an active
// session; pick, merge and delete share Probe. Both map the tip from room to data units and drop
// it unless it is finite. The static s_surfaceGenerationActive stops the probes until
// EndSurfaceDecision clears it, which happens after either answer to the surface prompt. The
// constants here are the values compared with GetMaskEditMode.
constexpr int k_paintMode = 0;
constexpr int k_selectMode = 1;
constexpr int k_mergeMode = 2;
constexpr int k_deleteMode = 3;
constexpr int k_dilateMode = 4;

// Probe hands these to RequestMaskProbe. They are numbered apart from the edit modes above:
// merging is edit mode 2 but probe 1, so one set must not be passed for the other.
constexpr int k_pickProbe = 0;
constexpr int k_mergeProbe = 1;
constexpr int k_deleteProbe = 2;

// The mask id fills the low 16 bits, so a flag below 0x10000 would change the id. 0x40000 belongs
// to the record that the General tab sends when it deletes a mask, so a new flag has to avoid it
// too.
constexpr std::uint32_t k_eraseCurrentBit = 0x10000u;
constexpr std::uint32_t k_erasingBit = 0x20000u;
constexpr std::uint32_t k_maskBlankBit = 0x100000u;
constexpr std::uint32_t k_cutplaneBit = 0x200000u;
constexpr std::uint32_t k_overwriteOnlyBit = 0x400000u;
constexpr std::uint32_t k_flatBrushBit = 0x800000u;

// The probe's reach in room units, and its floor in data units.
constexpr float k_probeRoomRadius = 0.004f;
constexpr float k_probeMinimumRadius = 0.5f;
// Controllers nearer than this (room units) hide the mask colours.
constexpr float k_peekDistance = 0.15f;
constexpr float k_pulse = 2.0f;
constexpr float k_modeMarkerSize = 0.004f;
constexpr float k_flatDiscOffset = 0.001f;
constexpr float k_flatBoxDepth = 0.0005f;
constexpr float k_paintShade = 0.75f;
constexpr int k_maskColours = 24;

const glm::ivec4 k_selectColour(200, 200, 200, 255);
const glm::ivec4 k_mergeReadyColour(255, 255, 0, 255);
const glm::ivec4 k_mergeWaitingColour(51, 51, 0, 255);
const glm::ivec4 k_deleteColour(255, 0, 0, 255);
const glm::ivec4 k_dilateColour(0, 0, 255, 255);
const glm::ivec4 k_resizingColour(200, 100, 0, 255);

constexpr const char* k_surfacesMessage = "Indicate whether you'd like to save or discard the created surfaces.";
constexpr const char* k_surfacesTitle = "Save surfaces?";

void Marker(GeometryRenderer& renderer, const glm::vec3& at, float size, const glm::ivec4& colour) {
  renderer.AddVertex(at, size, colour);
  renderer.EndSpheres();
}

}  // namespace

// The parts are joined with OR and do not overlap: mask 7 with erasing and flatBrush gives 0x7 +
// 0x20000 + 0x800000 = 0x820007.
std::uint32_t RoiToolLogic::StrokeFlags(std::uint16_t maskID, bool eraseCurrentMask, bool erasing, bool maskBlank,
                                        bool cutplaneInteraction, bool overwriteExistingOnly, bool flatBrush) {
  std::uint32_t flags = maskID;
  if (eraseCurrentMask) flags |= k_eraseCurrentBit;
  if (erasing) flags |= k_erasingBit;
  if (maskBlank) flags |= k_maskBlankBit;
  if (cutplaneInteraction) flags |= k_cutplaneBit;
  if (overwriteExistingOnly) flags |= k_overwriteOnlyBit;
  if (flatBrush) flags |= k_flatBrushBit;
  return flags;
}

// Dividing by the scale turns room units into data units. At scale 0.001 the radius is 0.004 /
// 0.001 = 4; at scale 0.02 it would be 0.2, so the floor of 0.5 applies. The caller must rule out
// a scale of 0 first.
float RoiToolLogic::ProbeRadius(float scale) { return std::max(k_probeRoomRadius / scale, k_probeMinimumRadius); }

// Erasing gives white whatever the mask's colour. A stored colour has red in its lowest byte, so
// 0x0080FF becomes (255, 128, 0). Without one the palette repeats after 24 ids: id 24 takes entry
// 24 and id 25 takes entry 1.
glm::ivec4 RoiToolLogic::BrushColour(std::uint32_t stored, std::uint16_t id, bool erasing) {
  if (erasing) return glm::ivec4(255, 255, 255, 255);
  if (stored != 0)
    return glm::ivec4(static_cast<int>(stored & 0xFFu), static_cast<int>((stored >> 8) & 0xFFu),
                      static_cast<int>((stored >> 16) & 0xFFu), 255);
  // Truncating remainder: id 0 falls on entry 0.
  const glm::vec3 rgb = GetVec3Color(((static_cast<int>(id) - 1) % k_maskColours) + 1);
  return glm::ivec4(static_cast<int>(rgb.x), static_cast<int>(rgb.y), static_cast<int>(rgb.z), 255);
}

// Returns without a request while surfaces are being made or decided on, and when the box is not
// locked, so callers need not test for either.
void RoiToolLogic::Probe(int mode) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (s_surfaceGenerationActive || roi == nullptr || !roi->GetLocked()) return;
  DenseVoxelRenderer* renderer = Renderer(*project);
  const ITransformation* transformation = project->GetTransformation();
  if (renderer == nullptr || transformation == nullptr || !tool->controller) return;
  float scale = 0.0f;
  // A scale of 0 or NaN would make the probe take the whole volume.
  if (!UsableProjectScale(transformation, "ROI tool", "no mask is probed", m_scaleWarned, scale)) return;
  const glm::vec3 tip = transformation->RoomToProject(GetPointerTip(tool->controller));
  if (!IsFinitePoint(tip)) return;
  // The undo pair is taken from the renderer before the new probe is requested. A merge stores
  // both ids, a delete stores the first with 0 in second place, and a pick stores nothing.
  if (mode == k_mergeProbe || mode == k_deleteProbe) {
    const std::pair<std::uint16_t, std::uint16_t> pair = renderer->GetMaskIDPair();
    roi->PushUndoIdPair(mode == k_mergeProbe ? glm::uvec2(pair.first, pair.second) : glm::uvec2(pair.first, 0));
  }
  renderer->RequestMaskProbe(tip, ProbeRadius(scale), mode);
  if (renderer->GetMaskOctreePreview()) project->GetOctree()->ResetMaskRasterUpdated(false);
}

void RoiToolLogic::PickMaskAtPointer() { Probe(k_pickProbe); }
void RoiToolLogic::MergeMaskAtPointer() { Probe(k_mergeProbe); }
void RoiToolLogic::DeleteMaskAtPointer() { Probe(k_deleteProbe); }

// Paints one stroke at the current tip. UpdateMaskEditing calls it on each frame with the Trigger
// held in paint mode, so a drag is a row of separate strokes, each also sent to the peers.
void RoiToolLogic::PaintStroke(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi,
                               DenseVoxelRenderer& renderer) {
  const ITransformation* transformation = project.GetTransformation();
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (transformation == nullptr || world == nullptr) return;
  float scale = 0.0f;
  if (!UsableProjectScale(transformation, "ROI tool", "no mask is painted", m_scaleWarned, scale)) return;
  const glm::vec3 data = transformation->RoomToProject(GetPointerTip(controller));
  const bool flat = renderer.GetFlatBrush();
  const int type = ConfigManager::GetIntVariable("ROIBrushType");
  // The controller's turn in the world; its position is the tip's.
  const glm::mat4 turn = world->ToWorld(glm::mat4(glm::mat3(controller->GetOrientation())));
  // The project's rotation as seen from the controller. It orients the cube brush relative to the
  // data, so it changes when either the hand or the project turns.
  const glm::mat4 brush = glm::inverse(turn) * transformation->GetRotation();
  // The brush keeps its size in the world whatever the zoom: 0.02 at scale 0.001 covers 20 data
  // units.
  const float radius = m_brushSize / scale;
  // Peers would replay a stroke of no numbers, and a local one paints
  // nowhere: neither is asked for.
  if (!IsFinitePoint(data) || !std::isfinite(radius) || (type == 1 && !IsFiniteMatrix(brush))) {
    if (!m_strokeWarned) {
      m_strokeWarned = true;
      Print(1, "ROI tool: the brush maps to no point or turn of the project; nothing is painted until it does");
    }
    return;
  }
  // A flat cube gets no turn of its own and lies along the data axes. DrawBrushPreview follows the
  // same rule by using the project's rotation for it, so the two must change together.
  if (type == 1) renderer.SetCubeRotation(flat ? glm::mat4(1.0f) : brush);
  renderer.RequestMaskPaint(data, radius, m_gripErasing, type);
  if (renderer.GetMaskOctreePreview()) project.GetOctree()->ResetMaskRasterUpdated(false);
  MultiplayerClient* client = tool->core->GetMultiplayerClient();
  // The record carries the matrix for every brush type, so here it must be finite even for a
  // sphere; otherwise the stroke stays local.
  if (client == nullptr || !client->IsActiveState() || !IsFiniteMatrix(brush)) return;
  MaskStroke stroke;
  stroke.position = data;
  stroke.radius = radius;
  stroke.flags = StrokeFlags(roi.GetMaskID(), ConfigManager::GetBoolVariable("eraseCurrentMask"), m_gripErasing,
                             ConfigManager::GetBoolVariable("maskBlank"),
                             ConfigManager::GetBoolVariable("cutplaneMaskInteraction"),
                             ConfigManager::GetBoolVariable("overwriteExistingMaskOnly"), flat);
  stroke.inverseCubeRotation = brush;
  // The brush type travels in the matrix corner, which is 1 in a pure rotation and carries
  // nothing. A reader has to take the type out before using the matrix as a transform, as type 0
  // leaves a 0 there.
  stroke.inverseCubeRotation[3][3] = static_cast<float>(type);
  client->UpdateRoiMask(stroke);
}

// Works in world units with m_brushSize undivided, unlike PaintStroke, because the preview is
// drawn around the tip in the room and not in the data.
void RoiToolLogic::DrawBrushPreview(VoxelProject& project, const glm::vec3& tip, const glm::mat4& turn, bool flat,
                                    int type, const glm::ivec4& colour) {
  GeometryRenderer* geometry = tool->core->GetGeometryRenderer();
  const ITransformation* transformation = project.GetTransformation();
  if (geometry == nullptr || transformation == nullptr || !IsFinitePoint(tip)) return;
  const glm::mat4 rotation = transformation->GetRotation();
  if (type == 1) {
    const glm::mat4 place = glm::translate(glm::mat4(1.0f), tip) * (flat ? rotation : turn);
    const glm::vec3 size(m_brushSize, m_brushSize, flat ? k_flatBoxDepth : m_brushSize);
    geometry->AddBox(glm::scale(place, size), colour);
    geometry->EndBoxes();
    return;
  }
  // Any type but the cube is drawn as the sphere it paints.
  geometry->AddVertex(tip, m_brushSize, colour);
  if (flat) {
    // The third column of the rotation is the project's z axis in the world. The second point lies
    // 0.001 along it, so the disc faces the data's z direction and not the controller's.
    const glm::vec3 z = glm::mat3(rotation)[2];
    geometry->AddVertex(tip + k_flatDiscOffset * z, k_flatDiscOffset, colour);
    geometry->EndCylinders();
  } else {
    geometry->EndSpheres();
  }
}

// Without a renderer or controller the frame falls through to box editing. With the box being
// resized no stroke or probe runs, but the marker is still drawn and the frame goes on to box
// editing.
RoiToolLogic::MaskFrame RoiToolLogic::UpdateMaskEditing(const ControllerPtr& controller, VoxelProject& project,
                                                        ROIManager& roi, bool capturing) {
  DenseVoxelRenderer* renderer = Renderer(project);
  if (renderer == nullptr || !controller) return MaskFrame::BoxEditing;
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  const int mode = roi.GetMaskEditMode();
  const glm::vec3 tip = GetPointerTip(controller);
  const std::uint16_t id = roi.GetMaskID();
  glm::ivec4 colour = BrushColour(roi.GetMaskColorByID(id), id, m_gripErasing);

  if (m_triggerHeld && !resizing) {
    if (mode == k_paintMode) {
      m_cursorIcon = m_gripErasing ? RoiCursorIcon::Erase : RoiCursorIcon::Paint;
      PaintStroke(controller, project, roi, *renderer);
      // The preview darkens while paint is being applied; the fraction is cut off, so 255 becomes
      // 191.
      colour = glm::ivec4(glm::ivec3(glm::vec3(colour) * k_paintShade), colour.w);
    } else if (mode == k_mergeMode) {
      // A merge needs a picked mask to merge into, and pending id 0 means there is none yet. The
      // marker colour further down shows the same state: bright yellow when ready, dark yellow
      // when waiting.
      if (renderer->GetPendingMaskID() != 0) m_mergeMaskAction();
    } else if (mode == k_deleteMode) {
      m_deleteMaskAction();
    }
  }
  // The recount is requested even if the tool has no scene of this type; only the display refresh
  // is skipped then.
  if (roi.ResetNeedRunCountShader()) {
    project.GetOctree()->SetCountVolume(true);
    if (auto* scene = dynamic_cast<RoiToolScene*>(GetComponent<DefaultToolScene>())) scene->RefreshDisplay(true, true);
  }
  // A capture leaves out the markers and the brush preview through this null pointer, while
  // painting and probing above carry on.
  GeometryRenderer* geometry = capturing ? nullptr : tool->core->GetGeometryRenderer();
  bool handleBlocks = true;
  if (!resizing) {
    glm::ivec4 marker(0);
    switch (mode) {
      case k_paintMode: {
        m_cursorIcon = m_gripErasing ? RoiCursorIcon::Erase : RoiCursorIcon::Paint;
        if (geometry != nullptr) {
          const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
          const glm::mat4 turn = world != nullptr
                                     ? world->ToWorld(glm::mat4(glm::mat3(controller->GetOrientation())))
                                     : glm::mat4(1.0f);
          DrawBrushPreview(project, tip, turn, renderer->GetFlatBrush(), ConfigManager::GetIntVariable("ROIBrushType"),
                           colour);
        }
        break;
      }
      case k_selectMode:
        m_cursorIcon = RoiCursorIcon::Select;
        marker = k_selectColour;
        break;
      case k_mergeMode:
        m_cursorIcon = RoiCursorIcon::Merge;
        marker = renderer->GetPendingMaskID() != 0 ? k_mergeReadyColour : k_mergeWaitingColour;
        break;
      case k_deleteMode:
        m_cursorIcon = RoiCursorIcon::Delete;
        marker = k_deleteColour;
        break;
      case k_dilateMode:
        marker = k_dilateColour;
        break;
      default:
        break;
    }
    // Modes other than paint end the frame here, so they draw their own cursor icon before
    // returning.
    if (mode != k_paintMode) {
      if (geometry != nullptr && IsFinitePoint(tip)) Marker(*geometry, tip, k_modeMarkerSize, marker);
      DrawCursorIcon(controller);
      return MaskFrame::Done;
    }
  } else {
    if (geometry != nullptr && IsFinitePoint(tip)) Marker(*geometry, tip, k_modeMarkerSize, k_resizingColour);
    handleBlocks = mode == k_paintMode;
  }
  // Only paint mode gets this far with handleBlocks set: without resizing the other modes have
  // returned above, and with resizing the flag was set from the mode.
  if (handleBlocks && renderer->GetMaskOctreePreview()) project.GetOctree()->HandleUpdatedMaskBlocks(true);
  return resizing ? MaskFrame::BoxEditing : MaskFrame::ColourPeek;
}

void RoiToolLogic::UpdateColourPeek(VoxelProject& project, const ControllerPtr& controller) {
  DenseVoxelRenderer* renderer = Renderer(project);
  const ControllerPtr other = OtherController(controller);
  if (renderer == nullptr || !controller || !other) return;
  const float d = glm::distance(controller->GetPosition(), other->GetPosition());
  // The peek hides the colours only if they are showing. If the user had switched them off
  // already, m_coloursHiddenByPeek stays false and parting the controllers does not turn them on.
  // It also keeps the pulse to the one frame that hides them.
  if (d < k_peekDistance && renderer->GetShowMaskColors()) {
    m_coloursHiddenByPeek = true;
    renderer->SetShowMaskColors(false);
    Pulse(controller, k_pulse);
    Pulse(other, k_pulse);
  } else if (d >= k_peekDistance && m_coloursHiddenByPeek) {
    // Once the colours are back the peek lets go of them, so the panel's
    // switch decides again.
    renderer->SetShowMaskColors(true);
    m_coloursHiddenByPeek = false;
  }
}

void RoiToolLogic::OnSurfacesReadyChanged(bool ready) {
  if (!ready) {
    if (CurrentProject() != nullptr) RefreshRadialMenu();
    return;
  }
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  // The callbacks follow the order of the labels: the first belongs to Discard, the second to
  // Save, and the empty third label has none.
  menus->ShowPrompt(k_surfacesMessage, k_surfacesTitle, "Discard", "Save", "", [this] { DiscardSurfaces(); },
                    [this] { SaveSurfaces(); }, nullptr);
}

void RoiToolLogic::SaveSurfaces() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  MeshManager* meshes = project->GetMeshManager();
  if (meshes != nullptr) meshes->SaveNewMeshes(project->GetMeshSetPtr());
  EndSurfaceDecision();
}

void RoiToolLogic::DiscardSurfaces() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  // A project without a mesh set has nothing to discard, but the decision still ends, or the
  // probes would stay blocked.
  if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr()) set->DiscardNewMeshes();
  EndSurfaceDecision();
}

// The state is cleared before the menu and the count are refreshed, so whatever they read is
// already the state after the decision.
void RoiToolLogic::EndSurfaceDecision() {
  s_surfaceGenerationActive = false;
  // Forgetting the held Trigger keeps a press from before the answer from going on painting,
  // merging or deleting.
  m_triggerHeld = false;
  m_awaitingSurfaceDecision = false;
  RefreshRadialMenu();
  UpdateCountDisplay(true, false);
}
