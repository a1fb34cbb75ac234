// The scene of one view: the camera of the view, then the sky box, the room,
// the podium, the drone, meshes, tools, avatars, the queued geometry, the
// GUI, the furniture, the spheres and the projects in a fixed order, with
// the GL state each expects.
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "dronecamera/dronecamera.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "podium/podium.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "roommanager/sharedskybox.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/tablet.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/wristwatch.h"
#include "vxapplication/vxapplication.h"

namespace {

// Renders a view from one snapshot of conditions: NonGUIDraw has GatherViewFacts read the
// managers, then hands the result to the draw steps, so they agree on what kind of view this is.
// Beyond the snapshot the steps depend on each other through OpenGL state, chiefly the depth
// buffer and the colour and stencil masks, so moving one changes what the later ones can cover.
// The remembered sky box index outlives the view and lets a change be noticed. Most managers may
// be absent, and then their part is skipped.
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr int k_presentationPlaying = 1;
// The selector's state of a red/cyan desktop view.
constexpr int k_anaglyphSelectorState = 4;

}  // namespace

// Reads the state that decides what a view shows, without changing anything. The order inside
// matters: capturing and droneEnabled must be set before the anaglyph facts that are computed from
// them. The core and its selector must exist; the key frame, narration, capture, presentation,
// drone and multiplayer objects may be null, which leaves their facts false, zero or at their
// defaults.
vxApplication::ViewFacts vxApplication::GatherViewFacts(bool offScreen, bool captureView) const {
  ViewFacts facts;
  facts.offScreen = offScreen;
  facts.captureView = captureView;
  VRSelector* selector = m_core->GetVRSelector();
  facts.headSet = selector->ShouldUseVirtualDisplay();
  const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  facts.capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  if (const NarrationPlayer* narration = m_core->GetNarrationPlayer()) {
    facts.narrationPlaying = narration->GetState() == k_narrationPlaying;
    facts.narrationPaused = narration->GetState() == k_narrationPaused;
    facts.thirdPerson = narration->GetIsThirdPerson();
    facts.interfacesHidden = narration->InterfacesShouldHide();
  }
  if (const CaptureManager* captures = m_core->GetCaptureManager()) {
    facts.thumbnail = captures->GetIsThumbnailCapture();
    facts.seekThumbnail = captures->GetIsSeekThumbnailCapture();
  }
  const PresentationManager* presentations = m_core->GetPresentationManager();
  facts.presentationPlaying = presentations != nullptr && presentations->GetState() == k_presentationPlaying;
  const VoxelProject* current = m_core->GetCurrentProject();
  // Needs headSet from above: climbing holds only outside the head set, while a current project
  // still has climbers at work. It later forces the room to be shown.
  facts.climbing = !facts.headSet && current != nullptr && !current->AreClimbersDone();
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  // These two follow the configured mode alone, so they hold even when no video is being captured.
  facts.stereoMode = mode == "Stereo 360" || mode == "Stereo 180";
  facts.mono360 = mode == "Mono 360";
  const DroneCamera* drone = m_core->GetDroneCamera();
  facts.droneEnabled = drone != nullptr && drone->GetIsDroneEnabled();
  // A red/cyan video frame needs the capture to be running, while the camera tool's picture below
  // needs it not to be, so at most one of the two holds. Either one, or the selector's red/cyan
  // state on screen, makes the view half of a pair.
  facts.anaglyphCapture = mode == "Anaglyph" && offScreen && facts.capturing;
  facts.cameraToolAnaglyph =
      ConfigManager::GetBoolVariable("cameraToolAnaglyph") && offScreen && !facts.capturing && !facts.droneEnabled;
  facts.anaglyphStereo = (selector->GetCurrentState() == k_anaglyphSelectorState && !offScreen) || facts.anaglyphCapture ||
                         facts.cameraToolAnaglyph;
  // Without a device the eye keeps the default of ViewFacts.
  if (const std::shared_ptr<VF::VR::IDevice> device = selector->GetVR()) facts.eye = device->GetCurrentEye();
  facts.screenSaver = m_core->GetScreenSaver() != nullptr && m_core->GetScreenSaver()->GetIsScreenSaverOn();
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  facts.clientState = client != nullptr ? client->GetState() : 0;
  const StateSync::WorldState* shared = m_core->GetWorldState();
  // Passthrough counts only while connected; a shared state left enabled has no effect in any
  // other client state.
  facts.passthrough =
      facts.clientState == MultiplayerClient::Connected && shared != nullptr && shared->GetIsPassthroughModeEnabled();
  // On-screen views have the tools in any case; off-screen ones only when the configuration asks
  // for them.
  facts.toolsShown = !offScreen || ConfigManager::GetBoolVariable("RenderToolsForScreenshot");
  return facts;
}

