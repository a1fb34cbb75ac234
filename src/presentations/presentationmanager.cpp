/*
 * Loads a presentation, plays its narrations and learning modules in order and reports its
 * progress to the host, the podium and the dashboard. PlayPresentation clears what runs, reads the
 * file into m_sequence and starts an item; Update then steps the sequence each frame until
 * EndPresentation empties it. The sequence holds the state, the position and the loaded
 * presentation, while the engine's narration player and learning modules do the playing.
 * m_narrationDurations runs parallel to the loaded narrations and is the basis of the timeline and
 * of Seek. Engine parts are looked up at each use and may be absent, so most methods test for
 * null.
 */
#include "presentations/presentationmanager.h"

#include <cmath>
#include <exception>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/videooutput.h"
#include "cloudxr/cloudxrconcierge.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationhost.h"
#include "narration/narrationpackets.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "presentations/libraryconversion.h"
#include "presentations/presentationmanagerhost.h"
#include "presentations/presentationmanagerreach.h"
#include "presentations/presentationreading.h"
#include "presentations/presentationseek.h"
#include "presentations/presentationtimeline.h"
#include "presentations/quizexport.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager.h"

using PresentationManagerReach::LibraryOf;
using PresentationManagerReach::ShowHudMessage;

namespace {

constexpr const char* k_sourceName = "presentations/presentationmanager";
// The dashboard's presentation statuses.
constexpr std::int32_t k_statusCompleted = 0;
constexpr std::int32_t k_statusPlaying = 1;
constexpr std::int32_t k_statusPaused = 2;
constexpr std::int32_t k_statusStopped = 3;
// The rate a video's sound is taken at without a narration player.
constexpr int k_noPlayerSampleRate = 12000;

// The caller passes its own __LINE__, so the log shows where the message arose and not this
// helper.
void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// Puts a stream's position back when it goes out of scope.
class StreamPositionKept {
 public:
  // Holds a reference to the handle, so the handle must be declared before this object and outlive
  // it. An invalid stream is neither asked for its position nor moved.
  explicit StreamPositionKept(const VF::FileHandle& stream)
      : m_stream(stream), m_position(stream.Valid() ? stream.Tell() : 0) {}
  ~StreamPositionKept() {
    if (m_stream.Valid()) m_stream.Seek(m_position);
  }
  StreamPositionKept(const StreamPositionKept&) = delete;
  StreamPositionKept& operator=(const StreamPositionKept&) = delete;

 private:
  const VF::FileHandle& m_stream;
  std::size_t m_position;
};

NarrationPlayer* NarrationOf(Core* core) { return SessionHost::NarrationOf(core); }

LearningModuleState* ModulesOf(Core* core) {
  const SessionHost* session = SessionHost::Of(core);
  return session != nullptr ? session->LearningModule() : nullptr;
}

// Null when either the host or the concierge is absent, so callers need a single test.
CloudXRConcierge* ConciergeOf(Core* core) {
  const NarrationHost* host = NarrationHost::Of(core);
  return host != nullptr ? host->Concierge() : nullptr;
}


}  // namespace

// The sequence receives the manager itself as the host of its items; at this point the manager is
// still under construction.
PresentationManager::PresentationManager(Core* core) : m_core(core), m_sequence(*this) {
  ShellTrace::Add("PresentationManager");
  // Made here, not at its first start: the host polls it from its threads.
  m_libraryConversion = MakeLibraryConversion();
}

PresentationManager::~PresentationManager() {
  // Ends the libraries' conversion before what its frame-thread jobs reach.
  m_libraryConversion.reset();
  ShellTrace::Add("~PresentationManager");
}

// A callback the host did not set is null and is skipped, so callers perform theirs without a
// test.
void PresentationManager::Perform(CSharpCallback* callback) {
  if (callback != nullptr) callback->PerformVoidCallback();
}

// -- Loading and starting ----------------------------------------------------

PresentationFile PresentationManager::ReadPresentationFile(const VF::Path& file, int location) const {
  return PresentationReading::Read(file, static_cast<VF::Location::Type>(location), LibraryOf(m_core)).presentation;
}

