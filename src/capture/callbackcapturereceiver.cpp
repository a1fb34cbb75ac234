#include "capture/callbackcapturereceiver.h"

#include <utility>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "vfframework/vfassert.h"

namespace {

// The high-resolution step applies to photos and other one-shot pictures,
// not to thumbnails or the key-frame preview, which stay quick.
bool WantsHighResolution(const Core* core) {
  if (!ConfigManager::GetBoolVariable("highResCameraCapture")) return false;
  const RoomContentHost* content = RoomContentHost::Of(core);
  if (const CaptureManager* captures = content != nullptr ? content->Capture() : nullptr) {
    if (captures->GetIsThumbnailCapture() || captures->GetIsSeekThumbnailCapture()) return false;
  }
  const SessionHost* session = SessionHost::Of(core);
  const KeyFrameManager* keyFrames = session != nullptr ? session->KeyFrames() : nullptr;
  return keyFrames == nullptr || !keyFrames->GetIsCapturingPreview();
}

KeyFrameManager* KeyFramesOf(const Core* core) {
  const SessionHost* session = SessionHost::Of(core);
  return session != nullptr ? session->KeyFrames() : nullptr;
}

}  // namespace

CallbackCaptureReceiver::CallbackCaptureReceiver(glm::ivec2 size, bool alpha, Callback callback)
    : m_size(size), m_alpha(alpha), m_callback(std::move(callback)) {
  VXASSERT(m_callback != nullptr, "A capture that hands its frame to a function needs the function");
}

void CallbackCaptureReceiver::PushFrame(Raster frame) {
  if (m_done) return;
  if (m_callback) m_callback(std::move(frame));
  m_done = true;
}

void CallbackCaptureReceiver::PreRender(Core* core) {
  m_raised.clear();
  if (!WantsHighResolution(core)) return;
  const ProjectsHost* projects = ProjectsHost::Of(core);
  if (projects == nullptr) return;
  KeyFrameManager* keyFrames = KeyFramesOf(core);
  for (VoxelProject* project : {BaseProject::ToVoxelProject(projects->MainProject()), projects->AttachedProject()}) {
    if (project == nullptr) continue;
    OctreeDriver* octree = project->GetOctree();
    octree->SetForceHighRes(true);
    octree->Update();
    if (keyFrames != nullptr) keyFrames->SaveStrideAndFoveation(project);
    m_raised.push_back(project);
  }
}

void CallbackCaptureReceiver::PostRender(Core* core) {
  KeyFrameManager* keyFrames = KeyFramesOf(core);
  for (VoxelProject* project : m_raised) {
    OctreeDriver* octree = project->GetOctree();
    octree->SetForceHighRes(false);
    octree->Update();
    if (keyFrames != nullptr) keyFrames->RecoverStrideAndFoveation(project);
  }
  m_raised.clear();
}
