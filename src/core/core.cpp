/*
 * Builds, runs and tears down the object that owns the program's libraries, managers and open
 * projects. Construction registers the room's hosts, loads the libraries and, for a full build,
 * creates the managers in dependency order, since several are handed pointers to earlier ones. The
 * destructor follows its own explicit order and copes with a Core that got no further than its
 * libraries, because the drop helpers accept null slots. Between the two, a main and an attached
 * project share two owning slots, and flags on the projects decide which one counts as current.
 * Most construction and destruction steps add a line to the shell trace, so moving a step can also
 * change that record.
 */
#include "core/core.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/commandserver.h"
#include "core/corehosts.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"
#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "audio/wavewriter.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "avatarmanager/avatarmanager.h"
#include "classroomsync/classroomfilesync.h"
#include "cloudxr/cloudxrconcierge.h"
#include "dataroost/dataroostrelay.h"
#include "aws/ec2handler.h"
#include "online/presentationsdatasupplier.h"
#include "aws/s3handler.h"
#include "multiplayer/serversecretaryrelay.h"
#include "aws/ssmhandler.h"
#include "online/userauthenticator.h"
#include "online/viewdatasupplier.h"
#include "confetti/confettimanager.h"
#include "cards/cardmanager.h"
#include "datalibraries/exerciselibrary.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/notebookimporter.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/questionlibrary.h"
#include "datalibraries/shadersettinglibrary.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "misc/coretrace.h"
#include "csharp/csharpcallback.h"
#include "dde/ddehandler.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "materialmanager/materialfactory.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerserver.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "presentations/presentationmanager.h"
#include "presentations/supplementaryfilepreview.h"
#include "vrwidgets/teleprompter.h"
#include "podium/podium.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "projects/baseproject.h"
#include "core/corevoxelhost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "geometryrenderer/usergeometrysync.h"
#include "vfframework/vffilesystem/resourcexml.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "video/mp4decoder.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/flipmenu.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/wristwatch.h"

namespace {
constexpr int k_nvxFreeMemoryKB = 0x9049;  // GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
// A query with this name writes four integers, the first being the total free memory in kilobytes,
// while the NVX name writes one. A caller that may receive either name needs room for four.
constexpr int k_atiTextureFreeMemory = 0x87FC;  // TEXTURE_FREE_MEMORY_ATI

const char* const k_fontFile = "fonts/fonts.xml";

// The file names of a typeface's slots, in the engine's slot order.
const char* const k_slotElements[4] = {"styleNone", "styleBold", "styleItalic", "styleBoldItalic"};

// Every bit but the top one: the input manager hears every event of its
// three kinds.
constexpr std::uint64_t k_inputMask = 0x7FFFFFFFFFFFFFFFull;

const char* const k_handleLayer = "Default";

// The managers that keep no record of their own are recorded here, under the
// same names, so that the record shows the whole order.
template <typename T, typename... Args>
T* MakeRecorded(const char* name, Args&&... arguments) {
  // The name is added once the constructor has returned, so trace lines written by the constructor
  // itself come before it.
  T* object = new T(std::forward<Args>(arguments)...);
  ShellTrace::Add(name);
  return object;
}

template <typename T>
void DropRecorded(T*& object, const char* name) {
  // A slot that was never filled leaves no "~" line, so a Core that built only its libraries does
  // not record the end of managers it never had.
  if (object == nullptr) return;
  delete object;
  object = nullptr;
  ShellTrace::Add(std::string("~") + name);
}

// Takes the slot by reference so that it ends up null, which makes a second drop harmless.
// Deleting null does nothing, so no test is needed. T must be a complete type here or its
// destructor would not run properly, which is why the managers' full headers are included above.
template <typename T>
void Drop(T*& object) {
  delete object;
  object = nullptr;
}

template <typename T>
T* MakeLibrary() {
  T* library = new T();
  library->ReloadLibrary();
  return library;
}

// A real library is recorded here, as the other real managers are, and a
// library file that throws while loading never ends the constructor: the
// library stays as the failed load left it.
template <typename T>
T* MakeRecordedLibrary(const char* name) {
  T* library = MakeRecorded<T>(name);
  try {
    library->ReloadLibrary();
  } catch (const std::exception& error) {
    // An exception may carry an empty message; the fallback text keeps the log line readable.
    Print(2, "The %s could not be loaded: %s", name, *error.what() != '\0' ? error.what() : "an unnamed error");
  }
  // Added after a failed load too, so this line shows that a load was attempted, not that it
  // succeeded. A library thus gives, for example, "VolumeLibrary" and then
  // "VolumeLibrary::ReloadLibrary".
  ShellTrace::Add(std::string(name) + "::ReloadLibrary");
  return library;
}

// A display with its own grab handle, registered in the scene's "Default"
// layer.
VirtualDisplay* MakeVirtualDisplay(Core* core, MaterialFactory* materials, ObjectScene* scene,
                                   const glm::ivec2& dpi) {
  auto* display = new VirtualDisplay();
  display->Init(core, materials, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f, dpi);
  auto handle = std::make_shared<InteractivePoint>();
  ShellTrace::Add("InteractivePoint");
  // The scene gets the handle before the display does, because the std::move below may leave this
  // local pointer empty.
  scene->AddObject(handle, k_handleLayer);
  ShellTrace::Add(std::string("ObjectScene::AddObject(") + k_handleLayer + ")");
  display->SetHandleObject(std::move(handle));
  return display;
}

}  // namespace

