#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API ExerciseCreatorToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
