#pragma once
// Test access to the audio scene's per-user loudness, which only the world
// state's voices set, and to the microphone's level.
#include <cstdint>

#include "audio/audioscene.h"

class AudioSceneProbe {
 public:
  static void SetUserAmplitude(AudioScene& scene, int slot, std::int32_t amplitude) {
    scene.m_userAmplitudes[static_cast<std::size_t>(slot)] = amplitude;
  }
  // The microphone's level, as a captured block leaves it.
  static void SetCaptureAmplitude(AudioScene& scene, std::int32_t amplitude) { scene.m_captureAmplitude = amplitude; }
};
