#pragma once
// Test access to the mesh manager's tag registry, which only the project's
// store fills, and to the surface request on its way and the pool that
// carries it.
#include <memory>
#include <string>

#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/voxels/marchingcubes/rasterresults.h"
#include "taskmanager/taskmanager.h"

class MeshManagerProbe {
 public:
  // Puts `tag` into the registry under its name, as an attachment does.
  static void AddTag(MeshManager& manager, const MeshTagRecordPtr& tag) {
    if (tag) manager.m_tags[tag->GetName()] = tag;
  }
  static std::int32_t PendingTasks(MeshManager& manager) {
    const std::lock_guard<std::mutex> lock(manager.m_mutex);
    return manager.m_pendingTasks;
  }
  // The last surface request from the voxels (null before the first).
  static std::shared_ptr<const MeshCreationRequest> Creation(const MeshManager& manager) {
    return manager.m_creation;
  }
  static const RasterResults& CreationResults(const MeshManager& manager) { return *manager.m_creationResults; }
  // The manager's own pool, on which rasters load and march.
  static TaskManager& Pool(MeshManager& manager) { return *manager.m_tasks; }
};
