#pragma once
// The exercise creator has no behaviour of its own in the hand: its panel
// does the work.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API ExerciseCreatorToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