// Draws everything for one view, or nothing without a core or a camera controller. It sets the
// baseline OpenGL state, sets up the camera, runs the draw steps and then restores the camera
// through the same ViewRestore that the setup filled in. The stencil masks are reopened at the end
// for the next caller.
void vxApplication::NonGUIDraw(int target, bool multisample, bool offScreen, bool captureView, float fieldOfView) {
  if (m_core == nullptr || !m_cameraController) return;
  VF::Camera* camera = m_core->GetCamera();
  const ViewFacts facts = GatherViewFacts(offScreen, captureView);
  // The spheres this view's widgets queue are drawn in this view only.
  const PrimativeMeshRenderer::ViewScope viewSpheres(m_core->GetInstancedMeshRenderer());

  if (multisample) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
  // Updates what the room's display shows before the room itself is drawn further down, so the
  // picture belongs to this view.
  DrawRoomDisplayProgress(facts);

  glEnable(GL_STENCIL_TEST);
  glViewport(0, 0, m_vrViewportSizes.m_framebufferWidth, m_vrViewportSizes.m_framebufferHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  // Equal depth passes, so geometry drawn again at the same depth is not rejected.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Closed only after the clear, because glClear obeys the stencil mask and would otherwise leave
  // old values in place. From here the replace operations above write nothing until a drawer opens
  // the mask.
  glStencilMask(0);

  ViewRestore restore;
  SetUpViewCamera(facts, fieldOfView, restore);

  // Captured images carry the scale bar; panoramas (whose views have no
  // corner to put it in) and seek thumbnails do not, and a red/cyan pair
  // carries it once.
  if ((captureView || offScreen) && !facts.stereoMode && !facts.mono360 && !facts.seekThumbnail &&
      ConfigManager::GetBoolVariable("renderScaleBar") && (!facts.anaglyphStereo || facts.eye == 1)) {
    if (HUD* hud = m_core->GetHUD()) hud->DrawScaleBar();
  }

  DrawSkyboxAndRoom(facts);
  DrawToolsAndAvatars(facts);
  if (!captureView && !offScreen) DrawPostProcessing();
  DrawViewGUI(facts);

  RoomManager* room = m_core->GetRoom();
  // Table mode 0 draws no furniture, chair included, and passthrough leaves it out as well.
  if (room && m_skyboxScene && room->GetTableMode() != 0 && !facts.passthrough) {
    for (VF::SceneNode* table : {room->GetTable(), room->GetRoundTable()}) {
      if (table && table->IsVisible()) {
        m_skyboxScene->Add(table);
        m_skyboxScene->Draw(*camera);
      }
    }
    if (room->GetChair() && room->GetChair()->IsVisible()) room->RenderNodes(m_skyboxScene);
  }

  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer(); spheres && m_skyboxScene) {
    // With the depth test off OpenGL writes no depth either, so the spheres cover what is already
    // drawn but leave nothing for the projects to be tested against. The test must be back on
    // before the projects.
    glDisable(GL_DEPTH_TEST);
    spheres->Draw(*m_skyboxScene);
    glEnable(GL_DEPTH_TEST);
  }

  DrawProjects(target, multisample, facts);
  if (!facts.interfacesHidden) {
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->OnNonUIRender(camera);
  }
  // The head-up display last, over the projects, in the views that draw the
  // queued geometry: drawn with it, its whole quad hid the volumes.
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  // This is the negation of the one case in which DrawToolsAndAvatars skips the queued geometry: a
  // thumbnail taken during a capture that is not in third person. Change both conditions together.
  if (geometry != nullptr && !(facts.capturing && !facts.thirdPerson && facts.thumbnail)) {
    geometry->DrawOverlays(camera);
  }

  RestoreViewCamera(facts, restore);
  CheckGLError(true);
  // Opens all stencil bits again, since a mask left at 0 would keep the next glClear from
  // resetting the stencil buffer.
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
}

