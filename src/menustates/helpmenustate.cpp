/*
 * Builds the help screen from GUI documents and routes its clicks: a GUIAction reaches OnEvent,
 * whose action string picks a handler from m_actions, and the action that plays a tutorial brings
 * the file in its argument. Init loads m_root before it fills anything, because the list, tabs and
 * slider are looked up in it by name. The visibility of "TutorialsTab" tells which tab is active:
 * the two Show methods switch it and OnTick reads it. Work that can outlast a click, the prompt's
 * answer and the browser's outcome, comes back through WhileAlive.
 */
#include "menustates/helpmenustate.h"

#include <filesystem>
#include <limits>
#include <utility>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "platform/browser.h"
#include "presentations/presentationmanager.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using MenuElements::SetColourVariable;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
// Ends in a slash because it is joined to the file name by plain concatenation.
constexpr const char* k_tutorialFolder = "training/";
// The text engine's second style: the menus' list labels.
constexpr std::int32_t k_rowLabelStyle = 1;
// A failure's reason is longer to read than the confirmation.
constexpr int k_browserFailureMilliseconds = 5000;

// Only a changed text is set: the active tab's title is written every
// frame, and a rebuilt text costs its layout.
void SetTitle(Element* element, const std::string& text) {
  VF::GUI::Label* label = MenuElements::AsLabel(element);
  // The comparison includes the markup, so "Tutorials" and "<b>Tutorials</b>" differ and a tab
  // switch still gets through.
  if (label != nullptr && label->GetText() != text) label->SetText(text, true);
}

void SetShownAndActive(Element* element, bool on) { MenuElements::SetVisibleAndActive(element, on); }

}  // namespace

HelpMenuState::HelpMenuState(MenuStateMachine* machine)
    : IState(machine), m_buttonTemplate(GUILoader::GetInstance().LoadDOC(k_buttonTemplateFile)) {}

// The receiver bases leave their event manager themselves; the IState
// destructor deletes the screen.
HelpMenuState::~HelpMenuState() {
  // The handlers capture this, so they are dropped while the object is still whole.
  m_buttonTemplate.reset();
  m_actions.clear();
}

// The lookup is repeated on each call. The result belongs to the screen and must not be kept
// beyond m_root.
Element* HelpMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

void HelpMenuState::Init() {
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) Print(2, "%s could not be loaded; the help menu has no screen.", k_screenFile);
  FillTutorials();
  // The command list scrolls freely: the smallest positive step snaps to
  // nothing a user could see.
  if (auto* commands = dynamic_cast<VF::GUI::ScrollWindow*>(Find("CommandsScrollList")))
    commands->SetSnapStep(std::numeric_limits<float>::min());
  // OnTick reads this visibility, so the first tick already marks the right button.
  SetShownAndActive(Find("TutorialsTab"), true);
  SetShownAndActive(Find("CommandsTab"), false);
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("ExampleSlider"))) slider->SetValue(0.5f);
  FillActions();
}

void HelpMenuState::FillActions() {
  using Action = VF::BasicEvents::GUIAction;
  // The keys are matched exactly against the event's action; one without an entry ends in
  // OnEvent's log line.
  m_actions.clear();
  m_actions["button_tutorialsTab"] = [this](const Action&) { ShowTutorialsTab(); };
  m_actions["button_commandsTab"] = [this](const Action&) { ShowCommandsTab(); };
  m_actions["help_menu_action"] = [this](const Action& event) { PlayTutorial(event.argument); };
  m_actions["help_exit"] = [this](const Action&) {
    // The pop defers the deletion: this handler may still run to its end.
    if (m_machine != nullptr) m_machine->PopState();
  };
  // Hides the view but pops nothing, unlike "help_exit".
  m_actions["close_menu"] = [this](const Action&) {
    if (m_machine != nullptr && m_machine->GetVirtualDisplay() != nullptr)
      m_machine->GetVirtualDisplay()->SetViewVisible(0, false);
  };
  m_actions["online_tutorials"] = [this](const Action&) {
    AskOpenOnline("Open online tutorials?", k_onlineTutorialsAddress);
  };
  m_actions["online_commands"] = [this](const Action&) {
    AskOpenOnline("Open online command list?", k_onlineCommandsAddress);
  };
}

