#pragma once
// Drags the selected surface rigidly with the controller: while a drag
// runs, each frame applies the controller's motion since the drag began to
// the surface, stores the surface's new transform in its project, sends it
// to the peers and gives a light tick every 5 cm of controller travel. The
// mesh selector starts a drag once its Trigger has been held for 0.5 s
// with a surface selected and ends it on every button release.
//
// A drag whose start pose cannot be inverted (scale 0, a lost controller
// giving NaN) would place the surface at NaN: such a frame is never set,
// stored or sent, and the drag says so once.
//
// Frame thread only.
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class BaseProject;

// Element (row i, column j) of the result is element (row j, column i) of m.
VOXMIRA_API glm::mat4 TransposeMat4(const glm::mat4& m);

class VOXMIRA_API MeshMover : public ToolComponent {
 public:
  // Controller travel between two ticks, in room units.
  static constexpr float k_pulseDistance = 0.05f;
  static constexpr float k_pulseStrength = 0.5f;

  explicit MeshMover(Tool* owner);
  ~MeshMover() override;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  void BeginGrab(const ControllerPtr& controller);
  void EndGrab(const ControllerPtr& controller);
  void ComputeGrabPoses(const ControllerPtr& controller);
  // False without a main project or while idle; else this frame's targets.
  bool UpdateGrab(const ControllerPtr& controller);

  // The controller's pose in `project`'s data coordinates (the room pose
  // when `project` is null).
  glm::mat4 PoseIn(const VF::VR::IController& controller, const BaseProject* project) const;

  std::int32_t GetGrabMode() const { return m_grabMode; }
  const glm::vec3& GetLastPulsePosition() const { return m_lastPulsePosition; }
  const glm::mat4& GetTargetMain() const { return m_targetMain; }
  const glm::mat4& GetTargetAttached() const { return m_targetAttached; }

  // Shared by both hands' movers: the surface's placement in the mesh
  // set's frame when the drag began (mesh set transform x surface).
  static glm::mat4 s_grabReferenceMain;
  static glm::mat4 s_grabReferenceAttached;

 private:
  std::int32_t m_grabMode = 0;
  glm::mat4 m_grabPoseMain{1.0f};
  glm::mat4 m_grabPoseAttached{1.0f};
  glm::vec3 m_lastPulsePosition{0.0f};
  glm::mat4 m_targetAttached{1.0f};
  glm::mat4 m_targetMain{1.0f};
  bool m_warned = false;
};
