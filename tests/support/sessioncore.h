#pragma once
// A Core for tests of the code that reads the session through Core (the
// streaming, device and render-setting code) without a window of its own:
// the data-only Core plus the managers that code asks for (event manager,
// camera, VR world transform, world state, multiplayer client, narration
// player, tablet, VR selector). The projects stay the test's: they are
// installed and removed without being destroyed.
#include <utility>

#include <glm/vec2.hpp>

#include "audio/audiorecorder.h"
#include "aws/s3handler.h"
#include "cloudxr/cloudxrconcierge.h"
#include "online/userauthenticator.h"
#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "confetti/confettimanager.h"
#include "datalibraries/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "core/core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"
#include "menustates/menustatemachine.h"
#include "podium/podium.h"
#include "presentations/presentationmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "presentations/supplementaryfilepreview.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "vrwidgets/teleprompter.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "roommanager/roommanager.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/wristwatch.h"

namespace TestSupport {

class SessionCore : public Core {
 public:
  SessionCore() : Core(glm::ivec2(72, 72), /*fullInit=*/false) {
    m_eventManager = new VF::EventManager();
    m_camera = new VF::Camera();
    m_vrWorldTransform = new VF::VRWorldTransform();
    m_worldState = new StateSync::WorldState();
    m_worldState->Reset();
    m_multiplayerClient = new MultiplayerClient(m_worldState);
    m_narrationPlayer = new NarrationPlayer(this);
    m_multiplayerClient->SetNarrationPlayer(m_narrationPlayer);
    m_tablet = new Tablet(this);
    m_vrSelector = new VRSelector(this);
  }
  ~SessionCore() {
    m_project = nullptr;
    m_attachedProject = nullptr;
  }

  // An avatar service of the test's own (null: none); the test keeps it.
  void SetAvatarManager(AvatarManager* avatars) { m_avatarManager = avatars; }

  // The scene of touchable objects (labels, handles) the projects register;
  // one scene, however often it is asked for.
  void AddObjectScene() {
    if (m_objectScene == nullptr) m_objectScene = new ObjectScene();
  }

  // What a project's own update asks of Core beyond the session: the room,
  // the key frames, the shared geometry renderer (its programs need a
  // current context) and the label textures.
  void AddProjectManagers() {
    m_room = new RoomManager();
    m_keyFrameManager = new KeyFrameManager(this);
    m_geometryRenderer = new GeometryRenderer(0);
    m_geometryRenderer->LoadShaders();
    m_labelTextureFactory = new LabelTextureFactory();
    m_labelTextureFactory->Init();
  }

  // The user's project library and the capture manager, for what a project
  // saves into its library entry from a capture.
  void AddLibraryAndCaptures() {
    // The data-only Core has loaded the library already.
    if (m_volumeLibrary == nullptr) m_volumeLibrary = new VolumeLibrary();
    if (m_captureManager == nullptr) m_captureManager = new CaptureManager(this);
  }

  // The shared geometry renderer and the geometry sync made right after it,
  // as Core makes them; the renderer's programs only with `shaders` (they
  // need a current context).
  void AddGeometrySync(bool shaders) {
    m_geometryRenderer = new GeometryRenderer(0);
    if (shaders) m_geometryRenderer->LoadShaders();
    m_userGeometrySync = new UserGeometrySync(this);
  }

  // The head-up display, not laid out (no GL): its texts are recorded.
  void AddHUD() {
    if (m_hud == nullptr) m_hud = new HUD(this);
  }
  // The same on a clock of the test's own.
  void AddHUD(HUDClock clock) {
    if (m_hud == nullptr) m_hud = new HUD(this, std::move(clock));
  }

  // What the head-up display reads beyond the session: the microphone (the
  // audio scene) and the flip menu's grab-move mode.
  void AddHUDInputs() {
    m_audioScene = new AudioScene(this);
    m_flipMenu = new FlipMenu(this);
  }

  // What the audio scene feeds and asks beyond the session: the recorder,
  // the WAV writer, the capture manager, the drone camera and the key
  // frames; then a scene of its own on `devices` (null: OpenAL's default).
  void AddAudio(std::shared_ptr<AlcDevices> devices = nullptr) {
    if (m_audioRecorder == nullptr) m_audioRecorder = new AudioRecorder();
    if (m_waveWriter == nullptr) m_waveWriter = new WaveWriter();
    if (m_captureManager == nullptr) m_captureManager = new CaptureManager(this);
    if (m_droneCamera == nullptr) m_droneCamera = new DroneCamera(this);
    if (m_keyFrameManager == nullptr) m_keyFrameManager = new KeyFrameManager(this);
    if (m_audioScene == nullptr) m_audioScene = new AudioScene(this, std::move(devices));
  }
  void SetTorch(bool torch) { SetTorchMode(torch); }
  // The user's sign-in, the class concierge and the cloud storage, without
  // a backend: whoever asks finds them signed out, unjoined and queuing.
  void AddCloud() {
    if (m_userAuthenticator == nullptr) m_userAuthenticator = new UserAuthenticator();
    if (m_s3Handler == nullptr) m_s3Handler = new S3Handler(m_userAuthenticator);
    if (m_cloudXRConcierge == nullptr) m_cloudXRConcierge = new CloudXRConcierge(this);
  }
  // A client of the test's own kind in place of the plain one (owned).
  void ReplaceMultiplayerClient(MultiplayerClient* client) {
    delete m_multiplayerClient;
    m_multiplayerClient = client;
    client->SetNarrationPlayer(m_narrationPlayer);
  }

