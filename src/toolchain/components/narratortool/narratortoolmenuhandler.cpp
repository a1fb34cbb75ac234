/*
 * Runs the narrator's panel: menu events come in through OnMenuEvent and act on the player, the
 * presentation manager or the libraries, while Update follows the player's state with the buttons
 * and labels. The list is not rebuilt by the events themselves; they raise a pair of dirty flags
 * kept in the player, one flag for each hand, and the Update of each hand's panel rebuilds its own
 * list and clears its own flag. The selection flags are static and so shared by both hands.
 * Prompts answer later, through a weak handle that tells whether the handler still exists.
 */
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "toolchain/components/narratortool/narratorrecordingname.h"
#include "toolchain/components/recordermenu.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/vrselector.h"

using VF::GUI::Element;

// Recording, presentation or learning module: both selection flags false means a recording, and
// code that raises one of them lowers the other.
bool NarratorToolMenuHandler::s_presentationSelected = false;
bool NarratorToolMenuHandler::s_learningModuleSelected = false;
bool NarratorToolMenuHandler::s_filterOpenedProjects = false;

namespace {

// Indexed by the player's state number, so the order must stay that of states 0 to 4.
constexpr const char* k_stateTexts[5] = {
    "<b><c#FFFFFF88>IDLE</c></b>", "<b><c#FFFFFF88>RECORDING</c></b>", "<b><c#FFFFFF88>PLAYING</c></b>",
    "<b><c#FFFFFF88>PAUSED</c></b>", "<b><c#FFFFFF88>CONFIRM</c></b>"};

// Folds A to Z alone; other bytes, such as those of accented letters, must match exactly.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// This hand's flag of a pair cleared, the other's kept.
std::pair<bool, bool> WithMineCleared(std::pair<bool, bool> flags, bool right) {
  (right ? flags.first : flags.second) = false;
  return flags;
}

bool Mine(std::pair<bool, bool> flags, bool right) { return right ? flags.first : flags.second; }

}  // namespace

// The shared cell holds this handler's address. Prompt callbacks keep a weak pointer to the cell
// instead of this.
NarratorToolMenuHandler::NarratorToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<NarratorToolMenuHandler*>(this)) {}

// A callback that has locked the cell still finds null and does nothing; once the cell is
// released, locking it fails.
NarratorToolMenuHandler::~NarratorToolMenuHandler() { *m_self = nullptr; }

Core* NarratorToolMenuHandler::GetCore() const { return tool != nullptr ? tool->core : nullptr; }

NarrationPlayer* NarratorToolMenuHandler::Player() const {
  Core* core = GetCore();
  return core != nullptr ? core->GetNarrationPlayer() : nullptr;
}

Element* NarratorToolMenuHandler::Find(const char* name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

// Asks for a new list on both hands; the work is done in Update, so several calls in one frame
// cost one rebuild per hand.
void NarratorToolMenuHandler::MarkBothDirty() const {
  if (NarrationPlayer* player = Player()) player->SetAreMenusDirty({true, true});
}

std::unique_ptr<Element> NarratorToolMenuHandler::LoadMenuTemplate() const {
  return GUILoader::GetInstance().LoadDOC(k_panelFile);
}

void NarratorToolMenuHandler::ShowVolume(float gain) {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("volume_slider"))) slider->SetValue(gain);
  MenuElements::SetLabelText(Find("volume_value"), FormatString("%.1fx", static_cast<double>(gain)));
}

std::unique_ptr<Element> NarratorToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = LoadMenuTemplate();
  // Find searches the watched panel, so the watch must be set before the first Find below.
  m_panel.Watch(root.get());
  if (!root) return root;
  MenuElements::SetChecked(Find("filter_opened_projects_checkbox"), s_filterOpenedProjects);
  const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
  Core* core = GetCore();
  if (AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr) audio->SetGlobalGain(gain);
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("volume_slider"))) slider->SetRange(0.0f, k_maxGain);
  ShowVolume(gain);
  // Nothing fills the list here: the flags make the next Update do it.
  MarkBothDirty();
  const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
  if (selector == nullptr || !selector->ShouldUseVirtualDisplay()) {
    SetPlaybackButtons(false, false);
    SetRecordButton(false);
    SetDeleteButton(false);
    SetTrimButton(false);
    SetBackButtonVisible(false);
  }
  return root;
}

