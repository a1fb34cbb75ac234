/*
 * Runs the part of the settings screen that its tabs share: loading the documents, switching tabs,
 * moving the shown tab's list into the content area and turning GUI actions into configuration
 * writes. Init loads everything, then BindEvents builds the screen for m_currentTab; SelectTab and
 * a confirmed reset go through the same rebuild. An incoming action is looked up by name in
 * m_actions, which BindEvents empties and refills through the tab binders and the Add helpers.
 * While a list is lent, m_lentList, m_lentFrom and m_lentIndex record where it must go back, and
 * its controls are reached through FindInTab because they have left their document's tree.
 */
#include "menustates/configmenustate.h"

#include <cfloat>
#include <cstdio>
#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/menuelements.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

const char* const k_sourceName = "menustates/configmenustate";
// Every GUI action but the sign bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr std::uint64_t k_screenMask = 1;
constexpr const char* k_list = "ScrollingList";
constexpr const char* k_tabContent = "TabContent";

// `button` and `label` name elements of the main screen, `text` is the plain caption, and
// `document` is the file Init loads for the tab. Rows must stay in the order of the Tab enum,
// whose values index them.
struct TabInfo {
  const char* button;
  const char* label;
  const char* text;
  const char* document;
};
// By tab index.
constexpr TabInfo k_tabs[ConfigMenuState::k_tabCount] = {
    {"button_generalTab", "GeneralLabel", "General", "ConfigMenu_General.xml"},
    {"button_octreeTab", "OctreeLabel", "Rendering", "ConfigMenu_Octree.xml"},
    {"button_captureTab", "VideoLabel", "Video", "ConfigMenu_VideoCapture.xml"},
    {"button_audioTab", "AudioLabel", "Audio", "ConfigMenu_Audio.xml"},
    {"button_controllerTab", "ControllerLabel", "Controller", "ConfigMenu_Controller.xml"},
};
// The order ResetTabButtons colours them in.
constexpr int k_configTabButtons[ConfigMenuState::k_tabCount] = {1, 2, 3, 0, 4};

// `format` must hold exactly one floating-point conversion, since one double is passed. Longer
// results are cut to 63 characters.
std::string Formatted(const char* format, float value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  return text;
}

}  // namespace

ConfigMenuState::ConfigMenuState(MenuStateMachine* machine) : IState(machine) {}

ConfigMenuState::~ConfigMenuState() {
  // The lent list goes home before the root is freed: freed with "TabContent"
  // and again with its document would be a double free.
  ReturnLentList();
  m_actions.clear();
  // The templates are borrowed from the two documents released below, so these pointers are
  // cleared first and never dangle.
  m_inputItemTemplate = nullptr;
  m_outputItemTemplate = nullptr;
  m_inputItemDocument.reset();
  m_outputItemDocument.reset();
  // The receiver bases leave their event manager themselves; the documents
  // go with their owners after this body.
}

// Searches the main screen only; a tab's controls are found here just while their list hangs under
// "TabContent".
Element* ConfigMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

Element* ConfigMenuState::GetTabDocument(int tab) const {
  if (tab < 0 || tab >= k_tabCount) return nullptr;
  return m_tabDocuments[static_cast<std::size_t>(tab)].get();
}

Element* ConfigMenuState::FindInTab(const std::string& name) const {
  // The lent list comes first because it is detached from the tab's document; the second search
  // covers what stayed behind there.
  if (m_lentList != nullptr) {
    if (Element* found = m_lentList->FindChild(name)) return found;
  }
  return VF::GUI::FindChild(GetTabDocument(m_currentTab), name);
}

