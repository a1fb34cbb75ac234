/*
 * Both event methods fetch the state through StateOf, pass their arguments on and return its
 * answer. When the tool, its Core or the state is null they return false, so the event stays
 * unconsumed.
 */
#include "toolchain/components/controllerexercisecomponent.h"

#include <utility>

#include "core/core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "toolchain/tool.h"

namespace {

// Looked up at every event: the state belongs to the Core, not the tool.
LearningModuleState* StateOf(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetLearningModuleState() : nullptr;
}

}  // namespace

bool ControllerExerciseComponent::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  LearningModuleState* state = StateOf(tool);
  // The null test stands first: && then skips the call and the moves.
  return state != nullptr && state->OnPress(std::move(controller), std::move(other), button);
}

bool ControllerExerciseComponent::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  LearningModuleState* state = StateOf(tool);
  return state != nullptr && state->OnUnpress(std::move(controller), std::move(other), button);
}