void NarratorToolMenuHandler::SetButton(const char* name, bool enabled) {
  Element* button = Find(name);
  if (button == nullptr) return;
  button->SetActive(enabled);
  MenuElements::SetColourVariable(button, enabled ? "Accent" : "InactiveLightGray");
}

// Restoring a state works for plain recordings alone; video also for presentations. With a
// recording highlighted while idle all three buttons are on, with a presentation the restore
// button goes off, with a learning module play alone remains. The label follows the player, not
// the arguments: paused reads Play.
void NarratorToolMenuHandler::SetPlaybackButtons(bool active, bool playing) {
  const NarrationPlayer* player = Player();
  const bool highlighted = player != nullptr && !player->GetNameHighlightedInToolMenus().empty();
  SetButton("pause_play_button", active);
  SetButton("restore_state_button", active && !playing && !s_presentationSelected && !s_learningModuleSelected);
  SetButton("record_video_button", active && !playing && !s_learningModuleSelected && highlighted);
  MenuElements::SetLabelText(Find("pause_play_label"),
                             player != nullptr && player->GetState() == NarrationPlayer::k_playing ? "Pause" : "Play");
}

void NarratorToolMenuHandler::SetRecordButton(bool active) {
  const NarrationPlayer* player = Player();
  SetButton("recording_capture_button", active);
  // Anything but idle reads Stop, a missing player included.
  MenuElements::SetLabelText(Find("capture_label"),
                             player != nullptr && player->GetState() == NarrationPlayer::k_idle ? "Record" : "Stop");
}

// Learning modules can be deleted, as DeleteHighlighted also tries their file; presentations
// cannot.
void NarratorToolMenuHandler::SetDeleteButton(bool active) {
  SetButton("delete_current_recording_button", active && !s_presentationSelected);
}

void NarratorToolMenuHandler::SetTrimButton(bool active) { SetButton("trim_remaining_button", active); }

void NarratorToolMenuHandler::SetBackButtonVisible(bool visible) { MenuElements::SetVisible(Find("BackButton"), visible); }

void NarratorToolMenuHandler::ResetScroll() {
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(Find("recordings_scrollwindow"))) scroll->SetScrollOffset(0.0f);
}

