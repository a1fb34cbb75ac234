// The machine's construction and wiring, its state stack, the menu button
// and closing the project.
#include "menustates/menustatemachine.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "inputmanager/inputmanager.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/mirroredcontroller.h"
#include "menustates/wristmenu.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The engine's key codes of the two Ctrl keys.
constexpr int k_leftControl = 36;
constexpr int k_rightControl = 37;
constexpr int k_seekThumbnailWidth = 320;
constexpr int k_seekThumbnailHeight = 225;
// The multiplayer client as a connected user, and as the narrating host.

// The menus only ask whether a narration plays (2) or is paused (3).
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr int k_presentationPlaying = 1;

}  // namespace

MenuStateMachine::MenuStateMachine(VirtualDisplay* display) : m_virtualDisplay(display) {
  ShellTrace::Add("MenuStateMachine");
  GUILoader& loader = GUILoader::GetInstance();
  m_radialMenuLeft = loader.LoadDOC("RadialMenu.xml");
  // The right hand gets a clone, so each hand has its own tree and the file is loaded once. If the
  // load failed, both trees and both roots stay null.
  if (m_radialMenuLeft != nullptr) m_radialMenuRight = m_radialMenuLeft->Clone();
  // The raw root pointers start at the machine's own trees; SetRadialMenuRoot is called later,
  // through the sink set in SetToolchain, when a tool brings another root.
  m_radialRootLeft = m_radialMenuLeft.get();
  m_radialRootRight = m_radialMenuRight.get();
  m_seekThumbnailScreen = loader.LoadDOC("seekThumbnail.xml");
  m_seekThumbnailTarget = std::make_unique<VF::FBO>();
  // A machine made without a GL context (a test that only drives the
  // stack) has no seek preview target.
  if (glGenFramebuffers != nullptr &&
      m_seekThumbnailTarget->Init(k_seekThumbnailWidth, k_seekThumbnailHeight, /*depth=*/false, /*linear=*/true,
                                  /*alpha=*/true, /*sRGB=*/false) != 0)
    Print(1, "MenuStateMachine: the seek preview's %d x %d target is incomplete.", k_seekThumbnailWidth,
          k_seekThumbnailHeight);
  if (std::unique_ptr<VF::GUI::Element> tickMarks = loader.LoadDOC("SceneChangeTickMark.xml")) {
    // The document's root may itself be the tick mark, in which case the whole tree is kept.
    // Otherwise the element is taken out of the tree, and the rest is freed at the end of this
    // block.
    if (tickMarks->GetName() == "tick_mark") {
      m_tickMarkTemplate = std::move(tickMarks);
    } else {
      m_tickMarkTemplate = tickMarks->FindAndRemoveChild("tick_mark");
      if (m_tickMarkTemplate == nullptr)
        Print(2, "MenuStateMachine: SceneChangeTickMark.xml has no element \"tick_mark\"; the podium shows no "
                 "scene marks.");
    }
  }
}

// Every state, on the stack or waiting in the delete queue, is owned by the machine and freed
// here.
MenuStateMachine::~MenuStateMachine() {
  ShellTrace::Add("~MenuStateMachine");
  DeleteNarratorMenuState();
  // Bottom first; each state's Exit still finds the machine whole.
  std::vector<IState*> states;
  // The stack is emptied before the first Exit runs, so a state that calls back into the machine
  // meets an empty stack, which PopState, OnAction and the sync to the multiplayer client all
  // handle, and not a pointer that is already deleted.
  states.swap(m_states);
  for (IState* state : states) {
    DetachState(state);
    delete state;
  }
  // These were popped earlier and have been through DetachState in PopState; running Exit again
  // would be once too often, so they are only deleted.
  for (IState* state : m_deleteQueue) delete state;
  m_deleteQueue.clear();
  // The Ctrl callbacks set in InjectCore capture this machine and must not outlive it.
  if (m_inputManager != nullptr) m_inputManager->RemoveActionsOf(this);
  m_wristMenu.reset();
  m_seekThumbnailScreen.reset();
  m_tickMarkTemplate.reset();
  m_seekThumbnailTarget.reset();
  // The panels' trees leave their channels as they go.
  if (m_wristMenuRoot != nullptr) m_wristMenuRoot->Unsubscribe();
}

