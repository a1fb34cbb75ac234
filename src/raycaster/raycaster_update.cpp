// The caster's frame step and its drawing: the preview of a fresh
// measurement, the immediate save, the export, following the casts and
// saves of the room's leader through the shared world state, the launch
// cast, and the saved sites' boxes and labels. Frame thread only.
#include <cmath>
#include <cstdio>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfvr/vrdevice.h"

namespace {

const glm::ivec4 k_grey(127, 127, 127, 127);
constexpr float k_boxLineSize = 0.003f;

VoxelProject* CurrentProject(const Core* core) {
  ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->CurrentProject() : nullptr;
}

MultiplayerClient* Client(const Core* core) {
  SessionHost* session = SessionHost::Of(core);
  return session != nullptr ? session->Client() : nullptr;
}

// NaN compares unequal to everything, itself included. Without this test a shared matrix holding
// one would differ from m_transform in every frame and be cast each time.
bool IsFiniteMatrix(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// Every element exactly 1 on the diagonal and 0 elsewhere: the leader's
// order to delete all sites.
bool IsIdentity(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (m[c][r] != (c == r ? 1.0f : 0.0f)) return false;
  return true;
}

// Lists the sixteen elements column by column with spaces between them, so the last four are the
// translation column.
std::string MatrixWords(const glm::mat4& m) {
  std::string text;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      char number[32];
      std::snprintf(number, sizeof(number), "%s%g", text.empty() ? "" : " ", static_cast<double>(m[c][r]));
      text += number;
    }
  return text;
}

// SynchronousCast sets maxLevel directly in the variable store and calls this after each change.
// The callback may be unset.
void NotifyConfigChanged() {
  if (ConfigManager::m_variableChangedCallback) ConfigManager::m_variableChangedCallback();
}

}  // namespace

// True while connected to a room or while a narration plays. A client in the Recording state does
// not count, so UpdatePreview can still save on its own and report the save to that client.
bool RayCaster::IsFollowing() const {
  const MultiplayerClient* client = Client(m_core);
  SessionHost* session = SessionHost::Of(m_core);
  const NarrationPlayer* narration = session != nullptr ? session->Narration() : nullptr;
  return (client != nullptr && client->GetState() == MultiplayerClient::Connected) ||
         (narration != nullptr && narration->GetState() == NarrationPlayer::k_playing);
}

// The preview comes first, so a measurement saved in it already has its box and label drawn at the
// end of the same frame. The export steps run even without a project, while following and drawing
// need one.
void RayCaster::Update(float /*dt*/) {
  VoxelProject* project = CurrentProject(m_core);
  UpdatePreview();
  // The writing task clears only the request flag. The guard in ExportCSV is released here, before
  // the next request is looked at.
  if (!m_exportRequested->load()) m_exportWritten = false;
  if (m_exportRequested->load()) ExportCSV();
  AbandonUncapturedExport();
  if (project != nullptr && IsFollowing()) UpdateFollowing();
  if (!m_launchCastDone) {
    if (project != nullptr && !IsFollowing() && ConfigManager::GetBoolVariable("rayCastOnLaunch")) {
      m_transform = LaunchTransform();
      m_measurementPending = true;
      project->CastRays();
      m_menuDirty = {1, 1};
    }
    m_launchCastDone = true;
  }
  GeometryRenderer* front = project != nullptr ? project->GetGrFront() : nullptr;
  if (front == nullptr) return;
  for (const auto& [id, site] : m_savedSites) {
    // The saved transform goes to the project's own renderer without the model matrix, whereas
    // DrawCaster multiplies by it for the scene's renderer. The local sync object keeps these
    // boxes out of any sync a caller holds.
    UserGeometrySync unshared;
    DrawBox(*front, unshared, site.transform, k_boxLineSize);
  }
  DrawLabels(*front);
}

