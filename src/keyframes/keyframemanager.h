#pragma once
// The timeline a project is animated on: a play head in milliseconds, a
// total length and two key-frame tracks, the camera track (index 0, the
// intro camera path) and the world-state track (index 1, the user's key
// frames). It plays and scrubs the timeline, keeps time-series projects on
// the frame of the play head, shows and reads the rotation handle, renders
// the small preview picture and carries the flags that mark a video capture
// (every part of the engine asks GetIsCapturing). Everything runs on the
// frame thread; only the preview task's work runs on a worker, and its
// upload is the task's completion, back on the frame thread.
#include <memory>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "keyframes/itrack.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
class InteractiveObject;
class KeyFrameHost;
class VoxelProject;

class KeyFrameManager {
 public:
  static constexpr int k_minTotalTime = 10000;
  static constexpr int k_stopGranularity = 100;
  static constexpr int k_previewWidth = 640;
  static constexpr int k_previewHeight = 360;
  static constexpr int k_previewBorder = 12;
  static constexpr int k_cameraTrack = 0;
  static constexpr int k_worldStateTrack = 1;

  explicit KeyFrameManager(Core* core);
  ~KeyFrameManager();
  KeyFrameManager(const KeyFrameManager&) = delete;
  KeyFrameManager& operator=(const KeyFrameManager&) = delete;

  Core* GetCore() const { return m_core; }

  // ---- Playback and time --------------------------------------------------
  void Update(float dt);
  // A negative time is ignored. With `apply` the playing track (the camera
  // track during the intro, else the world-state track) is applied there.
  void SetTime(int ms, bool apply);
  int GetTime() const { return m_time; }
  int GetLastTime() const { return m_lastTime; }
  int GetTotalTime() const { return m_totalTime; }
  int GetEndTime() const;
  void SetPlayKeyFrameSequence(bool play);
  bool GetPlayKeyFrameSequence() const { return m_playKeyFrameSequence; }
  void SetPlayIntroSequence(bool play);
  bool GetPlayIntroSequence() const { return m_playIntroSequence; }
  void SetAreKeyFramesActive(bool active);
  bool GetAreKeyFramesActive() const { return m_areKeyFramesActive; }
  void JumpTimeToKeyFrame(int track, bool forward);
  // Moves the key frame at the play head by (ms - play head), and every
  // later key frame with it.
  void SetTimeAndMoveKeyFrame(int track, int ms);

  // ---- Key frames ---------------------------------------------------------
  // Index 0 or 1; null for any other.
  std::shared_ptr<ITrack> GetKeyFrameTrack(int index) const;
  // {start, duration} of the key frame of `track` spanning the play head;
  // {-1, -1} for none and for a track that does not exist.
  std::pair<int, int> GetKeyFrameTime(int track) const;
  void DeleteCurrentKeyFrame(int track);
  void DeleteAllKeyFrames();
  void ResetUserKeyFrames();
  void SetLastAddedCameraTransform(const glm::mat4& transform) { m_lastAddedCameraTransform = transform; }
  glm::mat4 GetLastAddedCameraTransform() const { return m_lastAddedCameraTransform; }
  void SetUsePrevCamera(bool use) { m_usePrevCamera = use; }
  bool GetUsePrevCamera() const { return m_usePrevCamera; }
  // Binds the world-state track to a newly opened project (the camera
  // track is not stored with projects opened here).
  void InjectDB(const ProjectIO::DBAccessor& database);

  // ---- Capture --------------------------------------------------------------
  void SetShouldStartCapture(bool start);
  bool GetShouldStartCapture() const { return m_shouldStartCapture; }
  void SetIsCapturing(bool on);
  bool GetIsCapturing() const { return m_isCapturing; }
  void SetIsCapturingPreview(bool capturing) { m_isCapturingPreview = capturing; }
  bool GetIsCapturingPreview() const { return m_isCapturingPreview; }
  // Empty until a preview picture has arrived.
  VF::TexturePtr GetPreviewTexture() const { return m_previewReady ? m_previewTexture : VF::TexturePtr(); }
  bool GetIsPreviewReady() const { return m_previewReady; }
  // The render quality and foveation of `project` while a capture raises
  // them, and their return afterwards; nothing for a null project.
  void SaveStrideAndFoveation(VoxelProject* project);
  void RecoverStrideAndFoveation(VoxelProject* project);

  // ---- Menus, handle and view -------------------------------------------------
  // Either value true also recomputes the total time.
  void SetAreMenusDirty(bool left, bool right);
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetShowRotationHandle(bool show);
  bool GetShowRotationHandle() const { return m_showRotationHandle; }
  const std::shared_ptr<InteractiveObject>& GetRotationHandle() const { return m_rotationHandle; }
  // The handle's axis in the project's frame, normalised; zero without a
  // project.
  glm::vec3 GetRotationDirection() const;
  void ResetCameraTransformation();

  // The picture's upload once the capture manager has taken it: queued at
  // the front of the task manager's queue, its completion uploads the last
  // frame with the border painted over it.
  void UploadPreviewTexture();

 private:
  friend class KeyFrameManagerProbe;

  void UpdateTotalTime();
  void SyncProjectFrames();
  void ApplyPlaying(int time);
  void UpdateRotationHandle();
  void DrawRotationHandle();
  // The label and preview textures need a current context: they are made
  // at first use on the frame thread, not when Core builds the manager.
  void EnsureTextures();
  void FinishPreviewUpload();
  ITrack& Track(int index) const;

  Core* m_core;
  ProjectIO::DBAccessor m_database;
  std::unique_ptr<KeyFrameHost> m_trackHost;
  std::vector<std::shared_ptr<ITrack>> m_tracks;

  bool m_playIntroSequence = false;
  bool m_playKeyFrameSequence = false;
  bool m_shouldStartCapture = false;
  bool m_isCapturing = false;
  bool m_isCapturingPreview = false;
  bool m_previewReady = false;
  bool m_usePrevCamera = false;
  bool m_areKeyFramesActive = false;

  int m_time = 0;
  int m_lastTime = 0;
  int m_totalTime = k_minTotalTime;
  float m_timeFraction = 0.0f;
  glm::mat4 m_lastAddedCameraTransform{1.0f};
  float m_savedQuality = -1.0f;
  float m_savedAttachedQuality = -1.0f;
  bool m_savedFoveation = false;
  bool m_savedAttachedFoveation = false;
  // Whether a capture saved the foveation: a stop without a save leaves
  // the user's foveation as it is.
  bool m_foveationSaved = false;
  bool m_attachedFoveationSaved = false;
  std::pair<bool, bool> m_menusDirty{false, false};

  std::shared_ptr<InteractiveObject> m_rotationHandle;
  VF::TexturePtr m_pivotLabel;
  VF::TexturePtr m_previewTexture;
  Raster m_previewBorder;
  glm::ivec2 m_pivotLabelSize{0, 0};
  bool m_handleHeld = false;
  bool m_showRotationHandle = false;
  // The preview task's completion runs only while the manager lives.
  std::shared_ptr<char> m_alive;
};
