// What the time-series tools ask every frame, against peers in the same run:
// - BM_TraceNearestPoint: PointTraceManager::GetNearestPoint over seven
//   traces of 100,000 points each (the point tracer's eraser cursor asks it
//   once a frame), at 1,000 positions in turn, half beside a point.
// - BM_HandlePick: ObjectScene::Pick over 10,000 onion series handles with
//   the onion tracker's pick radius (0.012 m at a scale of 1/128: 1.536
//   data units), at 1,000 positions in turn, half beside a handle.
// - Their peers, timed by timeseriestools_peer.py: scipy.spatial.cKDTree
//   query of one position a frame over the same points, and
//   cKDTree.query_ball_point with the same radius, the trees built once
//   beforehand (their builds timed apart).
// Before timing, the peer checks that its answers are the engine's (the
// nearest distances, and a handle found exactly where the ball is not
// empty); it prints 0 when they are not. Prints the medians and ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_tracePoints = 100000;
constexpr int k_handles = 10000;
constexpr int k_queries = 1000;
constexpr float k_half = 64.0f;
constexpr float k_pickRadius = 0.012f * 128.0f;

std::string Bytes(const std::vector<glm::vec3>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(glm::vec3));
}

// Half the positions beside one of `points`, half anywhere in the data.
std::vector<glm::vec3> Queries(const std::vector<glm::vec3>& points, unsigned seed, float near) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> which(0, points.size() - 1);
  std::uniform_real_distribution<float> beside(-near, near);
  std::uniform_real_distribution<float> anywhere(-k_half, k_half);
  std::vector<glm::vec3> queries;
  for (int i = 0; i < k_queries; ++i)
    queries.push_back(i % 2 == 0 ? points[which(random)] + glm::vec3(beside(random), beside(random), beside(random))
                                 : glm::vec3(anywhere(random), anywhere(random), anywhere(random)));
  return queries;
}

struct Rig {
  Rig() {
    std::mt19937 random(2251u);
    std::uniform_real_distribution<float> coordinate(-k_half, k_half);
    // The traces in memory; a manager without a store writes nothing.
    for (int colour = 0; colour < PointTraceManager::k_traceCount; ++colour)
      for (int frame = 0; frame < k_tracePoints; ++frame) {
        const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
        traces.InsertPoint(colour, static_cast<PointTraceManager::Frame>(frame), p);
        tracePoints.push_back(p);
      }
    traceQueries = Queries(tracePoints, 2252u, 1.0f);
    for (int i = 0; i < k_handles; ++i) {
      auto handle = std::make_shared<InteractivePoint>();
      const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
      handle->SetPositionRotation(p, glm::mat4(1.0f));
      handle->SetScale(0.0f);
      handles.push_back(handle);
      handlePoints.push_back(p);
    }
    scene.AddObjects(std::vector<std::shared_ptr<InteractiveObject>>(handles.begin(), handles.end()), "Default");
    pickQueries = Queries(handlePoints, 2253u, k_pickRadius);
    std::vector<glm::vec3> nearest;
    for (const glm::vec3& q : traceQueries) nearest.push_back(traces.GetNearestPoint(q).position);
    std::vector<glm::vec3> picked;
    for (const glm::vec3& q : pickQueries) {
      const std::shared_ptr<InteractiveObject> h = scene.Pick(q, k_pickRadius);
      picked.push_back(h ? h->GetPosition() : glm::vec3(1e30f));
    }
    const auto write = [this](const char* name, const std::vector<glm::vec3>& v) {
      const std::string path = (dir / name).string();
      TestSupport::WriteFileBytes(path, Bytes(v));
      return TestSupport::ShellQuote(path);
    };
    nearestArguments = "nearest " + write("traces.f32", tracePoints) + " " + write("tracequeries.f32", traceQueries) +
                       " " + write("nearest.f32", nearest);
    pickArguments = "ball " + write("handles.f32", handlePoints) + " " + write("pickqueries.f32", pickQueries) + " " +
                    write("picked.f32", picked) + " " + std::to_string(k_pickRadius);
  }

  TestSupport::TempDir dir;
  PointTraceManager traces;
  std::vector<glm::vec3> tracePoints;
  std::vector<glm::vec3> traceQueries;
  ObjectScene scene;
  std::vector<std::shared_ptr<InteractivePoint>> handles;
  std::vector<glm::vec3> handlePoints;
  std::vector<glm::vec3> pickQueries;
  std::string nearestArguments;
  std::string pickArguments;
};

std::unique_ptr<Rig> g_rig;
Rig& TheRig() {
  if (!g_rig) g_rig = std::make_unique<Rig>();
  return *g_rig;
}

void BM_TraceNearestPoint(benchmark::State& state) {
  Rig& rig = TheRig();
  std::size_t i = 0;
  for (auto _ : state) {
    PointTraceManager::NearestPoint n = rig.traces.GetNearestPoint(rig.traceQueries[i]);
    benchmark::DoNotOptimize(n);
    i = i + 1 == rig.traceQueries.size() ? 0 : i + 1;
  }
}

void BM_HandlePick(benchmark::State& state) {
  Rig& rig = TheRig();
  std::size_t i = 0;
  for (auto _ : state) {
    std::shared_ptr<InteractiveObject> h = rig.scene.Pick(rig.pickQueries[i], k_pickRadius);
    benchmark::DoNotOptimize(h.get());
    i = i + 1 == rig.pickQueries.size() ? 0 : i + 1;
  }
}

BENCHMARK(BM_TraceNearestPoint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_HandlePick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!g_rig) return;
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    Print("GetNearestPoint, 7 x 100,000 points", MedianTime("BM_TraceNearestPoint"), "cKDTree.query",
          g_rig->nearestArguments);
    Print("ObjectScene::Pick, 10,000 handles", MedianTime("BM_HandlePick"), "cKDTree.query_ball_point",
          g_rig->pickArguments);
    std::fflush(stdout);
  }

 private:
  static void Print(const char* name, double engine, const char* peerName, const std::string& arguments) {
    if (engine <= 0.0) return;
    const double peer = 1000.0 * BenchSupport::PeerMilliseconds("toolchain/timeseriestools_peer.py", arguments);
    if (peer <= 0.0) {
      std::printf("  %s %.2f us; the peer did not run or found other answers\n", name, engine);
      return;
    }
    std::printf("  %-38s %9.2f us  %-26s %9.2f us  ratio %.3g\n", name, engine, peerName, peer, engine / peer);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