// A build number of 0, which also stands for an absent host, is not held against the file.
// Otherwise the build must reach the header's minimum: with a minimum of 120, build 119 is too old
// and build 120 passes.
bool PresentationManager::BuildTooOld() const {
  const NarrationHost* host = NarrationHost::Of(m_core);
  const auto build = static_cast<std::uint32_t>(host != nullptr ? host->BuildNumber() : 0);
  return build != 0 && build < m_sequence.presentation.header.minBuildNumber;
}

bool PresentationManager::LoadLibraryPresentation(const VF::Path& path) {
  // The file replaces the loaded presentation before it is checked, so after a false result
  // m_sequence holds what was read from the refused file, not the previous presentation. The
  // checks accept a file that has only learning modules.
  m_sequence.presentation = ReadPresentationFile(path, VF::Location::ProgramData);
  if (m_sequence.presentation.narrations.empty() && m_sequence.presentation.learningModules.empty()) {
    ShowHudMessage(m_core, "Invalid or Corrupt Narration File");
    return false;
  }
  m_currentPresentationFilePath = path;
  if (BuildTooOld()) {
    ShowHudMessage(m_core, "Update Required");
    return false;
  }
  return true;
}

// Rebuilds the list so that entry i is the length of narration i. It must run after each load,
// before anything asks for the timeline or seeks, or times would be mapped with the previous
// presentation's lengths.
void PresentationManager::UpdateNarrationDurations() {
  m_narrationDurations.clear();
  for (const PresentationFile::Narration& narration : m_sequence.presentation.narrations)
    m_narrationDurations.push_back(NarrationPlayer::GetTrueRecordingDuration(narration.narrationRecording));
}

bool PresentationManager::PlayPresentation(const std::string& name, int index) {
  m_calls.Add("PlayPresentation(" + name + "," + std::to_string(index) + ")");
  // Everything running is stopped before the load, while m_sequence still describes the old
  // presentation. The stop callback thus comes before the play callback.
  ClearState();
  PresentationManagerHost* host = PresentationManagerHost::Of(m_core);
  if (host != nullptr) host->SetPodiumPreviewMode(0);
  if (const RoomContentHost* room = RoomContentHost::Of(m_core))
    if (Preview* preview = room->InstalledPreview()) preview->RequestRebuild();
  const PresentationLibrary* library = LibraryOf(m_core);
  const VF::Path path = library != nullptr ? library->GetPathFromFilename(name + ".vxp") : VF::Path(name + ".vxp");
  // A refused file leaves here, after the old presentation was stopped and the preview mode reset,
  // but before the play callback and the podium reload.
  if (!LoadLibraryPresentation(path)) return false;
  UpdateNarrationDurations();
  m_sequence.StartFrom(index);
  Perform(m_playPresentation);
  if (host != nullptr) host->ReloadViewerPodium();
  // Success is read from the sequence's state after StartFrom, so an index from which nothing
  // could be started gives false.
  return m_sequence.state == PresentationSequence::State::Playing;
}

bool PresentationManager::PlayPresentation(const VF::Path& file) {
  m_calls.Add("PlayPresentation(" + file.string() + ")");
  // This start settles any play left pending by StopPlaying(true), whether or not the file can be
  // played.
  m_isPendingPlay = false;
  ClearState();
  bool started = false;
  // Looks in the application's resources, not in the library's program data as the overload by
  // name does. A path that is no file there skips the load and leaves `started` false.
  if (VF::FileSystem::IsFile(file, VF::Location::Resources)) {
    m_sequence.presentation = ReadPresentationFile(file, VF::Location::Resources);
    m_currentPresentationFilePath = file;
    if (BuildTooOld()) {
      ShowHudMessage(m_core, "Update Required");
      return false;
    }
    UpdateNarrationDurations();
    started = m_sequence.StartFirstNarration();
  }
  Perform(m_playPresentation);
  if (PresentationManagerHost* host = PresentationManagerHost::Of(m_core)) host->ReloadViewerPodium();
  return started;
}

