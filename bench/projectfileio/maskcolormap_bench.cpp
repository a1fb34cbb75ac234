// A mask colour map update of every id (65,536 ids, the whole map read,
// changed and written back) against its peer, one PutRaw of a value of the
// map record's size (262,160 bytes) under another key of the same project's
// database: the update's cost beyond the one write it cannot avoid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "benchratio.h"
#include "platform/knownfolders.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace {

const char* const k_peerName = "BM_PutRawOfAMapRecord";
constexpr std::size_t k_ids = 65536;
constexpr std::size_t k_recordBytes = 16 + 4 * k_ids;

struct Store {
  TestSupport::TempDir home;
  ProjectIO::Project project;
  Store() {
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    project = ProjectIO::CreateProject(VF::Path(home.Path()), "bench");
    project.AddExperiment("e");
  }
};

Store& GetStore() {
  static Store store;
  return store;
}

void BM_UpdateMaskColorMapEveryId(benchmark::State& state) {
  Store& store = GetStore();
  std::vector<std::uint16_t> ids(k_ids);
  std::vector<std::uint8_t> colours(4 * k_ids);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < k_ids; ++i) ids[i] = static_cast<std::uint16_t>(i);
  for (std::uint8_t& c : colours) c = static_cast<std::uint8_t>(random());
  // The stored map exists, as after the first update of a project.
  store.project.UpdateMaskColorMap("e", ids, colours, 1);
  for (auto _ : state) {
    colours[0] = static_cast<std::uint8_t>(colours[0] + 1);
    store.project.UpdateMaskColorMap("e", ids, colours, 1);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_recordBytes));
}

void BM_PutRawOfAMapRecord(benchmark::State& state) {
  Store& store = GetStore();
  ProjectIO::DBAccessor database = store.project.GetDBAccessor();
  std::string record = TestSupport::PseudoRandomBytes(k_recordBytes, 3);
  for (auto _ : state) {
    record[20] = static_cast<char>(record[20] + 1);
    benchmark::DoNotOptimize(database.PutRaw("e::peerRecord", record));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_recordBytes));
}

BENCHMARK(BM_UpdateMaskColorMapEveryId)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PutRawOfAMapRecord)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    if (peer <= 0.0) return;
    std::printf("\nmedian time per call, ratio against %s (one write of %zu bytes):\n", k_peerName, k_recordBytes);
    for (const char* name : {k_peerName, "BM_UpdateMaskColorMapEveryId"}) {
      const double time = MedianTime(name);  // microseconds
      if (time <= 0.0) continue;
      std::printf("  %-30s %9.1f us  ratio %.3g\n", name, time, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
