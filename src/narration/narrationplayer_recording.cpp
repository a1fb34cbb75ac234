// Recording a narration: the countdown, the start with its first scene,
// the per-frame snapshots and thumbnails, the stop with its save prompt,
// and the two answers.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "audio/audiorecorder.h"
#include "aws/s3handler.h"
#include "cloudxr/cloudxrconcierge.h"
#include "online/userauthenticator.h"
#include "audio/audioscenehost.h"
#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/narrationlibrary.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "projects/menufeedbackhost.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

// Takes a recording from a named countdown to a saved or discarded narration. The last step of the
// countdown calls StartRecording, which opens a stream in memory, points the voice recorder and
// the multiplayer client at their targets and writes the first scene. StepRecording then adds seek
// snapshots and thumbnails beside that stream. StopRecording shuts the sources down and leaves the
// answer to the prompt. The player state moves from Idle through Recording to AwaitingSaveAnswer,
// and a successful save returns it to Idle; until then the stream, index and pictures stay in
// members.
constexpr float k_countdownSeconds = 3.0f;
constexpr float k_thumbnailSeconds = 1.0f;
// Seek puts back the nearest snapshot at or before its target and replays from there, so this
// interval sets how much must be replayed, roughly three seconds of records at most.
constexpr float k_snapshotSeconds = 3.0f;
constexpr int k_wavFormat = 1;
const glm::ivec2 k_thumbnailSize(160, 90);

// A name that becomes a file name twice (the voice in the music folder, the
// narration in the library) must name a file and nothing else.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the zero byte in the search set; without it the literal would end
  // at that byte. "a/b" is refused, while "my.talk" passes.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Reverses the order of the rows and keeps the bytes within a row, so left and right stay as they
// are. An invalid or empty picture comes back unchanged.
Raster MirroredTopToBottom(const Raster& picture) {
  Raster mirrored = picture;
  if (!picture.Valid() || picture.GetDataSize() == 0) return mirrored;
  mirrored = Raster::ConstructEmpty(picture);
  const int rows = picture.GetSize().y;
  // The row length in bytes is derived from the total, which needs rows of equal length. The lower
  // bound of 1 prevents a division by zero.
  const std::size_t row = picture.GetDataSize() / static_cast<std::size_t>(std::max(rows, 1));
  const auto* from = static_cast<const std::uint8_t*>(picture.GetData());
  auto* to = static_cast<std::uint8_t*>(mirrored.GetData());
  // With 90 rows, row 0 lands in row 89 and row 89 in row 0.
  for (int y = 0; y < rows; ++y)
    std::copy(from + static_cast<std::size_t>(y) * row, from + static_cast<std::size_t>(y + 1) * row,
              to + static_cast<std::size_t>(rows - 1 - y) * row);
  return mirrored;
}

// Gives an empty drawing when there is no project or no drawing manager, so a snapshot can be
// built in either case.
std::vector<std::vector<DrawingManager::DrawingNode>> UserDrawing(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  const VoxelProject* project = projects != nullptr ? projects->CurrentProject() : nullptr;
  DrawingManager* drawing = project != nullptr ? project->GetDrawingManager() : nullptr;
  if (drawing == nullptr) return {};
  return drawing->GetCurrentUserDrawing();
}

}  // namespace

// Only arms the countdown; StepCountdown starts the recording later, and StartRecording is what
// checks the player state.
void NarrationPlayer::RecordWithCountdown(const std::string& name) {
  m_calls.Add("RecordWithCountdown(" + name + ")");
  // A countdown that is already running keeps its name and its remaining time; the second request
  // is dropped.
  if (m_countdownSeconds != 0.0f) return;
  if (!IsPlainFileName(name)) {
    Print(2, "The recording name '%s' is not a plain file name; nothing is recorded.", name.c_str());
    return;
  }
  m_countdownSeconds = k_countdownSeconds;
  m_currentRecordingName = name;
}

