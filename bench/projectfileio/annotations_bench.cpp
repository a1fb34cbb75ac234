// The annotation families of an experiment with 100,000 records each:
// GetNumberOfCounts and GetNumberOfTraces against a bare DBIterator walk of
// the same prefix (what any count must at least do), and ImportCountLists
// of 100,000 points against one LevelDB write batch of the same keys and
// values in a database of its own (the least that storing them takes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "benchratio.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace {

// Times three project operations and their three LevelDB peers, then prints the ratio of each
// pair's median times. One project in a temporary folder, filled once by the first benchmark that
// asks for it, serves every case. Its experiments keep the cases apart: "counts" and "traces" are
// only read after the fill, while "imports" is emptied and refilled. Both sides of a pair report
// the same number of items, so their rates compare directly.
constexpr int k_records = 100000;
// GetNumberOfTraces is checked against records times this, 100,000 x 4 = 400,000, so the expected
// result counts points, not traces.
constexpr int k_framesPerTrace = 4;
constexpr int k_series = 7;

// The 20-byte record holds three floats at 0, the colour at 12 and the id at 16, all in the
// machine's own byte order.
std::string CountingPoint(float x, int colour, int id) {
  std::string bytes(20, '\0');
  const float position[3] = {x, x + 1.0f, x + 2.0f};
  std::memcpy(bytes.data(), position, sizeof(position));
  std::memcpy(bytes.data() + 12, &colour, 4);
  std::memcpy(bytes.data() + 16, &id, 4);
  return bytes;
}

// Name, point count and the points (uint32 frame, three floats).
std::string Trace(const std::string& name) {
  std::string bytes;
  auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
  // The length prefix is four bytes, so "T0" gives 4 + 2 + 4 + 4 x 16 = 74 bytes.
  const std::int32_t length = static_cast<std::int32_t>(name.size());
  append(&length, 4);
  bytes += name;
  const std::int32_t count = k_framesPerTrace;
  append(&count, 4);
  for (std::uint32_t frame = 0; frame < k_framesPerTrace; ++frame) {
    const float position[3] = {1.0f, 2.0f, 3.0f};
    append(&frame, 4);
    append(position, sizeof(position));
  }
  return bytes;
}

std::vector<std::vector<glm::vec3>> PointLists() {
  std::vector<std::vector<glm::vec3>> lists(k_series);
  // Deals the points out in turn: 100,000 = 7 x 14,285 + 5, so lists 0 to 4 get 14,286 points and
  // lists 5 and 6 get 14,285.
  for (int i = 0; i < k_records; ++i) lists[i % k_series].push_back(glm::vec3(static_cast<float>(i), 1.0f, 2.0f));
  return lists;
}

// Members are destroyed in reverse order, so the project goes before the temporary folder that
// holds its files.
struct Store {
  TestSupport::TempDir home;
  ProjectIO::Project project;
  Store() {
    // Set before the project is created, so that code reading this variable from then on finds the
    // temporary folder.
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    project = ProjectIO::CreateProject(VF::Path(home.Path()), "bench");
    project.AddExperiment("counts");
    project.AddExperiment("traces");
    project.AddExperiment("imports");
    ProjectIO::DBAccessor database = project.GetDBAccessor();
    for (int i = 0; i < k_records; ++i) {
      database.PutRaw("counts::countingPoints::" + std::to_string(i), CountingPoint(static_cast<float>(i), i % 7, i));
      const std::string name = "T" + std::to_string(i);
      database.PutRaw("traces::tracking::" + name, Trace(name));
    }
    // Runs once after all 200,000 puts and before any timing loop, so its cost is in no result.
    database.Compact();
  }
};

// The static is built on the first call. Each benchmark calls this before its loop, which keeps
// the fill out of the measured time.
Store& GetStore() {
  static Store store;
  return store;
}

int BareWalk(const ProjectIO::DBAccessor& database, const std::string& prefix) {
  int records = 0;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    // Looking at the value makes the walk do more than step over keys. All records written by the
    // fill have non-empty values, so each one counts.
    if (!it.IsValueEmpty()) ++records;
  }
  return records;
}

