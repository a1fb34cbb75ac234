// Converting narrations of the old formats: one replay at a second of
// narration per frame that writes a new stream without the narrator's
// voice items, takes the voice out into an MP3 track, and records a seek
// index and thumbnails on the way.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <glm/geometric.hpp>

#include "audio/audiorecorder.h"
#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "datalibraries/narrationlibrary.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationfilewriter.h"
#include "narration/narrationhost.h"
#include "narration/narrationplaybackhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "presentations/presentationmanager.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr const char* k_source = "narration/narrationplayer";
constexpr int k_mp3Format = 0;
constexpr std::uint32_t k_voiceItem = IStateProcessor::Id(IStateProcessor::Types::UserAudioBuffer);
constexpr std::uint32_t k_drawingPoints = 526;
const glm::ivec2 k_thumbnailSize(160, 90);

// The do/while (false) makes the two calls one statement, so the macro can be the whole body of an
// if without braces, as in TakeConversionAudio. __LINE__ expands where the macro is used, so the
// logged line is the one that reported the problem.
#define CONVERT_LOG(level, ...)                            \
  do {                                                     \
    Print(level, __VA_ARGS__);                             \
    PrintFunc("File:%s\nline:%d\n", k_source, __LINE__);   \
  } while (false)

// The conversion's steps, counted over the whole process as the recorder
// of snapshots every third step expects.
int s_conversionSteps = 0;

// Null when there is no projects host or no open project, so a caller has to test the result
// before using it.
DrawingManager* CurrentDrawing(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  VoxelProject* project = projects != nullptr ? projects->CurrentProject() : nullptr;
  return project != nullptr ? project->GetDrawingManager() : nullptr;
}

// A scratch base name of the player's own in the music folder (the
// narration's name comes from a file); the recorder adds ".mp3".
std::string ScratchBase() {
  const VF::Path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  std::error_code error;
  std::filesystem::create_directories(music, error);
  // mkstemp needs the six X at the very end of the template and overwrites them in place. That is
  // why ".mp3" cannot be part of it and is appended by BeginConversion instead. The file it
  // creates only reserves the name.
  std::string path = (music / "narration-convert-XXXXXX").string();
  const int descriptor = ::mkstemp(path.data());
  // An empty string tells BeginConversion to go on without a voice track.
  if (descriptor < 0) return std::string();
  ::close(descriptor);
  return path;
}

// False means that the file could not be opened or that reading failed. An empty file gives true
// with empty bytes, which TakeConversionAudio turns into an empty track.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// Converts one narration of the library. The checks only decide whether to start: the work itself
// is done by later calls of UpdateConversion. Whatever is playing is stopped before the file is
// read, so the replay has ended even when the file is then refused.
void NarrationPlayer::ConvertNarrationToNewFormat(const std::string& name) {
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const PresentationManager* presentations = content != nullptr ? content->Presentations() : nullptr;
  if (presentations != nullptr && presentations->GetState() == PresentationManager::k_playing) {
    CONVERT_LOG(2, "Unable to play scene because a narration is playing.");
    return;
  }
  if (GetState() == Recording || GetState() == AwaitingSaveAnswer) {
    CONVERT_LOG(2, "NarrationPlayer is in wrong state for playing.");
    return;
  }
  if (GetState() == Playing || GetState() == Paused) StopPlaying();
  NarrationFile file = ReadNarrationFile(name);
  // A narration that could not be read comes back with format version 0, so it has to be caught
  // here, before the test for 5 and above lets every lower version through.
  if (!file.narration.recording.Valid() || file.header.formatVersion == 0) {
    CONVERT_LOG(2, "Corrupted scene file.");
    return;
  }
  if (file.header.formatVersion >= 5) {
    CONVERT_LOG(1, "Scene '%s' is already in new format.", name.c_str());
    return;
  }
  BeginConversion(name, std::move(file));
}

// The same conversion for a narration that belongs to a presentation. The preview and the duration
// are put aside in members because FinishPresentationConversion takes them from there, not from
// the file handed to BeginConversion.
void NarrationPlayer::ConvertPresentationNarrationToNewFormat(PresentationFile::Narration narration) {
  if (GetState() == Recording || GetState() == AwaitingSaveAnswer) {
    CONVERT_LOG(2, "NarrationPlayer is in wrong state for playing.");
    return;
  }
  if (GetState() == Playing || GetState() == Paused) StopPlaying();
  if (!narration.narrationRecording.Valid()) {
    CONVERT_LOG(2, "Corrupted scene file.");
    return;
  }
  NarrationFile file = NarrationFileWriter::GetAsNarrationFile(narration);
  m_previewStream = narration.narrationThumbnail;
  m_recordingDurationSeconds = narration.narrationDurationSeconds;
  BeginConversion(narration.narrationName, std::move(file));
}