// The small form: hosts, libraries and a card manager, with no fonts, no other managers and no
// conversion of questions into exercises. The destructor later runs over the unfilled slots, so
// every pointer member has to start out null.
Core::Core() {
  VoxelHost::Register(this, std::make_unique<CoreVoxelHost>(this));
  RegisterRoomHosts(this);
  LoadLibraries(/*withCardManager=*/true);
}

// Without fullInit this stops after the libraries and the question conversion, and such a Core has
// neither fonts nor a card manager. The hosts are registered first because code run by the later
// steps may look this room up.
Core::Core(const glm::ivec2& dpi, bool fullInit, bool torchMode) : m_torchMode(torchMode) {
  // The voxel layer finds this room through its host from the first
  // manager on (the speech runner asks for the Python model features).
  VoxelHost::Register(this, std::make_unique<CoreVoxelHost>(this));
  RegisterRoomHosts(this);
  // The fonts come before anything that may draw text.
  if (fullInit) LoadFontStyles();
  // The card manager is left out here because BuildManagers makes it later, after the VR selector.
  // Passing true would make two in a full build, and the first would be lost when its slot is
  // overwritten.
  LoadLibraries(/*withCardManager=*/false);
  // Must follow LoadLibraries, since it reads one loaded library and adds to another. An empty
  // question library skips both the conversion and its trace line; three entries give
  // "ExerciseLibrary::ConvertFromQuestionLibrary(3)".
  if (!m_questionLibrary->GetEntries().empty()) {
    m_exerciseLibrary->ConvertFromQuestionLibrary(m_questionLibrary->GetEntries());
    ShellTrace::AddFormat("ExerciseLibrary::ConvertFromQuestionLibrary(%zu)", m_questionLibrary->GetEntries().size());
  }
  if (!fullInit) return;
  BuildManagers(dpi);
}

void Core::LoadLibraries(bool withCardManager) {
  m_volumeLibrary = MakeRecordedLibrary<VolumeLibrary>("VolumeLibrary");
  m_supplementalLibrary = MakeRecordedLibrary<SupplementalLibrary>("SupplementalLibrary");
  m_narrationLibrary = MakeRecordedLibrary<NarrationLibrary>("NarrationLibrary");
  m_presentationLibrary = MakeRecordedLibrary<PresentationLibrary>("PresentationLibrary");
  m_pythonScriptLibrary = MakeRecordedLibrary<PythonScriptLibrary>("PythonScriptLibrary");
  m_teleprompterScriptLibrary = MakeRecordedLibrary<TeleprompterScriptLibrary>("TeleprompterScriptLibrary");
  m_shaderSettingLibrary = MakeRecordedLibrary<ShaderSettingLibrary>("ShaderSettingLibrary");
  if (withCardManager) m_cardManager = new CardManager(this);
  m_exerciseLibrary = MakeRecordedLibrary<ExerciseLibrary>("ExerciseLibrary");
  m_questionLibrary = MakeRecordedLibrary<QuestionLibrary>("QuestionLibrary");
}

