#pragma once
// The proofread tool's hand: walks the main project's skeleton node by
// node. The proofreading node under the pointer tip is marked with a
// sphere; a short Trigger click confirms it (the visits go to the
// project's proofreading file) and, at a leaf, carries the user on to the
// next node to check. A short Touchpad tap carries the user on; holding
// the Touchpad undoes one visit every 0.75 s. The skeleton and its visits
// live in the project's skeleton manager; the tool keeps its timers and
// the hovered node only. Frame thread only.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class BaseProject;
class SWCManager;

class VOXMIRA_API ProofreadToolLogic : public ToolComponent {
 public:
  // How long a click may last and still mark, seconds.
  static constexpr float k_clickTime = 1.0f;
  // How long the Touchpad is held for each undo, seconds.
  static constexpr float k_undoHold = 0.75f;
  // A node is under the tip within this room distance beyond its radius.
  static constexpr float k_hoverReach = 0.01f;

  using ToolComponent::ToolComponent;
  ~ProofreadToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // The sphere on the hovered node, when there is one.
  void DrawHoveredNode(const ControllerPtr& controller);

  std::int64_t GetHoveredNode() const { return m_hoveredNode; }
  std::int64_t GetLastVisitedNode() const { return m_lastVisitedNode; }

 private:
  BaseProject* MainProject() const;
  SWCManager* Skeleton() const;
  // Moves the user on to the next node to check.
  void MoveOn(BaseProject* project, SWCManager* skeleton) const;

  std::int64_t m_lastVisitedNode = -1;
  std::int64_t m_hoveredNode = -1;
  bool m_triggerHeld = false;
  float m_triggerTime = 0.0f;
  bool m_undoFired = false;
  bool m_touchpadHeld = false;
  float m_touchpadTime = 0.0f;
  // The skeleton's scale along its diagonal, from the last update.
  float m_skeletonScale = 1.0f;
  bool m_warnedScale = false;
};
