#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on cutting the volume replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API CutPlaneToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
};
