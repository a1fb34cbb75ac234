// A skeleton of 100,000 points as a NEURON .hoc script: DumpHOC of a loaded
// manager and HOCReader::Read of the file written, against nrniv loading
// the same file and quitting at once (hocfiles_peer.py, in the same run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "randomneuron.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/hocreader.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/peerscript.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// Both the size of the generated neuron and the vertex count that BM_ReadHOC expects back.
constexpr int k_points = 100000;

// Member order matters: hoc is built from temp, so temp has to be declared first.
struct Fixture {
  TestSupport::TempDir temp;
  SWCManager manager;
  ProjectIO::CoordinateFrame frame;
  std::filesystem::path hoc = temp / "cell.hoc";

  Fixture() {
    ConfigManager::m_variables.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
    const SWCP::Graph graph = BenchSupport::RandomNeuron(k_points, 130);
    SWCManagerProbe(manager).Load(graph);
    manager.DumpHOC(hoc, frame, "bench");
  }
};

// Built on the first call. Both benchmarks call it before their loops, which keeps generating the
// neuron and writing cell.hoc out of the timings.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_DumpHOC(benchmark::State& state) {
  Fixture& f = Shared();
  // A separate file from cell.hoc, so the input of BM_ReadHOC and nrniv is not rewritten by this
  // benchmark.
  const std::filesystem::path out = f.temp / "export.hoc";
  for (auto _ : state) {
    if (!f.manager.DumpHOC(out, f.frame, "bench")) state.SkipWithError("the export failed");
  }
}

void BM_ReadHOC(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // A new graph for each iteration, so that the count of 100,000 reflects this read alone. Its
    // construction and destruction are part of the time measured.
    SWCP::Graph graph;
    HOCReader reader(graph);
    if (!reader.Read({f.hoc}) || graph.vertices.size() != static_cast<std::size_t>(k_points))
      state.SkipWithError("the read failed");
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // Runs nrniv on the very cell.hoc that BM_ReadHOC reads. A ratio is left out when either time is
  // not positive, which also avoids dividing by zero. For example, 50 ms against 200 ms prints
  // 0.25.
  void PrintRatios() const {
    const double dumpTime = MedianTime("BM_DumpHOC");
    const double readTime = MedianTime("BM_ReadHOC");
    const double peer =
        BenchSupport::PeerMilliseconds("foundation/hocfiles_peer.py", TestSupport::ShellQuote(Shared().hoc.string()));
    std::printf("\n%d points (ms, medians)\nnrniv loading the script: %.2f\n", k_points, peer);
    if (dumpTime > 0.0 && peer > 0.0) std::printf("DumpHOC %.2f, ratio to nrniv %.2f\n", dumpTime, dumpTime / peer);
    if (readTime > 0.0 && peer > 0.0)
      std::printf("HOCReader::Read %.2f, ratio to nrniv %.2f\n", readTime, readTime / peer);
  }
};

// Each of the three repetitions averages three iterations, and the reporter takes the median of
// those. The unit has to stay milliseconds to match the peer's time.
BENCHMARK(BM_DumpHOC)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ReadHOC)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
