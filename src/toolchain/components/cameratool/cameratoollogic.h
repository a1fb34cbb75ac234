#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on tracking boxes, block selection and photos replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API CameraToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};
