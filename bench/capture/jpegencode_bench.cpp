// JPEG encoding of a captured picture, for bench/capture/compare_jpegencode.py:
//
//   jpegencode_bench --encode RAW WIDTH HEIGHT QUALITY RUNS OUT
//
// reads an upright RGB8 picture (WIDTH x HEIGHT x 3 bytes, top row first),
// turns it into a read-back raster (bottom row first, rows padded to 4
// bytes) outside the timing, encodes it RUNS times with Raster2JPEG,
// writes the last encoding to OUT and prints the median milliseconds of one
// encode. The comparison script times Pillow's save of the same array in
// its own process and checks that both encodings decode alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "jpegencode_bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 || std::string(argv[1]) != "--encode")
    return Fail("usage: jpegencode_bench --encode RAW WIDTH HEIGHT QUALITY RUNS OUT");
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  const int quality = std::atoi(argv[5]);
  const int runs = std::atoi(argv[6]);
  if (width <= 0 || height <= 0 || runs <= 0 || quality < 0 || quality > 255)
    return Fail("width, height and runs must be positive and quality 0 to 255");
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> upright((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  if (upright.size() != rowBytes * static_cast<std::size_t>(height))
    return Fail(std::string(argv[2]) + " holds " + std::to_string(upright.size()) + " bytes, not " +
                std::to_string(rowBytes * static_cast<std::size_t>(height)));
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, {width, height, 1});
  for (int y = 0; y < height; ++y)
    std::memcpy(picture.GetScanLinePtr(height - 1 - y, 0), upright.data() + rowBytes * static_cast<std::size_t>(y),
                rowBytes);

  std::vector<double> times;
  std::vector<unsigned char> jpeg;
  {
    BenchSupport::StdoutSilenced quiet;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      jpeg = Raster2JPEG(picture, static_cast<std::uint8_t>(quality));
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  if (jpeg.empty()) return Fail("Raster2JPEG made no bytes");
  std::ofstream out(argv[7], std::ios::binary);
  out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  if (!out) return Fail(std::string("cannot write ") + argv[7]);
  std::printf("%.4f\n", BenchSupport::Median(times));
  return 0;
}
