#pragma once
// A still photo's sink: one frame of the given size, rendered off screen at
// the next off-screen step and kept by the capture manager as its last
// raster. It is done once that frame has arrived.
#include <utility>

#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class StillImageReceiver : public CaptureReciever {
 public:
  explicit StillImageReceiver(glm::ivec2 size) : m_size(size) {}

  void Update(float /*dt*/) override {}
  glm::ivec2 GetSize() override { return m_size; }
  bool IsAlphaNeeded() override { return false; }
  void PushFrame(Raster frame) override {
    if (m_done) return;
    m_frame = std::move(frame);
    m_done = true;
  }
  bool IsFrameNeeded() override { return true; }
  bool IsDone() override { return m_done; }
  bool IsOffscreen() override { return true; }
  float GetNextFrameTime() override { return -1.0f; }
  // The frame it took; empty before.
  const Raster& GetFrame() const { return m_frame; }

 private:
  glm::ivec2 m_size;
  bool m_done = false;
  Raster m_frame;
};
