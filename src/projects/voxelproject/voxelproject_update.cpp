// A voxel project's frame: what it advances once per frame, what it draws
// once per view, and which of the two projects in the room is current.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/menufeedbackhost.h"
#include "projects/projectshost.h"
#include "projects/tablethost.h"
#include "projects/voxelproject/automaticlook.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounter.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/basicevents.h"

namespace {

constexpr const char* k_sceneLayer = "Default";
// Listeners of this event type hear which project the wrist menu selects.
constexpr std::uint64_t k_wristSelectionEvents = 32;

// A client object alone is not enough: it must have reached the Connected state. The sharing code
// is less strict and sends to whatever client exists.
bool IsConnected(const Core* core) {
  return core != nullptr && SessionHost::Of(core)->Client() != nullptr &&
         SessionHost::Of(core)->Client()->GetState() == MultiplayerClient::Connected;
}

// State 2 is the one voxelproject_sharing.cpp names k_narrationPlaying; the two must stay equal.
bool IsNarrationPlaying(const Core* core) {
  return core != nullptr && SessionHost::Of(core)->Narration() != nullptr &&
         SessionHost::Of(core)->Narration()->GetState() == 2;
}

// Equal weight for every axis once each is scaled by the inverse square of
// its voxel size, normalised so that the mean weight is 1. A size that is
// not positive and finite gives no weight to divide by: such a file keeps
// the unscaled voxels rather than an infinite or undefined scale.
glm::vec3 IsotropicVoxelScale(const glm::vec3& voxelSize) {
  // Written as a negated comparison so that NaN, which compares false with everything, is caught
  // along with zero and negative sizes. The second test catches infinity.
  for (int i = 0; i < 3; ++i)
    if (!(voxelSize[i] > 0.0f) || !std::isfinite(voxelSize[i])) return glm::vec3(1.0f);
  // For a voxel size of (1, 1, 2) the weights are (1, 1, 0.25) with a mean of 0.75, which gives a
  // scale of about (1.155, 1.155, 0.577).
  const glm::vec3 weights = 1.0f / (voxelSize * voxelSize);
  const float mean = (weights.x + weights.y + weights.z) / 3.0f;
  return glm::sqrt(weights / mean);
}

}  // namespace

// Runs one frame in a fixed order. The voxel scale, live data and playback clock come first, then
// the session's settings and playback, so that the octree update works with this frame's values.
// Cutting, readouts and meshes follow, since they read what the octree and the session have left
// behind.
void VoxelProject::Update(float dt) {
  Core* core = GetCore();
  BaseProject::Update(dt);
  if (m_blockSelector != nullptr) m_blockSelector->Draw();
  if (GeometryRenderer* front = GetGrFront(); m_autoTracker != nullptr && front != nullptr) m_autoTracker->Update(*front);

  const MVD::DataSource source = GetCurrentMultivariateDataSource();
  if (source != MVD::None) {
    // Looked up with find, so that a source without a plot does not leave an empty entry in the
    // map.
    const auto plot = m_multivariateDataMap.find(source);
    if (plot != m_multivariateDataMap.end() && plot->second != nullptr) plot->second->Update();
  }

  // Set again each frame, so a change of the forceIsotropicity setting shows without reopening the
  // project.
  ApplyVoxelScale();
  if (m_liveProjectBuilder != nullptr) FollowLiveAcquisition();
  AdvancePlaybackClock(dt);

  StateSync::WorldState* world = core != nullptr ? SessionHost::Of(core)->World() : nullptr;
  // Must come before ApplyMeshCutting below: receiving cut planes sets the meshes' plane count to
  // 0, and that call restores it within the same frame.
  if (world != nullptr && world->GetReceivedUpdate()) ReceiveSharedProjectSettings();

  AdvancePlayback();
  m_octree.Update();
  SettleLoaderState();
  if (m_defaultLookPending) ApplyPendingDefaultLook();

  if (ConfigManager::GetBoolVariable("showCitation") && m_citationLabel != nullptr) DrawCitationPanel();
  ApplyMeshCutting();
  PushRoomTextLines();
  if (m_autoCounter != nullptr) ShowAutoCounterProgress();
  UpdateTabletReadouts();
  if (core != nullptr && GetSlabManager() != nullptr) {
    if (VF::VRWorldTransform* world = ViewerHost::Of(core)->WorldTransform()) GetSlabManager()->Update(*world, this);
  }
  EnableCutPlaneOption();
  UpdateMeshes(dt);
  if (m_liveProjectBuilder != nullptr) m_liveProjectBuilder->Update();
  if (m_crosshair != nullptr) m_crosshair->Update();
  FollowSharedPlayback();
  // Callbacks of finished tasks run here, at the end of the frame, so they do not change the
  // project between the steps above.
  m_taskManager.ProcessCallbacks();
}

