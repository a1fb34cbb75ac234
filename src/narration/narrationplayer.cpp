/*
 * Holds the player's construction, its teardown and its small controls for pause, speed, volume
 * and fast forward. Most controls first log their call, even when they then change nothing.
 * Pausing changes the atomic state first, then the sound, then tells the room.
 */
#include "narration/narrationplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "audio/audioplayer.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer_members.h"
#include "vfframework/vffilesystem/filesystem.h"

NarrationPlayer::NarrationPlayer(Core* core)
    : m_core(core),
      m_members(std::make_unique<NarrationPlayerMembers>()),
      m_audioPlayer(std::make_unique<AudioPlayer>(core)),
      m_audioBuffer(std::make_unique<std::uint8_t[]>(k_audioBufferBytes)) {}

NarrationPlayer::~NarrationPlayer() {
  // The copy of the audio track that playback made is the player's alone;
  // a paused narration keeps it for the host to resume from.
  if (GetState() == Playing && m_audioPlayer != nullptr && m_audioPlayer->IsOpen()) {
    m_audioPlayer->Close();
    DeleteAudioCopy();
  }
}

void NarrationPlayer::SendNarrationState(std::uint8_t state) const {
  if (MultiplayerClient* client = SessionHost::ClientOf(m_core)) client->UpdateNarrationState(state);
}

bool NarrationPlayer::PausePlaying() {
  m_calls.Add("PausePlaying");
  std::uint32_t playing = Playing;
  // Test and change are one atomic step, so only a playing narration can become paused and other
  // states stay untouched.
  if (!m_state.compare_exchange_strong(playing, Paused)) {
    Print(2, "Must be playing to pause. Not pausing.");
    return false;
  }
  if (m_audioPlayer != nullptr && m_audioPlayer->IsPlaying()) m_audioPlayer->Pause();
  SendNarrationState(Paused);
  return true;
}

void NarrationPlayer::ChangePlaybackSpeed(bool faster) {
  m_calls.Add(faster ? "ChangePlaybackSpeed(1)" : "ChangePlaybackSpeed(0)");
  const std::vector<float> speeds = GetPlaybackSpeeds();
  const int last = static_cast<int>(speeds.size()) - 1;
  // At index 0, slower gives -1, which clamps back to 0, so the next line returns with the speed
  // unchanged.
  const int next = std::clamp(m_playbackSpeedIndex + (faster ? 1 : -1), 0, last);
  if (next == m_playbackSpeedIndex) return;
  m_nextTimeMultiplier = speeds[static_cast<std::size_t>(next)];
  m_playbackSpeedIndex = next;
}

void NarrationPlayer::PerformVolumeCallback() {
  m_calls.Add("PerformVolumeCallback");
  if (m_volumeCallback) m_volumeCallback();
  if (m_menuVolumeCallback) m_menuVolumeCallback();
  // Set after the callbacks and whether or not any is installed, so both sliders still get redrawn
  // if a callback cleared a flag.
  m_shouldUpdateVolumeSlider = {true, true};
}

void NarrationPlayer::ResetAudioSource() {
  // Counts requests, including those made without an audio player.
  ++m_sourceResets;
  if (m_audioPlayer != nullptr) m_audioPlayer->ResetSource();
}

void NarrationPlayer::SetFastForwardPressed(bool pressed) {
  m_calls.Add(pressed ? "SetFastForwardPressed(1)" : "SetFastForwardPressed(0)");
  m_fastForwardPressed = pressed;
}
