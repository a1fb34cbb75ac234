#pragma once
// The registry of the engine: one object that creates, owns and hands out
// every long-lived manager and scene object, holds the two project slots
// (the main project and the attached one) and keeps the few values that the
// host or the application sets.
//
// Two modes. Full (the engine has its own window and a current GL context):
// the font styles and the content libraries are read, then every manager is
// built in dependency order, later ones taking earlier ones or the partly
// filled Core. Data-only (fullInit false, or the default constructor): only
// the content libraries (and, for the default constructor, the card
// manager); every other getter returns null.
//
// Frame thread only; Core takes no lock. The configuration store must
// outlive Core: several managers save variables as they are destroyed.
#include <memory>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"

class AudioRecorder;
class AudioScene;
class AvatarManager;
class BaseProject;
class CaptureManager;
class CardManager;
class ClassroomFileSync;
class CloudXRConcierge;
class ConfettiManager;
class ConfirmationPrompt;
class CSharpCallback;
class DataRoostRelay;
class DDEHandler;
class DroneCamera;
class EC2Handler;
class ExerciseLibrary;
class FlipMenu;
class GeometryRenderer;
class HUD;
class ImageArc;
class ImageRender;
class InputManager;
class KeyFrameManager;
class LabelTextureFactory;
class LearningModuleRecorderState;
class LearningModuleState;
class MaskOctreeRasterExtractor;
class MaterialFactory;
class MenuStateMachine;
class MonitorLaser;
class MP4Decoder;
class MultiplayerClient;
class MultiplayerServer;
class NarrationLibrary;
class NarrationPlayer;
class NNGListener;
class ObjectScene;
class Podium;
class PresentationLibrary;
class PresentationManager;
class PresentationsDataSupplier;
class Preview;
class PrimativeMeshRenderer;
class PythonScriptLibrary;
class QuestionLibrary;
class RoomManager;
class S3Handler;
class ScreenSaver;
class ServerSecretaryRelay;
class ShaderSettingLibrary;
class SSMHandler;
class SupplementalFileManager;
class SupplementalLibrary;
class Tablet;
class Teleprompter;
class TeleprompterScriptLibrary;
class UserAuthenticator;
class UserGeometrySync;
class ViewDataSupplier;
class VirtualDisplay;
class VoicePrompt;
class VolumeLibrary;
class VoxelProject;
class VRSelector;
class WaveWriter;
class WhisperRunner;
class Wristwatch;
namespace StateSync {
class WorldState;
}
namespace VF {
class Camera;
class EventManager;
class IMaterialFactory;
class VRWorldTransform;
}
namespace VoiceCmd {
class VoiceCommandManager;
}
namespace TestSupport {
class SessionCore;
}

