/*
 * Answers the box tracker's questions about the room and forwards its requests to the project, its
 * onion tracks and the geometry renderer. Projects are looked up through ProjectsHost on each call
 * and none is kept, so two calls in a row may see different ones. Without a core or a project,
 * queries return neutral values and project commands do nothing.
 */
#include "projects/voxelproject/autotrackerroom.h"

#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

class CoreTrackerRoom final : public AutoTracker::Room {
 public:
  CoreTrackerRoom(Core* core, bool attached) : m_core(core), m_attached(attached) {}

  bool HasProject() const override { return Project() != nullptr; }
  // 0 stands for no project but is also a valid frame, so HasProject has to tell them apart; a
  // project that has loaded no frame yet can give -1.
  int DisplayedFrame() const override {
    const VoxelProject* project = Project();
    return project != nullptr ? project->GetCurrentFrameId() : 0;
  }
  // Without a project or transformation both corners are the origin, a box of zero extent.
  std::pair<glm::vec3, glm::vec3> VolumeBox() const override {
    VoxelProject* project = Project();
    const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
    return transformation != nullptr ? transformation->GetBoundingBox()
                                     : std::make_pair(glm::vec3(0.0f), glm::vec3(0.0f));
  }
  void StopPlayback() override {
    VoxelProject* project = Project();
    // SetPlayState shares with the session by default, so a project that is already stopped is
    // left alone.
    if (project != nullptr && project->IsPlaying()) project->SetPlayState(false);
  }
  void ReloadTracks() override {
    BaseProject* current = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
    if (OnionTrackingManager* tracks = current != nullptr ? current->GetOnionTrackingManager() : nullptr)
      tracks->LoadFromDB();
  }
  bool IsStoreLocked() const override {
    // Demo mode locks the store with or without a session; without a core it is the only lock.
    if (ConfigManager::GetBoolVariable("demoMode")) return true;
    const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
    return client != nullptr && client->IsActiveState();
  }
  void DrawDashedBox(GeometryRenderer& renderer, const glm::vec3& min, const glm::vec3& max, float dashLength,
                     float width, const glm::ivec4& colour) override {
    // The boxes are the local user's aid, not shared with a session.
    UserGeometrySync unshared;
    renderer.DrawDashedBox(unshared, min, max, glm::mat4(1.0f), dashLength, width, colour);
  }
  void AddSphere(GeometryRenderer& renderer, const glm::vec3& position, float size,
                 const glm::ivec4& colour) override {
    renderer.AddVertex(position, size, colour);
  }
  void EndSpheres(GeometryRenderer& renderer) override { renderer.EndSpheres(); }

 private:
  VoxelProject* Project() const {
    if (m_core == nullptr) return nullptr;
    return m_attached ? ProjectsHost::Of(m_core)->AttachedProject() : ProjectsHost::Of(m_core)->CurrentProject();
  }

  // Not owned; may be null.
  Core* m_core;
  bool m_attached;
};

}  // namespace

std::unique_ptr<AutoTracker::Room> MakeAutoTrackerRoom(Core* core, bool attached) {
  return std::make_unique<CoreTrackerRoom>(core, attached);
}
