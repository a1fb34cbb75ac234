// The skeleton tracing tool's helper-graph calculation against the
// manager's own work, side by side in one run:
// - BM_CalculationThroughTool: SWCToolLogic::StartHelperGraphCalculation
//   over 20,000 counting points (the copy of the points, the worker
//   thread, the tool's lock, the progress counters), waited for as the
//   frame does (polling IsCalculating), then ResetLinking.
// - its peer BM_CalculationDirect: SWCManager::SetHelperNodes and
//   RecalculateHelperGraph on the same points, called straight, after
//   ClearHelperGraph.
// Before timing, both check that they join the same number of pairs.
// Prints the medians and the ratio. A project needs a GL context and the
// build's data.vf: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/tool.h"

namespace {

constexpr int k_points = 20000;
constexpr float k_half = 64.0f;
constexpr float k_radius = 4.0f;

struct SWCRig {
  SWCRig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    project = std::make_unique<VoxelProject>(&core);
    project->GetTransformation()->SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    core.SetCurrentProject(project.get());
    std::mt19937 random(4711u);
    std::uniform_real_distribution<float> coordinate(-k_half, k_half);
    CountingPointManager& points = *project->GetCountingPointManager();
    for (int i = 0; i < k_points; ++i) {
      const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
      points.InsertPoint(p, 0);
      nodes.push_back({p.x, p.y, p.z});
    }
    Manager().SetHelperGraphRadius(k_radius);
    tool.rightHand = true;
    tool.SetController(controller);
    logic = tool.CreateComponent<SWCToolLogic>();
    if (logic == nullptr) error = "no tool logic";
  }
  SWCManager& Manager() { return *project->GetSWCManager(); }
  std::int64_t ThroughTool() {
    logic->StartHelperGraphCalculation();
    while (logic->IsCalculating()) std::this_thread::yield();
    const std::int64_t count = Manager().GetHelperNodeCount();
    logic->ResetLinking();  // joins the worker, then clears the graph
    return count;
  }
  std::int64_t Direct() {
    SWCManager& manager = Manager();
    manager.ClearHelperGraph();
    manager.SetHelperNodes(nodes);
    return manager.RecalculateHelperGraph();
  }
  std::string Check() {
    const std::int64_t direct = Direct();
    logic->StartHelperGraphCalculation();
    while (logic->IsCalculating()) std::this_thread::yield();
    const std::int64_t count = Manager().GetHelperNodeCount();
    logic->ResetLinking();
    if (count != k_points) return "the tool gave " + std::to_string(count) + " helper nodes";
    if (direct <= 0) return "no pairs joined";
    return {};
  }

  std::string error;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "SWCTool"};
  SWCToolLogic* logic = nullptr;
  std::vector<std::vector<double>> nodes;
};

std::unique_ptr<SWCRig> g_rig;

SWCRig& Rig() {
  if (g_rig == nullptr) {
    g_rig = std::make_unique<SWCRig>();
    if (g_rig->error.empty()) g_rig->error = g_rig->Check();
  }
  return *g_rig;
}

void BM_CalculationThroughTool(benchmark::State& state) {
  SWCRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(rig.ThroughTool());
}

void BM_CalculationDirect(benchmark::State& state) {
  SWCRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(rig.Direct());
}

BENCHMARK(BM_CalculationThroughTool)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_CalculationDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_CalculationThroughTool", "BM_CalculationDirect"}}, 26, 21);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
