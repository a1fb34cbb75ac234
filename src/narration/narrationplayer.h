#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The narration player as far as the streaming code and the menus ask of it
// today: its play state, set from outside or moved by the playback calls,
// which are recorded in order. Until narration playback exists nothing is
// played: the name, duration and seek picture are what a test gives it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "narration/narrationpackets.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class VOXMIRA_API NarrationPlayer {
 public:
  NarrationPlayer() = default;
  // Copies one packet item, applying it to `state` (narration/narrationpackets.h).
  static bool CopyStatePacket(VF::FileHandle& source, VF::FileHandle& target, std::size_t offset,
                              StateSync::WorldState* state) {
    return NarrationPackets::CopyStatePacket(source, target, offset, state);
  }
  explicit NarrationPlayer(Core* core) : m_core(core) {}
  Core* GetCore() const { return m_core; }
  // Binds the player to the project's database (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("NarrationPlayer::InjectDB"); }
  // Recorded with its time step: a video capture moves the narration by
  // exactly the time of its next frame.
  void Update(float dt) {
    ShellTrace::Add("NarrationPlayer::Update");
    m_updates.Add(dt);
  }
  const std::vector<float>& GetUpdates() const { return m_updates.Entries(); }
  void ClearUpdates() { m_updates.Clear(); }
  // The narrator's recorded viewpoint has been put in place; set from
  // outside until narration playback exists.
  bool GetHasAppliedViewerPosition() const { return m_appliedViewerPosition.load(); }
  void SetHasAppliedViewerPosition(bool applied) { m_appliedViewerPosition.store(applied); }
  // True while a narration puts a recorded state back into the world state.
  bool GetIsRestoringState() const { return m_restoringState.load(); }
  void SetIsRestoringState(bool restoring) { m_restoringState.store(restoring); }

  static constexpr int k_idle = 0;
  static constexpr int k_recording = 1;
  static constexpr int k_playing = 2;
  static constexpr int k_paused = 3;
  // A finished recording waits to be saved or deleted.
  static constexpr int k_awaitingSave = 4;
  // 1 recording, 2 playing, 3 paused; other values are idle states.
  int GetState() const { return m_state.load(); }
  void SetState(int state) { m_state.store(state); }
  // Seconds since the recording or playback began; set from outside until
  // narration recording exists.
  float GetElapsedSeconds() const { return m_elapsedSeconds.load(); }
  void SetElapsedSeconds(float seconds) { m_elapsedSeconds.store(seconds); }
  // How far the playing narration is, 0 to 1.
  float GetPlaybackPercentage() const { return m_playback.load(); }
  void SetPlaybackPercentage(float fraction) { m_playback.store(fraction); }
  // A narration told from a viewer's place instead of the narrator's eyes.
  bool GetIsThirdPerson() const { return m_thirdPerson.load(); }
  void SetIsThirdPerson(bool thirdPerson) { m_thirdPerson.store(thirdPerson); }
  // Whether the menus and the narrator's interface stay out of the picture.
  bool InterfacesShouldHide() const { return m_hideInterfaces.load(); }
  void SetInterfacesShouldHide(bool hide) { m_hideInterfaces.store(hide); }

  // ---- Playback, driven by the menus (frame thread only) --------------
  // Starts `name` from its beginning.
  void Play(const std::string& name);
  // Playing to paused and back; from any other state nothing changes.
  void PausePlaying();
  void ResumePlaying();
  // Moves the play head; kept within the narration, a time that is not a
  // number is ignored.
  void Seek(float seconds);
  // Stops the narration that plays or is paused and goes idle; with none,
  // logs why and answers false.
  bool StopPlaying();
  // Stand-in until narration recording lands: ends a recording (state 1)
  // and goes idle; in any other state logs why and answers false.
  bool StopRecording();
  // Stand-in until narration recording lands: asks for a recording named
  // `name` after the countdown; recorded, nothing starts.
  void RecordWithCountdown(const std::string& name) { m_calls.Add("RecordWithCountdown(" + name + ")"); }
  // A file name from the local time, as "Narration_YYYY-MM-DD_HH-MM-SS".
  std::string GetTimeStampFilename() const;
  // The playback speed factor of the next time step, and whether fast
  // forward is held; both recorded.
  void SetNextTimeMultiplier(float factor);
  float GetNextTimeMultiplier() const { return m_nextTimeMultiplier; }
  void SetFastForwardPressed(bool pressed);
  bool GetFastForwardPressed() const { return m_fastForwardPressed; }
  // One step faster or slower; the steps belong to the playback code, so
  // the speed stays what SetPlaybackSpeed gave until it exists.
  void ChangePlaybackSpeed(bool faster);
  float GetPlaybackSpeed() const { return m_playbackSpeed; }
  void SetPlaybackSpeed(float speed) { m_playbackSpeed = speed; }

  // Empty while idle.
  const std::string& GetPlayingNarrationName() const { return m_playingName; }
  float GetPlayingNarrationDuration() const { return m_playingDuration; }
  void SetPlayingNarrationDuration(float seconds) { m_playingDuration = seconds; }
  // A picture of the recording at a time: the one a test set, whatever the
  // time.
  Raster GetSeekThumbnail(float /*seconds*/) const { return m_seekThumbnail; }
  void SetSeekThumbnail(const Raster& picture) { m_seekThumbnail = picture; }

  // A change of the audio volume: the host's callback, then the menus'
  // (the menu machine installs what rebinds its settings menu), and both
  // volume sliders are marked for a refresh.
  void PerformVolumeCallback();
  void SetVolumeCallback(std::function<void()> callback) { m_volumeCallback = std::move(callback); }
  void SetMenuVolumeCallback(std::function<void()> callback) { m_menuVolumeCallback = std::move(callback); }
  // The settings menu's and the viewer podium's volume slider; whoever
  // redraws a slider clears its flag.
  bool GetShouldRefreshMenuVolumeSlider() const { return m_refreshMenuVolumeSlider; }
  void SetShouldRefreshMenuVolumeSlider(bool refresh) { m_refreshMenuVolumeSlider = refresh; }
  bool GetShouldRefreshPodiumVolumeSlider() const { return m_refreshPodiumVolumeSlider; }
  void SetShouldRefreshPodiumVolumeSlider(bool refresh) { m_refreshPodiumVolumeSlider = refresh; }

  // Stand-in until narration recording lands: a recording asks for the
  // supplemental files it shows; the non-empty names are recorded.
  void RequireSupplementalFile(const std::string& name) {
    if (!name.empty()) m_requiredFiles.Add(name);
  }
  const std::vector<std::string>& GetRequiredSupplementalFiles() const { return m_requiredFiles.Entries(); }

  // The playback calls in order, with their arguments: "Play(name)",
  // "Seek(1.5)", "StopPlaying", ...
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }

  // ---- The microphone while redubbing (the audio scene feeds it) -------
  // Set from outside until narration playback exists.
  bool GetIsRedubbingAudio() const { return m_redubbing; }
  void SetIsRedubbingAudio(bool redubbing) { m_redubbing = redubbing; }
  int GetNarrationFormatVersion() const { return m_formatVersion; }
  void SetNarrationFormatVersion(int version) { m_formatVersion = version; }
  // One microphone block (at most 2708 bytes kept) and its time; recorded.
  struct AudioBufferCall {
    std::vector<std::uint8_t> bytes;
    double time = 0.0;
  };
  void UpdateAudioBuffer(const void* data, std::uint32_t bytes, double time) {
    AudioBufferCall call;
    if (data != nullptr) {
      const auto* begin = static_cast<const std::uint8_t*>(data);
      call.bytes.assign(begin, begin + std::min<std::uint32_t>(bytes, 2708u));
    }
    call.time = time;
    m_audioBuffers.Add(std::move(call));
  }
  const std::vector<AudioBufferCall>& GetAudioBufferCalls() const { return m_audioBuffers.Entries(); }
  // Recreates the player's OpenAL source (a new output device); counted.
  void ResetAudioSource() { ++m_sourceResets; }
  int GetAudioSourceResetCount() const { return m_sourceResets; }

 private:
  Core* m_core = nullptr;
  std::atomic<bool> m_restoringState{false};
  std::atomic<int> m_state{k_idle};
  std::atomic<float> m_elapsedSeconds{0.0f};
  std::atomic<float> m_playback{0.0f};
  std::atomic<bool> m_thirdPerson{false};
  std::atomic<bool> m_hideInterfaces{false};
  std::atomic<bool> m_appliedViewerPosition{false};
  BoundedRecord<float> m_updates;
  bool m_redubbing = false;
  int m_formatVersion = 1;
  BoundedRecord<AudioBufferCall> m_audioBuffers;
  int m_sourceResets = 0;

  std::string m_playingName;
  float m_playingDuration = 0.0f;
  float m_playbackSpeed = 1.0f;
  float m_nextTimeMultiplier = 1.0f;
  bool m_fastForwardPressed = false;
  Raster m_seekThumbnail;
  std::function<void()> m_volumeCallback;
  std::function<void()> m_menuVolumeCallback;
  bool m_refreshMenuVolumeSlider = false;
  bool m_refreshPodiumVolumeSlider = false;
  BoundedRecord<std::string> m_calls;
  BoundedRecord<std::string> m_requiredFiles{256};
};
