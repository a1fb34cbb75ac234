// One frame of the application's logic: every manager of Core advances in a
// fixed order, the session's shared state is mirrored into the scene and
// back, and the room display gets this frame's status lines.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "aws/s3handler.h"
#include "multiplayer/seating.h"
#include "usagereporter/usagereporter.h"
#include "configsettings/configmanager.h"
#include "confetti/confettimanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "datalibraries/volumelibrary.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "dde/ddehandler.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/objectscene.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/octree/itransformation.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "narration/preview.h"
#include "vrwidgets/teleprompter.h"
#include "podium/podium.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "projects/baseproject.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "geometryrenderer/usergeometrysync.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "video/mp4decoder.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/tablet.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/wristwatch.h"
#include "vxapplication/roomdisplaylines.h"
#include "vxapplication/sharedtransforms.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_recording = 3;
constexpr int k_narrationRecording = 1;
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr int k_presentationPlaying = 1;
constexpr int k_userSlots = 32;
constexpr int k_standing = 0;
constexpr int k_seated = 1;
constexpr int k_raw = 2;
constexpr int k_tcpWarningMs = 5000;
constexpr float k_labelMinimumDistance = 0.5f;
constexpr const char* k_noProject = "\n";

// Lines reach the room display through its printf-style entry: a name with
// a '%' in it must stay text.
void PushLine(RoomManager* room, const std::string& line) { room->PushTextline("%s", line.c_str()); }

}  // namespace

bool vxApplication::IsPictureMoving() {
  if (m_core == nullptr) return false;
  BaseProject* project = m_core->GetProject();
  ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const VF::Camera* camera = m_core->GetCamera();
  const std::array<glm::mat4, 3> matrices{camera != nullptr ? camera->GetView() : glm::mat4(1.0f),
                                          world != nullptr ? world->GetCombinedMatrix() : glm::mat4(1.0f),
                                          transformation != nullptr ? transformation->GetMatrix() : glm::mat4(1.0f)};
  bool moving = matrices != m_lastPictureMatrices;
  m_lastPictureMatrices = matrices;
  const RoomManager* room = m_core->GetRoom();
  const float brightness = room != nullptr ? room->GetBrightness() : 0.0f;
  if (brightness != m_lastRoomBrightness) moving = true;
  m_lastRoomBrightness = brightness;
  if (world != nullptr && world->IsAnimating()) moving = true;
  if (project != nullptr && (project->GetRotateX() || project->GetRotateY() || project->GetRotateZ())) moving = true;
  if (project != nullptr && project->GetBoundingBoxFading()) moving = true;
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  if (voxels != nullptr && voxels->IsPlaying()) moving = true;
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int narrationState = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  if (narrationState == NarrationPlayer::k_playing || narrationState == NarrationPlayer::k_recording) moving = true;
  const PresentationManager* presentations = m_core->GetPresentationManager();
  if (presentations != nullptr && presentations->GetState() == k_presentationPlaying) moving = true;
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  if (keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture())) moving = true;
  // A session's peers move and change what is shown at any time.
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  if (client != nullptr && client->IsActiveState()) moving = true;
  const StateSync::WorldState* shared = m_core->GetWorldState();
  if (shared != nullptr && shared->GetReceivedUpdate()) moving = true;
  // A timed message goes by itself when its time is up: drawn until then.
  const HUD* hud = m_core->GetHUD();
  if (hud != nullptr && (hud->IsMessageVisible() || hud->IsMessageLabelVisible() || hud->IsAvatarPreviewVisible()))
    moving = true;
  return moving;
}

