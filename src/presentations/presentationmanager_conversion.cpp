// The presentation manager's slow jobs: subtitles from the narrators'
// voices, and the rewriting of old presentations and narrations in the
// current format, one presentation here or the whole libraries through
// LibraryConversion.
#include <exception>

#include "cards/cardmenushost.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "presentations/libraryconversion.h"
#include "presentations/presentationmanager.h"
#include "presentations/presentationmanagerhost.h"
#include "presentations/presentationmanagerreach.h"
#include "presentations/subtitlegeneration.h"
#include "projects/projectshost.h"
#include "roommanager/roomcontenthost.h"
#include "taskmanager/taskmanager.h"

using PresentationManagerReach::LibraryOf;
using PresentationManagerReach::ShowHudMessage;

namespace {



// Does nothing when the core has no PresentationManagerHost, so a conversion also runs in a
// data-only room.
void ReloadViewerPodium(Core* core) {
  if (PresentationManagerHost* host = PresentationManagerHost::Of(core)) host->ReloadViewerPodium();
}

}  // namespace

void PresentationManager::GenerateSubtitles(const std::string& fileName) {
  SubtitleGeneration::Start(*m_core, fileName);
}

// Loads the presentation, hands narration 0 to the narration player and returns while that work
// goes on; UpdatePresentationConversion takes up the rest as the player falls idle. A true answer
// therefore doesn't mean that a converted file has been written. A playing presentation is refused
// before anything is touched, because loading would replace it in m_sequence.
bool PresentationManager::ConvertPresentationToNewFormat(const std::string& fileName) {
  if (m_sequence.state == PresentationSequence::State::Playing) return false;
  const PresentationLibrary* library = LibraryOf(m_core);
  // Without a library the name itself serves as the path.
  const VF::Path path = library != nullptr ? library->GetPathFromFilename(fileName) : VF::Path(fileName);
  if (path.empty() || !VF::FileSystem::IsFile(path, VF::Location::ProgramData)) {
    m_sequence.at = {};
    ReloadViewerPodium(m_core);
    return m_sequence.state == PresentationSequence::State::Converting;
  }
  // A conversion under way keeps its own presentation.
  if (m_sequence.state == PresentationSequence::State::Converting) {
    Print(1, "Presentation '%s' waits: another presentation is being converted\n", fileName.c_str());
    return false;
  }
  // Loading overwrites m_sequence.presentation, which a running conversion still reads narrations
  // from and finally saves, so the Converting check has to stay ahead of it.
  if (!LoadLibraryPresentation(path)) return false;
  const std::string& title = m_sequence.presentation.header.title;
  // The whole version word: an enciphered presentation counts as current.
  if (m_sequence.presentation.header.formatVersion >= PresentationLibrary::k_currentFormatVersion) {
    Print(1, "Presentation '%s' is already in new format\n", title.c_str());
    return true;
  }
  // Saving what was read of a damaged file would replace the rest of it.
  if (m_sequence.presentation.isPartial) {
    Print(2, "Presentation '%s' could not be read whole; it is not converted\n", fileName.c_str());
    ShowHudMessage(m_core, "Invalid or Corrupt Narration File");
    return false;
  }
  UpdateNarrationDurations();
  PresentationFile& presentation = m_sequence.presentation;
  // Files before format 3 carry no play order, but PresentationOrder reads nothing else once the
  // header says 3 or later: an empty order would then count as zero items. One narration item is
  // listed per narration, so 4 narrations give an order of 4 entries that plays them in file
  // order.
  if (presentation.header.formatVersion < 3 && presentation.presentationOrder.empty())
    presentation.presentationOrder.assign(presentation.narrations.size(),
                                          PresentationFile::PresentationItemType::NarrationItem);
  if (!presentation.narrations.empty()) {
    if (NarrationPlayer* player = SessionHost::NarrationOf(m_core))
      player->ConvertPresentationNarrationToNewFormat(presentation.narrations[0]);
    m_sequence.state = PresentationSequence::State::Converting;
    // Index 0 names the narration just given to the player. UpdatePresentationConversion
    // increments before it reads, so it goes on with narration 1.
    m_sequence.at = {};
    ReloadViewerPodium(m_core);
    return true;
  }
  // With no narrations there is nothing to wait for: the file is saved at once and the state never
  // becomes Converting. A failed save is only logged, and the answer is still true.
  SaveConvertedPresentation();
  Print(0, "No narrations to convert, so presentation is already converted\n");
  return true;
}

// Meant for the Converting state only, since each call that finds the player idle moves the
// narration index on. With 3 narrations, number 0 is already under way; successive idle calls
// start 1 and 2, and the one that reaches 3 saves and finishes. While the player is busy the call
// changes nothing.
void PresentationManager::UpdatePresentationConversion() {
  if (!IsNarrationIdle()) return;
  const std::size_t next = static_cast<std::size_t>(++m_sequence.at.narration);
  std::vector<PresentationFile::Narration>& narrations = m_sequence.presentation.narrations;
  if (next < narrations.size()) {
    if (NarrationPlayer* converter = SessionHost::NarrationOf(m_core))
      converter->ConvertPresentationNarrationToNewFormat(narrations[next]);
    return;
  }
  SaveConvertedPresentation();
  // Set after the save, so isPresentationManagerIdle, as given to the library conversion, doesn't
  // turn true before the file has been dealt with.
  m_sequence.state = PresentationSequence::State::Idle;
}

