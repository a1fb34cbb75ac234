#include "vfframework/vfvr/desktopvr.h"
#include "vxapplication/vxapplication.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <memory>
#include <stdexcept>

#include <glm/vec3.hpp>

#include "aboutjsonparser.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "dde/ddehandler.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "keyframes/keyframemanager.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "vrwidgets/vrselector.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "misc/coretrace.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "platform/username.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "pythonengine/pythonengine.h"
#include "vxapplication/pythonconsolewindows.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "tutorial/tutorial.h"
#include "vxapplication/applicationstartup.h"
#include "vxapplication/debugtextoverlay.h"
#include "inputmanager/inputmanager.h"
#include "usagereporter/usagereporter.h"
#include "online/versionchecker.h"
#include "online/webservice.h"

namespace {

// The defaults of the web service, with the authorities that HTTPS peers are
// checked against ("httpsCaFile"; empty: the system's store) and the bound
// of a reply's body kept in memory ("httpMemoryBodyLimitMiB").
WebUtils::ConnectionSettings WebConnectionSettings() {
  WebUtils::ConnectionSettings settings;
  settings.m_caFile = ConfigManager::GetStringVariable("httpsCaFile");
  const int limitMiB = ConfigManager::GetIntVariable("httpMemoryBodyLimitMiB");
  if (limitMiB > 0) {
    settings.m_memoryBodyLimit = static_cast<std::uint64_t>(limitMiB) << 20;
  } else {
    Print(1, "The setting \"httpMemoryBodyLimitMiB\" (%d) is not a size: replies in memory keep the bound of %llu MiB",
          limitMiB, static_cast<unsigned long long>(WebUtils::ConnectionSettings::k_defaultMemoryBodyLimit >> 20));
    PrintFunc("File:%s\nline:%d\n", "vxapplication", __LINE__);
  }
  return settings;
}


constexpr int k_atiTextureFreeMemory = 0x87FC;  // TEXTURE_FREE_MEMORY_ATI
constexpr int k_toggleRoomKey = 27;              // N
constexpr int k_releaseKind = 2;
constexpr int k_awsLogLevel = 4;

// The user's code page for path conversions, without the rest of the
// user's locale: a named global locale would also switch the C library's
// number formatting, and the configuration and scene files would then be
// written with decimal commas.
void InstallUserLocaleForPaths() {
  try {
    const std::locale user("");
    std::locale::global(std::locale(std::locale::classic(), user, std::locale::ctype));
  } catch (const std::runtime_error& error) {
    Print(1, "The user's locale cannot be used (%s); paths keep the classic conversion", error.what());
  }
}

// Even light from everywhere until a room sets its own: a white sun and a
// sky at half its strength. A name that the material list lacks is skipped.
void SetGlobalLighting() {
  struct GlobalValue {
    const char* name;
    glm::vec3 value;
  };
  constexpr GlobalValue k_lighting[] = {
      {"u_sunDirection", {1.0f, 1.0f, 1.0f}},
      {"u_sunLuminance", {1.0f, 1.0f, 1.0f}},
      {"u_skyLuminance", {0.5f, 0.5f, 0.5f}},
  };
  VF::MaterialLibrary& library = VF::MaterialLibrary::GetInstance();
  for (const GlobalValue& global : k_lighting) {
    if (VF::Parameter* parameter = library.FindGlobal(global.name)) {
      parameter->SetVec3(library.GetGlobalValues(), global.value);
    }
  }
}

template <typename Listener>
void SubscribeDesktopListener(VF::EventManager* events, Listener* listener) {
  const std::uint64_t mask = VF::EventManager::k_allChannels;
  events->Subscribe<VF::BasicEvents::OnKeyEvent>(listener, mask);
  events->Subscribe<VF::BasicEvents::OnMouseMoveEvent>(listener, mask);
  events->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(listener, mask);
}

// Releases a framebuffer's GL objects and leaves it empty, as constructed.
void ResetFramebuffer(VF::FBO& framebuffer) {
  std::destroy_at(&framebuffer);
  std::construct_at(&framebuffer);
}

// The process-wide value of Update's tracking-origin step.
int g_lastTrackingOrigin = 1;

}  // namespace

vxApplication::vxApplication() : m_multisampledCaptureFbo(), m_captureFbo(), m_postProcessingFbo() {
  m_awsOptions.allocationTag = "aws_sdk_";
}

vxApplication::~vxApplication() {
  // A host that never called Init leaves nothing to free: no warning then;
  // a lent Core stays with its owner.
  if (m_ownsCore) Free();
  m_postProcessing.Clear();
}

void vxApplication::SetCore(Core* core) {
  if (m_ownsCore) {
    Print(1, "vxApplication::SetCore() was called while the application's own Core lives; ignored");
    PrintFunc("File:%s\nline:%d\n", "vxapplication", __LINE__);
    return;
  }
  m_core = core;
}

int vxApplication::GetLastTrackingOrigin() { return g_lastTrackingOrigin; }
void vxApplication::SetLastTrackingOrigin(int origin) { g_lastTrackingOrigin = origin; }

