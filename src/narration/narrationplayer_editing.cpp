// Editing saved narrations: cutting them to a span or after the paused
// position, and giving them another audio track.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "audio/audioplayer.h"
#include "audio/mp3utils.h"
#include "datalibraries/narrationlibrary.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

constexpr const char* k_source = "narration/narrationplayer";

// The do/while wrapper makes the macro a single statement, so it can follow an if without braces.
// __LINE__ expands where the macro is used, so the printed line is that of the failing check.
#define EDIT_ERROR(...)                                    \
  do {                                                     \
    Print(2, __VA_ARGS__);                                 \
    PrintFunc("File:%s\nline:%d\n", k_source, __LINE__);   \
  } while (false)

VF::FileHandle NewGrowable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

// The rewind matters: writing leaves the position at the end, and a reader handed the copy would
// find nothing there.
VF::FileHandle MemoryCopy(const std::string& bytes) {
  VF::FileHandle handle = NewGrowable();
  if (!bytes.empty()) handle.Write(bytes.data(), bytes.size());
  handle.Seek(0);
  return handle;
}

// An empty file is a success with empty bytes; false means that the file could not be opened or
// that reading broke off.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A scratch file of the player's own in the music folder: narration names
// come from files and peers and must not choose what is written or deleted.
// Empty when none can be made.
std::string WriteScratchFile(const std::string& bytes) {
  const VF::Path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  std::error_code error;
  // A failure here is not checked, because mkstemps then finds no folder to create in and the
  // empty path reports it.
  std::filesystem::create_directories(music, error);
  std::string path = (music / "narration-edit-XXXXXX.audio").string();
  // The 6 is the length of the suffix ".audio", which mkstemps leaves alone while it replaces the
  // X's inside path itself. It creates the file under a name not yet in use, so no existing file
  // is opened.
  const int descriptor = ::mkstemps(path.data(), 6);
  if (descriptor < 0) return std::string();
  std::size_t done = 0;
  bool written = true;
  // write may take fewer bytes than asked, so the loop goes on from what is done. A count of 0 or
  // -1 ends it as a failure.
  while (written && done < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    written = count > 0;
    if (written) done += static_cast<std::size_t>(count);
  }
  // close stands first in the expression so that the descriptor is released even after a failed
  // write. An error that only shows on closing also counts as a failure.
  written = ::close(descriptor) == 0 && written;
  if (!written) {
    std::filesystem::remove(path, error);
    return std::string();
  }
  return path;
}

// Waits until no other process writes the file (up to 301 checks 10 ms
// apart), then deletes it; one still written after that is left.
void DeleteWhenDone(const std::string& path) {
  // An empty path means that no scratch file was made, so callers can pass the result on
  // unchecked.
  if (path.empty()) return;
  for (int check = 0; check < 301; ++check) {
    if (!VF::FileSystem::IsBeingWritten(VF::Path(path))) {
      std::error_code error;
      // The error code overload keeps a file that was never created, such as the output of a
      // failed cut, from throwing here.
      std::filesystem::remove(path, error);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Print(1, "The scratch file %s is still being written and is left", path.c_str());
}

// The record stream cut to [s, e]: records up to e, their times moved back
// by s and never below 0, sizes and items unchanged.
VF::FileHandle TrimStream(const VF::FileHandle& recording, float s, float e) {
  VF::FileHandle source = recording;
  source.Seek(0);
  VF::FileHandle output = NewGrowable();
  NarrationPackets::Record record;
  while (NarrationPackets::ReadRecord(source, record)) {
    // Records must be in time order, since the first one past e ends the copy. Written as a
    // negation, the test also stops at a time that is not a number.
    if (!(record.time <= static_cast<double>(e))) break;
    // Records from before s are kept and pulled to 0, so what they carry is still played at the
    // start. With s = 10 and e = 20, times 4, 12.5 and 20 become 0, 2.5 and 10, and a record at
    // 20.1 ends the walk.
    VFSerialisation::WriteDouble(output, std::max(record.time - static_cast<double>(s), 0.0));
    VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(record.packet.size()));
    if (!record.packet.empty() && !output.Write(record.packet.data(), record.packet.size()))
      VFSerialisation::ThrowIOError("WriteByte", __LINE__);
  }
  output.Seek(0);
  return output;
}

// Moves a map key by the start of the cut and holds it within 0 and d. With s = 10 and d = 60, key
// 25 becomes 15 and key 9.4 becomes 0.
double MovedKey(double key, float s, float d) {
  return std::min(std::max(key - static_cast<double>(s), 0.0), static_cast<double>(d));
}

}  // namespace

