#pragma once
// The DVID slice tool's hand: a square slice of the project's DVID volume
// in the plane of the controller, fetched by the project's grabber, with
// the project's cut plane just beside it. The Trigger's release (and every
// frame while it is held) fetches the slice at the controller; unlocked,
// the slice follows the controller's motion along its normal; a Touchpad
// release locks or unlocks it, a long Touchpad press hides it. Without a
// DVID address in the open project the tool is unavailable and says so at
// its tip. Frame thread only.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class DVIDGrabber;
class VoxelProject;
struct DvidSliceParams;

class VOXMIRA_API DVIDSliceToolLogic : public ToolComponent {
 public:
  static constexpr const char* k_hint = "Set DVID address to use this tool";
  static constexpr int k_hintWidth = 200;
  static constexpr int k_hintHeight = 20;
  static constexpr float k_hintSize = 0.0012f;
  // Seconds of a held Touchpad that hide the slice.
  static constexpr float k_hideAfter = 1.0f;
  static constexpr float k_hidePulse = 0.5f;

  using ToolComponent::ToolComponent;
  ~DVIDSliceToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  bool IsUnavailable() override;

  // Requests the slice at the controller's pose and places the cut plane
  // beside it; nothing without a project, a grabber, a usable pose or
  // usable settings.
  void FetchSlice();

  // The slice and the cut plane the controller's pose gives, without
  // requesting anything; false (with `problem` naming why) when the pose,
  // the placement or the hand's settings give none.
  bool SliceAtController(DvidSliceParams& slice, glm::vec4& cutPlane, std::string& problem) const;

  // The hand's variable names.
  const char* SizeVariable() const;
  const char* DistanceVariable() const;

  glm::vec3 lastTip{0.0f};
  bool triggerHeld = false;
  bool touchpadHeld = false;
  float hideAccumulator = 0.0f;

 private:
  VoxelProject* Project() const;
  DVIDGrabber* Grabber() const;
  void ShowHint() const;
  // Tells the hand once per different problem.
  void Refuse(const std::string& problem);
  std::string m_lastProblem;
  bool m_hasLastTip = false;
};
