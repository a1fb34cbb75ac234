// Block reads through the TCF and Zarr readers and Blosc chunk
// decompression, in the modes that compare_tcfzarrread.py times against
// h5py, python3-zarr and numcodecs on the same files:
//   tcfzarrread_bench --tcf PATH THREADS BLOCK
//   tcfzarrread_bench --zarr ZATTRS THREADS BLOCK
//       read every BLOCK^3 box of frame 0 (THREADS threads taking boxes in
//       turn) and print "<bytes> <seconds> <sum>", sum adding every sample
//   tcfzarrread_bench --blosc FILE...
//       decompress each Blosc chunk file (read into memory first) and print
//       "<bytes> <seconds> <sum>"
// Without a mode it runs the Google Benchmark case on a small store.
#include <benchmark/benchmark.h>
#include <blosc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "support/blocksum.h"
#include "support/testfiles.h"

namespace {

int ReadBlocks(IReader& reader, int threads, int block) {
  const glm::ivec3 size = reader.GetSize();
  if (size.x == 0) return 1;
  std::vector<glm::ivec3> positions;
  for (int z = 0; z < size.z; z += block)
    for (int y = 0; y < size.y; y += block)
      for (int x = 0; x < size.x; x += block) positions.emplace_back(x, y, z);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> sum{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < positions.size(); i = next++) {
        const Raster raster = reader.ReadBlock(positions[i], glm::ivec3(block), 0);
        if (!raster.Valid()) failed = true;
        else sum += SumBlockSamples(raster);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) return 1;
  const std::uint64_t bytes = static_cast<std::uint64_t>(size.x) * size.y * size.z * reader.GetBytesPerVoxel();
  std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(bytes), seconds,
              static_cast<unsigned long long>(sum.load()));
  return 0;
}

int DecompressChunks(int count, char** files) {
  std::vector<std::string> chunks;
  for (int i = 0; i < count; ++i) chunks.push_back(TestSupport::ReadFileBytes(files[i]));
  std::vector<char> out;
  std::uint64_t bytes = 0, sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& chunk : chunks) {
    std::size_t size = 0;
    if (blosc_cbuffer_validate(chunk.data(), chunk.size(), &size) < 0) return 1;
    out.resize(size);
    if (blosc_decompress_ctx(chunk.data(), out.data(), size, 1) != static_cast<int>(size)) return 1;
    bytes += size;
    sum += static_cast<unsigned char>(out[size / 2]);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(bytes), seconds, static_cast<unsigned long long>(sum));
  return 0;
}

void BM_ZarrBlocks(benchmark::State& state) {
  TestSupport::TempDir dir;
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/tools/scripts/tool_fixtures.py";
  const std::string fixture = R"({"axes":"zyx","shape":[64,256,256],"chunks":[32,128,128],"dtype":"<u2","blosc":true,"separator":".","scale":[1,1,1]})";
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " zarr " +
                              TestSupport::ShellQuote(dir.Path().string()) + " " + TestSupport::ShellQuote(fixture)) != 0) {
    state.SkipWithError("fixture script failed");
    return;
  }
  ZarrReader reader;
  reader.OpenFile((dir.Path() / "image.zarr" / ".zattrs").string());
  for (auto _ : state) {
    Raster raster = reader.ReadBlock(glm::ivec3(64, 64, 16), glm::ivec3(128, 128, 32), 0);
    benchmark::DoNotOptimize(raster.GetData());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 128 * 128 * 32 * 2);
}
BENCHMARK(BM_ZarrBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--tcf") == 0) {
    TCFReader reader;
    if (!reader.OpenFile(argv[2])) return 1;
    return ReadBlocks(reader, std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc == 5 && std::strcmp(argv[1], "--zarr") == 0) {
    ZarrReader reader;
    if (!reader.OpenFile(argv[2])) return 1;
    return ReadBlocks(reader, std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc > 2 && std::strcmp(argv[1], "--blosc") == 0) return DecompressChunks(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
