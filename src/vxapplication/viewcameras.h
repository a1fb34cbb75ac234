#pragma once
// The geometry of the scene's special views, kept apart from the drawing so
// that every case can be checked without a context: the thumbnail's eye,
// the red/cyan eye pair, the smoothed narrator camera and where a remote
// user's avatar sits in mirror mode.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class RoomManager;

namespace ViewCameras {

struct CameraPose {
  glm::vec3 eye{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  glm::vec3 up{0.0f, 1.0f, 0.0f};
};

// Thumbnails look at this point, from an eye chosen by the stack's shape.
inline constexpr glm::vec3 k_thumbnailTarget{0.0f, 0.0f, 1.4f};
// Looks along the smallest extent (ties in the order x, y, z): x gives
// (-1, 0, 1.4), y gives (0, -1, 1.4), z gives (0, -0.001, 2.4).
VOXMIRA_API glm::vec3 ThumbnailEye(const glm::vec3& stackSize);

// Red/cyan eye pairs. Eye 0 turns by -1 degree and shifts by -s/2, eye 1 by
// +1 degree and +s/2.
VOXMIRA_API float StereoToeInAngle(int eye);
VOXMIRA_API float StereoShift(int eye, float separation);
// The device's separation, or, with a current project, a separation that
// grows with the viewer's distance to the project's position.
VOXMIRA_API float StereoSeparation(float deviceSeparation, const glm::vec3& viewer, const glm::vec3* projectPosition);
// Whether the sideways shift follows the toed-in axes (anaglyph captures)
// or the pose's own (the camera tool's anaglyph).
enum class ShiftAxis { k_toedIn, k_pose };
// The eye of `pose` (rotation and translation) for one eye of the pair.
VOXMIRA_API CameraPose StereoEyePlacement(const glm::mat4& pose, float separation, int eye, ShiftAxis axis);

// The narrator camera's low-pass filter: the share of the way from the
// stored pose towards the new one that each captured frame moves. 1 is
// unsmoothed. A frame rate of 0 or less gives 1; the smoothing is taken
// within 1 (none) to 5 (the most: 1 / frame rate), outside which the camera
// would overshoot or move backwards; a smoothing that is not a number is 1.
VOXMIRA_API float NarrationSmoothingFactor(int frameRate, float smoothing);

struct SmoothedPose {
  glm::mat4 rotation{1.0f};  // no translation
  glm::vec3 position{0.0f};
};
// The next smoothed pose from the stored one and the narrator's head `head`
// (rotation and translation). A stored position of (0, 0, 0) means nothing
// is stored yet: the head's own pose is taken.
VOXMIRA_API SmoothedPose SmoothNarrationPose(const SmoothedPose& stored, const glm::mat4& head, float factor);

struct NarrationView {
  SmoothedPose head;         // the smoothed narrator head
  glm::vec3 viewerPosition;  // the shared narration viewer
  glm::vec3 viewerLook;
  bool thirdPerson = false;
  bool anaglyph = false;     // one eye of a red/cyan capture
  int eye = 0;
  float separation = 0.0f;   // already measured from the right point
};
struct NarrationCameraResult {
  CameraPose camera;
  glm::vec3 fakeHeadPosition{0.0f};  // what the octree drivers see as the head
};
VOXMIRA_API NarrationCameraResult NarrationCamera(const NarrationView& view);

// Mirror mode: remote users sit around the room's table. The avatar matrix
// of the user of `slot` whose shared head matrix is `head`: leaned back as a
// seated figure, then seated by the room's seat of that slot.
VOXMIRA_API glm::mat4 MirrorAvatarMatrix(const glm::mat4& head, int slot, int localUserId, const RoomManager* room);

struct AvatarVisibility {
  bool drawn = false;
  bool faceShown = false;
};
// Whether a remote user whose shared head matrix is `head` is drawn for a
// viewer at `viewer`, and whether the viewer sees the face.
VOXMIRA_API AvatarVisibility RemoteAvatarVisibility(const glm::mat4& head, const glm::vec3& viewer, bool mirrorMode);

}  // namespace ViewCameras
