/*
 * Adapts one Core to fifteen narrow host interfaces, through which audio, narration, project,
 * room, menu and tablet code reaches the managers. An adapter stores just the Core pointer and
 * looks the manager up again at each call, so it follows managers and projects that appear, change
 * or go after it was registered. Getters that hand out a manager pass Core's null on to the
 * caller; methods that act on a manager test for null first and then do nothing or return a
 * neutral value. RegisterRoomHosts creates the adapters and files them under the Core's address,
 * and UnregisterRoomHosts clears them by the same address.
 */
#include "core/corehosts.h"

#include <memory>

#include "audio/audioscenehost.h"
#include "cards/cardmenushost.h"
#include "core/core.h"
#include "datalibraries/librarieshost.h"
#include "dronecamera/dronecamera.h"
#include "keyframes/keyframemanagerhost.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "menustates/projectviewerstate.h"
#include "menustates/wristmenu.h"
#include "multiplayer/sessionhost.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "narration/narrationhost.h"
#include "narration/narrationplaybackhost.h"
#include "podium/podium.h"
#include "presentations/presentationmanagerhost.h"
#include "presentations/presentationtaskshost.h"
#include "projects/menufeedbackhost.h"
#include "projects/projectshost.h"
#include "projects/tablethost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "screensaver/screensaver.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"

namespace {

// Hands out the multiplayer, playback and learning module objects as Core holds them at that
// moment. Any of them is null on a data-only Core, so callers test each pointer before use.
class CoreSessionHost final : public SessionHost {
 public:
  explicit CoreSessionHost(Core* core) : m_core(core) {}
  MultiplayerClient* Client() const override { return m_core->GetMultiplayerClient(); }
  StateSync::WorldState* World() const override { return m_core->GetWorldState(); }
  NarrationPlayer* Narration() const override { return m_core->GetNarrationPlayer(); }
  KeyFrameManager* KeyFrames() const override { return m_core->GetKeyFrameManager(); }
  LearningModuleState* LearningModule() const override { return m_core->GetLearningModuleState(); }
  LearningModuleRecorderState* LearningModuleRecorder() const override {
    return m_core->GetLearningModuleRecorderState();
  }

 private:
  // Not owned. The Core has to outlive the adapter, because no method checks this pointer.
  Core* m_core;
};

class CoreNarrationHost final : public NarrationHost {
 public:
  explicit CoreNarrationHost(Core* core) : m_core(core) {}
  NarrationLibrary* Library() const override { return m_core->GetNarrationLibrary(); }
  int BuildNumber() const override { return m_core->GetBuildNumber(); }
  // The last entry of the state type list counts as the front state: types {3, 7} give 7. No menu
  // machine and an empty list both give 0, which a caller can't tell from a state whose type is 0.
  std::uint16_t FrontMenuStateType() const override {
    const MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (menus == nullptr) return 0;
    const std::vector<std::uint8_t> types = menus->GetStateTypes();
    // The empty test has to come first, since back() on an empty vector is undefined.
    return types.empty() ? 0 : types.back();
  }
  UserAuthenticator* Authenticator() const override { return m_core->GetUserAuthenticator(); }
  CloudXRConcierge* Concierge() const override { return m_core->GetCloudXRConcierge(); }
  S3Handler* Storage() const override { return m_core->GetS3Handler(); }
  // A Core without menus counts as one whose menu is closed.
  bool IsMenuOpen() const override {
    const MenuStateMachine* menus = m_core->GetMenuStateMachine();
    return menus != nullptr && menus->IsMenuOpen();
  }

