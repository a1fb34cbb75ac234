#pragma once
// The narration player: records, plays, converts and edits narrations. Core
// owns exactly one; everything runs on the frame thread, except the state,
// the clock and the restoring flag, which the streaming code reads from its
// own threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "narration/narrationpackets.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace ProjectIO {
class DBAccessor;
}
class AudioPlayer;
class CSharpCallback;
class Core;
class MultiplayerClient;
class NarrationFile;
class NarrationPlayerProbe;
struct PresentationFileNarration;
struct NarrationPlayerMembers;

class VOXMIRA_API NarrationPlayer {
 public:
  enum State : std::uint32_t { Idle = 0, Recording = 1, Playing = 2, Paused = 3, AwaitingSaveAnswer = 4 };
  static constexpr int k_idle = Idle;
  static constexpr int k_recording = Recording;
  static constexpr int k_playing = Playing;
  static constexpr int k_paused = Paused;
  static constexpr int k_awaitingSaveAnswer = AwaitingSaveAnswer;
  // The latest microphone buffer: 1354 16-bit samples.
  static constexpr std::size_t k_audioBufferBytes = 2708;

  // Creates the audio player; the host sets the callbacks later.
  explicit NarrationPlayer(Core* core);
  NarrationPlayer() : NarrationPlayer(nullptr) {}
  // While a narration plays with its audio open, closes the audio and
  // deletes the temporary "<name>.audio" copy in the music folder; a
  // paused narration keeps its copy.
  ~NarrationPlayer();
  NarrationPlayer(const NarrationPlayer&) = delete;
  NarrationPlayer& operator=(const NarrationPlayer&) = delete;

  // The time of the last record of a packet stream: what playback, seeking
  // and presentations take as the narration's length, since the stored
  // whole-second duration is only the recorder's measure. The stream's
  // position is kept. A handle without a stream logs "Invalid narration
  // file" and gives -1; a stream without records gives 0; a record whose
  // length runs past the end ends the walk there.
  static float GetTrueRecordingDuration(const VF::FileHandle& recording);
  // The playing narration's duration for its own name, else the true
  // duration of the library narration `name` (0 when it cannot be read).
  float GetTrueRecordingDuration(const std::string& name);
  // The local time as "%Y-%m-%d_%H-%M-%S", for names of recordings.
  static std::string GetTimeStampFilename();
  // The playback speeds the speed buttons step through; index 2 is normal.
  static std::vector<float> GetPlaybackSpeeds();
  // The first thumbnail whose time is not below `seconds`; an empty raster
  // when every thumbnail lies before it.
  static Raster FirstSeekThumbnailFrom(const std::map<double, Raster>& thumbnails, float seconds);
  // Copies one packet item, applying it to `state` (narration/narrationpackets.h).
  static bool CopyStatePacket(VF::FileHandle& source, VF::FileHandle& target, std::size_t offset,
                              StateSync::WorldState* state) {
    return NarrationPackets::CopyStatePacket(source, target, offset, state);
  }
  // The serialised sizes the narration writer gives.
  static int GetSerializedSize(const std::vector<std::string>& list);
  static int GetSerializedSize(const std::string& text);

  Core* GetCore() const { return m_core; }

  // The library narration "<name>.vxn", its recording rewound; an empty
  // narration (logged) when the library has no such file or it cannot be
  // opened or read.
  NarrationFile ReadNarrationFile(const std::string& name) const;
  std::vector<std::string> GetRecordingNames() const;
  std::vector<std::string> GetRecordingRequiredProjects(const std::string& name) const;
  std::vector<std::string> GetRecordingRequiredSupplementalFiles(const std::string& name) const;
  int GetRecordingDurationInt(const std::string& name) const;

  // Keeps the project's database accessor (a shared handle).
  void InjectDB(const ProjectIO::DBAccessor& database);
  const ProjectIO::DBAccessor& GetCurrentDBAccessor() const;

  // The frame step: the countdown, the room's narration state, playback
  // (the clock, its packets, the sound, the viewer placed once), the
  // recording, the spin, the menus. Recorded with its time step: a video
  // capture moves the narration by exactly the time of its next frame.
  void Update(float dt);
  // Applies every record of the stream whose time has come (or relays it
  // to the server as a connected user) and leaves the stream before the
  // first record still to come.
  void ApplyDuePackets();

