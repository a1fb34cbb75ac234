#pragma once
// A sink of the capture manager: it says what frames it wants, takes each
// frame the manager renders for it, and says when it has had enough, at
// which point the manager lets it go. The manager holds one at a time.
#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

class CaptureReciever {
 public:
  virtual ~CaptureReciever() = default;
  CaptureReciever(const CaptureReciever&) = delete;
  CaptureReciever& operator=(const CaptureReciever&) = delete;

  // Pixel size of the frames the sink wants.
  virtual glm::ivec2 GetSize() const = 0;
  // Frames with alpha (RGBA8) rather than without (RGB8).
  virtual bool IsAlphaNeeded() const = 0;
  // One rendered frame, row 0 at the bottom of the picture. It shares its
  // pixels with the manager's last frame: a sink that keeps it must not
  // write into it. The caller keeps the sink alive for the call, so the
  // sink may replace itself at the manager from within.
  virtual void PushFrame(const Raster& frame) = 0;
  // True once the sink wants no more frames.
  virtual bool IsDone() const = 0;

  // The most seconds of frames the sink takes; a negative length sets no
  // limit. A length of 0 ends a running capture: the sink says it is done at
  // the manager's next check. Frame thread.
  void SetCaptureLength(float seconds) { m_captureLength = seconds; }
  float GetCaptureLength() const { return m_captureLength; }

 protected:
  CaptureReciever() = default;
  // Cut to length 0: whatever the sink still expects, it takes no more.
  bool IsCutShort() const { return m_captureLength == 0.0f; }

 private:
  float m_captureLength = -1.0f;
};