// Called each frame while the look is pending, and gives up early until the project is idle and
// the root brick has either arrived or failed. It then applies the look once and shares it with
// the session.
void VoxelProject::ApplyPendingDefaultLook() {
  if (!m_defaultLookPending || IsBusy() || m_renderSchemes == nullptr) return;
  // Asked for without waiting: the frame must not stall on the store's
  // reader; the look follows once the root brick is in.
  const Raster root = m_projectFile.GetBlock(0, 0, true);
  // No data and no recorded failure means the brick is still on its way, so the next frame tries
  // again. After a failure it goes on with the empty raster; otherwise the look would stay pending
  // for good.
  if (root.GetData() == nullptr && m_projectFile.GetBlockReadFailure(0, 0).empty()) return;
  m_defaultLookPending = false;
  const int channels = std::clamp(GetChannelCount(), 1, 4);
  // The renderer keeps the channel colours the project opened with.
  const std::vector<glm::vec2> windows = AutomaticLook::ProjectWindows(m_projectFile, root, channels);
  AutomaticLook::ApplyDefaultLook(*m_renderSchemes, windows, nullptr);
  ShareShaderSettings();
}

glm::vec3 VoxelProject::VoxelScaleOf(const glm::vec3& voxelSize) {
  return ConfigManager::GetBoolVariable("forceIsotropicity") ? IsotropicVoxelScale(voxelSize) : glm::vec3(1.0f);
}

void VoxelProject::ApplyVoxelScale() {
  if (m_transformation == nullptr) return;
  m_transformation->SetVoxelScale(VoxelScaleOf(m_projectFile.GetVoxelSize()));
}

// Follows a stack that grows while it is being recorded. A new size rebuilds everything that
// depends on the dimensions, a new frame count loads the newest frame, and the room text then
// reports dropped frames and latency. The caller makes sure that m_liveProjectBuilder is set.
void VoxelProject::FollowLiveAcquisition() {
  Core* core = GetCore();
  const glm::vec3 dimensions = GetStackSize();
  if (dimensions != m_stackSize) {
    // Remembered before the rebuild, so that the octree is initialised once per change of size and
    // not once per frame.
    m_stackSize = dimensions;
    if (m_transformation != nullptr) {
      // The box is centred on the origin: a stack of 512 x 512 x 100 spans -256 to 256 in x and y
      // and -50 to 50 in z.
      m_transformation->SetBoundingBox(-dimensions / 2.0f, dimensions / 2.0f);
      PlaceDataBox(*m_transformation, m_projectFile);
    }
    // Comes after the bounding box is updated, because the octree is initialised with this same
    // transformation.
    m_octree.Init(m_projectFile, m_transformation, m_renderSchemes.get(), m_dvr.get(), core, GetIsAttached(),
                  GetROIManager());
    if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core))
      menus->ReloadWristMenu(static_cast<int>(m_projectFile.GetChannelCount()),
                             ProjectsHost::Of(core)->AttachedProject() != nullptr);
    ResetPositionInRoom();
  }
  const int frames = m_projectFile.GetFrameCount();
  if (frames != m_frameCount) {
    m_frameCount = frames;
    // Frame ids start at 0, so when the count reaches 8 the newest frame is 7.
    LoadFrame(frames - 1, true);
  }
  RoomManager* room = core != nullptr ? RoomContentHost::Of(core)->Room() : nullptr;
  if (room == nullptr) return;
  // The check keeps the division below from dividing by zero. The percentage is in whole numbers
  // and rounds down: 1 dropped frame of 30 shows as 3%.
  if (m_frameCount > 0)
    room->PushTextline("<c#ff7777ff>Live Project Frames Dropped:<b> %d%%</b></c>",
                       m_liveProjectBuilder->GetDroppedFramesCount() * 100 / m_frameCount);
  const float latency = m_liveProjectBuilder->GetLastFrameSeconds();
  // A latency of exactly -1 stands for no measurement, and no line is shown for it.
  if (latency != -1.0f)
    room->PushTextline("<c#ff7777ff>Latency for Last Frame:<b> %.2f seconds</b></c>", static_cast<double>(latency));
}

