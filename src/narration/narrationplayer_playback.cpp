// Playing narrations: from the library, from a presentation and as a
// restore of a saved room state; the frame step that moves the clock,
// applies or relays the due packets, plays the sound, places the viewer
// once and turns a spinning project; stopping, resuming and the speed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "audio/audioplayer.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/packettype.h"
#include "multiplayer/sessionhost.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationpackets.h"
#include "narration/narrationplaybackhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "narration/presentationfile.h"
#include "network/packet.h"
#include "presentations/presentationmanager.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Shown as the file in the messages of NARRATION_ERROR, so they don't depend on where the sources
// were built.
constexpr const char* k_source = "narration/narrationplayer";
// ApplyPacket compares the type of each processed item with this. A match makes the current
// drawing manager take over the drawings held in the world state.
constexpr std::uint32_t k_drawingPointsType = 526;
// A record is an 8-byte time, a 4-byte payload length and the payload, without padding, so the
// header counts 12 bytes. A record at offset 0 with a payload of 100 bytes puts the next one at
// 112.
constexpr std::size_t k_recordHeaderBytes = sizeof(double) + sizeof(std::uint32_t);
// Length of the fade-out and of the fade-in. The opacity is capped at 1, so a fade-out is fully
// dark after one second and stays dark for the other.
constexpr float k_fadeSeconds = 2.0f;
// A playback frame longer than this adds nothing to the clock; see StepPlayback.
constexpr float k_longestFrame = 0.5f;
constexpr float k_thirdPersonDistance = 0.05f;
constexpr float k_spinRadiansPerSecond = 0.5f;

// The do-while makes the two prints one statement, so the macro also works in an if without
// braces. __LINE__ is the line where the macro is used.
#define NARRATION_ERROR(...)                      \
  do {                                            \
    Print(2, __VA_ARGS__);                        \
    PrintFunc("File:%s\nline:%d\n", k_source, __LINE__); \
  } while (false)

// A client that exists but isn't connected counts as no session, so packets are then applied
// locally instead of relayed.
bool IsConnectedUser(const MultiplayerClient* client) {
  return client != nullptr && client->GetState() == MultiplayerClient::Connected;
}

VoxelProject* CurrentProject(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->CurrentProject() : nullptr;
}

// Null when either the host or the project is missing, so callers have one result to check.
DrawingManager* CurrentDrawing(const Core* core) {
  VoxelProject* project = CurrentProject(core);
  return project != nullptr ? project->GetDrawingManager() : nullptr;
}

PresentationManager* Presentations(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  return content != nullptr ? content->Presentations() : nullptr;
}

SupplementalFileManager* SupplementalFiles(const Core* core) {
  const LibrariesHost* libraries = LibrariesHost::Of(core);
  return libraries != nullptr ? libraries->SupplementalFiles() : nullptr;
}

// A video of the narration is being written (the capture manager has a sink).
std::shared_ptr<CaptureReciever> VideoCapture(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  const CaptureManager* captures = content != nullptr ? content->Capture() : nullptr;
  return captures != nullptr ? captures->GetCaptureReceiver() : nullptr;
}

bool HoldsMeshes(const VoxelProject* project) {
  if (project == nullptr) return false;
  const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
  return meshes != nullptr && !meshes->GetMeshes().empty();
}

// Projects with surfaces are placed by their first shared transform; until
// it arrives the narration waits for it.
bool AwaitsMeshPlacement(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  if (projects == nullptr) return false;
  VoxelProject* current = projects->CurrentProject();
  // Meshes in either project start the wait, but the placement examined below is that of the
  // current project.
  if (!HoldsMeshes(current) && !HoldsMeshes(projects->AttachedProject())) return false;
  const ITransformation* placement = current != nullptr ? current->GetTransformation() : nullptr;
  // An exact identity matrix is taken as "no transform has arrived yet". Without a current project
  // there is nothing to wait for.
  return placement != nullptr && placement->GetMatrix() == glm::mat4(1.0f);
}

// Gives an empty string when the section can't be read. The catch clears the text because a failed
// read may have filled part of it.
std::string SectionText(const StateSync::WorldState& world, int section) {
  std::string text;
  try {
    world.GetStateBuffer().Get(section, text);
  } catch (const std::exception&) {
    text.clear();
  }
  return text;
}

// Gives an empty string for an unreadable section as well as for an empty list; PlaceViewer then
// leaves that hand's tool as it is.
std::string FirstToolName(const StateSync::WorldState& world, int section) {
  std::vector<std::string> names;
  try {
    world.GetStateBuffer().Get(section, names);
  } catch (const std::exception&) {
    return std::string();
  }
  return names.empty() ? std::string() : names.front();
}

void Call(CSharpCallback* callback) {
  if (callback != nullptr) callback->PerformVoidCallback();
}