void vxApplication::Update(float dt) {
  // Every step below reaches a manager of the full Core.
  if (m_core == nullptr || !m_hasGlfw || m_cameraController == nullptr) return;
  // Patches a capture rendered after the last frame's end (between frames,
  // or in a frame that stopped early) would be drawn where the update may
  // no longer put them, and nothing else would reset them.
  if (m_orthogonalPatchesRendered) ResetDataSlices();

  m_usageReporter->Update(dt);

  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();

  // A project just opened, or put back, is framed before the frame's pose.
  FrameDesktopCamera();
  StepVRDevice(dt, keyFrames->GetIsCapturing());

  client->Update(dt);
  if (client->GetShowTCPWarning()) {
    m_core->GetHUD()->ShowMessage("Check Firewall (TCP)", k_tcpWarningMs);
    client->SetShowTCPWarning(false);
  }
  StepMultiplayerState();

  m_core->GetHUD()->Update(dt);
  m_core->GetConfettiManager()->Update(dt);

  const int userId = client->GetUserId();
  if (userId != m_lastUserId) {
    if (userId != -1 && narration->GetState() != k_narrationRecording) keyFrames->ResetCameraTransformation();
    m_lastUserId = userId;
  }

  m_core->GetAudioScene()->Update(dt);

  const int state = client->GetState();
  const bool capturing = keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture();
  const bool narrationPlaying = narration->GetState() == k_narrationPlaying;

  if (narrationPlaying || state == MultiplayerClient::Connected) {
    m_core->GetAudioScene()->SetListenerPosition(world->GetHeadPositionWorld());
    m_core->GetAudioScene()->SetListenerOrientation(m_core->GetCamera()->GetDirection(), {0.0f, 0.0f, 1.0f});
  }

  world->Update(dt);
  // Blocking the controller also releases its six movement keys.
  m_cameraController->SetBlocked(m_vrSelector->ShouldUseVirtualDisplay());

  Tutorial::GetInstance().Update(dt);
  m_core->GetObjectScene()->ForEachObject();
  RenderStats::GetInstance().EndFrame(dt);
  TaskManager::GetInstance()->ProcessCallbacks();

  if (!capturing) m_cameraController->Update(dt, m_frameInputFlag);

  m_core->GetVirtualDisplay()->Update(dt);
  m_core->GetTablet()->Update(dt);
  m_toolchain->UpdateWristHand();
  m_core->GetWristwatch()->Update();
  m_core->GetFlipMenu()->Update();
  m_core->GetVoicePrompt()->Update(dt);

  if (!keyFrames->GetIsCapturing()) {
    narration->Update(dt);
    m_core->GetLearningModuleState()->Update(dt);
    m_core->GetLearningModuleRecorderState()->Update(dt);
  }
  m_core->GetPresentationManager()->Update(dt);

  StateSync::WorldState* shared = m_core->GetWorldState();
  if (state == MultiplayerClient::Connected && !narrationPlaying) {
    m_core->GetMenuStateMachine()->UpdateNarrationMenuState(shared->GetNarrationMenuState());
  }
  if (shared->GetReceivedUpdate() && (!capturing || narrationPlaying)) StepSharedProjectSelection(narrationPlaying);

  m_core->GetCaptureManager()->Update(dt);
  m_core->GetPodium()->Update(dt);
  if (Preview* preview = m_core->GetPreview()) preview->Update(dt);
  m_core->GetImageArc()->Update();
  m_core->GetImageRender()->Update();
  m_core->GetAvatarManager()->Update(dt);
  keyFrames->Update(dt);

  m_projectMouseController->SetDisabled(m_core->GetProject() == nullptr || m_vrSelector->ShouldUseVirtualDisplay());
  m_projectMouseController->SetMenuOpen(m_core->GetMenuStateMachine()->IsMenuOpen());

  StepProjectsAndWelcome(dt, state);

  if (m_core->GetScreenSaver()->GetIsExhibitMode()) m_core->GetScreenSaver()->Update(dt);
  StepLocalServerLines();

  if (state == MultiplayerClient::Connected) {
    PushLine(m_core->GetRoom(), "<b>Connected to Voxmira Server:</b>");
  } else if (state == k_recording) {
    PushLine(m_core->GetRoom(), "<b>Recording...</b>");
  }

  StepTransformExchange();
  m_toolchain->Update(dt);
  if (state == MultiplayerClient::Connected) StepUserLabelsAndList();
  StepHardwareType();

  m_core->GetUserGeometrySync()->Send();
  m_core->GetUserGeometrySync()->ApplyRemote();
  m_core->GetMenuStateMachine()->OnTick(dt);
  m_core->GetDroneCamera()->Update(dt);
  m_core->GetTeleprompter()->Update(dt);
  m_vrSelector->Update(m_screenViewportSizes,
                       {72.0f / static_cast<float>(m_dpi.x), 72.0f / static_cast<float>(m_dpi.y)}, dt);
  m_core->GetRoom()->Update(dt);
  m_core->GetSupplementalFileManager()->Update(dt);
  m_core->GetMonitorLaser()->Draw();

  const std::shared_ptr<VF::VR::IDevice> device = m_vrSelector->GetVR();
  if (device) world->SetHeadPosition(device->GetHeadPosition());
  StepMirrorMode();
  StepDemoDroneFollowing();
  StepTrackingOrigin(capturing);

  if (!keyFrames->GetIsCapturing() && !narration->GetIsRestoringState()) shared->SetReceivedUpdate(false);

  m_core->GetS3Handler()->Update();
  m_core->GetDDEHandler()->CheckForPrivateServerLaunch();
  m_core->GetDDEHandler()->CheckForDataRoostLaunch();
  m_core->GetMP4Decoder()->Update(static_cast<double>(dt));
}