void ConfigMenuState::Init() {
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  GUILoader& loader = GUILoader::GetInstance();
  m_root = loader.LoadDOC("ConfigMenu.xml");
  for (int tab = 0; tab < k_tabCount; ++tab)
    m_tabDocuments[static_cast<std::size_t>(tab)] = loader.LoadDOC(k_tabs[tab].document);
  m_generalTab = m_tabDocuments[General].get();
  m_renderingTab = m_tabDocuments[Rendering].get();
  m_videoTab = m_tabDocuments[Video].get();
  m_audioTab = m_tabDocuments[Audio].get();
  m_controllerTab = m_tabDocuments[Controller].get();
  m_inputItemDocument = loader.LoadDOC("AudioInputListItem.xml");
  m_outputItemDocument = loader.LoadDOC("AudioOutputListItem.xml");
  m_inputItemTemplate = m_inputItemDocument.get();
  m_outputItemTemplate = m_outputItemDocument.get();
  ResetTabButtons(true);
  // m_currentTab starts as General, so that tab is marked by hand to match what BindEvents is
  // about to build.
  MenuElements::SetColourVariable(Find(k_tabs[General].button), "Background");
  MenuElements::SetLabelText(Find(k_tabs[General].label), "<b>General</b>");
  BindEvents();
}

// With `relabel` false only the button colours are reset, which is what OnTick needs each frame;
// with true the plain captions also replace the bold one of the tab left behind.
void ConfigMenuState::ResetTabButtons(bool relabel) {
  for (const int tab : k_configTabButtons) MenuElements::SetColourVariable(Find(k_tabs[tab].button), "Transparent");
  if (!relabel) return;
  for (const TabInfo& tab : k_tabs) MenuElements::SetLabelText(Find(tab.label), tab.text);
}

// An index outside the five tabs is ignored. m_currentTab has to change before BindEvents, which
// reads it to choose the list and the handlers. Choosing the tab already shown rebuilds it.
void ConfigMenuState::SelectTab(int tab) {
  if (tab < 0 || tab >= k_tabCount) return;
  ResetTabButtons(true);
  MenuElements::SetColourVariable(Find(k_tabs[tab].button), "Background");
  MenuElements::SetLabelText(Find(k_tabs[tab].label), std::string("<b>") + k_tabs[tab].text + "</b>");
  m_currentTab = tab;
  BindEvents();
}

void ConfigMenuState::ReturnLentList() {
  if (m_lentList == nullptr) return;
  Element* content = Find(k_tabContent);
  std::unique_ptr<Element> list = content != nullptr ? content->RemoveChild(m_lentList) : nullptr;
  // Cleared before the checks below, so that a second call finds nothing lent even if the list
  // could not be detached.
  m_lentList = nullptr;
  if (list == nullptr || m_lentFrom == nullptr) return;
  // The parent is part of a tab document, so that document must still be alive when the list comes
  // home.
  auto& children = m_lentFrom->m_children;
  // The parent may have fewer children than when the list left: with a stored index of 3 and 2
  // children remaining, the list is appended at 2.
  const std::size_t at = std::min(m_lentIndex, children.size());
  list->m_isRoot = false;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(list));
  m_lentFrom = nullptr;
}

// Expects that nothing is lent, as BindEvents ensures by calling ReturnLentList first: the three
// lent fields describe a single list and are overwritten here. If the content area or the list is
// missing, nothing moves.
void ConfigMenuState::LendList(int tab) {
  Element* content = Find(k_tabContent);
  Element* document = GetTabDocument(tab);
  Element* list = VF::GUI::FindChild(document, k_list);
  if (content == nullptr || list == nullptr) return;
  // The parent in the document, and the list's place among its children.
  Element* parent = nullptr;
  std::size_t index = 0;
  // Depth-first search by pointer, which yields the index as well as the parent. It is a
  // std::function so that the lambda can call itself by name.
  std::function<bool(Element*)> search = [&](Element* node) {
    for (std::size_t i = 0; i < node->m_children.size(); ++i) {
      if (node->m_children[i].get() == list) {
        parent = node;
        index = i;
        return true;
      }
      if (search(node->m_children[i].get())) return true;
    }
    return false;
  };
  // A list that is the document's own root has no parent to be taken from, so it is not lent.
  if (document == list || !search(document)) return;
  std::unique_ptr<Element> taken = parent->RemoveChild(list);
  if (taken == nullptr) return;
  // The raw pointer is kept before the move into the content area leaves `taken` empty.
  m_lentList = taken.get();
  m_lentFrom = parent;
  m_lentIndex = index;
  content->AddChild(std::move(taken));
}