 private:
  Core* m_core;
};

// Turns playback commands into calls on the menus, the virtual display, the drone and the learning
// module. A command whose manager is absent is dropped without notice, so playback code can issue
// it without checking what this Core was built with.
class CoreNarrationPlaybackHost final : public NarrationPlaybackHost {
 public:
  explicit CoreNarrationPlaybackHost(Core* core) : m_core(core) {}
  void CloseMenu() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetIsMenuOpen(false);
  }
  void UpdateNarrationMenuState(std::uint16_t value) override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->UpdateNarrationMenuState(value);
  }
  void UpdatePlaybackSpeed() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->UpdatePlaybackSpeed();
  }
  void SetTool(bool right, const std::string& toolName) override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetTool(right, toolName);
  }
  void ReloadViewerPodium() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->ReloadViewerPodium();
  }
  // The same test as CoreViewerHost::HeadSetInUse; a change to one has to be made to the other, or
  // playback and viewer code will disagree.
  bool UsesVirtualDisplay() const override {
    const VRSelector* selector = m_core->GetVRSelector();
    return selector != nullptr && selector->ShouldUseVirtualDisplay();
  }
  // Fixed to level false and force true, in the terms of
  // CorePresentationManagerHost::ResetVirtualDisplay, which leaves both to its caller.
  void ResetVirtualDisplay() override {
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) display->ResetPosition(false, true);
  }
  void SetDroneEnabled(bool on) override {
    if (DroneCamera* drone = m_core->GetDroneCamera()) drone->SetDroneEnabled(on);
  }
  void MoveDrone(const glm::vec3& position) override {
    if (DroneCamera* drone = m_core->GetDroneCamera()) drone->SetDronePosition(position);
  }
  // Stop is called just for a module that is running, so a repeated or early request has no
  // effect.
  void StopLearningModule() override {
    LearningModuleState* module = m_core->GetLearningModuleState();
    if (module != nullptr && module->IsRunning()) module->Stop();
  }

 private:
  Core* m_core;
};

// Core owns both project slots, so a project pointer fetched before SetAttachedProject or
// CloseProjects may dangle afterwards; fetch it again. MainProject can be non-null while
// CurrentProject is null, when the main project is not a voxel project and no attached one is
// current.
class CoreProjectsHost final : public ProjectsHost {
 public:
  explicit CoreProjectsHost(Core* core) : m_core(core) {}
  BaseProject* MainProject() const override { return m_core->GetProject(); }
  VoxelProject* AttachedProject() const override { return m_core->GetAttachedProject(); }
  VoxelProject* CurrentProject() const override { return m_core->GetCurrentProject(); }
  void SetAttachedProject(VoxelProject* project) override { m_core->SetAttachedProject(project); }
  void CloseProjects() override { m_core->CloseProjects(); }

 private:
  Core* m_core;
};

class CoreViewerHost final : public ViewerHost {
 public:
  explicit CoreViewerHost(Core* core) : m_core(core) {}
  VF::Camera* Camera() const override { return m_core->GetCamera(); }
  VF::VRWorldTransform* WorldTransform() const override { return m_core->GetVRWorldTransform(); }
  // The raw pointer carries no ownership: it is valid just as long as something else keeps the
  // device alive. Ask for it again rather than storing it.
  VF::VR::IDevice* Device() const override {
    const VRSelector* selector = m_core->GetVRSelector();
    return selector != nullptr ? selector->GetVR().get() : nullptr;
  }
  bool HeadSetInUse() const override {
    const VRSelector* selector = m_core->GetVRSelector();
    return selector != nullptr && selector->ShouldUseVirtualDisplay();
  }
  bool AutoBindsHeadSet() const override {
    const VRSelector* selector = m_core->GetVRSelector();
    return selector != nullptr && selector->GetAutoBindSteamVR();
  }
  bool GrabMoveMode() const override {
    const FlipMenu* flipMenu = m_core->GetFlipMenu();
    return flipMenu != nullptr && flipMenu->GetGrabToMove();
  }
  // Read from a static flag of Toolchain and not from Core, so the answer is the same for every
  // Core in the process.
  bool ListeningForVoiceCommand() const override { return Toolchain::s_isListeningForVoiceCommand; }

 private:
  Core* m_core;
};

class CoreAudioSceneHost final : public AudioSceneHost {
 public:
  explicit CoreAudioSceneHost(Core* core) : m_core(core) {}
  AudioRecorder* Recorder() const override { return m_core->GetAudioRecorder(); }
  WaveWriter* Wave() const override { return m_core->GetWaveWriter(); }
  // Looked up at each call, so a later Core::SetTorchMode takes effect without registering the
  // host again.
  bool TorchMode() const override { return m_core->GetTorchMode(); }

 private:
  Core* m_core;
};

