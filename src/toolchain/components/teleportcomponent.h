#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on moving through the room with the controllers replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API TeleportComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
