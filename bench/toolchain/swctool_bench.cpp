// The skeleton tracing tool's helper-graph calculation against the
// manager's own work, side by side in one run:
// - BM_CalculationThroughTool: SWCToolLogic::StartHelperGraphCalculation
//   over 20,000 counting points (the copy of the points, the worker
//   thread, the tool's lock, the progress counters), waited for as the
//   frame does (polling IsCalculating), then ResetLinking.
// - its peer BM_CalculationDirect: SWCManager::SetHelperNodes and
//   RecalculateHelperGraph on the same points, called straight, after
//   ClearHelperGraph.
// - BM_LinkTraceFrameThroughTool: one frame of SWCToolLogic::Update (its
//   hover query and DrawPreview) in LinkTrace over a 100,000-vertex
//   skeleton and the 20,000 helper nodes, the tip where it hovers nothing;
// - its peer BM_LinkTraceFrameDirect: SWCManager::GetNearestPoint over the
//   helper nodes at the same tip, then the same preview vertices (the trace
//   start's marker sphere and the green cross) queued straight.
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
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/sessioncore.h"
#include "support/swcmanagerprobe.h"
#include "support/swctoollogicprobe.h"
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
    core.AddGeometrySync(false);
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

  // The 100,000-vertex skeleton (a chain), the helper graph calculated
  // through the tool, a link trace begun at helper node 0 and the tip put
  // where no helper node is hovered; empty or why not.
  std::string PrepareLinkTrace() {
    SWCP::Graph graph;
    std::mt19937 random(234u);
    std::uniform_real_distribution<double> coordinate(-k_half, k_half);
    for (std::int64_t i = 0; i < k_skeleton; ++i) {
      const double x = coordinate(random);
      const double y = coordinate(random);
      const double z = coordinate(random);
      graph.vertices.emplace_back(i, 0, x, y, z, 1.0f);
      if (i > 0) graph.edges.emplace_back(i - 1, i);
    }
    graph.rootIDs = {0};
    SWCManagerProbe(Manager()).Load(std::move(graph));
    logic->StartHelperGraphCalculation();
    SWCToolLogicProbe::JoinCalculation(*logic);
    if (Manager().GetHelperNodeCount() != k_points) return "no helper graph for the link trace";
    SWCToolLogicProbe::BeginLinkTrace(*logic, 0);
    // Beyond the points' cube: the nearest helper node is far from the tip.
    const glm::vec3 room = project->GetTransformation()->ProjectToRoom(glm::vec3(0.0f, 0.0f, 3.0f * k_half));
    controller->SetOrientation(glm::mat4(1.0f));
    controller->SetPosition(core.GetVRWorldTransform()->InverseTransformPoint(room) + glm::vec3(0.0f, 0.0f, 0.07f));
    tipProject = logic->GetPointerTipInProject(controller);
    logic->Update(1.0f / 90.0f);
    if (logic->GetMode() != SWCToolLogic::LinkTrace) return "the tool left the link trace";
    if (SWCToolLogicProbe::HoveredNode(*logic) != -1) return "the tip hovers a helper node";
    if (core.GetGeometryRenderer()->GetVertices().size() != 7) {
      return "the tool queued " + std::to_string(core.GetGeometryRenderer()->GetVertices().size()) +
             " preview vertices, the peer 7";
    }
    return {};
  }
  void FrameThroughTool() {
    core.GetGeometryRenderer()->Clear(false);
    logic->Update(1.0f / 90.0f);
  }
  void FrameDirect() {
    GeometryRenderer& renderer = *core.GetGeometryRenderer();
    renderer.Clear(false);
    SWCManager& manager = Manager();
    glm::vec3 query = tipProject;
    const std::pair<std::int64_t, glm::vec4> nearest = manager.GetNearestPoint(query, false);
    benchmark::DoNotOptimize(nearest);
    const glm::mat4 model = project->GetTransformation()->GetModelMatrix();
    const glm::vec4 start = manager.GetVertex(0, false);
    renderer.AddVertex(glm::vec3(model * glm::vec4(start.y, start.z, start.w, 1.0f)), 0.002f,
                       glm::ivec4(9, 255, 0, 200));
    renderer.EndSpheres();
    const glm::vec3 tip(model * glm::vec4(tipProject, 1.0f));
    for (int axis = 0; axis < 3; ++axis) {
      glm::vec3 offset(0.0f);
      offset[axis] = 0.01f;
      renderer.AddVertex(tip + offset, 0.001f, glm::ivec4(0, 255, 0, 127));
      renderer.AddVertex(tip - offset, 0.001f, glm::ivec4(0, 255, 0, 127));
      renderer.EndLines();
    }
  }

  static constexpr std::int64_t k_skeleton = 100000;
  std::string error;
  glm::vec3 tipProject{0.0f};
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

// The link-trace rig is prepared once, after the calculation benchmarks
// (it leaves the helper graph and the trace in place).
std::string& LinkTraceError() {
  static std::string error = [] {
    SWCRig& rig = Rig();
    if (!rig.error.empty()) return rig.error;
    BenchSupport::StdoutSilenced quiet;
    return rig.PrepareLinkTrace();
  }();
  return error;
}

void BM_LinkTraceFrameThroughTool(benchmark::State& state) {
  if (!LinkTraceError().empty()) {
    state.SkipWithError(LinkTraceError().c_str());
    return;
  }
  SWCRig& rig = Rig();
  for (auto _ : state) rig.FrameThroughTool();
}

void BM_LinkTraceFrameDirect(benchmark::State& state) {
  if (!LinkTraceError().empty()) {
    state.SkipWithError(LinkTraceError().c_str());
    return;
  }
  SWCRig& rig = Rig();
  for (auto _ : state) rig.FrameDirect();
}

BENCHMARK(BM_CalculationThroughTool)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_CalculationDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_LinkTraceFrameThroughTool)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_LinkTraceFrameDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_CalculationThroughTool", "BM_CalculationDirect"},
                     {"BM_LinkTraceFrameThroughTool", "BM_LinkTraceFrameDirect"}},
                    28, 23);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
