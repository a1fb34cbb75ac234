#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on arrows, boxes and free-hand strokes replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API DrawingToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
};
