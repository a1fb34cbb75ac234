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
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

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

std::string RawInt(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::unique_ptr<leveldb::DB> OpenPeer(const std::string& folder) {
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* opened = nullptr;
  if (!leveldb::DB::Open(options, folder, &opened).ok()) return nullptr;
  return std::unique_ptr<leveldb::DB>(opened);
}

const glm::vec3 k_voxelSize(2.0f, 2.0f, 4.0f);

struct Stores {
  TestSupport::TempDir home;
  ProjectIO::DBAccessor engine;
  std::unique_ptr<leveldb::DB> peer;
  Stores() {
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    engine.SetPath(home.Path() / "engine");
    engine.Open(true, true);
    peer = OpenPeer((home.Path() / "peer").string());
    engine.PutValue("voxelSize", k_voxelSize);
    peer->Put(leveldb::WriteOptions(), "voxelSize", std::string(reinterpret_cast<const char*>(&k_voxelSize), 12));
  }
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
    std::printf("\nmedian time, ratio against its peer:\n");
    const char* const pairs[][2] = {{"BM_AddDistance", "BM_RawPuts"}, {"BM_AddDistanceIdleSession", "BM_RawPuts"}};
    for (const auto& pair : pairs) {
      const double time = MedianTime(pair[0]);
      const double peer = MedianTime(pair[1]);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-26s %9.2f ms  %-12s %9.2f ms  ratio %.3g\n", pair[0], time, pair[1], peer, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