// The project the recorded state opened while it is in the volume library
// but not loaded yet (its root brick holds no data; block sizes of 0 and
// 4 mark the projects that never stream); empty when nothing is awaited.
std::string AwaitedProject(const Core* core) {
  const StateSync::WorldState* world = SessionHost::WorldOf(core);
  if (world == nullptr) return std::string();
  const std::string name = SectionText(*world, StateSync::StateBuffer::k_openedProjectSection);
  // A lone newline is how the state records that no project is open; StopPlaying relies on the
  // same mark.
  if (name.empty() || name == "\n") return std::string();
  const LibrariesHost* libraries = LibrariesHost::Of(core);
  const VolumeLibrary* volumes = libraries != nullptr ? libraries->Volumes() : nullptr;
  // A project that neither the library entries nor the project files know will not load, so
  // waiting for it would be pointless.
  if (volumes == nullptr || (!volumes->HasEntry(name) && !volumes->HasProjectFile(name))) return std::string();
  const ProjectsHost* projects = ProjectsHost::Of(core);
  VoxelProject* current = projects != nullptr ? projects->CurrentProject() : nullptr;
  // The project is known to the library but nothing is open yet, so it is still awaited.
  if (current == nullptr) return name;
  const glm::ivec3 block = current->GetProjectFile().GetBlockSize();
  if (block == glm::ivec3(0) || block == glm::ivec3(4)) return std::string();
  const OctreeDriver::BrickSlot* root = current->GetOctree()->GetNodeByID(0);
  return root != nullptr && root->texture.HasData() ? std::string() : name;
}

}  // namespace

// ---- Starting ---------------------------------------------------------------

bool NarrationPlayer::Play(const std::string& name) {
  m_calls.Add("Play(" + name + ")");
  // A recording, or one waiting for its save answer, lives in the record
  // stream that playing would replace.
  if (GetState() == Recording || GetState() == AwaitingSaveAnswer) {
    NARRATION_ERROR("NarrationPlayer is in wrong state for playing.");
    return false;
  }
  // Comes before StopPlaying, which reads the presentation state to decide whether to reset the
  // slide index.
  if (PresentationManager* presentations = Presentations(m_core)) presentations->ClearState();
  if (GetState() == Playing || GetState() == Paused) StopPlaying();

  // Read after the running narration was stopped, so a failed read leaves the player idle and the
  // earlier narration doesn't come back.
  NarrationFile narration = ReadNarrationFile(name);
  // A narration that could not be read comes back empty, without a version.
  if (narration.header.formatVersion == 0 || !narration.narration.recording.Valid()) {
    NARRATION_ERROR("Recording named '%s' not found. Not playing.", name.c_str());
    return false;
  }
  m_members->playingNarration = std::move(narration);
  m_recordStream = m_members->playingNarration.narration.recording;
  // The position in this stream is the progress of playback: ApplyDuePackets reads on from it and
  // StepPlayback finds the end by it.
  m_recordStream.Seek(0);
  DropMisplacedIndexEntries();

  const VF::FileHandle& track = m_members->playingNarration.audioTrack;
  // A missing or empty track is not a failure: the narration plays silently and Play still returns
  // true.
  if (track.Valid() && track.GetSize() > 0) {
    WriteAudioCopy(track);
  } else {
    NARRATION_ERROR("Audio recording for narration named '%s' not found. Now playing silently.", name.c_str());
  }
  StartPlaying(name, GetTrueRecordingDuration(m_recordStream));
  // Comes after WriteAudioCopy, because the speed is passed on only to an audio player that is
  // already open.
  SetNextTimeMultiplier(1.0f);
  SendNarrationState(Playing);
  ResetWorldForPlayback();
  if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->ReloadViewerPodium();
  Call(m_narrationPlayCallback);
  return true;
}

// Does the work of Play for an item whose parts the presentation already holds, so the
// NarrationFile is put together here. Unlike Play it leaves the presentation state and the
// playback speed alone, and it begins with a fade.
bool NarrationPlayer::PlayPresentation(const PresentationFileNarration& item) {
  m_calls.Add("PlayPresentation(" + item.narrationName + ")");
  if (GetState() == Recording || GetState() == AwaitingSaveAnswer) {
    NARRATION_ERROR("NarrationPlayer is in wrong state for playing.");
    return false;
  }
  if (GetState() == Playing || GetState() == Paused) StopPlaying();
  if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->StopLearningModule();

  NarrationFile& playing = m_members->playingNarration;
  // Starting from a blank file keeps fields that the item doesn't fill from holding values of an
  // earlier narration.
  playing = NarrationFile();
  playing.narration.recording = item.narrationRecording;
  playing.narration.narrationDurationSeconds = item.narrationDurationSeconds;
  playing.narrationIndex = item.narrationIndex;
  playing.audioTrack = item.narrationAudioTrack;
  playing.header.formatVersion = item.narrationFormatVersion;
  playing.seekThumbnails = item.seekThumbnails;
  playing.preview = item.narrationThumbnail;
  m_recordStream = item.narrationRecording;
  if (!m_recordStream.Valid()) {
    NARRATION_ERROR("Recording named '%s' not found. Not playing.", item.narrationName.c_str());
    // The item's parts were already copied in, so they are dropped again and a refused start
    // leaves no half-filled narration behind.
    playing = NarrationFile();
    return false;
  }
  DropMisplacedIndexEntries();

  VF::FileHandle track = item.narrationAudioTrack;
  // Items of format 1 or lower play without their track even when they carry one.
  if (item.narrationFormatVersion > 1 && track.Valid() && track.GetSize() > 0) {
    track.Seek(0);
    WriteAudioCopy(track);
  } else {
    NARRATION_ERROR("Audio recording for narration named '%s' not found. Now playing silently or with old audio.",
                    item.narrationName.c_str());
  }
  m_recordStream.Seek(0);
  StartPlaying(item.narrationName, GetTrueRecordingDuration(m_recordStream));
  // StepPlayback runs this timer down first and holds the clock and the records meanwhile. It sets
  // the fade-in timer itself when the fade-out is over.
  m_fadeOutTimer = k_fadeSeconds;
  m_fadeInTimer = 0.0f;
  SendNarrationState(Playing);
  LoadSubtitles();
  ResetWorldForPlayback();
  return true;
}

