// Plane-by-plane reading of a DICOM series (one 16-bit file per slice)
// through the DICOM reader, plus a folder mode for compare_dicomread.py:
//   dicomread_bench --read-series FOLDER
// opens every file of FOLDER with OpenDICOMs (the reader orders them), reads
// every plane on one thread and prints "<bytes> <seconds> <sum> <shift>",
// where seconds covers the open and all reads, sum adds every delivered
// 16-bit sample and shift is the series shift the reader reports.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "support/testfiles.h"
#include "seriesread.h"

namespace {

int ReadSeries(const char* folder) {
  return ReadSeriesWith(
      folder, [](const std::vector<std::string>& files) { return OpenDICOMs(files); },
      [](DataProvider& provider) { std::printf(" %d", static_cast<int>(provider.GetDCMBiasAndScale()[3])); });
}

// A minimal Part-10 slice, explicit VR little endian, unsigned 16-bit.
void WriteSlice(const std::string& path, int width, int height, int z, std::uint32_t& noise) {
  std::string out(128, '\0');
  out += "DICM";
  auto u16 = [&out](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto element = [&](std::uint16_t g, std::uint16_t e, const char* vr, const std::string& value) {
    u16(g);
    u16(e);
    out += vr;
    u16(static_cast<std::uint16_t>(value.size()));
    out += value;
  };
  auto text = [](std::string s) {
    if (s.size() % 2) s.push_back(' ');
    return s;
  };
  auto us = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::string syntax("1.2.840.10008.1.2.1\0", 20);
  u16(2), u16(0), out += "UL", u16(4), u32(static_cast<std::uint32_t>(8 + syntax.size()));
  element(2, 0x10, "UI", syntax);
  element(0x0020, 0x0013, "IS", text(std::to_string(z + 1)));
  element(0x0020, 0x0032, "DS", text("0\\0\\" + std::to_string(z)));
  element(0x0028, 0x0002, "US", us(1));
  element(0x0028, 0x0010, "US", us(static_cast<std::uint16_t>(height)));
  element(0x0028, 0x0011, "US", us(static_cast<std::uint16_t>(width)));
  element(0x0028, 0x0100, "US", us(16));
  element(0x0028, 0x0101, "US", us(16));
  element(0x0028, 0x0103, "US", us(0));
  u16(0x7FE0), u16(0x0010), out += "OW", u16(0), u32(static_cast<std::uint32_t>(width * height * 2));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      u16(static_cast<std::uint16_t>(x * 16 + y * 8 + z + (noise >> 28)));
    }
  }
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

void BM_ReadSeries(benchmark::State& state) {
  TestSupport::TempDir dir;
  const int width = 512;
  const int height = 512;
  const int depth = 32;
  std::uint32_t noise = 12345;
  for (int z = 0; z < depth; ++z) {
    WriteSlice((dir / ("s" + std::to_string(z) + ".dcm")).string(), width, height, z, noise);
  }
  const std::vector<std::string> files = FilesOf(dir.Path().string());
  for (auto _ : state) {
    DataProvider provider = OpenDICOMs(files);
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
