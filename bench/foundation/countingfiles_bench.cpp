// The counting points' CSV of 100,000 points: DumpCSV of a loaded manager
// and IngestCSV into its store (the whole file checked, then one write
// batch) against Python's csv module writing the same rows with "%f" and
// reading them back as floats (countingfiles_peer.py, in the same run).
// The peer touches no store: the ratio shows what the store and the frame
// conversion add to the text work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_points = 100000;

// A store of the points, made once.
struct Fixture {
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  ProjectIO::CoordinateFrame frame{glm::vec3(0.5f, 1.0f, 2.0f), glm::vec3(1024.0f, 1024.0f, 256.0f)};
  std::filesystem::path csv = temp / "points.csv";

  Fixture() {
    db.SetPath(temp / "meta");
    db.Open(true, true);
    std::mt19937 random(83);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::string text = "color,x,y,z\n";
    static const char* const names[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"};
    for (int i = 0; i < k_points; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%s,%f,%f,%f\n", names[i % 7], coordinate(random), coordinate(random),
                    coordinate(random));
      text += line;
    }
    TestSupport::WriteFileBytes(csv, text);
    CountingPointManager manager;
    manager.InjectDB(db);
    manager.IngestCSV(csv, frame);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ExportCSV(benchmark::State& state) {
  Fixture& f = Shared();
  CountingPointManager manager;
  manager.InjectDB(f.db);
  const std::filesystem::path out = f.temp / "export.csv";
  for (auto _ : state) {
    if (!manager.DumpCSV(out, f.frame)) state.SkipWithError("the export failed");
  }
}

void BM_ImportCSV(benchmark::State& state) {
  Fixture& f = Shared();
  CountingPointManager manager;
  manager.InjectDB(f.db);
  for (auto _ : state) {
    if (!manager.IngestCSV(f.csv, f.frame)) state.SkipWithError("the import failed");
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double exportTime = MedianTime("BM_ExportCSV");
    const double importTime = MedianTime("BM_ImportCSV");
    Fixture& f = Shared();
    const std::string arguments = TestSupport::ShellQuote(f.csv.string()) + " " +
                                  TestSupport::ShellQuote((f.temp / "peer.csv").string());
    const double peerWrite = BenchSupport::PeerMilliseconds("foundation/countingfiles_peer.py", "write " + arguments);
    const double peerRead = BenchSupport::PeerMilliseconds("foundation/countingfiles_peer.py", "read " + arguments);
    std::printf("\n%d points (ms, medians)\n", k_points);
    std::printf("Python csv writing the rows with %%f: %.2f; reading them as floats: %.2f\n", peerWrite, peerRead);
    if (exportTime > 0.0 && peerWrite > 0.0)
      std::printf("DumpCSV %.2f, ratio to Python %.2f\n", exportTime, exportTime / peerWrite);
    if (importTime > 0.0 && peerRead > 0.0)
      std::printf("IngestCSV (store write included) %.2f, ratio to Python %.2f\n", importTime, importTime / peerRead);
  }
};

BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_ImportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