void vxApplication::StepVRDevice(float dt, bool capturing) {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  const bool stereo = mode == "Stereo 360" || mode == "Stereo 180";
  const bool monoPanorama = mode == "Mono 360";
  // A capture that renders the frame itself moves the head on its own.
  if (capturing && (ConfigManager::GetBoolVariable("useHighDataQuality") || stereo || monoPanorama)) return;
  const std::shared_ptr<VF::VR::IDevice> device = m_vrSelector->GetVR();
  if (!device) return;
  device->Update(dt);
  device->ProcessInput(*m_toolchain);
}

void vxApplication::StepMultiplayerState() {
  const int state = m_core->GetMultiplayerClient()->GetState();
  if (state == m_lastMultiplayerState) return;
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (m_lastMultiplayerState == MultiplayerClient::Connected) {
    m_core->GetWorldState()->SetNarrationMenuState(0);
    menus->UpdateNarrationMenuState(0);
  }
  m_lastMultiplayerState = state;
  menus->SetAreHiddenToolsDirty(true);
}

void vxApplication::StepProjectsAndWelcome(float dt, int state) {
  RoomManager* room = m_core->GetRoom();
  const bool demoMode = ConfigManager::GetBoolVariable("demoMode");
  BaseProject* project = m_core->GetProject();
  if (project == nullptr) {
    if (state == MultiplayerClient::Connected) return;
    PushLine(room, "<b>Welcome to Voxmira!</b>");
    if (demoMode) {
      PushLine(room, "<n>");
      PushLine(room, "<b><c#FF3333FF>Demo Mode</c></b>");
      PushLine(room, "<c#FF4444FF>No annotations will save.</c>");
      PushLine(room, "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>");
    }
    PushLine(room, "<n>");
    PushLine(room, "Press the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu button is the "
                   "<b>CTRL</b> button.");
    PushLine(room, "Launch VR mode at the bottom-right corner of this screen,<n>or move around with the <b>WASD</b> "
                   "or <b>Arrow</b> keys and mouse. ");
    return;
  }
  if (demoMode) {
    PushLine(room, "<b><c#FF3333FF>Demo Mode</c></b>");
    PushLine(room, "<c#FF4444FF>No annotations will save.</c>");
    PushLine(room, "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>");
    PushLine(room, "<n>");
  }
  project->Update(dt);
  if (BaseProject* attached = m_core->GetAttachedProject()) attached->Update(dt);
  m_projectMouseController->Update();
}

void vxApplication::StepSharedProjectSelection(bool narrationPlaying) {
  StateSync::WorldState* shared = m_core->GetWorldState();
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  std::string main;
  std::string attached;
  shared->GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, main);
  shared->GetStateBuffer().Get(StateSync::StateBuffer::k_attachedProjectSection, attached);

  // Presentations name projects by hash; the library gives the local name.
  PresentationManager* presentations = m_core->GetPresentationManager();
  if (presentations->GetState() == k_presentationPlaying) {
    for (const auto& item : presentations->GetCurrentPresentation().projects) {
      if (item.name == main) {
        const std::string local = library->GetProjectByHash(item.hash).name;
        if (!local.empty()) main = local;
      }
      if (item.name == attached) {
        const std::string local = library->GetProjectByHash(item.hash).name;
        if (!local.empty()) attached = local;
      }
    }
  }

  BaseProject* mainProject = m_core->GetProject();
  BaseProject* attachedProject = m_core->GetAttachedProject();
  const bool mainDiffers = mainProject != nullptr ? main != mainProject->GetProjectName() : main != k_noProject;
  const bool attachedDiffers =
      attachedProject != nullptr ? attached != attachedProject->GetProjectName() : attached != k_noProject;

  if ((!main.empty() && mainDiffers) || (!attached.empty() && attachedDiffers)) {
    const VolumeLibrary::LibraryEntry mainEntry = library->GetEntry(main);
    const VolumeLibrary::LibraryEntry attachedEntry = library->GetEntry(attached);
    const bool mainMissing = mainEntry.path.empty() && main != k_noProject;
    const bool attachedMissing = attachedEntry.path.empty() && attached != k_noProject && !attached.empty();
    if (mainMissing || attachedMissing) {
      // Placeholders stand in for projects this user does not have.
      CloseOpenedProject();
      const std::string mainPath = VF::FileSystem::GetNativePathString(
          VF::FileSystem::GetAbsolutePath("empty.vxg", VF::Location::ProgramData));
      const std::string attachedPath =
          attachedEntry.path.empty() ? std::string()
                                     : VF::FileSystem::GetNativePathString(
                                           VF::FileSystem::GetAbsolutePath("empty2.vxg", VF::Location::ProgramData));
      OpenProjectByPath(mainPath, attachedPath, true);
    } else {
      CloseOpenedProject();
      if (!mainEntry.path.empty()) OpenProjectByPath(mainEntry.path, attachedEntry.path, false);
    }
    return;
  }
  if (main.empty() && mainProject != nullptr && !narrationPlaying &&
      m_core->GetNarrationPlayer()->GetState() != k_narrationPaused) {
    CloseOpenedProject();
  }
}

