// OctreeDriver::GetValueAtPosition on blocks the store holds in its cache
// (a 128^3 UINT16 project in 32^3 bricks, height 2), against reading the
// same voxels straight from the finest level's rasters the store handed out,
// over the same 4,096 positions. Prints the ratio (driver time / raster
// time). Needs an OpenGL context (the driver's targets): run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "benchglcontext.h"
#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/testfiles.h"

namespace {

constexpr int k_brick = 32;
constexpr int k_height = 2;
constexpr int k_positions = 4096;

struct Fixture {
  TestSupport::TempDir dir;
  ProjectIO::Project project;
  UserCoordinateFrameTransformation transformation;
  std::unique_ptr<OctreeDriver> driver;
  std::vector<glm::vec3> positions;
  // The finest level's rasters, indexed by brick coordinates.
  std::vector<Raster> leaves;

  bool Make() {
    if (!BenchSupport::MakeGlContext()) return false;
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", 256);
    project = OctreeTesting::WriteProject(dir.Path(), glm::ivec3(k_brick), k_height, 1);
    project.SetCacheSize(256ull << 20);
    driver = std::make_unique<OctreeDriver>();
    driver->Init(project, &transformation, nullptr, nullptr, nullptr, false, nullptr);
    std::mt19937 random(7);
    const float half = k_brick * (1 << k_height) * 0.5f;
    std::uniform_real_distribution<float> coordinate(-half, half - 0.01f);
    for (int i = 0; i < k_positions; ++i) positions.emplace_back(coordinate(random), coordinate(random), coordinate(random));
    // Every block read once, so both sides read from memory.
    const int d = 1 << k_height;
    leaves.resize(static_cast<std::size_t>(d * d * d));
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
          int node = 0;
          for (int level = 0; level < k_height; ++level) {
            const int shift = k_height - 1 - level;
            node = node * 8 + (((x >> shift) & 1) | (((y >> shift) & 1) << 1) | (((z >> shift) & 1) << 2)) + 1;
          }
          glm::vec3 p((x + 0.5f) * k_brick - half, (y + 0.5f) * k_brick - half, (z + 0.5f) * k_brick - half);
          driver->GetValueAtPosition(0, 0, p);
          Raster raster;
          while (!(raster = project.GetBlock(0, node, true, [] { return true; })).Valid()) {
          }
          leaves[static_cast<std::size_t>((z * d + y) * d + x)] = raster;
        }
    return true;
  }
};

// Released in main: left to the exit handlers, the project closed after
// the engine's own statics had gone and the exit never ended.
std::unique_ptr<Fixture> g_fixture;

Fixture& TheFixture() {
  static const bool made = [] {
    g_fixture = std::make_unique<Fixture>();
    return g_fixture->Make();
  }();
  if (!made) std::fprintf(stderr, "no fixture\n");
  return *g_fixture;
}

void BM_GetValueAtPosition(benchmark::State& state) {
  Fixture& f = TheFixture();
  long long sum = 0;
  for (auto _ : state) {
    for (const glm::vec3& p : f.positions) {
      glm::vec3 q = p;
      sum += f.driver->GetValueAtPosition(0, 0, q);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * k_positions);
}

void BM_RasterRead(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int d = 1 << k_height;
  const float half = k_brick * d * 0.5f;
  long long sum = 0;
  for (auto _ : state) {
    for (const glm::vec3& p : f.positions) {
      const glm::ivec3 v(glm::floor(p + half));
      const glm::ivec3 c = v / k_brick;
      const glm::ivec3 in = v - c * k_brick;
      const Raster& raster = f.leaves[static_cast<std::size_t>((c.z * d + c.y) * d + c.x)];
      const auto* row = reinterpret_cast<const std::uint16_t*>(raster.GetScanLinePtr(in.y, in.z));
      sum += row[in.x];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * k_positions);
}

BENCHMARK(BM_GetValueAtPosition)->Repetitions(5);
BENCHMARK(BM_RasterRead)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() {
    const double engine = MedianTime("BM_GetValueAtPosition");
    const double peer = MedianTime("BM_RasterRead");
    if (engine > 0 && peer > 0)
      std::printf("GetValueAtPosition / direct raster read: %.2f (%.0f ns vs %.0f ns per 4096 positions)\n",
                  engine / peer, engine, peer);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  g_fixture.reset();
  return status;
}
