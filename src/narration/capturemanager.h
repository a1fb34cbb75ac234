#pragma once
// The capture manager as far as the shell asks of it today.
#include <memory>
#include <utility>

#include "core/coretrace.h"
#include "narration/keyframecapturereceiver.h"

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

  void Update(float /*dt*/) { ShellTrace::Add("CaptureManager::Update"); }
  // The frame's captures: off screen before the views, grabs of the screen
  // after them (recorded until the captures exist).
  template <typename App>
  void DoOffScreenRender(App* /*app*/) { ShellTrace::Add("CaptureManager::DoOffScreenRender"); }
  template <typename App>
  void OnScreenRenderDone(App* /*app*/) { ShellTrace::Add("CaptureManager::OnScreenRenderDone"); }
  // The receiver of the next capture's frames (the key-frame video).
  void SetReciever(std::shared_ptr<KeyFrameCaptureReceiver> receiver) {
    ShellTrace::Add("CaptureManager::SetReciever");
    m_receiver = std::move(receiver);
  }
  const std::shared_ptr<KeyFrameCaptureReceiver>& GetReciever() const { return m_receiver; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::shared_ptr<KeyFrameCaptureReceiver> m_receiver;
};
