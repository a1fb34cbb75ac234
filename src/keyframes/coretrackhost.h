#pragma once
// The tracks' host over a room: the camera, world transform and head-set
// mode through the viewer host, the projects through the projects host, the
// world state through the session host, and the key-frame flags from the
// manager that owns the tracks. Every answer copes with a room that lacks
// the thing asked for.
#include "keyframes/keyframehost.h"

class Core;
class KeyFrameManager;

class CoreTrackHost final : public KeyFrameHost {
 public:
  CoreTrackHost(Core* core, KeyFrameManager* manager);

  bool IsHeadSetMode() const override;
  bool IsScreenSaverOn() const override;
  void SetCameraDirection(const glm::vec3& direction) override;
  void SetCameraEye(const glm::vec3& eye) override;
  void SetWorldRotation(float angle) override;
  void SetWorldTranslation(const glm::vec3& translation) override;
  void SetFakeHeadPosition(const glm::vec3& position) override;
  void DrawCameraGizmo(const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                       const std::string& label) override;
  StateSync::WorldState& GetWorldState() override;
  glm::vec3 GetCameraDirection() const override;
  std::string GetVideoCaptureMode() const override;
  void SetCutPlaneDirtyFlags() override;
  bool GetIsCapturing() const override;
  bool GetShouldStartCapture() const override;
  bool GetUsePrevCamera() const override;
  void SetUsePrevCamera(bool use) override;
  void SetIsCapturingPreview(bool capturing) override;
  void SetLastAddedCameraTransform(const glm::mat4& transform) override;
  void DrawPreviewBillboard() override;

 private:
  Core* m_core;
  KeyFrameManager* m_manager;
};