void RayCaster::AbandonUncapturedExport() {
  // Goes on only when a capture was started and has delivered no frame. Once a frame has arrived,
  // the receiver may expire normally and the writing task ends the export.
  if (!m_exportRequested->load() || !m_exportWritten || m_exportCaptured == nullptr || *m_exportCaptured) return;
  if (!m_exportReceiver.expired()) return;
  // The capture let the request go without a frame: no picture will come
  // to end the export, and the labels would show their numbers for good.
  Print(1, "Ray caster export: the picture was not captured; only the CSV was written\n");
  m_exportCaptured.reset();
  m_exportRequested->store(false);
  m_exportWritten = false;
}

void RayCaster::UpdatePreview() {
  if (!m_resultsReady) return;
  // Results are dropped when their project is gone or an export is running.
  if (CurrentProject(m_core) == nullptr || m_exportRequested->load()) {
    Reset();
    return;
  }
  DrawCaster(m_transform, nullptr);
  if (m_thresholdsChanged) {
    DetectSurfaces();
    // A follower does not save by itself, even with the preview skipped. It waits for the leader's
    // saved flag in UpdateFollowing.
    if (m_skipPreview && !IsFollowing()) {
      MultiplayerClient* client = Client(m_core);
      if (client != nullptr && client->GetState() == MultiplayerClient::Recording) client->UpdateIsRayCasterSaved(true);
      // Copied before SaveSite and Reset, so the label gets the measured transform whatever they
      // do to m_transform.
      const glm::mat4 measured = m_transform;
      SaveSite();
      UpdateMeasurementLabels(measured);
      Reset();
      m_menuDirty = {1, 1};
    }
  }
  // A saved measurement is no longer shown.
  if (m_resultsReady && m_showRays) DrawRays();
}

// Reads the shared matrix as an order. Non-finite values are ignored, the identity deletes all
// sites, all zeros mean no cast yet, and anything else is a box to measure. The special values
// must be tested before the comparison with m_transform, or they would be cast as boxes.
void RayCaster::UpdateFollowing() {
  SessionHost* session = SessionHost::Of(m_core);
  const StateSync::WorldState* world = session != nullptr ? session->World() : nullptr;
  if (world == nullptr) return;
  const glm::mat4 shared = world->GetRayCasterTransform();
  const bool saved = world->GetIsRayCasterSaved();
  if (!IsFiniteMatrix(shared)) {
    // A peer's damaged item is not an order: nothing is cast or deleted.
    return;
  }
  if (IsIdentity(shared)) {
    m_savedSites.clear();
    ClearLabels();
    // Ids start again at 0 together with the emptied labels, so the numbers in the table and on
    // the labels both begin at 1. This branch repeats each frame while the shared matrix stays the
    // identity.
    m_nextSiteId = 0;
    Reset();
    m_menuDirty = {1, 1};
    return;
  }
  // An all-zero transform is what a room holds before its leader cast: a
  // box of no size, never cast.
  if (shared == glm::mat4(0.0f)) return;
  if (shared != m_transform) {
    // After a save the leader's matrix may stay the same while m_transform has been reset.
    // Comparing it with the site of the highest id keeps the box just saved from being cast again.
    const bool lastSaved = !m_savedSites.empty() && m_savedSites.rbegin()->second.transform == shared;
    if (!lastSaved && !m_cropPending) {
      m_transform = shared;
      // The host exists here, because Update calls this method only with a current project, which
      // comes from that host. With an attached project the transform is taken over but no cast is
      // made here.
      if (ProjectsHost::Of(m_core)->AttachedProject() == nullptr) SynchronousCast();
    }
  }
  // The saved flag alone stores nothing; a measurement must be pending as well.
  if (saved && m_measurementPending) {
    SaveSite();
    UpdateMeasurementLabels(shared);
    Reset();
    m_menuDirty = {1, 1};
  }
}

