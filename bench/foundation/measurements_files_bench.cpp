// The measurement JSON of 10,000 measurements (8,000 distances of three
// anchors, 2,000 angles): DumpJSON of a loaded manager and IngestJSON into
// its store (the whole document checked and converted, then one write
// batch) against Python's json.dump and json.load of the same document
// (measurements_files_peer.py, in the same run, medians of 5). The peer
// touches no store and converts no frame: the ratio shows what those and
// the engine's JSON library add to the text work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

// Times writing and reading a measurement document through the manager and compares both with a
// script doing the same text work. A shared fixture generates the source text, ingests it into a
// store and dumps that store to a second file. The export benchmark dumps from the store, the
// import benchmark ingests the dumped file, and the reporter hands that same file to the script
// once the benchmarks are done. If the fixture fails, its ready flag stays false and both
// benchmarks are skipped.
constexpr int k_distances = 8000;
constexpr int k_angles = 2000;

// A store of the measurements, made once by importing a generated document.
struct Fixture {
  // Must stay the first member: the paths below are built from it during initialisation, and it
  // has to outlive the open database.
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  ProjectIO::CoordinateFrame frame{glm::vec3(0.5f, 1.0f, 2.0f), glm::vec3(1024.0f, 1024.0f, 256.0f)};
  std::filesystem::path source = temp / "source.json";
  std::filesystem::path exported = temp / "export.json";
  bool ready = false;

  Fixture() {
    db.SetPath(temp / "meta");
    db.Open(true, true);
    // A fixed seed makes the generated document repeat from run to run with the same build.
    std::mt19937 random(85);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    auto point = [&]() {
      // The longest text is 54 characters: 21 of punctuation and names plus three numbers such as
      // -500.000000 at 11 each.
      char text[128];
      std::snprintf(text, sizeof text, "{\"x\": %.6f, \"y\": %.6f, \"z\": %.6f}", coordinate(random), coordinate(random),
                    coordinate(random));
      return std::string(text);
    };
    std::string text = "{\"measurements\": [";
    for (int i = 0; i < k_distances; ++i)
      text += std::string(i == 0 ? "" : ", ") + "{\"anchors\": [" + point() + ", " + point() + ", " + point() + "]}";
    text += "], \"angles\": [";
    for (int i = 0; i < k_angles; ++i)
      text += std::string(i == 0 ? "" : ", ") + "{\"position\": " + point() + ", \"ref1\": " + point() +
              ", \"ref2\": " + point() + "}";
    text += "]}";
    TestSupport::WriteFileBytes(source, text);
    MeasuringToolManager manager;
    manager.InjectDB(db);
    ready = manager.IngestJSON(source, frame);
    // A second manager, loaded from the store, does the dump, so the exported file shows what was
    // stored and not what the first manager held in memory. If the ingest failed, no dump is
    // tried.
    MeasuringToolManager loaded;
    loaded.InjectDB(db);
    ready = ready && loaded.DumpJSON(exported, frame);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ExportJSON(benchmark::State& state) {
  Fixture& f = Shared();
  // An error set before the timed loop makes the library run no iterations of it.
  if (!f.ready) state.SkipWithError("the fixture could not be made");
  MeasuringToolManager manager;
  manager.InjectDB(f.db);
  // A file of its own, so that the exported document, which is the input of the import and of the
  // script, is not rewritten here.
  const std::filesystem::path out = f.temp / "again.json";
  for (auto _ : state) {
    if (!manager.DumpJSON(out, f.frame)) state.SkipWithError("the export failed");
  }
}

void BM_ImportJSON(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) state.SkipWithError("the fixture could not be made");
  MeasuringToolManager manager;
  manager.InjectDB(f.db);
  for (auto _ : state) {
    if (!manager.IngestJSON(f.exported, f.frame)) state.SkipWithError("the import failed");
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double exportTime = MedianTime("BM_ExportJSON");
    const double importTime = MedianTime("BM_ImportJSON");
    // Builds the fixture here if no benchmark has run yet, for example when a filter excluded
    // both.
    Fixture& f = Shared();
    const std::string arguments = TestSupport::ShellQuote(f.exported.string()) + " " +
                                  TestSupport::ShellQuote((f.temp / "peer.json").string());
    const double peerDump = BenchSupport::PeerMilliseconds("foundation/measurements_files_peer.py", "dump " + arguments);
    const double peerLoad = BenchSupport::PeerMilliseconds("foundation/measurements_files_peer.py", "load " + arguments);
    std::printf("\n%d distances and %d angles (ms, medians)\n", k_distances, k_angles);
    std::printf("Python json.dump of the exported document: %.2f; json.load of it: %.2f\n", peerDump, peerLoad);
    // A ratio is printed if both times are above zero, which also keeps the division valid.
    if (exportTime > 0.0 && peerDump > 0.0)
      std::printf("DumpJSON %.2f, ratio to Python %.2f\n", exportTime, exportTime / peerDump);
    if (importTime > 0.0 && peerLoad > 0.0)
      std::printf("IngestJSON (store write included) %.2f, ratio to Python %.2f\n", importTime, importTime / peerLoad);
  }
};

// One call is timed per repetition, so each median is taken over five single calls.
BENCHMARK(BM_ExportJSON)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ImportJSON)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