class VOXMIRA_API Core {
 public:
  // Data-only: the nine content libraries and the card manager.
  Core();
  // `dpi` is the screen's dots per inch as the host gave them; `fullInit`
  // whether the engine has its own window (and a current GL context);
  // `torchMode` switches on the features that run models in the embedded
  // interpreter (Core only stores it).
  explicit Core(const glm::ivec2& dpi, bool fullInit = true, bool torchMode = false);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  VF::EventManager* GetEventManager() const { return m_eventManager; }
  InputManager* GetInputManager() const { return m_inputManager; }
  GeometryRenderer* GetGeometryRenderer() const { return m_geometryRenderer; }
  UserGeometrySync* GetUserGeometrySync() const { return m_userGeometrySync; }
  VirtualDisplay* GetVirtualDisplay() const { return m_virtualDisplay; }
  ObjectScene* GetObjectScene() const { return m_objectScene; }
  MenuStateMachine* GetMenuStateMachine() const { return m_menuStateMachine; }
  VF::IMaterialFactory* GetMaterialFactory() const;
  VF::VRWorldTransform* GetVRWorldTransform() const { return m_vrWorldTransform; }
  RoomManager* GetRoom() const { return m_room; }
  DataRoostRelay* GetDataRoostRelay() const { return m_dataRoostRelay; }
  UserAuthenticator* GetUserAuthenticator() const { return m_userAuthenticator; }
  LabelTextureFactory* GetLabelTextureFactory() const { return m_labelTextureFactory; }
  BaseProject* GetProject() const { return m_project; }
  VoxelProject* GetAttachedProject() const { return m_attachedProject; }
  VoiceCmd::VoiceCommandManager* GetVoiceCommandManager() const { return m_voiceCommandManager; }
  VolumeLibrary* GetVolumeLibrary() const { return m_volumeLibrary; }
  SupplementalLibrary* GetSupplementalLibrary() const { return m_supplementalLibrary; }
  NarrationLibrary* GetNarrationLibrary() const { return m_narrationLibrary; }
  PresentationLibrary* GetPresentationLibrary() const { return m_presentationLibrary; }
  PythonScriptLibrary* GetPythonScriptLibrary() const { return m_pythonScriptLibrary; }
  TeleprompterScriptLibrary* GetTeleprompterScriptLibrary() const { return m_teleprompterScriptLibrary; }
  ShaderSettingLibrary* GetShaderSettingLibrary() const { return m_shaderSettingLibrary; }
  SupplementalFileManager* GetSupplementalFileManager() const { return m_supplementalFileManager; }
  CardManager* GetCardManager() const { return m_cardManager; }
  VF::Camera* GetCamera() const { return m_camera; }
  KeyFrameManager* GetKeyFrameManager() const { return m_keyFrameManager; }
  VRSelector* GetVRSelector() const { return m_vrSelector; }
  MonitorLaser* GetMonitorLaser() const { return m_monitorLaser; }
  ScreenSaver* GetScreenSaver() const { return m_screenSaver; }
  CaptureManager* GetCaptureManager() const { return m_captureManager; }
  DroneCamera* GetDroneCamera() const { return m_droneCamera; }
  Teleprompter* GetTeleprompter() const { return m_teleprompter; }
  MultiplayerServer* GetLocalServer() const { return m_localServer; }
  MultiplayerClient* GetMultiplayerClient() const { return m_multiplayerClient; }
  AudioScene* GetAudioScene() const { return m_audioScene; }
  NarrationPlayer* GetNarrationPlayer() const { return m_narrationPlayer; }
  StateSync::WorldState* GetWorldState() const { return m_worldState; }
  Tablet* GetTablet() const { return m_tablet; }
  ServerSecretaryRelay* GetServerSecretaryRelay() const { return m_serverSecretaryRelay; }
  Wristwatch* GetWristwatch() const { return m_wristwatch; }
  FlipMenu* GetFlipMenu() const { return m_flipMenu; }
  PresentationManager* GetPresentationManager() const { return m_presentationManager; }
  ConfettiManager* GetConfettiManager() const { return m_confettiManager; }
  AudioRecorder* GetAudioRecorder() const { return m_audioRecorder; }
  WaveWriter* GetWaveWriter() const { return m_waveWriter; }
  HUD* GetHUD() const { return m_hud; }
  DDEHandler* GetDDEHandler() const { return m_ddeHandler; }
  Podium* GetPodium() const { return m_podium; }
  ViewDataSupplier* GetViewDataSupplier() const { return m_viewDataSupplier; }
  ImageRender* GetImageRender() const { return m_imageRender; }
  ImageArc* GetImageArc() const { return m_imageArc; }
  Preview* GetPreview() const { return m_preview; }
  PresentationsDataSupplier* GetPresentationsDataSupplier() const { return m_presentationsDataSupplier; }
  NNGListener* GetNNGListener() const { return m_nngListener; }
  AvatarManager* GetAvatarManager() const { return m_avatarManager; }
  PrimativeMeshRenderer* GetInstancedMeshRenderer() const { return m_instancedMeshRenderer; }
  ConfirmationPrompt* GetConfirmationPrompt() const { return m_confirmationPrompt; }
  VoicePrompt* GetVoicePrompt() const { return m_voicePrompt; }
  MaskOctreeRasterExtractor* GetMaskOctreeExtractor() const { return m_maskOctreeExtractor; }
  S3Handler* GetS3Handler() const { return m_s3Handler; }
  EC2Handler* GetEC2Handler() const { return m_ec2Handler; }
  SSMHandler* GetSSMHandler() const { return m_ssmHandler; }
  LearningModuleState* GetLearningModuleState() const { return m_learningModuleState; }
  LearningModuleRecorderState* GetLearningModuleRecorderState() const { return m_learningModuleRecorderState; }
  CloudXRConcierge* GetCloudXRConcierge() const { return m_cloudXRConcierge; }
  std::shared_ptr<WhisperRunner> GetWhisperRunner() const { return m_whisperRunner; }
  MP4Decoder* GetMP4Decoder() const { return m_mp4Decoder; }
  QuestionLibrary* GetQuestionLibrary() const { return m_questionLibrary; }
  ExerciseLibrary* GetExerciseLibrary() const { return m_exerciseLibrary; }
  ClassroomFileSync* GetClassroomFileSync() const { return m_classroomFileSync; }
  void* GetHWND() const { return m_hwnd; }
  int GetVRamSizeGLint() const { return m_vramSizeGLint; }
  int GetBuildNumber() const { return m_buildNumber; }
  bool GetTorchMode() const { return m_torchMode; }

