#pragma once
// What the key-frame tracks ask of the room's owner when they play or show
// key frames: the camera, the world transform, the head-set mode and the
// screen saver, the current project's level-of-detail head and cut planes,
// the live world state, the key-frame manager's flags, and the gizmos.
// The owner of the managers answers it; a track holds it without owning it.
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace StateSync {
class WorldState;
}

class KeyFrameHost {
 public:
  virtual ~KeyFrameHost() = default;
  // The VR selector is in one of its head-set modes.
  virtual bool IsHeadSetMode() const = 0;
  virtual bool IsScreenSaverOn() const = 0;
  virtual void SetCameraDirection(const glm::vec3& direction) = 0;
  virtual void SetCameraEye(const glm::vec3& eye) = 0;
  // The world transform's angle about the vertical axis.
  virtual void SetWorldRotation(float angle) = 0;
  virtual void SetWorldTranslation(const glm::vec3& translation) = 0;
  // Only when the current project is a voxel project: its octree's level of
  // detail follows this head position.
  virtual void SetFakeHeadPosition(const glm::vec3& position) = 0;
  virtual void DrawCameraGizmo(const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                               const std::string& label) = 0;

  // The room's live world state, which playing a world-state key frame
  // replaces.
  virtual StateSync::WorldState& GetWorldState() = 0;
  virtual glm::vec3 GetCameraDirection() const = 0;
  // The "videoCaptureMode" setting.
  virtual std::string GetVideoCaptureMode() const = 0;
  // The current project's cut planes are rebuilt from the world state.
  virtual void SetCutPlaneDirtyFlags() = 0;
  // The key-frame manager's flags that the world-state track reads and
  // clears.
  virtual bool GetIsCapturing() const = 0;
  virtual bool GetShouldStartCapture() const = 0;
  virtual bool GetUsePrevCamera() const = 0;
  virtual void SetUsePrevCamera(bool use) = 0;
  virtual void SetIsCapturingPreview(bool capturing) = 0;
  virtual void SetLastAddedCameraTransform(const glm::mat4& transform) = 0;
  // The preview picture beside the camera of the last added key frame, when
  // the manager has one.
  virtual void DrawPreviewBillboard() = 0;
};