void PresentationManager::StartCurrentPresentationItem() { m_sequence.StartCurrentPresentationItem(); }
void PresentationManager::PlayNextPresentationItem() { m_sequence.PlayNextPresentationItem(); }
void PresentationManager::PlayPreviousPresentationItem() { m_sequence.PlayPreviousPresentationItem(); }
void PresentationManager::MoveIndexesForward(int index) { m_sequence.MoveIndexesForward(index); }

void PresentationManager::SetNarrationIndex(int narration) {
  if (!m_sequence.SetNarrationIndex(narration)) {
    Print(1, "Narration index %d is not in the presentation.\n", narration);
    Trailer(__LINE__);
  }
}

void PresentationManager::SetPresentationIndex(int index) {
  if (!m_sequence.SetPresentationIndex(index)) {
    Print(1, "Presentation index %d is not in the presentation.\n", index);
    Trailer(__LINE__);
  }
}

// -- Stopping ----------------------------------------------------------------

void PresentationManager::StopPlaying(bool pendingPlay) {
  m_calls.Add(pendingPlay ? "StopPlaying(1)" : "StopPlaying(0)");
  StopPresentation(pendingPlay);
}

// Ends the sequence but not the item being played: the narration player and the learning modules
// are left alone, and ClearState stops those as well. Unlike EndPresentation it keeps the loaded
// presentation and its durations, which Seek relies on when it clears first and then starts an
// item. It does nothing unless the sequence is Playing, so a second call sends no second callback.
void PresentationManager::StopPresentation(bool pendingPlay) {
  if (m_sequence.state != PresentationSequence::State::Playing) return;
  // A stopped presentation's video would otherwise run on, recording
  // whatever is shown, until something else replaced its receiver.
  if (IsCapturingVideo() || IsVideoStarting()) EndVideo();
  m_isPendingPlay = pendingPlay;
  // The state changes before the callback and the dashboard report, so code they reach sees a
  // stopped presentation and a nested stop returns at the first test.
  m_sequence.state = PresentationSequence::State::Idle;
  m_sequence.at = {};
  const LibrariesHost* libraries = LibrariesHost::Of(m_core);
  if (SupplementalFileManager* slides = libraries != nullptr ? libraries->SupplementalFiles() : nullptr)
    slides->SetSlideIndex(-1, true);
  if (PresentationManagerHost* host = PresentationManagerHost::Of(m_core)) host->ResetVirtualDisplay(true, false);
  if (NarrationPlayer* player = NarrationOf(m_core)) player->ClearSubtitles();
  Perform(m_stopPresentation);
  if (ReportsToDashboard())
    if (CloudXRConcierge* concierge = ConciergeOf(m_core)) concierge->SetLastPresentationStatus(k_statusStopped);
}

// Each of the three parts is tested by itself, because a narration or a learning module can run
// without a presentation. A paused narration is not Idle either and is stopped too.
void PresentationManager::ClearState() {
  if (m_sequence.state == PresentationSequence::State::Playing) StopPresentation(false);
  if (LearningModuleState* modules = ModulesOf(m_core); modules != nullptr && modules->IsRunning()) modules->Stop();
  if (NarrationPlayer* player = NarrationOf(m_core); player != nullptr && player->GetState() != NarrationPlayer::Idle)
    player->StopPlaying();
}

// -- The frame ---------------------------------------------------------------

bool PresentationManager::ReportsToDashboard() const {
  // The second condition can hold with no concierge present, so true does not promise one: callers
  // that set a status still test the pointer.
  const CloudXRConcierge* concierge = ConciergeOf(m_core);
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  return (concierge != nullptr && concierge->GetReportToDashboard()) ||
         (viewer != nullptr && viewer->AutoBindsHeadSet());
}

