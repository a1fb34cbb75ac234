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

  // The slab follows the head while enabled; it belongs to one hand, whose
  // cut plane tool shows it.
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  void SetRightHand(bool right) { m_rightHand = right; }
  bool IsRightHand() const { return m_rightHand; }

 private:
  bool m_enabled = false;
  bool m_rightHand = true;
};
