// The camera of one view of the scene: the head set's live view, the parked
// camera of a climb, a thumbnail's fixed look, a capture preview, the eyes
// of red/cyan pairs and the smoothed narrator camera; and what a view puts
// back after it is drawn.
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/viewcameras.h"
#include "vxapplication/vxapplication.h"

namespace {

// The pixels per radian of a 60-degree view per pixel of its height (3/pi).
constexpr float k_pixelsPerRadianPerPixel = 0.95492965f;

// This pose looks along +y from (0, 1.5, 2) with z up. Only the pose is set here;
// SetUpViewCamera() finishes with Update().
void ParkCamera(VF::Camera* camera) {
  camera->SetUp({0.0f, 0.0f, 1.0f});
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->SetEye({0.0f, 1.5f, 2.0f});
}

// The caller still has to run UpdateView() or Update() after the three setters, as both users of
// this helper do.
void PlaceCamera(VF::Camera* camera, const ViewCameras::CameraPose& pose) {
  camera->SetEye(pose.eye);
  camera->SetUp(pose.up);
  camera->SetDirection(pose.direction);
}

// The red/cyan separation measured from `viewer`: with a current project it
// follows the distance to the project.
float SeparationFrom(Core* core, const glm::vec3& viewer) {
  // Without a device the separation passed on is 0. A missing project and a project without a
  // transformation are treated alike: StereoSeparation() gets a null position.
  const std::shared_ptr<VF::VR::IDevice> device = core->GetVRSelector()->GetVR();
  const float deviceSeparation = device ? device->GetEyeSeparation() : 0.0f;
  const VoxelProject* current = core->GetCurrentProject();
  ITransformation* transformation = current != nullptr ? current->GetTransformation() : nullptr;
  if (transformation == nullptr) return ViewCameras::StereoSeparation(deviceSeparation, viewer, nullptr);
  // Column 3 of a glm transform is its translation, here the project's position.
  const glm::vec3 position(transformation->GetCorrectedTransform()[3]);
  return ViewCameras::StereoSeparation(deviceSeparation, viewer, &position);
}

}  // namespace

// One of three branches places the camera: live view, climb, or everything else. Only the last
// writes to `restore`, for a thumbnail or the camera tool's red/cyan eyes, and the same object
// must reach RestoreViewCamera() once the view is drawn. Field of view and pixels per radian are
// also set only in that branch.
void vxApplication::SetUpViewCamera(const ViewFacts& facts, float fieldOfView, ViewRestore& restore) {
  VF::Camera* camera = m_core->GetCamera();
  const std::shared_ptr<VF::VR::IDevice> device = m_core->GetVRSelector()->GetVR();
  // A device with two eyes counts as live even when facts.headSet is false. Capture, off-screen
  // and screen saver views are excluded first, so with a head set on they still go to the branches
  // below.
  const bool liveView = (facts.headSet || (device && device->GetEyeCount() == 2)) && !facts.captureView &&
                        !facts.offScreen && !facts.screenSaver;
  if (liveView) {
    if (facts.capturing &&
        (ConfigManager::GetBoolVariable("useHighDataQuality") || facts.stereoMode || facts.mono360)) {
      // Parking comes before UpdateCamera(), so whatever the controller writes takes precedence
      // over the parked pose.
      ParkCamera(camera);
    }
    m_cameraController->UpdateCamera();
  } else if (facts.climbing) {
    // The controller is not run here, so the view stays at the parked pose.
    ParkCamera(camera);
  } else {
    // The desktop window's view follows the pose the frame just gave the
    // world transform; an off-screen or capture view keeps the camera its
    // caller placed.
    if (!facts.offScreen && !facts.captureView) m_cameraController->UpdateCamera();
    VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
    if (facts.thumbnail && main != nullptr) {
      // Matrix and direction are saved before ResetPositionInRoom() and LookAt() change them;
      // saved later, they would restore the thumbnail's own look.
      restore.thumbnail = true;
      if (ITransformation* transformation = main->GetTransformation()) restore.projectMatrix = transformation->GetMatrix();
      restore.direction = camera->GetDirection();
      const glm::vec3 eye = ViewCameras::ThumbnailEye(main->GetStackSize());
      main->ResetPositionInRoom();
      camera->SetEye(eye);
      camera->LookAt(ViewCameras::k_thumbnailTarget);
    }
    const StateSync::WorldState* shared = m_core->GetWorldState();
    // On-screen views, thumbnails and captures without a plain narration come in here. A flat
    // capture while a narration plays does not, nor does an off-screen view that is neither
    // capture nor thumbnail.
    if (!facts.offScreen ||
        (facts.captureView && (!facts.narrationPlaying || facts.stereoMode || facts.mono360)) || facts.thumbnail) {
      const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
      if (keyFrames != nullptr && keyFrames->GetIsCapturingPreview()) {
        const glm::mat4 last = keyFrames->GetLastAddedCameraTransform();
        // The key frame's matrix is a camera-to-world pose: column 3 is the eye, column 1 is up,
        // and column 2 is negated because a camera looks down its own -z axis.
        camera->SetEye(glm::vec3(last[3]));
        camera->SetUp(glm::vec3(last[1]));
        camera->SetDirection(-glm::vec3(last[2]));
        camera->UpdateView();
      } else if (facts.anaglyphCapture && shared != nullptr) {
        const glm::mat4& head = shared->GetHeadTransform(0);
        const float separation = SeparationFrom(m_core, glm::vec3(head[3]));
        PlaceCamera(camera,
                    ViewCameras::StereoEyePlacement(head, separation, facts.eye, ViewCameras::ShiftAxis::k_toedIn));
      } else {
        // Eye and direction stay as set above or by the caller; only roll is removed. A thumbnail
        // normally ends here, after its LookAt().
        camera->SetUp({0.0f, 0.0f, 1.0f});
      }
    } else if (facts.offScreen && facts.captureView && facts.narrationPlaying && facts.capturing &&
               !facts.stereoMode && !facts.mono360 && !facts.thumbnail) {
      // Stereo and mono360 captures took the first branch, so only a flat recording of a playing
      // narration is smoothed.
      SetUpNarrationCamera(facts);
    } else if (facts.cameraToolAnaglyph) {
      // The unshifted pose is kept because the placement below moves the camera for one eye. Left
      // unrestored, that offset would carry into the next view.
      restore.cameraTool = true;
      restore.direction = camera->GetDirection();
      restore.eye = camera->GetEye();
      const glm::mat4 pose = camera->GetInverseView();
      const float separation = SeparationFrom(m_core, glm::vec3(pose[3]));
      PlaceCamera(camera, ViewCameras::StereoEyePlacement(pose, separation, facts.eye, ViewCameras::ShiftAxis::k_pose));
    }
    if (!(facts.narrationPlaying && facts.capturing)) {
      // Outside a narration recording the smoothing state is cleared, so a new recording does not
      // start from the pose where the last one ended.
      m_narrationHeadPose = glm::mat4(1.0f);
      m_narrationEyePosition = glm::vec3(0.0f);
    }
    // A view of height 0 has no aspect; the last frustum stays.
    if (m_vrViewportSizes.m_framebufferHeight > 0 && m_vrViewportSizes.m_framebufferWidth > 0) {
      camera->SetFieldOfView(fieldOfView, static_cast<float>(m_vrViewportSizes.m_framebufferWidth) /
                                              static_cast<float>(m_vrViewportSizes.m_framebufferHeight));
      // The desktop window's room beside its open menus.
      const auto* desktop = dynamic_cast<const DesktopVR*>(device.get());
      if (desktop != nullptr && !facts.offScreen && !facts.captureView && desktop->GetViewShift() != 0.0f) {
        // These are half extents at distance 1. For 60 degrees top is tan(30°) = 0.577, and an
        // aspect of 1.5 makes left and right 0.866 before the shift. The aspect is read after
        // SetFieldOfView() received this view's size.
        const float top = std::tan(glm::radians(0.5f * fieldOfView));
        float left = top * camera->GetAspect();
        float right = left;
        desktop->ShiftFrustum(left, right);
        camera->SetFrustum(left, right, top, top);
      }
      // A framebuffer 1000 pixels high gives about 955 pixels per radian.
      camera->SetPixelsPerRadian(static_cast<float>(m_vrViewportSizes.m_framebufferHeight) *
                                 k_pixelsPerRadianPerPixel);
    }
  }
  camera->Update();
}