void BM_GetNumberOfCounts(benchmark::State& state) {
  Store& store = GetStore();
  for (auto _ : state) {
    const int counts = store.project.GetNumberOfCounts("counts");
    if (counts != k_records) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(state.iterations() * k_records);
}

void BM_DBIteratorWalkOfTheCounts(benchmark::State& state) {
  Store& store = GetStore();
  const ProjectIO::DBAccessor database = store.project.GetDBAccessor();
  for (auto _ : state) benchmark::DoNotOptimize(BareWalk(database, "counts::countingPoints::"));
  state.SetItemsProcessed(state.iterations() * k_records);
}

void BM_GetNumberOfTraces(benchmark::State& state) {
  Store& store = GetStore();
  for (auto _ : state) {
    const int points = store.project.GetNumberOfTraces("traces");
    if (points != k_records * k_framesPerTrace) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(points);
  }
  // Items are traces here, not the 400,000 points, which matches the bare walk that visits one
  // record per trace.
  state.SetItemsProcessed(state.iterations() * k_records);
}

void BM_DBIteratorWalkOfTheTraces(benchmark::State& state) {
  Store& store = GetStore();
  const ProjectIO::DBAccessor database = store.project.GetDBAccessor();
  for (auto _ : state) benchmark::DoNotOptimize(BareWalk(database, "traces::tracking::"));
  state.SetItemsProcessed(state.iterations() * k_records);
}

void BM_ImportCountLists(benchmark::State& state) {
  Store& store = GetStore();
  const std::vector<std::vector<glm::vec3>> lists = PointLists();
  // ImportCountLists is given no experiment name, so the target is selected here. It must be the
  // one that DeleteCounts empties below.
  store.project.SetExperiment("imports");
  for (auto _ : state) {
    // Deleting the previous points is untimed, and each import starts without them.
    state.PauseTiming();
    store.project.DeleteCounts("imports");
    state.ResumeTiming();
    if (!store.project.ImportCountLists(lists)) state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * k_records);
}

// The same keys and values (the points and the final counter) in one batch.
void BM_OneWriteBatchOfTheSamePoints(benchmark::State& state) {
  Store& store = GetStore();
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* opened = nullptr;
  const std::string folder = (store.home.Path() / "peer_db").string();
  if (!leveldb::DB::Open(options, folder, &opened).ok()) {
    state.SkipWithError("cannot open the peer database");
    return;
  }
  // LevelDB hands ownership of the opened database to the caller. Deleting it on return releases
  // the folder's lock, so the next repetition can open the same folder.
  const std::unique_ptr<leveldb::DB> database(opened);
  const std::vector<std::vector<glm::vec3>> lists = PointLists();
  for (auto _ : state) {
    leveldb::WriteBatch batch;
    // Ids run on across the lists: colour 0 takes 0 to 14,285 and colour 1 starts at 14,286.
    int id = 0;
    for (int colour = 0; colour < k_series; ++colour) {
      for (const glm::vec3& point : lists[colour]) {
        batch.Put("imports::countingPoints::" + std::to_string(id), CountingPoint(point.x, colour, id));
        ++id;
      }
    }
    // After the loops id is 100,000, one past the last id used, and its four raw bytes become the
    // counter's value.
    batch.Put("imports::countUniqueID", std::string(reinterpret_cast<const char*>(&id), 4));
    if (!database->Write(leveldb::WriteOptions(), &batch).ok()) state.SkipWithError("batch failed");
  }
  state.SetItemsProcessed(state.iterations() * k_records);
}

BENCHMARK(BM_GetNumberOfCounts)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DBIteratorWalkOfTheCounts)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GetNumberOfTraces)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DBIteratorWalkOfTheTraces)->Unit(benchmark::kMillisecond)->Repetitions(5);
// The iteration count is fixed at three for both sides of this pair, rather than chosen by the
// library, so each side writes its points 3 x 5 = 15 times.
BENCHMARK(BM_ImportCountLists)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(BM_OneWriteBatchOfTheSamePoints)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian time per call over %d records, ratio against its peer:\n", k_records);
    // These strings must match the registered function names, as the medians are looked up by
    // them.
    const char* const pairs[][2] = {{"BM_GetNumberOfCounts", "BM_DBIteratorWalkOfTheCounts"},
                                    {"BM_GetNumberOfTraces", "BM_DBIteratorWalkOfTheTraces"},
                                    {"BM_ImportCountLists", "BM_OneWriteBatchOfTheSamePoints"}};
    for (const auto& pair : pairs) {
      const double time = MedianTime(pair[0]);
      const double peer = MedianTime(pair[1]);
      // A pair lacking a positive time on either side is left out, which also keeps the division
      // below defined.
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-22s %9.2f ms  %-32s %9.2f ms  ratio %.3g\n", pair[0], time, pair[1], peer, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