void PresentationManager::UpdateDashboardStatus() {
  if (!ReportsToDashboard()) return;
  CloudXRConcierge* concierge = ConciergeOf(m_core);
  if (concierge == nullptr) return;
  const NarrationPlayer* player = NarrationOf(m_core);
  // Only a paused narration player counts as paused. While a learning module runs, or with no
  // player at all, the status is playing.
  const std::int32_t wanted =
      player != nullptr && player->GetState() == NarrationPlayer::Paused ? k_statusPaused : k_statusPlaying;
  // This runs on each busy frame, so the status is set only when it differs from the last one.
  if (wanted != concierge->GetLastPresentationStatus()) concierge->SetLastPresentationStatus(wanted);
}

void PresentationManager::Update(double /*dt*/) {
  ShellTrace::Add("PresentationManager::Update");
  // During a conversion the sequence is not stepped at all; UpdatePresentationConversion has the
  // frame to itself until the state changes.
  if (m_sequence.state == PresentationSequence::State::Converting) {
    UpdatePresentationConversion();
    return;
  }
  // Only Busy refreshes the dashboard, so a newly started item is first reported by a later frame
  // that finds it running.
  switch (m_sequence.Update()) {
    case PresentationSequence::Step::Busy:
      UpdateDashboardStatus();
      break;
    case PresentationSequence::Step::Ended:
      EndPresentation();
      break;
    case PresentationSequence::Step::Idle:
    case PresentationSequence::Step::Started:
      break;
  }
}

void PresentationManager::EndPresentation() {
  // A capture asked for but not begun yet is this presentation's too: it
  // would otherwise run on without an end.
  if (IsCapturingVideo() || IsVideoStarting()) {
    EndVideo();
  } else {
    // The results must be exported before the presentation is emptied below, since they are taken
    // from it. A recorded presentation takes the other branch, so no score prompt appears for it.
    const std::pair<std::int32_t, std::int32_t> score = QuizResults::ExportAtEnd(m_sequence.presentation, m_core);
    QuizResults::ShowScorePrompt(m_core, score.first, score.second);
  }
  // The presentation and its durations are emptied together to keep them parallel, and the state
  // is Idle before the callbacks run, so the host finds nothing playing when it asks from within
  // them.
  m_sequence.presentation = PresentationFile();
  m_narrationDurations.clear();
  m_sequence.state = PresentationSequence::State::Idle;
  Perform(m_stopPresentation);
  Perform(m_updateHighlightedNarration);
  if (ReportsToDashboard())
    if (CloudXRConcierge* concierge = ConciergeOf(m_core);
        concierge != nullptr && concierge->GetLastPresentationStatus() != k_statusCompleted)
      concierge->SetLastPresentationStatus(k_statusCompleted);
}

// -- The item host over the engine -------------------------------------------

bool PresentationManager::PlayNarration(std::size_t narration) {
  // False when there is no player, when the index lies past the narrations, or when the player
  // itself refuses the recording.
  NarrationPlayer* player = NarrationOf(m_core);
  return player != nullptr && narration < m_sequence.presentation.narrations.size() &&
         player->PlayPresentation(m_sequence.presentation.narrations[narration]);
}

void PresentationManager::StopNarration() {
  if (NarrationPlayer* player = NarrationOf(m_core)) player->StopPlaying();
}

bool PresentationManager::IsNarrationIdle() const {
  const NarrationPlayer* player = NarrationOf(m_core);
  // A missing player counts as idle, so waiting for a narration's end cannot hang on a player that
  // does not exist.
  return player == nullptr || player->GetState() == NarrationPlayer::Idle;
}

void PresentationManager::RunLearningModule(std::size_t module) {
  LearningModuleState* modules = ModulesOf(m_core);
  if (modules != nullptr && module < m_sequence.presentation.learningModules.size())
    modules->RunPresentationLearningModule(m_sequence.presentation.learningModules[module]);
}

void PresentationManager::StopLearningModule() {
  if (LearningModuleState* modules = ModulesOf(m_core)) modules->Stop();
}

bool PresentationManager::IsLearningModuleRunning() const {
  const LearningModuleState* modules = ModulesOf(m_core);
  return modules != nullptr && modules->IsRunning();
}

void PresentationManager::GoToNextExercise() {
  if (LearningModuleState* modules = ModulesOf(m_core)) modules->GoToNextExercise();
}

