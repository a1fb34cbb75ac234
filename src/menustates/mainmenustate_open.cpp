// What the main menu does with a pick: opens one project, or in two-project
// mode fills the two slots and opens both (the second attached to the
// first), asking first whether to save the look of the projects already
// open; and lets the user point an entry whose file has moved at its new
// place.
#include <system_error>
#include <utility>

#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/projectviewerstate.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "online/filedialogs.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
namespace fs = std::filesystem;

// How long a failed opening is told.
constexpr float k_failureNoticeSeconds = 4.0f;

using MenuElements::AsLabel;
using MenuElements::FirstTexture;
using MenuElements::SetFirstTexture;

// The same in both slots' icons: each takes the other's texture list.
void SwapTextureLists(Element* a, Element* b) {
  // Both elements must exist and both must have a material, otherwise neither is touched: a
  // one-sided copy would show the same picture in both slots.
  if (a == nullptr || b == nullptr) return;
  const auto& first = a->GetProxy().GetMaterial();
  const auto& second = b->GetProxy().GetMaterial();
  if (!first || !second) return;
  // Both lists are copied before the first write, so that a texture just set on one material is
  // not read back as the other's old one.
  std::vector<VF::TexturePtr> fromFirst = first->GetTextures();
  std::vector<VF::TexturePtr> fromSecond = second->GetTextures();
  // The loop runs to the longer list, and each write checks its own source list, so lists of
  // different length are never read past their end.
  for (std::size_t i = 0; i < std::max(fromFirst.size(), fromSecond.size()); ++i) {
    if (i < fromSecond.size()) first->SetTexture(static_cast<int>(i), fromSecond[i]);
    if (i < fromFirst.size()) second->SetTexture(static_cast<int>(i), fromFirst[i]);
  }
}

// Why a project file did not open, as far as the menu can tell: short, for
// a one-line notice (the store has logged the details, the log line below
// names the file).
std::string OpenFailureReason(const std::string& path) {
  // The error_code form of the check does not throw. A folder, or a path that cannot be reached,
  // also gives false here and is told as missing. The disk is looked at when the reason is asked
  // for, after the opening has failed.
  std::error_code error;
  if (path.empty()) return "the library names no file";
  if (!fs::is_regular_file(fs::path(path), error)) return "its file is missing";
  return "not a readable project";
}

}  // namespace

// Flips the mode and brings the widgets in line with it. While the menu shows presentations
// instead of projects the call changes nothing, not even the checkbox.
void MainMenuState::ToggleTwoProjectMode() {
  if (ConfigManager::GetBoolVariable("showPresentationsInMainMenu")) return;
  m_twoProjectMode = !m_twoProjectMode;
  m_listDirty = true;
  for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    if (Element* element = Find(name)) element->m_visible = m_twoProjectMode;
  // Written back from the member, so the box shows the mode that holds now, whatever state it had
  // before the call.
  if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find("TwoVolumeSelectionCheckbox"))) box->SetChecked(m_twoProjectMode);
  // The label names the mode that the next toggle leads to, not the current one: in two-project
  // mode it reads "Open one project".
  if (VF::GUI::Label* label = AsLabel(Find("TwoVolumeLabel")))
    label->SetText(m_twoProjectMode ? "Open one project" : "Open two projects", true);
}

// Entry point for a pick. In two-project mode a pick only fills a slot, and the opening waits for
// ConfirmSelection; otherwise the project opens at once, or after the prompt when one is already
// open.
void MainMenuState::PickProject(const std::string& name) {
  Core* core = GetCore();
  VolumeLibrary* library = core != nullptr ? core->GetVolumeLibrary() : nullptr;
  if (library == nullptr || !library->HasEntry(name)) return;
  if (m_twoProjectMode) {
    PickTwoProjects(name);
    return;
  }
  if (core->GetCurrentProject() == nullptr) {
    OpenProjects(name, std::string());
    return;
  }
  // The answer comes after this function has returned, so both callbacks hold their own copy of
  // the name instead of the reference passed in.
  ShowSwitchPrompt(WhileAlive([this, name] { OpenProjects(name, std::string()); }),
                   WhileAlive([this, name] { SaveAndOpen(name, std::string()); }));
}

