/*
 * Answers the voxel layer by forwarding each question or request to Core, to one of its managers
 * or to a project. Methods that start from m_core fall back to a neutral value, or do nothing,
 * when there is no Core; methods that are handed a VoxelProject work from that project alone and
 * treat null the same way. That split lets one file-scope instance without a Core serve projects
 * outside a room. Calls that share something go to the multiplayer client, while
 * TakeSharedRoiItems goes the other way and pulls what peers left in the world state's buffer,
 * emptying sections as it reads them.
 */
#include "core/corevoxelhost.h"

#include "audio/wavewriter.h"

#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "misc/logging.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"

namespace {

// Multiplayer client states: connected as one of the session's users.
// Narration player states: idle, playing and paused.
constexpr int k_narrationIdle = 0;
// These numbers must agree with what NarrationPlayer::GetState returns. A state outside the three,
// such as 1, counts as busy but as neither playing nor paused.
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;

// Projects outside any room still answer for themselves (the data slices
// ask a project for its colours).
CoreVoxelHost g_projectHost(nullptr);
// The comma expression runs Install for its effect while the file's statics are initialised. It
// has to stay below g_projectHost, since statics of one source file are constructed in order of
// definition.
[[maybe_unused]] const bool g_installed = (VoxelHost::Install(&g_projectHost), true);

// A missing Core or player reads as idle, so the three narration queries then answer false without
// checks of their own.
int NarrationState(const Core* core) {
  const NarrationPlayer* player = core != nullptr ? core->GetNarrationPlayer() : nullptr;
  return player != nullptr ? player->GetState() : k_narrationIdle;
}

// Folds "no Core" and "no client" into one null, so callers test a single pointer.
MultiplayerClient* Client(const Core* core) { return core != nullptr ? core->GetMultiplayerClient() : nullptr; }

RoomManager* Room(const Core* core) { return core != nullptr ? core->GetRoom() : nullptr; }

}  // namespace

CoreVoxelHost::CoreVoxelHost(Core* core) : m_core(core) {}

// Picks the attached project or the room's main one. Null can mean no Core or no such project, and
// callers have to check for it.
BaseProject* CoreVoxelHost::Owner(bool attached) const {
  if (m_core == nullptr) return nullptr;
  return attached ? m_core->GetAttachedProject() : m_core->GetProject();
}

// Without a Core the answer is the world origin, which a caller can't tell from a real head at the
// origin. With a Core, its VR world transform must already exist, because the pointer is used
// directly.
glm::vec3 CoreVoxelHost::HeadPosition() const {
  return m_core != nullptr ? m_core->GetVRWorldTransform()->GetHeadPositionWorld() : glm::vec3(0.0f);
}

glm::vec3 CoreVoxelHost::EyePosition() const {
  return m_core != nullptr ? m_core->GetVRWorldTransform()->GetEyePositionWorld() : glm::vec3(0.0f);
}

glm::mat4 CoreVoxelHost::VrMatrix() const {
  return m_core != nullptr ? m_core->GetVRWorldTransform()->GetCombinedMatrix() : glm::mat4(1.0f);
}

glm::mat4 CoreVoxelHost::CameraView() const {
  return m_core != nullptr ? m_core->GetCamera()->GetView() : glm::mat4(1.0f);
}

// Both video memory calls are static members of Core, so they answer even on the instance made
// without one.
bool CoreVoxelHost::HasVideoMemoryQuery() const { return Core::HasVRamQuery(); }

int CoreVoxelHost::VideoMemoryQuery() const { return Core::QueryVRamSizeGLint(); }

VoxelProject* CoreVoxelHost::CurrentProject() const {
  return m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
}

// The main project may be of another kind than voxel, and the cast then yields null. The attached
// project already has the voxel type and needs no cast.
VoxelProject* CoreVoxelHost::OwnVoxelProject(bool attached) const {
  if (m_core == nullptr) return nullptr;
  return attached ? m_core->GetAttachedProject() : dynamic_cast<VoxelProject*>(m_core->GetProject());
}

RayCaster* CoreVoxelHost::ProjectRayCaster(bool attached) const {
  BaseProject* owner = Owner(attached);
  return owner != nullptr ? owner->GetRayCaster() : nullptr;
}

// Tests the same renderer that DrawDebugBox draws with, so a true answer means the boxes have
// somewhere to go.
bool CoreVoxelHost::HasDebugBoxes(bool attached) const {
  BaseProject* owner = Owner(attached);
  return owner != nullptr && owner->GetGrFront() != nullptr;
}