void PresentationManager::GoToPreviousExercise(bool wrap) {
  if (LearningModuleState* modules = ModulesOf(m_core)) modules->GoToPreviousExercise(wrap);
}

// True only once the capture has begun. IsVideoStarting covers the time between the request and
// that moment, so code that must end a video tests both.
bool PresentationManager::IsCapturingVideo() const {
  const SessionHost* session = SessionHost::Of(m_core);
  const KeyFrameManager* keyFrames = session != nullptr ? session->KeyFrames() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

bool PresentationManager::IsVideoStarting() const {
  const SessionHost* session = SessionHost::Of(m_core);
  const KeyFrameManager* keyFrames = session != nullptr ? session->KeyFrames() : nullptr;
  return keyFrames != nullptr && keyFrames->GetShouldStartCapture();
}

void PresentationManager::CurrentItemChanged() { Perform(m_updateHighlightedNarration); }

// -- Queries and the rest ----------------------------------------------------

std::vector<PresentationFile::NarrationProject> PresentationManager::CheckProjects(const std::string& fileName) {
  std::vector<PresentationFile::NarrationProject> missing;
  const PresentationLibrary* library = LibraryOf(m_core);
  const VF::Path path = library != nullptr ? library->GetPathFromFilename(fileName) : VF::Path(fileName);
  // An absent file also gives an empty list, so an empty result does not show that the
  // presentation exists.
  if (!VF::FileSystem::IsFile(path, VF::Location::ProgramData)) return missing;
  const PresentationFile presentation = ReadPresentationFile(path, VF::Location::ProgramData);
  const LibrariesHost* libraries = LibrariesHost::Of(m_core);
  const VolumeLibrary* volumes = libraries != nullptr ? libraries->Volumes() : nullptr;
  for (const PresentationFile::NarrationProject& project : presentation.projects)
    if (volumes == nullptr || volumes->GetProjectByHash(project.hash).name.empty()) missing.push_back(project);
  if (!missing.empty()) ShowHudMessage(m_core, "You are missing projects \nshown in this presentation");
  return missing;
}

// Tells whether starting the current narration would open or attach other projects than those open
// now. It applies the first records of the recording to a scratch world state and compares the two
// project names found there with the live ones, so nothing in the running scene changes.
bool PresentationManager::WillNarrationChangeProjects() {
  const std::int32_t index = m_sequence.at.narration;
  if (index < 0 || static_cast<std::size_t>(index) >= m_sequence.presentation.narrations.size()) return false;
  StateSync::WorldState scratch;
  scratch.Reset();
  VF::FileHandle stream = m_sequence.presentation.narrations[static_cast<std::size_t>(index)].narrationRecording;
  // The player plays this very stream (handles share their position): the
  // look ahead puts the position back, or the player would go on after the
  // records read here and never apply them.
  const StreamPositionKept kept(stream);
  // Widened from float, the limit is about 0.1000000015, so a double time of exactly 0.1 still
  // lies before it.
  const double until = static_cast<double>(0.1f);
  try {
    if (stream.Valid()) stream.Seek(0);
    NarrationPackets::Record record;
    while (stream.Valid() && NarrationPackets::ReadRecord(stream, record)) {
      // The handle lives for one pass of the loop and so is gone before the next ReadRecord writes
      // into `record` again.
      const VF::FileHandle packet(
          std::make_shared<VF::MemoryFileNoCopy>(record.packet.data(), record.packet.size()), VF::Path());
      // One packet can hold several states back to back; each ProcessState call must move the
      // position on, and the loop ends when the packet is used up.
      while (packet.Tell() < record.packet.size()) {
        const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(&scratch, packet, false);
        if (result.outcome == StateProcessorRegister::Outcome::UnknownType) {
          NarrationPackets::WarnUnknownItem(result.type, record.time);
          // Leaves only this packet: the states applied so far stay, and the next record is still
          // read if the time limit allows.
          break;
        }
      }
      // Tested after the record was applied, so the first one at or past the limit still counts.
      // With records at 0, 0.05, 0.2 and 0.3 seconds, the first three are applied.
      if (record.time >= until) break;
    }
  } catch (const std::exception& error) {
    // A stream cut inside its first records compares what it set so far.
    Print(1, "The start of narration %d could not be read whole: %s\n", index, error.what());
    Trailer(__LINE__);
  }
  std::string opened;
  std::string attached;
  scratch.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, opened);
  scratch.GetStateBuffer().Get(StateSync::StateBuffer::k_attachedProjectSection, attached);
  const ProjectsHost* projects = ProjectsHost::Of(m_core);
  const BaseProject* main = projects != nullptr ? projects->MainProject() : nullptr;
  const VoxelProject* other = projects != nullptr ? projects->AttachedProject() : nullptr;
  const std::string openNow = main != nullptr ? main->GetProjectName() : std::string();
  const std::string attachedNow = other != nullptr ? other->GetProjectName() : std::string();
  // A difference in either project is enough. A project that is not there takes part as a
  // default-constructed name, so opening a first project also counts as a change.
  return opened != openNow || attached != attachedNow;
}