// Sets up the replay that UpdateConversion then carries out, one second of narration per call,
// until FinishConversion stores the result. An unreadable recording, shown by a negative duration,
// is turned away before any member of the player is changed.
void NarrationPlayer::BeginConversion(const std::string& name, NarrationFile file) {
  file.narration.recording.Seek(0);
  const float duration = GetTrueRecordingDuration(file.narration.recording);
  if (duration < 0.0f) {
    CONVERT_LOG(2, "Corrupted scene file.");
    return;
  }
  m_members->playingNarration = file;
  m_recordStream = file.narration.recording;
  m_recordStream.Seek(0);
  m_playingNarrationName = name;
  m_playingNarrationDuration = duration;
  // The new stream grows in memory, so the stored narration stays untouched until one of the
  // Finish methods hands over the complete result.
  m_conversionStream = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path(name));
  m_members->recordedIndex.clear();
  m_recordedSeekThumbnails.clear();

  // The voice: an old track as it is, or the voice items recorded anew.
  m_conversionAudio.clear();
  const std::string base = ScratchBase();
  // Without a scratch file m_conversionAudio stays empty. The conversion still runs, and
  // TakeConversionAudio returns an empty track.
  if (base.empty()) {
    CONVERT_LOG(2, "The voice of %s cannot be kept: no scratch file can be made in the music folder", name.c_str());
  } else if (file.header.formatVersion >= 2) {
    m_conversionAudio = base + ".mp3";
    std::ofstream out(m_conversionAudio, std::ios::binary | std::ios::trunc);
    const std::string track = file.audioTrack.Valid() ? file.audioTrack.ReadWhole() : std::string();
    out.write(track.data(), static_cast<std::streamsize>(track.size()));
    out.flush();
  } else {
    // Reached for version 1 only, where the voice exists solely as items in the stream;
    // UpdateConversion feeds them to this recorder. The recorder object is kept for later
    // conversions, so its mere existence does not mean that it is recording.
    if (m_members->conversionRecorder == nullptr) m_members->conversionRecorder = std::make_unique<AudioRecorder>();
    m_members->conversionRecorder->Record(base, k_mp3Format);
    m_conversionAudio = base + ".mp3";
  }
  if (!base.empty()) {
    std::error_code error;
    std::filesystem::remove(base, error);  // the name's placeholder
  }

  const MultiplayerClient* client = SessionHost::ClientOf(m_core);
  // While a client is connected the world state is also the session's, so it is cleared only when
  // there is no such connection.
  if (client == nullptr || client->GetState() != MultiplayerClient::Connected) {
    if (StateSync::WorldState* world = SessionHost::WorldOf(m_core)) world->Reset();
  }
  // Makes the first step work out third person anew, even if the recorded viewer stands exactly at
  // the origin that m_lastViewerPosition is set to.
  m_hasAppliedViewerPosition.store(false);
  m_lastViewerPosition = {0.0f, 0.0f, 0.0f};
  m_state.store(Playing);
  m_elapsedSeconds.store(0.1f);
  m_isConverting = true;
  m_projectWaitSeconds = 0.0f;
  m_gaveUpProjectWait = false;
  s_conversionSteps = 0;
}

