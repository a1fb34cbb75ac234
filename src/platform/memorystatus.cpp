#include "platform/memorystatus.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/procfile.h"

namespace Platform {

namespace {

constexpr std::uint64_t k_userAddressSpace = (std::uint64_t{1} << 47) - 4096;

std::mutex g_sourceMutex;
std::function<std::string()> g_source;

std::string ReadMemoryInfo() {
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    source = g_source;
  }
  return source ? source() : ReadProcFile("/proc/meminfo");
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t AvailablePhysical(const std::string& info) {
  if (const auto available = FindProcSize(info, "MemAvailable")) return *available;
  const std::uint64_t free = FindProcSize(info, "MemFree").value_or(0);
  const std::uint64_t buffers = FindProcSize(info, "Buffers").value_or(0);
  const std::uint64_t cached = FindProcSize(info, "Cached").value_or(0);
  return SaturatingAdd(SaturatingAdd(free, buffers), cached);
}

}  // namespace

void SetMemoryInfoSource(std::function<std::string()> source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = std::move(source);
}

SystemMemoryStatus QueryMemoryStatus() {
  const std::string info = ReadMemoryInfo();
  SystemMemoryStatus status;
  status.totalPhysical = FindProcSize(info, "MemTotal").value_or(0);
  // A text that claims more available than installed would give a negative
  // load; the total bounds every "available" figure.
  status.availablePhysical = std::min(AvailablePhysical(info), status.totalPhysical);
  if (status.totalPhysical > 0) {
    const unsigned __int128 used = status.totalPhysical - status.availablePhysical;
    status.memoryLoad = static_cast<std::uint64_t>(used * 100 / status.totalPhysical);
  }

  const std::uint64_t swapTotal = FindProcSize(info, "SwapTotal").value_or(0);
  const std::uint64_t swapFree = std::min(FindProcSize(info, "SwapFree").value_or(0), swapTotal);
  status.totalPageFile = SaturatingAdd(status.totalPhysical, swapTotal);
  status.availablePageFile = SaturatingAdd(status.availablePhysical, swapFree);

  const std::uint64_t mapped = FindProcSize(ReadProcFile("/proc/self/status"), "VmSize").value_or(0);
  status.totalVirtual = k_userAddressSpace;
  status.availableVirtual = k_userAddressSpace - std::min(mapped, k_userAddressSpace);
  status.availableExtendedVirtual = 0;
  return status;
}

}  // namespace Platform