// Puts a converted narration in place of the entry at the current position. The name must match
// that entry, because the sequence could have moved on since the conversion began and the data
// would then overwrite another narration.
void PresentationManager::UpdateCurrentNarration(const PresentationFile::Narration& narration) {
  const std::int32_t index = m_sequence.at.narration;
  std::vector<PresentationFile::Narration>& narrations = m_sequence.presentation.narrations;
  if (index < 0 || static_cast<std::size_t>(index) >= narrations.size() ||
      narrations[static_cast<std::size_t>(index)].narrationName != narration.narrationName) {
    Print(2, "PresentationIndex out of sync, we shouldn't be here\n");
    Trailer(__LINE__);
    return;
  }
  // The converted narration would be saved with the rest of a presentation
  // that is not all here: the file keeps what it holds.
  if (m_sequence.presentation.isPartial) {
    Print(2, "The presentation %s was read only in part (its file is damaged): narration \"%s\" is not updated and "
             "the file is not written back\n",
          m_currentPresentationFilePath.string().c_str(), narration.narrationName.c_str());
    Trailer(__LINE__);
    return;
  }
  PresentationFile::Narration& entry = narrations[static_cast<std::size_t>(index)];
  entry.narrationName = narration.narrationName;
  entry.narrationDurationSeconds = narration.narrationDurationSeconds;
  entry.narrationRecording = narration.narrationRecording;
  entry.narrationThumbnail = narration.narrationThumbnail;
  entry.narrationAudioTrack = narration.narrationAudioTrack;
  entry.narrationIndex = narration.narrationIndex;
  entry.seekThumbnails = narration.seekThumbnails;
  entry.narrationFormatVersion = narration.narrationFormatVersion;
}

void PresentationManager::UpdatePresentationOverview() {
  Perform(m_updatePresentationOverview);
  // The listener runs after the host's callback and is optional.
  if (m_overviewListener) m_overviewListener();
}

// -- The timeline ------------------------------------------------------------

float PresentationManager::GetCurrentPlayingPresentationDuration() const {
  return PresentationTimeline::TotalDuration(m_narrationDurations);
}

float PresentationManager::GetElapsedSeconds() const {
  if (m_sequence.state != PresentationSequence::State::Playing || m_sequence.presentation.narrations.empty())
    return 0.0f;
  const NarrationPlayer* player = NarrationOf(m_core);
  const int narrationState = player != nullptr ? player->GetState() : static_cast<int>(NarrationPlayer::Idle);
  // Without a player the state is Idle and `runs` is false, so the dereference of `player` below
  // is reached only when there is one.
  const bool runs = narrationState == NarrationPlayer::Playing || narrationState == NarrationPlayer::Paused;
  // A negative index means no narration is current; it is passed on as 0, since the timeline takes
  // an unsigned index.
  const std::int32_t index = m_sequence.at.narration;
  return PresentationTimeline::ElapsedSeconds(m_narrationDurations, index > 0 ? static_cast<std::size_t>(index) : 0,
                                              runs ? static_cast<float>(player->GetElapsedSeconds()) : 0.0f, runs);
}

