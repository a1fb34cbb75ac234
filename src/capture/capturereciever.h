#pragma once
// A sink of the capture manager: it says what pictures it wants and at what
// time of its own timeline, takes each picture the manager renders for it
// and the sound the engine plays, and says when it has had enough, at which
// point the manager lets it go. The manager holds one at a time; every slot
// is called on the frame thread. The host binding exposes every slot, so a
// host may implement sinks of its own.
#include <string>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

class Core;

class CaptureReciever {
 public:
  virtual ~CaptureReciever() = default;
  CaptureReciever(const CaptureReciever&) = delete;
  CaptureReciever& operator=(const CaptureReciever&) = delete;

  virtual void Update(float dt) = 0;
  // One rendered picture, row 0 at the bottom. It shares its pixels with the
  // manager's last frame: a sink that keeps it must not write into it.
  virtual void PushFrame(Raster frame) = 0;
  virtual void PushAudioBuffer(const char* data, int bytes) {
    (void)data;
    (void)bytes;
  }
  virtual bool IsFrameNeeded() = 0;
  virtual bool IsDone() = 0;
  virtual bool IsOffscreen() = 0;
  virtual glm::ivec2 GetSize() = 0;
  virtual bool IsAlphaNeeded() = 0;
  // Seconds of the capture timeline at which the next picture stands; -1
  // for a sink that keeps no timeline.
  virtual float GetNextFrameTime() = 0;
  virtual void SetEndTime(int seconds) { (void)seconds; }
  // The capture counts as finished once its timeline passes `seconds`; 0
  // ends a running capture at the manager's next check. Below 0 or no
  // number: no limit (the start).
  void SetMaxDuration(float seconds) { m_maxDuration = seconds; }
  float GetMaxDuration() const { return m_maxDuration; }
  // Whether the limit is reached at the timeline's next picture.
  bool IsPastMaxDuration() {
    if (!(m_maxDuration >= 0.0f)) return false;
    if (m_maxDuration == 0.0f) return true;
    return GetNextFrameTime() > m_maxDuration;
  }
  // Vertical field of view in degrees.
  virtual float GetFOV() { return 60.0f; }
  virtual bool NeedsWhisper() { return false; }
  virtual void SetNeedsWhisper(bool needs) { (void)needs; }
  virtual std::string GetFilePath() { return {}; }
  virtual void PreRender(Core* core) { (void)core; }
  virtual void PostRender(Core* core) { (void)core; }

 protected:
  CaptureReciever() = default;

 private:
  float m_maxDuration = -1.0f;
};
