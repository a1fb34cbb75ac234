#pragma once
// Where a key-frame video's frames go: until the encoder exists, what the
// video was set up with.
#include <string>
#include <utility>

#include <glm/vec2.hpp>

class Core;

class KeyFrameCaptureReceiver {
 public:
  KeyFrameCaptureReceiver(std::string path, glm::vec2 frameSize, int sampleRate, int endTime, Core* core)
      : m_path(std::move(path)), m_frameSize(frameSize), m_sampleRate(sampleRate), m_endTime(endTime), m_core(core) {}
  const std::string& GetPath() const { return m_path; }
  glm::vec2 GetFrameSize() const { return m_frameSize; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetEndTime() const { return m_endTime; }
  Core* GetCore() const { return m_core; }

 private:
  std::string m_path;
  glm::vec2 m_frameSize;
  int m_sampleRate;
  int m_endTime;
  Core* m_core;
};
