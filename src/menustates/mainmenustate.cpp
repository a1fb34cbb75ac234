#include "menustates/mainmenustate.h"

#include "menustates/menuelements.h"

#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/configmenustate.h"
#include "menustates/helpmenustate.h"
#include "misc/logging.h"
#include "presentations/presentationmanager.h"
#include "screensaver/screensaver.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using MenuElements::SetChecked;
using MenuElements::SetColourVariable;
using MenuElements::SetLabelText;
using MenuElements::SetVisible;

// The variable flipped, saved, and the host told (the setter does both).
bool ToggleBoolVariable(const char* name) {
  const bool value = !ConfigManager::GetBoolVariable(name);
  ConfigManager::SetBoolVariable(name, value);
  return value;
}

bool IsExhibitMode(const Core* core) {
  return core != nullptr && core->GetScreenSaver() != nullptr && core->GetScreenSaver()->GetIsExhibitMode();
}

}  // namespace

MainMenuState::MainMenuState(MenuStateMachine* machine) : IState(machine) {}

MainMenuState::~MainMenuState() {
  m_buildToken.reset();
  m_actions.clear();
}

Element* MainMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

float MainMenuState::DisplayWidthPoints() const {
  const VirtualDisplay* display = m_machine != nullptr ? m_machine->GetVirtualDisplay() : nullptr;
  if (display == nullptr) return 0.0f;
  const ViewSurface surface = display->GetSurface(0);
  return static_cast<float>(surface.width) * surface.pointToPixel.x;
}

float MainMenuState::DisplayHeightPoints() const {
  const VirtualDisplay* display = m_machine != nullptr ? m_machine->GetVirtualDisplay() : nullptr;
  if (display == nullptr) return 0.0f;
  const ViewSurface surface = display->GetSurface(0);
  return static_cast<float>(surface.height) * surface.pointToPixel.y;
}

void MainMenuState::Init() {
  // Both icons are in the texture cache before the first build asks for
  // them per item.
  TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false);
  TextureManager::GetInstance().GetTexture("folderClosed.pvr", false);

  GUILoader& loader = GUILoader::GetInstance();
  m_root = loader.LoadDOC("MainMenu.xml");
  if (m_root == nullptr) Print(2, "MainMenu.xml could not be loaded; the main menu has no screen.");
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, MenuStateMachine::k_stateScreenLayer);

  m_listDirty = true;
  m_projectFolder.clear();
  m_presentationFolder.clear();

  m_itemTemplate = loader.LoadDOC("MainMenuButtonTemplate.xml");
  m_letterButtonTemplate = loader.LoadDOC("AlphabetButtonTemplate.xml");
  m_closeButtonTemplate = loader.LoadDOC("XButtonTemplate.xml");

  for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"}) SetVisible(Find(name), false);
  SetUpFilter();
  m_sortDescending = 0;

  const bool presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
  const bool grid = ConfigManager::GetBoolVariable("useProjectGridView");
  // The tick stands for the grid: the label names that view whichever shows,
  // so that a ticked box always sits beside the view on the screen.
  SetChecked(Find("ButtonIconCheckBox"), grid);
  SetLabelText(Find("ViewLabel"), "Grid view");
  SetChecked(Find("ViewPresentationsSwitchCheckBox"), presentations);
  SetLabelText(Find("ProjectsPresentationsLabel"), presentations ? "Projects" : "Narrations");
  if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find("TwoVolumeSelectionCheckbox"))) box->SetEnabled(!presentations);
  if (presentations) {
    SetColourVariable(Find("TwoVolumeSelectionCheckbox"), "InactiveLightGray");
    SetColourVariable(Find("ButtonSelectMultiple"), "InactiveLightGray");
  }
  FillActions();
}

void MainMenuState::SetUpFilter() {
  Element* container = Find("Background");
  if (container != nullptr) container = container->FindChild("SortingButtons");
  if (container != nullptr) container = container->FindChild("filterContainer");
  std::unique_ptr<Element> filter = GUILoader::GetInstance().LoadDOC("FilterCheckBoxTemplate.xml");
  if (container == nullptr || filter == nullptr) return;
  container->DeleteChildren();
  if (GetEventManager() != nullptr) filter->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  container->AddChild(std::move(filter));
}