// Runs the whole cast within one frame and blocks the frame thread until it completes or the
// passes run out. On success the measurement stays pending until UpdateFollowing sees the saved
// flag.
void RayCaster::SynchronousCast() {
  VoxelProject* project = CurrentProject(m_core);
  if (project == nullptr) return;
  m_measurementPending = true;
  OctreeDriver* octree = project->GetOctree();
  octree->SetCreateHistogram(true, 0, false);
  octree->SetGetIntenVsDis(true);

  // The cast reads a coarse level: "maxLevel" is lowered in memory only, so
  // that a crash or kill during the cast never leaves the lowered value in
  // the configuration file.
  const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
  ConfigManager::m_variables.SetInt("maxLevel", 1);
  NotifyConfigChanged();

  ViewerHost* viewer = ViewerHost::Of(m_core);
  VF::VR::IDevice* device = viewer != nullptr ? viewer->Device() : nullptr;
  VF::Camera* camera = viewer != nullptr ? viewer->Camera() : nullptr;
  int passes = 0;
  // The flag set above doubles as the sign that the cast is still running. The pass limit keeps a
  // cast that never completes from hanging the frame.
  while (octree->GetGetIntenVsDis() && passes < k_maxSynchronousPasses) {
    octree->Update();
    // Drawing needs the eye's depth texture, so without a device the passes consist of updates
    // alone.
    if (device != nullptr) octree->Draw(device->GetEyeDepthTexture(0), device->IsMultisampled(), camera);
    ++passes;
  }
  // Read before the flag is cleared below, or an abandoned cast would look completed.
  const bool completed = !octree->GetGetIntenVsDis();
  if (completed) {
    DetectSurfaces();
  } else {
    octree->SetGetIntenVsDis(false);
    Print(1, "Ray cast at the shared transform %s did not complete in %d passes; abandoned\n",
          MatrixWords(m_transform).c_str(), passes);
  }

  // Restored on both outcomes and before SaveConfig, so the file receives the original level.
  ConfigManager::m_variables.SetInt("maxLevel", maxLevel);
  ConfigManager::SaveConfig();
  NotifyConfigChanged();
  if (!completed) {
    // Kept across Reset, because UpdateFollowing compares the shared matrix with m_transform.
    const glm::mat4 abandoned = m_transform;
    Reset();
    m_measurementPending = false;
    // The same shared transform is not cast again every frame.
    m_transform = abandoned;
  }
  m_menuDirty = {1, 1};
}

// Places the launch box, which spans -1 to 1 on each axis, from the project's bounding box,
// rotation and scale.
glm::mat4 RayCaster::LaunchTransform() const {
  VoxelProject* project = CurrentProject(m_core);
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (placement == nullptr) return glm::mat4(1.0f);
  const auto [low, high] = placement->GetBoundingBox();
  const glm::vec3 p((low.x + high.x) / 2.0f, (low.y + high.y) / 2.0f, (high.z - low.z) / 2.0f);
  glm::mat4 r(1.0f);
  // A quarter turn about x: the box's y axis, along which the rays are measured, points along z,
  // and its z axis along negative y.
  r[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  r[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  glm::mat4 m1 = r * placement->GetWorldToProjectMatrix() * placement->GetRotation();
  // Replaces the translation left by the product, so the matrices before it contribute only their
  // axes.
  m1[3] = glm::vec4(p, 1.0f);
  const float q = placement->GetScale();
  const glm::vec3 k = placement->GetAxisFactors();
  // The smaller half extent serves both sides, so the square cross-section fits the shorter one:
  // sides of 4 and 2 at scale and factors 1 give 1.
  const float h = std::min(0.5f * q * k.x * (high.x - low.x), 0.5f * q * k.y * (high.y - low.y));
  const float d = 0.5f * q * k.z * (high.z - low.z);
  const glm::mat4 s = glm::scale(glm::mat4(1.0f), glm::vec3(h, d, h));
  // Applied before the scaling, this shifts the box from y -1..1 to -2..0. Its top face then lies
  // at the point p and the box reaches 2d away from it.
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 0.0f));
  return m1 * s * t;
}

