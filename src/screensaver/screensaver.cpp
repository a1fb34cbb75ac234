// The exhibit-mode screensaver: stillness and movement of the head set, and
// the choice of the next exhibit project.
#include "screensaver/screensaver.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrdevice.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

// The views an exhibit visitor is not to use, among them the hands' tool
// menus (4 and 5).
constexpr std::array<int, 4> k_hiddenViews = {2, 4, 3, 5};

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Null stands for a missing core, a missing selector or no device yet, so callers need one test
// only. The shared pointer keeps the device alive while the caller reads from it.
std::shared_ptr<VF::VR::IDevice> ActiveDevice(const Core* core) {
  const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
  return selector != nullptr ? selector->GetVR() : nullptr;
}

// Strips the space character only; tabs and line ends stay. Text of nothing but spaces becomes the
// empty string.
std::string TrimSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The keywords of the setting, each once: a setting of thousands of commas
// is one empty keyword, not thousands of passes over the library.
std::vector<std::string> ExhibitKeywords() {
  // "brain, cell,,brain" gives "brain", "cell" and "" in that order: pieces are trimmed before the
  // set is asked, so spaces do not make a keyword new.
  const std::string text = ConfigManager::GetStringVariable("exhibitModeKeywords");
  std::vector<std::string> keywords;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    std::string keyword =
        TrimSpaces(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (seen.insert(keyword).second) keywords.push_back(std::move(keyword));
    // The test comes after the piece is stored, so the text behind the last comma counts too, and
    // a setting without commas is one keyword.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return keywords;
}

void SetFoveated(Core* core, bool foveated) {
  if (VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject())) project->SetFoveated(foveated);
}

}  // namespace

ScreenSaver::ScreenSaver(Core* core) : m_core(core) { ShellTrace::Add("ScreenSaver"); }

ScreenSaver::~ScreenSaver() { ShellTrace::Add("~ScreenSaver"); }

void ScreenSaver::SetToolchain(std::shared_ptr<Toolchain> toolchain) {
  ShellTrace::Add("ScreenSaver::SetToolchain");
  m_toolchain = std::move(toolchain);
}

void ScreenSaver::SetIsExhibitMode(bool exhibitMode) {
  if (exhibitMode && m_toolchain == nullptr) {
    Print(2, "Exhibit mode cannot be switched on before the toolchain is set; it stays off");
    return;
  }
  // Runs before the mode flag changes. A running screensaver implies a core, because Update starts
  // it only with one, so End may use m_core unchecked. A head position lost by tracking must not
  // become the reference, or every later distance would be unusable; the old reference is kept
  // then.
  if (!exhibitMode && m_isActive) {
    const std::shared_ptr<VF::VR::IDevice> device = ActiveDevice(m_core);
    const glm::vec3 head = device != nullptr ? device->GetHeadPosition() : m_referenceHeadPosition;
    End(IsFinite(head) ? head : m_referenceHeadPosition);
  }
  m_isExhibitMode = exhibitMode;
  if (!exhibitMode) return;
  // The refusal at the top guarantees the toolchain here.
  m_toolchain->ResetToDefaultTools();
  if (VirtualDisplay* display = m_core != nullptr ? m_core->GetVirtualDisplay() : nullptr)
    for (const int view : k_hiddenViews) display->SetViewVisible(view, false);
}

float ScreenSaver::GetHeadMovement() const {
  const std::shared_ptr<VF::VR::IDevice> device = ActiveDevice(m_core);
  if (device == nullptr) return 0.0f;
  return glm::distance(m_referenceHeadPosition, device->GetHeadPosition());
}

void ScreenSaver::Update(float dt) {
  ShellTrace::Add("ScreenSaver::Update");
  if (m_core == nullptr) return;
  // A step that is no time would poison the timers for good.
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  const std::shared_ptr<VF::VR::IDevice> device = ActiveDevice(m_core);

  // Whoever puts the head set on starts from the key frames' camera.
  const bool worn = device != nullptr && device->IsHeadsetMounted();
  // Acts only on the change from not worn to worn; a head set that stays on does not reset the
  // camera every frame. This runs before the tracking checks, so the change is noticed even while
  // the head position is lost.
  if (worn && !m_wasHeadsetWorn) {
    if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->ResetCameraTransformation();
  }
  m_wasHeadsetWorn = worn;

  // Without tracking there is no telling stillness from movement: the
  // timers wait for the head to be found again.
  if (device == nullptr) return;
  const glm::vec3 head = device->GetHeadPosition();
  if (!IsFinite(head)) return;
  const float movement = glm::distance(m_referenceHeadPosition, head);

  if (m_isActive) {
    // The reference stays where Start put it while the screensaver runs, so slow drift adds up and
    // wakes it once the total passes k_wakeMovement.
    if (movement > k_wakeMovement) {
      End(head);
      return;
    }
    // The timer runs on while an opening is pending, so loading time counts towards the project's
    // share: one that took 10 seconds to open is replaced 28 seconds later.
    m_screenSaverTimer += dt;
    if (IsOpeningPending(dt)) return;
    // Without a loaded project there is nothing to show, so the next one is asked for at once
    // instead of after k_projectSeconds.
    if (m_screenSaverTimer < k_projectSeconds && m_core->GetProject() != nullptr) return;
    m_screenSaverTimer = 0.0f;
    PlayNextExhibitProject();
    return;
  }

  const VRSelector* selector = m_core->GetVRSelector();
  if (selector == nullptr || !selector->ShouldUseVirtualDisplay()) return;
  // The reference follows the head on each counted move. Below the threshold it stays put, so many
  // tiny steps in one direction still add up to a move and restart the stillness count.
  if (movement > k_stillMovement) {
    m_referenceHeadPosition = head;
    m_stillnessTimer = 0.0f;
    return;
  }
  m_stillnessTimer += dt;
  if (m_stillnessTimer < k_stillnessSeconds) return;
  Start(head);
}