void CoreVoxelHost::DrawDebugBox(bool attached, const std::string& /*name*/, const glm::vec3& min,
                                 const glm::vec3& max, const glm::mat4& transform, float dashLength, float width,
                                 const std::array<std::int32_t, 4>& colour) {
  // Without an owner or a front renderer the box is dropped silently; the box's name isn't used
  // here.
  BaseProject* owner = Owner(attached);
  GeometryRenderer* renderer = owner != nullptr ? owner->GetGrFront() : nullptr;
  if (renderer == nullptr) return;
  // Brick outlines are the local user's debugging aid: nothing is shared.
  UserGeometrySync unshared;
  renderer->DrawDashedBox(unshared, min, max, transform, dashLength, width,
                          glm::ivec4(colour[0], colour[1], colour[2], colour[3]));
}

ITransformation* CoreVoxelHost::MainTransformation() const {
  BaseProject* main = Owner(false);
  return main != nullptr ? main->GetTransformation() : nullptr;
}

void CoreVoxelHost::DrawLineSegment(const glm::vec3& from, const glm::vec3& to, float size, const glm::ivec4& colour) {
  // A segment is two vertices followed by EndLines. Leaving out the closing call would let the
  // vertices of the next segment run on from this one.
  GeometryRenderer* renderer = m_core != nullptr ? m_core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr) return;
  renderer->AddVertex(from, size, colour);
  renderer->AddVertex(to, size, colour);
  renderer->EndLines();
}

// The cast up to BaseProject makes the lookup go through the base class's GetROIManager.
ROIManager* CoreVoxelHost::RoiManagerOf(VoxelProject* project) const {
  return project != nullptr ? static_cast<BaseProject*>(project)->GetROIManager() : nullptr;
}

// A null project gives a default-constructed file description, so callers get a value rather than
// a pointer to check.
ProjectIO::Project CoreVoxelHost::ProjectFileOf(VoxelProject* project) const {
  return project != nullptr ? project->GetProjectFile() : ProjectIO::Project();
}

std::string CoreVoxelHost::ProjectPathOf(VoxelProject* project) const {
  return project != nullptr ? project->GetPathToProjectFile().string() : std::string();
}

ITransformation* CoreVoxelHost::TransformationOf(VoxelProject* project) const {
  return project != nullptr ? project->GetTransformation() : nullptr;
}

void CoreVoxelHost::DrawBoxOf(VoxelProject* project, const glm::vec3& min, const glm::vec3& max,
                              const glm::mat4& transform, float dashLength, float width, const glm::ivec4& colour) {
  GeometryRenderer* renderer = project != nullptr ? project->GetGrFront() : nullptr;
  if (renderer == nullptr) return;
  // What a tool outlines in a project is the local user's own aid.
  UserGeometrySync unshared;
  renderer->DrawDashedBox(unshared, min, max, transform, dashLength, width, colour);
}

// The caller receives a shared pointer and keeps the renderer alive for as long as it holds it.
std::shared_ptr<DataSliceRenderer> CoreVoxelHost::SliceRendererOf(VoxelProject* project) const {
  return project != nullptr ? project->GetDataSliceRenderer() : nullptr;
}

RenderSchemes* CoreVoxelHost::RenderSchemesOf(VoxelProject* project) const {
  return project != nullptr ? project->GetRenderSchemes() : nullptr;
}

// Identity leaves colours unchanged when there is no project. A project passed here must already
// have its octree.
glm::mat4 CoreVoxelHost::ColourMatrixOf(VoxelProject* project) const {
  return project != nullptr ? project->GetOctree()->GetColorMatrix() : glm::mat4(1.0f);
}

bool CoreVoxelHost::IsAttached(VoxelProject* project) const { return project != nullptr && project->GetIsAttached(); }

void CoreVoxelHost::RecomputeHistogramAndColoc(VoxelProject* project) {
  if (project == nullptr) return;
  project->CreateHistogram();
  project->CalculateColoc();
}

void CoreVoxelHost::CreateMeshByIntensity(VoxelProject* project) {
  if (project != nullptr) project->CreateMeshByIntensity();
}

void CoreVoxelHost::UpdateMaskStatistics(VoxelProject* project, std::uint16_t maskId,
                                         const std::vector<float>& histogram) {
  if (project == nullptr) return;
  // The driver's list holds four floats per level, one per channel
  // (docs/analysispasses.md); the project reads one vec4 per level. A
  // trailing partial level is not a level.
  std::vector<glm::vec4> levels(histogram.size() / 4);
  // Level i takes floats 4i to 4i + 3. Ten floats make 10 / 4 = 2 levels, from floats 0-3 and 4-7,
  // and floats 8 and 9 are dropped.
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = glm::vec4(histogram[4 * i], histogram[4 * i + 1], histogram[4 * i + 2], histogram[4 * i + 3]);
  // An empty histogram still gets here, with zero levels, so the project is told about the mask
  // either way.
  project->UpdateMaskMVD(maskId, levels);
}

