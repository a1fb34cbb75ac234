// The first scene of a recording: everything a replay needs before the
// user's first change, sent as update items into the fresh record stream,
// so that a narration opened later shows the room, the projects and the
// viewer as they were when the countdown ended.
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactiveobject.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/dronecameracontrol.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// The mask switches as the room carries them: bit 2 says the value is set.
int MaskFlags(const DenseVoxelRenderer& renderer) {
  // Masked voxels and mask colours on with unmasked voxels off gives 4 + 8 + 32 = 44. With all
  // three off the value is still 4, which differs from an unset 0.
  return 4 | (renderer.GetShowMaskedVoxels() ? 1 : 0) << 3 | (renderer.GetShowUnmaskedVoxels() ? 1 : 0) << 4 |
         (renderer.GetShowMaskColors() ? 1 : 0) << 5;
}

// The transform is sent only if the plot has a transform object; the axis index goes out for any
// plot found.
void SendMultivariatePlot(MultiplayerClient& client, const VoxelProject& project) {
  const MVD::DataSource source = project.GetCurrentMultivariateDataSource();
  if (source == MVD::None) return;
  // The project holds a plot for every source it knows; a source named by
  // a peer that no plot exists for has nothing to show.
  const auto& plots = project.GetMultivariateDataMap();
  const auto plot = plots.find(source);
  if (plot == plots.end() || plot->second == nullptr) return;
  // The shared pointer keeps the object alive while its transform is read.
  if (const std::shared_ptr<InteractiveObject> box = plot->second->GetTransformObject())
    client.UpdateMVDTransform(box->GetTransform());
  client.UpdateMVDAxisIndex(plot->second->GetAxisIndex());
}

// Sends the main project piece by piece. A manager or part the project lacks is skipped, so no
// item is written for it. Some parts go through the client passed in, while others are asked to
// share themselves and take no client, so the client must already be recording when this runs.
void SendProject(MultiplayerClient& client, VoxelProject& project) {
  // The name goes first, so that the items after it follow the project they belong to.
  client.UpdateOpenedProject(project.GetProjectName());
  if (const ITransformation* placement = project.GetTransformation())
    client.UpdateProjectTransform(placement->GetMatrix());
  const std::shared_ptr<MeshSet> meshes = project.GetMeshSetPtr();
  if (meshes != nullptr) client.UpdateMeshTransform(meshes->GetTransform());
  // The project's settings go out between the transform of the whole mesh set and the meshes' own
  // transforms; SendAttachedProject keeps the same order.
  project.ShareProjectSettings();
  if (meshes != nullptr) meshes->ShareMeshTransforms();

  if (const DecoratorToolManager* decorations = project.GetDecoratorToolManager()) {
    client.UpdateArrowDecorations(decorations->GetArrowContainer());
    client.UpdateBoxDecorations(decorations->GetBoxContainer());
  }
  SendMultivariatePlot(client, project);
  if (const RenderSchemes* schemes = project.GetRenderSchemes()) client.UpdateRasterPalette(schemes->GetRaster());
  if (OnionTrackingManager* onion = project.GetOnionTrackingManager()) onion->UpdateWorldState();
  client.UpdateTimepointID(static_cast<std::uint32_t>(project.GetCurrentFrameId()));
  client.UpdateIsMoviePlaying(project.GetPlayState());
  // The index of the rate is sent, not the rate itself, and it has to fit in one byte, 0 to 255.
  client.UpdateFrameHz(static_cast<std::uint8_t>(project.GetFrameHzIndex()));
  if (CountingPointManager* points = project.GetCountingPointManager()) points->SyncCountingPoints();
  client.UpdateSpinData(project.GetRotateZ());
  if (const LabelManager* labels = project.GetLabelManager()) client.UpdateLabels(labels->GetPlacedLabels());
  if (const MeasuringToolManager* measures = project.GetMeasuringToolManager()) {
    client.UpdateLengthMeasurements(measures->GetDistances());
    client.UpdateAngleMeasurements(measures->GetAngles());
  }
  // The project hands out a weak pointer. Locking it keeps the renderer alive while its switches
  // are read; if the renderer is gone, no mask item is sent.
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock())
    client.UpdateShowHideMasks(MaskFlags(*renderer));
}

// A shorter counterpart of SendProject: decorations, plot, onion tracking, counting points, spin,
// labels, measurements and masks are not sent for the attached project. What is sent directly uses
// the attached items, so it does not replace the main project's values.
void SendAttachedProject(MultiplayerClient& client, VoxelProject& attached) {
  client.UpdateAttachedProject(attached.GetProjectName());
  if (const ITransformation* placement = attached.GetTransformation())
    client.UpdateAttachedProjectTransform(placement->GetMatrix());
  const std::shared_ptr<MeshSet> meshes = attached.GetMeshSetPtr();
  if (meshes != nullptr) client.UpdateAttachedMeshTransform(meshes->GetTransform());
  attached.ShareProjectSettings();
  if (meshes != nullptr) meshes->ShareMeshTransforms();
  if (const RenderSchemes* schemes = attached.GetRenderSchemes())
    client.UpdateAttachedRasterPalette(schemes->GetRaster());
  client.UpdateAttachedTimepointID(static_cast<std::uint32_t>(attached.GetCurrentFrameId()));
  client.UpdateIsAttachedMoviePlaying(attached.GetPlayState());
  // The attached project's rate has its own item: sent as the main
  // project's, it would replace the main project's rate in the replay.
  client.UpdateAttachedFrameHz(static_cast<std::uint8_t>(attached.GetFrameHzIndex()));
}

}  // namespace