// Replaces the stored narration with its span from start to end. The result is built apart in a
// second record and reaches the library only in the last step, so any earlier return leaves the
// stored one as it was.
void NarrationPlayer::TrimNarration(const std::string& name, float start, float end) {
  const MultiplayerClient* client = SessionHost::ClientOf(m_core);
  // The read below overwrites the player's playing narration, so nothing may be playing or
  // recording from it. A client connected to a session is refused as well.
  if (GetState() != Idle || (client != nullptr && client->GetState() == MultiplayerClient::Connected)) {
    EDIT_ERROR("Narration can only be trimmed when Idle");
    return;
  }
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  m_members->playingNarration = ReadNarrationFile(name);
  const NarrationFile& source = m_members->playingNarration;
  // A narration that could not be read comes back as a record of no format.
  if (library == nullptr || !source.narration.recording.Valid() || source.header.formatVersion == 0) {
    EDIT_ERROR("Narration could not be trimmed because it doesn't exist.");
    return;
  }
  if (source.header.formatVersion <= 3) {
    EDIT_ERROR("Narration must be in new format to trim");
    return;
  }
  const float duration = GetTrueRecordingDuration(source.narration.recording);
  m_playingNarrationDuration = duration;
  // Bounds that are no numbers would clamp to anything; they name no span.
  if (!std::isfinite(start) || !std::isfinite(end) || duration < 0.0f) {
    EDIT_ERROR("Narration must have positive duration. Not trimming.");
    return;
  }
  // Bounds outside the recording are pulled to its ends: with a duration of 60, the span -5 to 90
  // becomes 0 to 60. A span wholly past the end, such as 70 to 90, collapses to 60 and 60 and is
  // refused below, as is any span of an empty recording.
  const float s = std::clamp(start, 0.0f, duration);
  const float e = std::clamp(end, 0.0f, duration);
  if (s >= e) {
    EDIT_ERROR("Narration must have positive duration. Not trimming.");
    return;
  }
  NarrationFile trimmed;
  // Thumbnails and index are left out of this copying because their keys are times, which have to
  // be filtered and moved first. The audio track is copied whole and stays so unless the cut
  // further down succeeds.
  trimmed.header = source.header;
  trimmed.preview = source.preview;
  trimmed.projectNames = source.projectNames;
  trimmed.supplementaryFilePaths = source.supplementaryFilePaths;
  trimmed.audioTrack = source.audioTrack;
  try {
    trimmed.narration.recording = TrimStream(source.narration.recording, s, e);
  } catch (const std::exception& error) {
    EDIT_ERROR("Narration %s could not be trimmed: %s", name.c_str(), error.what());
    return;
  }
  // The end is cut to whole seconds before the start is taken off: 3.5 to 20.9 gives 20 - 3.5 =
  // 16.5 and is stored as 16. Since s is below e, the difference stays above -1 and the result is
  // never negative.
  trimmed.narration.narrationDurationSeconds =
      static_cast<std::int32_t>(std::trunc(std::trunc(e) - s));
  if (source.audioTrack.Valid() && source.audioTrack.GetSize() != 0) {
    const std::string audio = WriteScratchFile(source.audioTrack.ReadWhole());
    std::string wav;
    bool cut = false;
    if (!audio.empty()) {
      // Taking off the 6 characters of ".audio" gives the output the scratch file's unique name,
      // so it lands beside it with the ending .wav.
      wav = audio.substr(0, audio.size() - 6) + ".wav";
      std::string bytes;
      // The track is replaced only when the cut file was both written and read back in full. It is
      // held in memory, so the files can go afterwards.
      cut = MP3Utils::TrimAudioFile(audio, s, e, wav) && ReadWholeFile(wav, bytes);
      if (cut) trimmed.audioTrack = MemoryCopy(bytes);
    }
    if (!cut) EDIT_ERROR("Failed to trim audio file. Including untrimmed audio file.");
    DeleteWhenDone(audio);
    DeleteWhenDone(wav);
  }
  for (const auto& [key, raster] : source.seekThumbnails) {
    // Thumbnails get a margin of one second on either side of the span, so that its edges still
    // have a picture near them. For 10 to 20, one at 9.4 is kept and moves to 0.
    if (key < static_cast<double>(s) - 1.0 || key > static_cast<double>(e) + 1.0) continue;
    // Several keys from before s can all become 0. emplace keeps the first to arrive, which is the
    // earliest in the source because the map is walked in ascending order.
    trimmed.seekThumbnails.emplace(MovedKey(key, s, duration), raster);
  }
  for (const auto& [key, entry] : source.narrationIndex) {
    // Unlike the thumbnails, index entries get no margin: one just outside the span is dropped.
    if (key < static_cast<double>(s) || key > static_cast<double>(e)) continue;
    trimmed.narrationIndex.emplace(MovedKey(key, s, duration), entry);
  }
  try {
    library->UpdateNarrationFile(trimmed, name);
  } catch (const std::exception& error) {
    EDIT_ERROR("Narration %s could not be stored: %s", name.c_str(), error.what());
  }
}

