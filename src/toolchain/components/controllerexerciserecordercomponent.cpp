/*
 * Both event methods fetch the recorder through RecorderOf, hand it the controllers and the
 * button, and return its answer. When the tool, its Core or the recorder is null they return
 * false, so the event stays unconsumed.
 */
#include "toolchain/components/controllerexerciserecordercomponent.h"

#include <utility>

#include "core/core.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "toolchain/tool.h"

namespace {

// Looked up at every event: the state belongs to the Core, not the tool.
LearningModuleRecorderState* RecorderOf(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetLearningModuleRecorderState() : nullptr;
}

}  // namespace

bool ControllerExerciseRecorderComponent::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  LearningModuleRecorderState* recorder = RecorderOf(tool);
  // The null test stands first: && then skips the call, and the controllers are not moved from.
  return recorder != nullptr && recorder->OnPress(std::move(controller), std::move(other), button);
}

bool ControllerExerciseRecorderComponent::OnUnpress(ControllerPtr controller, ControllerPtr other,
                                                    std::uint32_t button) {
  LearningModuleRecorderState* recorder = RecorderOf(tool);
  return recorder != nullptr && recorder->OnUnpress(std::move(controller), std::move(other), button);
}
