#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on counting cells and reading positions replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API CountingToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
  bool RaisesMenuPriority() override { return true; }
};
