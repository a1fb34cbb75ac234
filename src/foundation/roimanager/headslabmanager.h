#pragma once
// The head-locked slab of a project.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include "misc/coretrace.h"

class VoxelProject;
namespace VF {
class VRWorldTransform;
}

class HeadSlabManager {
 public:
  HeadSlabManager() {
    ShellTrace::Add("HeadSlabManager");
  }
  ~HeadSlabManager() { ShellTrace::Add("~HeadSlabManager"); }
  HeadSlabManager(const HeadSlabManager&) = delete;
  HeadSlabManager& operator=(const HeadSlabManager&) = delete;

  void Update(VF::VRWorldTransform* /*world*/, VoxelProject* /*project*/) { ShellTrace::Add("HeadSlabManager::Update"); }
};