// Feeds the room's display and the progress bar. A capture view gets the slide picture and returns
// early, so progress is set only by the other views of a running capture.
void vxApplication::DrawRoomDisplayProgress(const ViewFacts& facts) {
  RoomManager* room = m_core->GetRoom();
  if (room == nullptr) return;
  if (facts.captureView) {
    room->DisplaySlideRaster();
    return;
  }
  if (!facts.capturing) return;
  // A video's progress: of the presentation, else of the narration, else
  // of the key-frame tracks. A zero length shows no progress rather than a
  // division by zero.
  float progress = 0.0f;
  const PresentationManager* presentations = m_core->GetPresentationManager();
  const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  // A playing presentation wins even when its duration is zero; progress then stays 0 and the
  // narration is not consulted. With 30 of 120 seconds elapsed it is 0.25.
  if (facts.presentationPlaying && presentations != nullptr) {
    const float duration = presentations->GetCurrentPlayingPresentationDuration();
    if (duration > 0.0f) progress = presentations->GetElapsedSeconds() / duration;
  } else if (facts.narrationPlaying) {
    // The player needs no null check, because narrationPlaying is set only when one was found.
    progress = m_core->GetNarrationPlayer()->GetPlaybackPercentage();
  } else if (keyFrames != nullptr && keyFrames->GetEndTime() != 0) {
    // The casts keep the division in floating point: time 50 of 200 gives 0.25.
    progress = static_cast<float>(keyFrames->GetTime()) / static_cast<float>(keyFrames->GetEndTime());
  }
  const CaptureManager* captures = m_core->GetCaptureManager();
  // Without a capture manager the display is handed an empty raster.
  room->DisplayOffscreenCapture(captures != nullptr ? captures->GetLastRaster() : Raster(), progress);
  if (HUD* hud = m_core->GetHUD()) hud->UpdateProgressBar(progress);
}

void vxApplication::DrawSkyboxAndRoom(const ViewFacts& facts) {
  VF::Camera* camera = m_core->GetCamera();
  // Sky box: the session's while it drives the room, else the
  // configuration's; a change of index shows or hides the room's windows
  // and has the menus refresh, once.
  RoomManager* room = m_core->GetRoom();
  const StateSync::WorldState* shared = m_core->GetWorldState();
  int skyboxId = ConfigManager::GetIntVariable("skyboxID");
  // While connected or in an active narration the shared state replaces the configured sky box and
  // also decides whether the room is visible.
  if (shared != nullptr && (facts.clientState == MultiplayerClient::Connected || facts.narrationActive())) {
    if (room) room->SetRoomVisibleState(shared->GetIsRoomOn());
    // Bit value 8 of the shared index keeps the room's floor and display.
    const SharedSkybox skybox = SharedSkybox::Decode(shared->GetSkyboxID());
    skyboxId = skybox.index;
    if (room && room->GetKeepTVandFloor() != skybox.keepFloorAndDisplay) room->KeepFloorAndTV(skybox.keepFloorAndDisplay);
  }
  if (facts.clientState != MultiplayerClient::Recording && skyboxId != m_lastSkyboxId) {
    // A negative index hides the windows, so going from 2 to -1 hides them and going back to 0
    // shows them.
    if (room) room->HideWindows(skyboxId < 0);
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
      VF::BasicEvents::GUIAction refresh;
      refresh.action = "button_octreeTab";
      refresh.argument = "refresh";
      if (VF::EventManager* events = menus->GetEventManager()) events->Emit(refresh, VF::EventManager::k_allChannels);
    }
  }
  // Stored before the early return below, so a change is reported once even when there is no scene
  // to draw it in.
  m_lastSkyboxId = skyboxId;
  if (m_skyboxScene == nullptr) return;
  // Passthrough replaces whatever index was chosen with the green screen, and a thumbnail gets no
  // sky box.
  if (!facts.thumbnail) m_skyboxScene->DrawSkybox(*camera, facts.passthrough ? VF::Scene::k_skyboxGreenScreen : skyboxId);

  if (room) {
    // A video shows the room even where the user has hidden it, except in
    // the capture's own view.
    const bool force = (facts.capturing || facts.climbing) && !facts.captureView;
    const bool visible = room->GetRoomVisibilityState();
    // The node is fetched while the room is forced visible, and the user's own choice is put back
    // before anything is drawn. Forcing therefore lasts for this fetch only and never alters the
    // setting.
    if (force) room->SetRoomVisibleState(true);
    VF::SceneNode* node = room->GetNode();
    if (force) room->SetRoomVisibleState(visible);
    if (node && !facts.thumbnail) {
      m_skyboxScene->Add(node);
      m_skyboxScene->Draw(*camera);
    }
  }

  if (facts.headSet && !facts.capturing) {
    if (Podium* podium = m_core->GetPodium(); podium != nullptr && podium->IsVisible()) podium->Draw(m_skyboxScene);
  }
  if (!facts.narrationCaptureView() && facts.droneEnabled) {
    // droneEnabled implies that the drone camera exists, hence no null check.
    VF::SceneNode* model = m_core->GetDroneCamera()->GetNode();
    if (model && model->IsVisible()) {
      m_skyboxScene->Add(model);
      m_skyboxScene->Draw(*camera);
    }
  }
}

