#pragma once
// Hands a tool's button presses and releases to the learning modules'
// exercise recorder, which captures an exercise as the author performs it.
// Consumed exactly when the recorder used the event; touches never reach it.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API ControllerExerciseRecorderComponent : public ToolComponent {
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