// Order matters: the state switch compares with the state of the last call, which is stored after
// it, and the list is rebuilt at the end so that marks raised earlier in the same call are served
// at once.
void NarratorToolMenuHandler::Update(float) {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  if (core == nullptr || player == nullptr) return;
  const bool right = IsRightHand();
  const bool hasProject = core->GetProject() != nullptr;
  // Acts on the change alone: a project that was there in the last call and is gone now renews
  // both lists.
  if (m_hadProject && !hasProject) {
    m_hadProject = false;
    MarkBothDirty();
  } else if (Mine(player->GetAreMenusDirty(), right) && player->GetState() != NarrationPlayer::k_idle) {
    // With the player busy and this hand's list empty, the request is dropped; the switch below
    // may raise it again when the state has just changed.
    Element* list = Find("recordings_scrollwindow");
    if (list != nullptr && list->m_children.empty())
      player->SetAreMenusDirty(WithMineCleared(player->GetAreMenusDirty(), right));
  }
  m_hadProject = hasProject;

  const int state = player->GetState();
  const PresentationManager* manager = core->GetPresentationManager();
  const int managerState = manager != nullptr ? manager->GetState() : 0;
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const int clientState = client != nullptr ? static_cast<int>(client->GetState()) : 0;
  const bool highlighted = !player->GetNameHighlightedInToolMenus().empty();
  switch (state) {
    case NarrationPlayer::k_idle:
      SetPlaybackButtons(highlighted, false);
      // The same two client states that stop StartRecording on the radial menu turn the button off
      // here.
      SetRecordButton(clientState != 2 && clientState != 4);
      SetDeleteButton(highlighted);
      SetTrimButton(false);
      // A recording has just ended, so the lists may have a new entry.
      if (m_lastPlayerState == NarrationPlayer::k_recording) MarkBothDirty();
      break;
    case NarrationPlayer::k_recording:
      s_presentationSelected = false;
      s_learningModuleSelected = false;
      SetPlaybackButtons(false, false);
      SetRecordButton(true);
      SetDeleteButton(false);
      SetTrimButton(false);
      break;
    case NarrationPlayer::k_playing:
      SetPlaybackButtons(true, true);
      SetRecordButton(true);
      SetDeleteButton(false);
      SetTrimButton(false);
      // Marked on entry to the state; without the comparison the list would be rebuilt on every
      // frame of playback.
      if (m_lastPlayerState != NarrationPlayer::k_playing) MarkBothDirty();
      break;
    case NarrationPlayer::k_paused:
      SetPlaybackButtons(true, false);
      SetRecordButton(true);
      SetDeleteButton(false);
      // Manager state 1 is a presentation being played, which cannot be trimmed; AskToTrim's
      // callback checks the selection flags as well.
      SetTrimButton(managerState != 1);
      if (m_lastPlayerState != NarrationPlayer::k_paused) MarkBothDirty();
      break;
    case NarrationPlayer::k_awaitingSaveAnswer:
      SetPlaybackButtons(false, false);
      SetRecordButton(false);
      SetDeleteButton(false);
      SetTrimButton(false);
      break;
    default:
      Print(2, "%s", k_unhandledState);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      break;
  }
  if (state >= 0 && state <= 4) RecorderMenu::SetStateDescription(m_panel.Get(), k_stateTexts[state]);
  m_lastPlayerState = state;

  // Worked out anew on every call from both folders, so it overrides what entering or leaving a
  // folder set; the button stays while either list is below its root.
  SetBackButtonVisible(!SameTextIgnoringCase(m_narrationFolder.string(), k_narrationRoot) ||
                       !m_presentationFolder.empty());

  const std::pair<bool, bool> volume = player->GetShouldUpdateVolumeSlider();
  // Either hand's flag refreshes this slider, yet only this hand's is cleared, so that the other
  // panel still learns of the change.
  if (volume.first || volume.second) {
    ShowVolume(ConfigManager::GetFloatVariable("globalAudioGain"));
    const std::pair<bool, bool> cleared = WithMineCleared(volume, right);
    player->SetShouldUpdateVolumeSlider(cleared.first, cleared.second);
  }

  if (Mine(player->GetAreMenusDirty(), right)) {
    MenuElements::SetChecked(Find("filter_opened_projects_checkbox"), s_filterOpenedProjects);
    RebuildRecordingsList();
    // Cleared after the rebuild, so a mark raised while rebuilding does not cause another round
    // for this hand.
    player->SetAreMenusDirty(WithMineCleared(player->GetAreMenusDirty(), right));
  }
}

// Drops the characters instead of replacing them, and drops dots as well, so dictated text cannot
// bring its own extension: "take 1.5/a" becomes "take 15a". The result can be empty.
std::string NarratorToolMenuHandler::FilterFileName(const std::string& text) {
  static const std::string k_removed = "\\/:*?\"<>|.";
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (k_removed.find(c) == std::string::npos) out.push_back(c);
  return out;
}

// OnMenuEvent has checked core and player before calling this. Selection matters in the idle state
// alone: a paused player resumes what it holds, whatever is highlighted.
void NarratorToolMenuHandler::PausePlay() {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  const std::string name = player->GetNameHighlightedInToolMenus();
  switch (player->GetState()) {
    case NarrationPlayer::k_playing:
      player->PausePlaying();
      break;
    case NarrationPlayer::k_paused:
      player->ResumePlaying();
      break;
    case NarrationPlayer::k_idle:
      if (name.empty()) break;
      if (s_presentationSelected) {
        if (PresentationManager* manager = core->GetPresentationManager()) manager->PlayPresentation(name, 0);
      } else if (s_learningModuleSelected) {
        if (LearningModuleState* modules = core->GetLearningModuleState()) modules->RunLearningModule(name);
      } else {
        player->Play(name);
      }
      break;
    default:
      break;
  }
}

