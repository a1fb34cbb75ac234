#pragma once
// The drone director's hand: a thin selfie stick out of the controller
// whose tip, while the Trigger is held, places the studio camera (or, with
// the Grip down, the teleprompter); the release leaves it there and tells
// the session where the camera went. The radial menu lengthens or shortens
// the stick while the thumb rests on its section, swaps the camera's focus
// between the data and the presenter and switches the camera on or off.
// The camera and the teleprompter belong to the Core; the stick's length
// lives with the tool. Frame thread only.
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API DroneDirectorToolLogic : public ToolComponent {
 public:
  static constexpr float k_minLength = 0.1f;
  static constexpr float k_maxLength = 10.0f;
  // Stick length per second while its section is held.
  static constexpr float k_lengthRate = 0.5f;
  // Seconds between two pulses while the length changes.
  static constexpr float k_pulseInterval = 0.125f;
  static constexpr float k_pulseStrength = 2.0f;
  // The tip sits this far beyond the stick's own length, as the pointer's.
  static constexpr float k_tipOffset = 0.07f;
  // The camera or teleprompter floats this far above the tip.
  static constexpr float k_targetRise = 0.05f;
  static constexpr float k_stickSize = 0.005f;
  // The radial sections' labels.
  static constexpr const char* k_extendLabel = "Extend Selfie Stick";
  static constexpr const char* k_shortenLabel = "Shorten Selfie Stick";
  static constexpr const char* k_focusDataLabel = "Focus On Data";
  static constexpr const char* k_focusUserLabel = "Focus On User";
  static constexpr const char* k_cameraOffLabel = "Turn Studio Camera Off";
  static constexpr const char* k_cameraOnLabel = "Turn Studio Camera On";

  using ToolComponent::ToolComponent;
  ~DroneDirectorToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  // The radial menu's two actions.
  void ToggleFocus();
  void ToggleStudioCamera();

  // The stick's base (the pointer origin) and tip in world coordinates for
  // the tool's controller; false when there is no controller or its pose
  // is no number.
  bool StickEnds(glm::vec3& base, glm::vec3& tip) const;
  // Where the camera or teleprompter goes: the tip raised on z.
  static glm::vec3 TargetOf(const glm::vec3& tip) { return tip + glm::vec3(0.0f, 0.0f, k_targetRise); }

  float stickLength = 1.0f;
  float hapticAccumulator = 0.0f;
  bool triggerHeld = false;
  bool extending = false;
  bool shortening = false;

  VF::TexturePtr cameraOnIcon;
  VF::TexturePtr cameraOffIcon;
  VF::TexturePtr focusUserIcon;
  VF::TexturePtr focusDataIcon;
  VF::TexturePtr stickUpIcon;
  VF::TexturePtr stickDownIcon;

 private:
  void StopStick();
  // This hand's radial view shows on the virtual display.
  bool RadialViewShows() const;
  // A menu is open and the controller's ray meets the display.
  bool PointsAtOpenMenu() const;
  void StepStick(float seconds);
  void Pulse() const;
  void DrawStick(const glm::vec3& base, const glm::vec3& tip) const;
  // Moves the teleprompter (Grip down) or the camera to `target`.
  void MoveHeld(const glm::vec3& target) const;
  void ShowCameraSection(bool enabled);
};
