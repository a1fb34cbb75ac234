/*
 * Drags the selected surface with the controller so that it follows the hand rigidly from where it
 * was taken. BeginGrab stores the controller's pose and the surface's placement, UpdateGrab
 * applies the hand's motion since then to that placement, Update writes the result to the surface
 * and EndGrab closes the drag. The surface may belong to the main or the attached project, and the
 * main one wins when both have a selection. m_grabMode is zero outside a drag and then keeps
 * Update from moving anything.
 */
#include "toolchain/components/meshselectortool/meshmover.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/itransformation.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;

constexpr int k_narrationPlaying = 2;

// The selected surface's project of this slot, when it has a selection.
VoxelProject* SelectingProject(VoxelProject* project) {
  if (project == nullptr || project->GetMeshManager() == nullptr || !project->GetMeshSetPtr()) return nullptr;
  // The selection only decides which project takes part; the surface that is moved is the mesh
  // set's highlighted one.
  return project->GetMeshManager()->GetSelectedMesh() ? project : nullptr;
}

// The highlighted surface's placement with the mesh set's transform included; Update takes that
// transform off again before storing. Without a highlighted surface it is the set's transform
// alone.
glm::mat4 ReferenceOf(const VoxelProject& project) {
  const std::shared_ptr<MeshSet> meshes = project.GetMeshSetPtr();
  const std::shared_ptr<SurfaceMesh> dragged = meshes->GetHighlightedMesh();
  return meshes->GetTransform() * (dragged ? dragged->GetTransform() : glm::mat4(1.0f));
}

// A start pose that can be undone: its determinant is a finite non-zero
// number and every element is finite.
bool Invertible(const glm::mat4& m) {
  if (!IsFiniteMatrix(m)) return false;
  // Finite elements are not enough: a uniform scale of 1e20 gives a determinant of 1e60, which
  // overflows a float to infinity, and one of 1e-20 underflows to zero. Both are refused.
  const float d = glm::determinant(m);
  return std::isfinite(d) && d != 0.0f;
}

}  // namespace

// Static, hence shared by all movers, while the grab poses are kept per instance. A grab or
// release by one mover replaces the reference another would use.
glm::mat4 MeshMover::s_grabReferenceMain{1.0f};
glm::mat4 MeshMover::s_grabReferenceAttached{1.0f};

glm::mat4 TransposeMat4(const glm::mat4& m) { return glm::transpose(m); }

MeshMover::MeshMover(Tool* owner) : ToolComponent(owner) {}

MeshMover::~MeshMover() = default;

void MeshMover::Configure(const pugi::xml_node&) {}

// The controller's pose as one matrix in the project's coordinates: first through the VR world
// transform, then from room to project, each step skipped when its transform is absent. Start and
// current poses must both come from here, since UpdateGrab compares them.
glm::mat4 MeshMover::PoseIn(const IController& controller, const BaseProject* project) const {
  glm::vec3 p = controller.GetPosition();
  glm::mat4 r = controller.GetOrientation();
  if (const VF::VRWorldTransform* world = tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform()
                                                                                    : nullptr) {
    p = world->TransformPoint(p);
    r = world->ToWorld(r);
  }
  if (const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr) {
    p = transformation->RoomToProject(p);
    // The transpose stands in for the inverse, which holds for a pure rotation; a rotation matrix
    // carrying scale would break this.
    r = TransposeMat4(transformation->GetRotation()) * r;
  }
  return glm::translate(glm::mat4(1.0f), p) * r;
}

void MeshMover::ComputeGrabPoses(const ControllerPtr& controller) {
  // Without a controller the poses of the previous grab stay as they were.
  if (!controller) return;
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  m_grabPoseMain = PoseIn(*controller, BaseProject::ToVoxelProject(core->GetProject()));
  m_grabPoseAttached = PoseIn(*controller, core->GetAttachedProject());
}

void MeshMover::BeginGrab(const ControllerPtr& controller) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || core->GetProject() == nullptr) return;
  ComputeGrabPoses(controller);
  // Rearms the warning in Update, which is printed at most once per grab.
  m_warned = false;
  if (VoxelProject* main = SelectingProject(BaseProject::ToVoxelProject(core->GetProject()))) {
    s_grabReferenceMain = ReferenceOf(*main);
    // Mode 1 is a drag in the main project, 2 one in the attached project. Update does not read
    // which; it picks the project again by selection, in the same order.
    m_grabMode = 1;
  } else if (VoxelProject* attached = SelectingProject(core->GetAttachedProject())) {
    s_grabReferenceAttached = ReferenceOf(*attached);
    m_grabMode = 2;
  }
  // Playing narration is paused even when neither project has a selection.
  if (NarrationPlayer* narration = core->GetNarrationPlayer()) {
    if (narration->GetState() == k_narrationPlaying) narration->PausePlaying();
  }
}