void NarrationPlayer::StepCountdown(float dt) {
  // Runs even when no countdown is active, because StartRecording sets this counter after the
  // countdown has ended.
  if (m_recordFramesCountdown > 0) --m_recordFramesCountdown;
  if (m_countdownSeconds <= 0.0f) return;
  const float c = m_countdownSeconds;
  // A number shows when the step leaves its whole second: from 3.0 with a step of 0.016 the floor
  // drops from 3 to 2 and "3" appears. The bound of 1 keeps a "0" from being shown.
  if (c >= 1.0f && std::floor(c) != std::floor(c - dt)) {
    const RoomContentHost* room = RoomContentHost::Of(m_core);
    if (HUD* hud = room != nullptr ? room->Hud() : nullptr) {
      hud->ShowMessage(" " + std::to_string(static_cast<int>(std::floor(c))) + " ", 1000);
      hud->UpdateAvatarInMirror(1000);
    }
  }
  // The clamp gives exactly zero, which both the next test and the guard in RecordWithCountdown
  // compare against.
  m_countdownSeconds = std::max(c - dt, 0.0f);
  if (m_countdownSeconds == 0.0f) StartRecording();
}

bool NarrationPlayer::StartRecording() {
  if (GetState() != Idle) {
    Print(2, "NarrationPlayer is in wrong state for recording.");
    return false;
  }
  // The stream's path carries the recording name; SaveRecording reads it from there, not from
  // m_currentRecordingName.
  m_recordStream = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path(m_currentRecordingName));
  m_requiredSupplementalFiles.clear();

  const VF::Path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  std::error_code error;
  // The error code overload keeps a folder that cannot be created from throwing out of the start.
  std::filesystem::create_directories(music, error);
  // The voice is optional: without a recorder the recording goes on. SaveRecording later looks in
  // this folder for the name with ".wav" added.
  const AudioSceneHost* audio = AudioSceneHost::Of(m_core);
  if (AudioRecorder* recorder = audio != nullptr ? audio->Recorder() : nullptr)
    recorder->Record((music / m_currentRecordingName).string(), k_wavFormat);

  m_elapsedSeconds.store(0.0f);
  m_thumbnailTimer = 0.0f;
  m_snapshotTimer = 0.0f;
  m_members->recordedIndex.clear();

  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  // The client must be recording into the stream before SendInitialScene below, or the first scene
  // would have nowhere to go.
  if (client != nullptr) {
    client->Init();
    client->Record(m_recordStream);
  }
  m_state.store(Recording);

  const LibrariesHost* libraries = LibrariesHost::Of(m_core);
  const SupplementalFileManager* files = libraries != nullptr ? libraries->SupplementalFiles() : nullptr;
  const std::string image = files != nullptr ? files->GetDisplayImageName() : std::string();
  RequireSupplementalFile(image);
  if (client != nullptr) {
    client->UpdateSupplementalImage(image, VF::FileHandle());
    SendInitialScene(*client);
  }

  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  // Seek targets are never below 0, so the key -1 sorts before all of them. A seek to 1.5 seconds,
  // ahead of the first periodic snapshot, finds this entry and replays from byte 0.
  if (world != nullptr) m_members->recordedIndex.emplace(-1.0, NarrationFile::NarrationIndexEntry(*world, 0, UserDrawing(m_core)));

  RequestCapture(/*preview=*/true);
  m_recordFramesCountdown = 2;
  return true;
}

// Only asks for a picture; the callback stores it when it arrives. The callback holds plain
// pointers to the player and the capture manager, so both must outlive it.
void NarrationPlayer::RequestCapture(bool preview) {
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  CaptureManager* captures = content != nullptr ? content->Capture() : nullptr;
  if (captures == nullptr) return;
  if (preview) {
    captures->SetIsThumbnailCapture(true);
  } else {
    captures->SetIsSeekThumbnailCapture(true);
  }
  captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(
      k_thumbnailSize, /*alpha=*/false, [this, captures, preview](Raster picture) {
        if (preview) {
          captures->SetIsThumbnailCapture(false);
          VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
          VFSerialisation::Write(stream, MirroredTopToBottom(picture));
          // Set only once the picture is fully written. SaveRecording puts an empty stream in
          // place of an invalid preview.
          m_previewStream = stream;
        } else {
          // The key is the time when the picture arrives, not when it was requested. Unlike the
          // preview, this picture is kept unmirrored.
          m_recordedSeekThumbnails[static_cast<double>(m_elapsedSeconds.load())] = picture;
          captures->SetIsSeekThumbnailCapture(false);
        }
      }));
}

