/*
 * Computes the box's pose once per frame and acts on the stored pose when a button or menu action
 * comes. Update snaps the side to voxels, steps the length while a radial section is hovered, then
 * PlaceBox writes m_boxFrame and m_boxTransform, which OnUnpress and SaveSite read. While the
 * caster has results ready Update returns early and the box stays put. The session state decides
 * what an action does: Connected sends, Recording sends and applies, otherwise it is applied
 * locally. The m_saved sizes are those a reset returns to.
 */
#include "toolchain/components/raycastertool/raycastertoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;

// The fixed turn of each locked mode (columns) and the data axis the box's
// rays are compared with to decide whether it is turned over.
glm::mat4 LockRotation(int mode) {
  // Filled by columns: Axial sends the box's y to data z and its z to data -y, a quarter turn
  // about x; Sagittal sends x to y and y to -x, a quarter turn about z. Coronal and Unlocked keep
  // the identity.
  glm::mat4 l(1.0f);
  if (mode == RayCasterToolLogic::Axial) {
    l[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    l[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  } else if (mode == RayCasterToolLogic::Sagittal) {
    l[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    l[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
  }
  return l;
}

// The world direction in which the locked box extends, the -y of the turned frame: Axial turns y
// to data z, hence -z; Sagittal turns y to -x, hence +x; Coronal keeps -y. The signs have to
// change together with LockRotation, or the turn-over test in PlaceBox fails.
glm::vec3 LockAxis(int mode, const glm::mat4& dataToWorld) {
  if (mode == RayCasterToolLogic::Axial) return -glm::vec3(dataToWorld[2]);
  if (mode == RayCasterToolLogic::Sagittal) return glm::vec3(dataToWorld[0]);
  return -glm::vec3(dataToWorld[1]);
}

}  // namespace

RayCasterToolLogic::RayCasterToolLogic(Tool* owner) : ToolComponent(owner) {}

RayCasterToolLogic::~RayCasterToolLogic() {
  m_growIcon.reset();
  m_shrinkIcon.reset();
  m_resetIcon.reset();
  m_saveIcon.reset();
}

VoxelProject* RayCasterToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

RayCaster* RayCasterToolLogic::Caster() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetRayCaster() : nullptr;
}

int RayCasterToolLogic::SessionState() const {
  const MultiplayerClient* client = tool != nullptr && tool->core != nullptr ? tool->core->GetMultiplayerClient() : nullptr;
  return client != nullptr ? static_cast<int>(client->GetState()) : 0;
}

void RayCasterToolLogic::SendTransform(const glm::mat4& transform) const {
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient()) client->UpdateRayCasterTransform(transform);
}

void RayCasterToolLogic::SendSaved(bool saved) const {
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient()) client->UpdateIsRayCasterSaved(saved);
}

void RayCasterToolLogic::KeepSavedDimensions() {
  m_savedWidth = m_boxWidth;
  m_savedLength = m_boxLength;
  m_savedDepth = m_boxDepth;
}

void RayCasterToolLogic::SetLockMode(int mode) {
  if (mode < Unlocked || mode > Coronal) {
    Print(1, "Ray caster tool: lock mode %d is not one of 0 (unlocked) to 3 (coronal); the mode stays %d", mode,
          m_lockMode);
    return;
  }
  m_lockMode = mode;
}

// A voxel of 2 in a stack of 500 measures 0.004 here. Adding half a voxel and cutting the
// remainder rounds to the nearest multiple: 0.015 becomes 0.017, less 0.001 gives 0.016. A side
// below one voxel becomes one voxel. Width and depth share the result; the length is not snapped.
void RayCasterToolLogic::SetBoxSide(float side) {
  BaseProject* main = tool != nullptr && tool->core != nullptr ? tool->core->GetProject() : nullptr;
  VoxelProject* project = BaseProject::ToVoxelProject(main);
  if (project == nullptr || !std::isfinite(side)) return;
  const float stackX = project->GetStackSize().x;
  const float voxelX = project->GetProjectFile().GetVoxelSize().x;
  // The data size of one voxel along x; a stack or voxel without a size
  // gives none, and the box keeps its side rather than turning NaN.
  const float voxel = 1.0f / (stackX / voxelX);
  if (!(std::isfinite(voxel) && voxel > 0.0f)) return;
  float snapped = voxel;
  if (voxel <= side) {
    const float f = side + voxel / 2.0f;
    snapped = f - std::fmod(f, voxel);
  }
  m_boxWidth = snapped;
  m_boxDepth = snapped;
}

void RayCasterToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_growIcon = textures.GetTexture("Drone_SelfieStickUP.pvr", true);
  m_shrinkIcon = textures.GetTexture("Drone_SelfieStickDOWN.pvr", true);
  m_resetIcon = textures.GetTexture("Cutplane_ResetCut.pvr", true);
  m_saveIcon = textures.GetTexture("roiButton.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using namespace RadialEventKind;
  // Update changes the length on every frame in which a flag is set, so both Leave and Select have
  // to clear them. Enter clears the opposite flag, which keeps the two from being set together.
  const auto stop = [this] {
    m_growing = false;
    m_shrinking = false;
  };
  radial->SetSectionIcon(RadialSection::Up, m_growIcon);
  radial->SetSectionLabel(RadialSection::Up, "Increase Max Distance");
  radial->SetSectionCallback(RadialSection::Up, Enter, [this] {
    m_growing = true;
    m_shrinking = false;
  });
  radial->SetSectionCallback(RadialSection::Up, Leave, stop);
  radial->SetSectionCallback(RadialSection::Up, Select, stop);
  radial->SetSectionIcon(RadialSection::Down, m_shrinkIcon);
  radial->SetSectionLabel(RadialSection::Down, "Decrease Max Distance");
  radial->SetSectionCallback(RadialSection::Down, Enter, [this] {
    m_shrinking = true;
    m_growing = false;
  });
  radial->SetSectionCallback(RadialSection::Down, Leave, stop);
  radial->SetSectionCallback(RadialSection::Down, Select, stop);
  radial->SetSectionIcon(RadialSection::Left, m_resetIcon);
  radial->SetSectionLabel(RadialSection::Left, "Reset Ray Caster");
  radial->SetSectionCallback(RadialSection::Left, Select, [this] { ResetCaster(); });
  radial->SetSectionIcon(RadialSection::Right, m_saveIcon);
  radial->SetSectionLabel(RadialSection::Right, "Save Active Site");
  radial->SetSectionCallback(RadialSection::Right, Select, [this] { SaveSite(); });
}

void RayCasterToolLogic::PlaceBox(VoxelProject& project) {
  const ITransformation* transformation = project.GetTransformation();
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (transformation == nullptr || world == nullptr) return;
  const float fit = transformation->GetFitScale();
  const float s = transformation->GetScale() / fit;
  // glm::translate multiplies on the right, so the shift is applied before the scale and grows
  // with the box: with s = 1, length 0.08 and depth 0.015 the box's origin lands at (0, -0.08,
  // -0.015) in the controller's frame.
  const glm::mat4 local =
      glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(s * m_boxWidth, s * m_boxLength, s * m_boxDepth)),
                     glm::vec3(0.0f, -1.0f, -1.0f));
  const glm::mat4 worldToData = transformation->GetInverseModelMatrix();
  const glm::vec4 q = worldToData * glm::vec4(world->TransformPoint(tool->controller->GetPosition()), 1.0f);
  const glm::mat4 mc = world->ToWorld(tool->controller->GetOrientation());
  glm::mat4 frame = worldToData * mc;
  glm::mat4 box;
  if (m_lockMode == Unlocked) {
    frame[3] = q;
    m_flipped = false;
    box = frame * local;
  } else {
    // The pointing direction, -z, is compared with the axis the box extends along; a negative dot
    // product means they point apart and the box is turned over. In a locked mode the controller's
    // orientation has no other influence.
    const glm::vec3 dir(mc * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    m_flipped = glm::dot(LockAxis(m_lockMode, transformation->GetModelMatrix()), dir) < 0.0f;
    const glm::mat4 turn = LockRotation(m_lockMode) * worldToData * transformation->GetRotation();
    frame = glm::mat4(turn[0], turn[1], turn[2], q);
    // Scaling y and z by -1 is a half turn about the frame's x axis, so handedness is kept;
    // applied before the frame, it pivots the box about the controller's position.
    box = m_flipped ? frame * glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, -1.0f)) * local : frame * local;
  }
  // A pose that is not a number (lost tracking, a project without a size)
  // leaves the box where it was.
  if (!IsFiniteMatrix(box) || !IsFiniteMatrix(frame)) return;
  m_boxFrame = frame;
  m_boxTransform = box;
}