// The order of the lines is the dependency order. A slot passed as an argument is read at that
// moment, so moving a manager above one it is given would hand over a pointer that is not filled
// yet. A manager that takes only the Core can likewise reach just the slots filled above it while
// its constructor runs.
void Core::BuildManagers(const glm::ivec2& dpi) {
  // Imports an older notebook database into the libraries, if there is one;
  // nothing of it is kept.
  delete new NotebookImporter();

  m_eventManager = MakeRecorded<VF::EventManager>("EventManager");
  m_geometryRenderer = MakeRecorded<GeometryRenderer>("GeometryRenderer", 0);
  m_geometryRenderer->LoadShaders();
  ShellTrace::Add("GeometryRenderer::LoadShaders");
  m_userGeometrySync = new UserGeometrySync(this);

  m_inputManager = MakeRecorded<InputManager>("InputManager");
  // Each event kind needs its own subscription. Both the event manager and the input manager must
  // exist by now, and the trace line after each call records the mask in hexadecimal.
  m_eventManager->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(m_inputManager, k_inputMask);
  ShellTrace::AddFormat("EventManager::Subscribe(MouseButton,0x%llX)", static_cast<unsigned long long>(k_inputMask));
  m_eventManager->Subscribe<VF::BasicEvents::OnKeyEvent>(m_inputManager, k_inputMask);
  ShellTrace::AddFormat("EventManager::Subscribe(Key,0x%llX)", static_cast<unsigned long long>(k_inputMask));
  m_eventManager->Subscribe<VF::BasicEvents::OnScrollEvent>(m_inputManager, k_inputMask);
  ShellTrace::AddFormat("EventManager::Subscribe(Scroll,0x%llX)", static_cast<unsigned long long>(k_inputMask));

  m_materialFactory = MakeRecorded<MaterialFactory>("MaterialFactory");
  m_materialFactory->LoadMaterialList();
  ShellTrace::Add("MaterialFactory::LoadMaterialList");
  m_objectScene = MakeRecorded<ObjectScene>("ObjectScene");

  // Both displays need the material factory and the scene made just above. They share the scene
  // but each gets its own handle, so the trace shows the handle's two lines twice.
  m_virtualDisplay = MakeVirtualDisplay(this, m_materialFactory, m_objectScene, dpi);
  m_narratorVirtualDisplay = MakeVirtualDisplay(this, m_materialFactory, m_objectScene, dpi);

  m_tablet = MakeRecorded<Tablet>("Tablet", this);
  m_tablet->Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
  m_wristwatch = new Wristwatch(this);
  m_wristwatch->Init();
  m_audioRecorder = new AudioRecorder();
  m_waveWriter = new WaveWriter();

  // The main display goes in through the constructor, the narrator's display and the Core through
  // calls, so both displays have to be built first.
  m_menuStateMachine = new MenuStateMachine(m_virtualDisplay);
  m_menuStateMachine->SetNarratorVirtualDisplay(m_narratorVirtualDisplay);
  m_menuStateMachine->InjectCore(this);

  m_room = MakeRecorded<RoomManager>("RoomManager");
  m_room->Init(this);
  ShellTrace::Add("RoomManager::Init");
  m_userAuthenticator = new UserAuthenticator();
  m_dataRoostRelay = new DataRoostRelay();
  // Links the relay to the room and the authenticator, so it can only come after both have been
  // made.
  m_dataRoostRelay->SetRoomManager(m_room, m_userAuthenticator);
  m_vrWorldTransform = MakeRecorded<VF::VRWorldTransform>("VRWorldTransform");
  m_labelTextureFactory = new LabelTextureFactory();
  m_labelTextureFactory->Init();
  m_voiceCommandManager = new VoiceCmd::VoiceCommandManager(this);
  m_voiceCommandManager->RegisterHandlers();
  m_camera = MakeRecorded<VF::Camera>("Camera");

  m_keyFrameManager = new KeyFrameManager(this);
  m_vrSelector = MakeRecorded<VRSelector>("VRSelector", this);
  m_cardManager = new CardManager(this);
  m_monitorLaser = new MonitorLaser(this);
  m_screenSaver = new ScreenSaver(this);
  m_captureManager = new CaptureManager(this);
  m_imageRender = new ImageRender(this);
  m_avatarManager = new AvatarManager(this);
  m_droneCamera = new DroneCamera(this);
  m_teleprompter = new Teleprompter(this);
  m_teleprompter->Init();
  m_audioScene = new AudioScene(this);
  m_narrationPlayer = MakeRecorded<NarrationPlayer>("NarrationPlayer", this);

  m_localServer = new MultiplayerServer();
  m_worldState = new StateSync::WorldState();
  // The state is reset before the multiplayer client receives it, so the client starts from a
  // cleared world.
  m_worldState->Reset();
  m_multiplayerClient = MakeRecorded<MultiplayerClient>("MultiplayerClient", m_worldState);
  m_multiplayerClient->SetNarrationPlayer(m_narrationPlayer);

  m_supplementalFileManager = new SupplementalFileManager(this);
  m_presentationManager = new PresentationManager(this);
  m_confettiManager = new ConfettiManager(this);
  m_serverSecretaryRelay = new ServerSecretaryRelay(m_userAuthenticator);
  m_hud = new HUD(this);
  m_hud->Init(glm::ivec2(1920, 1080), glm::ivec2(50, 50));
  m_ddeHandler = new DDEHandler(this);
  m_viewDataSupplier = new ViewDataSupplier();
  m_presentationsDataSupplier = new PresentationsDataSupplier();
  // Null when the shell has named no way to make a server. That is a normal state, as in a menu
  // test, and the matching Stop and Destroy calls accept null.
  m_nngListener = CommandServer::Make(this);
  m_imageArc = new ImageArc(this);

  // The podium keeps the preview installed now as the recorder one.
  m_preview = new SupplementaryFilePreview(this);
  m_preview->Reload(this);
  m_podium = new Podium(this);

  m_instancedMeshRenderer = new PrimativeMeshRenderer(this);
  m_confirmationPrompt = new ConfirmationPrompt(this);
  m_voicePrompt = new VoicePrompt(this);
  m_flipMenu = new FlipMenu(this);
  m_flipMenu->Init();
  m_maskOctreeExtractor = new MaskOctreeRasterExtractor(this);
  m_s3Handler = new S3Handler(m_userAuthenticator);
  m_ec2Handler = new EC2Handler(m_userAuthenticator);
  m_ssmHandler = new SSMHandler(m_userAuthenticator);
  m_cloudXRConcierge = new CloudXRConcierge(this);
  m_mp4Decoder = new MP4Decoder(this);
  m_learningModuleState = new LearningModuleState(this);
  // Held by shared_ptr, unlike the other managers here, because its lifetime may extend past this
  // object's; the destructor stops it and then releases only its own share.
  m_whisperRunner = std::make_shared<WhisperRunner>(this);
  m_classroomFileSync = new ClassroomFileSync(this);
  m_learningModuleRecorderState = new LearningModuleRecorderState(this);
}

