#pragma once
// Test access to the mesh manager's tag registry, which only the project's
// store fills.
#include <memory>
#include <string>

#include "foundation/meshes/meshmanager.h"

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
};
