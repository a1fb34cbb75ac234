#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on choosing with the controller (radial menus, pointer, menu action) replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API DefaultToolMenuAction : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