// The version is raised in memory first because the library is handed this same presentation to
// write. Without a library the converted data stays in m_sequence only.
void PresentationManager::SaveConvertedPresentation() {
  m_sequence.presentation.header.formatVersion = PresentationLibrary::k_currentFormatVersion;
  PresentationLibrary* library = LibraryOf(m_core);
  if (library == nullptr) {
    Print(2,
          "Presentation '%s' is converted but there is no presentation library "
          "to save it in\n",
          m_sequence.presentation.header.title.c_str());
    return;
  }
  // A write error ends here as a log line; if it escaped, UpdatePresentationConversion would never
  // reach the line that returns the state to Idle.
  try {
    library->UpdatePresentationFile(m_sequence.presentation);
  } catch (const std::exception& error) {
    Print(2, "Presentation '%s' could not be saved in the new format: %s\n",
          m_sequence.presentation.header.title.c_str(), error.what());
  }
}

// The callbacks capture `this` and look up hosts and player again at each call, so a host that
// comes or goes later is noticed. The returned object must not outlive the manager.
std::unique_ptr<LibraryConversion> PresentationManager::MakeLibraryConversion() {
  LibraryConversion::FrameSide side;
  side.isPresentationManagerIdle = [this] { return m_sequence.state == PresentationSequence::State::Idle; };
  side.isNarrationPlayerIdle = [this] { return IsNarrationIdle(); };
  // Any project in either slot, not only a volume: the replays open
  // their own.
  side.isProjectOpen = [this] {
    const ProjectsHost* projects = ProjectsHost::Of(m_core);
    return projects != nullptr && (projects->MainProject() != nullptr || projects->AttachedProject() != nullptr);
  };
  side.closeProjects = [this] {
    if (ProjectsHost* projects = ProjectsHost::Of(m_core)) projects->CloseProjects();
    if (CardMenusHost* menus = CardMenusHost::Of(m_core)) menus->ShowRootMenu();
  };
  // The bool is dropped: a presentation that is already current or cannot be loaded leaves the
  // state as it was, and isPresentationManagerIdle shows when there is nothing left to wait for.
  side.convertPresentation = [this](const std::string& fileName) { ConvertPresentationToNewFormat(fileName); };
  side.convertNarration = [this](const std::string& name) {
    if (NarrationPlayer* narration = SessionHost::NarrationOf(m_core)) narration->ConvertNarrationToNewFormat(name);
  };
  TaskManager* tasks = TaskManager::GetInstance();
  return std::make_unique<LibraryConversion>(
      std::move(side),
      [tasks](std::function<void()> job) { tasks->AddMainThreadJob(new std::function<void()>(std::move(job))); },
      *tasks);
}

void PresentationManager::ConvertAllPresentationsToNewFormat() {
  NarrationPlayer* player = SessionHost::NarrationOf(m_core);
  // The narration player can be busy while the manager is Idle, so both are checked, and both are
  // stopped if either is at work.
  if (m_sequence.state != PresentationSequence::State::Idle || !IsNarrationIdle()) {
    if (player != nullptr) player->StopPlaying();
    StopPlaying(false);
  }
  // The names are gathered into lists of their own before the start and moved into the conversion,
  // which then doesn't walk the libraries' entries. A missing library just leaves its list empty,
  // and the other is still converted.
  std::vector<std::string> presentations;
  if (const PresentationLibrary* library = LibraryOf(m_core))
    for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
      presentations.push_back(entry.fileName);
  std::vector<std::string> narrations;
  if (const NarrationLibrary* library = NarrationHost::LibraryOf(m_core)) narrations = library->GetFileNames();
  if (!m_libraryConversion->Start(std::move(presentations), std::move(narrations)))
    Print(1, "The libraries are already being converted to the new format\n");
}

void PresentationManager::CancelConversion() {
  if (m_libraryConversion) m_libraryConversion->Cancel();
}

// While no LibraryConversion exists, this and the three getters after it report no work: 0
// percent, an empty name, item 0 of 0 and not running.
float PresentationManager::GetConversionPercentage() const {
  return m_libraryConversion ? m_libraryConversion->GetPercentage() : 0.0f;
}

std::string PresentationManager::GetConversionName() const {
  return m_libraryConversion ? m_libraryConversion->GetName() : std::string();
}

std::pair<std::int32_t, std::int32_t> PresentationManager::GetConversionItemizedProgress() const {
  return m_libraryConversion ? m_libraryConversion->GetItemizedProgress() : std::pair<std::int32_t, std::int32_t>{0, 0};
}

bool PresentationManager::GetIsConvertingLibraries() const {
  return m_libraryConversion && m_libraryConversion->IsRunning();
}