// The order matters: the content area is unsubscribed while the old list is still under it, and
// subscribed only after the new list has taken its place.
void ConfigMenuState::BindEvents() {
  ShellTrace::Add("ConfigMenuState::BindEvents");
  m_actions.clear();
  Element* content = Find(k_tabContent);
  if (content != nullptr) content->Unsubscribe();
  ReturnLentList();
  LendList(m_currentTab);
  if (m_currentTab == General) FillAvatarAndMicrophone();
  // The device lists are not filled here. The flags make the next device poll in TickAudioTab
  // rebuild both, even when the device counts and names have not changed since the tab was last
  // shown.
  if (m_currentTab == Audio) {
    m_inputListDirty = true;
    m_outputListDirty = true;
  }
  // A covered menu (or the narrator's paused copy) hears nothing: its
  // Resume subscribes the whole screen again.
  if (content != nullptr && !IsPaused()) content->Subscribe(GetEventManager(), k_screenMask);
  // FLT_MIN is the smallest positive normal float, so the step stays above zero yet far below any
  // visible distance. The cast also yields null when no list is lent.
  if (auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(m_lentList)) list->SetSnapStep(FLT_MIN);
  // Registered before the tab's own actions, so a tab that assigns the same name replaces the
  // common handler.
  RegisterCommonActions();
  switch (m_currentTab) {
    case General: BindGeneralTab(); break;
    case Rendering: BindRenderingTab(); break;
    case Video: BindVideoTab(); break;
    case Audio: BindAudioTab(); break;
    case Controller: BindControllerTab(); break;
    default: break;
  }
}

void ConfigMenuState::RegisterCommonActions() {
  m_actions["close_menu"] = [this](const Action&) {
    const Core* core = GetCore();
    if (VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr)
      display->SetViewVisible(0, false);
  };
  m_actions["button_generalTab"] = [this](const Action&) { SelectTab(General); };
  m_actions["button_octreeTab"] = [this](const Action& action) {
    // A "refresh" rebuilds the Rendering tab only if it is already shown; otherwise it would pull
    // the user away from another tab.
    if (action.argument == "refresh" && m_currentTab != Rendering) return;
    SelectTab(Rendering);
  };
  m_actions["button_captureTab"] = [this](const Action&) { SelectTab(Video); };
  m_actions["button_audioTab"] = [this](const Action&) { SelectTab(Audio); };
  m_actions["button_controllerTab"] = [this](const Action&) { SelectTab(Controller); };
}

void ConfigMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    return;
  }
  // A copy: a tab button's handler replaces the whole table while it runs.
  const Handler handler = found->second;
  handler(event);
}

void ConfigMenuState::OnTick(float dt) {
  // All buttons go transparent first and the current one is coloured afterwards; the reverse order
  // would wipe the highlight.
  ResetTabButtons(false);
  if (m_currentTab >= 0 && m_currentTab < k_tabCount)
    MenuElements::SetColourVariable(Find(k_tabs[m_currentTab].button), "Background");
  if (m_currentTab == General) TickGeneralTab();
  if (m_currentTab == Audio) TickAudioTab(dt);
}

void ConfigMenuState::SetChecked(const std::string& element, bool checked) {
  MenuElements::SetChecked(FindInTab(element), checked);
}

void ConfigMenuState::SetValueLabel(const std::string& element, const std::string& text) {
  if (VF::GUI::Label* label = MenuElements::AsLabel(FindInTab(element))) {
    label->m_alignment = VF::GUI::Label::k_vcenter;
    label->SetText(text, true);
  }
}

