#pragma once
// Moves the user across the room in one jump. While the gesture is held a
// ray runs from the controller to the floor, the target is marked by a
// cross, and the room's walking area (outline and grid) is drawn; at a
// table the target snaps to a chair close by. Releasing the gesture
// animates the world so that the head comes to stand above the target.
// The component takes no input of its own: the swipe handlers (and other
// tools) drive it through TeleportPress, TeleportUnpress, Cancel and
// IsAiming.
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/teleportarc.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API TeleportComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // A release this soon after the press (milliseconds) is no teleport, and
  // the move follows a release this long after it.
  static constexpr std::int32_t k_releaseDelayMs = 100;
  // A chair this close to the target (metres) captures it.
  static constexpr float k_chairRadius = 0.4f;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  // Starts aiming; nothing in demo or mirror mode. A press while a release
  // is pending withdraws the release.
  void TeleportPress();
  // Ends aiming: a short press is dropped, a longer one is carried out
  // k_releaseDelayMs later by the update when the target is valid.
  void TeleportUnpress();
  void Cancel();
  bool IsAiming() const { return aiming && !releasePending; }

  glm::vec3 target{0.0f};
  glm::mat4 chairTransform{1.0f};
  TeleportArc ray;
  bool aiming = false;
  bool targetValid = false;
  bool releasePending = false;
  bool chairChosen = false;
  std::int32_t elapsed = 0;
  glm::vec3 lastPulsePosition{0.0f};

 private:
  void CarryOutRelease();
  void Aim(float seconds);
};
