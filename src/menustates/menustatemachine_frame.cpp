// The machine's frame: the per-frame update of the panels and the stack,
// and the render hooks that draw the panels into the display's views.
#include <GL/glew.h>

#include <algorithm>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "interactiveobject/interactiveobject.h"
#include "keyframes/keyframemanager.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr int k_presentationPlaying = 1;

// Both flags change together, so a hidden element doesn't stay active. A null element is ignored,
// which lets callers pass a FindChild result directly.
void SetVisibleAndActive(VF::GUI::Element* element, bool on) {
  if (element == nullptr) return;
  element->m_visible = on;
  element->SetActive(on);
}

void SetTexture(VF::GUI::Element* element, const char* file) {
  // The per-frame callers pass children that a layout may lack, so a missing element or material
  // is skipped quietly.
  if (element == nullptr) return;
  if (const auto& material = element->GetProxy().GetMaterial())
    material->SetTexture(0, TextureManager::GetInstance().GetTexture(file, false));
}

void Tint(VF::GUI::Element* element, const glm::vec4& colour) {
  if (element != nullptr) element->GetProxy().SetColor(colour);
}

// The navigation bar's buttons: the state each stands for, and whether it
// needs an open project. Type 9 (export) matches no state and is left alone.
struct NavigationButton {
  // The child's name in the navigation bar's layout. A button that isn't found is skipped.
  const char* name;
  // Compared with the type of the top state to decide whether the button looks selected.
  std::uint8_t type;
  bool needsProject;
};
constexpr NavigationButton k_navigationButtons[] = {
    {"ProjectsButton", IState::Main, false},      {"ImageSettingsButton", IState::ProjectBase, true},
    {"Export", IState::NoState, true},            {"ExitProjectButton", IState::Root, true},
    {"TutorialsButton", IState::Help, false},     {"SettingsButton", IState::Config, false},
};

}  // namespace

VF::GUI::Element* MenuStateMachine::ScreenOfView(int view) const {
  // The one place that ties view numbers to panels, used by both the update and the drawing loops.
  // Null means that the view has no panel now, and callers skip it.
  switch (view) {
    // Not a fixed panel: view 0 shows whatever state is on top, so its root changes with each push
    // or pop and must not be kept across them.
    case 0: return m_states.empty() ? nullptr : m_states.back()->GetRoot();
    case 1: return m_navigationBar.get();
    case 2: return m_toolbarRight.get();
    case 3: return m_toolbarLeft.get();
    case 4: return m_toolMenuRight.get();
    case 5: return m_toolMenuLeft.get();
    case 6: return m_viewerPodium.get();
    case 7: return m_promptRoot.get();
    case 8: return m_toolList.get();
    case 9: return m_wristMenuRoot.get();
    case 10: return m_radialRootLeft;
    case 11: return m_radialRootRight;
    default: return nullptr;
  }
}

void MenuStateMachine::UpdateNavigationBar(bool hasProject, const glm::vec4& white, const glm::vec4& inactive) {
  if (m_navigationBar == nullptr) return;
  // Needs a stack that isn't empty. OnTick returns before this call when it is.
  const std::uint8_t top = m_states.back()->GetType();
  const bool mainShown = m_virtualDisplay != nullptr && m_virtualDisplay->IsViewVisible(0);
  for (const NavigationButton& button : k_navigationButtons) {
    if (button.type == IState::NoState) continue;
    VF::GUI::Element* element = m_navigationBar->FindChild(button.name);
    if (element == nullptr) continue;
    VF::GUI::Element* icon = element->FindChild("Icon");
    // The selection is cleared too, or a button could stay highlighted after its project was
    // closed.
    if (button.needsProject && !hasProject) {
      element->m_selected = false;
      element->SetActive(false);
      Tint(icon, inactive);
    } else {
      // The view has to be shown as well: hiding the menu from its own button leaves the state on
      // top but takes the highlight away.
      element->m_selected = top == button.type && mainShown;
      element->SetActive(true);
      Tint(icon, white);
    }
  }
}