// Both timers restart from zero and do not carry the excess over, so intervals stretch to whole
// frames: with steps of 0.4 a thumbnail is requested at 1.2 and 2.4 seconds.
void NarrationPlayer::StepRecording(float dt) {
  m_elapsedSeconds.store(m_elapsedSeconds.load() + dt);
  m_thumbnailTimer += dt;
  m_snapshotTimer += dt;
  if (m_thumbnailTimer >= k_thumbnailSeconds) {
    RequestCapture(/*preview=*/false);
    m_thumbnailTimer = 0.0f;
  }
  if (m_snapshotTimer >= k_snapshotSeconds) {
    if (const StateSync::WorldState* world = SessionHost::WorldOf(m_core)) {
      const double key = static_cast<double>(m_elapsedSeconds.load());
      // Leaves one entry for a key, the newest.
      m_members->recordedIndex.erase(key);
      // The current stream size is the offset where the next record will begin. If 5000 bytes are
      // written, a seek to this snapshot restores the state and reads on from byte 5000.
      m_members->recordedIndex.emplace(key, NarrationFile::NarrationIndexEntry(*world, m_recordStream.GetSize(),
                                                                                UserDrawing(m_core)));
    }
    m_snapshotTimer = 0.0f;
  }
}

// The project list and the time are read from the client before it is disconnected and shut down;
// keep that order.
bool NarrationPlayer::StopRecording() {
  m_calls.Add("StopRecording");
  if (GetState() != Recording) {
    Print(2, "NarrationPlayer is in wrong state to stop recording.");
    return false;
  }
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  m_recordingRequiredProjects.clear();
  if (client != nullptr) {
    // The set yields each project name once, in sorted order.
    const std::set<std::string> projects = client->GetRecordedProjects();
    m_recordingRequiredProjects.assign(projects.begin(), projects.end());
  }
  const AudioSceneHost* audio = AudioSceneHost::Of(m_core);
  if (AudioRecorder* recorder = audio != nullptr ? audio->Recorder() : nullptr) recorder->StopRecording();
  // The cast drops any fraction, so 12.9 is stored as 12. Without a client the duration is 0.
  m_recordingDurationSeconds = client != nullptr ? static_cast<std::int32_t>(client->GetTime()) : 0;
  if (client != nullptr) {
    client->Disconnect();
    client->Deinit();
  }
  const ProjectsHost* projects = ProjectsHost::Of(m_core);
  for (VoxelProject* project :
       {projects != nullptr ? projects->CurrentProject() : nullptr, projects != nullptr ? projects->AttachedProject() : nullptr}) {
    if (project != nullptr) project->ReinjectAnnotationDatabase();
  }
  // Set before the prompt, so the state already stands when an answer arrives.
  m_state.store(AwaitingSaveAnswer);
  ShowSavePrompt();
  return true;
}

// Also called again by AnswerSave after a failed save. The callbacks hold the player's pointer, so
// it must outlive the prompt.
void NarrationPlayer::ShowSavePrompt() {
  MenuFeedbackHost* menus = MenuFeedbackHost::Of(m_core);
  if (menus == nullptr) return;
  menus->ShowPrompt("The narration will be saved to the narration list and can be\ndeleted at any time.",
                    "Save narration?", "Cancel", "Save", "", [this] { AnswerCancel(); }, [this] { AnswerSave(); },
                    {});
}

void NarrationPlayer::AnswerCancel() {
  DiscardRecording();
  m_hidePrompt = {true, true};
  m_nameHighlightedInToolMenus.clear();
}

void NarrationPlayer::AnswerSave() {
  if (!SaveRecording()) {
    // Nothing is lost: the user may try again or cancel.
    ShowSavePrompt();
    return;
  }
  m_hidePrompt = {true, true};
}

