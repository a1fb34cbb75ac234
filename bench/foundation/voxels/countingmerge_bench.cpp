// The merge of automatic counting and its radius queries, each against
// scipy in the same run (countingmerge_peer.py):
// - Climber::FilterPoints of 100,000 candidates as climbers leave them
//   (about a dozen per object, on voxel centres, so many repeat) against a
//   numpy port of the merge built on scipy.spatial.cKDTree;
// - PointKDTree::QueryRadiusIndices of each of 100,000 random points at a
//   radius holding about 20 of them, against one
//   cKDTree.query_ball_point call over the same points.
// No OpenGL.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/autoannotation/autocounting/pointkdtree.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

// 100,000 candidates at 12 per object take 8334 objects: 8333 full ones give 99,996, and the last
// one only 4. The object size and the radius also go to the peer script as arguments, so changing
// them here changes both sides of a ratio.
constexpr int k_candidates = 100000;
constexpr int k_candidatesPerObject = 12;
constexpr float k_objectSize = 5.0f;  // voxels of 1, so h = 5
constexpr int k_queryPoints = 100000;
constexpr double k_queryRadius = 10.0;

// Both inputs in memory for the C++ side, and the paths of the same values as raw files for the
// peer script. The directory is a member, so it lives as long as the paths into it.
struct Fixture {
  TestSupport::TempDir dir;
  std::vector<glm::vec3> candidates;
  std::vector<PointKDTree::Point> points;
  std::string candidatesPath;
  std::string pointsPath;
};

// Builds the fixture on the first call and returns the same one afterwards. The lambda initialises
// a static, so it runs once, and it can fill f without a capture because f is static too.
const Fixture& TheFixture() {
  static Fixture f;
  static const bool made = [] {
    // The fixed seed repeats the inputs from run to run. Candidates and query points draw from
    // this one generator in turn, so changing the number of candidates also changes the points.
    std::mt19937_64 random(20240611);
    // Objects spread so that neighbouring ones rarely touch; each one's
    // climbers end within two voxels of its centre.
    const int objects = k_candidates / k_candidatesPerObject + 1;
    // With 8334 objects the cube root is about 20.3 and box about 405, so the cube from -box to
    // box is about 811 wide. That leaves each object a cell of about 40 voxels a side, eight
    // object sizes.
    const float box = 4.0f * k_objectSize * std::cbrt(static_cast<float>(objects));
    std::uniform_real_distribution<float> where(-box, box);
    std::uniform_int_distribution<int> offset(-2, 2);
    while (static_cast<int>(f.candidates.size()) < k_candidates) {
      // Whole-number centres plus whole-number offsets plus 0.5 put every candidate on a voxel
      // centre. An object has only 5 x 5 x 5 possible places, which is why its 12 candidates can
      // coincide.
      const glm::vec3 centre(std::floor(where(random)), std::floor(where(random)), std::floor(where(random)));
      for (int c = 0; c < k_candidatesPerObject && static_cast<int>(f.candidates.size()) < k_candidates; ++c)
        f.candidates.push_back(centre + glm::vec3(offset(random), offset(random), offset(random)) + 0.5f);
    }
    // About 20 points within the radius of each.
    const double side = std::cbrt(k_queryPoints * (4.0 / 3.0) * M_PI * std::pow(k_queryRadius, 3) / 20.0);
    // The side comes to about 275.6: a sphere of radius 10 holds about 4189 of the cube's 20.9
    // million cubic units, so 20 of the 100,000 points on average. Near the faces part of the
    // sphere lies outside the cube, which lowers the count there.
    std::uniform_real_distribution<double> anywhere(0.0, side);
    for (int i = 0; i < k_queryPoints; ++i) f.points.push_back({anywhere(random), anywhere(random), anywhere(random)});

    f.candidatesPath = (f.dir / "candidates.f32").string();
    // The file is the vector's memory as it stands, three native floats per candidate, 1,200,000
    // bytes in all.
    std::string bytes(f.candidates.size() * sizeof(glm::vec3), '\0');
    std::memcpy(bytes.data(), f.candidates.data(), bytes.size());
    TestSupport::WriteFileBytes(f.candidatesPath, bytes);
    f.pointsPath = (f.dir / "points.f64").string();
    bytes.assign(f.points.size() * 3 * sizeof(double), '\0');
    // Copied point by point, 24 bytes each, so the file stays tightly packed whatever the size of
    // the Point type.
    for (std::size_t i = 0; i < f.points.size(); ++i)
      std::memcpy(&bytes[i * 3 * sizeof(double)], f.points[i].data(), 3 * sizeof(double));
    TestSupport::WriteFileBytes(f.pointsPath, bytes);
    return true;
  }();
  (void)made;
  return f;
}