void HelpMenuState::FillTutorials() {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("TutorialsScrollList"));
  if (list == nullptr) {
    if (m_root != nullptr)
      Print(2, "%s has no scroll window \"TutorialsScrollList\"; the help menu lists no tutorials.", k_screenFile);
    return;
  }
  // Emptied before the template is checked, so a second call replaces the rows instead of doubling
  // them.
  list->DeleteChildren();
  if (m_buttonTemplate == nullptr) {
    Print(2, "%s could not be loaded; the help menu lists no tutorials.", k_buttonTemplateFile);
  } else {
    float top = 0.0f;
    for (const Tutorial& tutorial : k_tutorials) {
      std::unique_ptr<Element> row = m_buttonTemplate->Clone();
      // The clone's own layout goes first; the row then spans the list from left to right and is
      // placed by its top alone.
      row->ClearLayout();
      row->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
      row->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, top);
      row->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
      MenuElements::SetLabelTextAndStyle(row->FindChild("ButtonLabel"), tutorial.label, k_rowLabelStyle);
      if (Element* button = row->FindChild("Button")) {
        // From here the button bears the tutorial's label, such as "Delete Mode", so a lookup by
        // its template name has to come before this.
        button->SetName(tutorial.label);
        // The last row gets "training/Delete Mode.vxp". PlayTutorial receives this text as the
        // event's argument, and NotInstalledNotice compares against the same concatenation, so
        // both must change together.
        if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button))
          pointer->m_argument = std::string(k_tutorialFolder) + tutorial.file;
      }
      // The list takes the row over; row is null afterwards, so all edits to it come earlier.
      list->AddChild(std::move(row));
      top += k_rowPitch;
    }
  }
  // Six rows at a pitch of 85 start at 0, 85 and so on to 425, which gives a length of 510, the
  // bottom of the last row.
  list->SetScrollLength(k_rowPitch * static_cast<float>(k_tutorials.size()));
  list->SetSnapStep(k_rowPitch);
  if (m_root != nullptr && GetEventManager() != nullptr)
    m_root->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
}

void HelpMenuState::ShowTutorialsTab() {
  Element* tutorials = Find("TutorialsTab");
  SetShownAndActive(tutorials, true);
  if (tutorials != nullptr && GetEventManager() != nullptr)
    tutorials->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  SetShownAndActive(Find("CommandsTab"), false);
  // Only the title of the tab being left is set here: OnTick writes the bold title but never takes
  // the bold off.
  SetTitle(VF::GUI::FindChild(Find("button_commandsTab"), "CommandsLabel"), "Commands");
}

void HelpMenuState::ShowCommandsTab() {
  Element* tutorials = Find("TutorialsTab");
  SetShownAndActive(tutorials, false);
  // Undone by ShowTutorialsTab, which subscribes the tab again at the screen's layer.
  if (tutorials != nullptr) tutorials->Unsubscribe();
  SetShownAndActive(Find("CommandsTab"), true);
  SetTitle(VF::GUI::FindChild(Find("button_tutorialTab"), "TutorialsLabel"), "Tutorials");
}

void HelpMenuState::OnTick(float /*dt*/) {
  Element* tutorialsButton = Find("button_tutorialTab");
  Element* commandsButton = Find("button_commandsTab");
  // Both buttons are cleared first, so the branch below needs to mark only the active one.
  SetColourVariable(tutorialsButton, "Transparent");
  SetColourVariable(commandsButton, "Transparent");
  const Element* tutorials = Find("TutorialsTab");
  if (tutorials != nullptr && tutorials->m_visible) {
    SetColourVariable(tutorialsButton, "Background");
    SetTitle(VF::GUI::FindChild(tutorialsButton, "TutorialsLabel"), "<b>Tutorials</b>");
  } else {
    // A screen without "TutorialsTab" ends up here too.
    SetColourVariable(commandsButton, "Background");
    SetTitle(VF::GUI::FindChild(commandsButton, "CommandsLabel"), "<b>Commands</b>");
  }
}

void HelpMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  // Uses find because operator[] would insert an empty handler for an unknown action, and calling
  // that throws.
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // A handler may pop this state; it runs on a copy.
  const Handler handler = found->second;
  handler(event);
}

void HelpMenuState::AskOpenOnline(const std::string& title, const char* address) {
  if (m_machine == nullptr) return;
  // The address is captured as a bare pointer and read only when the user answers, so it must
  // outlive this call, as the class constants passed by FillActions do.
  m_machine->ShowPrompt("A browser window will be opened outside of VR.", title, "Cancel", "Open", "", [] {},
                        WhileAlive([this, address] { OpenOnline(address); }), {});
}

void HelpMenuState::OpenOnline(const char* address) {
  // Shared by the worker, which fills it, and by tell, which reads it later; whichever ends last
  // frees it.
  auto outcome = std::make_shared<Platform::BrowserOutcome>();
  const std::string page = address;
  // Only tell touches the menu, and it is guarded; the worker's own lambda captures no this, so
  // the menu may be deleted while the browser starts.
  Task::Callback tell = WhileAlive([this, outcome] {
    HUD* hud = GetCore() != nullptr ? GetCore()->GetHUD() : nullptr;
    if (hud == nullptr) return;
    if (outcome->opened) {
      hud->DisplayText("Browser window opened", k_browserMessageMilliseconds, 1);
    } else {
      hud->DisplayText("Could not open the browser: " + outcome->reason, k_browserFailureMilliseconds, 1);
    }
  });
  TaskManager::GetInstance()->AddTask(new Task([outcome, page, tell](Task::Callback& done) {
    *outcome = Platform::OpenInBrowser(page);
    if (!outcome->opened) Print(1, "Could not open the browser on %s: %s", page.c_str(), outcome->reason.c_str());
    // Handed over last, when the outcome is complete.
    done = tell;
  }));
}

std::string HelpMenuState::NotInstalledNotice(const std::string& argument) {
  // The fallback for an argument outside the table: "training/Extra.vxp" gives "Extra". A listed
  // tutorial is named by its label instead.
  std::string name = std::filesystem::path(argument).stem().string();
  for (const Tutorial& tutorial : k_tutorials)
    if (argument == std::string(k_tutorialFolder) + tutorial.file) name = tutorial.label;
  return "The tutorial \"" + name + "\" is not installed.";
}

void HelpMenuState::PlayTutorial(const std::string& argument) {
  Core* core = GetCore();
  PresentationManager* presentations = core != nullptr ? core->GetPresentationManager() : nullptr;
  if (presentations == nullptr) return;
  const std::filesystem::path path(argument);
  // Whatever is playing stops before the new file is tried, so a tutorial that is not installed
  // still ends the current presentation and narration.
  presentations->StopPlaying(true);
  if (NarrationPlayer* narration = core->GetNarrationPlayer()) narration->StopPlaying();
  const bool playing = presentations->PlayPresentation(VF::Path(path));
  // Runs whether or not the tutorial started, since the stop above has already changed what is
  // playing.
  presentations->UpdatePresentationOverview();
  if (playing) return;
  const std::string notice = NotInstalledNotice(argument);
  Print(1, "%s (%s was not found)", notice.c_str(), path.string().c_str());
  // A question already on the prompt keeps it; the HUD tells instead.
  if (m_machine != nullptr && m_machine->ShowPrompt(notice, k_notInstalledSeconds)) return;
  // The constant is in seconds and the HUD takes milliseconds: 4.0 becomes 4000.
  if (HUD* hud = core->GetHUD()) hud->DisplayText(notice, static_cast<int>(k_notInstalledSeconds * 1000.0f), 1);
}
