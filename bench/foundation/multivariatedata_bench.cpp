// A multivariate table of 100,000 rows and 8 columns (six numbers, two
// texts): IngestFromCSV (the file read, converted and stored) against
// pandas.read_csv of the same file (multivariatedata_peer.py, in the same
// run), and LoadFromDB of the stored table against fetching the same
// record's bytes with one GetRaw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "benchratio.h"
#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "projectfileio/dbaccessor.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_rows = 100000;

// Member order matters: csv is built from temp, so temp must be declared first, and db, declared
// after temp, is destroyed before it.
struct Fixture {
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  std::filesystem::path csv = temp / "cells.csv";

  // Writes the CSV and imports it once, so the load and raw-fetch cases find a stored table even
  // when they run without the import case.
  Fixture() {
    db.SetPath(temp / "meta");
    db.Open(true, true);
    // A fixed seed repeats the same random sequence on each run.
    std::mt19937 random(150);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    static const char* const kinds[] = {"neuron", "glia", "vessel", "unknown"};
    std::string text = "id,x,y,z,volume,intensity,kind,region\n";
    for (int i = 0; i < k_rows; ++i) {
      char line[160];
      // The line takes at most 64 characters, well within the buffer. Volume is shifted to 0..2000
      // and intensity scaled to -1..1, while kind and region cycle: row 100 gets neuron and r3.
      std::snprintf(line, sizeof line, "%d,%.3f,%.3f,%.3f,%.2f,%.4f,%s,r%d\n", i, value(random), value(random),
                    value(random), value(random) + 1000.0f, value(random) / 1000.0f, kinds[i % 4], i % 97);
      text += line;
    }
    TestSupport::WriteFileBytes(csv, text);
    MVD::Loader::IngestFromCSV(db, csv, true);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The fixture has already imported this file, so each timed import meets an existing table.
void BM_IngestFromCSV(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    if (!MVD::Loader::IngestFromCSV(f.db, f.csv, true)) state.SkipWithError("the import failed");
  }
}

void BM_LoadFromDB(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    const MultivariateTable table = MultivariateData::LoadFromDB(f.db, "cells");
    // The eight columns are those of the CSV header, id to region; another count marks the case as
    // failed.
    if (table.GetColumns().size() != 8) state.SkipWithError("the table did not load");
  }
}

void BM_GetRaw(benchmark::State& state) {
  Fixture& f = Shared();
  // The key is composed outside the loop, leaving the fetch itself to be timed. The string is new
  // in each iteration, so its allocation counts.
  const std::string key = f.db.ComposeKey("multivariateData::cells");
  for (auto _ : state) {
    std::string bytes;
    if (!f.db.GetRaw(key, bytes)) state.SkipWithError("no record");
    benchmark::DoNotOptimize(bytes.data());
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ingest = MedianTime("BM_IngestFromCSV");
    const double load = MedianTime("BM_LoadFromDB");
    const double raw = MedianTime("BM_GetRaw");
    // The pandas peer runs here, outside the benchmark loops, on the fixture's own CSV and with
    // its row count. Shared() would build the fixture now if no case had done so.
    const double pandas = BenchSupport::PeerMilliseconds(
        "foundation/multivariatedata_peer.py",
        TestSupport::ShellQuote(Shared().csv.string()) + " " + std::to_string(k_rows));
    std::printf("\n%d rows of 8 columns (ms, medians)\n", k_rows);
    // Each line is printed only when both times are positive, which also rules out a division by
    // zero. 300 ms against 150 ms prints ratio 2.00.
    if (ingest > 0.0 && pandas > 0.0)
      std::printf("IngestFromCSV %.2f, pandas.read_csv %.2f, ratio %.2f\n", ingest, pandas, ingest / pandas);
    if (load > 0.0 && raw > 0.0)
      std::printf("LoadFromDB %.2f, GetRaw of the record %.2f, ratio %.2f\n", load, raw, load / raw);
  }
};

// Three iterations in three repetitions make nine timed imports; the counts are fixed because one
// import is long enough to time.
BENCHMARK(BM_IngestFromCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_LoadFromDB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_GetRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
