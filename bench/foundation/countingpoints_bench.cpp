// The counting points of one experiment: InjectDB of 100,000 stored points
// against a bare leveldb::Iterator loop that decodes the same records with
// memcpy (what any load must at least do), and 10,000 InsertPoint calls
// against the two raw LevelDB puts each of them makes (the point and the
// counter). Each side has a database of its own with the same records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "benchratio.h"
#include "support/peerstores.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace {

using BenchSupport::RawInt;

constexpr int k_points = 100000;
constexpr int k_inserts = 10000;

// One stored record of 20 bytes: three floats of position at 0, the colour at 12 and the id at 16.
// For i = 9 that is (9, 1, 2), colour 2, id 9. BM_LevelDBIteratorDecode reads the same offsets, so
// a change of layout has to be made in both.
std::string CountingPoint(int i) {
  std::string bytes(20, '\0');
  const float position[3] = {static_cast<float>(i), 1.0f, 2.0f};
  const std::int32_t colour = i % 7;
  std::memcpy(bytes.data(), position, sizeof(position));
  std::memcpy(bytes.data() + 12, &colour, 4);
  std::memcpy(bytes.data() + 16, &i, 4);
  return bytes;
}

struct Stores : BenchSupport::PeerStores {
  Stores() {
    PutVoxelSize(glm::vec3(2.0f, 2.0f, 4.0f));
    for (int i = 0; i < k_points; ++i) Put("default::countingPoints::" + std::to_string(i), CountingPoint(i));
    // The ids written above run from 0 to 99,999, so the counter holds the next free one.
    Put("default::countUniqueID", RawInt(k_points));
    // The insert cases write under this name, which keeps the points under "default" at k_points,
    // the count both load cases check.
    engine.AddDirectory("inserts");
    engine.Compact();
  }
};

// Built on the first call, which each case makes before its timed loop, so filling the databases
// is not measured.
Stores& GetStores() {
  static Stores stores;
  return stores;
}

void BM_InjectDB(benchmark::State& state) {
  Stores& stores = GetStores();
  // Selected anew on each run because BM_InsertPoint switches the same store to "inserts".
  stores.engine.SetExperiment("default");
  for (auto _ : state) {
    // A new manager per iteration starts without points; its construction and destruction are part
    // of the time.
    CountingPointManager manager;
    manager.InjectDB(stores.engine);
    if (manager.GetTotalCount() != k_points) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * k_points);
}

// The same records decoded into the same in-memory form, scaled by the
// voxel size, with the counter read.
void BM_LevelDBIteratorDecode(benchmark::State& state) {
  Stores& stores = GetStores();
  const std::string prefix = "default::countingPoints::";
  for (auto _ : state) {
    std::vector<CountingPointManager::ColorPoint> points;
    std::string size;
    glm::vec3 voxelSize(1.0f);
    // With the value missing or shorter than 12 bytes, the scale stays 1 and the copy cannot read
    // past the end.
    if (stores.peer->Get(leveldb::ReadOptions(), "voxelSize", &size).ok() && size.size() >= 12)
      std::memcpy(&voxelSize, size.data(), 12);
    std::unique_ptr<leveldb::Iterator> it(stores.peer->NewIterator(leveldb::ReadOptions()));
    // LevelDB keeps keys sorted, so the experiment's points lie together and the first key without
    // the prefix ends the scan. They come in text order (0, 1, 10, 100), not by number.
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
      // A record too short for the three copies is left out, and the count check after the loop
      // then reports it.
      if (it->value().size() < 20) continue;
      CountingPointManager::ColorPoint point;
      std::memcpy(&point.position, it->value().data(), 12);
      std::memcpy(&point.color, it->value().data() + 12, 4);
      std::memcpy(&point.uniqueID, it->value().data() + 16, 4);
      // Stored positions are in voxels: with the size (2, 2, 4), point 3 goes from (3, 1, 2) to
      // (6, 2, 8).
      point.position *= voxelSize;
      points.push_back(point);
    }
    std::string counter;
    // Read for its cost alone; the value is not used.
    stores.peer->Get(leveldb::ReadOptions(), "default::countUniqueID", &counter);
    if (points.size() != static_cast<std::size_t>(k_points)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * k_points);
}

void BM_InsertPoint(benchmark::State& state) {
  Stores& stores = GetStores();
  stores.engine.SetExperiment("inserts");
  CountingPointManager manager;
  manager.InjectDB(stores.engine);
  // Runs on across the iterations of one run, so the second batch inserts 10,000 to 19,999 instead
  // of repeating the first.
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_inserts; ++i, ++n) manager.InsertPoint(glm::vec3(static_cast<float>(n), 1.0f, 2.0f), n % 7);
  }
  // Back to the experiment that holds the loaded points.
  stores.engine.SetExperiment("default");
  state.SetItemsProcessed(state.iterations() * k_inserts);
}

void BM_TwoRawPutsEach(benchmark::State& state) {
  Stores& stores = GetStores();
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < k_inserts; ++i, ++n) {
      stores.peer->Put(leveldb::WriteOptions(), "inserts::countingPoints::" + std::to_string(n), CountingPoint(n));
      // Point n is followed by counter n + 1, the same relation the fixture stores.
      stores.peer->Put(leveldb::WriteOptions(), "inserts::countUniqueID", RawInt(n + 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * k_inserts);
}

BENCHMARK(BM_InjectDB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LevelDBIteratorDecode)->Unit(benchmark::kMillisecond)->Repetitions(5);
// The fixed two iterations give both insert cases 20,000 points per repetition, so neither
// database grows by an amount the library picks from its speed.
BENCHMARK(BM_InsertPoint)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(BM_TwoRawPutsEach)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_InjectDB", "BM_LevelDBIteratorDecode"}, {"BM_InsertPoint", "BM_TwoRawPutsEach"}}, 16, 26);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
