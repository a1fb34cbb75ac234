#pragma once
// The cloud SDK's start and stop, as no-ops: no Debian package ships the
// SDK, and nothing of the engine uses it yet. They are recorded so that a
// reader sees where the application starts and stops it.
#include <string>

#include "misc/coretrace.h"

namespace Aws {

struct SDKOptions {
  int logLevel = 0;
  std::string allocationTag;
};

inline void InitAPI(const SDKOptions& options) { ShellTrace::AddFormat("Aws::InitAPI(%d)", options.logLevel); }
inline void ShutdownAPI(const SDKOptions& /*options*/) { ShellTrace::Add("Aws::ShutdownAPI"); }

}  // namespace Aws