// The order is written out by hand and is not the reverse of construction. When adding a manager,
// place its drop by what its destructor still uses and by who still holds a pointer to it.
Core::~Core() {
  // No command may run on while the managers it reaches go: the listener
  // stops serving first and is destroyed in its place below.
  CommandServer::Stop(m_nngListener);
  // Like the listener, the concierge is silenced first and destroyed much later. The test is
  // needed because a Core without managers has none.
  if (m_cloudXRConcierge != nullptr) m_cloudXRConcierge->StopCommands();
  DropRecorded(m_volumeLibrary, "VolumeLibrary");
  // Projects go early, while the scene, the materials and the renderers are still there for their
  // destructors.
  Drop(m_project);
  Drop(m_attachedProject);
  Drop(m_labelTextureFactory);
  DropRecorded(m_room, "RoomManager");
  Drop(m_dataRoostRelay);
  Drop(m_userAuthenticator);
  // The menus were given both displays, so they go before them.
  Drop(m_menuStateMachine);
  Drop(m_virtualDisplay);
  Drop(m_narratorVirtualDisplay);
  DropRecorded(m_tablet, "Tablet");
  Drop(m_wristwatch);
  Drop(m_audioRecorder);
  Drop(m_waveWriter);
  DropRecorded(m_objectScene, "ObjectScene");
  DropRecorded(m_materialFactory, "MaterialFactory");
  DropRecorded(m_inputManager, "InputManager");
  DropRecorded(m_geometryRenderer, "GeometryRenderer");
  Drop(m_userGeometrySync);
  Drop(m_voiceCommandManager);
  DropRecorded(m_vrWorldTransform, "VRWorldTransform");

  Drop(m_cardManager);
  Drop(m_keyFrameManager);
  DropRecorded(m_vrSelector, "VRSelector");
  Drop(m_monitorLaser);
  Drop(m_screenSaver);
  Drop(m_captureManager);

  // The client was given the narration player and the world state, so it goes before both.
  DropRecorded(m_multiplayerClient, "MultiplayerClient");
  Drop(m_audioScene);
  DropRecorded(m_narrationPlayer, "NarrationPlayer");
  Drop(m_localServer);
  Drop(m_worldState);

  DropRecorded(m_supplementalLibrary, "SupplementalLibrary");
  Drop(m_supplementalFileManager);
  DropRecorded(m_narrationLibrary, "NarrationLibrary");
  Drop(m_confettiManager);
  DropRecorded(m_presentationLibrary, "PresentationLibrary");
  Drop(m_presentationManager);
  Drop(m_serverSecretaryRelay);
  Drop(m_hud);
  DropRecorded(m_pythonScriptLibrary, "PythonScriptLibrary");
  DropRecorded(m_teleprompterScriptLibrary, "TeleprompterScriptLibrary");
  DropRecorded(m_shaderSettingLibrary, "ShaderSettingLibrary");
  Drop(m_teleprompter);
  Drop(m_ddeHandler);
  // The podium destroys whichever of the two previews is not installed.
  Drop(m_podium);
  Drop(m_preview);
  Drop(m_viewDataSupplier);
  Drop(m_imageRender);
  Drop(m_imageArc);
  Drop(m_presentationsDataSupplier);
  Drop(m_avatarManager);
  Drop(m_droneCamera);
  // Destroy takes the pointer by value and cannot clear the slot as Drop does, hence the
  // assignment that follows.
  CommandServer::Destroy(m_nngListener);
  m_nngListener = nullptr;
  Drop(m_flipMenu);
  Drop(m_instancedMeshRenderer);
  Drop(m_confirmationPrompt);
  Drop(m_maskOctreeExtractor);
  Drop(m_s3Handler);
  Drop(m_ec2Handler);
  Drop(m_ssmHandler);
  Drop(m_cloudXRConcierge);

  // The runner's background task ends on this flag; other holders of the
  // runner may keep it alive beyond Core.
  if (m_whisperRunner) m_whisperRunner->Stop();
  Drop(m_voicePrompt);
  Drop(m_mp4Decoder);
  // Outlives the input manager, which was subscribed to it.
  DropRecorded(m_eventManager, "EventManager");
  // Gives up this object's share only; the runner is destroyed here if nobody else holds one.
  m_whisperRunner.reset();

  DropRecorded(m_camera, "Camera");
  Drop(m_classroomFileSync);
  Drop(m_learningModuleState);
  Drop(m_learningModuleRecorderState);
  DropRecorded(m_exerciseLibrary, "ExerciseLibrary");
  DropRecorded(m_questionLibrary, "QuestionLibrary");
  // Last: the projects and managers dropped above may still ask the room.
  VoxelHost::Unregister(this);
  UnregisterRoomHosts(this);
}

