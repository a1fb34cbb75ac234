#pragma once
// Placeholder under its real name: it has the base behaviour until its
// tool is built, which replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API ProofreadToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
