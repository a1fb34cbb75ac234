// The two GPU filters of one 128^3 counting tile, each against scipy doing
// the same work on the same voxels in the same run:
//
//   BM_SeparableConv128   SeparableConv::Apply of the whole tile of a 128^3
//                         8-bit brick: threshold 0.3, 11 taps (an object of
//                         10 voxels at scale 1) along x, y and z, and the
//                         read-back of the 8-bit result.
//   BM_DistanceField128   DistanceField::Apply of that smoothed tile: the
//                         pre-process, seven jump-flooding passes, the
//                         post-process and the read-backs. The filter
//                         overwrites its input, so each iteration first
//                         uploads the smoothed image again, outside the
//                         timing.
//   The peers (countingfilters_peer.py): scipy.ndimage.correlate1d three
//   times with the same threshold and rounding, and
//   scipy.ndimage.distance_transform_edt with the same mapping; the median
//   of 7 runs each.
//
// Real time, glFinish at the end of every iteration. Needs an X display
// (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "benchglresources.h"
#include "benchratio.h"
#include "foundation/voxels/autoannotation/autocounting/distancefield.h"
#include "foundation/voxels/autoannotation/autocounting/separableconv.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"

namespace {

constexpr int k_edge = 128;
constexpr float k_threshold = 0.3f;
constexpr float k_objectSize = 10.0f;

// Blobs of a few object sizes over a noisy background, as a stained tile
// looks.
Raster Tile() {
  const glm::ivec3 n(k_edge);
  Raster tile = Raster::ConstructEmpty(Raster::R8, n);
  std::mt19937 random(128);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::pair<glm::vec3, float>> blobs;
  for (int b = 0; b < 120; ++b)
    blobs.emplace_back(glm::vec3(unit(random), unit(random), unit(random)) * static_cast<float>(k_edge),
                       3.0f + 6.0f * unit(random));
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      std::uint8_t* row = tile.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x) {
        float value = 60.0f * unit(random);
        for (const auto& [centre, radius] : blobs) {
          const float d = glm::length(glm::vec3(x, y, z) - centre);
          if (d < radius) value = std::max(value, 255.0f * (1.0f - 0.5f * d / radius));
        }
        row[x] = static_cast<std::uint8_t>(value);
      }
    }
  return tile;
}

void WriteRaw(const Raster& raster, const std::string& path) {
  // 128 bytes per row: no padding to skip.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(raster.GetData()), static_cast<std::streamsize>(raster.GetDataSize()));
}

struct Fixture {
  TestSupport::TempDir dir;
  BrickTexture brick;
  Raster smoothed;
  std::string tilePath;
  std::string smoothedPath;
  bool ready = false;
  std::string error;
};

std::unique_ptr<SeparableConv> MakeConv(BrickTexture& brick, std::shared_ptr<BrickTexture> output) {
  auto conv = std::make_unique<SeparableConv>(glm::vec3(1.0f), k_threshold);
  conv->SetKernelSize(glm::vec3(k_objectSize));
  conv->SetChannel(0);
  conv->SetRegion(glm::ivec3(0), glm::ivec3(k_edge), glm::vec3(1.0f));
  conv->SetInputTexture(&brick);
  conv->SetOutputTexture(std::move(output));
  return conv;
}

Fixture& TheFixture() {
  static Fixture fixture;
  static bool tried = false;
  if (tried) return fixture;
  tried = true;
  if (!BenchSupport::PrepareGlResources(fixture.error)) return fixture;
  const Raster tile = Tile();
  fixture.tilePath = (fixture.dir / "tile.raw").string();
  WriteRaw(tile, fixture.tilePath);
  fixture.brick.CreatePlaceholder();
  fixture.brick.Upload(tile);
  auto output = std::make_shared<BrickTexture>();
  output->CreatePlaceholder();
  std::shared_ptr<Raster> smoothed;
  MakeConv(fixture.brick, output)->Apply(smoothed);
  if (glGetError() != GL_NO_ERROR || smoothed == nullptr) {
    fixture.error = "the smoothing left a GL error";
    return fixture;
  }
  fixture.smoothed = *smoothed;
  fixture.smoothedPath = (fixture.dir / "smoothed.raw").string();
  WriteRaw(fixture.smoothed, fixture.smoothedPath);
  fixture.ready = true;
  return fixture;
}

void BM_SeparableConv128(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  if (!fixture.ready) {
    state.SkipWithError(fixture.error.c_str());
    return;
  }
  auto output = std::make_shared<BrickTexture>();
  output->CreatePlaceholder();
  std::unique_ptr<SeparableConv> conv = MakeConv(fixture.brick, output);
  std::shared_ptr<Raster> result;
  for (auto _ : state) {
    conv->Apply(result);
    glFinish();
    benchmark::DoNotOptimize(result->GetData());
  }
  if (std::memcmp(result->GetData(), fixture.smoothed.GetData(), fixture.smoothed.GetDataSize()) != 0)
    state.SkipWithError("the smoothing changed between runs");
}

void BM_DistanceField128(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  if (!fixture.ready) {
    state.SkipWithError(fixture.error.c_str());
    return;
  }
  auto texture = std::make_shared<BrickTexture>();
  texture->CreatePlaceholder();
  auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(fixture.smoothed));
  DistanceField field(glm::vec3(1.0f), k_threshold);
  field.SetInputTexture(texture);
  field.SetInputRaster(raster);
  std::shared_ptr<Raster> result;
  for (auto _ : state) {
    state.PauseTiming();
    texture->Upload(fixture.smoothed);
    std::memcpy(raster->GetData(), fixture.smoothed.GetData(), fixture.smoothed.GetDataSize());
    glFinish();
    state.ResumeTiming();
    field.Apply(result);
    glFinish();
    benchmark::DoNotOptimize(result->GetData());
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("the distance map left a GL error");
}

double PeerMilliseconds(const std::string& arguments) {
  return BenchSupport::PeerMilliseconds("foundation/voxels/countingfilters_peer.py", arguments);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Fixture& fixture = TheFixture();
    if (!fixture.ready) return;
    const std::string size = " 128 128 128 ";
    const double conv = MedianTime("BM_SeparableConv128");
    const double field = MedianTime("BM_DistanceField128");
    const double scipyConv = PeerMilliseconds("smooth " + TestSupport::ShellQuote(fixture.tilePath) + size + "11 0.3");
    const double scipyField =
        PeerMilliseconds("distance " + TestSupport::ShellQuote(fixture.smoothedPath) + size + "0.3");
    std::printf("\none 128^3 tile, median real time (ms), ratio against scipy.ndimage in this run:\n");
    if (conv > 0.0 && scipyConv > 0.0)
      std::printf("  SeparableConv %9.2f  three correlate1d        %9.2f  ratio %.3g\n", conv, scipyConv,
                  conv / scipyConv);
    if (field > 0.0 && scipyField > 0.0)
      std::printf("  DistanceField %9.2f  distance_transform_edt   %9.2f  ratio %.3g\n", field, scipyField,
                  field / scipyField);
  }
};

BENCHMARK(BM_SeparableConv128)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_DistanceField128)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