void RayCasterToolLogic::Update(float) {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  // Run before the caster is looked at, so that a change of project snaps the side to the new
  // voxels; a side already on a multiple rounds to itself.
  SetBoxSide(m_boxWidth);
  RayCaster* caster = project->GetRayCaster();
  if (!tool->controller || caster == nullptr || caster->IsResultsReady()) return;
  if (m_growing || m_shrinking) {
    // Whole steps, counted rather than summed: 168 steps from 0.08 land on
    // 0.5 itself, where adding the float step would stop short by a few
    // ulp and take one more frame.
    const double steps = std::round(static_cast<double>(m_boxLength) / k_lengthStep) + (m_growing ? 1.0 : -1.0);
    m_boxLength = std::clamp(static_cast<float>(steps * k_lengthStep), k_minLength, k_maxLength);
  }
  PlaceBox(*project);
  const KeyFrameManager* keyFrames = tool->core->GetKeyFrameManager();
  const bool capturing =
      keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
  if (!capturing && !caster->IsExportRequested()) caster->DrawCaster(m_boxTransform, &UserGeometrySyncOf(tool->core));
}

bool RayCasterToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  RayCaster* caster = Caster();
  if (button != IController::Trigger || project == nullptr || caster == nullptr || !tool->controller ||
      caster->IsResultsReady())
    return false;
  const int state = SessionState();
  if (state == MultiplayerClient::Connected) {
    // The saved flag is cleared before the new box goes out and set afterwards if the preview is
    // skipped. A connected user leaves the local caster untouched here.
    SendSaved(false);
    SendTransform(m_boxTransform);
    if (caster->GetSkipPreview()) SendSaved(true);
  } else {
    if (state == MultiplayerClient::Recording) {
      SendSaved(false);
      SendTransform(m_boxTransform);
    }
    caster->SetTransform(m_boxTransform);
    caster->SetMeasurementPending(true);
    project->GetOctree()->SetGetIntenVsDis(true);
    caster->SetMenuDirtyFlags({1, 1});
  }
  if (caster->GetSkipPreview()) KeepSavedDimensions();
  return true;
}

// The session receives the identity matrix for a reset. The pulse, sizes and flags are handled
// even without a caster. A side or length changed since the sizes were last kept is dropped.
void RayCasterToolLogic::ResetCaster() {
  if (RayCaster* caster = Caster()) {
    const int state = SessionState();
    if (state == MultiplayerClient::Connected) {
      SendTransform(glm::mat4(1.0f));
    } else {
      if (state == MultiplayerClient::Recording) SendTransform(glm::mat4(1.0f));
      caster->Reset();
      caster->SetMenuDirtyFlags({1, 1});
    }
  }
  if (tool != nullptr && tool->controller) tool->controller->SetVibration(k_resetPulse, 0);
  m_boxWidth = m_savedWidth;
  m_boxLength = m_savedLength;
  m_boxDepth = m_savedDepth;
  m_growing = false;
  m_shrinking = false;
}

// Does nothing unless a measurement is pending. The labels are made from m_boxTransform, and Reset
// follows the saving and labelling. A connected user sends the flag and leaves the caster alone.
void RayCasterToolLogic::SaveSite() {
  RayCaster* caster = Caster();
  if (caster == nullptr || !caster->IsMeasurementPending()) return;
  const int state = SessionState();
  if (state == MultiplayerClient::Connected) {
    SendSaved(true);
  } else {
    if (state == MultiplayerClient::Recording) SendSaved(true);
    caster->SaveSite();
    caster->UpdateMeasurementLabels(m_boxTransform);
    caster->Reset();
    caster->SetMenuDirtyFlags({1, 1});
  }
  KeepSavedDimensions();
}
