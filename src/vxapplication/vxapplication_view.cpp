// The scene of one view: the camera of the view, then the sky box, the room,
// the queued geometry, the GUI, the spheres and the projects in a fixed
// order, with the GL state each expects.
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustatemachine/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_connectedClientState = 2;
constexpr int k_recordingClientState = 3;
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
// The pixels per radian of a 60-degree view per pixel of its height (3/pi).
constexpr float k_pixelsPerRadianPerPixel = 0.95492965f;

}  // namespace

void vxApplication::NonGUIDraw(int target, bool multisample, bool offScreen, bool captureView, float fieldOfView) {
  if (m_core == nullptr || !m_cameraController) return;
  VF::Camera* camera = m_core->GetCamera();
  VRSelector* selector = m_core->GetVRSelector();
  const std::shared_ptr<VF::VR::IDevice> device = selector->GetVR();
  const bool headSet = selector->ShouldUseVirtualDisplay();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  const bool screenSaver = m_core->GetScreenSaver() != nullptr && m_core->GetScreenSaver()->GetIsScreenSaverOn();
  const bool toolsShown = !offScreen || ConfigManager::GetBoolVariable("RenderToolsForScreenshot");
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const int clientState = client != nullptr ? client->GetState() : 0;

  if (multisample) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
  glEnable(GL_STENCIL_TEST);
  glViewport(0, 0, m_vrViewportSizes.m_framebufferWidth, m_vrViewportSizes.m_framebufferHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glStencilMask(0);

  // The camera of the view.
  const bool liveView =
      (headSet || (device && device->GetEyeCount() == 2)) && !captureView && !offScreen && !screenSaver;
  if (liveView) {
    m_cameraController->UpdateCamera();
  } else {
    // The desktop window's view follows the pose the frame just gave the
    // world transform; an off-screen or capture view keeps the camera its
    // caller placed.
    if (!offScreen && !captureView) m_cameraController->UpdateCamera();
    camera->SetUp({0.0f, 0.0f, 1.0f});
    // A view of height 0 has no aspect; the last frustum stays.
    if (m_vrViewportSizes.m_framebufferHeight > 0 && m_vrViewportSizes.m_framebufferWidth > 0) {
      camera->SetFieldOfView(fieldOfView, static_cast<float>(m_vrViewportSizes.m_framebufferWidth) /
                                              static_cast<float>(m_vrViewportSizes.m_framebufferHeight));
      camera->SetPixelsPerRadian(static_cast<float>(m_vrViewportSizes.m_framebufferHeight) *
                                 k_pixelsPerRadianPerPixel);
    }
  }
  camera->Update();

  // Captured images carry the scale bar; panoramas (whose views have no
  // corner to put it in) do not.
  if ((captureView || offScreen) && ConfigManager::GetBoolVariable("renderScaleBar")) {
    const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool panorama = mode == "Stereo 360" || mode == "Stereo 180" || mode == "Mono 360";
    HUD* hud = m_core->GetHUD();
    if (!panorama && hud != nullptr) hud->DrawScaleBar();
  }

  // Sky box: the session's while it drives the room, else the
  // configuration's; a change of index shows or hides the room's windows
  // and has the menus refresh, once.
  RoomManager* room = m_core->GetRoom();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int narrationState = narration != nullptr ? narration->GetState() : 0;
  const StateSync::WorldState* shared = m_core->GetWorldState();
  int skyboxId = ConfigManager::GetIntVariable("skyboxID");
  if (shared != nullptr && (clientState == k_connectedClientState || narrationState == k_narrationPlaying ||
                            narrationState == k_narrationPaused)) {
    if (room) room->SetRoomVisibleState(shared->record.isRoomOn);
    // Bit value 8 of the shared index keeps the room's floor and display.
    const int value = shared->record.skyboxID;
    const bool keep = value / 8 != 0;
    skyboxId = keep ? (value ^ 8) : value;
    if (room && room->GetKeepTVandFloor() != keep) room->KeepFloorAndTV(keep);
  }
  if (clientState != k_recordingClientState && skyboxId != m_lastSkyboxId) {
    if (room) room->HideWindows(skyboxId < 0);
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
      VF::BasicEvents::GUIAction refresh;
      refresh.action = "button_octreeTab";
      refresh.argument = "refresh";
      menus->GetEventManager()->Emit(refresh, VF::EventManager::k_allChannels);
    }
  }
  m_lastSkyboxId = skyboxId;
  const bool passthrough = clientState == k_connectedClientState && shared != nullptr &&
                           shared->record.isPassthroughModeEnabled;
  if (m_skyboxScene) m_skyboxScene->DrawSkybox(*camera, passthrough ? VF::Scene::k_skyboxGreenScreen : skyboxId);

  if (room && m_skyboxScene) {
    if (VF::SceneNode* node = room->GetNode()) {
      m_skyboxScene->Add(node);
      m_skyboxScene->Draw(*camera);
    }
  }

  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Draw(camera);
  if (!captureView && !offScreen) DrawPostProcessing();

  if (toolsShown) {
    DrawGUI(!captureView);
    glDepthRange(0.0, 0.0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthRange(0.0, 1.0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }

  if (room && m_skyboxScene && room->GetTableMode() != 0) {
    for (VF::SceneNode* table : {room->GetTable(), room->GetRoundTable()}) {
      if (table && table->IsVisible()) {
        m_skyboxScene->Add(table);
        m_skyboxScene->Draw(*camera);
      }
    }
    if (room->GetChair() && room->GetChair()->IsVisible()) room->RenderNodes(m_skyboxScene);
  }

  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer(); spheres && m_skyboxScene) {
    glDisable(GL_DEPTH_TEST);
    spheres->Draw(*m_skyboxScene);
    glEnable(GL_DEPTH_TEST);
  }

  DrawProjects(target, multisample, capturing, captureView);
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->OnNonUIRender(camera);

  CheckGLError(true);
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
}

void vxApplication::DrawProjects(int target, bool multisample, bool capturing, bool captureView) {
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  if (main == nullptr || (capturing && !captureView)) return;
  VF::Camera* camera = m_core->GetCamera();
  VoxelProject* attached = m_core->GetAttachedProject();
  if (attached == nullptr) {
    main->OnNonUIRender(target, multisample, camera);
    return;
  }
  // Volumes blend over what is behind them: the farther one goes first,
  // the main one on a tie.
  const glm::vec3 eye = m_core->GetVRWorldTransform()->GetEyePositionWorld();
  const auto distance = [&eye](VoxelProject* project) {
    ITransformation* transformation = project->GetTransformation();
    return transformation ? glm::distance(transformation->GetPosition(), eye) : 0.0f;
  };
  VoxelProject* first = main;
  VoxelProject* second = attached;
  if (distance(attached) > distance(main)) std::swap(first, second);
  first->OnNonUIRender(target, multisample, camera);
  second->OnNonUIRender(target, multisample, camera);
}