// A restore is an ordinary playback with a flag set. When the records have brought a viewer
// position, PlaceViewer sees the flag, takes the recorded head instead, sets the drone and the
// tools and stops the playback.
bool NarrationPlayer::RestoreState(const std::string& name) {
  m_calls.Add("RestoreState(" + name + ")");
  SetIsRestoringState(true);
  const bool started = Play(name);
  // A restore that never started must not turn the next playback into one.
  if (!started) SetIsRestoringState(false);
  return started;
}

// The common last part of Play and PlayPresentation; the stream must be in place by now. The state
// is set last, so whoever sees Playing also finds the clock back at 0.
bool NarrationPlayer::StartPlaying(const std::string& name, float duration) {
  m_playingNarrationName = name;
  // A stream whose last time is not a number has no usable length.
  m_playingNarrationDuration = std::isfinite(duration) ? std::max(duration, 0.0f) : 0.0f;
  // Lets ApplyDuePackets warn about a record without a usable time once in each playback.
  m_warnedUnplayableTime = false;
  if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->CloseMenu();
  if (DrawingManager* drawing = CurrentDrawing(m_core)) {
    if (m_members->dbAccessor.IsOpen()) drawing->InjectDB(m_members->dbAccessor);
  }
  if (MultiplayerClient* client = SessionHost::ClientOf(m_core)) client->SetIsNarrationPlaying(true);
  m_elapsedSeconds.store(0.0f);
  m_state.store(Playing);
  return true;
}

// Clears what the previous playback or the live room left behind, so that the records build on a
// fresh world. In a session the world stays as it is, since the packets are relayed there and not
// applied.
void NarrationPlayer::ResetWorldForPlayback() {
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world != nullptr && !IsConnectedUser(SessionHost::ClientOf(m_core))) world->Reset();
  const NarrationFile& playing = m_members->playingNarration;
  DrawingManager* drawing = CurrentDrawing(m_core);
  if (playing.header.formatVersion > 4 && drawing != nullptr) {
    // The entry written as the recording began holds the user's drawing.
    const auto first = playing.narrationIndex.lower_bound(0.0);
    // lower_bound gives the first entry at or after 0, so the one before it is the last with a
    // negative time. With keys -1, 0 and 10 that is the entry at -1. An index that starts at 0 has
    // none, and the drawing stays unchanged.
    if (first != playing.narrationIndex.begin()) drawing->SetCurrentUserDrawing(std::prev(first)->second.drawingNodes);
  }
  // Allows PlaceViewer to act once more for this playback.
  m_hasAppliedViewerPosition.store(false);
  m_lastViewerPosition = {0.0f, 0.0f, 0.0f};
}

// The audio player opens a path, so the track is first copied out to a file. True means that the
// sound is playing. After a failure the narration goes on without sound, which is why the callers
// don't look at the result.
bool NarrationPlayer::WriteAudioCopy(const VF::FileHandle& track) {
  // Just one path is remembered, so an earlier copy must go before its name is overwritten.
  DeleteAudioCopy();
  const VF::Path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  std::error_code error;
  // The error is not examined here: if the folder is missing, creating the file below fails and
  // reports it.
  std::filesystem::create_directories(music, error);
  // A name of our own: the narration's name comes from a file and must not
  // choose the path that stopping deletes.
  std::string path = (music / "narration-playback-XXXXXX.audio").string();
  // Replaces the six X in place, then creates and opens the file. The 6 is the length of the
  // ending ".audio" and must change together with it.
  const int descriptor = ::mkstemps(path.data(), 6);
  if (descriptor < 0) {
    NARRATION_ERROR("The narration's sound cannot be copied into %s: %s; playing silently.", music.string().c_str(),
                    std::strerror(errno));
    return false;
  }
  // Remembered before the first byte is written, so that DeleteAudioCopy can find the file after a
  // failed write too.
  m_playingAudioCopy = path;
  VF::FileHandle source = track;
  const std::size_t remembered = source.Tell();
  source.Seek(0);
  // Copying in pieces of 1 MiB keeps a long track from being held in memory whole.
  std::vector<char> block(1u << 20);
  std::size_t left = source.GetSize();
  bool written = true;
  while (left > 0 && written) {
    const std::size_t chunk = std::min(left, block.size());
    written = source.Read(block.data(), chunk);
    std::size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from the part already done. A
    // result of 0 counts as failure, since repeating it could go on without end.
    while (written && done < chunk) {
      const ssize_t count = ::write(descriptor, block.data() + done, chunk - done);
      if (count <= 0) {
        written = false;
        break;
      }
      done += static_cast<std::size_t>(count);
    }
    left -= chunk;
  }
  // close stands first so that it also runs after a failed write. It can report a late write
  // error, which then makes the copy count as failed.
  written = ::close(descriptor) == 0 && written;
  source.Seek(remembered);
  if (!written) {
    NARRATION_ERROR("The narration's sound cannot be written to %s; playing silently.", path.c_str());
    DeleteAudioCopy();
    return false;
  }
  // If the opening fails, the copy stays on disk until StopPlaying or the next WriteAudioCopy
  // deletes it.
  if (m_audioPlayer == nullptr || !m_audioPlayer->Open(path.c_str())) {
    NARRATION_ERROR("The narration's sound in %s cannot be opened; playing silently.", path.c_str());
    return false;
  }
  m_audioPlayer->Play();
  return true;
}

