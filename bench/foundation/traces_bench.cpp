// The point traces' position query, what the point tracer tool asks for
// every frame:
//
//   BM_GetPositionAtFrame   one million PointTraceManager::GetPositionAtFrame
//                           queries on a trace of 10,000 points (frames 7
//                           to 9 apart), the frames drawn at random over the
//                           trace and a little beyond its ends (fixed seed).
//     The peer: traces_peer.py interp, numpy.interp of the same queries over
//     the same points, one call per coordinate; it also checks the engine's
//     answers against numpy's.
//
// The median of repetitions; the ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

using Frame = PointTraceManager::Frame;

constexpr int k_points = 10000;
constexpr int k_queries = 1000000;

template <typename T>
void Append(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The trace (never stored: the manager has no store), the queries, and the
// files the peer reads; made once.
struct Fixture {
  TestSupport::TempDir temp;
  PointTraceManager manager;
  std::vector<Frame> queries;
  std::string points = (temp / "points.bin").string();
  std::string queryFile = (temp / "queries.bin").string();
  std::string answers = (temp / "answers.bin").string();

  Fixture() {
    std::mt19937 random(11127);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::uniform_int_distribution<Frame> gap(7, 9);
    std::string pointBytes;
    Frame frame = 100;
    for (int i = 0; i < k_points; ++i) {
      const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
      manager.InsertPoint(0, frame, p);
      Append(pointBytes, frame);
      for (int c = 0; c < 3; ++c) Append(pointBytes, p[c]);
      frame += gap(random);
    }
    std::uniform_int_distribution<Frame> anywhere(0, frame + 100);
    std::string queryBytes;
    queries.resize(k_queries);
    for (Frame& q : queries) {
      q = anywhere(random);
      Append(queryBytes, q);
    }
    TestSupport::WriteFileBytes(points, pointBytes);
    TestSupport::WriteFileBytes(queryFile, queryBytes);
  }

  // The engine's answers, for the peer to check.
  void WriteAnswers() const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(k_queries) * 12);
    for (const Frame q : queries) {
      const glm::vec3 p = manager.GetPositionAtFrame(0, q).second;
      for (int c = 0; c < 3; ++c) Append(bytes, p[c]);
    }
    TestSupport::WriteFileBytes(answers, bytes);
  }
};

// Destroyed at exit, its temp folder with it.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_GetPositionAtFrame(benchmark::State& state) {
  const Fixture& f = Shared();
  for (auto _ : state) {
    float sum = 0.0f;
    int stored = 0;
    for (const Frame q : f.queries) {
      const auto [flag, p] = f.manager.GetPositionAtFrame(0, q);
      sum += p.x + p.y + p.z;
      stored += flag ? 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(stored);
  }
  state.SetItemsProcessed(state.iterations() * k_queries);
}

BENCHMARK(BM_GetPositionAtFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);

class TracesRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Fixture& f = Shared();
    f.WriteAnswers();
    const double peer = BenchSupport::PeerMilliseconds(
        "foundation/traces_peer.py", "interp " + TestSupport::ShellQuote(f.points) + " " +
                                         TestSupport::ShellQuote(f.queryFile) + " " + TestSupport::ShellQuote(f.answers));
    const double engine = MedianTime("BM_GetPositionAtFrame");
    std::printf("\n%d GetPositionAtFrame queries on a trace of %d points (ms, medians)\n", k_queries, k_points);
    if (peer <= 0.0) {
      std::printf("numpy.interp peer failed or its positions differ from the engine's\n");
      return;
    }
    std::printf("numpy.interp of the same queries, three coordinates: %.2f\n", peer);
    if (engine > 0.0) std::printf("GetPositionAtFrame %.2f, ratio to numpy %.2f\n", engine, engine / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<TracesRatioReporter>(argc, argv); }
