#include "presentations/presentationmanager.h"

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "roommanager/roomcontenthost.h"

// The capture sink of a recording: it takes frames until the recording's
// scripted length has passed or its end time was cut to 0.
class PresentationRecordingReceiver final : public CaptureReciever {
 public:
  explicit PresentationRecordingReceiver(int frames) : m_framesLeft(frames) {}
  void Update(float /*dt*/) override {}
  glm::ivec2 GetSize() override { return glm::ivec2(1920, 1080); }
  bool IsAlphaNeeded() override { return false; }
  void PushFrame(Raster /*frame*/) override {}
  bool IsFrameNeeded() override { return true; }
  bool IsOffscreen() override { return true; }
  float GetNextFrameTime() override { return -1.0f; }
  bool IsDone() override { return m_framesLeft <= 0 || m_cutShort; }
  void SetEndTime(int milliseconds) override {
    if (milliseconds == 0) m_cutShort = true;
  }
  void CountFrame() {
    if (m_framesLeft > 0) --m_framesLeft;
  }

 private:
  int m_framesLeft;
  bool m_cutShort = false;
};

void PresentationManager::RecordVideo(const std::string& name) {
  m_calls.Add("RecordVideo(" + name + ")");
  CaptureManager* captures = m_core != nullptr ? RoomContentHost::Of(m_core)->Capture() : nullptr;
  if (captures == nullptr || answers.recordingFrames <= 0) return;
  m_recording = std::make_shared<PresentationRecordingReceiver>(answers.recordingFrames);
  captures->SetReciever(m_recording);
}

void PresentationManager::Update(float /*dt*/) {
  ShellTrace::Add("PresentationManager::Update");
  if (!m_recording) return;
  m_recording->CountFrame();
  // The capture manager lets a finished sink go in its own update; one that
  // another capture replaced is no longer this recording's.
  CaptureManager* captures = m_core != nullptr ? RoomContentHost::Of(m_core)->Capture() : nullptr;
  if (m_recording->IsDone() || captures == nullptr || captures->GetCaptureReceiver() != m_recording) {
    m_recording.reset();
  }
}