void ConfigMenuState::ShowSlider(const std::string& slider, const std::string& label, const char* format,
                                 float value) {
  // A percentage shows the fraction times 100.
  const bool percent = std::string(format).find("%%") != std::string::npos;
  // Only the text is scaled: with "%.0f%%" and 0.25 the label reads "25%", while the slider still
  // receives 0.25.
  SetValueLabel(label, Formatted(format, percent ? value * 100.0f : value));
  if (auto* control = dynamic_cast<VF::GUI::Slider*>(FindInTab(slider))) control->SetValue(value);
}

// `variable` is captured as a bare pointer, so it must outlive the handler, as a string literal
// does. `after` runs once the value is stored and can therefore read the new setting back.
void ConfigMenuState::AddToggle(const std::string& action, const char* variable,
                                const std::function<void(bool)>& after) {
  m_actions[action] = [variable, after](const Action& event) {
    // Stores, saves and calls the change callback.
    ConfigManager::SetBoolVariable(variable, event.checked);
    if (after) after(event.checked);
  };
}

void ConfigMenuState::AddSlider(const std::string& action, const char* variable, const std::string& slider,
                                const std::string& label, const char* format,
                                const std::function<void(float)>& afterStore) {
  m_actions[action] = [this, variable, slider, label, format, afterStore](const Action& event) {
    // During a drag only the label and the slider follow; the variable is written, and
    // `afterStore` called, on the event that ends it.
    if (!event.inProgress) {
      ConfigManager::SetFloatVariable(variable, event.value);
      if (afterStore) afterStore(event.value);
    }
    ShowSlider(slider, label, format, event.value);
  };
}

// The registered action only opens a prompt; the work sits in `reset`, passed as the answer for
// "Reset", while "Cancel" gets an empty handler. Names, variables and texts are captured by copy
// because the answer outlives this call.
void ConfigMenuState::AddReset(const std::string& action, const std::string& tabName,
                               std::vector<const char*> variables, const std::function<void()>& before) {
  m_actions[action] = [this, tabName, variables, before](const Action&) {
    if (m_machine == nullptr) return;
    const std::string message = "This will change all <b>" + tabName + "</b> settings back to their defaults.";
    const std::string notice = "<b>" + tabName + "</b> settings restored to defaults.";
    // The answer runs later, as a main-thread job: the menu may be gone by
    // then, and then the reset does nothing.
    const std::function<void()> reset = WhileAlive([this, variables, before, notice] {
      // Runs while the variables still hold the user's values.
      if (before) before();
      for (const char* variable : variables) ConfigManager::ResetVariable(variable);
      // Rebuilding the tab makes its controls show the restored values, and also replaces the
      // action table.
      BindEvents();
      if (m_machine != nullptr) m_machine->ShowPrompt(notice, 1.0f);
    });
    m_machine->ShowPrompt(message, "Reset to defaults?", "Cancel", "Reset", "", [] {}, reset, {});
  };
}

// `captured` is only compared, never dereferenced, so a handler may pass a pointer whose project
// has since been closed.
VoxelProject* ConfigMenuState::StillOpen(VoxelProject* captured) const {
  const Core* core = GetCore();
  if (captured == nullptr || core == nullptr) return nullptr;
  const bool main = BaseProject::ToVoxelProject(core->GetProject()) == captured;
  return main || core->GetAttachedProject() == captured ? captured : nullptr;
}

// A missing core or client reads as state 0, which spares callers a null check.
int ConfigMenuState::ClientState() const {
  const Core* core = GetCore();
  const MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr;
  return client != nullptr ? client->GetState() : 0;
}

bool ConfigMenuState::IsFollowing() const {
  const Core* core = GetCore();
  const NarrationPlayer* player = core != nullptr ? core->GetNarrationPlayer() : nullptr;
  return ClientState() == MultiplayerClient::Connected || (player != nullptr && player->GetState() == 2);
}