void MenuStateMachine::MirrorNarratorPanels() {
  if (m_narratorVirtualDisplay == nullptr || m_core == nullptr || m_core->GetWorldState() == nullptr) return;
  // The panels of the narrator's display are set from the shared mask, not from this machine's own
  // display.
  const std::uint32_t mask = m_core->GetWorldState()->GetMenuPanelVisibility();
  VirtualDisplay& narrator = *m_narratorVirtualDisplay;
  const auto bit = [mask](int b) { return ((mask >> b) & 1u) != 0; };
  // Bits and views are numbered differently, so the pairs are written out. A mask with bits 0 and
  // 3 set shows views 0 and 4 and hides the other views listed here.
  narrator.SetViewVisible(0, bit(0));
  narrator.SetViewVisible(1, bit(1));
  narrator.SetViewVisible(4, bit(3));
  narrator.SetViewVisible(5, bit(4));
  narrator.SetViewVisible(2, bit(8));
  narrator.SetViewVisible(3, bit(9));
  narrator.SetViewVisible(8, bit(10));
  // Bit 30 tells which hand the tool list is for, so it is read only when bit 10 says that the
  // list is shown.
  if (!bit(10)) return;
  narrator.SetToolListPrimary(bit(30));
  // The list takes the place of that hand's tool menu. This must come after the lines that set
  // views 4 and 5: with bits 3, 10 and 30 set, view 4 is shown above and hidden again here.
  narrator.SetViewVisible(bit(30) ? 4 : 5, false);
}

void MenuStateMachine::UpdatePodiumControls() {
  if (m_viewerPodium == nullptr) return;
  // m_core is used below without a check, so call this only with a core present.
  const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
  if (VF::GUI::Element* slider = m_viewerPodium->FindChild("VolumeSlider")) {
    // The slider follows the configured gain, so muting by the button moves it to 0. A child of
    // that name that is no slider is left alone.
    if (auto* values = dynamic_cast<VF::GUI::Slider*>(slider)) values->SetValue(gain);
  }
  const int state = m_core->GetNarrationPlayer() != nullptr ? m_core->GetNarrationPlayer()->GetState() : 0;
  if (VF::GUI::Element* play = m_viewerPodium->FindChild("PlayPauseButton")) {
    if (state == k_narrationPaused || state == k_narrationPlaying) {
      play->SetActive(true);
      // The icon shows what a press will do, not the present state: play while paused, pause while
      // playing.
      SetTexture(play->FindChild("Icon"), state == k_narrationPaused ? "play_icon_white.pvr" : "pause_icon_white.pvr");
    } else {
      play->SetActive(false);
    }
  }
  if (VF::GUI::Element* volume = m_viewerPodium->FindChild("VolumeButton"))
    SetTexture(volume->FindChild("Icon"), gain != 0.0f ? "sound.pvr" : "mute.pvr");
}

