#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on tracking boxes, block selection and photos replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API AutoTrackingToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
};
