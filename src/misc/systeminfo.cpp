#include "misc/systeminfo.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/memorystatus.h"
#include "platform/processmemory.h"

std::string GetWorkingDirectory() {
  // Start at the classic path limit and grow: deep folders are legal here and
  // a cut-off path would name some other folder.
  std::vector<char> buffer(260);
  while (buffer.size() <= (std::size_t{1} << 20)) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

SystemMemoryStatus GetSystemMemoryStatus() { return Platform::QueryMemoryStatus(); }

std::uint64_t GetProcessPrivateBytes() { return Platform::QueryProcessPrivateBytes(); }