void vxApplication::DrawToolsAndAvatars(const ViewFacts& facts) {
  VF::Camera* camera = m_core->GetCamera();
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  // An attached project is considered only beside a main voxel project; alone it is ignored.
  VoxelProject* attached = main != nullptr ? m_core->GetAttachedProject() : nullptr;
  for (VoxelProject* project : {main, attached}) {
    if (project) project->GetMeshSetPtr()->DrawHighlighted(camera);
  }

  // A capture view normally leaves the tools out; the drone and a narration's capture view are the
  // exceptions. Passthrough hides them in each case.
  const bool toolsDrawn = facts.toolsShown &&
                          (!facts.captureView || facts.droneEnabled || facts.narrationCaptureView()) &&
                          !facts.passthrough;
  if (toolsDrawn && facts.headSet) {
    if (m_toolchain) m_toolchain->DrawScenes(camera);
    if (!(facts.capturing && facts.narrationPlaying)) {
      if (Wristwatch* watch = m_core->GetWristwatch(); watch && m_toolchain && m_toolchain->GetLeftController()) {
        watch->Draw();
      }
      if (FlipMenu* flip = m_core->GetFlipMenu(); flip && m_skyboxScene) flip->Draw(*m_skyboxScene);
      if (Tablet* tablet = m_core->GetTablet()) tablet->Draw();
    }
  }

  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (!facts.thumbnail && facts.toolsShown && !facts.interfacesHidden && menus != nullptr) {
    if (facts.anaglyphStereo) {
      // The narrator's panel goes into one eye only.
      const GLboolean inEye = facts.eye == 1 ? GL_TRUE : GL_FALSE;
      glColorMask(inEye, inEye, inEye, inEye);
      menus->OnNarratorUIRender(camera);
      // Leaves the mask of this eye's half of the pair for what follows: eye 1 writes green and
      // blue, the other eye writes red.
      glColorMask(inEye ? GL_FALSE : GL_TRUE, inEye, inEye, GL_TRUE);
    } else {
      menus->OnNarratorUIRender(camera);
    }
  }
  if (toolsDrawn && m_toolchain) m_toolchain->DrawRemoteTools(camera);

  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  // Shared by both branches below, so the queued geometry and the projects' drawings are drawn at
  // most once per view, after any avatars.
  const auto drawQueued = [&]() {
    if (geometry) geometry->Draw(camera);
    for (VoxelProject* project : {main, attached}) {
      if (project && project->GetDrawingManager()) project->GetDrawingManager()->NonGUIDraw(camera);
    }
  };
  if (!facts.capturing || facts.thirdPerson) {
    if ((facts.clientState == MultiplayerClient::Connected || facts.clientState == MultiplayerClient::Paused ||
         facts.narrationActive()) &&
        !facts.thumbnail) {
      DrawRemoteAvatars(facts);
    }
    const DroneCamera* drone = m_core->GetDroneCamera();
    if (facts.captureView && drone != nullptr && drone->GetShouldDrawAvatarMesh() && !facts.narrationCaptureView()) {
      DrawOwnAvatarForDrone();
    }
    drawQueued();
  } else if (!facts.thumbnail) {
    // A narration in the narrator's own eyes shows no avatar of the narrator.
    drawQueued();
  }
}

