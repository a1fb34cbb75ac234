#pragma once
// Placeholder under its real name: it has the base behaviour until its
// tool is built, which replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API MultiplayerToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
  bool RaisesMenuPriority() override { return true; }
};
