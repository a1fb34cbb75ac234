// The label tool's per-frame pick against its peer in the same run:
// LabelManager::GetNearestLabel (a linear scan) over 10,000 placed labels
// at 1,000 tip positions in turn, against scipy's cKDTree.query of the same
// room positions once a frame, the tree built beforehand and timed apart
// (counting_peer.py, which first checks that the tree's nearest distances
// are the engine's answers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/labelmanager/labelmanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_labels = 10000;
constexpr int k_frames = 1000;

// Copies the raw floats with no header, 12 bytes per point, so 10,000 points give 120,000 bytes;
// the reader must know the layout and native byte order.
std::string Bytes(const std::vector<glm::vec3>& points) {
  return std::string(reinterpret_cast<const char*>(points.data()), points.size() * sizeof(glm::vec3));
}

// Everything is prepared in the constructor, outside the timed loop. The three point files must
// stay in place until the ratios are printed, because the peer is given only their paths.
struct Rig {
  Rig() {
    // The fixed seed makes repeated runs of one build use the same labels and tips.
    std::mt19937 random(222);
    std::uniform_real_distribution<float> box(-0.5f, 0.5f), jitter(-0.005f, 0.005f);
    std::vector<LabelManager::PlacedLabelInfo> placed;
    for (int i = 0; i < k_labels; ++i) placed.push_back({{box(random), box(random), box(random)}, "Nucleus", 0.0005f});
    manager.LoadLabels({"Nucleus"}, placed);
    for (const LabelManager::PlacedLabelInfo& p : placed) room.push_back(transformation.ProjectToRoom(p.position));
    for (int f = 0; f < k_frames; ++f) {
      // Each tip starts from a random label's room position and moves at most 0.005 per axis, so
      // it ends within about 0.0087 of that label, though another label may be nearer.
      const glm::vec3& near = room[static_cast<std::size_t>(random() % k_labels)];
      queries.push_back(near + glm::vec3(jitter(random), jitter(random), jitter(random)));
    }
    for (const glm::vec3& q : queries) {
      const LabelManager::PlacedLabelInfo* nearest = manager.GetNearestLabel(q, transformation);
      // A null pick stores the tip itself, which keeps one expected entry per query so that the
      // two files stay aligned by index.
      expected.push_back(nearest != nullptr ? transformation.ProjectToRoom(nearest->position) : q);
    }
    pointsPath = (dir / "points.f32").string();
    queriesPath = (dir / "queries.f32").string();
    expectedPath = (dir / "expected.f32").string();
    TestSupport::WriteFileBytes(pointsPath, Bytes(room));
    TestSupport::WriteFileBytes(queriesPath, Bytes(queries));
    TestSupport::WriteFileBytes(expectedPath, Bytes(expected));
  }

  TestSupport::TempDir dir;
  UserCoordinateFrameTransformation transformation;
  LabelManager manager;
  std::vector<glm::vec3> room, queries, expected;
  std::string pointsPath, queriesPath, expectedPath;
};

// Built on first use by TheRig, so it stays null when the benchmark never runs; PrintRatios tests
// for that.
std::unique_ptr<Rig> g_rig;

Rig& TheRig() {
  if (!g_rig) g_rig = std::make_unique<Rig>();
  return *g_rig;
}

void BM_NearestLabel(benchmark::State& state) {
  Rig& rig = TheRig();
  std::size_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.manager.GetNearestLabel(rig.queries[f], rig.transformation));
    // Steps through the tips in order and wraps from 999 to 0, as iterations can outnumber the
    // tips.
    f = f + 1 == rig.queries.size() ? 0 : f + 1;
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double scan = MedianTime("BM_NearestLabel");
    if (scan <= 0.0 || !g_rig) return;
    // The factor 1000 turns milliseconds into microseconds, the unit the benchmark is registered
    // with: 0.05 ms becomes 50 us. Changing that unit means changing this factor.
    const double query = 1000.0 * BenchSupport::PeerMilliseconds(
                                      "toolchain/counting_peer.py",
                                      "query " + TestSupport::ShellQuote(g_rig->pointsPath) + " " +
                                          TestSupport::ShellQuote(g_rig->queriesPath) + " " +
                                          TestSupport::ShellQuote(g_rig->expectedPath));
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    // Also keeps a zero time out of the division below.
    if (query <= 0.0) {
      std::printf("  GetNearestLabel %.2f us over %d labels; the cKDTree peer did not run or found other labels\n",
                  scan, k_labels);
      return;
    }
    std::printf("  GetNearestLabel, %d labels  %9.2f us  cKDTree.query %9.2f us  ratio %.3g\n", k_labels, scan, query,
                scan / query);
  }
};

BENCHMARK(BM_NearestLabel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // Released only after the run, since PrintRatios reads the rig's paths, and before static
  // destruction begins.
  g_rig.reset();
  return status;
}
