#pragma once
// The start and end of the cloud provider's client layer for the whole
// process (libcurl's global state, which its transfers share); recorded so
// that a reader sees where the application starts and stops it.
#include <string>

#include "misc/vfexport.h"

namespace Aws {

struct SDKOptions {
  int logLevel = 0;
  std::string allocationTag;
};

VOXMIRA_API void InitAPI(const SDKOptions& options);
VOXMIRA_API void ShutdownAPI(const SDKOptions& options);

}  // namespace Aws