// The three buttons map to three callbacks: Cancel does nothing, so the open projects and the
// picks stay as they are, Exit runs onExit, and Save & Exit runs onSaveAndExit.
void MainMenuState::ShowSwitchPrompt(const std::function<void()>& onExit, const std::function<void()>& onSaveAndExit) {
  if (m_machine == nullptr) return;
  m_machine->ShowPrompt(
      "Annotations are saved automatically. Before switching projects,<n>you can also save changes to visualization "
      "settings.",
      "Save visualization settings?", "Cancel", "Exit", "Save & Exit", [] {}, onExit, onSaveAndExit);
}

// The settings must be written before OpenProjects runs, because that call puts another project in
// place of the current one. An empty second name means that a single project is opened.
void MainMenuState::SaveAndOpen(const std::string& first, const std::string& second) {
  Core* core = GetCore();
  if (core != nullptr) {
    if (VoxelProject* current = core->GetCurrentProject()) current->SaveSettings();
    if (VoxelProject* attached = core->GetAttachedProject()) attached->SaveSettings();
    // Only a single opening drops the receiver of the capture manager and ends thumbnail capture;
    // with two projects the capture manager is left as it is.
    if (second.empty()) {
      if (CaptureManager* capture = core->GetCaptureManager()) {
        capture->SetReciever(std::shared_ptr<CaptureReciever>());
        capture->SetIsThumbnailCapture(false);
      }
    }
  }
  if (m_machine != nullptr) {
    if (second.empty()) {
      m_machine->ShowPrompt("Settings saved", 1.0f);
    } else {
      m_machine->ShowPrompt("Settings Saved", 2.0f);
    }
  }
  OpenProjects(first, second);
}

// Takes back what PickTwoProjects put on an item: the accent colour and the visible number. An
// item that is not found has no marks to take back, so the call then does nothing.
void MainMenuState::UnmarkItem(const std::string& name) {
  Element* item = FindItem(name);
  if (item == nullptr) return;
  if (Element* container = item->FindChild("thumbnailContainer"))
    container->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("TransparentGray"));
  if (Element* number = item->FindChild("Number")) number->m_visible = false;
}

// Swaps the two picks without unmarking either: both items stay highlighted, and only their
// numbers, the two names and the two slot icons change places.
void MainMenuState::ExchangePicks() {
  Element* first = FindItem(m_firstProject);
  Element* second = FindItem(m_secondProject);
  VF::GUI::Label* firstNumber = first != nullptr ? AsLabel(first->FindChild("Number")) : nullptr;
  VF::GUI::Label* secondNumber = second != nullptr ? AsLabel(second->FindChild("Number")) : nullptr;
  if (firstNumber != nullptr && secondNumber != nullptr) {
    // A copy, since the first label is overwritten before its old text is written to the second.
    const std::string text = firstNumber->GetText();
    firstNumber->SetText(secondNumber->GetText(), true);
    secondNumber->SetText(text, true);
  }
  // The names are swapped even when a number label was not found, so the order in which the
  // projects open does not depend on what the list shows.
  std::swap(m_firstProject, m_secondProject);
  SwapTextureLists(Find("FirstProjectIcon"), Find("SecondProjectIcon"));
}