// Makes a new pair of mirrored controllers on each call; the flag is false for the left one and
// true for the right one.
void MenuStateMachine::SetNarratorVirtualDisplay(VirtualDisplay* display) {
  ShellTrace::Add("MenuStateMachine::SetNarratorVirtualDisplay");
  m_narratorVirtualDisplay = display;
  m_leftMirroredController = std::make_shared<MirroredController>(false);
  m_rightMirroredController = std::make_shared<MirroredController>(true);
}

// Connects the machine to the managers of the Core. With a null Core only the pointer is stored,
// and managers set by an earlier call stay. A missing input or event manager leaves out its own
// callbacks, but the wrist menu is still made.
void MenuStateMachine::InjectCore(Core* core) {
  ShellTrace::Add("MenuStateMachine::InjectCore");
  m_core = core;
  if (core == nullptr) return;
  m_inputManager = core->GetInputManager();
  m_eventManager = core->GetEventManager();
  if (m_inputManager != nullptr) {
    // The action runs when the key is let go, not when it goes down, so holding Ctrl does not open
    // the menu.
    for (int key : {k_leftControl, k_rightControl})
      m_inputManager->AddCallback(key, InputManager::k_release, this, [this] { OnMenuButtonOverrideDemo(); });
  }
  if (m_eventManager != nullptr) {
    m_eventManager->Subscribe<VF::BasicEvents::GUIAction>(this, k_actionMask);
    m_eventManager->Subscribe<VF::BasicEvents::GUIPress>(this, k_pressMask);
    m_eventManager->Subscribe<VF::BasicEvents::GUIHover>(this, k_hoverMask);
  }
  m_wristMenu = std::make_unique<WristMenu>(core);
}

void MenuStateMachine::SetToolchain(std::shared_ptr<Toolchain> toolchain) {
  ShellTrace::Add("MenuStateMachine::SetToolchain");
  // The old toolchain may live on in other owners, so its listener is taken off. Passing the same
  // toolchain again skips this step, and the listener is simply set anew.
  if (m_toolchain != nullptr && m_toolchain != toolchain) m_toolchain->SetToolSwitchListener(nullptr);
  m_toolchain = std::move(toolchain);
  // The toolchain and the static root sink keep their callbacks beyond this call and may outlive
  // the machine. A weak pointer to m_panelLifetime tells them whether the machine still exists:
  // once it has expired, the captured this is not touched.
  const std::weak_ptr<char> alive = m_panelLifetime;
  if (m_toolchain != nullptr) {
    m_toolchain->SetToolSwitchListener([this, alive](bool right, const std::string& name) {
      if (!alive.expired()) SetTool(right, name);
    });
  }
  // One sink serves all radial menu components, so the machine that set it last receives their
  // roots. It is set even when the toolchain is null.
  RadialMenuComponentBase::SetRootSink([this, alive](VF::GUI::Element* root, bool right) {
    if (!alive.expired()) SetRadialMenuRoot(root, right);
  });
  ReloadToolbar(m_eventManager);
}

void MenuStateMachine::UpdateScreenSize(const VF::ScreenBufferSizes& sizes) {
  ShellTrace::AddFormat("MenuStateMachine::UpdateScreenSize(%d,%d)", sizes.m_framebufferWidth,
                        sizes.m_framebufferHeight);
  m_screenSize = sizes;
}

void MenuStateMachine::PrintStackChange(const char* change) const {
  // A developer's trace of the menus: the log keeps it, the terminal not.
  Print(0, "%s: %zu", change, m_states.size());
}

// The first half of a push. The covered state is paused while it is still on top and stays on the
// stack, so that PopState can resume it later. The toolchain is handed over before the state joins
// the stack.
void MenuStateMachine::BeginPush(IState* state) {
  state->SetToolchain(m_toolchain);
  PrintStackChange("PushState");
  if (!m_states.empty()) m_states.back()->Pause();
  m_states.push_back(state);
}

