// Plane-by-plane reading of a 16-bit grey PNG series through the PNG
// reader, plus a folder mode for compare_pngread.py:
//   pngread_bench --read-series FOLDER
// opens the files of FOLDER in name order with OpenPNGs, reads every plane
// on one thread and prints "<bytes> <seconds> <sum>", where seconds covers
// the open and all reads and sum adds every delivered 16-bit sample.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "seriesread.h"
#include "support/testfiles.h"

namespace {

int ReadSeries(const char* folder) {
  return ReadSeriesWith(
      folder, [](const std::vector<std::string>& files) { return OpenPNGs(files); },
      [](DataProvider&) {});
}

// One 16-bit grey plane: a gradient with noise in the low bits.
void WritePlane(const std::string& path, int width, int height, int z) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 2);
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(z);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const auto v = static_cast<std::uint16_t>(x * 16 + y * 8 + z + (noise >> 26));
      row[2 * x] = static_cast<png_byte>(v >> 8);
      row[2 * x + 1] = static_cast<png_byte>(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void BM_ReadSeries(benchmark::State& state) {
  TestSupport::TempDir dir;
  const int width = 512;
  const int height = 512;
  const int depth = 16;
  for (int z = 0; z < depth; ++z) {
    char name[32];
    std::snprintf(name, sizeof(name), "p%04d.png", z);
    WritePlane((dir / name).string(), width, height, z);
  }
  const std::vector<std::string> files = FilesOf(dir.Path().string());
  for (auto _ : state) {
    DataProvider provider = OpenPNGs(files);
    for (int z = 0; z < depth; ++z) {
      Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(width, height, 1), 0);
      benchmark::DoNotOptimize(plane.GetData());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * depth * 2);
}
BENCHMARK(BM_ReadSeries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-series") == 0) return ReadSeries(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