void NarrationPlayer::UpdateConversion() {
  ++s_conversionSteps;
  // A reference, because the read position has to survive from one call to the next.
  VF::FileHandle& source = m_recordStream;
  if (!source.Valid() || source.Tell() >= source.GetSize()) {
    FinishConversion();
    return;
  }
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  // CopyStatePacket is given a state in any case; without a world this one stands in, and it lasts
  // for a single call only.
  StateSync::WorldState scratch;
  if (world == nullptr) {
    scratch.Reset();
    world = &scratch;
  }
  const double elapsed = static_cast<double>(m_elapsedSeconds.load());
  try {
    while (source.Tell() < source.GetSize()) {
      const std::size_t start = source.Tell();
      NarrationPackets::Record record;
      NarrationPackets::ReadRecord(source, record);
      if (record.time > elapsed) {
        // The record belongs to a later second. Going back to its start lets the next call read it
        // again from its time onwards; without this it would be lost.
        source.Seek(start);
        StepConversionSecond();
        return;
      }
      // The items kept go to a body of their own first: a record that held
      // the narrator's voice alone disappears, one that lost a voice item
      // says how many bytes it kept.
      VF::FileHandle body(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
      VF::FileHandle packet(std::make_shared<VF::MemoryFileNoCopy>(record.packet.data(), record.packet.size()),
                            VF::Path());
      while (packet.Tell() < record.packet.size()) {
        const std::size_t itemStart = packet.Tell();
        std::uint32_t type = 0;
        VFSerialisation::ReadUInt(packet, type);
        if (type == k_voiceItem) {
          std::int32_t user = 0;
          VFSerialisation::ReadInt(packet, user);
          if (user == 0) {
            double time = 0.0;
            std::int32_t length = 0;
            VFSerialisation::ReadDouble(packet, time);
            VFSerialisation::ReadInt(packet, length);
            const std::size_t remaining = record.packet.size() - packet.Tell();
            // The sign is tested before the cast, since a negative length would turn into a huge
            // unsigned one. After the break the items already gathered in body are still written;
            // only the rest of this packet is dropped.
            if (length < 0 || static_cast<std::size_t>(length) > remaining) {
              Print(1, "The narration record at %.3f s holds a voice item of %d bytes; the rest of its packet is skipped",
                    record.time, length);
              break;
            }
            if (static_cast<std::size_t>(length) != k_audioBufferBytes)
              Print(1, "The narration record at %.3f s holds a voice item of %d bytes instead of %zu", record.time,
                    length, k_audioBufferBytes);
            AudioRecorder* recorder = m_members->conversionRecorder.get();
            if (recorder != nullptr && recorder->IsRecording()) {
              // The recorder gets a block of fixed size. A shorter item is padded with zeros,
              // which is silence, and a longer one is cut by the min below.
              std::vector<std::int16_t> block(k_audioBufferBytes / 2, 0);
              std::memcpy(block.data(), record.packet.data() + packet.Tell(),
                          std::min<std::size_t>(static_cast<std::size_t>(length), k_audioBufferBytes));
              recorder->WriteSamples(block.data(), static_cast<int>(k_audioBufferBytes));
            }
            // Skips the length stated by the item, not the block size, so that the next item is
            // found even after one of unusual size. The item is left out of the new stream whether
            // or not a recorder took its samples.
            packet.Seek(packet.Tell() + static_cast<std::size_t>(length));
            continue;
          }
        }
        // The type, and for another user's voice item the user as well, has already been read
        // here, hence the separate itemStart for copying the item from its beginning.
        if (!NarrationPackets::CopyStatePacket(packet, body, itemStart, world)) {
          NarrationPackets::WarnUnknownItem(type, record.time);
          break;
        }
        if (type == k_drawingPoints) {
          if (DrawingManager* drawing = CurrentDrawing(m_core)) drawing->ApplyWorldStateDrawings();
        }
      }
      const std::string kept = body.ReadWhole();
      if (!kept.empty()) {
        // Time, byte count, then the bytes: the layout in which ReadRecord takes records in. The
        // count is that of the kept items, not the one from the old record.
        VFSerialisation::WriteDouble(m_conversionStream, record.time);
        VFSerialisation::WriteUInt(m_conversionStream, static_cast<std::uint32_t>(kept.size()));
        if (!m_conversionStream.Write(kept.data(), kept.size())) VFSerialisation::ThrowIOError("WriteByte", __LINE__);
      }
      world->SetReceivedUpdate(true);
    }
  } catch (const std::exception& error) {
    CONVERT_LOG(2, "The narration %s is cut short (%s); it is converted up to there", m_playingNarrationName.c_str(),
                error.what());
    // With the source at its end nothing more of it can be replayed. If reading an item threw, the
    // items gathered from that record are gone too, since body is written out only after its loop.
    source.Seek(source.GetSize());
  }
  // Reached when no later record is left. The last stretch therefore gets no step of its own, and
  // so no snapshot or thumbnail.
  FinishConversion();
}

// Runs once all records up to the current second are applied and before any later one, so the
// camera, the snapshot and the thumbnail agree on the same moment.
void NarrationPlayer::StepConversionSecond() {
  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world != nullptr) {
    const glm::vec3 viewer = world->GetNarrationViewerPosition();
    const std::array<float, 3> position{viewer.x, viewer.y, viewer.z};
    if (!m_hasAppliedViewerPosition.load() || position != m_lastViewerPosition) {
      const glm::vec3 head(world->GetHeadTransform(0)[3]);
      // More than 0.05 between head and recorded viewer counts as third person: 0.03 apart is
      // still the narrator's own view, 2.0 apart is not. The answer is renewed only when the
      // recorded viewer has moved; until then the last one holds.
      m_isThirdPerson.store(glm::distance(head, viewer) > 0.05f);
      m_lastViewerPosition = position;
      m_hasAppliedViewerPosition.store(true);
    }
    PutCameraAtRecordedViewer(*world);
  }
  const double key = static_cast<double>(m_elapsedSeconds.load());
  // Every third call: the steps count from 1, so snapshots fall on calls 3, 6 and 9, at about 2.1,
  // 5.1 and 8.1 s.
  if (s_conversionSteps % 3 == 0 && world != nullptr) {
    // emplace leaves an existing entry as it is, so an older one under the same key has to go
    // first.
    m_members->recordedIndex.erase(key);
    const ProjectsHost* projects = ProjectsHost::Of(m_core);
    const VoxelProject* project = projects != nullptr ? projects->CurrentProject() : nullptr;
    DrawingManager* drawing = project != nullptr ? project->GetDrawingManager() : nullptr;
    // The offset is where the next kept record will start in the new stream. The snapshot holds
    // what came before it, so a seek can load the state and read on from there.
    m_members->recordedIndex.emplace(
        key, NarrationFile::NarrationIndexEntry(*world, m_conversionStream.Tell(),
                                                drawing != nullptr ? drawing->GetCurrentUserDrawing()
                                                                   : std::vector<std::vector<DrawingManager::DrawingNode>>{}));
  }
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  if (CaptureManager* captures = content != nullptr ? content->Capture() : nullptr) {
    // The flag stays on until the picture arrives. If the last one never does, EndConversion
    // switches it off.
    captures->SetIsSeekThumbnailCapture(true);
    // Stored under the time it was asked for, whenever the picture comes.
    captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(
        k_thumbnailSize, /*alpha=*/false, [this, captures, key](Raster picture) {
          m_recordedSeekThumbnails[key] = std::move(picture);
          captures->SetIsSeekThumbnailCapture(false);
        }));
  }
  // Comes last, because the snapshot and the thumbnail are both filed under the time before the
  // increase.
  m_elapsedSeconds.store(m_elapsedSeconds.load() + 1.0f);
}

