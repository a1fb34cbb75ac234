// Project creation through the command server against the command-line
// host's conversion of the same stack, in the same run:
//
//   BM_CreateThroughCommand   command 1 naming a 512 MiB uint16 TIFF stack
//                             (1024 x 1024 x 256, one multi-page file): from
//                             the send to the end marker, while this thread
//                             runs frames (Update, no drawing) and reads the
//                             replies between them. It includes the library
//                             entry and the frame thread's reopening for the
//                             display defaults.
//   BM_VoxmiraConvert         the peer: `voxmira convert` of the same stack
//                             into a folder of its own, from the spawn to the
//                             child's exit.
//
// The stack is written once by tifffile into a temporary folder after the
// free space there has been checked, and removed with it at the end; both
// projects are removed before each round (not timed), so neither replaces
// anything. The stack's pages are in the page cache for both: it was just
// written. Medians of repetitions; the ratio (the command's time over the
// conversion's) is printed after the runs. Needs an X display (xvfb-run -a
// -s "-screen 0 1280x1024x24 -noreset") and the build's data.vf.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "benchratio.h"
#include "core/core.h"
#include "ipc/ipcbench.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using IpcBench::Client;
using IpcBench::Clock;
using IpcBench::Message;

constexpr int k_width = 1024;
constexpr int k_height = 1024;
constexpr int k_pages = 256;  // 512 MiB of uint16 samples
// The stack, two projects of about its size with their pyramids, and room
// to spare.
constexpr std::uint64_t k_neededBytes = 4ull << 30;
constexpr const char* k_commandName = "bycommand";
constexpr const char* k_convertName = "byconvert";

std::uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

struct Harness : IpcBench::EngineHarness {
  TestSupport::TempDir dir;
  fs::path stack;
  fs::path commandOut;
  fs::path convertOut;

  Harness() {
    if (FreeBytes(dir.Path()) < k_neededBytes) {
      error = "less than 4 GiB free in " + dir.Path().string();
      return;
    }
    if (!WriteStack()) return;
    commandOut = dir / "command";
    convertOut = dir / "convert";
    fs::create_directories(commandOut);
    fs::create_directories(convertOut);
    if (!LoadResources()) return;
    BenchSupport::StdoutSilenced quiet;
    if (!StartApplication()) return;
    TestSupport::EmptyVolumeLibrary(*core->GetVolumeLibrary());
  }

  // Samples that vary as a cell image does, smooth with noise on top, so
  // that the bricks compress neither perfectly nor not at all.
  bool WriteStack() {
    stack = dir / "stack.tif";
    const std::string script =
        "import sys, numpy as np, tifffile\n"
        "w, h, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
        "rng = np.random.default_rng(5)\n"
        "y, x = np.mgrid[0:h, 0:w]\n"
        "with tifffile.TiffWriter(sys.argv[1]) as tif:\n"
        "    for z in range(n):\n"
        "        base = (np.sin(x / 37.0 + z / 11.0) * np.cos(y / 23.0) + 1.0) * 12000.0\n"
        "        page = base + rng.integers(0, 2048, size=(h, w))\n"
        "        tif.write(page.astype(np.uint16), contiguous=True)\n";
    const std::string command = "/usr/bin/python3 -c " + TestSupport::ShellQuote(script) + " " +
                                TestSupport::ShellQuote(stack.string()) + " " + std::to_string(k_width) + " " +
                                std::to_string(k_height) + " " + std::to_string(k_pages) + " 2>&1";
    std::string output;
    if (TestSupport::RunCommand(command, &output) != 0 ||
        fs::file_size(stack) < std::uint64_t(k_width) * k_height * k_pages * 2) {
      error = "tifffile did not write the stack: " + output;
      return false;
    }
    return true;
  }

  static void RemoveProject(const fs::path& parent, const std::string& name) {
    std::error_code ignored;
    fs::remove_all(parent / name, ignored);
  }
};

Harness& Shared() { return IpcBench::Shared<Harness>(); }
bool Ready(benchmark::State& state) { return IpcBench::Ready<Harness>(state); }

void BM_CreateThroughCommand(benchmark::State& state) {
  if (!Ready(state)) return;
  Harness& h = Shared();
  Client client(h.engineUrl);
  if (!client.Dialled()) {
    state.SkipWithError("the client did not connect");
    return;
  }
  const std::string message =
      Message(1, h.stack.string() + "\t" + h.commandOut.string() + "\t" + k_commandName + "\t16\t");
  const std::string expected = std::string("Added project \"") + k_commandName + "\" to library.";
  for (auto _ : state) {
    Harness::RemoveProject(h.commandOut, k_commandName);
    TaskManager::GetInstance()->WaitForAll();
    const auto start = Clock::now();
    if (!client.Send(message)) {
      state.SkipWithError("the send failed");
      return;
    }
    std::string line;
    std::string last;
    int got = -1;
    const auto giveUp = start + std::chrono::minutes(10);
    while (got != 0 && Clock::now() < giveUp) {
      h.Frame();
      while ((got = client.Poll(&line)) == 1) last = line;
    }
    const auto end = Clock::now();
    if (got != 0 || last != expected) {
      state.SkipWithError(("the creation answered \"" + last + "\"").c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_VoxmiraConvert(benchmark::State& state) {
  if (!Ready(state)) return;
  Harness& h = Shared();
  const std::string command = TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                              TestSupport::ShellQuote(h.stack.string()) + " " +
                              TestSupport::ShellQuote(h.convertOut.string()) + " --name " + k_convertName +
                              " > /dev/null 2>&1";
  for (auto _ : state) {
    Harness::RemoveProject(h.convertOut, k_convertName);
    const auto start = Clock::now();
    const int status = TestSupport::RunCommand(command);
    const auto end = Clock::now();
    if (status != 0) {
      state.SkipWithError(("voxmira convert exited with " + std::to_string(status)).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

BENCHMARK(BM_CreateThroughCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_VoxmiraConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);

class CreateRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double command = MedianTime("BM_CreateThroughCommand");
    const double convert = MedianTime("BM_VoxmiraConvert");
    if (command <= 0.0 || convert <= 0.0) return;
    std::printf("\nmedians of a 512 MiB uint16 TIFF stack:\n"
                "  creation through command 1 %.0f ms, voxmira convert %.0f ms, ratio %.3f\n",
                command, convert, command / convert);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The harness takes the stack and both projects with its folder.
  return IpcBench::RunBenches<CreateRatioReporter, Harness>(argc, argv);
}