void MenuStateMachine::OnTick(float dt) {
  ShellTrace::Add("MenuStateMachine::OnTick");
  // A prompt root that was set aside is destroyed at the start of a tick, before the states and
  // panels run.
  m_retiredPromptRoot.reset();
  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  NarrationPlayer* narration = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  // 0 stands for no client.
  const int clientState = client != nullptr ? client->GetState() : 0;
  if (client == nullptr || !client->IsActiveState()) {
    m_lastPanelVisibility = -1;
  } else {
    SyncMenuPanelVisibility();
  }
  // A paused narration doesn't mirror, unlike the podium further down, which stays up for both
  // states.
  if ((narration != nullptr && narration->GetState() == k_narrationPlaying) ||
      clientState == MultiplayerClient::Connected)
    MirrorNarratorPanels();
  // Everything below relies on a top state; the work above doesn't.
  if (m_states.empty()) return;

  // The project can be closed while its viewer is on top. The viewer is replaced before the tick
  // below, so it isn't ticked without a project.
  if (m_states.back()->GetType() == IState::ProjectViewer && m_core != nullptr &&
      m_core->GetCurrentProject() == nullptr) {
    PopToBaseState();
    PushState<MainMenuState>();
  }
  // The top state alone is ticked. It runs before the values below are read, so a project it opens
  // or closes shows in the panels in the same frame.
  m_states.back()->OnTick(dt);

  const GUILoader& loader = GUILoader::GetInstance();
  const glm::vec4 white = loader.GetColorVariable("White");
  const glm::vec4 inactiveLightGray = loader.GetColorVariable("InactiveLightGray");
  const glm::vec4 offWhite = loader.GetColorVariable("OffWhite");
  const bool hasProject = m_core != nullptr && m_core->GetCurrentProject() != nullptr;
  VirtualDisplay* display = m_virtualDisplay;
  const bool rightMenu = display != nullptr && display->IsViewVisible(4);
  const bool leftMenu = display != nullptr && display->IsViewVisible(5);
  const int rightSlot = m_toolchain != nullptr ? m_toolchain->GetActiveSlot(true) : 0;
  const int leftSlot = m_toolchain != nullptr ? m_toolchain->GetActiveSlot(false) : 0;

  const bool locked = display != nullptr && display->GetIsLocationLocked();
  for (VF::GUI::Element* panel : {m_navigationBar.get(), m_viewerPodium.get()}) {
    if (panel == nullptr) continue;
    VF::GUI::Element* pin = panel->FindChild("PinIcon");
    Tint(pin, locked ? white : offWhite);
    SetTexture(pin, locked ? "pin_off.pvr" : "pin.pvr");
  }
  // While the podium is shown, the navigation bar gives up its own lock button and grab bar.
  const bool podium = display != nullptr && display->IsViewVisible(6);
  if (m_navigationBar != nullptr) {
    SetVisibleAndActive(m_navigationBar->FindChild("LockButton"), !podium);
    SetVisibleAndActive(m_navigationBar->FindChild("GrabBar"), !podium);
  }
  const auto indicators = [](VF::GUI::Element* toolbar, int slot, bool menuShown) {
    if (toolbar == nullptr) return;
    // Marks the active slot while the hand's tool menu is closed. With slot 1 active and the menu
    // closed, "Indicator2" is visible; opening the menu hides all three.
    for (int i = 0; i < 3; ++i) {
      if (VF::GUI::Element* indicator = toolbar->FindChild("Indicator" + std::to_string(i + 1)))
        indicator->m_visible = slot == i && !menuShown;
    }
  };
  indicators(m_toolbarLeft.get(), leftSlot, leftMenu);
  indicators(m_toolbarRight.get(), rightSlot, rightMenu);
  UpdateNavigationBar(hasProject, white, inactiveLightGray);

  if (display != nullptr) {
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) {
      VF::GUI::Element* screen = ScreenOfView(view);
      // Hidden panels aren't updated, so they catch up in the frame in which they are shown.
      if (screen == nullptr || !display->IsViewVisible(view)) continue;
      const VF::GUI::LayoutInfo info = display->GetLayoutInfo(view);
      // A view without a height has no room to lay a panel out in.
      if (info.heightPixels <= 0) continue;
      screen->Update(info, dt, true);
    }
    // The podium keeps the display enabled even when the menu is closed.
    display->SetEnabled(m_isMenuOpen || podium);
  }

  // Deletion waits until the tick and the panel updates are over, so an object queued from inside
  // its own callback outlives that call.
  while (!m_deleteQueue.empty()) {
    delete m_deleteQueue.back();
    m_deleteQueue.pop_back();
    m_isDeleteComplete = true;
  }
  m_elementDeleteQueue.clear();
  // However many changes set the flag during a frame, the list is refreshed once.
  if (m_areHiddenToolsDirty) {
    RefreshToolListAvailability();
    m_areHiddenToolsDirty = false;
  }

  if (clientState == MultiplayerClient::Connected && client->GetUserId() >= 0) {
    const int user = client->GetUserId();
    // The mask has 32 bits, for users 0 to 31. A larger id would shift past its width, which is
    // undefined.
    if (user > 31) {
      Print(1, "MenuStateMachine: user id %d has no bit in the menus-open mask; nothing sent.", user);
    } else if (const StateSync::WorldState* world = m_core->GetWorldState()) {
      const std::uint32_t mask = world->GetAreMenusOpen();
      // Sent while the shared bit and the real state differ. With user 3 and mask 8, an open menu
      // sends nothing and a closed one sends an update, until the mask agrees.
      if ((((mask >> user) & 1u) != 0) != m_isMenuOpen) client->UpdateAreMenusOpen(mask, m_isMenuOpen);
    }
  }

  if (m_toolListElement != nullptr && m_refreshToolListIcons) {
    for (const std::unique_ptr<VF::GUI::Element>& button : m_toolListElement->m_children)
      m_refreshToolListIcons(button.get());
  }

  // A timeout of zero or less means that the prompt doesn't close by itself. Starting at 1.0 with
  // 0.016 seconds a frame, it is hidden after about 63 frames; the test above then fails, so it is
  // hidden once.
  if (m_promptTimeout > 0.0f) {
    m_promptTimeout -= dt;
    if (m_promptTimeout <= 0.0f && display != nullptr) display->SetViewVisible(7, false);
  }

  const bool narrating = IsNarrationPlayingOrPaused();
  const LearningModuleState* module = m_core != nullptr ? m_core->GetLearningModuleState() : nullptr;
  const bool learning = module != nullptr && module->IsRunning();
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  if (display != nullptr) {
    // Key frame capture hides the podium even while a narration or module runs.
    const bool show = (narrating || learning) && !capturing;
    // Only a change, so that showing it again does not re-centre the
    // display every frame.
    if (show != display->IsViewVisible(6)) display->SetViewVisible(6, show);
  }
  if (!narrating && !learning) return;
  UpdatePodiumControls();
  // While paused, the time isn't refreshed here. Dragging the seek bar pauses the narration, so
  // the time it previews isn't overwritten.
  if (narration != nullptr && narration->GetState() == k_narrationPlaying) UpdateCurrentPresentationTime();
  if (!m_seekPreviewActive) return;
  const PresentationManager* presentations = m_core->GetPresentationManager();
  if (narrating || (presentations != nullptr && presentations->GetState() == k_presentationPlaying))
    DrawSeekPreview();
}

