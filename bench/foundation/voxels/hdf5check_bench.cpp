// What the HDF5 structure check costs per open of an Imaris or TCF file, in
// the mode compare_hdf5check.py runs on a small and a 1 GB file:
//   hdf5check_bench --ims PATH RUNS | --tcf PATH RUNS
//       RUNS times the check alone and the reader's whole open (which runs
//       the check first); prints "<check seconds> <open seconds>", medians
// Without a mode it runs the Google Benchmark cases on a small Imaris file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/hdf5/hdf5structurecheck.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "support/testfiles.h"

namespace {

template <typename Step>
double Seconds(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool OpensWhole(const std::string& path, bool tcf) {
  if (tcf) {
    TCFReader reader;
    return reader.OpenFile(path);
  }
  HDF5Reader reader;
  reader.OpenFile(path);
  return reader.GetSize().x > 0;
}

int Compare(const std::string& path, bool tcf, int runs) {
  std::vector<double> checks, opens;
  for (int run = 0; run < runs; ++run) {
    std::string problem;
    bool passed = false;
    checks.push_back(Seconds([&] { passed = HDF5StructureCheck::Check(path, problem); }));
    bool opened = false;
    opens.push_back(Seconds([&] { opened = OpensWhole(path, tcf); }));
    if (!passed || !opened) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), passed ? "the reader refuses it" : problem.c_str());
      return 1;
    }
  }
  std::printf("%.6f %.6f\n", BenchSupport::Median(checks), BenchSupport::Median(opens));
  return 0;
}

std::string SmallImaris(const TestSupport::TempDir& dir) {
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/tools/scripts/tool_fixtures.py";
  const std::string fixture = R"({"shape":[1,32,128,128],"dtype":"uint16","levels":2})";
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " ims " +
                              TestSupport::ShellQuote(dir.Path().string()) + " " + TestSupport::ShellQuote(fixture)) != 0) {
    return "";
  }
  return (dir.Path() / "image.ims").string();
}

void BM_StructureCheck(benchmark::State& state) {
  TestSupport::TempDir dir;
  const std::string path = SmallImaris(dir);
  if (path.empty()) {
    state.SkipWithError("fixture script failed");
    return;
  }
  for (auto _ : state) {
    std::string problem;
    benchmark::DoNotOptimize(HDF5StructureCheck::Check(path, problem));
  }
}
BENCHMARK(BM_StructureCheck)->Unit(benchmark::kMillisecond);

void BM_ImarisOpenWithCheck(benchmark::State& state) {
  TestSupport::TempDir dir;
  const std::string path = SmallImaris(dir);
  if (path.empty()) {
    state.SkipWithError("fixture script failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OpensWhole(path, false));
}
BENCHMARK(BM_ImarisOpenWithCheck)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && (std::strcmp(argv[1], "--ims") == 0 || std::strcmp(argv[1], "--tcf") == 0)) {
    return Compare(argv[2], std::strcmp(argv[1], "--tcf") == 0, std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