void VoxelProject::AdvancePlaybackClock(float dt) {
  Core* core = GetCore();
  const KeyFrameManager* keyFrames = core != nullptr ? SessionHost::Of(core)->KeyFrames() : nullptr;
  const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  // A capture plays at its own frame rate, whatever the frames took to
  // draw; a rate that is not positive would stop the clock or run it
  // backwards, so such a capture goes by the frame time.
  const int captureRate = ConfigManager::GetIntVariable("captureFrameRate");
  // Capturing alone does not fix the step; a narration must be playing as well. At a rate of 25,
  // each drawn frame then adds 0.04 seconds, even if it took a whole second to draw.
  if (capturing && IsNarrationPlaying(core) && captureRate > 0)
    m_playbackTimer += 1.0f / static_cast<float>(captureRate);
  else
    m_playbackTimer += dt;
  const bool screenSaverOn = core != nullptr && RoomContentHost::Of(core)->IsScreenSaverOn();
  m_octree.SetUseFakeHeadPosition(capturing);
  // Head clipping is off during a capture and under the screen saver, while the fake head position
  // is used for captures alone.
  m_octree.SetUseHeadClipping(!capturing && !screenSaverOn);
}

// In a session or during a narration the shared setting decides, otherwise the local one. A count
// of 0 leaves the meshes whole while the volume keeps its cut planes.
void VoxelProject::ApplyMeshCutting() {
  Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? SessionHost::Of(core)->World() : nullptr;
  const bool shared = world != nullptr && (IsConnected(core) || IsNarrationPlaying(core));
  const bool cut = shared ? world->GetCutMeshes() : ConfigManager::GetBoolVariable("cutMesh");
  m_meshSet->SetCutPlaneCount(cut ? m_octree.GetCutPlaneCount() : 0);
}

void VoxelProject::PushRoomTextLines() {
  RoomManager* room = GetCore() != nullptr ? RoomContentHost::Of(GetCore())->Room() : nullptr;
  if (room == nullptr) return;
  room->PushTextline("Project name: <c#a0a010ff>%s</c>", m_projectFile.GetProjectName().c_str());
  room->PushTextline("Current experiment: <c#dd733cff>%s</c>", m_currentExperiment.c_str());
  // Frame ids start at 0 but are shown from 1, so that the last frame's number equals the total on
  // the next line.
  room->PushTextline("Frame: <c#a0a010ff>%d</c>", m_currentFrameId + 1);
  room->PushTextline("Total number of frames: <c#a0a010ff>%d</c>", GetFrameCount());
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  const std::string shader = render != nullptr ? render->GetName() : std::string();
  room->PushTextline("Current shader: <c#a0a010ff>%s</c>", shader.c_str());
}

void VoxelProject::ShowAutoCounterProgress() {
  RoomManager* room = GetCore() != nullptr ? RoomContentHost::Of(GetCore())->Room() : nullptr;
  if (room == nullptr) return;
  const float progress = m_autoCounter->GetProgress();
  // A counter already at 1 opens no bar. Opening comes before the update and closing after it, so
  // the bar gets its last value before it goes away.
  if (!room->HasProgressBar() && progress != 1.0f) room->OpenProgressBar("Auto Counting");
  room->UpdateProgressBar(progress);
  if (room->HasProgressBar() && progress >= 1.0f) room->CloseProgressBar();
}