void vxApplication::DrawViewGUI(const ViewFacts& facts) {
  if (facts.thumbnail || !facts.toolsShown || facts.interfacesHidden) return;
  if (facts.anaglyphStereo) {
    // The menus go into one eye only.
    const GLboolean inEye = facts.eye == 1 ? GL_TRUE : GL_FALSE;
    glColorMask(inEye, inEye, inEye, inEye);
  }
  DrawGUI(!facts.captureView);
  // The display's panels only write depth, so nothing drawn later shows
  // through them.
  glDepthRange(0.0, 0.0);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    if (VirtualDisplay* display = menus->GetVirtualDisplay()) {
      // An open menu draws the display in full except in a capture view; otherwise it is drawn
      // only if it has a handle menu.
      if (menus->IsMenuOpen() && !facts.captureView) {
        display->Draw(m_core->GetCamera(), true, 0);
      } else if (display->HasHandleMenu()) {
        display->Draw(m_core->GetCamera(), false, 0);
      }
    }
  }
  glDepthRange(0.0, 1.0);
  // Colour writes were switched off for the panels and must be reopened here or the projects would
  // be invisible. A normal view gets all channels; in a red/cyan pair eye 1 gets green and blue,
  // the other eye red.
  GLboolean red = GL_TRUE;
  GLboolean green = GL_TRUE;
  if (facts.anaglyphStereo) {
    red = facts.eye == 1 ? GL_FALSE : GL_TRUE;
    green = facts.eye == 1 ? GL_TRUE : GL_FALSE;
  }
  glColorMask(red, green, green, GL_TRUE);
}

void vxApplication::DrawProjects(int target, bool multisample, const ViewFacts& facts) {
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  if (main == nullptr) return;
  VoxelProject* attached = m_core->GetAttachedProject();
  if (facts.droneEnabled || facts.screenSaver) {
    for (VoxelProject* project : {main, attached}) {
      // The octree keeps this setting between views, so each view sets it anew: with the drone on,
      // the capture view turns it on and the user's own view turns it off. The screen saver turns
      // it on for both.
      if (project) project->GetOctree()->SetUseFakeHeadPosition(facts.captureView || facts.screenSaver);
    }
  }
  // During a capture only the capture view draws the projects. The head position above is set
  // first, so it is updated in the skipped views too.
  if (facts.capturing && !facts.captureView) return;
  // Mask painting dilates only for a user painting in the head set on
  // their own.
  const bool dilation = m_vrSelector != nullptr && m_vrSelector->ShouldUseVirtualDisplay() &&
                        facts.clientState != MultiplayerClient::Connected && !facts.narrationActive();
  main->AllowMaskDilation(dilation);
  if (attached) attached->AllowMaskDilation(dilation);

  VF::Camera* camera = m_core->GetCamera();
  if (attached == nullptr) {
    main->OnNonUIRender(target, multisample, camera);
    return;
  }
  // Volumes blend over what is behind them: the farther one goes first,
  // the main one on a tie.
  const glm::vec3 eye = m_core->GetVRWorldTransform()->GetEyePositionWorld();
  const auto distance = [&eye](VoxelProject* project) {
    ITransformation* transformation = project->GetTransformation();
    // A project without a transformation counts as distance 0, the nearest possible, and so is
    // never moved ahead of the other.
    return transformation ? glm::distance(transformation->GetPosition(), eye) : 0.0f;
  };
  VoxelProject* first = main;
  VoxelProject* second = attached;
  // With the attached project at 5 and the main one at 3 the attached one is drawn first; at 4 and
  // 4 the strict comparison keeps the main one first.
  if (distance(attached) > distance(main)) std::swap(first, second);
  first->OnNonUIRender(target, multisample, camera);
  second->OnNonUIRender(target, multisample, camera);
}