// Fills the slots in turn. Picking A, then B gives first A and second B; a third pick C replaces
// A, a fourth pick D replaces B, and so on. m_pickingFirst and m_pickingSecond say whose turn it
// is. Picking the project that already sits in the other slot exchanges the two, so one project
// never fills both slots.
void MainMenuState::PickTwoProjects(const std::string& name) {
  bool marked = false;
  if (m_firstProject.empty() || m_pickingFirst) {
    if (name != m_secondProject) {
      // The replaced project loses its marks while m_firstProject still holds its name; after the
      // assignment the item could no longer be found.
      if (!m_firstProject.empty()) UnmarkItem(m_firstProject);
      m_firstProject = name;
      m_pickingFirst = false;
      m_pickingSecond = true;
      marked = true;
    } else if (m_pickingFirst && FindItem(m_firstProject) != nullptr) {
      // Example: first A, second B, and B is picked while the first slot's turn is on. The result
      // is first B, second A, and the next pick goes to the second slot.
      ExchangePicks();
      m_pickingFirst = false;
      m_pickingSecond = true;
      marked = true;
    }
  }
  // One pick may serve only one slot. Without the marked flag, an exchange made above would be
  // undone here at once: the name is now the first one and m_pickingSecond has just been set.
  if (!marked && (m_secondProject.empty() || m_pickingSecond)) {
    if (name != m_firstProject) {
      if (!m_secondProject.empty()) UnmarkItem(m_secondProject);
      m_secondProject = name;
      m_pickingSecond = false;
      m_pickingFirst = true;
    } else if (m_pickingSecond && FindItem(m_secondProject) != nullptr) {
      ExchangePicks();
      m_pickingSecond = false;
      m_pickingFirst = true;
    }
  }

  // A pick that ended in neither slot gets no marks.
  if (name.empty() || (name != m_firstProject && name != m_secondProject)) return;
  Element* item = FindItem(name);
  if (item == nullptr) return;
  if (Element* container = item->FindChild("thumbnailContainer"))
    container->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("Accent"));
  const bool isFirst = name == m_firstProject;
  if (VF::GUI::Label* number = AsLabel(item->FindChild("Number"))) {
    number->m_visible = true;
    // Grid view gives the number the larger text style along with the text; the list view changes
    // the text alone.
    if (ConfigManager::GetBoolVariable("useProjectGridView")) {
      number->SetTextAndStyle(isFirst ? "1" : "2", TextEngine::GetInstance().GetFontStyle("Heading2"), true);
    } else {
      number->SetText(isFirst ? "1" : "2", true);
    }
  }
  // The slot's icon shows the same texture as the item's thumbnail. FirstTexture and
  // SetFirstTexture both accept a missing element, so neither needs a check here.
  SetFirstTexture(Find(isFirst ? "FirstProjectIcon" : "SecondProjectIcon"), FirstTexture(item->FindChild("thumbnail")));
}

// Both slots must be filled, otherwise the button does nothing. With no project open there are no
// settings to save, and the prompt is skipped.
void MainMenuState::ConfirmSelection() {
  if (m_firstProject.empty() || m_secondProject.empty()) return;
  Core* core = GetCore();
  if (core == nullptr) return;
  if (core->GetCurrentProject() == nullptr) {
    OpenProjects(m_firstProject, m_secondProject);
    return;
  }
  // The names as they are when the answer comes.
  ShowSwitchPrompt(WhileAlive([this] { OpenProjects(m_firstProject, m_secondProject); }),
                   WhileAlive([this] { SaveAndOpen(m_firstProject, m_secondProject); }));
}

