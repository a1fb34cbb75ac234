// voxmira convert keeps its peak resident memory within its --ram-limit:
// series written at test time are converted by the built binary under
// /usr/bin/time, whose "Maximum resident set size" is the kernel's own
// figure for the whole process (anonymous memory, mapped input files and
// the binary itself), at the least budget the driver accepts, a middle one
// and a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/conversion/conversionlayout.h"
#include "hostrun.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;

constexpr std::uint64_t k_mebibyte = 1024 * 1024;
constexpr std::uint64_t k_bytesPerVoxel = 2;

struct TimedRun {
  int status = -1;
  std::uint64_t maxResidentKib = 0;
  std::string output;
};

// voxmira under /usr/bin/time -v, its per-user folders inside `folder`.
TimedRun RunTimed(const HostFolder& folder, const std::vector<std::string>& arguments) {
  const fs::path report = folder / "time.txt";
  std::string command = "/usr/bin/time -v -o " + TestSupport::ShellQuote(report.string()) +
                        " env VOXMIRA_HOME_ROOT=" + TestSupport::ShellQuote((folder / "home").string()) + " " +
                        TestSupport::ShellQuote(VOXMIRA_HOST_TOOL);
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  TimedRun run;
  run.status = TestSupport::RunCommand(command + " </dev/null 2>&1", &run.output);
  const std::string text = TestSupport::ReadFileBytes(report);
  const std::string key = "Maximum resident set size (kbytes): ";
  const std::size_t at = text.find(key);
  if (at != std::string::npos) run.maxResidentKib = std::stoull(text.substr(at + key.size()));
  return run;
}

bool WriteSeries(const std::string& mode, const fs::path& target, glm::ivec3 size) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/memory_fixtures.py") +
                              " " + mode + " " + TestSupport::ShellQuote(target.string()) + " " +
                              std::to_string(size.x) + " " + std::to_string(size.y) + " " + std::to_string(size.z);
  return TestSupport::RunCommand(command) == 0;
}

// The least whole number of MiB the driver takes as --ram-limit for a
// plane-wise source of this size: the budget must exceed what its largest
// block task reserves.
std::uint64_t LeastLimitMib(glm::ivec3 size) {
  ConversionLayout::BlockLayout layout;
  if (!ConversionLayout::ComputeBlockLayout(size, layout)) return 0;
  const std::uint64_t need = ConversionLayout::RequiredBudget(layout, k_bytesPerVoxel, false, true);
  return need / k_mebibyte + 1;
}

struct MemoryCase {
  const char* label;
  const char* mode;       // memory_fixtures.py mode
  const char* reference;  // the file named on the command line, within the series' folder
  glm::ivec3 size;
  // Budgets in MiB beside the least one; 0 for "twice the least".
  std::vector<std::uint64_t> otherLimitsMib;
};

// A stack half the size of its least budget, whose every plane a mapped
// read would keep resident; an odd shape whose planes, slab rows and
// block octants are all below glibc's largest mapping threshold, so that
// freed ones would stay in the allocator's arenas; a PNG series, decoded
// through buffers of its own.
const MemoryCase k_cases[] = {
    {"stack", "tiff", "stack.tif", {1024, 1024, 128}, {0, 4096}},
    {"odd", "tiff", "stack.tif", {700, 300, 600}, {0, 4096}},
    {"png", "png", "plane_000.png", {768, 768, 96}, {}},
};

TEST(VoxmiraConvertMemory, PeakResidentMemoryStaysWithinTheBudget) {
  HostFolder folder;
  // What the process holds before it converts anything: the binary, its
  // libraries and the runtime's first allocations. No reservation can
  // account for it, and it does not grow with the budget or the input, so
  // it is allowed on top of the budget's 10 %.
  const TimedRun idle = RunTimed(folder, {"--version"});
  ASSERT_EQ(idle.status, 0) << idle.output;
  ASSERT_GT(idle.maxResidentKib, 0u);
  const std::uint64_t baselineBytes = idle.maxResidentKib * 1024;

  for (const MemoryCase& c : k_cases) {
    SCOPED_TRACE(c.label);
    const fs::path input = folder / c.label;
    fs::create_directories(input);
    const bool oneFile = std::string(c.mode) == "tiff";
    ASSERT_TRUE(WriteSeries(c.mode, oneFile ? input / c.reference : input, c.size));
    const std::string source = (input / c.reference).string();

    const std::uint64_t least = LeastLimitMib(c.size);
    ASSERT_GT(least, 0u);
    std::vector<std::uint64_t> limits = {least};
    for (const std::uint64_t other : c.otherLimitsMib) limits.push_back(other == 0 ? 2 * least : other);

    // One MiB less is refused before anything is written: the least
    // budget here is the driver's, not a guess of the test's.
    {
      const TimedRun refused = RunTimed(folder, {"convert", source, (folder / "refused").string(), "--name", "p",
                                                 "--ram-limit", std::to_string(least - 1)});
      EXPECT_EQ(refused.status, 1) << refused.output;
    }

    for (const std::uint64_t limitMib : limits) {
      SCOPED_TRACE("--ram-limit " + std::to_string(limitMib));
      const std::string name = std::string(c.label) + "_" + std::to_string(limitMib);
      const fs::path projects = folder / "projects";
      const TimedRun run = RunTimed(folder, {"convert", source, projects.string(), "--name", name, "--ram-limit",
                                             std::to_string(limitMib)});
      ASSERT_EQ(run.status, 0) << run.output;
      ASSERT_GT(run.maxResidentKib, 0u);
      const std::uint64_t peak = run.maxResidentKib * 1024;
      const std::uint64_t allowed = limitMib * k_mebibyte + limitMib * k_mebibyte / 10 + baselineBytes;
      EXPECT_LE(peak, allowed) << "peak resident " << peak / k_mebibyte << " MiB, budget " << limitMib
                               << " MiB, idle process " << baselineBytes / k_mebibyte << " MiB";
      // A run that stopped early would hold little: the project must be whole.
      const HostTesting::HostRun info = folder.Run({"info", (projects / name / (name + ".vxg")).string()});
      EXPECT_EQ(info.status, 0) << info.out << info.err;
      fs::remove_all(projects / name);
    }
    fs::remove_all(input);
  }
}

}  // namespace