void MenuStateMachine::FinishPush(IState* state) {
  // A state whose Init pushed another over it is covered: its Resume
  // subscribes its screen when it comes back on top, so that the hidden
  // screen's widgets take no presses meanwhile.
  if (state->GetRoot() != nullptr && m_eventManager != nullptr && GetFrontState() == state)
    state->GetRoot()->Subscribe(m_eventManager, k_stateScreenLayer);
  // The sync reads the top of the stack, so if Init pushed a further state, that one's type is
  // sent.
  SyncMenuStateToMultiplayer();
}

// Cuts a state off from input and events first and calls Exit last, so no action reaches the state
// while it is tearing itself down or after it. It neither takes the state off the stack nor
// deletes it; the destructor, PopState and Reset do that in their own ways.
void MenuStateMachine::DetachState(IState* state) {
  if (state->GetRoot() != nullptr) state->GetRoot()->Unsubscribe();
  if (m_inputManager != nullptr) m_inputManager->RemoveActionsOf(state);
  if (m_eventManager != nullptr) m_eventManager->UnsubscribeAll(state);
  state->Exit();
}

// Removes the top state and resumes the one below it. Exit runs while the state is still on the
// stack, Resume only after it has left, so the resumed state finds itself on top.
void MenuStateMachine::PopState() {
  ShellTrace::Add("MenuStateMachine::PopState");
  if (m_states.empty()) {
    Print(2, "MenuStateMachine::PopState: the stack is empty; nothing popped.");
    return;
  }
  IState* state = m_states.back();
  PrintStackChange("PopState");
  DetachState(state);
  // The deletion is put off because a state may pop itself from one of its own methods, which must
  // still be able to return. The state waits in the queue, and m_isDeleteComplete is cleared to
  // show that there is work left.
  m_deleteQueue.push_back(state);
  m_states.pop_back();
  m_isDeleteComplete = false;
  if (!m_states.empty()) m_states.back()->Resume();
  SyncMenuStateToMultiplayer();
}

// Pops the menus that lie over the base: the viewer when a project is open, the root otherwise.
// With root, main menu, viewer and action menu on the stack and a project open, only the action
// menu goes. The base is chosen once, before the first pop, so an Exit that changes the current
// project does not change the goal.
void MenuStateMachine::PopToBaseState() {
  const IState::MenuID base =
      m_core != nullptr && m_core->GetCurrentProject() != nullptr ? IState::ProjectViewer : IState::Root;
  while (!m_states.empty() && m_states.back()->GetType() != base) {
    if (m_states.size() == 1) {
      // A stack without the state it looks for: stop at the bottom rather
      // than pop into an empty stack.
      Print(1, "MenuStateMachine::PopToBaseState: no state of type %d on the stack; stopped at the bottom state.",
            static_cast<int>(base));
      return;
    }
    PopState();
  }
}

// Empties the whole stack from the top down. Unlike PopState it resumes no uncovered state, sends
// nothing to other users and deletes at once, so it must not be called from a method of a state on
// the stack. States already in the delete queue are left there.
void MenuStateMachine::Reset() {
  ShellTrace::Add("MenuStateMachine::Reset");
  while (!m_states.empty()) {
    IState* state = m_states.back();
    DetachState(state);
    m_states.pop_back();
    delete state;
  }
}

// An empty stack is of no type, so the answer is then false.
bool MenuStateMachine::IsGivenState(IState::MenuID type) const {
  return !m_states.empty() && m_states.back()->GetType() == static_cast<std::uint8_t>(type);
}

DenseVoxelActionMenuState* MenuStateMachine::GetProjectBaseState() const {
  // Null whenever another state is on top, even if an action menu lies further down the stack.
  return IsProjectBaseState() ? dynamic_cast<DenseVoxelActionMenuState*>(GetFrontState()) : nullptr;
}

// The order is that of the stack: the bottom state first, the top one last.
std::vector<std::uint8_t> MenuStateMachine::GetStateTypes() const {
  std::vector<std::uint8_t> types;
  types.reserve(m_states.size());
  for (const IState* state : m_states) types.push_back(state->GetType());
  return types;
}