// The thumbnails and snapshots show what the narration showed at that
// second: from the recorded viewer in third person, else from the
// narrator's eyes.
void NarrationPlayer::PutCameraAtRecordedViewer(const StateSync::WorldState& world) {
  const glm::mat4 head = world.GetHeadTransform(0);
  glm::vec3 position(head[3]);
  // The third column of the head matrix is its z axis, and the view goes along negative z.
  glm::vec3 direction = -glm::vec3(head[2]);
  if (m_isThirdPerson.load()) {
    position = world.GetNarrationViewerPosition();
    direction = world.GetNarrationViewerLookDirection();
  }
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  VF::Camera* camera = viewer != nullptr ? viewer->Camera() : nullptr;
  VF::VRWorldTransform* room = viewer != nullptr ? viewer->WorldTransform() : nullptr;
  if (camera != nullptr && room != nullptr) {
    // A zero vector gives no direction to look in, so the camera keeps the one it has.
    if (direction == glm::vec3(0.0f)) direction = camera->GetDirection();
    room->SetRotation(0.0f);
    camera->SetDirection(direction);
    room->SetTranslation(position);
    // The eye is asked of the room, so the rotation and translation have to be set before this.
    camera->SetEye(room->GetEyePositionWorld());
    camera->UpdateView();
  }
  if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->ResetVirtualDisplay();
}

void NarrationPlayer::FinishConversion() {
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const PresentationManager* presentations = content != nullptr ? content->Presentations() : nullptr;
  // The state of the presentation manager at this moment decides where the result goes; nothing
  // was noted at the start. It has to stay k_converting until the last record is done.
  if (presentations != nullptr && presentations->GetState() == PresentationManager::k_converting)
    FinishPresentationConversion();
  else
    FinishLibraryConversion();
}