void NarratorToolMenuHandler::RecordOrStop() {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  PresentationManager* manager = core->GetPresentationManager();
  // Read before the player stops, as the branches below need to know whether a presentation was
  // running; true also means manager is not null.
  const bool presentation = manager != nullptr && manager->GetState() == 1;
  switch (player->GetState()) {
    case NarrationPlayer::k_idle:
      player->RecordWithCountdown(NarratorRecordingName(*core));
      break;
    case NarrationPlayer::k_recording:
      player->StopRecording();
      MarkBothDirty();
      break;
    case NarrationPlayer::k_playing: {
      player->StopPlaying();
      if (presentation) manager->StopPlaying(false);
      const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
      // A stop during key frame capture also sets the receiver's maximum duration to 0 and hands
      // over an empty display image path.
      if (keyFrames != nullptr && keyFrames->GetIsCapturing()) {
        if (CaptureManager* capture = core->GetCaptureManager()) {
          if (const std::shared_ptr<CaptureReciever> receiver = capture->GetCaptureReceiver())
            receiver->SetMaxDuration(0.0f);
        }
        if (SupplementalFileManager* files = core->GetSupplementalFileManager()) files->SetDisplayImage(VF::Path());
      }
      break;
    }
    case NarrationPlayer::k_paused:
      player->StopPlaying();
      if (presentation) manager->StopPlaying(false);
      break;
    default:
      break;
  }
}

void NarratorToolMenuHandler::AskToTrim() {
  MenuStateMachine* menus = GetCore()->GetMenuStateMachine();
  if (menus == nullptr) return;
  // The prompt may be answered after this panel is gone, so the callback holds the weak handle and
  // not this.
  const std::weak_ptr<NarratorToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      "All parts of the scene after the current pause point will be<n>permanently deleted.", "Cut at paused time?",
      "Cancel", "Cut", "", [] {},
      [self] {
        const std::shared_ptr<NarratorToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        // Tested at the answer, since the selection may have changed while the prompt was open.
        if (s_presentationSelected || s_learningModuleSelected) return;
        if (NarrationPlayer* player = (*handler)->Player()) player->TrimRemaining();
      },
      {});
}

void NarratorToolMenuHandler::AskToDelete() {
  MenuStateMachine* menus = GetCore()->GetMenuStateMachine();
  if (menus == nullptr) return;
  const std::weak_ptr<NarratorToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      "This will permanently delete the currently selected scene.", "Delete the selected scene?", "Cancel", "Delete",
      "", [] {},
      [self] {
        const std::shared_ptr<NarratorToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->DeleteHighlighted();
      },
      {});
}

// Reached from the prompt's callback, not from OnMenuEvent, so core, player and library are
// checked here. The name is also read now: if nothing is highlighted any more, nothing is deleted.
void NarratorToolMenuHandler::DeleteHighlighted() {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  NarrationLibrary* library = core != nullptr ? core->GetNarrationLibrary() : nullptr;
  if (player == nullptr || library == nullptr) return;
  const std::string name = player->GetNameHighlightedInToolMenus();
  if (name.empty()) return;
  const VF::Path narration = library->GetPathFromFilename(name + ".vxn");
  const VF::Path module = library->GetPathFromFilename(name + ".vxa");
  // For "intro" this tries intro.vxn and, when that is absent or could not be removed, intro.vxa.
  // If neither goes, the highlight and the lists stay as they are.
  bool removed = !narration.empty() && library->RemoveFile(narration);
  if (!removed) removed = !module.empty() && library->RemoveFile(module);
  if (!removed) return;
  MarkBothDirty();
  player->SetNameHighlightedInToolMenus("");
  // OnMenuEvent answers this action by marking both lists. The mask is 16 for the right hand and 8
  // for the left.
  if (VF::EventManager* events = core->GetEventManager()) {
    VF::BasicEvents::GUIAction deleted;
    deleted.action = "recording_deleted";
    deleted.inProgress = false;
    events->Emit(deleted, IsRightHand() ? 16u : 8u);
  }
  library->NarrationDeletedFromVR();
}