// Does nothing without a remembered path, so it can be called at any time and repeatedly. A file
// that is already gone is no error, and the path is forgotten even when the removal fails.
void NarrationPlayer::DeleteAudioCopy() {
  if (m_playingAudioCopy.empty()) return;
  std::error_code error;
  std::filesystem::remove(m_playingAudioCopy, error);
  if (error) Print(1, "The audio copy %s is not deleted: %s", m_playingAudioCopy.c_str(), error.message().c_str());
  m_playingAudioCopy.clear();
}

// Walks the record headers to collect the offsets where records begin, then erases the index
// entries that point elsewhere. Playback continued from such an entry would take payload bytes for
// a time and a length. Needs the stream and the index in place, and puts the read position back.
void NarrationPlayer::DropMisplacedIndexEntries() {
  NarrationFile::NarrationIndex& index = m_members->playingNarration.narrationIndex;
  if (index.empty() || !m_recordStream.Valid()) return;
  std::set<std::uint64_t> boundaries;
  const std::size_t remembered = m_recordStream.Tell();
  const std::size_t size = m_recordStream.GetSize();
  std::size_t position = 0;
  boundaries.insert(0);
  // The position never passes the size, so the subtraction can't wrap. A stream of 40 bytes with
  // two payloads of 8 gives the boundaries 0, 20 and 40; the end counts as one.
  while (size - position >= k_recordHeaderBytes) {
    m_recordStream.Seek(position + sizeof(double));
    std::uint32_t length = 0;
    // The length is compared with what remains instead of being added to the position, so a huge
    // value can't overflow. A bad length ends the walk, and entries beyond that point are dropped.
    if (!m_recordStream.ReadUInt(length) || length > size - position - k_recordHeaderBytes) break;
    position += k_recordHeaderBytes + length;
    boundaries.insert(position);
  }
  m_recordStream.Seek(remembered);
  std::size_t dropped = 0;
  for (auto entry = index.begin(); entry != index.end();) {
    if (boundaries.count(entry->second.fileOffset) == 0) {
      // erase returns the entry after the removed one, which keeps the loop's iterator valid.
      entry = index.erase(entry);
      ++dropped;
    } else {
      ++entry;
    }
  }
  if (dropped > 0)
    Print(1, "The narration '%s' has %zu seek points that lie inside a record; they are left out.",
          m_playingNarrationName.empty() ? "(new)" : m_playingNarrationName.c_str(), dropped);
}

// ---- Stopping, resuming, speed ----------------------------------------------

bool NarrationPlayer::StopPlaying() {
  m_calls.Add("StopPlaying");
  NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core);
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  // The menus are reset before the state is checked, so this happens even when the stop is
  // refused.
  if (host != nullptr) host->UpdateNarrationMenuState(0);
  if (client != nullptr) client->UpdateNarrationMenuState(0);
  const int state = GetState();
  if (state != Playing && state != Paused) {
    NARRATION_ERROR("NarrationPlayer is in wrong state to stop playing.");
    return false;
  }
  // The player lets go of the file before the copy under it is deleted.
  if (m_audioPlayer != nullptr && m_audioPlayer->IsOpen()) m_audioPlayer->Close();
  DeleteAudioCopy();
  // Redubbing and conversion are finished before the narration and its stream are dropped below.
  if (m_isRedubbingAudio) SaveRedubbedNarration();
  if (m_isConverting) AbandonConversion();

  m_playingNarrationName.clear();
  m_fadeOutTimer = 0.0f;
  m_fadeInTimer = 0.0f;
  m_members->playingNarration = NarrationFile();
  m_playingNarrationDuration = 0.0f;
  m_recordStream = VF::FileHandle();
  m_elapsedSeconds.store(0.0f);
  m_hasAppliedViewerPosition.store(false);
  m_isThirdPerson.store(false);
  m_state.store(Idle);
  SendNarrationState(Idle);
  if (client != nullptr) {
    client->SetIsNarrationPlaying(false);
    client->UpdateUserAvatarInfo("", 0, true);
  }

  SupplementalFileManager* files = SupplementalFiles(m_core);
  // After an ordinary stop the slide index goes to -1, unless a presentation is playing and still
  // needs its slide.
  if (!GetIsRestoringState()) {
    const PresentationManager* presentations = Presentations(m_core);
    const bool presenting = presentations != nullptr && presentations->GetState() == PresentationManager::k_playing;
    if (!presenting && files != nullptr) files->SetSlideIndex(-1, true);
  } else if (const StateSync::WorldState* world = SessionHost::WorldOf(m_core)) {
    // A restore leaves the image that the recorded state names on display.
    if (files != nullptr) files->SetDisplayImage(VF::Path("supplemental/" + world->GetSupplementalImageName()));
    const ProjectsHost* projects = ProjectsHost::Of(m_core);
    const VoxelProject* current = projects != nullptr ? projects->CurrentProject() : nullptr;
    const VoxelProject* attached = projects != nullptr ? projects->AttachedProject() : nullptr;
    // Without a local project the name compares as empty, so both an empty section and the newline
    // mark count as a match. An open project must have exactly the recorded name.
    const auto matches = [](const VoxelProject* local, const std::string& recorded) {
      const std::string name = local != nullptr ? local->GetProjectName() : std::string();
      return name == recorded || (local == nullptr && recorded == "\n");
    };
    // While either project still differs from the recorded one, the restoring flag stays set
    // beyond the end of this playback.
    if (matches(current, SectionText(*world, StateSync::StateBuffer::k_openedProjectSection)) &&
        matches(attached, SectionText(*world, StateSync::StateBuffer::k_attachedProjectSection)))
      SetIsRestoringState(false);
  }
  if (host != nullptr) host->ResetVirtualDisplay();
  Call(m_narrationStopCallback);
  return true;
}