void MainMenuState::FillActions() {
  using Action = VF::BasicEvents::GUIAction;
  m_actions.clear();
  m_actions["close_menu"] = [this](const Action&) {
    if (m_machine != nullptr && m_machine->GetVirtualDisplay() != nullptr)
      m_machine->GetVirtualDisplay()->SetViewVisible(0, false);
  };
  m_actions["mm_config"] = [this](const Action&) {
    if (!IsExhibitMode(GetCore()) && m_machine != nullptr) m_machine->PushState<ConfigMenuState>();
  };
  m_actions["mm_help"] = [this](const Action&) {
    if (!IsExhibitMode(GetCore()) && m_machine != nullptr) m_machine->PushState<HelpMenuState>();
  };
  m_actions["presentation_action"] = [this](const Action& event) {
    if (GetCore() != nullptr && GetCore()->GetPresentationManager() != nullptr)
      GetCore()->GetPresentationManager()->PlayPresentation(event.argument, 0);
  };
  m_actions["dense_voxel_action"] = [this](const Action& event) { PickProject(event.argument); };
  m_actions["folder_action"] = [this](const Action& event) { EnterFolder(event.argument); };
  m_actions["previous_dir"] = [this](const Action&) { LeaveFolder(); };
  m_actions["mm_refresh_scroll_items"] = [this](const Action&) { m_listDirty = true; };
  m_actions["bad_dense_voxel_path"] = [this](const Action& event) { RelocateProject(event.argument); };
  m_actions["sort_name"] = [this](const Action&) {
    m_sortDescending = m_sortDescending == 0 ? 1 : 0;
    m_listDirty = true;
  };
  m_actions["icon_view"] = [this](const Action&) { ToggleGridView(); };
  m_actions["projects_presentations_switch"] = [this](const Action&) { ToggleListContent(); };
  m_actions["select_multiple"] = [this](const Action&) { ToggleTwoProjectMode(); };
  m_actions["first_project"] = [this](const Action&) {
    m_pickingFirst = true;
    m_pickingSecond = false;
  };
  m_actions["second_project"] = [this](const Action&) {
    m_pickingFirst = false;
    m_pickingSecond = true;
  };
  m_actions["confirm_selection"] = [this](const Action&) { ConfirmSelection(); };
  m_actions["letter"] = [this](const Action& event) { JumpToLetter(event.argument); };
}

void MainMenuState::Exit() {
  // The shared generation is the local menu's: a narrator's copy coming and
  // going must not drop the thumbnails the user's own menu still waits for.
  // The copy's own loads end with its build token.
  if (!IsNarratorCopy()) ++s_generation;
  m_buildToken.reset();
}

void MainMenuState::OnTick(float /*dt*/) {
  if (ConfigManager::GetBoolVariable("useProjectGridView")) {
    const float width = DisplayWidthPoints();
    if (width != m_displayWidth) {
      m_displayWidth = width;
      m_listDirty = true;
    }
  }
  if (m_listDirty) {
    RebuildList();
    m_listDirty = false;
  }
  HighlightCurrentLetter();
}

void MainMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // A handler may push a state over this one or rebuild the table; it runs
  // on a copy.
  const Handler handler = found->second;
  handler(event);
}

void MainMenuState::ToggleGridView() {
  // The box has toggled itself when it was clicked; an action from elsewhere
  // (a narrator's copy, a test) leaves it to be set here.
  SetChecked(Find("ButtonIconCheckBox"), ToggleBoolVariable("useProjectGridView"));
  m_listDirty = true;
}

void MainMenuState::ToggleListContent() {
  const bool presentations = ToggleBoolVariable("showPresentationsInMainMenu");
  m_listDirty = true;
  if (presentations) {
    m_twoProjectMode = false;
    SetChecked(Find("TwoVolumeSelectionCheckbox"), false);
    SetLabelText(Find("TwoVolumeLabel"), "Open two projects");
    SetColourVariable(Find("TwoVolumeSelectionCheckbox"), "InactiveLightGray");
    SetColourVariable(Find("ButtonSelectMultiple"), "InactiveLightGray");
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
      SetVisible(Find(name), false);
  } else {
    // Back to the colour of an active control: the box's own tick is drawn
    // near white, so a white box would hide it.
    SetColourVariable(Find("TwoVolumeSelectionCheckbox"), "Button");
    SetColourVariable(Find("ButtonSelectMultiple"), "Button");
  }
  SetLabelText(Find("ProjectsPresentationsLabel"), presentations ? "Projects" : "Narrations");
}

void MainMenuState::EnterFolder(const std::string& name) {
  std::filesystem::path& folder =
      ConfigManager::GetBoolVariable("showPresentationsInMainMenu") ? m_presentationFolder : m_projectFolder;
  // One element below the current folder, whatever the name holds: an
  // absolute name must not replace the folder.
  folder /= std::filesystem::path(name).relative_path();
  m_listDirty = true;
}

void MainMenuState::LeaveFolder() {
  std::filesystem::path& folder =
      ConfigManager::GetBoolVariable("showPresentationsInMainMenu") ? m_presentationFolder : m_projectFolder;
  if (!folder.empty()) folder = folder.parent_path();
  m_listDirty = true;
}