void vxApplication::StepLocalServerLines() {
  MultiplayerServer* server = m_core->GetLocalServer();
  if (server == nullptr || !server->IsRunning()) return;
  RoomManager* room = m_core->GetRoom();
  PushLine(room, "<b>Running server: " + server->GetServerName() + "</b>");
  PushLine(room, "Users:");
  for (const MultiplayerServer::ClientInfo& info : server->GetClientInfo()) {
    PushLine(room, RoomDisplayLines::ServerClientLine(info.ip, info.port, info.loss, info.name));
  }
}

void vxApplication::StepTransformExchange() {
  BaseProject* project = m_core->GetProject();
  if (project == nullptr) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* shared = m_core->GetWorldState();
  const bool received = shared->GetReceivedUpdate();
  const glm::mat4 zero(0.0f);

  // One project's matrix and its mesh set's, each either sent (changed
  // here) or taken from the session (changed there).
  struct Exchange {
    BaseProject* project;
    glm::mat4 sharedProject;
    glm::mat4 projectMarker;
    void (MultiplayerClient::*sendProject)(const glm::mat4&);
    glm::mat4 sharedMesh;
    void (MultiplayerClient::*sendMesh)(const glm::mat4&);
  };
  // Both projects' transforms start as the marker after a reset: nobody
  // shared one yet.
  const Exchange exchanges[] = {
      {project, shared->GetProjectTransformation(), StateSync::WorldState::MainProjectMarker(),
       &MultiplayerClient::UpdateProjectTransform, shared->GetMeshTransformation(),
       &MultiplayerClient::UpdateMeshTransform},
      {m_core->GetAttachedProject(), shared->GetAttachedProjectTransformation(),
       StateSync::WorldState::MainProjectMarker(),
       &MultiplayerClient::UpdateAttachedProjectTransform, shared->GetAttachedMeshTransformation(),
       &MultiplayerClient::UpdateAttachedMeshTransform},
  };
  for (const Exchange& exchange : exchanges) {
    if (exchange.project == nullptr) continue;
    ITransformation* transformation = exchange.project->GetTransformation();
    if (exchange.project->GetIsTransformationDirty()) {
      const glm::mat4 model = transformation->GetMatrix();
      (client->*exchange.sendProject)(model);
      exchange.project->SetIsTransformationDirty(false);
    } else if (received && SharedTransforms::Differs(exchange.sharedProject, exchange.projectMarker)) {
      if (SharedTransforms::IsUsablePlacement(exchange.sharedProject)) {
        transformation->SetLocalMatrix(exchange.sharedProject);
      } else {
        Print(1, "The session placed the %s project with a matrix that is zero, singular or not finite; the "
              "project keeps its place.", exchange.project->GetIsAttached() ? "attached" : "main");
      }
    }
    VoxelProject* voxels = BaseProject::ToVoxelProject(exchange.project);
    const std::shared_ptr<MeshSet> meshes = voxels != nullptr ? voxels->GetMeshSetPtr() : nullptr;
    if (meshes == nullptr) continue;
    if (meshes->IsMoving()) {
      (client->*exchange.sendMesh)(meshes->GetTransform());
      meshes->SetMoving(false);
    } else if (received && SharedTransforms::Differs(exchange.sharedMesh, zero)) {
      meshes->SetTransform(exchange.sharedMesh);
    }
  }
}