bool NarrationPlayer::ResumePlaying() {
  m_calls.Add("ResumePlaying");
  if (GetState() != Paused) {
    NARRATION_ERROR("Must be paused to resume. Not resuming.");
    return false;
  }
  // Only a sound that is open and not yet running is started; a silent narration resumes as well.
  if (m_audioPlayer != nullptr && m_audioPlayer->IsOpen() && !m_audioPlayer->IsPlaying()) m_audioPlayer->Play();
  m_state.store(Playing);
  SendNarrationState(Playing);
  return true;
}

void NarrationPlayer::SetNextTimeMultiplier(float factor) {
  char text[48];
  std::snprintf(text, sizeof(text), "SetNextTimeMultiplier(%g)", static_cast<double>(factor));
  m_calls.Add(text);
  // The index is looked up only when the speed changes. The comparison is exact, so a factor
  // should be taken from GetPlaybackSpeeds.
  if (factor != m_nextTimeMultiplier) {
    const std::vector<float> speeds = GetPlaybackSpeeds();
    const auto found = std::find(speeds.begin(), speeds.end(), factor);
    // A factor that isn't in the list selects the last index, 2 for a list of three, while the
    // factor itself is still used for the clock.
    m_playbackSpeedIndex = static_cast<std::int32_t>(found != speeds.end() ? found - speeds.begin() : speeds.size() - 1);
  }
  m_nextTimeMultiplier = factor;
  // The sound gets the same factor as the clock so that the two stay together.
  if (m_audioPlayer != nullptr && m_audioPlayer->IsOpen()) m_audioPlayer->SetSpeed(factor);
  if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->UpdatePlaybackSpeed();
  Call(m_playbackSpeedCallback);
}

void NarrationPlayer::PerformPlaybackSpeedCallback() { Call(m_playbackSpeedCallback); }

// ---- The packets ------------------------------------------------------------

void NarrationPlayer::ApplyDuePackets() {
  // Each call goes on at the first record not yet applied and stops in front of the first one
  // still in the future. A damaged record moves the position to the end, which StepPlayback takes
  // as the end of the narration.
  if (!m_recordStream.Valid()) return;
  VF::FileHandle& stream = m_recordStream;
  const std::size_t size = stream.GetSize();
  const double elapsed = static_cast<double>(m_elapsedSeconds.load());
  while (stream.Tell() < size) {
    const std::size_t start = stream.Tell();
    double time = 0.0;
    std::uint32_t length = 0;
    // The size is tested first, so a remainder shorter than a header is never read as one.
    if (size - start < k_recordHeaderBytes || !stream.ReadDouble(time) || !stream.ReadUInt(length)) {
      Print(1, "The narration '%s' ends in %zu bytes that are no record; playback ends there.",
            m_playingNarrationName.c_str(), size - start);
      stream.Seek(size);
      return;
    }
    // The record isn't due, so the position returns to its header for a later frame. With the
    // clock at 2.0, records at 1.5 and 2.0 are applied and one at 2.1 waits.
    if (std::isfinite(time) && time > elapsed) {
      stream.Seek(start);
      return;
    }
    if (!std::isfinite(time) && !m_warnedUnplayableTime) {
      // Such a record would never fall due and would hold the rest back.
      Print(1, "The narration '%s' has a record without a usable time at offset %zu; it is applied at once.",
            m_playingNarrationName.c_str(), start);
      m_warnedUnplayableTime = true;
    }
    const std::size_t left = size - stream.Tell();
    // Checked before the buffer grows, because a damaged length could otherwise ask for up to 4
    // GB.
    if (length > left) {
      Print(1, "The narration '%s' has a record at offset %zu of %u bytes, but only %zu remain; playback ends there.",
            m_playingNarrationName.c_str(), start, length, left);
      stream.Seek(size);
      return;
    }
    // The buffer only grows and is reused, so its size says nothing about the packet; the length
    // has to be passed along with it.
    if (m_packetBuffer.size() < length) m_packetBuffer.resize(length);
    if (length > 0 && !stream.Read(reinterpret_cast<char*>(m_packetBuffer.data()), length)) {
      Print(1, "The narration '%s' cannot be read at offset %zu; playback ends there.", m_playingNarrationName.c_str(),
            start);
      stream.Seek(size);
      return;
    }
    // In a session the packet goes to the client and is not applied to the world here.
    if (IsConnectedUser(SessionHost::ClientOf(m_core))) {
      RelayPacket(length);
    } else {
      if (m_isRedubbingAudio && m_redubStream.Valid()) {
        // A view of the packet buffer without a copy; the next record overwrites the bytes behind
        // it.
        const VF::FileHandle packet(
            std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(m_packetBuffer.data()), length),
            VF::Path());
        RedubAudioBuffer(packet, m_redubStream, time, static_cast<int>(length));
      }
      ApplyPacket(length, time);
    }
  }
}