// Hands results to the tablet once they are ready. They come from requests such as CreateHistogram
// and CalculateColoc, which only set flags on the octree for a later draw.
void VoxelProject::UpdateTabletReadouts() {
  TabletHost* tablet = TabletHost::Of(GetCore());
  if (tablet == nullptr || !tablet->HasTablet()) return;
  // While mask ids are measured the histograms are theirs, not the view's.
  if (m_octree.GetIsHistogramReady() && m_maskMVDPoints.empty()) {
    tablet->UpdateHistogram(m_octree.GetHistogram(), m_colorMatrix);
    tablet->UpdateAverageIntensity(m_octree.GetAverageIntensities(), m_colorMatrix);
    tablet->UpdatePorosity(m_octree.GetPorosity());
    // Clearing the flag makes each result reach the tablet once; without it the same histogram
    // would be sent again every frame.
    m_octree.SetIsHistogramReady(false);
  }
  if (m_octree.GetIsColocReady()) {
    tablet->UpdateColocalization(m_octree.GetColocCoeff());
    m_octree.SetIsColocReady(false);
  }
}

// Switches the option on as soon as there is a cut plane, and does not switch it off when the last
// one goes. Once the option is on, the first check ends the call, so the variant is published at
// the moment of change and not per frame.
void VoxelProject::EnableCutPlaneOption() {
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (render == nullptr || render->IsOptionEnabled("CUT_PLANE") || m_octree.GetCutPlaneCount() < 1) return;
  render->EnableOption("CUT_PLANE", true, true);
  // A render without the option stays without it: publishing its variant
  // again every frame would tell the session nothing new.
  if (!render->IsOptionEnabled("CUT_PLANE")) return;
  MultiplayerClient* client = GetCore() != nullptr ? SessionHost::Of(GetCore())->Client() : nullptr;
  if (client == nullptr) return;
  if (GetIsAttached())
    client->UpdateAttachedShaderVariant(render->GetActiveVariant());
  else
    client->UpdateShaderVariant(render->GetActiveVariant());
}

void VoxelProject::UpdateMeshes(float dt) {
  Core* core = GetCore();
  // The head position is passed in voxel coordinates. Without a viewer transform or a data
  // transformation it stays at the origin.
  glm::vec3 head(0.0f);
  if (core != nullptr && ViewerHost::Of(core)->WorldTransform() != nullptr && m_transformation != nullptr)
    head = m_transformation->RoomToVoxel(ViewerHost::Of(core)->WorldTransform()->GetHeadPositionWorld());
  m_meshSet->Update(GetGrFront(), head, dt);
}

// Draws one view: slices, meshes and helper geometry first, the volume last. MeasureNextMask has
// to come right before the octree's draw, because the mask id and histogram request it sets are
// meant for that draw.
void VoxelProject::OnNonUIRender(int eye, bool flag, VF::Camera* camera) {
  if (m_dataSliceRenderer != nullptr) m_dataSliceRenderer->OnNonUIRender(camera, this);
  m_meshSet->OnNonUIRender(camera);
  if (GeometryRenderer* front = GetGrFront(); front != nullptr && m_transformation != nullptr)
    front->DrawLists(camera, m_transformation->GetCorrectedTransform());
  if (DVIDGrabber* grabber = GetDVIDGrabber()) grabber->OnNonUIRender(camera, this);
  MeasureNextMask();
  m_octree.Draw(static_cast<unsigned>(eye), flag, camera);
  m_octree.OnDrawFinish();
}

void VoxelProject::AllowMaskDilation(bool allow) {
  if (m_dvr) m_dvr->AllowMaskDilation(allow);
}

// Measures one mask per draw, taken from the back of the list: ids 3, 5 and 9 are measured as 9, 5
// and 3. The call after the last one puts the region manager's mask id back and asks for the
// view's own histogram again, if a view shows one.
void VoxelProject::MeasureNextMask() {
  if (!m_maskMVDPoints.empty()) {
    m_octree.SetMaskID(m_maskMVDPoints.back());
    m_maskMVDPoints.pop_back();
    m_octree.SetCreateHistogram(true, 0, true);
    // Remembers that a mask id was borrowed, so that the restoring branch runs once after the list
    // is empty and not on every later draw.
    m_isMeasuringMasks = true;
  } else if (m_isMeasuringMasks) {
    if (const ROIManager* roi = GetROIManager()) m_octree.SetMaskID(roi->GetMaskID());
    CreateHistogram();
    m_isMeasuringMasks = false;
  }
}

