/*
 * Reads narrations from the library and answers questions about them, and about the one that is
 * playing, for the rest of the player. Queries by name go through ReadNarrationFile, which loads
 * the whole file on each call and gives an empty record on failure. Queries without a name use
 * what the player already holds: its record stream, the playing narration and the copy of its
 * sound. The remaining methods reset recording and subtitle state and take in microphone buffers,
 * which redubbing later picks up.
 */
#include <algorithm>
#include <ctime>

#include "audio/audioplayer.h"
#include "audio/mp3utils.h"
#include "datalibraries/narrationlibrary.h"
#include "misc/logging.h"
#include "narration/narrationfilewriter.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {
constexpr float k_playbackSpeeds[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
// A record begins with its time and then its body length, 8 + 4 = 12 bytes, followed by the body.
// The stream writers in narrationplayer_editing.cpp use the same order, so a change here has to be
// made there too.
constexpr std::size_t k_recordHeaderBytes = sizeof(double) + sizeof(std::uint32_t);
}  // namespace

// Gives the time of the last record whose header can be read: 0 for an empty stream and -1 for an
// invalid handle. The stream's position is put back at the end, so a stream in use can be
// measured.
float NarrationPlayer::GetTrueRecordingDuration(const VF::FileHandle& recording) {
  if (!recording.Valid()) {
    Print(2, "Invalid narration file");
    return -1.0f;
  }
  const std::size_t remembered = recording.Tell();
  const std::size_t size = recording.GetSize();
  double last = 0.0;
  std::size_t position = 0;
  // Only the headers are read: a length is trusted no further than the
  // stream reaches, so a cut or lying record ends the walk.
  while (size - position >= k_recordHeaderBytes) {
    recording.Seek(position);
    double time = 0.0;
    std::uint32_t length = 0;
    if (!recording.ReadDouble(time) || !recording.ReadUInt(length)) break;
    // Taken before the length is checked, so a last record whose body is cut short still counts
    // with its time.
    last = time;
    const std::size_t body = position + k_recordHeaderBytes;
    if (length > size - body) break;
    position = body + length;
  }
  recording.Seek(remembered);
  return static_cast<float>(last);
}

// Local time as fixed-width fields from year down to second, so names sort by age. There are no
// colons, which some file systems refuse. Two calls within the same second give the same name.
std::string NarrationPlayer::GetTimeStampFilename() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(text, length);
}

std::vector<float> NarrationPlayer::GetPlaybackSpeeds() {
  return std::vector<float>(std::begin(k_playbackSpeeds), std::end(k_playbackSpeeds));
}

// Picks the first thumbnail at or after the given time. With keys 0, 5 and 10, a request for 5
// finds 5, one for 5.1 finds 10, and one for 11 gets an empty raster.
Raster NarrationPlayer::FirstSeekThumbnailFrom(const std::map<double, Raster>& thumbnails, float seconds) {
  const auto found = thumbnails.lower_bound(static_cast<double>(seconds));
  return found == thumbnails.end() ? Raster() : found->second;
}

int NarrationPlayer::GetSerializedSize(const std::vector<std::string>& list) {
  return NarrationFileWriter::GetSerializedSize(list);
}

int NarrationPlayer::GetSerializedSize(const std::string& text) { return NarrationFileWriter::GetSerializedSize(text); }

// The name comes without its ending. Every failure is logged and returns a default record instead
// of throwing, so callers have to check the recording or the format version before they use the
// result.
NarrationFile NarrationPlayer::ReadNarrationFile(const std::string& name) const {
  const std::string fileName = name + ".vxn";
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  if (library == nullptr || !library->HasFile(fileName)) {
    Print(2, "Narration Library does not contain file '%s'", fileName.c_str());
    return NarrationFile();
  }
  const VF::Path path = library->GetPathFromFilename(fileName);
  // Looked up first: opening a path that is not there would make its folders.
  const VF::FileHandle file = VF::FileSystem::IsFile(path, VF::Location::ProgramData)
                                  ? VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::ProgramData)
                                  : VF::FileHandle();
  if (!file.Valid()) {
    Print(2, "Failed to open selected vxn file");
    return NarrationFile();
  }
  NarrationFile narration;
  try {
    narration.Read(file);
  } catch (const std::exception& error) {
    Print(2, "The narration %s cannot be read: %s", fileName.c_str(), error.what());
    return NarrationFile();
  }
  // Callers can rely on the stream standing at its first record.
  narration.narration.recording.Seek(0);
  return narration;
}

