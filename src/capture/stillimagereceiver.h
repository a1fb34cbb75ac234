#pragma once
// A still photo's sink: one frame of the given size, rendered off screen at
// the next off-screen step and kept by the capture manager as its last
// raster. It is done once that frame has arrived.
#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class StillImageReceiver : public CaptureReciever {
 public:
  explicit StillImageReceiver(glm::ivec2 size) : m_size(size) {}

  glm::ivec2 GetSize() const override { return m_size; }
  bool IsAlphaNeeded() const override { return false; }
  void PushFrame(const Raster& frame) override {
    if (m_done) return;
    m_frame = frame;
    m_done = true;
  }
  bool IsDone() const override { return m_done || IsCutShort(); }
  // The frame it took; empty before.
  const Raster& GetFrame() const { return m_frame; }

 private:
  glm::ivec2 m_size;
  bool m_done = false;
  Raster m_frame;
};