// Sends the first bytes of the packet buffer as an update packet, through fragments when header
// and payload together exceed one datagram.
void NarrationPlayer::RelayPacket(std::uint32_t size) {
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  if (client == nullptr) return;
  if (size + k_datagramHeaderEnd > k_maxDatagramSize) {
    VF::FileHandle item(std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(m_packetBuffer.data()), size),
                        VF::Path());
    client->WritePendingPacketFragments(item, true);
    return;
  }
  if (size == 0) return;
  // The protocol id comes first, then the header, and the payload at k_datagramHeaderEnd. Whatever
  // lies between them stays zero.
  std::vector<std::uint8_t> datagram(k_datagramHeaderEnd + size, 0);
  std::memcpy(datagram.data(), k_protocolId, sizeof k_protocolId);
  UDPPacketHeader header;
  header.type = static_cast<std::uint8_t>(PacketType::Update);
  header.groupSize = 0;
  std::memcpy(datagram.data() + sizeof k_protocolId, &header, sizeof header);
  std::memcpy(datagram.data() + k_datagramHeaderEnd, m_packetBuffer.data(), size);
  // The test against k_maxDatagramSize above has already limited the size that is narrowed to 16
  // bits here.
  Network::Packet packet(datagram.data(), static_cast<std::uint16_t>(datagram.size()));
  client->PushUpdatePacket(packet);
}

// A packet is a row of state items. ProcessState reads one at the current position and moves on,
// until the packet is used up. A broken or unknown item ends this packet only; later records still
// play.
void NarrationPlayer::ApplyPacket(std::uint32_t size, double time) {
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr) return;
  const VF::FileHandle packet(
      std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(m_packetBuffer.data()), size), VF::Path());
  while (packet.Tell() < size) {
    const std::size_t itemStart = packet.Tell();
    StateProcessorRegister::Result result;
    try {
      result = StateProcessorRegister::ProcessState(world, packet, false);
    } catch (const std::exception& error) {
      Print(1, "The narration record at %.3f s holds an item cut short (%s); the rest of its packet is skipped", time,
            error.what());
      break;
    }
    if (result.outcome == StateProcessorRegister::Outcome::UnknownType) {
      NarrationPackets::WarnUnknownItem(result.type, time);
      break;
    }
    if (result.type == k_drawingPointsType) {
      if (DrawingManager* drawing = CurrentDrawing(m_core)) drawing->ApplyWorldStateDrawings();
    }
    // An item that used no bytes would be read again without end.
    if (packet.Tell() <= itemStart) break;
  }
  // Set even when the packet was cut short, since the items before the break may have changed the
  // world.
  world->SetReceivedUpdate(true);
}

// ---- The frame step -----------------------------------------------------------

void NarrationPlayer::Update(float dt) {
  ShellTrace::Add("NarrationPlayer::Update");
  m_updates.Add(dt);
  // A conversion replays a second of narration a frame and nothing else.
  if (m_isConverting && GetState() == Playing) {
    if (ConversionIsReady(dt)) UpdateConversion();
    return;
  }
  // StepPlayback may set this copy to 0 to hold the frame, and then the spin rests too. Recording
  // still gets the full dt.
  float d = dt;
  // A recording that the countdown starts in this frame begins its clock at
  // 0 with the next one: the frame's time passed before it.
  const bool wasRecording = GetState() == Recording;
  // The countdown and the room can both change the state, so they run before the playback and
  // recording steps look at it.
  StepCountdown(dt);
  StepRoomNarrationState();

  // A paused narration is stepped as well: its clock stands still, but records that are already
  // due are still applied.
  if ((GetState() == Playing || GetState() == Paused) && m_recordStream.Valid()) {
    // False means that the fade-out holds the narration; the spin, the menu and the callback are
    // left out for this frame.
    if (!StepPlayback(d)) return;
  }
  // A follower mirrors the narrator's recording state without a stream of
  // its own: only the narrator records.
  if (wasRecording && GetState() == Recording && m_recordStream.Valid()) StepRecording(dt);
  StepSpin(d);
  // Asked again because StepPlayback may have stopped the narration in the meantime.
  if (GetState() == Playing || GetState() == Paused) {
    const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
    NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core);
    if (world != nullptr && host != nullptr) host->UpdateNarrationMenuState(world->GetNarrationMenuState());
  }
  Call(m_narrationPlayingCallback);
}

// Brings the player's state in line with the one the room announces, for connected clients only.
void NarrationPlayer::StepRoomNarrationState() {
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  if (client == nullptr) return;
  const auto clientState = static_cast<std::uint32_t>(client->GetState());
  // A change of the connection marks both menus for renewal, whatever the narration is doing.
  if (clientState != m_lastClientState) {
    m_areMenusDirty = {true, true};
    m_lastClientState = clientState;
  }
  if (!IsConnectedUser(client)) return;
  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr) return;
  const std::uint8_t narrator = world->GetNarrationState();
  // Compared with the last announced state and not with the player's own, so a local change isn't
  // undone in each frame. Values above AwaitingSaveAnswer are ignored.
  if (narrator > AwaitingSaveAnswer || narrator == m_lastRoomNarrationState) return;
  m_lastRoomNarrationState = narrator;
  m_state.store(narrator);
  m_areMenusDirty = {true, true};
  if (narrator == Idle) {
    if (NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core)) host->UpdateNarrationMenuState(0);
  }
}