// Shows the loaded project first: the timer starts at zero, so PlayNextExhibitProject is not
// called until k_projectSeconds later, unless no project is loaded. The head position becomes the
// point that waking is measured from.
void ScreenSaver::Start(const glm::vec3& head) {
  m_referenceHeadPosition = head;
  if (DroneCamera* drone = m_core->GetDroneCamera()) drone->SetDroneEnabled(false);
  if (BaseProject* project = m_core->GetProject()) project->ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->SetPlayIntroSequence(true);
  m_screenSaverTimer = 0.0f;
  m_isActive = true;
  SetFoveated(m_core, false);
}

// Clears both timers, so a full k_stillnessSeconds must pass before the next start. Dropping the
// pending flag only stops the waiting; it does not call back an opening already handed to the card
// manager.
void ScreenSaver::End(const glm::vec3& head) {
  m_referenceHeadPosition = head;
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->SetPlayIntroSequence(false);
  m_screenSaverTimer = 0.0f;
  m_stillnessTimer = 0.0f;
  m_isActive = false;
  m_isOpeningPending = false;
  SetFoveated(m_core, true);
}

// The wait ends when the loaded project bears the pending name or the time runs out. After giving
// up at 30 seconds, Update asks again at once if no project is loaded, and otherwise when its own
// timer reaches 38.
bool ScreenSaver::IsOpeningPending(float dt) {
  if (!m_isOpeningPending) return false;
  const BaseProject* project = m_core->GetProject();
  if (project != nullptr && project->GetProjectName() == m_pendingProjectName) {
    m_isOpeningPending = false;
    return false;
  }
  m_pendingSeconds += dt;
  if (m_pendingSeconds < k_openingSeconds) return true;
  m_isOpeningPending = false;
  return false;
}

void ScreenSaver::PlayNextExhibitProject() {
  if (m_core == nullptr) return;
  const VolumeLibrary* library = m_core->GetVolumeLibrary();
  if (library == nullptr) return;
  const std::vector<VolumeLibrary::LibraryEntry> entries = library->GetLibraryEntries();
  BaseProject* project = m_core->GetProject();
  const std::string loadedName = project != nullptr ? project->GetProjectName() : std::string();

  // Case-sensitive substrings; the empty keyword is in every text.
  const std::vector<std::string> keywords = ExhibitKeywords();
  // Candidates are kept by name, so an entry whose notes match several keywords counts once.
  std::unordered_set<std::string> candidates;
  for (const std::string& keyword : keywords)
    for (const VolumeLibrary::LibraryEntry& entry : entries)
      if (entry.notes.find(keyword) != std::string::npos) candidates.insert(entry.name);
  if (candidates.empty() && project == nullptr) return;

  const std::size_t count = entries.size();
  // An index equal to count means that the loaded project is not in the library, or that none is
  // loaded; the search then starts at entry 0 and may visit all entries.
  std::size_t loaded = count;
  if (project != nullptr)
    for (std::size_t i = 0; i < count; ++i)
      if (entries[i].name == loadedName) {
        loaded = i;
        break;
      }
  const std::size_t first = loaded < count ? loaded + 1 : 0;
  const VolumeLibrary::LibraryEntry* chosen = nullptr;
  // With 5 entries and number 3 loaded, the order is 4, 0, 1, 2, and the search stops on reaching
  // 3, so the loaded entry is not chosen again. The file test comes second and is made for
  // candidates only.
  for (std::size_t step = 0; step < count && chosen == nullptr; ++step) {
    const std::size_t i = (first + step) % count;
    if (i == loaded) break;
    const VolumeLibrary::LibraryEntry& entry = entries[i];
    if (candidates.count(entry.name) != 0 && ProjectIO::IsAProjectFile(VF::Path(entry.path))) chosen = &entry;
  }
  if (chosen == nullptr) return;

  CardRecord card;
  card.m_projectName = chosen->name;
  if (CardManager* cards = m_core->GetCardManager()) cards->RestoreState(card, false, false);
  // From here on Update waits through IsOpeningPending instead of asking for a project in each
  // frame. chosen points into the local entries, so the name is copied.
  m_pendingProjectName = chosen->name;
  m_pendingSeconds = 0.0f;
  m_isOpeningPending = true;
  if (project != nullptr) project->ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->SetPlayIntroSequence(true);
}