void MenuStateMachine::DrawView(int view, VF::GUI::Element* screen, bool cursor) {
  VirtualDisplay* display = m_virtualDisplay;
  // Bind and UnBind enclose the drawing into this view. The display isn't tested, so callers do
  // that.
  display->Bind(view);
  screen->Draw(display->GetProjectionMatrix(view), true);
  TextEngine::GetInstance().BindGlyphAtlas();
  // After the panel, so that the cursor lies on top of it.
  if (cursor) display->DrawCursor(view);
  display->UnBind();
}

void MenuStateMachine::OnUIPreRender() {
  ShellTrace::Add("MenuStateMachine::OnUIPreRender");
  if (m_states.empty() || m_virtualDisplay == nullptr) return;
  VirtualDisplay* display = m_virtualDisplay;
  // A locked tool menu keeps this block running with the menu closed, for every visible view from
  // 0 to 6.
  if (m_isMenuOpen || display->IsViewLocked(4) || display->IsViewLocked(5)) {
    // The flag is false just for the first frame of a run, so the fade is started once per opening
    // and not in each frame.
    if (!m_menuScreensDrawn) display->TrigerFadeOut();
    for (int view = 0; view <= 6; ++view) {
      VF::GUI::Element* screen = ScreenOfView(view);
      if (screen != nullptr && display->IsViewVisible(view)) DrawView(view, screen, true);
    }
    m_menuScreensDrawn = true;
  } else {
    m_menuScreensDrawn = false;
  }
  // Drawn whether or not the menu is open. The podium, view 6, is listed here as well because it
  // can be shown while the block above is skipped.
  const struct {
    int view;
    bool cursor;
  } always[] = {{9, true}, {10, false}, {11, false}, {7, true}, {8, true}, {6, true}};
  for (const auto& panel : always) {
    VF::GUI::Element* screen = ScreenOfView(panel.view);
    if (screen != nullptr && display->IsViewVisible(panel.view)) DrawView(panel.view, screen, panel.cursor);
  }
  m_states.back()->OnUIPreRender();
  if (!m_isMenuOpen || m_core == nullptr) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const StateSync::WorldState* world = m_core->GetWorldState();
  if (client == nullptr || display->GetHandleObject() == nullptr) return;
  const bool narratorHost = client->GetState() == MultiplayerClient::Recording;
  // The narrating user's id sits above the low 8 bits of the menu state: 769 shifted right by 8
  // gives 3. A negative id is ruled out before the comparison.
  const bool narratingUser = client->GetState() == MultiplayerClient::Connected && world != nullptr &&
                             client->GetUserId() >= 0 &&
                             client->GetUserId() == (world->GetNarrationMenuState() >> 8);
  // Sent each frame while the menu is open, by the recording host or by the connected user who
  // narrates.
  if (narratorHost || narratingUser) client->UpdateNarrationMenuTransform(display->GetHandleObject()->GetTransform());
}

void MenuStateMachine::OnUIRender(VF::Camera* camera) {
  ShellTrace::Add("MenuStateMachine::OnUIRender");
  if (m_states.empty()) return;
  if (m_virtualDisplay != nullptr) {
    if (m_isMenuOpen) {
      // The second argument tells the display whether the menu is open. With it closed, drawing
      // goes on just for a handle menu.
      m_virtualDisplay->Draw(camera, true, false);
    } else if (m_virtualDisplay->HasHandleMenu()) {
      m_virtualDisplay->Draw(camera, false, false);
    }
  }
  // The top state draws even without a display.
  m_states.back()->OnUIRender(camera);
}

void MenuStateMachine::OnNonUIRender(VF::Camera* camera) {
  ShellTrace::Add("MenuStateMachine::OnNonUIRender");
  if (m_states.size() < 2) return;
  // From the top down to the second state; the bottom one is never asked.
  for (std::size_t i = m_states.size(); i-- > 1;) {
    // With three states the loop tries index 2, then 1. The first state that renders is drawn and
    // the loop ends, so states below it are covered.
    if (!m_states[i]->RendersNonUI()) continue;
    m_states[i]->OnNonUIRender(camera);
    return;
  }
}