class CoreRoomSceneHost final : public RoomSceneHost {
 public:
  explicit CoreRoomSceneHost(Core* core) : m_core(core) {}
  GeometryRenderer* Geometry() const override { return m_core->GetGeometryRenderer(); }
  LabelTextureFactory* LabelTextures() const override { return m_core->GetLabelTextureFactory(); }
  ObjectScene* Objects() const override { return m_core->GetObjectScene(); }
  VF::IMaterialFactory* Materials() const override { return m_core->GetMaterialFactory(); }
  AudioScene* Audio() const override { return m_core->GetAudioScene(); }
  VF::EventManager* Events() const override { return m_core->GetEventManager(); }
  // The caller needs a current GL context here, unlike for the getters above. Nothing is returned,
  // so a failed load shows in the log alone.
  void ReloadFontStyles() override { m_core->LoadFontStyles(); }

 private:
  Core* m_core;
};

class CoreRoomContentHost final : public RoomContentHost {
 public:
  explicit CoreRoomContentHost(Core* core) : m_core(core) {}
  RoomManager* Room() const override { return m_core->GetRoom(); }
  HUD* Hud() const override { return m_core->GetHUD(); }
  CaptureManager* Capture() const override { return m_core->GetCaptureManager(); }
  PresentationManager* Presentations() const override { return m_core->GetPresentationManager(); }
  Podium* PresenterPodium() const override { return m_core->GetPodium(); }
  // The implicit conversion from DroneCamera to its base DroneCameraControl needs the full class,
  // hence the dronecamera.h include. A null camera stays null.
  DroneCameraControl* Drone() const override { return m_core->GetDroneCamera(); }
  InputManager* Input() const override { return m_core->GetInputManager(); }
  // SetPreview can switch the installed preview at any time, so a pointer kept from an earlier
  // call may no longer be the installed one.
  Preview* InstalledPreview() const override { return m_core->GetPreview(); }
  bool IsScreenSaverOn() const override {
    const ScreenSaver* screenSaver = m_core->GetScreenSaver();
    return screenSaver != nullptr && screenSaver->GetIsScreenSaverOn();
  }
  MP4Decoder* VideoDecoder() const override { return m_core->GetMP4Decoder(); }
  AvatarManager* Avatars() const override { return m_core->GetAvatarManager(); }

 private:
  Core* m_core;
};

// Of use on a data-only Core too, because the volume and supplemental libraries are read in both
// modes. Cards() is null there if the Core was built with fullInit false, as just the default
// constructor adds the card manager.
class CoreLibrariesHost final : public LibrariesHost {
 public:
  explicit CoreLibrariesHost(Core* core) : m_core(core) {}
  VolumeLibrary* Volumes() const override { return m_core->GetVolumeLibrary(); }
  SupplementalLibrary* Supplementals() const override { return m_core->GetSupplementalLibrary(); }
  SupplementalFileManager* SupplementalFiles() const override { return m_core->GetSupplementalFileManager(); }
  CardManager* Cards() const override { return m_core->GetCardManager(); }

 private:
  Core* m_core;
};

class CoreMenuFeedbackHost final : public MenuFeedbackHost {
 public:
  explicit CoreMenuFeedbackHost(Core* core) : m_core(core) {}
  void MarkHiddenToolsDirty() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetAreHiddenToolsDirty(true);
  }
  // Two things can be missing, the menu machine and its wrist menu; the conditional folds both
  // cases into a single null test.
  void RefreshChannelCheckboxes() override {
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (WristMenu* wrist = menus != nullptr ? menus->GetWristMenu() : nullptr) wrist->RefreshChannelCheckboxes();
  }
  void RegenerateNarratorMenu() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetShouldRegenerateNarratorMenu();
  }
  void ReloadWristMenu(int channelCount, bool attachedProject) override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->ReloadWristMenu(channelCount, attachedProject);
  }
  void ReloadProjectDependentMenus(int channelCount) override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->ReloadProjectDependentMenus(channelCount);
  }
  bool IsTransferFunctionShown() const override {
    const MenuStateMachine* menus = m_core->GetMenuStateMachine();
    return menus != nullptr && menus->IsGivenState(IState::TransferFunction);
  }
  // False without a menu machine. The three callbacks are then passed to nobody and will not run,
  // so a caller waiting for an answer has to handle false itself.
  bool ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                  const std::string& option2, const std::string& option3, const std::function<void()>& onOption1,
                  const std::function<void()>& onOption2, const std::function<void()>& onOption3) override {
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    return menus != nullptr &&
           menus->ShowPrompt(message, title, option1, option2, option3, onOption1, onOption2, onOption3);
  }
  // Uses the ShowPrompt overload that takes a duration, with no options or callbacks.
  bool ShowNotice(const std::string& text, float seconds) override {
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    return menus != nullptr && menus->ShowPrompt(text, seconds);
  }

 private:
  Core* m_core;
};