// The names are taken by value because ConfirmSelection passes this state's own members, and the
// state may be gone before the function has finished with them.
void MainMenuState::OpenProjects(std::string first, std::string second) {
  Core* core = GetCore();
  MenuStateMachine* machine = m_machine;
  if (core == nullptr || machine == nullptr) return;
  if (CardManager* cards = core->GetCardManager()) cards->SetIsRestoringSharedCard(true);
  MultiplayerClient* client = core->GetMultiplayerClient();
  if (client != nullptr) {
    client->UpdateOpenedProject(first);
    if (!second.empty()) client->UpdateAttachedProject(second);
    // A connected user only announces the names; the steps below, which open the files here, are
    // not run for that user.
    if (client->GetState() == MultiplayerClient::Connected) return;
  }

  // The viewer's Init makes the project object; the file opens into it.
  // From here on this state is paused under the viewer and may be popped
  // by what follows: only locals are used.
  machine->PushState<ProjectViewerState>();
  // Pushing the viewer may have led to another state on top. Without the viewer there is nothing
  // to open the file into.
  if (!machine->IsProjectViewerState()) return;
  VolumeLibrary* library = core->GetVolumeLibrary();
  VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
  if (library == nullptr || main == nullptr) return;

  const VolumeLibrary::LibraryEntry entry = library->GetEntry(first);
  main->SetProjectName(first);
  if (!main->OpenProjectFile(entry.path.c_str(), false, true)) {
    // A room that looks opened with nothing in it helps nobody: back to
    // the main menu (the viewer's Exit closes the empty project), and the
    // user is told.
    Print(2, "The project \"%s\" (%s) could not be opened: %s.", first.c_str(), entry.path.c_str(),
          OpenFailureReason(entry.path).c_str());
    // The viewer is popped first, so that the notice is shown over the menu the user returns to.
    machine->PopState();
    machine->ShowPrompt("Could not open " + first + ": " + OpenFailureReason(entry.path), k_failureNoticeSeconds);
    return;
  }
  main->ShareProjectSettings();
  // The channel count is read from the opened file, so the menus that depend on it can be reloaded
  // only after OpenProjectFile has succeeded.
  machine->ReloadProjectDependentMenus(main->GetChannelCount());
  main->LoadFirstFrame();
  main->FadeBoundingBox();

  if (!second.empty()) {
    const VolumeLibrary::LibraryEntry secondEntry = library->GetEntry(second);
    // Owned by this function until SetAttachedProject: the failing branch deletes it, the other
    // branch hands it to the Core and must not.
    auto* attached = new VoxelProject(core, true);
    attached->Init();
    attached->SetIsCurrent(false);
    attached->SetIsBound(true);
    attached->ResetFrameHz();
    attached->SetProjectName(second);
    // Opened before it is installed: a project whose file did not open is
    // never handed to the Core.
    if (!attached->OpenProjectFile(secondEntry.path.c_str(), true, true)) {
      Print(2, "The project \"%s\" (%s) could not be opened as the second project: %s; \"%s\" is shown alone.",
            second.c_str(), secondEntry.path.c_str(), OpenFailureReason(secondEntry.path).c_str(), first.c_str());
      // Only the second project is given up. The first stays open, and the action menu is still
      // pushed below.
      delete attached;
      machine->ShowPrompt("Could not open " + second + ": " + OpenFailureReason(secondEntry.path),
                          k_failureNoticeSeconds);
    } else {
      core->SetAttachedProject(attached);
      attached->ShareProjectSettings();
      // Reloaded a second time, now that the Core has an attached project; the channel count is
      // still that of the main one.
      machine->ReloadProjectDependentMenus(main->GetChannelCount());
      attached->ResetPositionInRoom();
      attached->LoadFirstFrame();
      attached->FadeBoundingBox();
    }
  }

  // Reached with one project or two, and also when the second failed, so an opened project ends
  // with the action menu on top of the viewer.
  machine->PushState<DenseVoxelActionMenuState>();
  if (VirtualDisplay* display = machine->GetVirtualDisplay()) {
    // MenuStateMachine::CloseProject makes this view visible again.
    display->SetViewVisible(0, false);
    display->ResetPosition(true, false);
  }
}

// Changes only the path of an entry. The entry is copied, altered and put back, so its other
// fields keep their values.
void MainMenuState::RelocateProject(const std::string& name) {
  Core* core = GetCore();
  VolumeLibrary* library = core != nullptr ? core->GetVolumeLibrary() : nullptr;
  if (library == nullptr || !library->HasEntry(name)) return;
  VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
  std::error_code error;
  // The file dialog can change the process's working folder, which would break relative paths
  // elsewhere. It is put back even when the user cancels; if it could not be read, the path is
  // empty and nothing is restored.
  const fs::path workingFolder = fs::current_path(error);
  std::string path;
  const bool chosen = ShowOpenFileDialog(path);
  if (!workingFolder.empty()) fs::current_path(workingFolder, error);
  if (!chosen) return;
  entry.path = path;
  library->PutEntry(entry, std::string(), true);
  m_listDirty = true;
}