void NarratorToolMenuHandler::PlayVideo() {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  const std::string name = player->GetNameHighlightedInToolMenus();
  if (name.empty()) return;
  if (s_presentationSelected) {
    PresentationManager* manager = core->GetPresentationManager();
    if (manager == nullptr) return;
    manager->PlayPresentation(name, 0);
    manager->RecordVideo(name);
  } else {
    player->Play(name);
    player->RecordVideo();
  }
}

void NarratorToolMenuHandler::EnterNarrationFolder(const std::string& argument) {
  // Only a folder the library lists: an argument naming none, or a path
  // that leaves the library, changes nothing.
  const NarrationLibrary* library = GetCore()->GetNarrationLibrary();
  if (library == nullptr) return;
  const VF::Path folder(argument);
  const std::vector<VF::Path> folders = library->GetFolders();
  // The whole path is compared, so the argument must be exactly as listed; the scroll offset is
  // then reset because it belonged to the former list.
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) return;
  m_narrationFolder = folder;
  SetBackButtonVisible(true);
  ResetScroll();
  MarkBothDirty();
}

// One press climbs one level. The narration folder goes first; the presentation folder moves only
// once the narration list is at its root.
void NarratorToolMenuHandler::LeaveFolder() {
  if (m_narrationFolder != VF::Path(k_narrationRoot)) {
    m_narrationFolder = m_narrationFolder.parent_path();
    // A path with a single component has an empty parent; the root takes its place, so
    // m_narrationFolder is not left empty.
    if (m_narrationFolder.empty()) m_narrationFolder = k_narrationRoot;
    MarkBothDirty();
    if (m_narrationFolder == VF::Path(k_narrationRoot)) SetBackButtonVisible(false);
    ResetScroll();
  } else if (!m_presentationFolder.empty()) {
    m_presentationFolder = m_presentationFolder.parent_path();
    MarkBothDirty();
    if (m_presentationFolder.empty()) SetBackButtonVisible(false);
    ResetScroll();
  }
}

void NarratorToolMenuHandler::ChangeVolume(const VF::BasicEvents::GUIAction& action) {
  // clamp lets NaN through, because its comparisons are all false, so NaN is turned away first.
  if (std::isnan(action.value)) return;
  const float gain = std::clamp(action.value, 0.0f, k_maxGain);
  if (AudioScene* audio = GetCore()->GetAudioScene()) audio->SetGlobalGain(gain);
  if (!action.inProgress) Player()->PerformVolumeCallback();
}

void NarratorToolMenuHandler::OpenRename(const std::string& fileName) {
  VoicePrompt* prompt = GetCore()->GetVoicePrompt();
  if (prompt == nullptr) return;
  const std::weak_ptr<NarratorToolMenuHandler*> self = m_self;
  prompt->SetSaveButtonText("Save");
  prompt->SetPromptLabel("Cancel");
  prompt->WrapText("Dictate new name:", 700, "Large");
  // fileName is captured by value, as the string it refers to may be gone when the prompt is
  // answered.
  prompt->SetFirstCallback([self, fileName, prompt] {
    const std::shared_ptr<NarratorToolMenuHandler*> handler = self.lock();
    if (handler && *handler != nullptr) (*handler)->Rename(fileName, prompt->GetText());
  });
  prompt->SetTextChangedCallback(FilterFileName);
  prompt->SetFontScale(2.0f);
  prompt->Show();
}