  // 1 recording, 2 playing, 3 paused, 4 awaiting the save answer, 0 idle.
  int GetState() const { return static_cast<int>(m_state.load()); }
  // Seconds since the recording or playback began.
  double GetElapsedSeconds() const { return m_elapsedSeconds.load(); }
  // How far the record stream is read, 0 to 1; 0 for an empty stream.
  float GetPlaybackPercentage() const;
  // The record stream's path: the name of the recording being made.
  std::string GetCurrentRecordingName() const;
  // The narrator's recorded viewpoint has been put in place.
  bool GetHasAppliedViewerPosition() const { return m_hasAppliedViewerPosition.load(); }
  // A narration told from a viewer's place instead of the narrator's eyes.
  bool GetIsThirdPerson() const { return m_isThirdPerson.load(); }
  const std::array<float, 3>& GetLastViewerPosition() const { return m_lastViewerPosition; }
  // True while a narration puts a recorded state back into the world state.
  bool GetIsRestoringState() const { return m_isRestoringState.load(); }
  void SetIsRestoringState(bool restoring) { m_isRestoringState.store(restoring); }
  // While a recording starts: the menus and the narrator's interface stay
  // out of its first pictures.
  bool InterfacesShouldHide() const { return GetState() == Recording && m_recordFramesCountdown > 0; }
  // Host hints, (menus, podium) or (desktop, VR).
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  std::pair<bool, bool> GetHidePrompt() const { return m_hidePrompt; }
  std::pair<bool, bool> GetShouldUpdateVolumeSlider() const { return m_shouldUpdateVolumeSlider; }
  const std::string& GetNameHighlightedInToolMenus() const { return m_nameHighlightedInToolMenus; }
  float GetNextTimeMultiplier() const { return m_nextTimeMultiplier; }
  // The speed factor of the next time step and whether fast forward is held,
  // as the podium's fast-forward button sets them; both recorded.
  void SetNextTimeMultiplier(float factor);
  void SetFastForwardPressed(bool pressed);
  bool GetFastForwardPressed() const { return m_fastForwardPressed; }

  // ---- Playback, driven by the menus (frame thread only) --------------
  // Starts the library narration `name` from its beginning, stopping one
  // that plays or is paused; refused while recording or when it cannot be
  // read (each with a line).
  bool Play(const std::string& name);
  // Plays a narration of a presentation; refused while recording.
  bool PlayPresentation(const PresentationFileNarration& narration);
  // Records what is shown from the next off-screen render on into an MP4
  // file in the Videos folder named after the playing narration, with its
  // sound; the video ends with the narration (outside a presentation).
  void RecordVideo();
  // Plays `name` only until its recorded view is in place: the room, the
  // projects' names, the tools and the drone view it ends in.
  bool RestoreState(const std::string& name);
  // Playing to paused, with the room told (3). Outside playing, logs "Must
  // be playing to pause. Not pausing." and answers false.
  bool PausePlaying();
  bool ResumePlaying();
  // Moves a playing or paused narration to `seconds` (below 0 or not a
  // number: 0) from the nearest earlier snapshot of its seek index, replaying
  // only the records after it; the sound and the subtitles follow. At or
  // past the end the narration stops (true). Refused, with a line, outside
  // playing and paused and for narrations of format 2 and older.
  bool Seek(double seconds);
  // Stops the narration that plays or is paused, deletes its audio copy and
  // goes idle; with none, logs why and answers false.
  bool StopPlaying();
  // Where the playing narration's audio track is copied to for the audio
  // player: a name of the player's own in the music folder, empty while
  // nothing plays.
  const std::string& GetPlayingAudioCopy() const { return m_playingAudioCopy; }

