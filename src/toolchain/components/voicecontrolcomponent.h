#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on the controllers' labels and the last generic components replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API VoiceControlComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