void CoreVoxelHost::CreateMaskStatisticsStack(VoxelProject* project) {
  if (project != nullptr) project->CreateStackForMaskMVD();
}

bool CoreVoxelHost::PythonModelsOn() const { return m_core != nullptr && m_core->GetTorchMode(); }

// False covers both a missing writer and a write that failed; the caller can't tell them apart.
bool CoreVoxelHost::WriteRecordedAudio() {
  WaveWriter* writer = m_core != nullptr ? m_core->GetWaveWriter() : nullptr;
  return writer != nullptr && writer->Write();
}

// Only the exact Connected state counts here, whereas IsSessionActive leaves the decision to the
// client's own test.
bool CoreVoxelHost::IsSessionUser() const {
  const MultiplayerClient* client = Client(m_core);
  return client != nullptr && client->GetState() == MultiplayerClient::Connected;
}

bool CoreVoxelHost::IsSessionActive() const {
  const MultiplayerClient* client = Client(m_core);
  return client != nullptr && client->IsActiveState();
}

bool CoreVoxelHost::IsNarrationPlaying() const { return NarrationState(m_core) == k_narrationPlaying; }

bool CoreVoxelHost::IsNarrationPlayingOrPaused() const {
  const int state = NarrationState(m_core);
  return state == k_narrationPlaying || state == k_narrationPaused;
}

bool CoreVoxelHost::IsNarrationBusy() const { return NarrationState(m_core) != k_narrationIdle; }

// The session's state isn't checked before sharing: with a client present the stroke is handed
// over, and without one it is dropped.
void CoreVoxelHost::ShareMaskStroke(const MaskStroke& stroke) {
  if (MultiplayerClient* client = Client(m_core)) client->UpdateRoiMask(stroke);
}

void CoreVoxelHost::ShareRoi(const glm::vec3& min, const glm::vec3& max, bool first, bool second) {
  if (MultiplayerClient* client = Client(m_core)) client->UpdateROI({min, max}, first, second);
}

namespace {

// A section a peer filled with what does not decode is reported by its name
// and emptied: it would otherwise be refused again every frame.
template <typename T>
void TakeSection(StateSync::StateBuffer& buffer, int section, const char* name, T& value) {
  try {
    // Only errors derived from std::exception are handled here; anything else thrown passes to the
    // caller.
    buffer.Get(section, value);
  } catch (const std::exception& error) {
    Print(1, "The shared \"%s\" section does not decode (%s); it is emptied\nFile:%s\nline:%d\n", name, error.what(),
          __FILE__, __LINE__);
    // Get may have filled part of the value before it threw, so clearing it makes the caller see
    // an empty list instead of a fragment.
    value.clear();
    buffer.Set(section, T());
  }
}

}  // namespace

VoxelHost::SharedRoiItems CoreVoxelHost::TakeSharedRoiItems() {
  SharedRoiItems items;
  StateSync::WorldState* world = m_core != nullptr ? m_core->GetWorldState() : nullptr;
  // Until a first snapshot exists the result keeps received unset, which separates "nothing known
  // yet" from a snapshot whose lists happen to be empty.
  if (world == nullptr || !world->GetHasSnapshot()) return items;
  items.received = true;
  // The two corners are passed on as stored; they aren't sorted into a smaller and a larger one.
  items.min = world->GetROICorner(0);
  items.max = world->GetROICorner(1);
  items.locked = world->GetRoiLocked();
  items.displayMode = world->GetIsShowingMasks();
  StateSync::StateBuffer& buffer = world->GetStateBuffer();
  TakeSection(buffer, StateSync::StateBuffer::k_maskStrokesSection, "MaskStrokes", items.strokes);
  // The first pair decides for the whole list. One starting with id 3 is handed over once and then
  // emptied, even if a later pair has id 0; one starting with id 0 is left in the buffer and
  // returned again by the next call.
  TakeSection(buffer, StateSync::StateBuffer::k_maskIdTexelPairsSection, "MaskIdTexelPairs", items.colourPairs);
  // Strokes are consumed: without this write the next call would return the same strokes and they
  // would be applied twice. An already empty section isn't rewritten.
  if (!items.strokes.empty())
    buffer.Set(StateSync::StateBuffer::k_maskStrokesSection, std::vector<MaskStroke>());
  // A list that starts with id 0 stays where it is.
  if (!items.colourPairs.empty() && items.colourPairs.front().first > 0)
    buffer.Set(StateSync::StateBuffer::k_maskIdTexelPairsSection, std::vector<std::pair<std::uint16_t, std::uint32_t>>());
  return items;
}