class CoreTabletHost final : public TabletHost {
 public:
  explicit CoreTabletHost(Core* core) : m_core(core) {}
  bool HasTablet() const override { return m_core->GetTablet() != nullptr; }
  // The selected tab counts just while the tablet is open. A missing tablet and a closed one both
  // give -1, so use HasTablet to tell them apart.
  int OpenPage() const override {
    const Tablet* tablet = m_core->GetTablet();
    return tablet != nullptr && tablet->IsOpen() ? tablet->GetSelectedTab() : -1;
  }
  // The driver's histogram is four floats per bin, one per channel; a
  // trailing partial bin is dropped.
  void UpdateHistogram(const std::vector<float>& histogram, const glm::mat4& colorMatrix) override {
    Tablet* tablet = m_core->GetTablet();
    if (tablet == nullptr) return;
    // Integer division drops the remainder and also bounds the loop: 1030 floats make 257 bins,
    // the last read is index 1027 and two floats are ignored. An empty histogram still reaches the
    // tablet, as an empty list.
    std::vector<glm::vec4> bins(histogram.size() / 4);
    for (std::size_t i = 0; i < bins.size(); ++i)
      bins[i] = glm::vec4(histogram[4 * i], histogram[4 * i + 1], histogram[4 * i + 2], histogram[4 * i + 3]);
    tablet->UpdateHistogram(bins, colorMatrix);
  }
  void UpdateAverageIntensity(const glm::vec4& values, const glm::mat4& colorMatrix) override {
    if (Tablet* tablet = m_core->GetTablet()) tablet->UpdateAverageIntensity(values, colorMatrix);
  }
  void UpdatePorosity(float porosity) override {
    if (Tablet* tablet = m_core->GetTablet()) tablet->UpdatePorosity(porosity);
  }
  void UpdateColocalization(const std::vector<float>& coefficients) override {
    // Takes the first two coefficients and fills missing ones with 0: {0.8} becomes (0.8, 0) and
    // {0.8, 0.3, 0.5} becomes (0.8, 0.3). An empty list sends (0, 0) rather than skipping the
    // update.
    const glm::vec2 pair(coefficients.size() > 0 ? coefficients[0] : 0.0f, coefficients.size() > 1 ? coefficients[1] : 0.0f);
    if (Tablet* tablet = m_core->GetTablet()) tablet->UpdateColocalization(pair);
  }

 private:
  Core* m_core;
};

class CoreKeyFrameManagerHost final : public KeyFrameManagerHost {
 public:
  explicit CoreKeyFrameManagerHost(Core* core) : m_core(core) {}
  // 0 stands both for a missing selector and for a selector whose state is 0.
  int VRState() const override {
    const VRSelector* selector = m_core->GetVRSelector();
    return selector != nullptr ? selector->GetCurrentState() : 0;
  }
  // Reports no outcome; a caller that depends on the new state should read VRState afterwards.
  void TrySetVRState(int state) override {
    if (VRSelector* selector = m_core->GetVRSelector()) selector->TrySetState(state);
  }
  // Passes true as the second argument, which CoreNarrationPlaybackHost::CloseMenu leaves at its
  // default, so the two are not interchangeable.
  void CloseMenu() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetIsMenuOpen(false, true);
  }
  AvatarManager* Avatars() const override { return m_core->GetAvatarManager(); }

 private:
  Core* m_core;
};