  // Projects. Core owns both slots. The current project is the attached one
  // when it exists and its current flag is set, else the main project as a
  // voxel project (null when there is none or it is of another kind); the
  // previous one is the other of the two (the same one without an attached
  // project).
  bool HasAttachedProject() const { return m_attachedProject != nullptr; }
  VoxelProject* GetCurrentProject() const;
  VoxelProject* GetPreviousProject() const;
  // The current project is not the attached one, and an attached project
  // is bound to it.
  bool HasBoundProject() const;
  // Destroys both projects, then installs this one as the main project.
  // Installing the project that is already the main one keeps it.
  void SetProject(BaseProject* project);
  // How many projects SetProject has installed so far: a new count is a new
  // main project, however it was opened (the address of a closed project
  // can come back for the next one).
  unsigned GetProjectInstalls() const { return m_projectInstalls; }
  // Replaces only the attached project; the one already attached stays.
  void SetAttachedProject(VoxelProject* project);
  // Back to the main project current and the attached one bound: rewrites
  // the projects' flags, not Core.
  void ResetProjectSelection() const;
  void CloseProjects();

  // Installs a preview without destroying the one before and without taking
  // it over: the podium destroys whichever of its own and Core's recorder
  // preview is not installed when it goes; Core destroys the installed one.
  void SetPreview(Preview* preview) { m_preview = preview; }
  void InjectHWND(void* hwnd) { m_hwnd = hwnd; }
  void SetBuildNumber(int buildNumber) { m_buildNumber = buildNumber; }
  void SetVRamSizeGLint(int name) { m_vramSizeGLint = name; }
  void SetTorchMode(bool torchMode) { m_torchMode = torchMode; }
  // The host's callback; not owned.
  void SetCloseVoxmiraFromLayoutManagerCallback(CSharpCallback* callback) { m_closeCallback = callback; }
  // Lets the host close the application from its layout manager; nothing
  // without a callback.
  void CloseVoxmiraFromLayoutManager();
  bool HasCloseVoxmiraFromLayoutManagerCallback() const { return m_closeCallback != nullptr; }

  // Reads "fonts/fonts.xml" (top-level "typefaces" and "styles"): the
  // typefaces go to TextEngine::Init, the styles to TextEngine::AddFontStyle.
  // A missing file, one that does not parse or one without "typefaces" is
  // logged with its reason and leaves the text engine as it was. Needs a
  // current GL context (the text engine makes its glyph atlas).
  void LoadFontStyles();

  // The glGetIntegerv enumerant of the free-video-memory query that this
  // context offers: NVIDIA's when it has it, else ATI's. Contexts with
  // neither (Mesa's software renderer among them) reject both; see
  // HasVRamQuery. Needs a current context.
  static int QueryVRamSizeGLint();
  // Whether the context offers either query at all. Needs a current context.
  static bool HasVRamQuery();

 private:
  // Gives tests of the streaming and device code a Core with the session
  // managers and no window.
  friend class TestSupport::SessionCore;

  void LoadLibraries(bool withCardManager);
  void BuildManagers(const glm::ivec2& dpi);