float PresentationManager::GetPresentationDuration(const std::string& fileName) const {
  const PresentationLibrary* library = LibraryOf(m_core);
  const VF::Path path = library != nullptr ? library->GetPathFromFilename(fileName) : VF::Path(fileName);
  // Reads the file anew on each call and leaves the loaded presentation alone. Only narrations are
  // added up, so learning modules add nothing to the length.
  const PresentationFile presentation = ReadPresentationFile(path, VF::Location::ProgramData);
  float total = 0.0f;
  for (const PresentationFile::Narration& narration : presentation.narrations)
    total += NarrationPlayer::GetTrueRecordingDuration(narration.narrationRecording);
  return total;
}

bool PresentationManager::GetIsSeekEnabled() const {
  // Pausing happens in the narration player and leaves the sequence Playing, so a paused
  // presentation can be sought. One made only of learning modules has no timeline to seek in.
  return m_sequence.state == PresentationSequence::State::Playing && !m_sequence.presentation.narrations.empty();
}

Raster PresentationManager::GetSeekThumbnail(float time) const {
  return PresentationSeek::SeekThumbnail(m_sequence.presentation, m_narrationDurations, time);
}

// PlanSeek decides from the durations and the current position, and the steps below carry the plan
// out in order: refuse, clear, switch the item, then move inside the narration. The plan is made
// before anything is stopped, because ClearState resets the state and position it depends on.
bool PresentationManager::Seek(double time) {
  // A time that is no number seeks to the start; an infinite one lies past
  // the end and ends the presentation as the end itself does.
  if (std::isnan(time)) time = 0.0;
  const PresentationSeek::Plan plan =
      PresentationSeek::PlanSeek(m_sequence.presentation, m_narrationDurations,
                                 m_sequence.state != PresentationSequence::State::Idle, m_sequence.at, time);
  if (plan.refused) {
    Print(2, "%s\n", plan.error.c_str());
    Trailer(__LINE__);
    return false;
  }
  if (plan.clear) {
    ClearState();
    // Without a position to seek to, clearing was the whole job and the plan's own result is
    // returned.
    if (!plan.seekInside) return plan.done;
  }
  if (plan.switchTo) {
    // The item being left can be a narration or a learning module, so both are stopped before the
    // index moves; the target is then started, as the player can seek only in what it plays.
    StopNarration();
    StopLearningModule();
    m_sequence.MoveIndexesForward(*plan.switchTo);
    m_sequence.StartCurrentPresentationItem();
  }
  NarrationPlayer* player = NarrationOf(m_core);
  // The remainder is the time inside the target narration, not in the whole presentation. Without
  // a player the result is false, even if the item was switched.
  return player != nullptr && player->Seek(plan.remainder);
}

// -- Recording ---------------------------------------------------------------

void PresentationManager::RecordVideo(const std::string& name) {
  m_calls.Add("RecordVideo(" + name + ")");
  const NarrationPlayer* player = NarrationOf(m_core);
  // An empty name falls back to the presentation's title, so the presentation must be loaded
  // before an unnamed recording starts.
  VideoOutput::StartCapture(m_core, name.empty() ? m_sequence.presentation.header.title : name,
                            player != nullptr ? player->GetAudioSampleRate() : k_noPlayerSampleRate);
}

// Reached both for a running capture and for one only asked for, so a missing receiver is normal
// here. The display image is reset in either case.
void PresentationManager::EndVideo() {
  const RoomContentHost* room = RoomContentHost::Of(m_core);
  CaptureManager* captures = room != nullptr ? room->Capture() : nullptr;
  // The receiver reports done at its next check, and the capture manager
  // finishes the file.
  if (const std::shared_ptr<CaptureReciever> receiver = captures != nullptr ? captures->GetCaptureReceiver() : nullptr)
    receiver->SetEndTime(0);
  const LibrariesHost* libraries = LibrariesHost::Of(m_core);
  if (SupplementalFileManager* slides = libraries != nullptr ? libraries->SupplementalFiles() : nullptr)
    slides->SetDisplayImage(VF::Path());
}
