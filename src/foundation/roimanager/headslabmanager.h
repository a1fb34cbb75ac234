#pragma once
// The head slab of a project: two parallel cut planes across the viewing
// direction, the near one 0.4 room units in front of the eye and the far
// one a hand's chosen thickness ("slabWidthR" or "slabWidthL", room units
// before the project's scale) behind it, recomputed every frame while on.
// Switching it off leaves the last planes in place.
class BaseProject;
namespace VF {
class VRWorldTransform;
}

class HeadSlabManager {
 public:
  HeadSlabManager() = default;
  HeadSlabManager(const HeadSlabManager&) = delete;
  HeadSlabManager& operator=(const HeadSlabManager&) = delete;

  bool GetEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  // Whose thickness applies: the right hand's (true) or the left hand's.
  bool GetRightHand() const { return m_rightHand; }
  void SetRightHand(bool right) { m_rightHand = right; }

  // Hands the project its two planes in project space. A frame whose view
  // or placement gives no direction (not finite, or reduced to zero) leaves
  // the planes as they are.
  void Update(VF::VRWorldTransform& world, BaseProject* project);

 private:
  bool m_enabled = false;
  bool m_rightHand = false;
};
