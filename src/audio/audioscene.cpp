#include "audio/audioscene.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "audio/wavewriter.h"

#include "configsettings/configmanager.h"
#include "misc/logging.h"

void AudioScene::Update(float /*dt*/) {
  ShellTrace::Add("AudioScene::Update");
  std::array<std::int16_t, AudioDeviceSelector::k_captureSamples> block{};
  // Everything that has arrived, so that the microphone never runs ahead of
  // a slow frame.
  while (m_deviceSelector.ReadCaptureBlock(block.data())) {
    std::int64_t sum = 0;
    for (const std::int16_t sample : block) sum += std::abs(static_cast<std::int32_t>(sample));
    m_microphoneInputLevel = static_cast<std::int32_t>(sum / AudioDeviceSelector::k_captureSamples);
    if (m_voiceRecorder != nullptr && m_voiceRecorder->IsRecording())
      m_voiceRecorder->AddBuffer(block.data(), WaveWriter::k_blockBytes);
  }
}

void AudioScene::SetGlobalGain(float gain) {
  if (!std::isfinite(gain) || gain < 0.0f) {
    Print(1, "AudioScene::SetGlobalGain: gain %g is not a volume (0 or more); \"globalAudioGain\" stays %g.",
          static_cast<double>(gain), static_cast<double>(m_listenerGain));
    return;
  }
  m_listenerGain = gain;
  // The setter saves the configuration and calls its listener.
  ConfigManager::SetFloatVariable("globalAudioGain", gain);
}

void AudioScene::RestoreListenerGain() {
  const float stored = ConfigManager::GetFloatVariable("globalAudioGain");
  if (std::isfinite(stored) && stored >= 0.0f) m_listenerGain = stored;
}

void AudioScene::SetInputLevel(std::uint32_t level) {
  constexpr std::uint32_t k_largest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  m_microphoneInputLevel = static_cast<std::int32_t>(level < k_largest ? level : k_largest);
}