// Cuts the paused narration where playback stands, stores it under its own name and stops playing.
// True means that the library took the shortened narration; false covers a wrong state, an
// unreadable stream and a failed store.
bool NarrationPlayer::TrimRemaining() {
  if (GetState() != Paused) {
    EDIT_ERROR("Must be paused to trim narration. Not trimming.");
    return false;
  }
  // The stream's position marks how far playback has read. The bytes before it are kept and those
  // after it dropped, so no record has to be parsed.
  const std::size_t kept = m_recordStream.Valid() ? m_recordStream.Tell() : 0;
  std::string bytes(kept, '\0');
  VF::FileHandle source = m_recordStream;
  if (kept != 0) {
    source.Seek(0);
    if (!source.Read(bytes.data(), kept)) {
      EDIT_ERROR("Narration %s could not be trimmed: its stream cannot be read", m_playingNarrationName.c_str());
      // Puts the position back where the pause left it, so that the narration can still be resumed
      // after the failure.
      source.Seek(kept);
      return false;
    }
  }
  // The stream carries the narration's name as its path because GetCurrentRecordingName reads the
  // name from there.
  VF::FileHandle cut(std::make_shared<VF::MemoryFileAppenable>(), VF::Path(m_playingNarrationName));
  if (kept != 0) cut.Write(bytes.data(), bytes.size());
  m_recordStream = cut;
  NarrationFile& playing = m_members->playingNarration;
  playing.narration.recording = cut;
  playing.narration.narrationDurationSeconds = static_cast<std::int32_t>(GetElapsedSeconds());
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  bool stored = false;
  try {
    if (library != nullptr) {
      NarrationFile copy = playing;
      // The new stream stands at its end after the write, so it is rewound before the library gets
      // it.
      copy.narration.recording.Seek(0);
      library->UpdateNarrationFile(copy, m_playingNarrationName);
      stored = true;
    }
  } catch (const std::exception& error) {
    EDIT_ERROR("Narration %s could not be stored: %s", m_playingNarrationName.c_str(), error.what());
  }
  if (library == nullptr) EDIT_ERROR("Narration %s could not be stored: there is no narration library",
                                     m_playingNarrationName.c_str());
  // Playback ends even if storing failed; only the return value tells the two cases apart.
  StopPlaying();
  m_areMenusDirty = {true, true};
  return stored;
}

// Gives a stored narration the sound in audioFile and saves it under the same name. Nothing is cut
// or stretched to fit: the record stream keeps its times, whatever the length of the new sound.
void NarrationPlayer::ReplaceAudioTrack(const std::string& name, const std::string& audioFile) {
  NarrationFile file = ReadNarrationFile(name);
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  if (library == nullptr || !file.narration.recording.Valid() || file.header.formatVersion == 0) {
    EDIT_ERROR("Invalid narration file");
    return;
  }
  if (file.header.formatVersion <= 3) {
    EDIT_ERROR("Replacing audio is not supported for old scenes");
    return;
  }
  std::string bytes;
  if (!ReadWholeFile(std::filesystem::path(audioFile), bytes)) {
    EDIT_ERROR("The audio file %s cannot be read: %s", audioFile.c_str(), std::strerror(errno));
    return;
  }
  file.audioTrack = MemoryCopy(bytes);
  try {
    // The narrator's loudness held in the records has to follow the new sound, so it is updated
    // before storing. If that throws, the library is not called and the stored narration keeps its
    // old audio.
    UpdateAudioMeans(file.narration.recording, audioFile);
    file.narration.recording.Seek(0);
    library->UpdateNarrationFile(file, name);
  } catch (const std::exception& error) {
    EDIT_ERROR("Narration %s was not given the audio of %s: %s", name.c_str(), audioFile.c_str(), error.what());
  }
}