// Returns false without resetting the recording's members or removing the voice file, which is
// what lets AnswerSave offer the prompt again.
bool NarrationPlayer::SaveRecording() {
  std::string name = m_recordStream.GetPath().string();
  const NarrationHost* host = NarrationHost::Of(m_core);
  const int build = host != nullptr ? host->BuildNumber() : 0;
  const VF::Path wav = VF::Path(name + ".wav");
  const VF::Path wavPath = VF::FileSystem::GetAbsolutePath(wav, VF::Location::UserMusic);
  VF::FileHandle audio;
  if (std::filesystem::is_regular_file(wavPath)) {
    audio = VF::FileSystem::OpenFile(wav, VF::IFile::FILE_READ, VF::Location::UserMusic);
  }
  // A missing voice file does not block the save; an empty stream takes its place.
  if (!audio.Valid()) audio = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  NarrationLibrary* library = host != nullptr ? host->Library() : nullptr;
  // Staying empty is the one sign of failure: no library, a refused name and a caught exception
  // all end in the same branch, with a different reason.
  VF::Path written;
  std::string reason = "there is no narration library";
  if (library != nullptr) {
    try {
      const std::vector<std::string> supplemental(m_requiredSupplementalFiles.begin(), m_requiredSupplementalFiles.end());
      VF::FileHandle preview =
          m_previewStream.Valid() ? m_previewStream : VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
      written = library->CreateNarrationFile(build, name, m_recordStream, m_recordingDurationSeconds,
                                             m_recordingRequiredProjects, supplemental, preview, audio,
                                             m_members->recordedIndex, m_recordedSeekThumbnails);
      if (written.empty()) reason = "the library refused the name";
    } catch (const std::exception& error) {
      reason = error.what();
    }
  }
  if (written.empty()) {
    Print(2, "The narration '%s' is not saved: %s. The recording and %s are kept.", name.c_str(), reason.c_str(),
          wavPath.string().c_str());
    return false;
  }
  m_nameHighlightedInToolMenus = name;
  QueueClassUploads(written);

  // Releases this handle before the removal, since Windows can refuse to delete a file that is
  // still open.
  audio = VF::FileHandle();
  std::error_code error;
  // A failed removal is ignored because the narration is already written.
  std::filesystem::remove(wavPath, error);
  m_recordStream = VF::FileHandle();
  m_previewStream = VF::FileHandle();
  m_recordedSeekThumbnails.clear();
  m_members->recordedIndex.clear();
  m_state.store(Idle);
  m_areMenusDirty = {true, true};
  SendNarrationState(Idle);
  return true;
}

// Uploading is optional: when a requirement is missing it returns quietly and the finished save
// still counts.
void NarrationPlayer::QueueClassUploads(const VF::Path& written) {
  const NarrationHost* host = NarrationHost::Of(m_core);
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  if (host == nullptr || viewer == nullptr) return;
  const UserAuthenticator* user = host->Authenticator();
  S3Handler* storage = host->Storage();
  if (user == nullptr || storage == nullptr || !user->IsLoggedIn() || !viewer->AutoBindsHeadSet()) return;
  const std::string text = written.string();
  // Both separators are searched, so "lists/talk.x" gives "talk.x"; a path without one is used
  // whole.
  const std::size_t slash = text.find_last_of("/\\");
  const std::string fileName = slash == std::string::npos ? text : text.substr(slash + 1);
  const std::string account = storage->GetAccountID();
  const std::filesystem::path source = VF::FileSystem::GetAbsolutePath(written, VF::Location::ProgramData);
  const std::string admin = user->GetAdminID();
  // With admin "T1", account "A7" and file "talk.x" the key is "T1/A7/talk.x". An empty admin
  // drops its slash too, giving "A7/talk.x".
  storage->AddUploadTask(source, (admin.empty() ? std::string() : admin + "/") + account + "/" + fileName);
  const CloudXRConcierge* concierge = host->Concierge();
  // A joined class gets a second upload of the same file, under its class code.
  if (concierge != nullptr && concierge->GetHasJoinedClass())
    storage->AddUploadTask(source, concierge->GetHardwareClassCode() + "/" + account + "/" + fileName);
}