bool MeshMover::UpdateGrab(const ControllerPtr& controller) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || core->GetProject() == nullptr || !controller) return false;
  const VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
  const VoxelProject* attached = core->GetAttachedProject();
  const glm::mat4 x1 = PoseIn(*controller, main);
  const glm::mat4 x2 = PoseIn(*controller, attached != nullptr ? attached : main);
  glm::vec3 p = controller->GetPosition();
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) p = world->TransformPoint(p);
  // Outside a drag there is no vibration and the targets keep their old values.
  if (m_grabMode == 0) return false;
  // A NaN position never compares greater: no tick, and the last stays.
  if (glm::distance(p, m_lastPulsePosition) > k_pulseDistance) {
    m_lastPulsePosition = p;
    controller->SetVibration(k_pulseStrength, 0);
  }
  // Read from the right: the placement at the grab, the start pose undone, the current pose
  // applied. Without rotation, a hand going from x = 1 to x = 3 takes a surface at x = 10 to 10 -
  // 1 + 3 = 12. With rotation the surface turns about the hand, so the order of the factors
  // matters.
  m_targetMain = x1 * glm::inverse(m_grabPoseMain) * s_grabReferenceMain;
  m_targetAttached = x2 * glm::inverse(m_grabPoseAttached) * s_grabReferenceAttached;
  return true;
}

void MeshMover::Update(float) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || core->GetProject() == nullptr) return;
  const ControllerPtr& controller = tool->controller;
  const bool ok = UpdateGrab(controller);
  if (ok && !tool->toolchain.expired()) {
    VoxelProject* project = SelectingProject(BaseProject::ToVoxelProject(core->GetProject()));
    const glm::mat4* target = &m_targetMain;
    const glm::mat4* pose = &m_grabPoseMain;
    if (project == nullptr) {
      project = SelectingProject(core->GetAttachedProject());
      target = &m_targetAttached;
      pose = &m_grabPoseAttached;
    }
    if (project != nullptr) {
      const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
      const std::shared_ptr<SurfaceMesh> dragged = meshes->GetHighlightedMesh();
      // The target includes the mesh set's transform, so its inverse is applied first to get the
      // surface's own transform within the set.
      const glm::mat4 t = glm::inverse(meshes->GetTransform()) * *target;
      // UpdateGrab has already inverted the pose unchecked, so the result is judged here, before
      // anything is stored. The second test also catches a set transform that has no inverse.
      if (!Invertible(*pose) || !IsFiniteMatrix(t)) {
        if (!m_warned) {
          Print(1, "Mesh mover: the controller's pose at the start of the drag cannot be undone; the surface stays "
                   "where it is");
          m_warned = true;
        }
      } else if (dragged) {
        dragged->SetTransform(t);
        meshes->SetMoving(true);
        // The set records the transform by name besides the surface's own copy, and a multiplayer
        // client, if there is one, is sent the same value.
        meshes->SetMeshTransform(t, dragged->GetName());
        if (MultiplayerClient* client = SessionHost::ClientOf(core))
          client->UpdateMeshTransforms(dragged->GetName(), dragged->GetTransform());
      }
    }
  }
  const VRSelector* selector = core->GetVRSelector();
  // With the virtual display the release is found by polling the trigger each update; otherwise
  // Update does not end the drag.
  if (selector != nullptr && selector->ShouldUseVirtualDisplay() && controller && m_grabMode != 0 &&
      ControllerButtonState(controller.get(), IController::Trigger) < 2)
    EndGrab(controller);
}

void MeshMover::EndGrab(const ControllerPtr&) {
  // Cleared before the early return, so the drag ends even if the project has gone meanwhile.
  m_grabMode = 0;
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || core->GetProject() == nullptr) return;
  // The reference is read again from where the surface now stands, and then the key frame is
  // refreshed, after the last move.
  if (VoxelProject* main = SelectingProject(BaseProject::ToVoxelProject(core->GetProject())))
    s_grabReferenceMain = ReferenceOf(*main);
  else if (VoxelProject* attached = SelectingProject(core->GetAttachedProject()))
    s_grabReferenceAttached = ReferenceOf(*attached);
  RefreshWorldStateKeyFrame(core);
}
