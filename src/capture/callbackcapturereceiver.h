#pragma once
// A one-shot sink: the first frame pushed goes to a function and the sink is
// done. Thumbnails, previews and photos each install one of these.
#include <functional>

#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class CallbackCaptureReceiver : public CaptureReciever {
 public:
  using Callback = std::function<void(const Raster&)>;

  // An empty callback is a programming error: it is reported, and frames
  // then only end the capture.
  CallbackCaptureReceiver(glm::ivec2 size, bool alpha, Callback callback);

  void Update(float /*dt*/) override {}
  glm::ivec2 GetSize() override { return m_size; }
  bool IsAlphaNeeded() override { return m_alpha; }
  // Frames after the first are dropped: the manager may still deliver one
  // it rendered before it saw the sink was done, and the owner of the
  // callback asked for one picture.
  void PushFrame(Raster frame) override;
  bool IsFrameNeeded() override { return true; }
  bool IsDone() override { return m_done; }
  bool IsOffscreen() override { return true; }
  float GetNextFrameTime() override { return -1.0f; }

 private:
  bool m_done = false;
  glm::ivec2 m_size;
  bool m_alpha;
  Callback m_callback;
};