// Tells the multiplayer client which state is on top. While recording, the bare type is sent
// together with the open flag. When connected, only the user who is the narrator sends, with the
// user id packed in; in any other client state nothing is sent.
void MenuStateMachine::SyncMenuStateToMultiplayer() {
  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  if (client == nullptr || m_states.empty()) return;
  const std::uint8_t type = m_states.back()->GetType();
  if (client->GetState() == MultiplayerClient::Recording) {
    client->UpdateNarrationMenuState(type);
    client->UpdateAreMenusOpen(0, m_isMenuOpen);
    return;
  }
  if (client->GetState() != MultiplayerClient::Connected) return;
  const StateSync::WorldState* world = m_core->GetWorldState();
  if (world == nullptr) return;
  const int user = client->GetUserId();
  // (user id x 256) + type fits 16 bits only for ids 0-255.
  if (user < 0 || user > 255) {
    if (user > 255) Print(1, "MenuStateMachine: user id %d does not fit the menu state item; nothing sent.", user);
    return;
  }
  // The high byte of the shared item holds the narrator's user id. For user 3 with a state of type
  // 7 the item is 3 x 256 + 7 = 775, and 775 >> 8 gives 3 again.
  const std::uint8_t narrator = static_cast<std::uint8_t>(world->GetNarrationMenuState() >> 8);
  // Other connected users stop here, so they do not overwrite the narrator's menu state with their
  // own.
  if (static_cast<std::uint16_t>(user) != narrator) return;
  client->UpdateNarrationMenuState(static_cast<std::uint16_t>((user << 8) | type));
}

VF::GUI::Element* MenuStateMachine::GetToolMenuRoot(bool right) const {
  return right ? m_toolMenuRight.get() : m_toolMenuLeft.get();
}

void MenuStateMachine::OnAction(int a, int b, int c) {
  if (m_states.empty()) return;
  // Only the top state gets the action. It may push or pop states while handling it, so nothing
  // after this line relies on the stack.
  m_states.back()->OnAction(a, b, c);
  if (m_eventManager == nullptr) return;
  // Buttons that were held are released.
  VF::BasicEvents::GUIPointerButton release;
  release.pressed = false;
  release.pointer = 0;
  m_eventManager->Emit(release, VF::EventManager::k_allChannels);
}

// Flips the open flag and opens the menu that fits the bare state on top: the main menu over the
// root, the action menu over the viewer. Over any other state nothing is pushed. A disabled button
// or an empty stack leaves everything as it was, the display included.
void MenuStateMachine::OnMenuButton() {
  if (!m_isMenuButtonEnabled || m_states.empty()) return;
  if (m_virtualDisplay != nullptr) {
    m_virtualDisplay->ResetPosition(false, false);
    m_virtualDisplay->SetViewVisible(8, false);
  }
  m_isMenuOpen = !m_isMenuOpen;
  // The type is read before the push, which puts another state on top.
  const std::uint8_t top = m_states.back()->GetType();
  if (top == IState::Root) {
    PushState<MainMenuState>();
  } else if (top == IState::ProjectViewer) {
    PushState<DenseVoxelActionMenuState>();
  }
  // The client is told last, when the flag has its new value. It also needs the world state, whose
  // current value for all users is passed along with this user's flag.
  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  const StateSync::WorldState* world = m_core != nullptr ? m_core->GetWorldState() : nullptr;
  if (client != nullptr && world != nullptr &&
      (client->GetState() == MultiplayerClient::Connected || client->GetState() == MultiplayerClient::Recording))
    client->UpdateAreMenusOpen(world->GetAreMenusOpen(), m_isMenuOpen);
}

// Demo mode is off just for the length of the press and is then switched on again. Outside demo
// mode neither write is made, so the configuration is not saved for nothing.
void MenuStateMachine::OnMenuButtonOverrideDemo() {
  const bool demo = ConfigManager::GetBoolVariable("demoMode");
  // The setter saves the configuration and tells the host itself.
  auto setDemo = [](bool on) { ConfigManager::SetBoolVariable("demoMode", on); };
  if (demo) setDemo(false);
  OnMenuButton();
  if (demo) setDemo(true);
}

