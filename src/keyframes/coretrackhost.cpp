#include "keyframes/coretrackhost.h"

#include <memory>

#include "configsettings/configmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "keyframes/keyframegizmos.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/sessionhost.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

VoxelProject* CurrentProjectOf(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->CurrentProject() : nullptr;
}

VF::Camera* CameraOf(const Core* core) {
  const ViewerHost* viewer = ViewerHost::Of(core);
  return viewer != nullptr ? viewer->Camera() : nullptr;
}

VF::VRWorldTransform* WorldTransformOf(const Core* core) {
  const ViewerHost* viewer = ViewerHost::Of(core);
  return viewer != nullptr ? viewer->WorldTransform() : nullptr;
}

// What a track plays into when the room has no shared world state (a room
// without a session): the frame still sees a consistent state, shared by
// nobody.
StateSync::WorldState& DetachedWorldState() {
  static StateSync::WorldState* const state = [] {
    auto* made = new StateSync::WorldState();
    made->Reset();
    return made;
  }();
  return *state;
}

}  // namespace

CoreTrackHost::CoreTrackHost(Core* core, KeyFrameManager* manager) : m_core(core), m_manager(manager) {}

bool CoreTrackHost::IsHeadSetMode() const {
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  return viewer != nullptr && viewer->HeadSetInUse();
}

bool CoreTrackHost::IsScreenSaverOn() const {
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  return content != nullptr && content->IsScreenSaverOn();
}

void CoreTrackHost::SetCameraDirection(const glm::vec3& direction) {
  if (VF::Camera* camera = CameraOf(m_core)) camera->SetDirection(direction);
}

void CoreTrackHost::SetCameraEye(const glm::vec3& eye) {
  if (VF::Camera* camera = CameraOf(m_core)) camera->SetEye(eye);
}

void CoreTrackHost::SetWorldRotation(float angle) {
  if (VF::VRWorldTransform* world = WorldTransformOf(m_core)) world->SetRotation(angle);
}

void CoreTrackHost::SetWorldTranslation(const glm::vec3& translation) {
  if (VF::VRWorldTransform* world = WorldTransformOf(m_core)) world->SetTranslation(translation);
}

void CoreTrackHost::SetFakeHeadPosition(const glm::vec3& position) {
  if (VoxelProject* project = CurrentProjectOf(m_core)) project->GetOctree()->SetFakeHeadPosition(position);
}

void CoreTrackHost::DrawCameraGizmo(const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                                    const std::string& label) {
  ::DrawCameraGizmo(m_core, position, rotation, colour, label);
}

StateSync::WorldState& CoreTrackHost::GetWorldState() {
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  return world != nullptr ? *world : DetachedWorldState();
}

glm::vec3 CoreTrackHost::GetCameraDirection() const {
  const VF::Camera* camera = CameraOf(m_core);
  return camera != nullptr ? camera->GetDirection() : glm::vec3(0.0f, 1.0f, 0.0f);
}

std::string CoreTrackHost::GetVideoCaptureMode() const { return ConfigManager::GetStringVariable("videoCaptureMode"); }

void CoreTrackHost::SetCutPlaneDirtyFlags() {
  VoxelProject* project = CurrentProjectOf(m_core);
  if (project != nullptr && project->GetCutPlaneManager() != nullptr)
    project->GetCutPlaneManager()->SetRefreshFlags({true, true});
}

bool CoreTrackHost::GetIsCapturing() const { return m_manager->GetIsCapturing(); }
bool CoreTrackHost::GetShouldStartCapture() const { return m_manager->GetShouldStartCapture(); }
bool CoreTrackHost::GetUsePrevCamera() const { return m_manager->GetUsePrevCamera(); }
void CoreTrackHost::SetUsePrevCamera(bool use) { m_manager->SetUsePrevCamera(use); }
void CoreTrackHost::SetIsCapturingPreview(bool capturing) { m_manager->SetIsCapturingPreview(capturing); }

void CoreTrackHost::SetLastAddedCameraTransform(const glm::mat4& transform) {
  m_manager->SetLastAddedCameraTransform(transform);
}

void CoreTrackHost::DrawPreviewBillboard() {
  const VF::TexturePtr texture = m_manager->GetPreviewTexture();
  if (texture) ::DrawPreviewBillboard(m_core, m_manager->GetLastAddedCameraTransform(), texture);
}