  // The host's callbacks; each is only stored, and an unset one is skipped.
  void SetNarrationPlayCallback(CSharpCallback* callback) { m_narrationPlayCallback = callback; }
  void SetNarrationPlayingCallback(CSharpCallback* callback) { m_narrationPlayingCallback = callback; }
  void SetNarrationStopCallback(CSharpCallback* callback) { m_narrationStopCallback = callback; }
  void SetPlaybackSpeedCallback(CSharpCallback* callback) { m_playbackSpeedCallback = callback; }
  void PerformPlaybackSpeedCallback();
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  void SetHidePrompt(std::pair<bool, bool> hide) { m_hidePrompt = hide; }
  void SetShouldUpdateVolumeSlider(bool menu, bool podium) { m_shouldUpdateVolumeSlider = {menu, podium}; }
  void SetNameHighlightedInToolMenus(const std::string& name) { m_nameHighlightedInToolMenus = name; }
  // Test-only: the opacities the fade between presentation items gave the
  // HUD's overlay, in order.
  const std::vector<float>& GetFadeOpacities() const { return m_fadeOpacities.Entries(); }
  // ---- Recording ---------------------------------------------------------
  // Starts a countdown of 3 s, after which the recording named `name`
  // starts; ignored while a countdown runs. The name becomes a file name
  // (the voice in the music folder, the narration in the library): one that
  // is not a plain file name is refused with a line.
  void RecordWithCountdown(const std::string& name);
  // Run by Update when the countdown ends; only from idle.
  bool StartRecording();
  // Ends a recording (state 1) and asks whether to keep it; in any other
  // state logs why and answers false.
  bool StopRecording();
  // The prompt's answers. Saving writes the narration into the library and
  // only then deletes the voice's WAV and forgets the recording; a write
  // that fails keeps everything, says why and asks again.
  void AnswerSave();
  void AnswerCancel();
  bool SaveRecording();
  float GetCountdownSeconds() const { return m_countdownSeconds; }
  const std::string& GetCurrentRecordingNameGiven() const { return m_currentRecordingName; }
  int GetRecordingDurationSeconds() const { return m_recordingDurationSeconds; }
  const std::vector<std::string>& GetRecordingRequiredProjects() const { return m_recordingRequiredProjects; }
  // Forgets the recording in any state and goes idle (the room is told 0).
  void DiscardRecording();
  // One step along GetPlaybackSpeeds, faster or slower; at either end of the
  // list nothing changes. Recorded as "ChangePlaybackSpeed(1)" or "(0)".
  void ChangePlaybackSpeed(bool faster);
  int GetPlaybackSpeedIndex() const { return m_playbackSpeedIndex; }
  float GetPlaybackSpeed() const { return m_nextTimeMultiplier; }
  void ClearSubtitles();
  bool GetHasSubtitles() const { return m_hasSubtitles; }
  // Reads the playing presentation's transcription from the program-data
  // folder: a missing one leaves subtitles off silently, one that is no
  // JSON (or too large) leaves them off with a line.
  void LoadSubtitles();
  // The frame's subtitle step (while playing or paused, with "enableSubtitles"
  // on): shows on the HUD the line that covers the presentation's time.
  void UpdateSubtitles();

  // Empty while idle.
  const std::string& GetPlayingNarrationName() const { return m_playingNarrationName; }
  float GetPlayingNarrationDuration() const { return m_playingNarrationDuration; }
  int GetNarrationFormatVersion() const;
  // A copy of the playing narration's first seek thumbnail not before
  // `seconds`; empty when there is none.
  Raster GetSeekThumbnail(float seconds) const;
  // The loudness of the playing narration's audio copy, one value per 300
  // samples, with its duration in seconds.
  std::pair<float, std::vector<std::uint16_t>> GetFrameMagnitudesOfPlayingScene() const;
  // The audio player's rate; 12000 without one.
  int GetAudioSampleRate() const;

  // A change of the audio volume: the host's callback, then the menus'
  // (the menu machine installs what rebinds its settings menu), and both
  // volume sliders are marked for a refresh.
  void PerformVolumeCallback();
  void SetVolumeCallback(std::function<void()> callback) { m_volumeCallback = std::move(callback); }
  void SetMenuVolumeCallback(std::function<void()> callback) { m_menuVolumeCallback = std::move(callback); }
  // The settings menu's and the viewer podium's volume slider; whoever
  // redraws a slider clears its flag.
  bool GetShouldRefreshMenuVolumeSlider() const { return m_shouldUpdateVolumeSlider.first; }
  void SetShouldRefreshMenuVolumeSlider(bool refresh) { m_shouldUpdateVolumeSlider.first = refresh; }
  bool GetShouldRefreshPodiumVolumeSlider() const { return m_shouldUpdateVolumeSlider.second; }
  void SetShouldRefreshPodiumVolumeSlider(bool refresh) { m_shouldUpdateVolumeSlider.second = refresh; }

