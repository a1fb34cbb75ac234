#include "platform/memorystatus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using Platform::SetMemoryInfoSource;

namespace {

constexpr std::uint64_t k_kiB = 1024;
constexpr std::uint64_t k_userAddressSpace = (std::uint64_t{1} << 47) - 4096;

// Serves a fixed meminfo text for one test.
class InjectedMemoryInfo {
 public:
  explicit InjectedMemoryInfo(std::string text) {
    SetMemoryInfoSource([text = std::move(text)] { return text; });
  }
  ~InjectedMemoryInfo() { SetMemoryInfoSource(nullptr); }
};

// A real /proc/meminfo of a 16 GiB machine with 4 GiB of swap.
const char k_sample[] =
    "MemTotal:       16384000 kB\n"
    "MemFree:         1024000 kB\n"
    "MemAvailable:    4096000 kB\n"
    "Buffers:          204800 kB\n"
    "Cached:          2048000 kB\n"
    "SwapCached:            0 kB\n"
    "Active(anon):    8000000 kB\n"
    "SwapTotal:       4194304 kB\n"
    "SwapFree:        1048576 kB\n"
    "CommitLimit:    12386304 kB\n"
    "Committed_AS:   20000000 kB\n"
    "HugePages_Total:       0\n";

}  // namespace

TEST(QueryMemoryStatus, FillsTheFieldsFromMeminfo) {
  InjectedMemoryInfo info(k_sample);
  const SystemMemoryStatus status = Platform::QueryMemoryStatus();
  EXPECT_EQ(status.totalPhysical, 16384000 * k_kiB);
  EXPECT_EQ(status.availablePhysical, 4096000 * k_kiB);
  EXPECT_EQ(status.memoryLoad, 75u);
  EXPECT_EQ(status.totalPageFile, (16384000 + 4194304) * k_kiB);
  EXPECT_EQ(status.availablePageFile, (4096000 + 1048576) * k_kiB);
  EXPECT_EQ(status.totalVirtual, k_userAddressSpace);
  EXPECT_LT(status.availableVirtual, status.totalVirtual);
  EXPECT_GT(status.availableVirtual, status.totalVirtual / 2);
  EXPECT_EQ(status.availableExtendedVirtual, 0u);
}

TEST(QueryMemoryStatus, ReportsAMachineShortOfMemory) {
  InjectedMemoryInfo info(
      "MemTotal:        8000000 kB\n"
      "MemFree:           20000 kB\n"
      "MemAvailable:      40000 kB\n"
      "SwapTotal:             0 kB\n"
      "SwapFree:              0 kB\n");
  const SystemMemoryStatus status = Platform::QueryMemoryStatus();
  EXPECT_EQ(status.availablePhysical, 40000 * k_kiB);
  EXPECT_EQ(status.memoryLoad, 99u);  // 99.5 per cent, rounded down
  EXPECT_EQ(status.availablePageFile, 40000 * k_kiB);
  EXPECT_EQ(status.totalPageFile, 8000000 * k_kiB);
}

TEST(QueryMemoryStatus, OldKernelWithoutMemAvailableCountsFreeBuffersAndCache) {
  InjectedMemoryInfo info(
      "MemTotal:        1000000 kB\n"
      "MemFree:          100000 kB\n"
      "Buffers:           50000 kB\n"
      "Cached:           250000 kB\n");
  const SystemMemoryStatus status = Platform::QueryMemoryStatus();
  EXPECT_EQ(status.availablePhysical, 400000 * k_kiB);
  EXPECT_EQ(status.memoryLoad, 60u);
  EXPECT_EQ(status.totalPageFile, 1000000 * k_kiB);
}

TEST(QueryMemoryStatus, ImplausibleTextNeverGivesWrappedFigures) {
  const std::pair<const char*, const char*> cases[] = {
      {"Empty", ""},
      {"Garbage", "\x01\x02 not a meminfo \n:::\n"},
      {"NoTotal", "MemAvailable: 1000 kB\nSwapTotal: 10 kB\nSwapFree: 10 kB\n"},
      {"AvailableAboveTotal", "MemTotal: 1000 kB\nMemAvailable: 5000 kB\nSwapTotal: 10 kB\nSwapFree: 50 kB\n"},
      {"Overflowing", "MemTotal: 99999999999999999999 kB\nMemAvailable: 18014398509481983 kB\n"
                      "SwapTotal: 18014398509481983 kB\nSwapFree: 18014398509481983 kB\n"},
      {"HugeButValid", "MemTotal: 18014398509481983 kB\nMemAvailable: 0 kB\n"
                       "SwapTotal: 18014398509481983 kB\nSwapFree: 18014398509481983 kB\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    InjectedMemoryInfo info(text);
    const SystemMemoryStatus status = Platform::QueryMemoryStatus();
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_LE(status.availablePageFile, status.totalPageFile);
    EXPECT_GE(status.totalPageFile, status.totalPhysical);
    EXPECT_EQ(status.totalVirtual, k_userAddressSpace);
  }
  {
    InjectedMemoryInfo info("MemTotal: 1000 kB\nMemAvailable: 5000 kB\n");
    const SystemMemoryStatus status = Platform::QueryMemoryStatus();
    EXPECT_EQ(status.availablePhysical, 1000 * k_kiB);
    EXPECT_EQ(status.memoryLoad, 0u);
  }
  {
    InjectedMemoryInfo info("MemTotal: 18014398509481983 kB\nMemAvailable: 0 kB\n");
    EXPECT_EQ(Platform::QueryMemoryStatus().memoryLoad, 100u);
  }
}

TEST(SetMemoryInfoSource, NullGoesBackToTheSystem) {
  {
    InjectedMemoryInfo info("MemTotal: 1 kB\n");
    EXPECT_EQ(Platform::QueryMemoryStatus().totalPhysical, 1024u);
  }
  const std::uint64_t pages = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
  const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(Platform::QueryMemoryStatus().totalPhysical, pages * pageSize);
}
