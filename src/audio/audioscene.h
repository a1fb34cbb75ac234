#pragma once
// The engine's spatial sound stage. It owns the device selector (and with
// it the OpenAL context), captures the microphone in voice blocks of 1354
// samples and hands each to whoever needs it (the multiplayer client, the
// narration player while it redubs, the audio recorder, the WAV writer, the
// voice detector), plays the voices of up to 32 users from the shared world
// state through one spatial source each, plays the join, leave and command
// tones, and keeps the loudness of every user for the avatars' mouths.
// Frame thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "audio/audiodeviceselector.h"
#include "misc/vfexport.h"

class Core;
class SileroVAD;
class StreamingSource;
class AudioSceneProbe;

// Stores `value` as the float setting `name`, saves the configuration and
// tells its listener.
VOXMIRA_API void SetConfigVariableAndSave(const char* name, float value);

class VOXMIRA_API AudioScene {
 public:
  static constexpr int k_userSlots = 32;
  static constexpr int k_blockSamples = AudioDeviceSelector::k_captureSamples;
  static constexpr int k_blockBytes = k_blockSamples * 2;
  static constexpr int k_toneSampleRate = 12000;

  // One voice block as the world state stores it for every user slot.
  struct AudioBuffer {
    std::int16_t buffer[k_blockSamples] = {};
    // The capturing scene's running time when the block was captured.
    double timestamp = 0.0;
  };

  // Null devices are AlcDevices::Default().
  explicit AudioScene(Core* core, std::shared_ptr<AlcDevices> devices = nullptr);
  ~AudioScene();
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;

  void Update(float dt);
  // At the point with "useSpatialAudio", else at the origin.
  void SetListenerPosition(glm::vec3 position);
  void SetListenerOrientation(glm::vec3 forward, glm::vec3 up);

  // The gain of everything the user hears (the listener's AL_GAIN). Setting
  // it also stores it as "globalAudioGain", saves that and tells the
  // configuration's listener. A gain that is not a number, or below 0, is
  // refused with a warning: it would stay in the configuration and silence
  // or break the output at every start.
  void SetGlobalGain(float gain);
  // The listener's AL_GAIN as OpenAL holds it.
  float GetGlobalGain() const;
  // The gain last set or restored (also without an output context).
  float GetListenerGain() const { return m_listenerGain; }
  // The listener gain again from the stored "globalAudioGain" (a new
  // output device starts from it).
  void RestoreListenerGain();

  // Slots 0 to 31; others are refused with a warning (gain 0, amplitude 0).
  void SetUserGain(int slot, float gain);
  float GetUserGain(int slot) const;
  int GetUserAmplitude(int slot) const;

  // The mean absolute sample value of the last captured block; 0 without a
  // microphone.
  int GetCaptureAmplitude() const { return m_captureAmplitude; }
  const std::int32_t* GetCaptureAmplitudePtr() const { return &m_captureAmplitude; }
  // The same level under the name the meters use.
  int GetMicrophoneLevel() const { return m_captureAmplitude; }
  bool GetIsVoiceDetected() const;
  AudioDeviceSelector* GetDeviceSelector() const { return m_deviceSelector.get(); }
  SileroVAD* GetVoiceDetector() const { return m_detector.get(); }

  void QueueCommandTone();
  // The leave tone (true) or the join tone (false).
  void QueueTone(bool leaving);

  // The tones' samples at 12000 Hz, mono.
  static std::vector<std::int16_t> MakeCommandTone();
  static std::vector<std::int16_t> MakeJoinTone();
  static std::vector<std::int16_t> MakeLeaveTone();

  // Test-only (landed tests use them): a capture level and a detected
  // voice as if the microphone had given them, until the next capture.
  void SetInputLevel(std::uint32_t level);
  void SetIsVoiceDetected(bool detected) { m_voiceForced = detected; }

  double GetRunningTime() const { return m_runningTime; }
  const StreamingSource* GetUserSource(int slot) const;
  const StreamingSource* GetToneSource() const { return m_toneSource.get(); }

 private:
  friend class AudioSceneProbe;

  void RebuildSources();
  void Capture(bool narrating);
  void RouteBlock(bool narrating);
  void UpdateSlots(bool narrating);
  void PlaceToneAt(int slot);
  static bool ValidSlot(int slot, const char* operation);

  Core* m_core;
  double m_runningTime = 0.0;
  std::shared_ptr<AudioDeviceSelector> m_deviceSelector;
  std::unique_ptr<AudioBuffer> m_captureBlock;
  std::array<std::unique_ptr<StreamingSource>, k_userSlots> m_userSources;
  std::unique_ptr<StreamingSource> m_toneSource;
  std::array<std::int32_t, k_userSlots> m_userAmplitudes{};
  std::array<double, k_userSlots> m_lastTimestamps{};
  std::int32_t m_captureAmplitude = 0;
  std::uint32_t m_previousSlots = 0;
  bool m_connected = false;
  std::unique_ptr<SileroVAD> m_detector;

  float m_listenerGain = 1.0f;
  bool m_voiceForced = false;
  // Where each slot's head last was (the leave tone's place), and which
  // slots were warned of a head that is no pose.
  std::array<glm::vec3, k_userSlots> m_lastHeads{};
  std::array<glm::vec3, k_userSlots> m_lastDirections{};
  std::uint32_t m_badHeadWarned = 0;
  // The world state's voice block being played, reused.
  std::unique_ptr<AudioBuffer> m_voiceBlock;
  std::vector<std::int16_t> m_commandTone;
  std::vector<std::int16_t> m_joinTone;
  std::vector<std::int16_t> m_leaveTone;
};