void BM_FilterPoints100k(benchmark::State& state) {
  const Fixture& f = TheFixture();
  std::size_t merged = 0;
  for (auto _ : state) {
    // Made anew in each iteration, so its construction is part of the measured time.
    Climber climber(glm::vec3(1), glm::vec3(k_objectSize));
    merged = climber.FilterPoints(f.candidates).size();
    benchmark::DoNotOptimize(merged);
  }
  state.counters["merged"] = static_cast<double>(merged);
}

void BM_RadiusQueries100k(benchmark::State& state) {
  const Fixture& f = TheFixture();
  // Built before the timed loop, so the figure covers the queries alone.
  const PointKDTree tree(f.points);
  std::size_t found = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter below divides the total of one pass, not of all
    // passes, by the number of queries.
    found = 0;
    for (const PointKDTree::Point& p : f.points) found += tree.QueryRadiusIndices(p, k_queryRadius).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found per query"] = static_cast<double>(found) / k_queryPoints;
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(k_queryPoints) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Fixture& f = TheFixture();
    char h[32];
    std::snprintf(h, sizeof(h), "%g", static_cast<double>(k_objectSize));
    char r[32];
    std::snprintf(r, sizeof(r), "%g", k_queryRadius);
    const double merge = MedianTime("BM_FilterPoints100k");
    const double queries = MedianTime("BM_RadiusQueries100k");
    // The peer runs even when its benchmark was filtered out; the checks below then leave out the
    // line.
    const double peerMerge = BenchSupport::PeerMilliseconds(
        "foundation/voxels/countingmerge_peer.py", "merge " + TestSupport::ShellQuote(f.candidatesPath) + " " + h);
    const double peerQueries = BenchSupport::PeerMilliseconds(
        "foundation/voxels/countingmerge_peer.py", "queries " + TestSupport::ShellQuote(f.pointsPath) + " " + r);
    // The times are taken as milliseconds, the unit set at registration. Queries per second follow
    // from that: 100,000 queries in 50 ms would print as 2e+06 /s.
    std::printf("\nmedian time, ratio against its peer (below 1: faster than the peer):\n");
    if (merge > 0.0 && peerMerge > 0.0)
      std::printf("  FilterPoints of %d candidates %9.2f ms  numpy + cKDTree merge %9.2f ms  ratio %.3g\n",
                  k_candidates, merge, peerMerge, merge / peerMerge);
    if (queries > 0.0 && peerQueries > 0.0)
      std::printf(
          "  %d radius queries %9.2f ms (%.3g /s)  cKDTree.query_ball_point %9.2f ms (%.3g /s)  ratio %.3g\n",
          k_queryPoints, queries, k_queryPoints / (queries / 1000.0), peerQueries,
          k_queryPoints / (peerQueries / 1000.0), queries / peerQueries);
  }
};

// The iteration count is fixed, so each of the three repetitions times exactly three merges. The
// function names here must match the strings given to MedianTime.
BENCHMARK(BM_FilterPoints100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_RadiusQueries100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