// One frame of a playing or paused narration. Returns false while the fade-out runs, and sets d to
// 0 when the frame must not advance the clock.
bool NarrationPlayer::StepPlayback(float& d) {
  // An empty stream counts as finished, which also keeps a zero out of the division.
  const auto atEnd = [this] {
    const std::size_t size = m_recordStream.GetSize();
    return size == 0 || static_cast<float>(m_recordStream.Tell()) / static_cast<float>(size) >= 1.0f;
  };
  // Ends the video only while no presentation is under way.
  const auto endVideo = [this] {
    const std::shared_ptr<CaptureReciever> video = VideoCapture(m_core);
    const PresentationManager* presentations = Presentations(m_core);
    if (video != nullptr && (presentations == nullptr || presentations->GetState() == 0)) {
      video->SetEndTime(0);
      if (SupplementalFileManager* files = SupplementalFiles(m_core)) files->SetDisplayImage(VF::Path());
    }
  };
  // Tested before anything moves, so the frame that applied the last records is completed and the
  // stop follows at the next step.
  if (atEnd()) {
    endVideo();
    StopPlaying();
    return true;
  }
  const bool capturing = VideoCapture(m_core) != nullptr;
  if (GetState() == Playing) {
    // The first half second runs in any case, so that early records can bring the transform. If
    // the placement is still the identity after that, the clock stands until it changes.
    if (AwaitsMeshPlacement(m_core) && m_elapsedSeconds.load() > 0.5f) {
      d = 0.0f;
    } else if (d > k_longestFrame) {
      // A long frame is dropped, not shortened: 0.6 s adds nothing, while 0.5 s still counts in
      // full.
      d = 0.0f;
    }
    const RoomContentHost* content = RoomContentHost::Of(m_core);
    HUD* hud = content != nullptr ? content->Hud() : nullptr;
    const auto fade = [&](float opacity) {
      m_fadeOpacities.Add(opacity);
      if (hud != nullptr) hud->DrawFade(opacity);
    };
    // Videos are made without fades. With 2.0 s left and a frame of 0.1 s the timer falls to 1.9
    // and the opacity is 0.1; it reaches 1 halfway through. Clock and records wait until the timer
    // is at 0.
    if (!capturing && m_fadeOutTimer > 0.0f) {
      m_fadeOutTimer = std::max(m_fadeOutTimer - d, 0.0f);
      fade(std::min(k_fadeSeconds - m_fadeOutTimer, 1.0f));
      if (m_fadeOutTimer != 0.0f) return false;
      PresentationManager* presentations = Presentations(m_core);
      // The projects are closed while the picture is fully dark, so the change doesn't show.
      if (presentations != nullptr && presentations->WillNarrationChangeProjects()) {
        if (ProjectsHost* projects = ProjectsHost::Of(m_core)) projects->CloseProjects();
      }
      m_fadeInTimer = k_fadeSeconds;
      return false;
    }
    // The narration already runs during the fade-in. The picture stays dark while more than one
    // second is left, then clears down to an opacity of 0.
    if (!capturing && m_fadeInTimer > 0.0f) {
      m_fadeInTimer = std::max(m_fadeInTimer - d, 0.0f);
      fade(std::min(m_fadeInTimer, 1.0f));
    }
    // At a factor of 2, a frame of 0.02 s moves the clock by 0.04 s. A d set to 0 above leaves it
    // where it is.
    m_elapsedSeconds.store(m_elapsedSeconds.load() + d * m_nextTimeMultiplier);
  }
  UpdateSubtitles();
  ApplyDuePackets();
  // The last records are applied: a video of the narration ends with the
  // picture before, not with one more of a time past the narration's end
  // (the player itself stops at its next step).
  if (capturing && atEnd()) endVideo();
  // Gets the frame time without the factor, because SetNextTimeMultiplier has already given the
  // speed to the audio player.
  if (m_audioPlayer != nullptr && m_audioPlayer->IsOpen()) m_audioPlayer->Update(d);
  // Fast forward lasts one step: the clock has used the factor above, and it returns to 1 here.
  if (m_fastForwardPressed) {
    m_nextTimeMultiplier = 1.0f;
    m_fastForwardPressed = false;
  }
  // Follows ApplyDuePackets, whose records bring the viewer position it waits for.
  PlaceViewer();
  return true;
}

bool NarrationPlayer::ConversionIsReady(float dt) {
  if (AwaitsMeshPlacement(m_core)) return false;
  // Once the wait has been given up, the project is not asked about again.
  if (m_gaveUpProjectWait) return true;
  const std::string project = AwaitedProject(m_core);
  if (project.empty()) return true;
  // A project that never loads would hold the conversion, and every task
  // waiting on it, for ever.
  if (std::isfinite(dt) && dt > 0.0f) m_projectWaitSeconds += dt;
  // The waited time adds up over the frames; frame times that are negative or not finite don't
  // count.
  if (m_projectWaitSeconds < k_projectWaitSeconds) return false;
  m_gaveUpProjectWait = true;
  Print(1, "The project '%s' of the narration %s did not load within %.0f s; the narration is converted without it",
        project.c_str(), m_playingNarrationName.c_str(), static_cast<double>(k_projectWaitSeconds));
  return true;
}

