#pragma once
// The owner of the in-headset menus: a stack of menu states (the top one is
// the menu the user sees), the panels that are always in the room, and the
// frame steps that keep them current and draw them into the views of the
// virtual display. Core makes one; everything runs on the frame thread.
//
// Views and their event layers: 0 the top state's screen (1), 1 navigation
// bar (2), 2 and 3 the right and left toolbars (256, 512), 4 and 5 the right
// and left tool menus (8, 16), 6 the viewer podium (2048), 7 the prompt
// (128), 8 the tool list (1024), 9 the wrist menu (32), 10 and 11 the radial
// menus (none).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "menustates/istate.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class InputManager;
class Toolchain;
class VirtualDisplay;
class WristMenu;
class DenseVoxelActionMenuState;
class MirroredController;
namespace VF {
class Camera;
class FBO;
namespace GUI {
class Element;
}
}  // namespace VF

// Three GUI receivers (action, press, hover) sharing one paused flag: the
// base of the machine and of every state that handles GUI actions. Each
// handler does nothing unless a deriving class says otherwise.
class VOXMIRA_API MenuStateMachineReceivers : public VF::EventReceiver<VF::BasicEvents::GUIAction>,
                                               public VF::EventReceiver<VF::BasicEvents::GUIPress>,
                                               public VF::EventReceiver<VF::BasicEvents::GUIHover> {
 public:
  void OnEvent(VF::BasicEvents::GUIAction& /*event*/) override {}
  void OnEvent(VF::BasicEvents::GUIPress& /*event*/) override {}
  void OnEvent(VF::BasicEvents::GUIHover& /*event*/) override {}
};

class VOXMIRA_API MenuStateMachine : public MenuStateMachineReceivers {
 public:
  using EventReceiver = MenuStateMachineReceivers;
  // The layer the top state's screen listens on.
  static constexpr std::uint64_t k_stateScreenLayer = 1;
  static constexpr std::uint64_t k_wristLayer = 32;
  // Every panel but the state screens and the wrist menu; the navigation
  // bar and podium; the podium.
  static constexpr std::uint64_t k_actionMask = 3994;
  static constexpr std::uint64_t k_pressMask = 2050;
  static constexpr std::uint64_t k_hoverMask = 2048;

  explicit MenuStateMachine(VirtualDisplay* display);
  ~MenuStateMachine() override;
  MenuStateMachine(const MenuStateMachine&) = delete;
  MenuStateMachine& operator=(const MenuStateMachine&) = delete;

  void SetNarratorVirtualDisplay(VirtualDisplay* display);
  // Wires the machine to the Core: its input and event managers, the menu
  // keys (both Ctrl keys, on release), the receivers and the wrist menu.
  void InjectCore(Core* core);
  void SetToolchain(std::shared_ptr<Toolchain> toolchain);

  // Creates, initialises and pushes a state of class T.
  template <typename T>
  T* PushState();
  // Removes the top state; it is deleted at the next OnTick, so a state may
  // pop itself from its own handler. An empty stack is refused.
  void PopState();
  // Pops to the project viewer while a project is open, else to the root.
  void PopToBaseState();
  // Removes and deletes every state at once.
  void Reset();
  // Null on an empty stack.
  IState* GetFrontState() const { return m_states.empty() ? nullptr : m_states.back(); }
  bool IsBaseState() const { return m_states.size() == 1; }
  bool IsGivenState(IState::MenuID type) const;
  bool IsProjectBaseState() const { return IsGivenState(IState::ProjectBase); }
  bool IsProjectViewerState() const { return IsGivenState(IState::ProjectViewer); }
  bool IsDeleteComplete() const { return m_isDeleteComplete; }
  // Announces the top state to a multiplayer session.
  void SyncMenuStateToMultiplayer();
  // The volume action menu when it is on top, else null: whoever refreshes
  // its controls asks here, so that one rule decides.
  DenseVoxelActionMenuState* GetProjectBaseState() const;
  // The types of the stacked states, bottom first.
  std::vector<std::uint8_t> GetStateTypes() const;

