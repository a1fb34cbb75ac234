#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The capture manager as far as the shell and the camera tool ask of it
// today: of the captures only the still photo and one-shot pictures (a
// thumbnail, a report's picture) are drawn.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "configsettings/configmanager.h"
#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "foundation/voxels/raster/raster.h"
#include "capture/callbackcapturereceiver.h"
#include "capture/capturereciever.h"
#include "capture/offscreenrenderer.h"
#include "capture/stillimagereceiver.h"

class Core;

class CaptureManager {
 public:
  explicit CaptureManager(Core* core) : m_core(core) {
    ShellTrace::Add("CaptureManager");
  }
  ~CaptureManager() {
    ShellTrace::Add("~CaptureManager");
  }
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  // A sink that has had enough is let go.
  void Update(float /*dt*/) {
    ShellTrace::Add("CaptureManager::Update");
    if (m_receiver && m_receiver->IsDone()) m_receiver.reset();
  }
  // The frame's captures: off screen before the views, grabs of the screen
  // after them (recorded until the captures exist).
  // A one-shot receiver (a thumbnail, the Sholl picture) that is not done
  // gets one render of the view and is let go once done; its installer's
  // callback switches the thumbnail capture off. Any other thumbnail asked
  // for is dropped here, before the views, or every view would keep drawing
  // the thumbnail's look (no room, no menus, its fixed camera) waiting for a
  // frame that never comes. A still photo's receiver gets one render of the
  // view ("cameraToolAnaglyph": red and cyan eyes), kept as the last raster,
  // and is let go.
  void DoOffScreenRender(OffScreenRenderer* app) {
    ShellTrace::Add("CaptureManager::DoOffScreenRender");
    auto* oneShot = dynamic_cast<CallbackCaptureReceiver*>(m_receiver.get());
    if (oneShot != nullptr && !oneShot->IsDone() && app != nullptr) {
      // Held for the call: the callback may replace the receiver.
      const std::shared_ptr<CaptureReciever> keep = m_receiver;
      m_lastRaster = app->OffScreenRender(oneShot->GetSize(), oneShot->IsAlphaNeeded(), k_oneShotFieldOfView, false);
      oneShot->PushFrame(m_lastRaster);
      if (m_receiver == keep && oneShot->IsDone()) m_receiver.reset();
      return;
    }
    if (m_thumbnail) {
      m_thumbnail = false;
      m_receiver.reset();
      return;
    }
    auto* still = dynamic_cast<StillImageReceiver*>(m_receiver.get());
    if (still == nullptr || still->IsDone() || app == nullptr) return;
    // Held for the call: the receiver may be replaced meanwhile.
    const std::shared_ptr<CaptureReciever> keep = m_receiver;
    const glm::ivec2 size = still->GetSize();
    m_lastRaster = app->OffScreenRender(size, false, k_stillFieldOfView,
                                        ConfigManager::GetBoolVariable("cameraToolAnaglyph"));
    still->PushFrame(m_lastRaster);
    if (m_receiver == keep) m_receiver.reset();
  }
  void OnScreenRenderDone(OffScreenRenderer* /*app*/) { ShellTrace::Add("CaptureManager::OnScreenRenderDone"); }
  // The receiver of the next capture's frames (a key-frame video, or a
  // one-shot picture such as a thumbnail); the previous one is released.
  void SetReciever(std::shared_ptr<CaptureReciever> receiver) {
    ShellTrace::Add("CaptureManager::SetReciever");
    m_receiver = std::move(receiver);
  }
  const std::shared_ptr<CaptureReciever>& GetReciever() const { return m_receiver; }
  // The sink of the capture that runs; empty when none runs.
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_receiver; }
  Core* GetCore() const { return m_core; }
  // The next capture is a project's thumbnail (or a presentation's seek
  // thumbnail), drawn without the room and the interfaces.
  bool GetIsThumbnailCapture() const { return m_thumbnail; }
  void SetIsThumbnailCapture(bool thumbnail) {
    ShellTrace::AddFormat("CaptureManager::SetIsThumbnailCapture(%d)", thumbnail ? 1 : 0);
    m_thumbnail = thumbnail;
  }
  bool GetIsSeekThumbnailCapture() const { return m_seekThumbnail; }
  void SetIsSeekThumbnailCapture(bool thumbnail) { m_seekThumbnail = thumbnail; }
  // The vertical field of view of a still photo, degrees: the camera tool's
  // view frame shows the same.
  static constexpr float k_stillFieldOfView = 60.0f;
  // The same for a one-shot receiver's picture.
  static constexpr float k_oneShotFieldOfView = 60.0f;
  // The camera menus' dirty pair (right hand's, left hand's): a setting
  // changed in one hand's menu is shown by the other's at its next update.
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  // Sound for the running capture: signed 16-bit mono samples. Recorded
  // (the newest blocks) until the video encoder exists.
  void PushAudioBuffer(const char* data, int bytes) {
    if (data != nullptr && bytes > 0) m_audioBuffers.Add(std::string(data, static_cast<std::size_t>(bytes)));
  }
  const std::vector<std::string>& GetPushedAudioBuffers() const { return m_audioBuffers.Entries(); }
  void ClearPushedAudioBuffers() { m_audioBuffers.Clear(); }
  // The last captured frame (empty before the first).
  const Raster& GetLastRaster() const { return m_lastRaster; }
  void SetLastRaster(Raster raster) { m_lastRaster = std::move(raster); }

 private:
  Core* m_core;
  std::shared_ptr<CaptureReciever> m_receiver;
  bool m_thumbnail = false;
  bool m_seekThumbnail = false;
  Raster m_lastRaster;
  std::pair<bool, bool> m_menusDirty{false, false};
  BoundedRecord<std::string> m_audioBuffers;
};