// Moves the viewer once in a playback, as soon as the records bring a position. It also decides
// about third person and completes a restore.
void NarrationPlayer::PlaceViewer() {
  if (m_hasAppliedViewerPosition.load() || (GetState() != Playing && GetState() != Paused)) return;
  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr) return;
  const glm::vec3 recorded = world->GetNarrationViewerPosition();
  const glm::vec3 last(m_lastViewerPosition[0], m_lastViewerPosition[1], m_lastViewerPosition[2]);
  // The last position starts at zero, so an untouched zero in the world state reads as "nothing
  // recorded yet" and the next frame tries again.
  if (recorded == last) return;

  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  const bool connected = IsConnectedUser(client);
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  VF::Camera* camera = viewer != nullptr ? viewer->Camera() : nullptr;
  VF::VRWorldTransform* transform = viewer != nullptr ? viewer->WorldTransform() : nullptr;
  NarrationPlaybackHost* host = NarrationPlaybackHost::Of(m_core);

  // The narrating user's slot is the high byte of the narration menu state.
  const int narrator = std::min<int>(world->GetNarrationMenuState() >> 8, StateSync::WorldState::k_userSlots - 1);
  // A menu state of 0x0203 means slot 2. The upper bound keeps a larger value from reaching past
  // the last user slot.
  const glm::mat4 head = world->GetHeadTransform(narrator);
  const glm::vec3 headPosition(head[3]);
  glm::vec3 position = recorded;
  glm::vec3 direction = world->GetNarrationViewerLookDirection();
  if (direction == glm::vec3(0.0f) && connected && camera != nullptr) direction = camera->GetDirection();
  // A restore puts the viewer where the recorded user's head was. The view runs along the negative
  // third column of the head matrix.
  if (GetIsRestoringState()) {
    position = headPosition;
    direction = -glm::vec3(head[2]);
  }

  // A connected user's camera isn't moved; the marks further down are still set.
  if (!connected && camera != nullptr && transform != nullptr) {
    if (host != nullptr && host->UsesVirtualDisplay()) {
      // Only the heading is corrected here: both directions are flattened to the x-y plane and the
      // angle between them is the turn.
      const glm::mat4 current = transform->GetCombinedMatrix();
      const glm::vec2 f(-current[2].x, -current[2].y);
      const glm::vec2 g(direction.x, direction.y);
      float angle = 0.0f;
      // A view or a direction straight up or down gives no turn.
      if (glm::length(f) > 0.0f && glm::length(g) > 0.0f) {
        const glm::vec2 fn = glm::normalize(f);
        const glm::vec2 gn = glm::normalize(g);
        // The cross product of unit vectors is the sine of the turn, and the clamp keeps a
        // rounding error above 1 from giving NaN. asin covers only a quarter turn each way, so the
        // next line handles directions that point apart. From (1,0) to (-1,0) the sine is 0 and
        // the dot product -1, which gives pi.
        angle = std::asin(std::clamp(fn.x * gn.y - fn.y * gn.x, -1.0f, 1.0f));
        if (glm::dot(fn, gn) < 0.0f) angle = glm::pi<float>() - angle;
      }
      transform->SetRotation(transform->GetRotation() + angle);
      // Must follow the rotation, because turning shifts the head in the world. The remaining
      // offset then brings the head exactly to the wanted position.
      transform->SetTranslation(transform->GetTranslation() + (position - transform->GetHeadPositionWorld()));
      const glm::mat4 turned = transform->GetCombinedMatrix();
      camera->SetEye(transform->GetEyePositionWorld());
      // Read back from the turned transform, so the viewer's own tilt is kept.
      camera->SetDirection(-glm::vec3(turned[2]));
    } else {
      // Without a virtual display the recorded direction is used as it is, and the transform
      // carries no turn.
      transform->SetRotation(0.0f);
      camera->SetDirection(direction);
      transform->SetTranslation(position);
      camera->SetEye(transform->GetEyePositionWorld());
    }
    camera->UpdateView();
  }
  if (host != nullptr) host->ResetVirtualDisplay();

  // Set before the nested Update below, which comes back here and must return at once.
  m_hasAppliedViewerPosition.store(true);
  m_lastViewerPosition = {recorded.x, recorded.y, recorded.z};
  // A recorded viewer position away from the narrator's head counts as third person.
  const bool thirdPerson = glm::distance(headPosition, recorded) > k_thirdPersonDistance;
  m_isThirdPerson.store(thirdPerson);

  if (GetIsRestoringState()) {
    if (host != nullptr) {
      if (thirdPerson) host->MoveDrone(recorded);
      host->SetDroneEnabled(thirdPerson);
      // The second tool section belongs to the right hand, passed as true, and the first to the
      // left.
      const std::string right = FirstToolName(*world, StateSync::StateBuffer::k_secondToolNamesSection);
      const std::string left = FirstToolName(*world, StateSync::StateBuffer::k_firstToolNamesSection);
      if (!right.empty()) host->SetTool(true, right);
      if (!left.empty()) host->SetTool(false, left);
    }
    // A restore needs the records only up to this point. StopPlaying then decides whether the
    // restoring flag can be cleared.
    StopPlaying();
  }
  // The rest of the frame sees the placed viewer; one level deep only.
  if (m_nestedUpdates == 0) {
    ++m_nestedUpdates;
    // A frame time of 0 moves neither the clock nor the spin.
    Update(0.0f);
    --m_nestedUpdates;
  }
}

// Turns the project about the z axis through its own origin while the world state asks for it,
// with or without a narration.
void NarrationPlayer::StepSpin(float d) {
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr || !world->GetSpinData()) return;
  const glm::mat4 m = world->GetProjectTransformation();
  glm::mat4 m0 = m;
  // The translation is taken out and put back after the turn. Turning the full matrix would swing
  // the project around the world's origin instead of on the spot.
  m0[3] = glm::vec4(0.0f, 0.0f, 0.0f, m[3][3]);
  // A frame of 0.02 s turns it by 0.01 radians, so a full turn takes about 12.6 s. The sign makes
  // it clockwise when seen from positive z.
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), -k_spinRadiansPerSecond * d, glm::vec3(0.0f, 0.0f, 1.0f));
  world->SetProjectTransformation(glm::translate(glm::mat4(1.0f), glm::vec3(m[3])) * turn * m0);
}
