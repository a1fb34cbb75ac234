#pragma once
// The audio scene as far as the shell and the menus ask of it today.
#include <array>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "audio/audiodeviceselector.h"
#include "misc/coretrace.h"
#include "misc/vfexport.h"

class Core;
class WaveWriter;

class VOXMIRA_API AudioScene {
 public:
  explicit AudioScene(Core* core) : m_core(core) {
    ShellTrace::Add("AudioScene");
  }
  ~AudioScene() {
    ShellTrace::Add("~AudioScene");
  }
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;

  // Takes the microphone's blocks that have arrived: the input level of
  // each, and each to the voice recorder while it records.
  void Update(float dt);
  // The recorder of spoken commands that captured blocks go to (Core's; null
  // for none).
  void SetVoiceRecorder(WaveWriter* recorder) { m_voiceRecorder = recorder; }
  void SetListenerPosition(glm::vec3 /*position*/) { ShellTrace::Add("AudioScene::SetListenerPosition"); }
  void SetListenerOrientation(glm::vec3 /*direction*/, glm::vec3 /*up*/) { ShellTrace::Add("AudioScene::SetListenerOrientation"); }
  void SetUserGain(int user, float gain) { ShellTrace::AddFormat("AudioScene::SetUserGain(%d,%g)", user, gain); }
  Core* GetCore() const { return m_core; }

  // The gain of everything the user hears. Setting it also stores it as
  // "globalAudioGain" in the user's configuration, saves that and tells the
  // configuration's listener. A gain that is not a number, or below 0, is
  // refused with a warning: it would stay in the configuration and silence
  // or break the output at every start.
  void SetGlobalGain(float gain);
  float GetListenerGain() const { return m_listenerGain; }
  // The listener gain again from the stored "globalAudioGain" (a new
  // output device starts from it).
  void RestoreListenerGain();
  // A short generated tone (1 is the speaker test's); recorded until the
  // audio output exists.
  void QueueTone(int tone) { ShellTrace::AddFormat("AudioScene::QueueTone(%d)", tone); }
  // The tone that marks the start of a voice command; recorded until the
  // audio output exists.
  void QueueCommandTone() { ShellTrace::Add("AudioScene::QueueCommandTone"); }
  // Whether speech is heard on the microphone. Set from outside until the
  // voice detector exists (audio and voice commands replace it).
  bool GetIsVoiceDetected() const { return m_isVoiceDetected; }
  void SetIsVoiceDetected(bool detected) { m_isVoiceDetected = detected; }
  // The mean absolute sample value of the last captured microphone block;
  // 0 when nothing is captured. The same level the head-up display reads.
  std::uint32_t GetInputLevel() const {
    return m_microphoneInputLevel > 0 ? static_cast<std::uint32_t>(m_microphoneInputLevel) : 0u;
  }
  void SetInputLevel(std::uint32_t level);
  AudioDeviceSelector* GetDeviceSelector() { return &m_deviceSelector; }

  // The microphone as the head-up display reads it: the input level, the
  // input device's name and the amplitude data the avatar preview animates
  // with. Each captured block sets the level; with no microphone it
  // stays as it was set from outside.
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
  WaveWriter* m_voiceRecorder = nullptr;
  float m_listenerGain = 1.0f;
  bool m_isVoiceDetected = false;
  AudioDeviceSelector m_deviceSelector{this};
};
