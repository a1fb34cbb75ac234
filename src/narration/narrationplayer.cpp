#include "narration/narrationplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "misc/logging.h"

void NarrationPlayer::Play(const std::string& name) {
  m_calls.Add("Play(" + name + ")");
  m_playingName = name;
  m_elapsedSeconds.store(0.0f);
  m_playback.store(0.0f);
  m_state.store(k_playing);
}

void NarrationPlayer::PausePlaying() {
  m_calls.Add("PausePlaying");
  int playing = k_playing;
  m_state.compare_exchange_strong(playing, k_paused);
}

void NarrationPlayer::ResumePlaying() {
  m_calls.Add("ResumePlaying");
  int paused = k_paused;
  m_state.compare_exchange_strong(paused, k_playing);
}

void NarrationPlayer::Seek(float seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "Seek(%g)", static_cast<double>(seconds));
  m_calls.Add(text);
  if (!std::isfinite(seconds)) return;
  // A duration nobody set does not hold the play head at zero.
  const float end = m_playingDuration > 0.0f ? m_playingDuration : seconds;
  m_elapsedSeconds.store(std::clamp(seconds, 0.0f, std::max(end, 0.0f)));
}

bool NarrationPlayer::StopPlaying() {
  m_calls.Add("StopPlaying");
  const int state = m_state.load();
  if (state != k_playing && state != k_paused) {
    Print(2, "NarrationPlayer is in wrong state to stop playing.");
    return false;
  }
  m_playingName.clear();
  m_elapsedSeconds.store(0.0f);
  m_playback.store(0.0f);
  m_state.store(k_idle);
  return true;
}

bool NarrationPlayer::StopRecording() {
  m_calls.Add("StopRecording");
  if (m_state.load() != k_recording) {
    Print(2, "NarrationPlayer is in wrong state to stop recording.");
    return false;
  }
  m_state.store(k_idle);
  return true;
}

void NarrationPlayer::ChangePlaybackSpeed(bool faster) { m_calls.Add(faster ? "ChangePlaybackSpeed(1)" : "ChangePlaybackSpeed(0)"); }

void NarrationPlayer::PerformVolumeCallback() {
  m_calls.Add("PerformVolumeCallback");
  if (m_volumeCallback) m_volumeCallback();
  if (m_menuVolumeCallback) m_menuVolumeCallback();
  m_refreshMenuVolumeSlider = true;
  m_refreshPodiumVolumeSlider = true;
}

std::string NarrationPlayer::GetTimeStampFilename() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof(name), "Narration_%Y-%m-%d_%H-%M-%S", &local);
  return name;
}

void NarrationPlayer::SetNextTimeMultiplier(float factor) {
  char text[48];
  std::snprintf(text, sizeof(text), "SetNextTimeMultiplier(%g)", static_cast<double>(factor));
  m_calls.Add(text);
  m_nextTimeMultiplier = factor;
}

void NarrationPlayer::SetFastForwardPressed(bool pressed) {
  m_calls.Add(pressed ? "SetFastForwardPressed(1)" : "SetFastForwardPressed(0)");
  m_fastForwardPressed = pressed;
}
