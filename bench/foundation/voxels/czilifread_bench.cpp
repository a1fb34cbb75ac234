// Reading every plane of a CZI and a LIF file through their readers, and the
// CZI directory pass, plus file modes for compare_czilifread.py:
//   czilifread_bench --read-czi PATH | --read-lif PATH
// opens PATH, reads every plane of every frame on one thread and prints
// "<bytes> <seconds> <sum>", where seconds covers the opening and all reads
// and sum adds every delivered 16-bit sample;
//   czilifread_bench --directory PATH
// opens the CZI file PATH (header, metadata and the directory pass over
// every sub-block) and prints "<seconds>".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "planechecksum.h"
#include "support/testfiles.h"

namespace {

template <typename Reader>
int ReadFile(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  Reader reader;
  reader.OpenFile(path);
  return PrintEveryPlaneSum<Reader, std::chrono::steady_clock>(reader, path, start);
}

int ReadDirectory(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  CZIReader reader;
  if (!reader.OpenFile(path)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  return 0;
}

std::string Fixture(const char* script, const std::string& arguments, const TestSupport::TempDir& dir) {
  const std::string command =
      "/usr/bin/python3 " +
      TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/" + script) + " " +
      arguments + " " + TestSupport::ShellQuote(dir.Path().string());
  return TestSupport::RunCommand(command) == 0 ? dir.Path().string() : std::string();
}

// Small volumes written by the fixture scripts, read per run.
template <typename Reader>
void ReadVolume(benchmark::State& state, const char* script, const char* name) {
  TestSupport::TempDir dir;
  if (Fixture(script, "bench 256 256 64", dir).empty()) {
    state.SkipWithError("fixture script failed");
    return;
  }
  const std::string path = (dir / name).string();
  for (auto _ : state) {
    Reader reader;
    reader.OpenFile(path);
    for (int z = 0; z < 64; ++z) {
      Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(256, 256, 1), 0);
      benchmark::DoNotOptimize(plane.GetData());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * 256 * 64 * 2);
}

void BM_ReadCZI(benchmark::State& state) { ReadVolume<CZIReader>(state, "czi_fixtures.py", "bench.czi"); }
BENCHMARK(BM_ReadCZI)->Unit(benchmark::kMillisecond);

void BM_ReadLIF(benchmark::State& state) { ReadVolume<LIFReader>(state, "lif_fixtures.py", "bench.lif"); }
BENCHMARK(BM_ReadLIF)->Unit(benchmark::kMillisecond);

void BM_CZIDirectory(benchmark::State& state) {
  TestSupport::TempDir dir;
  if (Fixture("czi_fixtures.py", "directory 10000", dir).empty()) {
    state.SkipWithError("fixture script failed");
    return;
  }
  const std::string path = (dir / "directory.czi").string();
  for (auto _ : state) {
    CZIReader reader;
    benchmark::DoNotOptimize(reader.OpenFile(path));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_CZIDirectory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-czi") == 0) return ReadFile<CZIReader>(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--read-lif") == 0) return ReadFile<LIFReader>(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--directory") == 0) return ReadDirectory(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
