// Adding distance measurements: 1,000 AddDistance calls of three anchors
// each against the raw LevelDB puts they make (three anchors of 20 bytes and
// the count), into a database of its own with the same keys and values. The
// engine side also reads "voxelSize" once per call, as it must; the second
// engine case adds an idle session Core, whose client is told the whole
// distance list after every call (the world state's section is rewritten).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "benchratio.h"
#include "support/peerstores.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

using BenchSupport::RawInt;

constexpr int k_calls = 1000;
constexpr int k_anchors = 3;

std::vector<glm::vec3> Positions(int n) {
  const float x = static_cast<float>(n);
  return {glm::vec3(x, 1.0f, 2.0f), glm::vec3(x + 3.0f, 5.0f, 2.0f), glm::vec3(x + 3.0f, 5.0f, 14.0f)};
}

std::string AnchorBytes(const glm::vec3& voxels, float segment, float cumulative) {
  const float values[5] = {voxels.x, voxels.y, voxels.z, segment, cumulative};
  return std::string(reinterpret_cast<const char*>(values), sizeof(values));
}

const glm::vec3 k_voxelSize(2.0f, 2.0f, 4.0f);

struct Stores : BenchSupport::PeerStores {
  Stores() { PutVoxelSize(k_voxelSize); }
};

Stores& GetStores() {
  static Stores stores;
  return stores;
}

// Each iteration of every repetition adds to an empty experiment of its
// own, so that its calls are numbered 1 to 1,000 like the peer's.
void AddDistances(benchmark::State& state, Core* core) {
  Stores& stores = GetStores();
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stores.engine.AddDirectory("adds" + std::to_string(round));
    stores.engine.SetExperiment("adds" + std::to_string(round));
    ++round;
    auto manager = std::make_unique<MeasuringToolManager>();
    if (core != nullptr) manager->InjectCore(core);
    manager->InjectDB(stores.engine);
    state.ResumeTiming();
    for (int i = 0; i < k_calls; ++i) manager->AddDistance(Positions(i), {});
    state.PauseTiming();
    const bool counted = manager->GetDistances().size() == static_cast<std::size_t>(k_calls);
    manager.reset();
    state.ResumeTiming();
    if (!counted) {
      state.SkipWithError("wrong count");
      break;
    }
  }
  stores.engine.SetExperiment("default");
  state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_AddDistance(benchmark::State& state) { AddDistances(state, nullptr); }

void BM_AddDistanceIdleSession(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  static TestSupport::SessionCore* core = new TestSupport::SessionCore();
  AddDistances(state, core);
}

// The same records under the same keys: per call three anchors (position
// in voxel units, the segment and the running length) and the count.
void BM_RawPuts(benchmark::State& state) {
  Stores& stores = GetStores();
  static int round = 0;
  for (auto _ : state) {
    const std::string prefix = "raw" + std::to_string(round++) + "::";
    for (int i = 0; i < k_calls; ++i) {
      const std::vector<glm::vec3> positions = Positions(i);
      float cumulative = 0.0f;
      for (int a = 0; a < k_anchors; ++a) {
        const float segment = a == 0 ? 0.0f : glm::distance(positions[a - 1], positions[a]);
        cumulative += segment;
        stores.peer->Put(leveldb::WriteOptions(),
                         prefix + "distanceMeasurements::" + std::to_string(i + 1) + "::" + std::to_string(a + 1),
                         AnchorBytes(positions[a] / k_voxelSize, segment, cumulative));
      }
      stores.peer->Put(leveldb::WriteOptions(), prefix + "numberOfMeasurements", RawInt(i + 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * k_calls);
}

BENCHMARK(BM_AddDistance)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(BM_AddDistanceIdleSession)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(BM_RawPuts)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_AddDistance", "BM_RawPuts"}, {"BM_AddDistanceIdleSession", "BM_RawPuts"}}, 26, 12);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