int vxApplication::Init() {
  // A second Init would build a second Core and every object over the
  // first ones.
  if (m_core != nullptr) {
    Print(2, "vxApplication::Init() was called on an initialised application; Free it first");
    PrintFunc("File:%s\nline:%d\n", "vxapplication", __LINE__);
    return 0;
  }
  ConfigManager::Init();
  InstallUserLocaleForPaths();
  // Without a window of its own the application has no GL context of its
  // own: building a program or setting clear values would call into none.
  if (m_hasGlfw) {
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  WebUtils::Service::GetInstance().Init(3, WebConnectionSettings());
  InitThreads();
  // Long scripts hide the application's windows while they run.
  SetPythonConsoleHandler(&PythonConsoleWindows::Instance());

  m_core = new Core(m_dpi, m_hasGlfw, m_torchMode);
  m_ownsCore = true;
  // Without a context of its own there is no extension list to read.
  m_core->SetVRamSizeGLint(m_hasGlfw ? Core::QueryVRamSizeGLint() : k_atiTextureFreeMemory);

  m_aboutJSONParser = new AboutJSONParser();
  m_aboutJSONParser->ParseAboutInfo();
  m_versionChecker = new VersionChecker(m_buildNumber);
  m_usageReporter = new UsageReporter(m_buildNumber);
  m_core->SetBuildNumber(ApplicationStartup::BuildNumberForCore(m_buildNumber));

  if (!m_hasGlfw) return 0;

  VF::Camera* camera = m_core->GetCamera();
  camera->SetClipPlanes(0.07f, 100.0f);
  // The world is z-up, and a new camera has no up vector at all.
  camera->SetUp({0.0f, 0.0f, 1.0f});
  camera->SetEye({0.0f, 0.0f, 1.0f});

  const int skyboxId = std::max(ConfigManager::GetIntVariable("skyboxID"), -1);
  AddIntroCameraSequence(LoadRoomNodeWithWindowsHidden(skyboxId));
  m_cameraTransformationSet = false;
  InitWithWindow(skyboxId);
  return 0;
}

VF::SceneNode* vxApplication::LoadRoomNodeWithWindowsHidden(int skyboxId) {
  // The room hides its windows while the sky box index is negative, and it
  // decides that once, when its model is first loaded.
  ConfigManager::SetIntVariable("skyboxID", -1);
  VF::SceneNode* room = m_core->GetRoom()->GetNode();
  ConfigManager::SetIntVariable("skyboxID", skyboxId);
  return room;
}

void vxApplication::AddIntroCameraSequence(VF::SceneNode* room) {
  struct IntroKeyFrame {
    const char* node;
    int timeMs;
  };
  constexpr IntroKeyFrame k_intro[] = {
      {"Camera_000", 0},    {"Camera_001", 3000},  {"Camera_002", 6000},  {"Camera_003", 6001},
      {"Camera_004", 9000}, {"Camera_005", 9001},  {"Camera_006", 15000}, {"Camera_007", 15001},
      {"Camera_008", 19000},
  };
  const auto track = m_core->GetKeyFrameManager()->GetKeyFrameTrack(0);
  if (room == nullptr || !track) return;
  for (const IntroKeyFrame& frame : k_intro) {
    VF::SceneNode* node = room->FindChild(frame.node);
    if (node == nullptr) {
      Print(1, "The room model has no node \"%s\": the intro sequence leaves it out", frame.node);
      continue;
    }
    track->AddKeyFrame(frame.timeMs, 0, node->GetWorldMatrix());
  }
}

void vxApplication::InitWithWindow(int skyboxId) {
  Tutorial::GetInstance().Init(m_core);
  m_core->GetVRWorldTransform()->SetTranslation({0.0f, -1.5f, 1.5f});
  m_startWorldTranslation = m_core->GetVRWorldTransform()->GetTranslation();
  m_startWorldAngle = m_core->GetVRWorldTransform()->GetRotation();

  VF::EventManager* events = m_core->GetEventManager();
  m_cameraController = new VF::CameraFreeFlightController(m_core->GetVRWorldTransform());
  m_cameraController->SetCamera(m_core->GetCamera());
  m_cameraController->SetSpeed(1.0f);
  SubscribeDesktopListener(events, m_cameraController);
  events->Subscribe<VF::BasicEvents::OnJoystickMoveEvent>(m_cameraController, VF::EventManager::k_allChannels);

  m_projectMouseController = new ProjectMouseController(m_core->GetCamera());
  m_projectMouseController->SetCore(m_core);
  SubscribeDesktopListener(events, m_projectMouseController);
  events->Subscribe<VF::BasicEvents::OnScrollEvent>(m_projectMouseController, VF::EventManager::k_allChannels);

  m_debugTextOverlay = new DebugTextOverlay();
  m_core->GetMenuStateMachine()->PushState<RootMenuState>();
  m_voiceCommandManager = m_core->GetVoiceCommandManager();
  SetGlobalLighting();

  m_toolchain = std::make_shared<Toolchain>(m_core);
  m_toolchain->Init();
  m_toolchain->SetUsageReporter(m_usageReporter);
  m_core->GetMenuStateMachine()->SetToolchain(m_toolchain);
  m_core->GetScreenSaver()->SetToolchain(m_toolchain);
  m_core->GetLearningModuleState()->SetToolchain(m_toolchain);
  m_core->GetLearningModuleRecorderState()->SetToolchain(m_toolchain);

  m_vrSelector = m_core->GetVRSelector();
  m_vrSelector->Init(events, m_core->GetMenuStateMachine(), m_toolchain);
  // A window embedded in a host window goes full screen through the driver.
  m_vrSelector->SetWindowDockHost(m_driver);
  events->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(m_vrSelector, VF::EventManager::k_allChannels);
  events->Subscribe<VF::BasicEvents::OnMouseMoveEvent>(m_vrSelector, VF::EventManager::k_allChannels);
  events->Subscribe<VF::BasicEvents::GUIAction>(m_vrSelector, VF::EventManager::k_allChannels);

  m_skyboxScene = new VF::Scene();
  m_skyboxScene->LoadSkybox(true, skyboxId);

  ShowRoomDisplayPicture();

  m_core->GetInputManager()->AddCallback(k_toggleRoomKey, k_releaseKind, this, [this]() { ToggleVisibleRoom(); });

  ConfigManager::SetBoolVariable("dvrStressTest", false);

  m_captureFbo.Init(1, 1, true, false, true, true);
  // The captures ask for 16 samples; a context with fewer would leave the
  // multisampled target incomplete and every capture black.
  m_multisampledCaptureFbo.SetSampleCount(DesktopVR::MultisampleCount());
  m_multisampledCaptureFbo.InitMultisample(1, 1, true, false, true, true);

  RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  DICOMReader::RegisterDecoderCodecs();

  SetAvatarNameFromLogin();
  m_core->GetAvatarManager()->AddModel(-1, "");
  DDEHandler::Init();

  m_postProcessing.Init();
  m_postProcessingFbo.Init(1, 1, true, true, true, true);

  m_awsOptions.logLevel = k_awsLogLevel;
  Aws::InitAPI(m_awsOptions);
  if (!m_vrSelector->GetAutoBindSteamVR()) setenv("AWS_EC2_METADATA_DISABLED", "true", 1);

  m_core->GetAudioScene()->SetUserGain(0, 1.0f);
}

void vxApplication::ShowRoomDisplayPicture() {
  const Raster picture = ApplicationStartup::LoadRoomDisplayPicture("VoiceCommandTVOculus.png");
  m_core->GetRoom()->DisplayRaster(ApplicationStartup::PadToThreeByTwo(picture), 1);
}

void vxApplication::SetAvatarNameFromLogin() {
  if (!ConfigManager::GetStringVariable("avatarName").empty()) return;
  ConfigManager::SetStringVariable("avatarName", Platform::GetLoginName());
}

void vxApplication::Free() {
  if (!m_ownsCore) {
    Print(1, "vxApplication::Free() was called, but vxApplication has already been freed!");
    PrintFunc("File:%s\nline:%d\n", "vxapplication", __LINE__);
    return;
  }
  RenderSchemes::Free();
  delete m_skyboxScene;
  m_skyboxScene = nullptr;
  // The controllers leave Core's event manager as they are destroyed.
  delete m_cameraController;
  m_cameraController = nullptr;
  delete m_projectMouseController;
  m_projectMouseController = nullptr;
  delete m_debugTextOverlay;
  m_debugTextOverlay = nullptr;
  delete m_aboutJSONParser;
  m_aboutJSONParser = nullptr;
  delete m_versionChecker;
  m_versionChecker = nullptr;
  delete m_usageReporter;
  m_usageReporter = nullptr;
  m_toolchain.reset();
  m_vrSelector = nullptr;
  m_voiceCommandManager = nullptr;
  delete m_core;
  m_core = nullptr;
  m_ownsCore = false;
  // The GL objects of the drawing go while their context is current: an
  // Init after a restart (a new window and context) starts from empty
  // framebuffers instead of reusing names of a context that is gone.
  m_postProcessing.Clear();
  ResetFramebuffer(m_captureFbo);
  ResetFramebuffer(m_multisampledCaptureFbo);
  ResetFramebuffer(m_postProcessingFbo);

  TextEngine::GetInstance().Free();
  VF::SceneReader::FreeCache();
  DICOMReader::CleanupDecoderCodecs();
  DDEHandler::Free();
  Aws::ShutdownAPI(m_awsOptions);
}

MultiplayerServer* vxApplication::GetLocalServer() const {
  return m_core != nullptr ? m_core->GetLocalServer() : nullptr;
}

void vxApplication::InjectHWND(void* handle) {
  m_hostWindow = handle;
  if (m_core != nullptr) m_core->InjectHWND(handle);
}
