#pragma once
// The audio scene as far as the shell asks of it today.
#include <array>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"

class Core;

class AudioScene {
 public:
  explicit AudioScene(Core* core) : m_core(core) {
    ShellTrace::Add("AudioScene");
  }
  ~AudioScene() {
    ShellTrace::Add("~AudioScene");
  }
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("AudioScene::Update"); }
  void SetListenerPosition(glm::vec3 /*position*/) { ShellTrace::Add("AudioScene::SetListenerPosition"); }
  void SetListenerOrientation(glm::vec3 /*direction*/, glm::vec3 /*up*/) { ShellTrace::Add("AudioScene::SetListenerOrientation"); }
  void SetUserGain(int user, float gain) { ShellTrace::AddFormat("AudioScene::SetUserGain(%d,%g)", user, gain); }
  Core* GetCore() const { return m_core; }

  // The microphone as the head-up display reads it: the input level, the
  // input device's name and the amplitude data the avatar preview animates
  // with. Set from outside until audio capture exists.
  std::int32_t m_microphoneInputLevel = 0;
  std::string m_inputDeviceName;
  std::int32_t m_amplitudeData = 0;
  // Each remote user's voice amplitude (0 to 8192 is speech); 0 outside
  // the 32 slots.
  float GetUserAmplitude(int user) const {
    return user >= 0 && user < static_cast<int>(m_userAmplitudes.size()) ? m_userAmplitudes[static_cast<std::size_t>(user)] : 0.0f;
  }
  std::array<float, 32> m_userAmplitudes{};

 private:
  Core* m_core;
};