  Core* GetCore() const { return m_core; }
  VF::EventManager* GetEventManager() const { return m_eventManager; }
  InputManager* GetInputManager() const { return m_inputManager; }
  VirtualDisplay* GetVirtualDisplay() const { return m_virtualDisplay; }
  VirtualDisplay* GetNarratorVirtualDisplay() const { return m_narratorVirtualDisplay; }
  WristMenu* GetWristMenu() const { return m_wristMenu.get(); }
  VF::GUI::Element* GetPromptRoot() const { return m_promptRoot.get(); }
  VF::GUI::Element* GetWristMenuRoot() const { return m_wristMenuRoot.get(); }
  VF::GUI::Element* GetToolMenuRoot(bool right) const;
  VF::GUI::Element* GetNavigationBar() const { return m_navigationBar.get(); }
  VF::GUI::Element* GetToolbar(bool right) const { return right ? m_toolbarRight.get() : m_toolbarLeft.get(); }
  VF::GUI::Element* GetToolList() const { return m_toolList.get(); }
  VF::GUI::Element* GetToolListElement() const { return m_toolListElement; }
  VF::GUI::Element* GetViewerPodium() const { return m_viewerPodium.get(); }
  // The copies the narrator view draws for a session's other users.
  VF::GUI::Element* GetNarratorToolbar(bool right) const {
    return right ? m_narratorToolbarRight.get() : m_narratorToolbarLeft.get();
  }
  VF::GUI::Element* GetNarratorToolMenu(bool right) const {
    return right ? m_narratorToolMenuRight.get() : m_narratorToolMenuLeft.get();
  }
  const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }
  // Expires with the machine (and so with its Core): for work that ends
  // after it, such as a reply that a menu's request gets later.
  std::weak_ptr<char> GetLifetime() const { return m_panelLifetime; }

  // A controller's action to the top state; then every held button is
  // released.
  void OnAction(int a, int b, int c);
  // Shows or hides the menu; over the root or the project viewer it opens
  // the main menu or the volume action menu.
  void OnMenuButton();
  // The same with the demo mode suspended around it.
  void OnMenuButtonOverrideDemo();
  void SetIsMenuOpen(bool open, bool resetPosition = true);
  bool IsMenuOpen() const { return m_isMenuOpen; }
  void SetMenuButtonEnabled(bool enabled) { m_isMenuButtonEnabled = enabled; }
  bool IsMenuButtonEnabled() const { return m_isMenuButtonEnabled; }
  void SetAreHiddenToolsDirty(bool dirty);

  void OnTick(float dt);
  void OnUIPreRender();
  void OnUIRender(VF::Camera* camera);
  void OnNonUIRender(VF::Camera* camera);

  // Stops playback, clears the project in a multiplayer session and, for
  // the narrating host or without a session, goes back to the main menu.
  // Before a project view closes: a playing narration and presentation
  // stopped, and a session told that no project and no render settings
  // show. False when the view stays (a participant who is not the
  // narrating host) or without a Core.
  bool StopAndClearSharedProjectView();
  void CloseProject();
  void PauseActiveToolMenuHandler(bool right);
  void RefreshToolListAvailability();

  // Builds the wrist menu's screen for the channel count (none for one
  // channel or with an attached project).
  void ReloadWristMenu(int channelCount, bool attachedProject);

  // The panels that are always in the room (menustatemachine_toolbars.cpp).
  // (Re)loads the navigation bar, toolbars, tool menus, tool list, prompt
  // and podium, subscribes them on their layers and builds the tool list.
  void ReloadToolbar(VF::EventManager* eventManager);
  // Puts the named tool into the active slot of a hand and shows it on the
  // hand's toolbar and tool menu. An unknown name changes nothing.
  void SetTool(bool right, const std::string& toolName);
  // A window without a head set has no tools to hold: each hand's panel
  // then shows the tool's one-line description, as for a tool without a
  // panel of its own, and keeps the tool's controls built but hidden (they
  // are laid out for a panel in the room and cannot be read at a window's
  // hand-panel size). Takes effect at the next SetTool.
  void SetToolPanelsAsDescriptions(bool descriptions) { m_toolPanelsAsDescriptions = descriptions; }
  // The virtual display hid the tool list: no dropdown stays selected.
  void ToolListClosed();
  // The wrist menu and the tool menus that depend on the open project.
  void ReloadProjectDependentMenus(int channelCount);
  // The hand's radial menu root; the element stays its component's. Null
  // goes back to the machine's own.
  void SetRadialMenuRoot(VF::GUI::Element* element, bool right);
  // The machine's press receiver: "move_menu" starts dragging the panel.
  void OnEvent(VF::BasicEvents::GUIPress& event) override;

  // Prompts on view 7 (menustatemachine_prompts.cpp). Each returns false and
  // changes nothing while a prompt is shown.
  bool ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                  const std::string& option2, const std::string& option3, const std::function<void()>& onOption1,
                  const std::function<void()>& onOption2, const std::function<void()>& onOption3,
                  VF::TexturePtr icon = {});
  // A notice that closes itself after the seconds (0 or less: stays).
  bool ShowPrompt(const std::string& title, float seconds);
  bool ShowSetterPrompt(const std::string& screenFile, const std::function<void()>& onOption1,
                        const std::function<void()>& onOption2,
                        const std::function<void(const VF::BasicEvents::GUIAction&)>& onSetter);
  bool ShowVoicePrompt(const std::string& label, const std::string& option1, const std::string& option2,
                       const std::function<void()>& onOption1, const std::function<void()>& onOption2);
  void UpdateSetterPromptLabels(const std::pair<std::string, std::string>& label);
  void UpdateSetterPromptParameter(const std::pair<std::string, std::vector<float>>& parameter, int kind);

  // The machine's action table for the always-present panels
  // (menustatemachine_actions.cpp).
  void OnEvent(VF::BasicEvents::GUIAction& event) override;
  // The viewer podium (menustatemachine_podium.cpp). ReloadViewerPodium
  // refreshes all of it (speed, time, controls, scene marks, total time and
  // name) from whichever player plays: for the players and the host to call
  // when playback changes.
  void ReloadViewerPodium();
  // Moves the seek bar and "current_time" to `seconds`, held within the
  // playing length; the default stands for the player's own current time.
  static constexpr float k_playerCurrentTime = -2147483648.0f;
  void UpdateCurrentPresentationTime(float seconds = k_playerCurrentTime);
  // "PlaybackSpeedLabel" shows the narration player's speed.
  void UpdatePlaybackSpeed();
  // The machine's hover receiver: follows a pointer over the seek bar for
  // the preview picture and thickens the bar while hovered.
  void OnEvent(VF::BasicEvents::GUIHover& event) override;
  float GetSavedGlobalGain() const { return m_savedGlobalGain; }
  void SetSavedGlobalGain(float gain) { m_savedGlobalGain = gain; }

  // The narrator view (menustatemachine_narrator.cpp): the menus of one
  // followed user mirrored on the narrator display, the other users'
  // radial menus and controllers, and the local user's open panels sent to
  // them. `value` is (user id x 256) + menu state type; a user id above 31
  // has no slot and is ignored with a warning.
  void UpdateNarrationMenuState(std::uint16_t value);
  // The volume menu's copy refreshes its mask section at the next update.
  void SetShouldRegenerateNarratorMenu();
  int GetNarratorMenuRegenerations() const { return m_narratorMenuRegenerations; }
  void OnNarratorUIPreRender();
  void OnNarratorUIRender(VF::Camera* camera);
  // What the narrator view holds, for tests.
  IState* GetNarratorMenuState() const { return m_narratorMenuState; }
  int GetFollowedUser() const { return m_followedUser; }
  bool IsNarratorMenuShown() const { return m_narratorMenuShown; }
  const std::string& GetNarratorToolName(bool right) const {
    return right ? m_narratorRightToolName : m_narratorLeftToolName;
  }
  const std::shared_ptr<MirroredController>& GetMirroredController(bool right) const {
    return right ? m_rightMirroredController : m_leftMirroredController;
  }
  // Where user `user`'s radial menu of that hand opened (identity before).
  glm::mat4 GetNarratorRadialTransform(int user, bool right) const;
  void UpdateScreenSize(const VF::ScreenBufferSizes& sizes);

  // What the frame and tests read.
  float GetPromptTimeout() const { return m_promptTimeout; }
  void SetPromptTimeout(float seconds) { m_promptTimeout = seconds; }
  bool AreMenuScreensDrawn() const { return m_menuScreensDrawn; }
  const VF::GUI::Element* GetRadialMenu(bool left) const {
    return left ? m_radialRootLeft : m_radialRootRight;
  }
  const VF::GUI::Element* GetSeekThumbnailScreen() const { return m_seekThumbnailScreen.get(); }
  const VF::GUI::Element* GetTickMarkTemplate() const { return m_tickMarkTemplate.get(); }
  const VF::FBO* GetSeekThumbnailTarget() const { return m_seekThumbnailTarget.get(); }
  bool IsSeekPreviewActive() const { return m_seekPreviewActive; }
  int GetSeekPreviewPointer() const { return m_seekPreviewPointer; }
  float GetSeekPreviewFraction() const { return m_seekPreviewFraction; }

 private:
  // The panels' tests and benchmark reach the tool list's hooks and its
  // builder through it; the action table's rows work on the panels and
  // flags below.
  friend struct ToolbarsAccess;
  friend class MenuActionTable;

  // The prompt's answers, for the action table: "promptOption1" to
  // "promptOption3", "prompt_setter", "promptRecord" and
  // "prompt_remove_voice_text". True when the action was one of them.
  bool AnswerPrompt(const VF::BasicEvents::GUIAction& event);
  // Unsubscribes the state's screen, deletes its keys and takes it out of
  // every event channel, then calls Exit.
  void DetachState(IState* state);
  // PushState's steps around the new state's Init.
  void BeginPush(IState* state);
  void FinishPush(IState* state);
  void PrintStackChange(const char* change) const;
  // Fills the tool list with one button per catalogue tool.
  void BuildToolList();
  // The exit prompt of "exit_project".
  void ShowExitPrompt();
  // The screen shown in a view, or null.
  VF::GUI::Element* ScreenOfView(int view) const;
  // Binds the view, draws the screen and (with cursor) the pointers.
  void DrawView(int view, VF::GUI::Element* screen, bool cursor);
  void UpdateNavigationBar(bool hasProject, const glm::vec4& white, const glm::vec4& inactive);
  void UpdatePodiumControls();
  // The podium's enabled controls and their colours from the players.
  void RefreshPodiumControls();
  // One frame of the seek preview: the picture at the hovered time with its
  // time, rendered into the target and queued above the bar.
  void DrawSeekPreview();
  void MirrorNarratorPanels();
  bool IsNarrationPlayingOrPaused() const;
  // The narrator view's steps (menustatemachine_narrator.cpp).
  void RefreshNarratorToolMenu(bool right);
  void SyncMenuPanelVisibility();
  // The copy leaves its channels and goes at once.
  void DeleteNarratorMenuState();
  // The copy goes in a task's completion on the frame thread.
  void QueueNarratorMenuDeletion();
  IState* MakeNarratorMenuState(int type);
  void DrawNarratorView(int view, VF::GUI::Element* screen);
  void DrawNarratorPointerRays(int user);

  std::function<void()> m_promptCallback1;
  std::function<void()> m_promptCallback2;
  std::function<void()> m_promptCallback3;
  std::function<void(const VF::BasicEvents::GUIAction&)> m_setterCallback;
  std::vector<IState*> m_states;
  std::vector<IState*> m_deleteQueue;
  InputManager* m_inputManager = nullptr;
  VF::EventManager* m_eventManager = nullptr;
  VirtualDisplay* m_virtualDisplay = nullptr;
  VirtualDisplay* m_narratorVirtualDisplay = nullptr;
  std::unique_ptr<WristMenu> m_wristMenu;
  VF::ScreenBufferSizes m_screenSize;
  bool m_menuScreensDrawn = false;
  Core* m_core = nullptr;
  std::unique_ptr<VF::GUI::Element> m_navigationBar;
  std::unique_ptr<VF::GUI::Element> m_toolbarRight;
  std::unique_ptr<VF::GUI::Element> m_toolbarLeft;
  std::unique_ptr<VF::GUI::Element> m_toolMenuRight;
  std::unique_ptr<VF::GUI::Element> m_toolMenuLeft;
  std::unique_ptr<VF::GUI::Element> m_wristMenuRoot;
  std::unique_ptr<VF::GUI::Element> m_radialMenuLeft;
  std::unique_ptr<VF::GUI::Element> m_radialMenuRight;
  // The roots drawn on views 10 and 11: the machine's own above, or a
  // tool's radial menu component's.
  VF::GUI::Element* m_radialRootLeft = nullptr;
  VF::GUI::Element* m_radialRootRight = nullptr;
  std::unique_ptr<VF::GUI::Element> m_viewerPodium;
  std::unique_ptr<VF::GUI::Element> m_promptRoot;
  std::unique_ptr<VF::GUI::Element> m_retiredPromptRoot;
  std::unique_ptr<VF::GUI::Element> m_toolList;
  std::unique_ptr<VF::GUI::Element> m_narratorToolbarRight;
  std::unique_ptr<VF::GUI::Element> m_narratorToolbarLeft;
  std::unique_ptr<VF::GUI::Element> m_narratorToolMenuRight;
  std::unique_ptr<VF::GUI::Element> m_narratorToolMenuLeft;
  std::shared_ptr<Toolchain> m_toolchain;
  VF::GUI::Element* m_toolListElement = nullptr;
  std::function<void(VF::GUI::Element*)> m_refreshToolListIcons;
  std::function<void(bool)> m_setToolListActions;
  bool m_areHiddenToolsDirty = false;
  bool m_toolPanelsAsDescriptions = false;
  bool m_isDeleteComplete = true;
  std::vector<std::unique_ptr<VF::GUI::Element>> m_elementDeleteQueue;
  int m_lastPanelVisibility = -1;
  bool m_isMenuOpen = false;
  bool m_isMenuButtonEnabled = true;
  float m_promptTimeout = -1.0f;
  float m_savedGlobalGain = 1.0f;
  // Dragging the seek bar paused a playing narration.
  bool m_pausedForSeek = false;
  bool m_seekPreviewActive = false;
  int m_seekPreviewPointer = 0;
  float m_seekPreviewFraction = 0.0f;
  std::unique_ptr<VF::FBO> m_seekThumbnailTarget;
  std::unique_ptr<VF::GUI::Element> m_seekThumbnailScreen;
  std::unique_ptr<VF::GUI::Element> m_tickMarkTemplate;
  // Why the last seek picture was refused, so that a hover warns once per
  // problem rather than once per frame; empty after a picture is shown.
  std::string m_seekPictureProblem;
  // The time under the preview as the panel shows it, and the label it was
  // copied from.
  VF::TexturePtr m_seekTimeTexture;
  std::weak_ptr<VF::Texture> m_seekTimeSource;
  int m_narratorMenuRegenerations = 0;
  // The narrator view's members.
  std::shared_ptr<MirroredController> m_leftMirroredController;
  std::shared_ptr<MirroredController> m_rightMirroredController;
  IState* m_narratorMenuState = nullptr;
  // Counts the copies built: a deletion queued for one copy leaves a newer
  // one alone.
  unsigned m_narratorMenuGeneration = 0;
  unsigned m_narratorDeletionQueuedFor = 0;
  bool m_narratorDeletionQueued = false;
  bool m_narratorMenuShown = false;
  bool m_narratorMenuShownLastFrame = false;
  int m_followedUser = 0;
  std::string m_narratorRightToolName;
  std::string m_narratorLeftToolName;
  bool m_regenerateNarratorMenu = false;
  // Index 0 the left hand, 1 the right; by user slot.
  std::array<std::array<glm::mat4, 32>, 2> m_radialTransforms = NarratorIdentities();
  std::array<std::uint32_t, 2> m_radialOpen{0u, 0u};
  // The last refused menu value and tool name, so that a session repeating
  // them every frame is warned once.
  int m_refusedNarrationValue = -1;
  std::string m_refusedToolName;
  static std::array<std::array<glm::mat4, 32>, 2> NarratorIdentities();
  // Expires with the machine: the toolchain's tool-switch listener and the
  // radial menus' root sink, which may outlive it, then do nothing.
  std::shared_ptr<char> m_panelLifetime = std::make_shared<char>();
};

template <typename T>
T* MenuStateMachine::PushState() {
  ShellTrace::Add(std::string("MenuStateMachine::PushState(") + T::k_name + ")");
  T* state = new T(this);
  BeginPush(state);
  state->Init();
  FinishPush(state);
  return state;
}
