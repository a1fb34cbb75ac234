#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on the hands' tools and their controller models replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API DefaultToolDevices : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