  // A recording asks for the supplemental files it shows; empty names are
  // ignored, each name is kept once, in sorted order.
  void RequireSupplementalFile(const std::string& name) {
    if (!name.empty()) m_requiredSupplementalFiles.insert(name);
  }
  const std::set<std::string>& GetRequiredSupplementalFiles() const { return m_requiredSupplementalFiles; }

  // ---- The narrator's constants and the audio track ---------------------
  // Rewrites the narrator's (user 0) avatar address and version and colour
  // in every record of `file` and in its snapshots; a record that grows or
  // shrinks moves the replay offsets of the snapshots after it. False, with
  // "Invalid narration file" and nothing changed, for a file without a
  // stream. Items of a type without a processor and what follows them in
  // their record are kept unchanged.
  // @throw std::runtime_error for a record or item cut short.
  static bool EditFileConstants(NarrationFile& file, bool editAvatar, bool editColor, const std::string& avatarUrl,
                                std::uint8_t avatarVersion, std::int32_t color);
  // The same edit on the library narration `name`, stored through the
  // library's update; a refused or failed edit stores nothing.
  void EditConstants(const std::string& name, bool editAvatar, bool editColor, const std::string& avatarUrl,
                     std::uint8_t avatarVersion, std::int32_t color);
  // The same edit on the playing narration; the player then continues at
  // its elapsed time in the edited stream. False when nothing plays or the
  // edit is refused.
  bool EditCurrentPlayingConstants(bool editAvatar, bool editColor, const std::string& avatarUrl,
                                   std::uint8_t avatarVersion, std::int32_t color);
  // Rewrites the narrator's loudness items of `stream` in place from the
  // loudness of `audioFile` (one value per 1354 samples): the value at
  // floor(rate * t) for a record at t, 0 past the file's end. Lengths do not
  // change; the stream's position is kept.
  // @throw std::runtime_error for a record or item cut short.
  static void UpdateAudioMeans(VF::FileHandle& stream, const std::string& audioFile);
  // Writes the audio track of the library narration `name` as
  // "<folder>/<name>.wav" (a RIFF track) or ".mp3"; refused for formats
  // below 4 and narrations without a stream (each with a line).
  void ExportAudioTrack(const std::string& name, const std::string& folder);

  // ---- Editing saved narrations (idle, or paused for the rest) ----------
  // Cuts the library narration `name` (format 4 on) to [start, end]
  // seconds, both clamped to the narration: records up to `end` are kept,
  // moved back by `start` and never below 0, with the audio cut to the same
  // span; thumbnails within a second of the span and snapshots within it
  // follow. Refused outside idle, while connected to a room, for bounds
  // that are no numbers and for an empty span (each with a line).
  void TrimNarration(const std::string& name, float start, float end);
  // While paused: keeps what has been applied so far, stores it under the
  // playing name with the elapsed whole seconds as its duration and stops.
  bool TrimRemaining();
  // Gives the library narration `name` (format 4 on) the bytes of
  // `audioFile` as its track and recomputes the narrator's loudness from it.
  void ReplaceAudioTrack(const std::string& name, const std::string& audioFile);
  // Plays `audioFile` in place of the playing narration's sound from the
  // elapsed time, the narrator's loudness (in memory) following it; false
  // when it cannot be opened.
  bool TemporarilyReplacePlayingAudio(const std::string& audioFile);
  // Back to the narration's own sound.
  bool RestoreOriginalPlayingAudio();
  // Mixes `audioFile` over the narration's sound (as long as the latter)
  // into "overlayed.wav" in the music folder and plays it; its path, or
  // empty when nothing could be mixed.
  std::string OverlayAudioTrackOnOpenNarration(const std::string& audioFile, float weight1 = 1.0f,
                                               float weight2 = 1.0f);
  // ---- Converting narrations of the old formats (below 5) -------------
  // Starts converting the library narration `name`: from then on each
  // frame's update replays one second of it (UpdateConversion) until the
  // stream ends and the version-5 narration is stored under the same name.
  // Refused while a presentation plays, while recording, for a narration
  // that cannot be read and for one already in the new format (each with a
  // line).
  void ConvertNarrationToNewFormat(const std::string& name);
  // Starts converting a narration of the presentation the presentation
  // manager converts; finished, the converted narration goes to the
  // manager's UpdateCurrentNarration. Refused while recording and for a
  // narration without a recording (a line each).
  void ConvertPresentationNarrationToNewFormat(PresentationFileNarration narration);
  void UpdateConversion();
  void FinishLibraryConversion();
  void FinishPresentationConversion();
  bool GetIsConverting() const { return m_isConverting; }
  // The frames a conversion waits for a recorded project to load before
  // it converts on without it.
  static constexpr float k_projectWaitSeconds = 120.0f;
  // Redubbing: while set, every due packet passes through RedubAudioBuffer
  // into a new stream, which stopping the playback stores as the
  // narration's recording under the playing name. Setting it starts a new
  // empty stream; clearing it only clears the flag.
  void SetIsRedubbingAudio(bool redubbing);
  // Copies the packet's items but its voice items to `output` (the record's
  // size the bytes kept), each applied to the world state on the way, then
  // a pending microphone block as one voice record at `time`. The packet is
  // left rewound.
  void RedubAudioBuffer(const VF::FileHandle& packet, VF::FileHandle& output, double time, int size);

