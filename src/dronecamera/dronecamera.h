#pragma once
// The studio camera for recording in the room: a floating camera model that
// looks from its position at a focus (the user or the current project),
// drives Core's camera and the capture manager's sink while it is on, keeps
// the teleprompter in place relative to its view when it moves, draws the
// user as an avatar figure for the recording, and shows what it records on
// a small card under the camera (the avatar mirror, an image item of the
// mirror type).
//
// Threads: frame thread only (the mirror's picture is a GL texture).
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "imagearc/imagerender.h"
#include "misc/vfexport.h"
#include "roommanager/dronecameracontrol.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class DroneCameraProbe;
class DroneCaptureReceiver;
class Raster;
namespace VF {
class FBO;
class SceneNode;
}  // namespace VF

class VOXMIRA_API DroneCamera final : public DroneCameraControl {
 public:
  static constexpr const char* k_modelPath = "models/DroneCamera/CameraModel.bdae";
  // The user's head nearer than this hides the camera model.
  static constexpr float k_tooCloseDistance = 0.4f;
  // The recorded size when none (or no usable one) was given.
  static constexpr int k_defaultCaptureWidth = 870;
  static constexpr int k_defaultCaptureHeight = 546;
  static constexpr int k_focusUser = 0;
  static constexpr int k_focusData = 1;

  explicit DroneCamera(Core* core);
  ~DroneCamera() override;
  DroneCamera(const DroneCamera&) = delete;
  DroneCamera& operator=(const DroneCamera&) = delete;

  const glm::vec3& GetDronePosition() const override { return m_dronePosition; }
  // Moves the camera; the teleprompter keeps its place in the camera's view.
  void SetDronePosition(const glm::vec3& position);
  const glm::vec3& GetFocusPoint() const override { return m_focusPoint; }
  // The next update may replace it (it follows the user or the data).
  void SetFocusPoint(const glm::vec3& focus) { m_focusPoint = focus; }
  int GetFocusMode() const { return m_focusMode; }
  void SetFocusMode(int mode);

  void SetDroneEnabled(bool on);
  // Switches the camera on at the next update.
  void SetShouldEnableDrone() { m_shouldEnable = true; }
  bool GetIsDroneEnabled() const override { return m_enabled; }
  void SetCaptureSize(const VF::ScreenBufferSizes& sizes);
  const VF::ScreenBufferSizes& GetCaptureSize() const { return m_captureSize; }
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() override;

  // Columns right, up, forward and position: the camera model's placement.
  // While the view is undefined (the camera at its focus or straight above
  // it) the last defined placement.
  glm::mat4 GetTransform() const;

  void Update(float dt);

  float GetAvatarMouthOpen() const { return m_avatarMouthOpen; }
  bool GetShouldDrawAvatarMesh() const { return m_drawAvatarMesh; }
  const std::pair<bool, bool>& GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(bool first, bool second) { m_menusDirty = {first, second}; }
  VF::SceneNode* GetNode() const { return m_node; }
  const ImageRender::ItemPtr& GetMirror() const { return m_mirror; }
  bool GetIsTooClose() const { return m_tooClose; }
  const glm::vec3& GetSavedFocus() const { return m_savedFocus; }
  const glm::vec3& GetSavedPosition() const { return m_savedPosition; }
  Core* GetCore() const { return m_core; }

 private:
  friend class DroneCameraProbe;

  // The right, up and forward axes from `position` towards `focus`; false
  // when they are not numbers.
  static bool ViewAxes(const glm::vec3& position, const glm::vec3& focus, glm::vec3& s, glm::vec3& u, glm::vec3& f);
  // The project's voxel origin in the room, when a project is current.
  bool DataPoint(glm::vec3& point) const;
  void UpdateAvatar(bool playing, bool recording, bool connected, bool capturing, int clientState);
  void UploadMirrorPicture(const Raster& raster);
  void PlaceMirror();
  // The first entry of the mirror type in Core's image render.
  ImageRender::Item* MirrorEntry() const;

  Core* m_core;
  glm::vec3 m_dronePosition{0.0f};
  glm::vec3 m_focusPoint{0.0f, 0.0f, 2.0f};
  glm::vec3 m_savedFocus{0.0f, 0.0f, 2.0f};
  glm::vec3 m_savedPosition{0.0f};
  int m_focusMode = k_focusUser;
  bool m_enabled = false;
  float m_avatarMouthOpen = 0.0f;
  bool m_captureSizeChanged = false;
  bool m_tooClose = false;
  bool m_shouldEnable = false;
  bool m_drawAvatarMesh = false;
  std::pair<bool, bool> m_menusDirty{true, true};
  VF::ScreenBufferSizes m_captureSize{};
  std::shared_ptr<DroneCaptureReceiver> m_captureReceiver;
  std::unique_ptr<VF::FBO> m_mirrorFrameBuffer;
  VF::SceneNode* m_node = nullptr;
  ImageRender::ItemPtr m_mirror;
  // The last placement whose view was defined.
  glm::mat4 m_lastTransform{1.0f};
  bool m_loggedRaster = false;
  bool m_loggedMirrorSize = false;
};
