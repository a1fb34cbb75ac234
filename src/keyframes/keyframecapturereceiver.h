#pragma once
// Stand-in: "MP4 capture encoder" (the key-frame capture receiver) will replace it.
// Where a video's frames go until the encoder exists: what the video was
// set up with, how many pictures and sound bytes arrived, and a frame clock
// at "captureFrameRate" that ends the video once its end time (ms) has
// passed; an end time of 0 ends it at the manager's next check.
#include <string>
#include <utility>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/raster/raster.h"

class Core;

class KeyFrameCaptureReceiver : public CaptureReciever {
 public:
  KeyFrameCaptureReceiver(std::string path, glm::vec2 frameSize, int sampleRate, int endTime, Core* core)
      : m_path(std::move(path)), m_frameSize(frameSize), m_sampleRate(sampleRate), m_endTime(endTime), m_core(core) {
    const int rate = ConfigManager::GetIntVariable("captureFrameRate");
    m_frameRate = rate > 0 ? rate : 30;
  }
  const std::string& GetPath() const { return m_path; }
  glm::vec2 GetFrameSize() const { return m_frameSize; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetEndTime() const { return m_endTime; }
  Core* GetCore() const { return m_core; }

  void Update(float /*dt*/) override {}
  // Rounded: a size computed from an aspect ratio may miss a whole pixel by
  // a rounding error.
  glm::ivec2 GetSize() override { return glm::ivec2(glm::round(m_frameSize)); }
  // A video has no alpha.
  bool IsAlphaNeeded() override { return false; }
  void PushFrame(Raster /*frame*/) override { ++m_framesReceived; }
  void PushAudioBuffer(const char* /*data*/, int bytes) override {
    if (bytes > 0) m_audioBytes += bytes;
  }
  bool IsFrameNeeded() override { return true; }
  bool IsOffscreen() override { return true; }
  bool IsDone() override {
    return m_endTime <= 0 || static_cast<double>(m_framesReceived) * 1000.0 / m_frameRate > m_endTime;
  }
  float GetNextFrameTime() override { return static_cast<float>(m_framesReceived) / static_cast<float>(m_frameRate); }
  void SetEndTime(int milliseconds) override { m_endTime = milliseconds; }
  std::string GetFilePath() override { return m_path; }
  int GetFramesReceived() const { return m_framesReceived; }
  long long GetAudioBytesReceived() const { return m_audioBytes; }

 private:
  std::string m_path;
  glm::vec2 m_frameSize;
  int m_sampleRate;
  int m_endTime;
  Core* m_core;
  int m_frameRate = 30;
  int m_framesReceived = 0;
  long long m_audioBytes = 0;
};
