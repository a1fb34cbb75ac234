// The tablet's screen test over 100,000 rays, one call per ray, beside
// numpy's vectorised test of the same rays (tablet_intersect_numpy.py),
// measured in the same run; prints the ratio.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "support/testfiles.h"
#include "vrwidgets/tabletgeometry.h"

namespace {

constexpr int k_rays = 100000;

struct Rays {
  // The pose members come before the constructor body in initialisation, and the body builds the
  // rays from them.
  glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  glm::vec3 position{0.1f, 0.2f, 0.3f};
  float scale = 1.5f;
  std::vector<glm::vec3> origins;
  std::vector<glm::vec3> directions;
  Rays() {
    // The fixed seed makes the rays repeat from run to run of the same build.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Column 1 is the tablet's local y axis in world space, of unit length because the matrix is a
    // pure rotation.
    const glm::vec3 n(rotation[1]);
    // With w = 0 the offset is only rotated; scale and position are applied by hand. At scale 1.5
    // the local (0.23, 0, 0.16) becomes 0.345 along the tablet's x and 0.24 along its z.
    const glm::vec3 centre = position + scale * glm::vec3(rotation * glm::vec4(0.23f, 0.0f, 0.16f, 0.0f));
    for (int i = 0; i < k_rays; ++i) {
      // Targets fill a world-aligned cube reaching 1.5 * 0.3 = 0.45 from the centre on each axis,
      // so they also lie off the tablet's plane.
      const glm::vec3 target = centre + scale * 0.3f * glm::vec3(unit(random), unit(random), unit(random));
      // Steps back 0.5 to 1.5 along the normal, then shifts by up to 0.3 per axis so that the rays
      // arrive at varied slants.
      const glm::vec3 origin = target - n * (0.5f + std::abs(unit(random))) +
                               0.3f * glm::vec3(unit(random), unit(random), unit(random));
      origins.push_back(origin);
      // Left unnormalised: origin + direction is exactly the target, up to rounding.
      directions.push_back(target - origin);
    }
  }
};

const Rays& TheRays() {
  static const Rays rays;
  return rays;
}

void BM_TabletIntersect(benchmark::State& state) {
  const Rays& rays = TheRays();
  int hits = 0;
  for (auto _ : state) {
    // One iteration covers the whole batch, the same amount of work that the numpy side is given.
    for (int i = 0; i < k_rays; ++i)
      hits += TabletGeometry::Intersect(rays.origins[i], rays.directions[i], rays.rotation, rays.position,
                                        rays.scale, 0)
                          .distance > 0.0f
                  ? 1
                  : 0;
    // Keeps the hit count observable, so the compiler cannot drop the calls as unused.
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_TabletIntersect)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_NumpyIntersect(benchmark::State& state) {
  const Rays& rays = TheRays();
  TestSupport::TempDir dir;
  std::vector<float> data;
  // The file's layout must match what the script reads: 9 rotation floats column by column, 3 of
  // position and 1 of scale, then 6 per ray. That is 13 + 600,000 floats, with the first ray at
  // byte 52.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) data.push_back(rays.rotation[c][r]);
  for (int k = 0; k < 3; ++k) data.push_back(rays.position[k]);
  data.push_back(rays.scale);
  // Records of (origin, direction).
  for (int i = 0; i < k_rays; ++i) {
    for (int k = 0; k < 3; ++k) data.push_back(rays.origins[i][k]);
    for (int k = 0; k < 3; ++k) data.push_back(rays.directions[i][k]);
  }
  TestSupport::WriteFileBytes(dir / "rays.bin",
                              std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(float)));
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) +
                                                   "/bench/vrwidgets/tablet_intersect_numpy.py") +
                           " " + TestSupport::ShellQuote((dir / "rays.bin").string()) + " 5";
  for (auto _ : state) {
    std::string output;
    // After SkipWithError the function must leave the loop itself, hence the return; the script's
    // output goes into the message.
    if (TestSupport::RunCommand(line, &output) != 0) {
      state.SkipWithError(("numpy failed: " + output).c_str());
      return;
    }
    // The script's printed number is taken as seconds and becomes the iteration's time, so
    // launching the process counts only as far as the script includes it. Output that does not
    // start with a number makes stod throw.
    state.SetIterationTime(std::stod(output));
  }
}
// UseManualTime is what makes the reported time come from SetIterationTime and not from the clock
// around the loop.
BENCHMARK(BM_NumpyIntersect)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_TabletIntersect", "BM_NumpyIntersect"}}, 20, 20); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