bool CoreVoxelHost::IsCapturingKeyFrames() const {
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

void CoreVoxelHost::CaptureWorldStateKeyFrame() {
  constexpr int k_worldStateTrack = 1;
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  if (keyFrames == nullptr) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
  // The pair (-1, -1) means there is no time to capture at. Both halves must be -1, so a pair like
  // (0, -1) goes on to the track.
  if (!keyFrames->GetAreKeyFramesActive() || time == std::make_pair(-1, -1)) return;
  if (const auto track = keyFrames->GetKeyFrameTrack(k_worldStateTrack)) track->AddKeyFrame(time.first, time.second, false);
}

void CoreVoxelHost::ShareUniforms(const std::string& text, bool attached) {
  MultiplayerClient* client = Client(m_core);
  if (client == nullptr) return;
  // The flag selects one of two client calls and isn't passed along, so mixing up the branches
  // would send the main project's uniforms as the attached one's.
  if (attached)
    client->UpdateAttachedShaderUniforms(text);
  else
    client->UpdateShaderUniforms(text);
}

void CoreVoxelHost::ShareVariant(int variant, bool attached) {
  MultiplayerClient* client = Client(m_core);
  if (client == nullptr) return;
  if (attached)
    client->UpdateAttachedShaderVariant(variant);
  else
    client->UpdateShaderVariant(variant);
}

void CoreVoxelHost::ShareRayCasterTransform(const glm::mat4& transform) {
  if (MultiplayerClient* client = Client(m_core)) client->UpdateRayCasterTransform(transform);
}

void CoreVoxelHost::CastRays(VoxelProject* project) {
  if (project != nullptr) project->CastRays();
}

void CoreVoxelHost::OpenProgressBar(const std::string& title) {
  // Without a room the three progress calls do nothing, so long operations can report progress
  // without asking whether anything shows it.
  if (RoomManager* room = Room(m_core)) room->OpenProgressBar(title);
}

void CoreVoxelHost::UpdateProgressBar(float fraction) {
  if (RoomManager* room = Room(m_core)) room->UpdateProgressBar(fraction);
}

void CoreVoxelHost::CloseProgressBar() {
  if (RoomManager* room = Room(m_core)) room->CloseProgressBar();
}

void CoreVoxelHost::RefreshMaskControls() {
  if (m_core == nullptr) return;
  // Only the volume action menu has mask controls to refresh: another menu
  // on top (or none) is left alone.
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    if (DenseVoxelActionMenuState* menu = menus->GetProjectBaseState()) menu->RefreshMaskControls();
  }
}

bool CoreVoxelHost::IsTabletOpen() const {
  // A tablet that doesn't exist counts as closed.
  return m_core != nullptr && m_core->GetTablet() != nullptr && m_core->GetTablet()->IsOpen();
}

void CoreVoxelHost::ResetCountProofreading(bool attached) {
  // Only the main project's count is reset; a call for the attached one is ignored.
  if (attached) return;
  BaseProject* project = Owner(false);
  CountingPointManager* points = project != nullptr ? project->GetCountingPointManager() : nullptr;
  // A counting state other than 0 leaves both the proofreader and the menus untouched.
  if (points == nullptr || points->GetState() != 0) return;
  if (CountProofreader* proofreader = project->GetCountProofreader()) proofreader->Reset();
  // The menus are marked even when there is no proofreader, and after the reset, so a redraw finds
  // the cleared count.
  points->SetAreMenusDirty({true, true});
}

glm::vec3 CoreVoxelHost::StackSizeOf(VoxelProject* project) const {
  return project != nullptr ? project->GetStackSize() : glm::vec3(0.0f);
}

void CoreVoxelHost::RefreshMeshesFromRoi(VoxelProject* project) {
  if (project != nullptr) project->GetMeshSetPtr()->RefreshFromROI();
}

void CoreVoxelHost::ClearMaskStatisticsPlot(VoxelProject* project) {
  if (project == nullptr) return;
  const auto& plots = project->GetMultivariateDataMap();
  // find leaves the map as it is when the project has no mask statistics. An entry can also be
  // present with a null plot, hence the second check below.
  const auto found = plots.find(MVD::MaskStatistics);
  if (found != plots.end() && found->second != nullptr) found->second->ClearValues();
}
