#pragma once
// Placeholder under its real name: it has the base behaviour until its
// timeline panel is built, which replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API KeyFrameToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;

  // Brings the timeline panel up to the manager's play head and key
  // frames; the placeholder has no timeline, so there is nothing to bring.
  void RefreshTimeline() {}
};