// Draws the box in room space with its corner markers and threshold points. A null sync is allowed
// and is replaced by a local one; without a renderer or placement nothing is drawn.
void RayCaster::DrawCaster(const glm::mat4& transform, UserGeometrySync* sync) {
  RoomSceneHost* scene = RoomSceneHost::Of(m_core);
  GeometryRenderer* renderer = scene != nullptr ? scene->Geometry() : nullptr;
  VoxelProject* project = CurrentProject(m_core);
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (renderer == nullptr || placement == nullptr) return;
  UserGeometrySync unshared;
  UserGeometrySync& out = sync != nullptr ? *sync : unshared;
  const glm::mat4 w = placement->GetModelMatrix() * transform;
  DrawBox(*renderer, out, w, k_boxLineSize);

  // Normalised, so the markers are 0.05 long in the room however the box is scaled.
  const glm::vec3 up = glm::normalize(glm::vec3(w[1]));
  for (const glm::vec2 xz : {glm::vec2(1, 1), glm::vec2(-1, 1), glm::vec2(1, -1), glm::vec2(-1, -1)}) {
    const glm::vec3 corner(w * glm::vec4(xz.x, 1.0f, xz.y, 1.0f));
    renderer->AddVertex(corner, 0.0006f, k_grey);
    renderer->AddVertex(corner + 0.05f * up, 0.006f, k_grey);
    out.EndCylinders();
    renderer->EndCylinders();
  }
  // Maps a threshold from 0..1 to the box's y axis, downwards from the top face: 0 gives 1, 0.25
  // gives 0.5 and 1 gives -1.
  const float ys = 1.0f - 2.0f * m_thresholdStart;
  const float ye = 1.0f - 2.0f * m_thresholdEnd;
  for (const float y : {ys, ye})
    for (const glm::vec2 xz : {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1)})
      renderer->AddVertex(glm::vec3(w * glm::vec4(xz.x, y, xz.y, 1.0f)), 0.006f, k_grey);
  out.EndSpheres();
  renderer->EndSpheres();
}

void RayCaster::DrawBox(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::mat4& box, float size) {
  // The colour shows the axes: each positive coordinate adds its channel, so (-1, -1, -1) is black
  // and (1, -1, -1) is red.
  const auto corner = [&](int x, int y, int z) {
    renderer.AddVertex(glm::vec3(box * glm::vec4(x, y, z, 1.0f)), size,
                       glm::ivec4(x > 0 ? 255 : 0, y > 0 ? 255 : 0, z > 0 ? 255 : 0, 255));
  };
  const auto close = [&]() {
    sync.EndLines();
    renderer.EndLines();
  };
  // Each square repeats its first corner to close the line. The four edges between the squares
  // follow as separate lines, twelve edges in all.
  for (const int z : {-1, 1}) {
    corner(-1, -1, z);
    corner(1, -1, z);
    corner(1, 1, z);
    corner(-1, 1, z);
    corner(-1, -1, z);
    close();
  }
  for (const glm::ivec2 xy : {glm::ivec2(-1, -1), glm::ivec2(1, -1), glm::ivec2(1, 1), glm::ivec2(-1, 1)}) {
    corner(xy.x, xy.y, -1);
    corner(xy.x, xy.y, 1);
    close();
  }
}

void RayCaster::DrawRays() {
  VoxelProject* project = CurrentProject(m_core);
  GeometryRenderer* front = project != nullptr ? project->GetGrFront() : nullptr;
  if (front == nullptr) return;
  // Depths and positions are matched by index, so the shorter list sets the limit.
  const std::size_t rays = std::min(m_rayDepths.size(), m_rayPositions.size());
  for (std::size_t i = 0; i < rays; ++i) {
    const glm::vec3& depth = m_rayDepths[i];
    const float t = depth.z;
    // A negative third value marks a ray that is not drawn.
    if (t < 0.0f) continue;
    // The ray's position gives x and z in the box and depth.x gives y. The line then runs depth.y
    // along the average normal, which is added after the transform.
    const glm::vec3 entry(m_transform * glm::vec4(m_rayPositions[i].x, depth.x, m_rayPositions[i].y, 1.0f));
    // Runs from dark red to light yellow: t = 0 gives (63, 0, 0), 0.5 gives (159, 127, 63) and 1
    // gives (255, 255, 127).
    const glm::ivec4 colour(static_cast<int>(63.0f + 192.0f * t), static_cast<int>(255.0f * t),
                            static_cast<int>(127.0f * t), 255);
    front->AddVertex(entry, 0.005f, colour);
    front->AddVertex(entry + depth.y * m_averageNormal, 0.005f, colour);
    front->EndLines();
  }
}
