// The proofreading grid of 100,000 points spread through a box:
// ProofreadGrid::Build (the division for growing k until no region holds
// more than 100 points, each region counted over closed bounds) against
// numpy.histogramdd binning the same points over the grid it ends with,
// timed by proofreadgrid_peer.py in the same run. The peer bins once over
// the final grid; the engine also tries the smaller grids before it.
// No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/countproofreader/proofreadgrid.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_points = 100000;
const glm::vec3 k_boxMin(-1.37f, 0.21f, -0.55f);
const glm::vec3 k_boxMax(1.14f, 2.02f, 0.83f);

const std::vector<glm::vec3>& Points() {
  static const std::vector<glm::vec3> points = [] {
    std::mt19937 random(83);
    std::vector<glm::vec3> out(k_points);
    for (glm::vec3& p : out)
      for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(k_boxMin[a], k_boxMax[a])(random);
    return out;
  }();
  return points;
}

void BM_BuildRegions(benchmark::State& state) {
  std::size_t regions = 0;
  for (auto _ : state) {
    ProofreadGrid::Grid grid = ProofreadGrid::Build(Points(), k_boxMin, k_boxMax);
    regions = grid.regions.size();
    benchmark::DoNotOptimize(grid.countPerRegion);
  }
  state.counters["regions"] = static_cast<double>(regions);
}

// The peer's median over the engine's final grid, in this run.
double PeerMilliseconds(std::size_t* regions) {
  TestSupport::TempDir temp;
  const std::vector<glm::vec3>& points = Points();
  TestSupport::WriteFileBytes(temp / "points.f32", std::string(reinterpret_cast<const char*>(points.data()),
                                                               points.size() * sizeof(glm::vec3)));
  const ProofreadGrid::Grid grid = ProofreadGrid::Build(points, k_boxMin, k_boxMax);
  *regions = grid.regions.size();
  std::set<float> corners[3];
  for (const glm::vec3& r : grid.regions)
    for (int a = 0; a < 3; ++a) corners[a].insert(r[a]);
  std::string edges = "[";
  for (int a = 0; a < 3; ++a) {
    edges += a == 0 ? "[" : ",[";
    for (const float c : corners[a]) {
      char text[32];
      std::snprintf(text, sizeof text, "%.9g,", static_cast<double>(c));
      edges += text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g]", static_cast<double>(k_boxMax[a]));
    edges += text;
  }
  edges += "]";
  TestSupport::WriteFileBytes(temp / "edges.json", edges);
  return BenchSupport::PeerMilliseconds(
      "foundation/proofreadgrid_peer.py",
      TestSupport::ShellQuote((temp / "points.f32").string()) + " " + TestSupport::ShellQuote((temp / "edges.json").string()));
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_BuildRegions");
    std::size_t regions = 0;
    const double peer = PeerMilliseconds(&regions);
    std::printf("\n%d points, %zu regions (ms, medians)\n", k_points, regions);
    std::printf("numpy.histogramdd over the final grid: %.2f\n", peer);
    if (engine > 0.0 && peer > 0.0)
      std::printf("ProofreadGrid::Build %.2f, ratio to numpy %.2f\n", engine, engine / peer);
  }
};

BENCHMARK(BM_BuildRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