  // ---- The microphone while redubbing (the audio scene feeds it) -------
  bool GetIsRedubbingAudio() const { return m_isRedubbingAudio; }
  // Keeps the latest microphone block (at most 2708 bytes); a new time
  // marks it pending.
  void UpdateAudioBuffer(const void* data, std::uint32_t bytes, double time);
  const std::uint8_t* GetAudioBuffer() const { return m_audioBuffer.get(); }
  double GetLatestAudioBufferTime() const { return m_latestAudioBufferTime; }
  bool GetAudioBufferPending() const { return m_audioBufferPending; }
  // Recreates the player's OpenAL source (a new output device); counted.
  void ResetAudioSource();
  int GetAudioSourceResetCount() const { return m_sourceResets; }

  // Test-only records that landed tests read: the playback calls in order
  // with their arguments ("Play(name)", "Seek(1.5)", "StopPlaying", ...),
  // the time steps of Update and the microphone blocks handed over.
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }
  const std::vector<float>& GetUpdates() const { return m_updates.Entries(); }
  void ClearUpdates() { m_updates.Clear(); }
  struct AudioBufferCall {
    std::vector<std::uint8_t> bytes;
    double time = 0.0;
  };
  const std::vector<AudioBufferCall>& GetAudioBufferCalls() const { return m_audioBuffers.Entries(); }

 private:
  friend class NarrationPlayerProbe;
  // The room's mirror of a state change; nothing without a client.
  void SendNarrationState(std::uint8_t state) const;
  void StepCountdown(float dt);
  void StepRecording(float dt);
  // The room, the projects and the viewer as items, in the order a replay
  // applies them.
  void SendInitialScene(MultiplayerClient& client);
  // Where the recording looks from: the drone camera when it is on,
  // otherwise the head.
  void SendViewer(MultiplayerClient& client);
  // A one-shot 160 x 90 picture without alpha: the preview, or a seek
  // thumbnail under the time it arrives at.
  void RequestCapture(bool preview);
  void ShowSavePrompt();
  void QueueClassUploads(const VF::Path& written);
  // Playback's steps (narrationplayer_playback.cpp).
  void StepRoomNarrationState();
  // False when the update ends in the fade's hold.
  bool StepPlayback(float& d);
  void PlaceViewer();
  void StepSpin(float d);
  bool StartPlaying(const std::string& name, float duration);
  bool WriteAudioCopy(const VF::FileHandle& track);
  void DeleteAudioCopy();
  void ResetWorldForPlayback();
  void RelayPacket(std::uint32_t size);
  void ApplyPacket(std::uint32_t size, double time);
  void DropMisplacedIndexEntries();
  // Stopping while redubbing: the new stream becomes the narration's.
  void SaveRedubbedNarration();
  // A conversion's work at each second of narration: the viewer, a
  // snapshot every third step, a thumbnail, the clock.
  void StepConversionSecond();
  // Whether this frame may take a conversion step: not while projects with
  // surfaces await their placement, nor while the recorded project is
  // still loading (that wait ends after k_projectWaitSeconds of frames).
  bool ConversionIsReady(float dt);
  void PutCameraAtRecordedViewer(const StateSync::WorldState& world);
  // What both conversions share: the start over a read narration, the
  // choice of the finish, the voice read back and the scratch files' end.
  void BeginConversion(const std::string& name, NarrationFile file);
  void FinishConversion();
  VF::FileHandle TakeConversionAudio();
  void EndConversion();
  // Stopping the playback of a conversion: nothing is stored, the scratch
  // voice goes.
  void AbandonConversion();
  // Moves the subtitle cursor past every line that ended before `t`.
  void AdvanceSubtitles(float t);
  // The cursor back to the first line, then advanced to the presentation's
  // time (after a seek).
  void RewindSubtitles();

  Core* m_core = nullptr;
  std::atomic<std::uint32_t> m_state{Idle};
  // The heavy members: the database accessor, the index being recorded,
  // the playing narration, subtitles and the conversion recorder.
  std::unique_ptr<NarrationPlayerMembers> m_members;
  VF::FileHandle m_recordStream;
  std::unique_ptr<AudioPlayer> m_audioPlayer;
  std::map<double, Raster> m_recordedSeekThumbnails;
  float m_nextTimeMultiplier = 1.0f;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::pair<bool, bool> m_hidePrompt{false, false};
  bool m_isRedubbingAudio = false;
  std::string m_playingNarrationName;
  std::string m_currentRecordingName;
  std::string m_nameHighlightedInToolMenus;
  VF::FileHandle m_redubStream;
  std::set<std::string> m_requiredSupplementalFiles;
  std::unique_ptr<std::uint8_t[]> m_audioBuffer;
  std::vector<std::uint8_t> m_packetBuffer;
  std::atomic<float> m_elapsedSeconds{0.0f};
  float m_fadeOutTimer = 0.0f;
  float m_fadeInTimer = 0.0f;
  float m_countdownSeconds = 0.0f;
  float m_thumbnailTimer = 0.0f;
  float m_snapshotTimer = 0.0f;
  float m_playingNarrationDuration = 0.0f;
  bool m_audioBufferPending = false;
  double m_latestAudioBufferTime = -1.0;
  std::uint32_t m_lastClientState = 0;
  std::int32_t m_recordingDurationSeconds = 0;
  std::vector<std::string> m_recordingRequiredProjects;
  std::atomic<bool> m_hasAppliedViewerPosition{false};
  std::atomic<bool> m_isThirdPerson{false};
  std::array<float, 3> m_lastViewerPosition{0.0f, 0.0f, 0.0f};
  CSharpCallback* m_narrationPlayingCallback = nullptr;
  CSharpCallback* m_narrationPlayCallback = nullptr;
  CSharpCallback* m_narrationStopCallback = nullptr;
  CSharpCallback* m_playbackSpeedCallback = nullptr;
  std::function<void()> m_volumeCallback;
  std::function<void()> m_menuVolumeCallback;
  std::int32_t m_playbackSpeedIndex = 2;
  bool m_fastForwardPressed = false;
  std::pair<bool, bool> m_shouldUpdateVolumeSlider{false, false};
  std::atomic<bool> m_isRestoringState{false};
  VF::FileHandle m_previewStream;
  std::int32_t m_recordFramesCountdown = 0;
  float m_subtitleEndTime = 0.0f;
  std::int32_t m_nextSubtitleIndex = 0;
  bool m_hasSubtitles = false;
  bool m_isConverting = false;
  // The frames' time this conversion has waited for its project, and
  // whether it stopped waiting.
  float m_projectWaitSeconds = 0.0f;
  bool m_gaveUpProjectWait = false;
  VF::FileHandle m_conversionStream;
  // The converted voice: a scratch MP3 of the player's own.
  std::string m_conversionAudio;

  std::string m_playingAudioCopy;
  std::uint8_t m_lastRoomNarrationState = 0;
  bool m_warnedUnplayableTime = false;
  int m_nestedUpdates = 0;

  int m_sourceResets = 0;
  BoundedRecord<float> m_fadeOpacities;
  BoundedRecord<float> m_updates;
  BoundedRecord<AudioBufferCall> m_audioBuffers;
  BoundedRecord<std::string> m_calls;
};
