#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on cutting the volume replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API CutPlane : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