// Sets the flag to a given value and adjusts the display, but pushes and pops no state, unlike
// OnMenuButton.
void MenuStateMachine::SetIsMenuOpen(bool open, bool resetPosition) {
  ShellTrace::AddFormat("MenuStateMachine::SetIsMenuOpen(%d,%d)", open ? 1 : 0, resetPosition ? 1 : 0);
  // The Core's display takes precedence; the one given to the constructor serves only while there
  // is no Core.
  VirtualDisplay* display = m_core != nullptr ? m_core->GetVirtualDisplay() : m_virtualDisplay;
  if (display != nullptr) {
    if (resetPosition) display->ResetPosition(false, false);
    display->SetViewVisible(8, false);
  }
  m_isMenuOpen = open;
}

void MenuStateMachine::SetAreHiddenToolsDirty(bool dirty) {
  ShellTrace::AddFormat("MenuStateMachine::SetAreHiddenToolsDirty(%d)", dirty ? 1 : 0);
  m_areHiddenToolsDirty = dirty;
}

bool MenuStateMachine::IsNarrationPlayingOrPaused() const {
  const NarrationPlayer* player = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  return player != nullptr &&
         (player->GetState() == k_narrationPlaying || player->GetState() == k_narrationPaused);
}

// Stops a running narration or presentation and clears what the users share about the open
// project. The result tells CloseProject whether to go on and close the project here: true without
// an active client or while recording, false without a Core and for the other active client
// states.
bool MenuStateMachine::StopAndClearSharedProjectView() {
  if (m_core == nullptr) return false;
  // The player needs no null check of its own, since IsNarrationPlayingOrPaused is true only when
  // there is one.
  if (IsNarrationPlayingOrPaused()) m_core->GetNarrationPlayer()->StopPlaying();
  if (PresentationManager* presentations = m_core->GetPresentationManager();
      presentations != nullptr && presentations->GetState() == k_presentationPlaying)
    presentations->StopPlaying(false);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // Without an active client there is no shared view to clear, and the caller may go on.
  if (client == nullptr || !client->IsActiveState()) return true;
  const glm::ivec4 none(-1);
  // Each item is cleared for the main and for the attached project alike, so neither is left
  // behind in the shared view.
  client->UpdateOpenedProject("\n");
  client->UpdateAttachedProject("\n");
  client->UpdateShaderUniforms("");
  client->UpdateAttachedShaderUniforms("");
  client->UpdateShaderVariant(-1);
  client->UpdateAttachedShaderVariant(-1);
  client->UpdateColorMatrix(none);
  client->UpdateAttachedColorMatrix(none);
  client->UpdateColorPalette(-1);
  client->UpdateNewColorPalette("");
  client->UpdateAttachedColorPalette(-1);
  client->UpdateNewAttachedColorPalette("");
  // A connected user's menus stay as they are.
  return client->GetState() == MultiplayerClient::Recording;
}

void MenuStateMachine::CloseProject() {
  if (m_wristMenuRoot != nullptr) m_wristMenuRoot->Unsubscribe();
  // A true result also means that m_core is not null, which the next line relies on.
  if (!StopAndClearSharedProjectView()) return;
  // Playback is stopped before the pops below, while the viewer is still on the stack. The pops
  // end at the root state, or at an empty stack if there is none, and a new main menu is then put
  // on top.
  if (VoxelProject* project = m_core->GetCurrentProject()) project->SetPlayState(false, true);
  while (!m_states.empty() && m_states.back()->GetType() != IState::Root) PopState();
  PushState<MainMenuState>();
  // Shows the view that MainMenuState::OpenProjects hid when the project was opened.
  if (m_virtualDisplay != nullptr) m_virtualDisplay->SetViewVisible(0, true);
}

