// 2x down-sampling of rasters (mean and majority), plus a file mode for
// compare_downsample.py: `downsample_bench --downsample-file IN OUT X Y Z RUNS`
// reads a raw UINT16 raster of that size, down-samples it RUNS times and
// prints the seconds of each run, then writes the last result to OUT so the
// script can check it against numpy's on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "foundation/voxels/raster/raster.h"

namespace {

// The fixed seed gives every run and every case the same bytes, so timings stay comparable between
// runs.
Raster RandomRaster(Raster::DataType type, int edge) {
  Raster raster = Raster::ConstructEmpty(type, {edge, edge, edge});
  std::mt19937_64 generator(42);
  std::uint8_t* data = raster.GetData();
  // Fills whole 8-byte words only. The edges used here, 128, 256 and 512, give sizes divisible by
  // 8, so nothing is left over at the end.
  for (std::size_t i = 0; i + 8 <= raster.GetDataSize(); i += 8) {
    const std::uint64_t value = generator();
    std::memcpy(data + i, &value, 8);
  }
  // Random bits read as floats would include NaN, infinities and denormals, which can change
  // arithmetic speed. Each float is therefore replaced by its own first byte divided by 255, e.g.
  // 51 becomes 0.2, which keeps values in 0 to 1. The byte is read before its four bytes are
  // overwritten, so working in place is fine.
  if (type == Raster::RF) {
    for (std::size_t i = 0; i + 4 <= raster.GetDataSize(); i += 4) {
      const float value = static_cast<float>(data[i]) / 255.0f;
      std::memcpy(data + i, &value, 4);
    }
  }
  return raster;
}

// Shared body of the cases below. The source is filled once outside the timed loop, while each
// result is made and destroyed inside it.
void DownSample(benchmark::State& state, Raster::DataType type, bool majority) {
  const int edge = static_cast<int>(state.range(0));
  const Raster source = RandomRaster(type, edge);
  for (auto _ : state) {
    Raster result = source.DownSample2X({0, 0, 0}, majority);
    benchmark::DoNotOptimize(result.GetData());
  }
  // Counts source voxels, not the eightfold fewer results: 10 iterations at edge 256 are
  // 167,772,160. The cast to double comes first, so the product is not computed in integers.
  state.counters["voxels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * edge * edge * edge,
                                                  benchmark::Counter::kIsRate);
}

void BM_DownSampleMeanR8(benchmark::State& state) { DownSample(state, Raster::R8, false); }
void BM_DownSampleMeanR16(benchmark::State& state) { DownSample(state, Raster::R16, false); }
void BM_DownSampleMeanRF(benchmark::State& state) { DownSample(state, Raster::RF, false); }
void BM_DownSampleMeanRGBA8(benchmark::State& state) { DownSample(state, Raster::RGBA8, false); }
void BM_DownSampleMajorityR16(benchmark::State& state) { DownSample(state, Raster::R16, true); }
BENCHMARK(BM_DownSampleMeanR8)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMeanR16)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMeanRF)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMeanRGBA8)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMajorityR16)->Arg(256)->Unit(benchmark::kMillisecond);

int DownSampleFile(const char* in, const char* out, glm::ivec3 size, int runs) {
  Raster source = Raster::ConstructEmpty(Raster::R16, size);
  std::ifstream input(in, std::ios::binary);
  // A file shorter than the raster fails here; bytes beyond its size are ignored.
  if (!input.read(reinterpret_cast<char*>(source.GetData()), static_cast<std::streamsize>(source.GetDataSize()))) {
    std::fprintf(stderr, "cannot read %zu bytes from %s\n", source.GetDataSize(), in);
    return 1;
  }
  Raster result;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // Replacing the previous run's result falls inside the measured time.
    result = source.DownSample2X();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", seconds.count());
  }
  std::ofstream output(out, std::ios::binary);
  output.write(reinterpret_cast<const char*>(result.GetData()), static_cast<std::streamsize>(result.GetDataSize()));
  return output ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before benchmark::Initialize, because the library would report this flag as
  // unrecognized. Eight arguments are the program name, the flag and its six operands.
  if (argc == 8 && std::strcmp(argv[1], "--downsample-file") == 0) {
    return DownSampleFile(argv[2], argv[3], {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])},
                          std::atoi(argv[7]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
