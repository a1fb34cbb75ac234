// Loading a NIfTI volume and reading every plane through the NIfTI reader,
// plus a file mode for compare_niftiread.py:
//   niftiread_bench --read-file PATH
// opens PATH with OpenNIFTI, reads every plane of every frame on one thread
// and prints "<bytes> <seconds> <sum>", where seconds covers the load and
// all reads and sum adds every delivered 16-bit sample.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/voxels/readers/readeropening.h"
#include "planechecksum.h"
#include "support/testfiles.h"

namespace {

int ReadFile(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  DataProvider provider = OpenNIFTI(path);
  return PrintEveryPlaneSum<DataProvider, std::chrono::steady_clock>(provider, path, start);
}

// A small volume written by the fixture script, loaded and read per run.
void BM_ReadVolume(benchmark::State& state) {
  TestSupport::TempDir dir;
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/nifti_fixtures.py";
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " bench 256 256 64 " +
                              TestSupport::ShellQuote(dir.Path().string())) != 0) {
    state.SkipWithError("fixture script failed");
    return;
  }
  const std::string path = (dir / "bench.nii.gz").string();
  for (auto _ : state) {
    DataProvider provider = OpenNIFTI(path);
    for (int z = 0; z < 64; ++z) {
      Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(256, 256, 1), 0);
      benchmark::DoNotOptimize(plane.GetData());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * 256 * 64 * 2);
}
BENCHMARK(BM_ReadVolume)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-file") == 0) return ReadFile(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