void vxApplication::StepUserLabelsAndList() {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* shared = m_core->GetWorldState();
  std::vector<std::string> names(k_userSlots);
  std::vector<std::string> affiliations(k_userSlots);
  shared->GetStateBuffer().Get(StateSync::StateBuffer::k_userNamesSection, names);
  shared->GetStateBuffer().Get(StateSync::StateBuffer::k_userAffiliationsSection, affiliations);
  const std::uint32_t slots = client->GetClientSlots();
  const int ownId = client->GetUserId();
  const bool mirror = shared->GetIsMirrorModeEnabled();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  TextEngine& text = TextEngine::GetInstance();

  // A session's list of another length reads as empty names past its end.
  auto entry = [](const std::vector<std::string>& list, int slot) {
    const auto at = static_cast<std::size_t>(slot);
    return at < list.size() ? list[at] : std::string();
  };
  auto occupied = [slots](int slot) { return ((slots >> slot) & 1u) != 0u; };

  for (int slot = 0; slot < k_userSlots; ++slot) {
    if (shared->GetIsPassthroughModeEnabled()) break;
    if (slot == ownId || !occupied(slot)) continue;
    glm::mat4 head = shared->GetHeadTransform(slot);
    const glm::vec3 viewer = world->GetHeadPositionWorld();
    if (!(glm::distance(viewer, glm::vec3(head[3])) >= k_labelMinimumDistance) && !mirror) continue;

    std::string label = "<b>" + entry(names, slot) + "</b>";
    const std::string affiliation = entry(affiliations, slot);
    if (!affiliation.empty()) label += "<n>" + affiliation;
    const int style = text.GetFontStyle("Large");
    const glm::ivec2 size = text.MeasureText(label, glm::ivec4(255), style) + glm::ivec2(25, 25);
    const VF::TexturePtr texture = m_core->GetLabelTextureFactory()->GetLabelTexture(
        label, {221.0f, 221.0f, 221.0f, 255.0f}, {0.005f, 0.005f, 0.005f, 1.0f}, style, size, true);
    if (mirror) SeatHeadTransform(head, slot, ownId, m_core->GetRoom());
    const glm::vec3 at(head[3]);
    renderer->AddVertex({at.x + 0.1f, at.y, at.z - 0.3f}, 0.00065f, glm::ivec4(255, 255, 255, 255));
    renderer->SetBillboardTexture(texture, size, size / 2);
    renderer->EndBillboards();
  }

  RoomManager* room = m_core->GetRoom();
  for (int slot = 0; slot < k_userSlots; ++slot) {
    if (!occupied(slot)) continue;
    if (slot == ownId) {
      PushLine(room, RoomDisplayLines::UserListLine(static_cast<std::uint32_t>(ConfigManager::GetIntVariable(
                                                        "avatarColorARGB")),
                                                    ConfigManager::GetStringVariable("avatarName")));
    } else {
      PushLine(room, RoomDisplayLines::UserListLine(shared->GetUserColors(slot), entry(names, slot)));
    }
  }
}

void vxApplication::StepHardwareType() {
  const std::shared_ptr<VF::VR::IDevice> device = m_vrSelector->GetVR();
  if (!device) return;
  const std::uint8_t hardware = device->GetHardwareType();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const int ownId = client->GetUserId();
  if (ownId == -1 || !client->IsActiveState()) return;
  if (ownId < 0 || ownId >= k_userSlots) return;
  if (m_core->GetWorldState()->GetHardwareType(ownId) != hardware) client->UpdateHardwareType(hardware);
}

void vxApplication::StepMirrorMode() {
  if (!m_core->GetWorldState()->GetIsMirrorModeEnabled()) return;
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetTranslation(GetSeatTarget() - world->GetEyePosition());
  world->SetRotation(0.0f);
}

void vxApplication::StepDemoDroneFollowing() {
  const glm::mat4 drone = m_core->GetWorldState()->GetDroneCameraTransform();
  if (SharedTransforms::Differs(drone, glm::mat4(1.0f)) && ConfigManager::GetBoolVariable("demoMode") &&
      SharedTransforms::Differs(drone, m_lastDroneCameraTransform)) {
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // A drone looking straight up or down gives no heading: the turn stays.
    if (const std::optional<float> angle = SharedTransforms::DroneFollowRotation(drone, world->GetMatrix())) {
      world->SetRotation(*angle);
    }
    world->SetTranslation(glm::vec3(drone[3]) - world->GetHeadPositionWorld() + world->GetTranslation());
    world->StopAnimation();
  }
  m_lastDroneCameraTransform = drone;
}

void vxApplication::StepTrackingOrigin(bool capturing) {
  const std::shared_ptr<VF::VR::IDevice> device = m_vrSelector->GetVR();
  // Without a device nothing tracks: the seated origin of the desktop.
  const int origin = device ? device->GetTrackingSpace() : k_seated;
  if (origin == GetLastTrackingOrigin()) return;
  if (origin == k_standing) {
    m_cameraController->SetSuspended(true);
  } else if (origin == k_seated || origin == k_raw) {
    m_cameraController->SetSuspended(false);
  }
  m_cameraController->UpdateCamera();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  keyFrames->ResetCameraTransformation();
  if (capturing) keyFrames->SetTime(0, true);
  SetLastTrackingOrigin(origin);
}