std::vector<std::string> NarrationPlayer::GetRecordingNames() const {
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  std::vector<std::string> names;
  if (library == nullptr) return names;
  // The ending is dropped because ReadNarrationFile adds it again, so these names can be passed
  // straight to the queries by name.
  for (const VF::Path& path : library->GetFiles()) names.push_back(path.stem().string());
  return names;
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredProjects(const std::string& name) const {
  return ReadNarrationFile(name).projectNames;
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredSupplementalFiles(const std::string& name) const {
  return ReadNarrationFile(name).supplementaryFilePaths;
}

// Returns the whole seconds stored in the file, which may differ from the length that
// GetTrueRecordingDuration finds by walking the records.
int NarrationPlayer::GetRecordingDurationInt(const std::string& name) const {
  return ReadNarrationFile(name).narration.narrationDurationSeconds;
}

float NarrationPlayer::GetTrueRecordingDuration(const std::string& name) {
  // The playing narration's length is already known, which spares loading its file.
  if (name == m_playingNarrationName) return m_playingNarrationDuration;
  const NarrationFile narration = ReadNarrationFile(name);
  // An empty narration's stream holds no record: its length is 0.
  return GetTrueRecordingDuration(narration.narration.recording);
}

void NarrationPlayer::InjectDB(const ProjectIO::DBAccessor& database) {
  ShellTrace::Add("NarrationPlayer::InjectDB");
  m_members->dbAccessor = database;
}

const ProjectIO::DBAccessor& NarrationPlayer::GetCurrentDBAccessor() const { return m_members->dbAccessor; }

float NarrationPlayer::GetPlaybackPercentage() const {
  if (!m_recordStream.Valid()) return 0.0f;
  const std::size_t size = m_recordStream.GetSize();
  if (size == 0) return 0.0f;
  // A fraction from 0 to 1, measured in bytes read and not in time: position 500 of 2000 gives
  // 0.25 however long those records last.
  return static_cast<float>(static_cast<double>(m_recordStream.Tell()) / static_cast<double>(size));
}

std::string NarrationPlayer::GetCurrentRecordingName() const { return m_recordStream.GetPath().string(); }

void NarrationPlayer::ClearSubtitles() {
  m_subtitleEndTime = 0.0f;
  m_nextSubtitleIndex = 0;
  m_hasSubtitles = false;
  m_members->subtitles = Json::Value();
}

int NarrationPlayer::GetNarrationFormatVersion() const {
  const int state = GetState();
  // Outside playback the member may still hold a narration that was loaded for trimming, so its
  // version is not reported and -1 is returned.
  return state == Playing || state == Paused ? m_members->playingNarration.header.formatVersion : -1;
}

Raster NarrationPlayer::GetSeekThumbnail(float seconds) const {
  return FirstSeekThumbnailFrom(m_members->playingNarration.seekThumbnails, seconds);
}

std::pair<float, std::vector<std::uint16_t>> NarrationPlayer::GetFrameMagnitudesOfPlayingScene() const {
  // Magnitudes come from playback's own copy, so a temporarily replaced sound does not show in
  // them.
  if (m_playingAudioCopy.empty()) return {0.0f, {}};
  return MP3Utils::GetAudioMagnitudes(m_playingAudioCopy, 300);
}

int NarrationPlayer::GetAudioSampleRate() const {
  return m_audioPlayer != nullptr ? m_audioPlayer->GetSampleRate() : 12000;
}

void NarrationPlayer::DiscardRecording() {
  m_recordStream = VF::FileHandle();
  m_previewStream = VF::FileHandle();
  m_recordedSeekThumbnails.clear();
  m_members->recordedIndex.clear();
  // The state turns Idle only after the streams, thumbnails and index are gone, and it is sent out
  // last, so whoever is told finds the recording already dropped.
  m_state.store(Idle);
  SendNarrationState(Idle);
}

// Keeps each buffer twice: as the latest one for redubbing and as an entry in the list of calls.
// Input beyond k_audioBufferBytes is cut off. A call without data still adds an entry, which then
// carries just the time.
void NarrationPlayer::UpdateAudioBuffer(const void* data, std::uint32_t bytes, double time) {
  const std::size_t kept = std::min<std::size_t>(bytes, k_audioBufferBytes);
  AudioBufferCall call;
  if (data != nullptr && kept > 0) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    std::copy(begin, begin + kept, m_audioBuffer.get());
    call.bytes.assign(begin, begin + kept);
  }
  call.time = time;
  m_audioBuffers.Add(std::move(call));
  // A repeated time does not raise the flag again, so RedubAudioBuffer adds no second voice record
  // for the same moment.
  if (time != m_latestAudioBufferTime) {
    m_latestAudioBufferTime = time;
    m_audioBufferPending = true;
  }
}
