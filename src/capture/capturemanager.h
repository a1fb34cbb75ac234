#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The capture manager as far as the shell asks of it today.
#include <memory>
#include <utility>

#include "misc/coretrace.h"
#include "foundation/voxels/raster/raster.h"
#include "capture/capturereciever.h"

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
  // No capture is drawn yet: a thumbnail asked for is dropped here, before
  // the views, or every view would keep drawing the thumbnail's look (no
  // room, no menus, its fixed camera) waiting for a frame that never comes.
  template <typename App>
  void DoOffScreenRender(App* /*app*/) {
    ShellTrace::Add("CaptureManager::DoOffScreenRender");
    if (!m_thumbnail) return;
    m_thumbnail = false;
    m_receiver.reset();
  }
  template <typename App>
  void OnScreenRenderDone(App* /*app*/) { ShellTrace::Add("CaptureManager::OnScreenRenderDone"); }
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
  // The last captured frame (empty before the first).
  const Raster& GetLastRaster() const { return m_lastRaster; }
  void SetLastRaster(Raster raster) { m_lastRaster = std::move(raster); }

 private:
  Core* m_core;
  std::shared_ptr<CaptureReciever> m_receiver;
  bool m_thumbnail = false;
  bool m_seekThumbnail = false;
  Raster m_lastRaster;
};