// The dictated text is filtered again here, so the rule holds whatever text the prompt returns.
// The old extension is carried over: "tour.vxn" dictated as "Intro" becomes "Intro.vxn", and a
// file name with no dot gets none.
void NarratorToolMenuHandler::Rename(const std::string& oldFileName, const std::string& dictated) {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  NarrationLibrary* library = core->GetNarrationLibrary();
  if (player == nullptr || library == nullptr) return;
  HUD* hud = core->GetHUD();
  const std::string name = FilterFileName(dictated);
  if (name.empty()) {
    if (hud != nullptr) hud->ShowMessage("A narration needs a name: nothing was renamed.", 3000);
    return;
  }
  const std::size_t dot = oldFileName.rfind('.');
  const std::string extension = dot != std::string::npos ? oldFileName.substr(dot) : std::string();
  for (const std::string& taken : player->GetRecordingNames()) {
    if (taken == name) {
      if (hud != nullptr) hud->ShowMessage("A file named " + name + "<n>already exists in your library.", 5000);
      return;
    }
  }
  // The file where it lies, renamed in the same folder.
  const VF::Path oldPath = library->GetPathFromFilename(oldFileName);
  if (oldPath.empty()) {
    if (hud != nullptr) hud->ShowMessage(oldFileName + " is no longer in your library.", 3000);
    return;
  }
  library->RenameFile(oldPath, oldPath.parent_path() / (name + extension));
  MarkBothDirty();
}

void NarratorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  // This check stands in for those in PausePlay, RecordOrStop, PlayVideo and ChangeVolume, which
  // use core and player unchecked.
  if (core == nullptr || player == nullptr) return;
  const std::string& name = action.action;
  if (name == "recording_pause_play") {
    PausePlay();
  } else if (name == "recording_capture") {
    RecordOrStop();
  } else if (name == "trim_remaining") {
    AskToTrim();
  } else if (name == "recording_delete_current") {
    AskToDelete();
  } else if (name == "selected_recording") {
    player->SetNameHighlightedInToolMenus(action.argument);
    s_learningModuleSelected = false;
    MarkBothDirty();
    s_presentationSelected = false;
  } else if (name == "selected_presentation") {
    player->SetNameHighlightedInToolMenus(action.argument);
    s_presentationSelected = true;
    s_learningModuleSelected = false;
    MarkBothDirty();
    if (PresentationManager* manager = core->GetPresentationManager()) manager->CheckProjects(action.argument + ".vxp");
  } else if (name == "recording_deleted") {
    MarkBothDirty();
  } else if (name == "record_video") {
    PlayVideo();
  } else if (name == "narration_rootfolder") {
    // By the code, the narration root folds m_scenesOpen and the presentation root
    // m_narrationsOpen.
    m_scenesOpen = !m_scenesOpen;
    MarkBothDirty();
  } else if (name == "narration_subfolder") {
    EnterNarrationFolder(action.argument);
  } else if (name == "previous_dir") {
    LeaveFolder();
  } else if (name == "presentation_rootfolder") {
    m_narrationsOpen = !m_narrationsOpen;
    MarkBothDirty();
  } else if (name == "presentation_subfolder") {
    // Only a folder the library lists, as for the narration folders.
    const PresentationLibrary* library = core->GetPresentationLibrary();
    // The argument is taken relative to the open presentation folder, whereas EnterNarrationFolder
    // gets a whole path.
    const VF::Path folder = m_presentationFolder / action.argument;
    if (library == nullptr || action.argument.empty() || folder.empty() || !library->HasFolder(folder)) return;
    m_presentationFolder = folder;
    SetBackButtonVisible(true);
    ResetScroll();
    MarkBothDirty();
  } else if (name == "filter_opened_projects") {
    const auto* box = dynamic_cast<const VF::GUI::CheckBox*>(Find("filter_opened_projects_checkbox"));
    s_filterOpenedProjects = box != nullptr ? box->IsChecked() : action.checked;
    MarkBothDirty();
    s_presentationSelected = false;
    player->SetNameHighlightedInToolMenus("");
  } else if (name == "change_volume") {
    ChangeVolume(action);
  } else if (name == "restore_state") {
    const std::string highlighted = player->GetNameHighlightedInToolMenus();
    // The same conditions as for the button in SetPlaybackButtons, apart from the playback state.
    if (!highlighted.empty() && !s_presentationSelected && !s_learningModuleSelected) player->RestoreState(highlighted);
  } else if (name == "rename_narration") {
    OpenRename(action.argument);
  } else if (name == "selected_learningModule") {
    player->SetNameHighlightedInToolMenus(action.argument);
    s_learningModuleSelected = true;
    MarkBothDirty();
    s_presentationSelected = false;
  }
}
