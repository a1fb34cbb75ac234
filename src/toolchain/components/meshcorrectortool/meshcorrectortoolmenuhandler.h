#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API MeshCorrectorToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
  void ResetToolSettings() override;
  bool RaisesMenuPriority() override { return true; }
};
