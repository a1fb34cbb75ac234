#pragma once
// Test access to the narration player's state and the values that only
// recording, playback or a narration file set: landed tests put the player
// into a state to see how the rest of the engine answers it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "audio/audioplayer.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "vfframework/vffilesystem/memorystream.h"

class NarrationPlayerProbe {
 public:
  static void SetState(NarrationPlayer* player, int state) {
    player->m_state.store(static_cast<std::uint32_t>(state));
  }
  static void SetElapsedSeconds(NarrationPlayer* player, float seconds) { player->m_elapsedSeconds.store(seconds); }
  // The record stream's read position as that fraction of a stream of
  // 1000 bytes.
  static void SetPlaybackPercentage(NarrationPlayer* player, float fraction) {
    constexpr std::size_t k_size = 1000;
    VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(k_size), VF::Path());
    stream.Seek(static_cast<std::size_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * k_size)));
    player->m_recordStream = stream;
  }
  static void SetIsThirdPerson(NarrationPlayer* player, bool thirdPerson) { player->m_isThirdPerson.store(thirdPerson); }
  static void SetHasAppliedViewerPosition(NarrationPlayer* player, bool applied) {
    player->m_hasAppliedViewerPosition.store(applied);
  }
  // What InterfacesShouldHide reads besides the state.
  static void SetRecordFramesCountdown(NarrationPlayer* player, int frames) { player->m_recordFramesCountdown = frames; }
  static int GetRecordFramesCountdown(const NarrationPlayer* player) { return player->m_recordFramesCountdown; }
  // The frames a starting recording keeps the interfaces hidden for: 2 or
  // none; they hide only while the state is recording.
  static void SetInterfacesShouldHide(NarrationPlayer* player, bool hide) {
    player->m_recordFramesCountdown = hide ? 2 : 0;
  }
  static void SetPlaybackSpeed(NarrationPlayer* player, float speed) { player->m_nextTimeMultiplier = speed; }
  static void SetPlayingNarrationDuration(NarrationPlayer* player, float seconds) {
    player->m_playingNarrationDuration = seconds;
  }
  static void SetPlayingNarrationName(NarrationPlayer* player, const std::string& name) {
    player->m_playingNarrationName = name;
  }
  // The one seek thumbnail, found whatever the time asked for.
  static void SetSeekThumbnail(NarrationPlayer* player, const Raster& picture) {
    auto& thumbnails = player->m_members->playingNarration.seekThumbnails;
    thumbnails.clear();
    thumbnails[std::numeric_limits<double>::infinity()] = picture;
  }
  static std::map<double, Raster>& PlayingSeekThumbnails(NarrationPlayer* player) {
    return player->m_members->playingNarration.seekThumbnails;
  }
  static void SetIsRedubbingAudio(NarrationPlayer* player, bool redubbing) { player->m_isRedubbingAudio = redubbing; }
  static void SetNarrationFormatVersion(NarrationPlayer* player, int version) {
    player->m_members->playingNarration.header.formatVersion = static_cast<std::uint16_t>(version);
  }
  static void SetRecordStream(NarrationPlayer* player, const VF::FileHandle& stream) { player->m_recordStream = stream; }
  static void SetPreviewStream(NarrationPlayer* player, const VF::FileHandle& stream) {
    player->m_previewStream = stream;
  }
  static const VF::FileHandle& RecordStream(const NarrationPlayer* player) { return player->m_recordStream; }
  static const VF::FileHandle& PreviewStream(const NarrationPlayer* player) { return player->m_previewStream; }
  static std::map<double, Raster>& RecordedSeekThumbnails(NarrationPlayer* player) {
    return player->m_recordedSeekThumbnails;
  }
  static std::map<double, NarrationFile::NarrationIndexEntry>& RecordedIndex(NarrationPlayer* player) {
    return player->m_members->recordedIndex;
  }
  static void SetSubtitles(NarrationPlayer* player, const Json::Value& lines, float endTime, int nextIndex) {
    player->m_members->subtitles = lines;
    player->m_hasSubtitles = true;
    player->m_subtitleEndTime = endTime;
    player->m_nextSubtitleIndex = nextIndex;
  }
  static const Json::Value& Subtitles(const NarrationPlayer* player) { return player->m_members->subtitles; }
  static float SubtitleEndTime(const NarrationPlayer* player) { return player->m_subtitleEndTime; }
  static int NextSubtitleIndex(const NarrationPlayer* player) { return player->m_nextSubtitleIndex; }
  static void SetCountdown(NarrationPlayer* player, float seconds) { player->m_countdownSeconds = seconds; }
  static AudioPlayer* GetAudioPlayer(NarrationPlayer* player) { return player->m_audioPlayer.get(); }
  // Takes the audio player away (a player without one) and gives it back.
  static std::unique_ptr<AudioPlayer> TakeAudioPlayer(NarrationPlayer* player) {
    return std::move(player->m_audioPlayer);
  }
  static void PutAudioPlayer(NarrationPlayer* player, std::unique_ptr<AudioPlayer> audio) {
    player->m_audioPlayer = std::move(audio);
  }
  // Playing `name` from its start without a narration behind it: an empty
  // record stream, nothing told to the room.
  static void StartPlaying(NarrationPlayer* player, const std::string& name) {
    player->m_playingNarrationName = name;
    player->m_elapsedSeconds.store(0.0f);
    player->m_recordStream = VF::FileHandle();
    player->m_state.store(NarrationPlayer::Playing);
  }
  static void SetPlayingAudioCopy(NarrationPlayer* player, const std::string& path) {
    player->m_playingAudioCopy = path;
  }
  static float FadeOutTimer(const NarrationPlayer* player) { return player->m_fadeOutTimer; }
  static float FadeInTimer(const NarrationPlayer* player) { return player->m_fadeInTimer; }
  static const NarrationFile& PlayingNarration(const NarrationPlayer* player) {
    return player->m_members->playingNarration;
  }
};