void VoxelProject::SetIsCurrent(bool current) {
  const bool changed = current != m_isCurrent;
  m_isCurrent = current;
  // Acting on a change alone keeps repeated calls with the same value from adding the scale bar to
  // the scene again.
  if (changed) ShowScaleBar(current);
}

void VoxelProject::ShowScaleBar(bool show) {
  Core* core = GetCore();
  if (core == nullptr || IsConnected(core) || !ConfigManager::GetBoolVariable("scaleBar")) return;
  MeasuringToolManager* measuring = GetMeasuringToolManager();
  ObjectScene* scene = RoomSceneHost::Of(core)->Objects();
  if (measuring == nullptr || scene == nullptr) return;
  if (show) {
    // The scale bar is initialised before it is fetched for the scene. It is removed from the same
    // layer it was added to, so both calls must name the same one.
    measuring->InitScaleBar();
    scene->AddObject(measuring->GetScaleBar(), k_sceneLayer);
  } else if (std::shared_ptr<InteractiveObject> bar = measuring->GetScaleBar()) {
    scene->RemoveObject(bar, k_sceneLayer);
  }
}

// Switches between the two projects in the room, and is ignored while a headset is in use. Any
// dilation request is dropped first, whichever way the switch goes. A project with no attached
// partner simply becomes current, since there is nothing to switch to.
void VoxelProject::ToggleIsCurrent() {
  Core* core = GetCore();
  if (core != nullptr && ViewerHost::Of(core)->HeadSetInUse()) return;
  DilateMasks(false);
  if (core == nullptr || ProjectsHost::Of(core)->AttachedProject() == nullptr) {
    m_isCurrent = true;
    FadeBoundingBox();
    return;
  }
  const bool wasCurrent = m_isCurrent;
  m_isCurrent = !wasCurrent;
  if (wasCurrent) {
    StopFadingBoundingBox();
  } else {
    // The project that becomes current asks for its histogram and colocalisation afresh, as the
    // tablet may still show those of the other one.
    CreateHistogram();
    CalculateColoc();
    FadeBoundingBox();
  }
  // Both projects answer the key: each says which one is now selected, so
  // that the two events agree.
  const bool attachedSelected = GetIsAttached() ? m_isCurrent : !m_isCurrent;
  VF::BasicEvents::GUIAction event;
  event.action = "wrist_selection_action";
  // "1" selects the attached project and "0" the main one. If the main project becomes current it
  // sends "0", and the attached one, which stops being current, sends "0" as well.
  event.argument = attachedSelected ? "1" : "0";
  VF::Emit(RoomSceneHost::Of(core)->Events(), event, k_wristSelectionEvents);
}

bool VoxelProject::GetIsFoveatedEnabled() const { return m_dvr != nullptr && m_dvr->GetIsFoveatedEnabled(); }

void VoxelProject::SetFoveated(bool foveated) {
  if (m_dvr != nullptr) m_dvr->SetFoveated(foveated);
}

// The number from the world state is cast without a range check. Update copes with an unknown
// value because it looks the source up in a map and skips it if nothing is found.
MVD::DataSource VoxelProject::GetCurrentMultivariateDataSource() const {
  const Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? SessionHost::Of(core)->World() : nullptr;
  return world != nullptr ? static_cast<MVD::DataSource>(world->GetMVDSource()) : MVD::None;
}

// Narrower than CreateHistogram: just the tablet's page 0 counts here, and an open transfer
// function menu does not lead to a request.
void VoxelProject::UpdateHistogram() {
  m_calls.Add(Call::UpdateHistogram);
  const TabletHost* tablet = TabletHost::Of(GetCore());
  if (tablet != nullptr && tablet->OpenPage() == 0) m_octree.SetCreateHistogram(true, 0, false);
}

void VoxelProject::ResetDataSliceRenderer() {
  if (m_dataSliceRenderer != nullptr) m_dataSliceRenderer->ResetSlices();
}

void VoxelProject::MakeLiveProject() {
  // Setting the builder is what turns on live behaviour, as Update follows the acquisition
  // whenever this pointer is set. The builder is given the address of m_octree, a member, so it
  // must not be used after the project is gone.
  m_liveProjectBuilder = std::make_shared<LiveProjectBuilder>(m_projectFile, &m_octree);
}