VF::IMaterialFactory* Core::GetMaterialFactory() const { return m_materialFactory; }

// The attached project wins only while its own flag says it is current; otherwise the main one is
// returned without looking at its flag. The result can be null, so callers must test it as
// HasBoundProject does.
VoxelProject* Core::GetCurrentProject() const {
  if (m_attachedProject != nullptr && m_attachedProject->GetIsCurrent()) return m_attachedProject;
  return BaseProject::ToVoxelProject(m_project);
}

// Gives the other project of the pair. With main M and attached A, it returns A while M is current
// and M while A is current. With nothing attached it returns the same project as
// GetCurrentProject.
VoxelProject* Core::GetPreviousProject() const {
  if (m_attachedProject != nullptr && !m_attachedProject->GetIsCurrent()) return m_attachedProject;
  return BaseProject::ToVoxelProject(m_project);
}

bool Core::HasBoundProject() const {
  const VoxelProject* current = GetCurrentProject();
  // True only while the main project is the current one and a bound attached project waits beside
  // it. The null test on the current project must come first, since the next term calls into it.
  return current != nullptr && !current->GetIsAttached() && m_attachedProject != nullptr &&
         m_attachedProject->GetIsBound();
}

// Takes ownership of the project and destroys whatever else is in either slot. With main M and
// attached A, installing a new N destroys both, installing A destroys M and keeps A as main, and
// installing M again changes nothing. Null empties both slots.
void Core::SetProject(BaseProject* project) {
  // Reinstalling the main project must not destroy it under the caller.
  if (project != nullptr && project == m_project) return;
  if (project != nullptr && project == static_cast<BaseProject*>(m_attachedProject)) {
    // The attached project moves into the main slot: it is not destroyed.
    m_attachedProject = nullptr;
  }
  Drop(m_project);
  Drop(m_attachedProject);
  m_project = project;
  // Counts installs, including an attached project moving into the main slot. Clearing with null
  // or reinstalling the same project leaves the number alone.
  if (project != nullptr) ++m_projectInstalls;
}

