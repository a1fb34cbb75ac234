#pragma once
// Grab to move: while the flip menu's grab-to-move toggle is on (and the
// room is not mirrored), holding the trigger drags the world with the
// controller. One grab exists at a time for the whole process; releasing
// the grabbing trigger while the other hand holds its own hands the grab
// over without a jump.
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API MovementComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // Shared by the movement components of every tool and both hands.
  struct GrabState {
    bool enabled = false;
    bool active = false;
    // The grabbing controller's right-hand flag.
    bool hand = false;
    float rotationAtStart = 0.0f;
    glm::vec3 translationAtStart{0.0f};
  };
  static GrabState& Grab();

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;

  // The tracked position (room space, before the world transform) of the
  // grabbing controller when the grab began.
  glm::vec3 grabStartPosition{0.0f};

 private:
  void GrabStart(const ControllerPtr& controller);
};
