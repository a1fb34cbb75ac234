#pragma once
// Hands a tool's button presses and releases to the learning module's
// exercise in progress. The event counts as consumed exactly when the
// exercise used it; touches never reach the exercise.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API ControllerExerciseComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr, ControllerPtr, std::uint32_t) override { return false; }
  bool OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t) override { return false; }
  void Configure(const pugi::xml_node&) override {}
  void Update(float) override {}
  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
};
