#include "audio/audioscene.h"

#include <cmath>
#include <limits>

#include "configsettings/configmanager.h"
#include "misc/logging.h"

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
