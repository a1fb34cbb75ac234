#include "platform/processmemory.h"

#include <string>

#include "platform/procfile.h"

namespace Platform {

std::uint64_t QueryProcessPrivateBytes() {
  const std::string status = ReadProcFile("/proc/self/status");
  return FindProcSize(status, "RssAnon").value_or(0) + FindProcSize(status, "VmSwap").value_or(0);
}

}  // namespace Platform