void vxApplication::SetUpNarrationCamera(const ViewFacts& facts) {
  const StateSync::WorldState* shared = m_core->GetWorldState();
  // Without a world state the camera and the stored smoothing pose both stay as they were.
  if (shared == nullptr) return;
  const glm::mat4& head = shared->GetHeadTransform(0);
  const float factor = ViewCameras::NarrationSmoothingFactor(ConfigManager::GetIntVariable("captureFrameRate"),
                                                             ConfigManager::GetFloatVariable("cameraSmoothing"));
  const ViewCameras::SmoothedPose smoothed =
      ViewCameras::SmoothNarrationPose({m_narrationHeadPose, m_narrationEyePosition}, head, factor);
  // The result is stored as the start of the next smoothing step, so each call advances the
  // smoothing once, by a factor taken from the settings and not from elapsed time.
  m_narrationHeadPose = smoothed.rotation;
  m_narrationEyePosition = smoothed.position;

  ViewCameras::NarrationView view;
  view.head = smoothed;
  view.viewerPosition = shared->GetNarrationViewerPosition();
  view.viewerLook = shared->GetNarrationViewerLookDirection();
  view.thirdPerson = facts.thirdPerson;
  view.anaglyph = facts.anaglyphCapture;
  view.eye = facts.eye;
  if (facts.anaglyphCapture) {
    // The distance is measured from the viewpoint in use: the narration's viewer in third person,
    // otherwise the smoothed head.
    view.separation = SeparationFrom(m_core, facts.thirdPerson ? view.viewerPosition : smoothed.position);
  }
  const ViewCameras::NarrationCameraResult result = ViewCameras::NarrationCamera(view);
  VF::Camera* camera = m_core->GetCamera();
  PlaceCamera(camera, result.camera);
  camera->UpdateView();
  for (VoxelProject* project : VoxelProjects()) {
    // Each octree gets the head position that NarrationCamera() returns beside the camera pose.
    if (project) project->GetOctree()->SetFakeHeadPosition(result.fakeHeadPosition);
  }
}

// With neither flag set this does nothing. The thumbnail flag is tested first, so at most one of
// the two saved states is put back.
void vxApplication::RestoreViewCamera(const ViewFacts& facts, const ViewRestore& restore) {
  VF::Camera* camera = m_core->GetCamera();
  if (restore.thumbnail) {
    VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
    if (main != nullptr && main->GetTransformation() != nullptr) main->GetTransformation()->SetMatrix(restore.projectMatrix);
    // With a head set on, the saved direction is not written back.
    if (!facts.headSet) camera->SetDirection(restore.direction);
  } else if (restore.cameraTool) {
    camera->SetDirection(restore.direction);
    camera->SetEye(restore.eye);
    camera->UpdateView();
  }
}
