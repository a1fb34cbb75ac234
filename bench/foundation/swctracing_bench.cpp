// Assisted tracing: RecalculateHelperGraph over 20,000 random helper nodes
// against scipy's cKDTree.query_pairs on the same points, and
// ComputeShortestPath between two of them against scipy's dijkstra from the
// first over the same weighted graph (swctracing_peer.py, in the same run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/swcmanager/swcmanager.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_nodes = 20000;
// Nodes in a 100-unit cube: about 5 neighbours each within the radius, so
// that most lie in one connected part.
constexpr double k_side = 100.0;
// The density is 20,000 / 100^3 = 0.02 nodes per unit of volume, and a sphere of radius 4 holds
// about 268 units, which gives some 5.4 neighbours. Changing one of the three constants changes
// how well the graph hangs together.
constexpr float k_radius = 4.0f;
constexpr std::int64_t k_source = 0;
constexpr std::int64_t k_target = k_nodes / 2;

// The seed is local and fixed, so every call returns the same points in the same order. The
// benchmarks and the peer's file each call it separately and rely on that, as do the source and
// target indices.
std::vector<point_t> Nodes() {
  std::vector<point_t> nodes;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    // A linear congruential step; the unsigned product wraps modulo 2^64, which is well defined.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 53 bits are kept, as many as a double holds exactly, so the quotient lies from 0
    // up to but not including 1.
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  for (int i = 0; i < k_nodes; ++i) nodes.push_back({next() * k_side, next() * k_side, next() * k_side});
  return nodes;
}

SWCManager& Traced() {
  static SWCManager manager;
  // The initialiser of a static runs once, so the graph is built on the first call only. Nodes and
  // radius must be in place before the recalculation, and the graph before a path is asked for.
  static const bool ready = [] {
    manager.SetHelperNodes(Nodes());
    manager.SetHelperGraphRadius(k_radius);
    manager.RecalculateHelperGraph();
    return true;
  }();
  (void)ready;
  return manager;
}

void BM_RecalculateHelperGraph(benchmark::State& state) {
  SWCManager manager;
  manager.SetHelperNodes(Nodes());
  manager.SetHelperGraphRadius(k_radius);
  std::int64_t pairs = 0;
  for (auto _ : state) pairs = manager.RecalculateHelperGraph();
  state.counters["pair entries"] = static_cast<double>(pairs);
}

void BM_ComputeShortestPath(benchmark::State& state) {
  SWCManager& manager = Traced();
  bool found = false;
  for (auto _ : state) {
    found = manager.ComputeShortestPath({k_source, k_target}, true);
    // Clearing the trace is part of the timed loop, and lets each search start without the result
    // of the one before.
    manager.ClearOnTheFlyTrace();
  }
  // A failed search does not stop the run; it shows as 0 in this counter, which reflects the last
  // iteration.
  state.counters["found"] = found ? 1.0 : 0.0;
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    TestSupport::TempDir folder;
    std::vector<double> flat;
    // Three doubles per node in index order, 20,000 * 3 * 8 = 480,000 bytes. Both peer runs read
    // this file, so the folder has to live until the second one is done.
    for (const point_t& p : Nodes()) flat.insert(flat.end(), p.begin(), p.end());
    const std::string points = (folder / "points.raw").string();
    TestSupport::WriteFileBytes(points, std::string(reinterpret_cast<const char*>(flat.data()), flat.size() * 8));
    const std::string radius = std::to_string(k_radius);
    const double ours = MedianTime("BM_RecalculateHelperGraph");
    const double kdtree = BenchSupport::PeerMilliseconds("foundation/swctracing_peer.py",
                                                         "pairs " + TestSupport::ShellQuote(points) + " " + radius);
    std::printf("\n%d helper nodes, radius %.1f (ms, medians)\n", k_nodes, static_cast<double>(k_radius));
    if (ours > 0.0 && kdtree > 0.0)
      std::printf("RecalculateHelperGraph %.2f, cKDTree.query_pairs %.2f, ratio %.2f\n", ours, kdtree, ours / kdtree);
    const double path = MedianTime("BM_ComputeShortestPath");
    const double scipy = BenchSupport::PeerMilliseconds(
        "foundation/swctracing_peer.py", "path " + TestSupport::ShellQuote(points) + " " + radius + " " +
                                             std::to_string(k_source) + " " + std::to_string(k_target));
    if (path > 0.0 && scipy > 0.0)
      std::printf("ComputeShortestPath %.3f, scipy dijkstra %.3f, ratio %.2f\n", path, scipy, path / scipy);
  }
};

}  // namespace

BENCHMARK(BM_RecalculateHelperGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_ComputeShortestPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