  // The key frames alone (no GL) and the learning-module player and
  // recorder states, for the annotation edits that consult them.
  // The presentation manager.
  void AddPresentationManager() {
    if (m_presentationManager == nullptr) m_presentationManager = new PresentationManager(this);
  }
  // The speech-to-text runner as Core makes it (without torch mode no
  // worker runs; the batch transcription still does).
  void AddWhisperRunner() {
    if (m_whisperRunner == nullptr) m_whisperRunner = std::make_shared<WhisperRunner>(this);
  }
  void AddKeyFrames() { m_keyFrameManager = new KeyFrameManager(this); }
  void AddLearningModuleStates() {
    m_learningModuleState = new LearningModuleState(this);
    m_learningModuleRecorderState = new LearningModuleRecorderState(this);
  }

  // A room whose progress bar reports to the host's callbacks only; no
  // furniture is loaded.
  void AddRoom() { m_room = new RoomManager(); }
  // The confetti manager (its bursts go into the geometry renderer, when
  // there is one).
  void AddConfetti() { m_confettiManager = new ConfettiManager(this); }
  // A menu stack with no display: tests push the states they need.
  void AddMenuStateMachine() { m_menuStateMachine = new MenuStateMachine(nullptr); }
  // The drone camera, off until the test switches it on.
  void AddDroneCamera() { m_droneCamera = new DroneCamera(this); }
  // The teleprompter's script library (read from the program-data folder
  // by its ReloadLibrary).
  void AddTeleprompterScriptLibrary() {
    if (m_teleprompterScriptLibrary == nullptr) m_teleprompterScriptLibrary = new TeleprompterScriptLibrary();
  }
  // The teleprompter the drone camera keeps in its view (owned by Core).
  void AddTeleprompter() {
    if (m_teleprompter == nullptr) m_teleprompter = new Teleprompter(this);
  }

  // The menu panels without their render targets (no GL): enough for what
  // hands the display its controllers and asks which views show. The
  // clock, when given, drives the display's timed animations.
  void AddVirtualDisplay(VirtualDisplay::Clock clock = {}) {
    if (m_virtualDisplay == nullptr) m_virtualDisplay = new VirtualDisplay(std::move(clock));
  }
  // The wrist watch and the flip menu that hangs from it.
  void AddWristwatch() {
    if (m_wristwatch == nullptr) m_wristwatch = new Wristwatch(this);
    if (m_flipMenu == nullptr) m_flipMenu = new FlipMenu(this);
  }

  // The podium and the image arc that the hand tools feed every frame.
  void AddPodiumAndImageArc() {
    if (m_podium == nullptr) m_podium = new Podium(this);
    if (m_imageArc == nullptr) m_imageArc = new ImageArc(this);
  }

  // The image items, their arc, the preview whose facing the arc reads and
  // the geometry renderer the cards go to (no programs: records only).
  void AddImageItems() {
    if (m_imageRender == nullptr) m_imageRender = new ImageRender(this);
    if (m_imageArc == nullptr) m_imageArc = new ImageArc(this);
    if (m_preview == nullptr) m_preview = new SupplementaryFilePreview(this);
    if (m_geometryRenderer == nullptr) m_geometryRenderer = new GeometryRenderer(0);
  }

  // The voice command manager with its handlers, as Core makes it (it
  // reads and uploads the log of program data, and saves it when the Core
  // goes).
  void AddVoiceCommands() {
    if (m_voiceCommandManager != nullptr) return;
    m_voiceCommandManager = new VoiceCmd::VoiceCommandManager(this);
    m_voiceCommandManager->RegisterHandlers();
  }
  // The menu stack and capture manager that closing a project reaches.
  void AddCaptureManager() {
    if (m_captureManager == nullptr) m_captureManager = new CaptureManager(this);
  }

  // The slide display, without a room to show it on.
  void AddSupplementalFiles() {
    if (m_supplementalFileManager == nullptr) m_supplementalFileManager = new SupplementalFileManager(this);
  }

  // An input manager that no event reaches: tests dispatch to it.
  void AddInputManager() { m_inputManager = new InputManager(); }

  // Not owned: the slot is replaced, nothing is destroyed.
  void SetProject(BaseProject* project) { m_project = project; }
  void SetAttachedProject(VoxelProject* project) { m_attachedProject = project; }
  // The project the user works on, as the main project (not owned).
  void SetCurrentProject(VoxelProject* project) { m_project = project; }
};

}  // namespace TestSupport
