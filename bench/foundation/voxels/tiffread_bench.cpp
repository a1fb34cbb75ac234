// Plane-by-plane reading of multi-page 16-bit TIFF stacks through the TIFF
// reader, plus a file mode for compare_tiffread.py:
//   tiffread_bench --read-file PATH
// opens PATH with OpenTIFF, reads every plane on one thread and prints
// "<bytes> <seconds> <sum>", where seconds covers the open and all reads and
// sum adds every 16-bit sample (a check that both readers saw the same
// values).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "support/testfiles.h"
#include "planechecksum.h"

namespace {

int ReadFile(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  DataProvider provider = OpenTIFF(path);
  const glm::ivec3 size = provider.GetSize();
  std::uint64_t bytes = 0;
  for (int z = 0; z < size.z; ++z) {
    const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    if (!plane.Valid()) {
      std::fprintf(stderr, "plane %d of %s did not read\n", z, path);
      return 1;
    }
    bytes += static_cast<std::uint64_t>(size.x) * size.y * provider.GetBytesPerVoxel();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The check runs after the timing, on a second pass.
  std::uint64_t sum = 0;
  for (int z = 0; z < size.z; ++z) {
    sum += SumSamples(provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0));
  }
  std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(bytes), seconds, static_cast<unsigned long long>(sum));
  return 0;
}

// A 16-bit stack written with libtiff: a gradient with some noise, one strip
// of 64 rows per strip.
void WriteStack(const std::string& path, int width, int height, int depth, std::uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
  std::uint32_t noise = 12345;
  for (int z = 0; z < depth; ++z) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(x * 16 + y * 8 + z + (noise >> 28));
      }
      TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

void BM_ReadPlanes(benchmark::State& state) {
  TestSupport::TempDir dir;
  const std::string path = (dir / "stack.tif").string();
  const int width = 512;
  const int height = 512;
  const int depth = 32;
  WriteStack(path, width, height, depth, static_cast<std::uint16_t>(state.range(0)));
  DataProvider provider = OpenTIFF(path);
  for (auto _ : state) {
    for (int z = 0; z < depth; ++z) {
      Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(width, height, 1), 0);
      benchmark::DoNotOptimize(plane.GetData());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * depth * 2);
}
BENCHMARK(BM_ReadPlanes)->Arg(COMPRESSION_NONE)->Arg(COMPRESSION_ADOBE_DEFLATE)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-file") == 0) return ReadFile(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
