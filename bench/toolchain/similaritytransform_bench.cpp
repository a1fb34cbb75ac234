// The point-set registration's solver against its peers, in the same run:
// - BM_Solve: SolveSimilarityTransform over 99 pairs (a turned, scaled and
//   moved copy with a little noise), the most the tool places;
// - BM_JacobiFloor: Eigen's JacobiSVD (thin U and V) of the same 4 x 4 H
//   alone, the floor under the solver;
// - the peer, timed by similaritytransform_peer.py: skimage's
//   SimilarityTransform.estimate on the same pairs (median of 200 calls).
// Before timing the solver's X is checked to carry the first points onto
// the second ones. Prints the medians and the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "toolchain/components/transformationtool/similaritytransform.h"

namespace {

constexpr int k_pairs = 99;

struct Rig {
  std::vector<PointPair> pairs;
  Eigen::MatrixXf h{4, 4};
  TestSupport::TempDir dir;
  std::string pairsPath;
  bool ok = false;

  Rig() {
    std::mt19937 random(233);
    std::uniform_real_distribution<float> spread(-10.0f, 10.0f);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    const glm::mat4 x = glm::translate(glm::mat4(1.0f), glm::vec3(40.0f, -12.0f, 7.0f)) *
                        glm::rotate(glm::mat4(1.0f), 1.1f, glm::normalize(glm::vec3(0.2f, 1.0f, -0.4f))) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(2.5f));
    std::string bytes;
    for (int i = 0; i < k_pairs; ++i) {
      const glm::vec3 a(spread(random), spread(random), spread(random));
      const glm::vec3 b = glm::vec3(x * glm::vec4(a, 1.0f)) + glm::vec3(noise(random), noise(random), noise(random));
      pairs.push_back({a, b});
      for (const float v : {a.x, a.y, a.z, b.x, b.y, b.z}) bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    pairsPath = (dir / "pairs.f32").string();
    TestSupport::WriteFileBytes(pairsPath, bytes);
    const glm::mat4 solved = SolveSimilarityTransform(pairs);
    float worst = 0.0f;
    for (const PointPair& p : pairs)
      worst = std::fmax(worst, glm::distance(glm::vec3(solved * glm::vec4(p.first, 1.0f)), p.second));
    ok = worst < 0.1f;
    if (!ok) std::fprintf(stderr, "the solver misses the second points by %g\n", worst);
    // The same H the solver decomposes.
    glm::vec3 ca(0.0f), cb(0.0f);
    for (const PointPair& p : pairs) {
      ca += p.first / static_cast<float>(k_pairs);
      cb += p.second / static_cast<float>(k_pairs);
    }
    Eigen::MatrixXf a(4, k_pairs), b(4, k_pairs);
    for (int i = 0; i < k_pairs; ++i) {
      const glm::vec3 u = pairs[static_cast<std::size_t>(i)].first - ca;
      const glm::vec3 v = pairs[static_cast<std::size_t>(i)].second - cb;
      a.col(i) << 2.5f * u.x, 2.5f * u.y, 2.5f * u.z, 1.0f;
      b.col(i) << v.x, v.y, v.z, 1.0f;
    }
    h = b * a.transpose();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_Solve(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok) {
    state.SkipWithError("the solver's answer is wrong");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SolveSimilarityTransform(rig.pairs));
}
BENCHMARK(BM_Solve)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_JacobiFloor(benchmark::State& state) {
  const Rig& rig = TheRig();
  for (auto _ : state) {
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(rig.h, Eigen::ComputeThinU | Eigen::ComputeThinV);
    benchmark::DoNotOptimize(svd.matrixU().data());
  }
}
BENCHMARK(BM_JacobiFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Rig& rig = TheRig();
    if (!rig.ok) return;
    const double solve = MedianTime("BM_Solve");
    const double floor = MedianTime("BM_JacobiFloor");
    const double skimage =
        1000.0 * BenchSupport::PeerMilliseconds("toolchain/similaritytransform_peer.py", TestSupport::ShellQuote(rig.pairsPath));
    std::printf("\nmedian time, %d pairs (above 1: slower than the peer):\n", k_pairs);
    if (solve > 0.0 && skimage > 0.0)
      std::printf("  SolveSimilarityTransform %9.2f us  skimage estimate %9.2f us  ratio %.3g\n", solve, skimage,
                  solve / skimage);
    if (solve > 0.0 && floor > 0.0)
      std::printf("  SolveSimilarityTransform %9.2f us  JacobiSVD of H alone %9.2f us  ratio %.3g\n", solve, floor,
                  solve / floor);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