// Takes ownership and destroys the project attached before; null just detaches and destroys.
void Core::SetAttachedProject(VoxelProject* project) {
  // Without this return, the drop below would destroy the very object that is then stored. It also
  // covers null when nothing is attached.
  if (project == m_attachedProject) return;
  if (project != nullptr && static_cast<BaseProject*>(project) == m_project) {
    // One object in both slots would be destroyed twice.
    Print(1, "Core::SetAttachedProject: the main project cannot also be the attached one; left as it was");
    return;
  }
  Drop(m_attachedProject);
  m_attachedProject = project;
}

// Makes the main project current and leaves the attached one bound behind it. It is const because
// the slots stay as they are; only flags on the projects change.
void Core::ResetProjectSelection() const {
  if (m_attachedProject != nullptr) {
    m_attachedProject->SetIsBound(true);
    // GetCurrentProject asks the attached project first, so this flag has to be cleared for the
    // main project to be chosen.
    m_attachedProject->SetIsCurrent(false);
    m_attachedProject->SetMoveMeshOnly(false);
  }
  if (m_project != nullptr) {
    // The main project need not be a voxel project, and then it has no current flag to set; the
    // move flag below applies to either kind.
    if (VoxelProject* voxels = BaseProject::ToVoxelProject(m_project)) voxels->SetIsCurrent(true);
    m_project->SetMoveMeshOnly(false);
  }
}

// Leaves the same state as SetProject with null, and the install count is not touched.
void Core::CloseProjects() {
  Drop(m_project);
  Drop(m_attachedProject);
}

// Closes nothing itself: the request goes to the registered callback, and without one the call
// does nothing.
void Core::CloseVoxmiraFromLayoutManager() {
  if (m_closeCallback != nullptr) m_closeCallback->PerformVoidCallback();
}

void Core::LoadFontStyles() {
  ShellTrace::Add("Core::LoadFontStyles");
  Print(0, "Reading Font File: %s", k_fontFile);
  pugi::xml_document document;
  const VF::ResourceXml read = VF::LoadResourceXml(k_fontFile, document);
  // Returns before the text engine is touched, so neither Init nor any style is applied.
  if (read == VF::ResourceXml::Missing) return;
  // A file cut short parses into a part of itself: its typefaces are not
  // handed on, as when it has none.
  const pugi::xml_node typefaces = read == VF::ResourceXml::Loaded ? document.child("typefaces") : pugi::xml_node();
  if (!typefaces) {
    Print(2, "No root node in document!");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  std::vector<TypefaceEntry> entries;
  for (const pugi::xml_node& typeface : typefaces.children("typeface")) {
    TypefaceEntry entry;
    for (int slot = 0; slot < 4; ++slot) {
      const pugi::xml_node element = typeface.child(k_slotElements[slot]);
      // An absent element leaves its slot as the entry was made, while a present one is taken
      // relative to the fonts folder. A value of "a.ttf" under styleBold, for example, puts
      // "fonts/a.ttf" in slot 1.
      if (element) entry.files[slot] = std::string("fonts/") + element.attribute("value").value();
    }
    // Added even when no slot was filled, so an entry's position still matches its typeface's
    // position in the document.
    entries.push_back(std::move(entry));
  }
  TextEngine& engine = TextEngine::GetInstance();
  // The typefaces are handed over before the styles are added.
  engine.Init(entries);
  // The styles are read from a second top-level element beside the typefaces, not from inside it.
  // If it is missing, pugixml yields an empty range and no style is added.
  for (const pugi::xml_node& style : document.child("styles").children("style")) {
    // A missing height, stroke or shadow reads as 0, pugixml's default for as_int.
    engine.AddFontStyle(style.attribute("name").value(), style.child("height").attribute("value").as_int(),
                        style.child("stroke").attribute("value").as_int(),
                        style.child("shadow").attribute("value").as_int());
  }
}

// Returns the name to pass to an OpenGL integer query, not an amount of memory. The ATI name is
// also the answer when neither extension is present, so HasVRamQuery should be asked first; OpenGL
// rejects a name it does not know.
int Core::QueryVRamSizeGLint() {
  return CheckExtension("GL_NVX_gpu_memory_info") ? k_nvxFreeMemoryKB : k_atiTextureFreeMemory;
}

bool Core::HasVRamQuery() { return CheckExtension("GL_NVX_gpu_memory_info") || CheckExtension("GL_ATI_meminfo"); }