// ---- Redubbing ------------------------------------------------------------------

void NarrationPlayer::SetIsRedubbingAudio(bool redubbing) {
  if (redubbing) {
    // Each start gets an empty stream, so takes do not run together. Switching off leaves the
    // stream alone, because SaveRedubbedNarration still needs it.
    m_redubStream = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path(m_currentRecordingName));
    // Drops a voice buffer that arrived before the start, which would otherwise be written after
    // the first record.
    m_audioBufferPending = false;
  }
  m_isRedubbingAudio = redubbing;
}

// Writes one recorded packet to output without its voice items, then adds the newest microphone
// buffer as a record of its own if one is waiting. Items carry no length that could be skipped by,
// so each is run through its state processor and the packet's position afterwards shows where it
// ends.
void NarrationPlayer::RedubAudioBuffer(const VF::FileHandle& packet, VF::FileHandle& output, double time, int size) {
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  StateSync::WorldState scratch;
  // Processing needs a world to apply the items to. Without a session a throwaway one serves, and
  // its contents are lost on return.
  if (world == nullptr) {
    scratch.Reset();
    world = &scratch;
  }
  const std::size_t end = static_cast<std::size_t>(std::max(size, 0));
  std::size_t lengthAt = 0;
  std::uint32_t copied = 0;
  bool started = false;
  auto copy = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    // The record header is written only with the first bytes kept, so a packet of nothing but
    // voice items leaves no empty record behind. The length is provisional and its place is
    // remembered in lengthAt.
    if (!started) {
      VFSerialisation::WriteDouble(output, time);
      lengthAt = output.Tell();
      VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(end));
      started = true;
    }
    std::string bytes(to - from, '\0');
    packet.Seek(from);
    if (!packet.Read(bytes.data(), bytes.size())) VFSerialisation::ThrowIOError("ReadByte", __LINE__);
    if (!output.Write(bytes.data(), bytes.size())) VFSerialisation::ThrowIOError("WriteByte", __LINE__);
    copied += static_cast<std::uint32_t>(bytes.size());
    // Leaves the packet just past the copied item, which is where the loop expects the next one to
    // begin.
    packet.Seek(to);
  };
  packet.Seek(0);
  while (packet.Tell() < end) {
    const std::size_t itemStart = packet.Tell();
    StateProcessorRegister::Result result;
    bool readable = true;
    try {
      result = StateProcessorRegister::ProcessState(world, packet, false);
    } catch (const std::exception&) {
      readable = false;
    }
    // An item that did not move the position counts as unreadable too; otherwise the loop would
    // never end.
    if (!readable || result.outcome == StateProcessorRegister::Outcome::UnknownType || packet.Tell() <= itemStart) {
      // Where the item ends is unknown: the rest is kept as recorded.
      copy(itemStart, end);
      break;
    }
    if (result.type != IStateProcessor::Id(IStateProcessor::Types::UserAudioBuffer)) copy(itemStart, packet.Tell());
  }
  // A record that lost its voice items says how many bytes it kept.
  if (started && copied != end) {
    const std::size_t after = output.Tell();
    output.Seek(lengthAt);
    VFSerialisation::WriteUInt(output, copied);
    output.Seek(after);
  }
  packet.Seek(0);
  if (m_audioBufferPending) {
    VFSerialisation::WriteDouble(output, time);
    // This length must equal what follows it: 4 + 4 + 8 + 4 bytes of fields, then
    // k_audioBufferBytes of sound. Changing the fields or the buffer size means changing it as
    // well, or every later record is read from the wrong place.
    VFSerialisation::WriteUInt(output, std::uint32_t{2728});
    VFSerialisation::WriteUInt(output, IStateProcessor::Id(IStateProcessor::Types::UserAudioBuffer));
    VFSerialisation::WriteUInt(output, 0);
    VFSerialisation::WriteDouble(output, time);
    VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(k_audioBufferBytes));
    if (!output.Write(reinterpret_cast<const char*>(m_audioBuffer.get()), k_audioBufferBytes))
      VFSerialisation::ThrowIOError("WriteByte", __LINE__);
    // Each buffer is written once; UpdateAudioBuffer raises the flag again when a buffer with a
    // new time arrives.
    m_audioBufferPending = false;
  }
}