VF::FileHandle NarrationPlayer::TakeConversionAudio() {
  s_conversionSteps = 0;
  AudioRecorder* recorder = m_members->conversionRecorder.get();
  // The recording has to end before the file is read back below, or the track could lack its last
  // part.
  if (recorder != nullptr && recorder->IsRecording()) recorder->StopRecording();
  std::string audio;
  if (!m_conversionAudio.empty() && !ReadWholeFile(m_conversionAudio, audio))
    CONVERT_LOG(2, "The voice of %s could not be read back from %s", m_playingNarrationName.c_str(),
                m_conversionAudio.c_str());
  VF::FileHandle track(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!audio.empty()) track.Write(audio.data(), audio.size());
  track.Seek(0);
  return track;
}

void NarrationPlayer::FinishPresentationConversion() {
  PresentationFile::Narration converted;
  converted.narrationAudioTrack = TakeConversionAudio();
  converted.narrationName = m_playingNarrationName;
  // This is the duration that came with the presentation's narration, not the one BeginConversion
  // measured.
  converted.narrationDurationSeconds = m_recordingDurationSeconds;
  converted.narrationFormatVersion = 5;
  m_conversionStream.Seek(0);
  converted.narrationRecording = m_conversionStream;
  converted.narrationIndex = m_members->recordedIndex;
  converted.seekThumbnails = m_recordedSeekThumbnails;
  converted.narrationThumbnail = m_previewStream;
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  if (PresentationManager* presentations = content != nullptr ? content->Presentations() : nullptr)
    presentations->UpdateCurrentNarration(converted);
  EndConversion();
}

void NarrationPlayer::FinishLibraryConversion() {
  VF::FileHandle audioTrack = TakeConversionAudio();
  // Only a reference: EndConversion replaces playingNarration with an empty one, so everything
  // needed from it must be copied before that call.
  const NarrationFile& old = m_members->playingNarration;
  NarrationFile converted;
  converted.header.formatVersion = 5;
  converted.header.minBuildNumber = old.header.minBuildNumber;
  converted.preview = old.preview;
  converted.projectNames = old.projectNames;
  converted.supplementaryFilePaths = old.supplementaryFilePaths;
  converted.narration.narrationDurationSeconds = old.narration.narrationDurationSeconds;
  converted.audioTrack = audioTrack;
  m_conversionStream.Seek(0);
  converted.narration.recording = m_conversionStream;
  converted.narrationIndex = m_members->recordedIndex;
  converted.seekThumbnails = m_recordedSeekThumbnails;
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  try {
    // Thrown so that a missing library takes the same way as a failed store: it is logged, and
    // EndConversion still runs.
    if (library == nullptr) throw std::runtime_error("there is no narration library");
    library->UpdateNarrationFile(converted, m_playingNarrationName);
  } catch (const std::exception& error) {
    CONVERT_LOG(2, "The converted narration %s could not be stored: %s; the old one is kept",
                m_playingNarrationName.c_str(), error.what());
  }
  EndConversion();
}

// Brings the player back to Idle after either kind of finish. The snapshots, thumbnails and new
// stream are not emptied here; BeginConversion does that for the next conversion.
void NarrationPlayer::EndConversion() {
  if (!m_conversionAudio.empty()) {
    // Waits in steps of 10 ms while the track is still being written, 301 at most, so about 3 s.
    // After that the file is removed in any case.
    for (int check = 0; check < 301 && VF::FileSystem::IsBeingWritten(VF::Path(m_conversionAudio)); ++check)
      usleep(10000);
    std::error_code error;
    std::filesystem::remove(m_conversionAudio, error);
    m_conversionAudio.clear();
  }
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  if (CaptureManager* captures = content != nullptr ? content->Capture() : nullptr)
    captures->SetIsSeekThumbnailCapture(false);
  m_recordStream = VF::FileHandle();
  m_members->playingNarration = NarrationFile();
  m_state.store(Idle);
  m_elapsedSeconds.store(0.0f);
  m_isConverting = false;
}

// Ends a conversion without storing anything. Unlike EndConversion it leaves m_state, the elapsed
// time and the source stream alone, so those remain for the caller to settle.
void NarrationPlayer::AbandonConversion() {
  s_conversionSteps = 0;
  AudioRecorder* recorder = m_members->conversionRecorder.get();
  // The recorder is stopped before its output file is removed.
  if (recorder != nullptr && recorder->IsRecording()) recorder->StopRecording();
  if (!m_conversionAudio.empty()) {
    std::error_code error;
    std::filesystem::remove(m_conversionAudio, error);
    m_conversionAudio.clear();
  }
  m_conversionStream = VF::FileHandle();
  m_isConverting = false;
  Print(1, "The conversion of %s was stopped; the narration is kept as it was", m_playingNarrationName.c_str());
}
