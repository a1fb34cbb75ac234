#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on arrows, boxes and free-hand strokes replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API DecoratorToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