  VF::EventManager* m_eventManager = nullptr;
  InputManager* m_inputManager = nullptr;
  GeometryRenderer* m_geometryRenderer = nullptr;
  UserGeometrySync* m_userGeometrySync = nullptr;
  VirtualDisplay* m_virtualDisplay = nullptr;
  VirtualDisplay* m_narratorVirtualDisplay = nullptr;
  ObjectScene* m_objectScene = nullptr;
  MenuStateMachine* m_menuStateMachine = nullptr;
  MaterialFactory* m_materialFactory = nullptr;
  VF::VRWorldTransform* m_vrWorldTransform = nullptr;
  RoomManager* m_room = nullptr;
  DataRoostRelay* m_dataRoostRelay = nullptr;
  UserAuthenticator* m_userAuthenticator = nullptr;
  LabelTextureFactory* m_labelTextureFactory = nullptr;
  BaseProject* m_project = nullptr;
  unsigned m_projectInstalls = 0;
  VoxelProject* m_attachedProject = nullptr;
  VoiceCmd::VoiceCommandManager* m_voiceCommandManager = nullptr;
  VolumeLibrary* m_volumeLibrary = nullptr;
  SupplementalLibrary* m_supplementalLibrary = nullptr;
  NarrationLibrary* m_narrationLibrary = nullptr;
  PresentationLibrary* m_presentationLibrary = nullptr;
  PythonScriptLibrary* m_pythonScriptLibrary = nullptr;
  TeleprompterScriptLibrary* m_teleprompterScriptLibrary = nullptr;
  ShaderSettingLibrary* m_shaderSettingLibrary = nullptr;
  SupplementalFileManager* m_supplementalFileManager = nullptr;
  CardManager* m_cardManager = nullptr;
  VF::Camera* m_camera = nullptr;
  KeyFrameManager* m_keyFrameManager = nullptr;
  VRSelector* m_vrSelector = nullptr;
  MonitorLaser* m_monitorLaser = nullptr;
  ScreenSaver* m_screenSaver = nullptr;
  CaptureManager* m_captureManager = nullptr;
  DroneCamera* m_droneCamera = nullptr;
  Teleprompter* m_teleprompter = nullptr;
  MultiplayerServer* m_localServer = nullptr;
  MultiplayerClient* m_multiplayerClient = nullptr;
  AudioScene* m_audioScene = nullptr;
  NarrationPlayer* m_narrationPlayer = nullptr;
  StateSync::WorldState* m_worldState = nullptr;
  Tablet* m_tablet = nullptr;
  ServerSecretaryRelay* m_serverSecretaryRelay = nullptr;
  Wristwatch* m_wristwatch = nullptr;
  FlipMenu* m_flipMenu = nullptr;
  PresentationManager* m_presentationManager = nullptr;
  ConfettiManager* m_confettiManager = nullptr;
  AudioRecorder* m_audioRecorder = nullptr;
  WaveWriter* m_waveWriter = nullptr;
  HUD* m_hud = nullptr;
  DDEHandler* m_ddeHandler = nullptr;
  Podium* m_podium = nullptr;
  ViewDataSupplier* m_viewDataSupplier = nullptr;
  ImageRender* m_imageRender = nullptr;
  ImageArc* m_imageArc = nullptr;
  Preview* m_preview = nullptr;
  PresentationsDataSupplier* m_presentationsDataSupplier = nullptr;
  NNGListener* m_nngListener = nullptr;
  AvatarManager* m_avatarManager = nullptr;
  PrimativeMeshRenderer* m_instancedMeshRenderer = nullptr;
  ConfirmationPrompt* m_confirmationPrompt = nullptr;
  VoicePrompt* m_voicePrompt = nullptr;
  MaskOctreeRasterExtractor* m_maskOctreeExtractor = nullptr;
  S3Handler* m_s3Handler = nullptr;
  EC2Handler* m_ec2Handler = nullptr;
  SSMHandler* m_ssmHandler = nullptr;
  LearningModuleState* m_learningModuleState = nullptr;
  LearningModuleRecorderState* m_learningModuleRecorderState = nullptr;
  CloudXRConcierge* m_cloudXRConcierge = nullptr;
  CSharpCallback* m_closeCallback = nullptr;
  std::shared_ptr<WhisperRunner> m_whisperRunner;
  MP4Decoder* m_mp4Decoder = nullptr;
  QuestionLibrary* m_questionLibrary = nullptr;
  ExerciseLibrary* m_exerciseLibrary = nullptr;
  ClassroomFileSync* m_classroomFileSync = nullptr;
  void* m_hwnd = nullptr;
  int m_vramSizeGLint = 0;
  int m_buildNumber = 0;
  bool m_torchMode = false;
};