// Builds the panel anew for the given channel count. It is shown only for two to four channels and
// without an attached project; in all other cases its view is hidden.
void MenuStateMachine::ReloadWristMenu(int channelCount, bool attachedProject) {
  ShellTrace::AddFormat("MenuStateMachine::ReloadWristMenu(%d,%d)", channelCount, attachedProject ? 1 : 0);
  // The old tree leaves its channels before it is freed. Each way out of this function then calls
  // SetDocument, so that m_wristMenu is not left with a pointer to the freed tree.
  if (m_wristMenuRoot != nullptr) m_wristMenuRoot->Unsubscribe();
  m_wristMenuRoot.reset();
  // A volume has at most four channels.
  const int channels = std::clamp(channelCount, 0, 4);
  if (channels > 1 && !attachedProject && m_virtualDisplay != nullptr) {
    m_wristMenuRoot = GUILoader::GetInstance().LoadDOC("WristMenu.xml");
    // The loader has said why; no panel then, rather than an empty one.
    if (m_wristMenuRoot == nullptr) {
      m_virtualDisplay->SetViewVisible(9, false);
      if (m_wristMenu != nullptr) m_wristMenu->SetDocument(nullptr);
      return;
    }
    m_virtualDisplay->SetViewVisible(9, true);
    // The value grows by a quarter per channel: two channels give 0.5, four give 1.0.
    m_virtualDisplay->ChangeWristMenuWidthHeight(static_cast<float>(channels) * 0.25f);
    if (m_wristMenuRoot->FindAndRemoveChild("CheckboxList_1") == nullptr)
      Print(2, "MenuStateMachine: WristMenu.xml has no element \"CheckboxList_1\"; nothing removed.");
    // The widgets are numbered from 0, so the first one to go has the channel count as its number.
    // With two channels, Checkbox2, Label2, Checkbox3 and Label3 are removed and 0 and 1 stay;
    // with four channels the loop does not run.
    for (int k = channels; k <= 3; ++k) {
      for (const std::string& name : {"Checkbox" + std::to_string(k), "Label" + std::to_string(k)}) {
        if (m_wristMenuRoot->FindAndRemoveChild(name) == nullptr)
          Print(2, "MenuStateMachine: WristMenu.xml has no element \"%s\"; nothing removed.", name.c_str());
      }
    }
    // The tree is subscribed after the surplus widgets are gone, so none of them is ever given
    // events.
    if (m_eventManager != nullptr) m_wristMenuRoot->Subscribe(m_eventManager, k_wristLayer);
    if (m_wristMenu != nullptr) m_wristMenu->SetDocument(m_wristMenuRoot.get());
    return;
  }
  if (m_virtualDisplay != nullptr) m_virtualDisplay->SetViewVisible(9, false);
  if (m_wristMenu != nullptr) m_wristMenu->SetDocument(nullptr);
}

// Looks up the tool that one hand holds by its name and pauses its menu handler. An empty name
// means no tool, and a tool without a handler is left alone. Nothing here lifts the pause again.
void MenuStateMachine::PauseActiveToolMenuHandler(bool right) {
  if (m_toolchain == nullptr) return;
  const std::string name = right ? m_toolchain->GetRightToolName() : m_toolchain->GetLeftToolName();
  if (name.empty()) return;
  ToolFactory& factory = m_toolchain->GetToolFactory();
  const std::shared_ptr<Tool> tool = right ? factory.AcquireRightTool(name) : factory.AcquireLeftTool(name);
  if (tool == nullptr) return;
  if (ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>()) handler->SetPaused(true);
}

void MenuStateMachine::RefreshToolListAvailability() {
  if (m_toolchain == nullptr) return;
  // The toolchain works out the list first, so that the copy read next is current. This is done
  // even when there is no tool list element to colour.
  m_toolchain->RefreshUnavailableTools();
  const std::vector<std::string> unavailable = m_toolchain->GetUnavailableTools();
  if (m_toolListElement == nullptr) return;
  for (const std::unique_ptr<VF::GUI::Element>& child : m_toolListElement->m_children) {
    const bool off = std::find(unavailable.begin(), unavailable.end(), child->GetName()) != unavailable.end();
    // Every child is coloured on each call, not just the unavailable ones, so a tool that has
    // become available again goes back from dark grey to white. The match is by name: a child must
    // be called exactly as its tool.
    child->GetProxy().SetColor(off ? glm::vec4(0.25f, 0.25f, 0.25f, 1.0f) : glm::vec4(1.0f));
  }
}