// StartRecording calls this once the client records into the new stream. Settings come from the
// configuration and the hosts, with a fallback where a host is missing. The order is room and
// settings, then the projects, then the viewer.
void NarrationPlayer::SendInitialScene(MultiplayerClient& client) {
  const NarrationHost* host = NarrationHost::Of(m_core);
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const RoomManager* room = content != nullptr ? content->Room() : nullptr;
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  StateSync::WorldState* world = SessionHost::WorldOf(m_core);

  client.UpdateAvatarEmotion(static_cast<std::uint8_t>(ConfigManager::GetIntVariable("avatarEmotion")));
  client.UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
  // Without a room manager the room counts as switched on.
  client.UpdateIsRoomOn(room == nullptr || room->GetRoomVisibilityState());
  const bool keeps = room != nullptr && room->GetKeepTVandFloor();
  // The keep switch travels inside the skybox number as the bit worth 8. Exclusive or flips that
  // bit instead of setting it: with the switch on, 2 becomes 10 and 10 becomes 2; with it off, the
  // number is unchanged.
  client.UpdateSkyboxID(ConfigManager::GetIntVariable("skyboxID") ^ (keeps ? 8 : 0));
  client.UpdateNarrationMenuState(host != nullptr ? host->FrontMenuStateType() : 0);
  client.UpdateRoomBrightnessValue(ConfigManager::GetFloatVariable("roomBrightness"));
  client.UpdateAutoBrightness(ConfigManager::GetBoolVariable("useAutoRoomBrightness"));
  client.UpdateConferenceTableID(room != nullptr ? room->GetTableMode() : 0);
  client.UpdateChairCount(static_cast<std::uint8_t>(room != nullptr ? room->GetChairCount() : 0));
  client.UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                              static_cast<std::uint8_t>(ConfigManager::GetIntVariable("avatarGlbVersion")), true);
  // Read once, so that the client and the world state below receive the same value; the mesh cut
  // switch is handled the same way.
  const float cutOffset = ConfigManager::GetFloatVariable("surfaceCutOffset");
  client.UpdateMeshCutDistance(cutOffset);
  const bool cutMesh = ConfigManager::GetBoolVariable("cutMesh");
  client.UpdateCutMeshes(cutMesh);
  // StartRecording copies the world state into the first index entry right after this method
  // returns, so the cut values set here are part of that snapshot.
  if (world != nullptr) {
    world->SetMeshCutDistance(cutOffset);
    world->SetCutMeshes(cutMesh);
  }
  client.UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
  VF::VR::IDevice* device = viewer != nullptr ? viewer->Device() : nullptr;
  client.UpdateHardwareType(device != nullptr ? device->GetHardwareType() : 5);
  client.UpdateUseHighestTagOpacity(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
  client.UpdateAreMenusOpen(0, host != nullptr && host->IsMenuOpen());

  const ProjectsHost* projects = ProjectsHost::Of(m_core);
  // The current project gets an item in either case, while a missing attached project sends
  // nothing at all.
  if (VoxelProject* current = projects != nullptr ? projects->CurrentProject() : nullptr) {
    SendProject(client, *current);
  } else {
    // A single line feed names "no project" throughout narration.
    client.UpdateOpenedProject("\n");
  }
  if (VoxelProject* attached = projects != nullptr ? projects->AttachedProject() : nullptr)
    SendAttachedProject(client, *attached);

  SendViewer(client);
}

// An enabled drone takes precedence over the camera as the narration's viewpoint. With neither of
// them no position or direction is sent.
void NarrationPlayer::SendViewer(MultiplayerClient& client) {
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  const VF::Camera* camera = viewer != nullptr ? viewer->Camera() : nullptr;
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const DroneCameraControl* drone = content != nullptr ? content->Drone() : nullptr;
  if (drone != nullptr && drone->GetIsDroneEnabled()) {
    const glm::vec3 position = drone->GetDronePosition();
    // A drone at (0, 2, 0) with its focus at (0, 2, -4) gives (0, 0, -4), which is sent as the
    // unit direction (0, 0, -1).
    const glm::vec3 towards = drone->GetFocusPoint() - position;
    client.UpdateNarrationViewerPosition(position);
    // A focus on the drone itself has no direction; zero says so without a NaN.
    client.UpdateNarrationViewerLookDirection(glm::dot(towards, towards) > 0.0f ? glm::normalize(towards)
                                                                               : glm::vec3(0.0f));
  } else if (camera != nullptr) {
    client.UpdateNarrationViewerPosition(camera->GetEye());
    client.UpdateNarrationViewerLookDirection(camera->GetDirection());
  }
  // The head follows the camera even while the drone supplies the viewpoint above. A camera can
  // only have come from a viewer, so the viewer needs no null test here.
  if (camera != nullptr) {
    const VF::VRWorldTransform* transform = viewer->WorldTransform();
    const glm::mat4 combined = transform != nullptr ? transform->GetCombinedMatrix() : glm::mat4(1.0f);
    // The eye offset applies first and the world transform after it. Only the eye's position
    // enters, not the camera's direction: with an identity transform and the eye at (0, 1.7, 0)
    // the result is a plain shift by 1.7 along y.
    client.UpdateHeadTransform(combined * glm::translate(glm::mat4(1.0f), camera->GetEye()));
  }
}
