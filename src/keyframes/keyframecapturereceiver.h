#pragma once
// Where a key-frame video's frames go: until the encoder exists, what the
// video was set up with and how many frames arrived. It never finishes by
// itself; the capture ends when another sink replaces it.
#include <string>
#include <utility>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class Core;

class KeyFrameCaptureReceiver : public CaptureReciever {
 public:
  KeyFrameCaptureReceiver(std::string path, glm::vec2 frameSize, int sampleRate, int endTime, Core* core)
      : m_path(std::move(path)), m_frameSize(frameSize), m_sampleRate(sampleRate), m_endTime(endTime), m_core(core) {}
  const std::string& GetPath() const { return m_path; }
  glm::vec2 GetFrameSize() const { return m_frameSize; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetEndTime() const { return m_endTime; }
  Core* GetCore() const { return m_core; }

  // Rounded: a size computed from an aspect ratio may miss a whole pixel by
  // a rounding error.
  glm::ivec2 GetSize() const override { return glm::ivec2(glm::round(m_frameSize)); }
  // A video has no alpha.
  bool IsAlphaNeeded() const override { return false; }
  void PushFrame(const Raster& /*frame*/) override { ++m_framesReceived; }
  bool IsDone() const override { return IsCutShort(); }
  int GetFramesReceived() const { return m_framesReceived; }

 private:
  std::string m_path;
  glm::vec2 m_frameSize;
  int m_sampleRate;
  int m_endTime;
  Core* m_core;
  int m_framesReceived = 0;
};
