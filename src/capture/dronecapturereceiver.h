#pragma once
// The drone camera's sink: a picture of the drone's view every frame, which
// the drone reads back as the capture manager's last frame. It is never
// done by itself; it stays until the drone is switched off or another
// capture takes its place.
#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class DroneCaptureReceiver final : public CaptureReciever {
 public:
  static constexpr float k_fieldOfView = 75.0f;

  explicit DroneCaptureReceiver(glm::ivec2 size) : m_size(size) {}

  void Update(float /*dt*/) override {}
  // The manager keeps the picture as its last frame; the sink needs no copy.
  void PushFrame(Raster /*frame*/) override {}
  bool IsFrameNeeded() override { return true; }
  bool IsDone() override { return m_done; }
  bool IsOffscreen() override { return true; }
  glm::ivec2 GetSize() override { return m_size; }
  bool IsAlphaNeeded() override { return false; }
  float GetNextFrameTime() override { return -1.0f; }
  float GetFOV() override { return k_fieldOfView; }

  void SetSize(glm::ivec2 size) { m_size = size; }
  void SetDone() { m_done = true; }
  void ClearDone() { m_done = false; }

 private:
  glm::ivec2 m_size;
  bool m_done = false;
};
