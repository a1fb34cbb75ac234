// The touchpad dial against its floor, in the same run:
// - BM_WheelUpdate: 10^6 TouchpadWheel::Update calls of a one-wheel dial
//   of 8 notches with wrap and inertia, the controller's axis 0 walking a
//   scripted circle of radius 0.5 in 64 positions per turn (1/90 s per
//   update), a callback that counts and a controller whose vibration only
//   counts: the turn, the velocity filter, the notches, settling, the
//   clicks and the flip.
// - Its peer BM_AsinLoop: a bare loop over the same 10^6 positions that
//   takes the length, the unit direction and 0.4 × asin of the sine of the
//   angle from the last direction and adds it up; no notches, settling,
//   flip or controller.
// Before timing, each case checks that it turns what the circle turns
// (0.4 of 2π per circle) and the dial that it clicks. Prints the median
// times and the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "benchratio.h"
#include "support/testcontrollers.h"
#include "toolchain/components/touchpadwheel.h"

namespace {

constexpr int k_updates = 1000000;
constexpr int k_perTurn = 64;
constexpr float k_radius = 0.5f;
constexpr float k_dt = 1.0f / 90.0f;
constexpr float k_twoPi = 6.2831855f;

std::vector<glm::vec2> Circle() {
  std::vector<glm::vec2> path;
  for (int i = 0; i < k_perTurn; ++i) {
    const float a = k_twoPi * static_cast<float>(i) / static_cast<float>(k_perTurn);
    path.push_back(k_radius * glm::vec2(std::cos(a), std::sin(a)));
  }
  return path;
}

// Counts the clicks instead of keeping them: 10^6 updates click some 50000
// times per run.
class CountingController : public TestSupport::TestController {
 public:
  void SetVibration(float /*strength*/, int /*axis*/) override { ++clicks; }
  std::int64_t clicks = 0;
};

// One run of the dial; returns the angle the finger turned (added up in
// double: a float sum of 10^6 steps would drift by percents).
double DialRun(TouchpadWheel& wheel, const std::shared_ptr<CountingController>& controller,
              const std::vector<glm::vec2>& path) {
  const std::shared_ptr<VF::VR::IController> given = controller;
  double turned = 0.0;
  for (int i = 0; i < k_updates; ++i) {
    controller->axes[0] = path[static_cast<std::size_t>(i % k_perTurn)];
    TouchpadWheel::Update(wheel, given, k_dt);
    turned += wheel.delta;
  }
  return turned;
}

double AsinRun(const std::vector<glm::vec2>& path) {
  glm::vec2 last = glm::normalize(path[0]);
  double turned = 0.0;
  for (int i = 0; i < k_updates; ++i) {
    const glm::vec2 p = path[static_cast<std::size_t>(i % k_perTurn)];
    benchmark::DoNotOptimize(p);
    const float r = glm::length(p);
    const glm::vec2 u = p / r;
    turned += 0.4f * std::asin(u.y * last.x - u.x * last.y);
    last = u;
  }
  return turned;
}

// 0.4 of a turn per circle, to float rounding over 10^6 additions.
bool TurnsWhatTheCircleTurns(double turned) {
  const double expected = 0.4 * 2.0 * M_PI * (static_cast<double>(k_updates - 1) / k_perTurn);
  return std::abs(turned - expected) < 1e-3 * expected;
}

void BM_WheelUpdate(benchmark::State& state) {
  const std::vector<glm::vec2> path = Circle();
  TouchpadWheel wheel(1);
  wheel.notches[0] = 8;
  wheel.wrap = true;
  wheel.inertia[0] = true;
  std::int64_t callbacks = 0;
  wheel.onNotch = [&callbacks]() { ++callbacks; };
  wheel.Touch(path[0]);
  const auto controller = std::make_shared<CountingController>();
  {
    const double turned = DialRun(wheel, controller, path);
    if (!TurnsWhatTheCircleTurns(turned) || controller->clicks < k_updates / 30 || callbacks != controller->clicks) {
      state.SkipWithError("the dial did not turn and click along the circle");
      return;
    }
  }
  for (auto _ : state) {
    double turned = DialRun(wheel, controller, path);
    benchmark::DoNotOptimize(turned);
    benchmark::DoNotOptimize(wheel.value[0]);
  }
  state.SetItemsProcessed(state.iterations() * k_updates);
}

void BM_AsinLoop(benchmark::State& state) {
  const std::vector<glm::vec2> path = Circle();
  if (!TurnsWhatTheCircleTurns(AsinRun(path))) {
    state.SkipWithError("the loop did not turn along the circle");
    return;
  }
  for (auto _ : state) {
    double turned = AsinRun(path);
    benchmark::DoNotOptimize(turned);
  }
  state.SetItemsProcessed(state.iterations() * k_updates);
}

// Milliseconds: the unit PrintPairRatios prints its times in.
BENCHMARK(BM_AsinLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_WheelUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_WheelUpdate", "BM_AsinLoop"}}, 14, 11); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
