// The flat host functions and the local link, against peers in the same
// run:
//
// - BM_FrameLinkIdle: one hidden manual-mode frame with the link to a
//   running instance listening and nobody connected, against
//   BM_FrameWithoutLink, the same frame after the link is closed. Timed by
//   the thread's CPU clock (the frame's idle sleep is left out); the ratio
//   should be near 1.
// - BM_FacadeCreateProject: LabViewFacade_CreateProject of a 128^3 DICOM
//   series written by pydicom (the frames it runs included), against
//   BM_ConvertCommand, `voxmira convert` of the same series. Wall times.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24" from the build folder's
// bench/ folder (data.vf beside it, as the start-up looks for it).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "dde/ddehandler.h"
#include "executiondriver/executiondriver.h"
#include "executiondriver/labviewfacade.h"
#include "misc/logging.h"
#include "support/benchdriverlog.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using BenchSupport::QuietLog;
using BenchSupport::WallSeconds;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

fs::path g_home;

void PrepareHome() {
  char pattern[] = "/tmp/voxmira-facade-bench-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (home == nullptr) return;
  g_home = home;
  setenv("HOME", home, 1);
  setenv("XDG_RUNTIME_DIR", (g_home / "run").c_str(), 1);
  fs::create_directories(g_home / "run");
  fs::permissions(g_home / "run", fs::perms::owner_all, fs::perm_options::replace);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_DOCUMENTS_DIR", "VOXMIRA_HOME_ROOT"}) {
    unsetenv(name);
  }
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_home, ignored);
  });
}

void Frames(benchmark::State& state, bool withLink) {
  auto driver = std::make_unique<ExecutionDriver>();
  if (driver->Initialize(false, false) != 0) {
    state.SkipWithError("the engine did not start");
    return;
  }
  if (!withLink) DDEHandler::Free();
  if (withLink && DDEHandler::GetSocketPath().empty()) {
    state.SkipWithError("the link does not listen");
    return;
  }
  for (int i = 0; i < 10; ++i) driver->Update();
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    driver->Update();
    state.SetIterationTime(ThreadCpuSeconds() - start);
  }
}

void BM_FrameLinkIdle(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_FrameLinkIdle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
void BM_FrameWithoutLink(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_FrameWithoutLink)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// The series, written once.
const fs::path& Series() {
  static const fs::path folder = [] {
    const fs::path made = g_home / "dicom";
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(VOXMIRA_SOURCE_DIR "/tests/tools/scripts/tool_fixtures.py") +
                                " dicom " + TestSupport::ShellQuote(made.string()) +
                                " '{\"shape\": [128, 128, 128], \"spacing\": [0.5, 1.0]}' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? made : fs::path();
  }();
  return folder;
}

fs::path Reference() {
  for (const fs::directory_entry& entry : fs::directory_iterator(Series()))
    if (entry.path().filename() != "source.npy") return entry.path();
  return {};
}

void BM_FacadeCreateProject(benchmark::State& state) {
  if (Series().empty()) {
    state.SkipWithError("the series could not be written");
    return;
  }
  LabViewFacade_Init();
  const fs::path out = g_home / "facade";
  fs::create_directories(out);
  const fs::path reference = Reference();
  for (auto _ : state) {
    fs::remove_all(out / "p");
    BenchSupport::StdoutSilenced quiet;
    const double start = WallSeconds();
    const bool made = LabViewFacade_CreateProject("p", out.c_str(), reference.c_str(), false);
    state.SetIterationTime(WallSeconds() - start);
    if (!made) {
      state.SkipWithError("the facade made no project");
      break;
    }
  }
  LabViewFacade_Terminate();
}
BENCHMARK(BM_FacadeCreateProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertCommand(benchmark::State& state) {
  if (Series().empty()) {
    state.SkipWithError("the series could not be written");
    return;
  }
  const fs::path out = g_home / "convert";
  fs::create_directories(out);
  const std::string command = TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                              TestSupport::ShellQuote(Reference().string()) + " " +
                              TestSupport::ShellQuote(out.string()) + " --name p >/dev/null 2>&1";
  for (auto _ : state) {
    fs::remove_all(out / "p");
    const double start = WallSeconds();
    const int status = std::system(command.c_str());
    state.SetIterationTime(WallSeconds() - start);
    if (status != 0) {
      state.SkipWithError("voxmira convert failed");
      break;
    }
  }
}
BENCHMARK(BM_ConvertCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class FacadeReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_FrameLinkIdle", "BM_FrameWithoutLink"}, {"BM_FacadeCreateProject", "BM_ConvertCommand"}},
                    24, 20);
  }
};

}  // namespace

int main(int argc, char** argv) {
  PrepareHome();
  LoggingFunc = &QuietLog;
  return BenchSupport::RunAndPrintRatios<FacadeReporter>(argc, argv);
}