// Ends redubbing and makes the new stream the playing narration's recording, both in the player
// and in the library. If storing fails, the player still goes on with the redubbed stream.
void NarrationPlayer::SaveRedubbedNarration() {
  m_isRedubbingAudio = false;
  if (!m_redubStream.Valid()) return;
  m_redubStream.Seek(0);
  m_recordStream = m_redubStream;
  NarrationFile& playing = m_members->playingNarration;
  playing.narration.recording = m_redubStream;
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  if (library == nullptr) {
    EDIT_ERROR("The redubbed narration %s could not be stored: there is no narration library",
               m_playingNarrationName.c_str());
    return;
  }
  try {
    library->UpdateNarrationFile(playing, m_playingNarrationName);
  } catch (const std::exception& error) {
    EDIT_ERROR("The redubbed narration %s could not be stored: %s", m_playingNarrationName.c_str(), error.what());
  }
}

// ---- Another sound for the playing narration ----------------------------------

bool NarrationPlayer::TemporarilyReplacePlayingAudio(const std::string& audioFile) {
  // Swaps the sound under the playing narration without touching the library. The old sound is
  // closed before the new one is opened, so after a failed open the player has neither.
  if (m_audioPlayer == nullptr) return false;
  m_audioPlayer->Close();
  if (!m_audioPlayer->Open(audioFile.c_str())) {
    EDIT_ERROR("The audio file %s cannot be played", audioFile.c_str());
    return false;
  }
  // Starts the new sound at the narration's current position, so that speech and records stay in
  // step.
  m_audioPlayer->Seek(GetElapsedSeconds());
  if (m_recordStream.Valid()) {
    try {
      // Failing to adjust the loudness is only a warning, because the sound itself can still be
      // played.
      UpdateAudioMeans(m_recordStream, audioFile);
    } catch (const std::exception& error) {
      Print(1, "The narrator's loudness of %s does not follow %s: %s", m_playingNarrationName.c_str(),
            audioFile.c_str(), error.what());
    }
  }
  // A paused narration stays silent; its new sound is only opened and positioned.
  if (GetState() == Playing) m_audioPlayer->Play();
  return true;
}

bool NarrationPlayer::RestoreOriginalPlayingAudio() {
  // The playing narration's own sound is the copy playback made of it.
  if (m_playingAudioCopy.empty()) {
    EDIT_ERROR("No narration sound is open to go back to");
    return false;
  }
  // Going back takes the same route as replacing, so position and loudness are set again for the
  // original sound.
  return TemporarilyReplacePlayingAudio(m_playingAudioCopy);
}

std::string NarrationPlayer::OverlayAudioTrackOnOpenNarration(const std::string& audioFile, float weight1,
                                                              float weight2) {
  const VF::Path output = VF::FileSystem::GetAbsolutePath(VF::Path("overlayed.wav"), VF::Location::UserMusic);
  if (m_playingAudioCopy.empty()) {
    EDIT_ERROR("No narration sound is open to mix %s over", audioFile.c_str());
    return std::string();
  }
  // The mix starts from playback's own copy and not from an earlier mix, so repeated overlays do
  // not pile up.
  if (!MP3Utils::CombineAudioFiles(m_playingAudioCopy, audioFile, output.string(), weight1, weight2)) {
    EDIT_ERROR("The narration's sound and %s could not be mixed into %s", audioFile.c_str(), output.string().c_str());
    return std::string();
  }
  TemporarilyReplacePlayingAudio(output.string());
  // The path tells the caller that the mix was written, not that the player could open it.
  return output.string();
}