class CoreCardMenusHost final : public CardMenusHost {
 public:
  explicit CoreCardMenusHost(Core* core) : m_core(core) {}
  bool HasMenus() const override { return m_core->GetMenuStateMachine() != nullptr; }
  void ShowRootMenu() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
      // Reset has to precede the push; in the other order it would act on a machine that already
      // holds the new root state.
      menus->Reset();
      menus->PushState<RootMenuState>();
    }
  }
  // Asks the machine after the push whether the viewer is now its state, so true means the viewer
  // is really there and not merely that a push was tried.
  bool ShowProjectViewer() override {
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (menus == nullptr) return false;
    menus->PushState<ProjectViewerState>();
    return menus->IsProjectViewerState();
  }
  // Pops without checking which state is on top, so call it just while the project viewer is the
  // front state; otherwise another menu is lost.
  void LeaveProjectViewer() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->PopState();
  }
  void ShowProjectMenu() override {
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (menus == nullptr) return;
    menus->PushState<DenseVoxelActionMenuState>();
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    // The push above happens in any case, but the display is touched just when the menu is open.
    // View 0 is hidden and the position is then reset without force, unlike the forced reset
    // during narration playback.
    if (menus->IsMenuOpen() && display != nullptr) {
      display->SetViewVisible(0, false);
      display->ResetPosition(false, false);
    }
  }

 private:
  Core* m_core;
};

class CorePresentationManagerHost final : public PresentationManagerHost {
 public:
  explicit CorePresentationManagerHost(Core* core) : m_core(core) {}
  // The mode goes to the podium unchecked, and without a podium it is lost: nothing stores it for
  // a podium that comes later.
  void SetPodiumPreviewMode(int mode) override {
    if (Podium* podium = m_core->GetPodium()) podium->SetPreviewMode(mode);
  }
  void ReloadViewerPodium() override {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->ReloadViewerPodium();
  }
  void ResetVirtualDisplay(bool level, bool force) override {
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) display->ResetPosition(level, force);
  }
  PresentationLibrary* Library() const override { return m_core->GetPresentationLibrary(); }

 private:
  Core* m_core;
};

class CorePresentationTasksHost final : public PresentationTasksHost {
 public:
  explicit CorePresentationTasksHost(Core* core) : m_core(core) {}
  // Returns a shared pointer, so a task that holds it keeps the runner alive even after Core lets
  // go of its own reference. Null when Core has no runner.
  std::shared_ptr<WhisperRunner> Transcriber() const override { return m_core->GetWhisperRunner(); }

 private:
  Core* m_core;
};

}  // namespace

// Can run while Core is still being filled, because the adapter constructors store the pointer and
// call nothing on it. For the same reason the order of these lines does not matter to the
// adapters. A new host needs its adapter class above and a line here.
void RegisterRoomHosts(Core* core) {
  SessionHost::Register(core, std::make_unique<CoreSessionHost>(core));
  NarrationHost::Register(core, std::make_unique<CoreNarrationHost>(core));
  NarrationPlaybackHost::Register(core, std::make_unique<CoreNarrationPlaybackHost>(core));
  ProjectsHost::Register(core, std::make_unique<CoreProjectsHost>(core));
  ViewerHost::Register(core, std::make_unique<CoreViewerHost>(core));
  RoomSceneHost::Register(core, std::make_unique<CoreRoomSceneHost>(core));
  AudioSceneHost::Register(core, std::make_unique<CoreAudioSceneHost>(core));
  RoomContentHost::Register(core, std::make_unique<CoreRoomContentHost>(core));
  LibrariesHost::Register(core, std::make_unique<CoreLibrariesHost>(core));
  MenuFeedbackHost::Register(core, std::make_unique<CoreMenuFeedbackHost>(core));
  TabletHost::Register(core, std::make_unique<CoreTabletHost>(core));
  CardMenusHost::Register(core, std::make_unique<CoreCardMenusHost>(core));
  KeyFrameManagerHost::Register(core, std::make_unique<CoreKeyFrameManagerHost>(core));
  PresentationManagerHost::Register(core, std::make_unique<CorePresentationManagerHost>(core));
  PresentationTasksHost::Register(core, std::make_unique<CorePresentationTasksHost>(core));
}

// Call this before the Core's memory is released: the adapters hold a raw pointer to it, and a
// later Core could be given the same address, which is the key. The pointer serves here as a key,
// so const is enough.
void UnregisterRoomHosts(const Core* core) { RoomHostTable::RemoveAll(core); }
