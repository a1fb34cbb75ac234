#pragma once
// CaptureManager: the one place that renders pictures for something other
// than the screen or the head-set (photos, thumbnails, the key-frame
// preview, the drone's view, the frames of a video). It holds at most one
// sink; each frame it renders the picture the sink asks for in the
// projection the capture mode calls for, hands on the sound the engine
// plays, and while a video records it moves the narration or the key-frame
// play head to the time of the sink's next frame, so a video keeps its own
// frame rate however slowly the engine draws. A finished sink is let go
// for the drone camera's sink, or for none. Frame thread only: nothing is
// locked.
#include <memory>
#include <utility>

#include <glm/vec2.hpp>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturereciever.h"
#include "capture/offscreenrenderer.h"
#include "foundation/voxels/raster/raster.h"

class Core;

class CaptureManager {
 public:
  explicit CaptureManager(Core* core);
  ~CaptureManager();
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  // Once per frame, after the narration and presentation updates.
  void Update(float dt);
  // Once per frame, before anything is drawn.
  void DoOffScreenRender(OffScreenRenderer* app);
  // Once per frame, after the views were drawn and submitted.
  void OnScreenRenderDone(OffScreenRenderer* app);
  // The sound just handed to the output, passed on unchanged to the sink.
  void PushAudioBuffer(const char* data, int bytes);

  // Replaces the sink; the previous one is released (a video sink's file
  // is finished when its last holder lets go).
  void SetReciever(std::shared_ptr<CaptureReciever> receiver);
  // The current sink; empty when nothing captures.
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_receiver; }
  Core* GetCore() const { return m_core; }

  // Set by whoever installs a one-shot sink for a thumbnail (a project's, a
  // narration's preview) or a timeline's seek thumbnail, and cleared by it
  // when the picture has arrived. The drawing reads them, and a one-shot
  // sink skips its high-resolution step while either is set.
  bool GetIsThumbnailCapture() const { return m_thumbnail; }
  void SetIsThumbnailCapture(bool thumbnail);
  bool GetIsSeekThumbnailCapture() const { return m_seekThumbnail; }
  void SetIsSeekThumbnailCapture(bool thumbnail) { m_seekThumbnail = thumbnail; }
  // The camera tool's menus' dirty pair (right hand's, left hand's); the
  // manager itself never reads it.
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  // The last picture handed to a sink (empty before the first); it shares
  // its pixels with the sink's copy.
  Raster GetLastRaster() const { return m_lastRaster; }

  // The field of view a sink gets when its own is no usable angle.
  static constexpr float k_defaultFieldOfView = 60.0f;

 private:
  friend class CaptureManagerProbe;
  struct Playing {
    bool narration = false;
    bool presentation = false;
  };
  Playing WhatPlays() const;
  bool IsVideoCapturing() const;
  Raster Render(OffScreenRenderer& app, CaptureReciever& sink, glm::ivec2 size, bool alpha);
  float FieldOfView(CaptureReciever& sink);
  bool NarratorViewpointMissing() const;
  void FinishCapture(const Playing& playing);
  void PaceTimeline(CaptureReciever& sink, const Playing& playing);

  std::shared_ptr<CaptureReciever> m_receiver;
  Core* m_core;
  Raster m_lastRaster;
  bool m_thumbnail = false;
  bool m_seekThumbnail = false;
  std::pair<bool, bool> m_menusDirty{false, false};
  // The sink already warned about an unusable field of view: one line per
  // sink, not one per frame.
  const CaptureReciever* m_warnedFieldOfView = nullptr;
};
