// A skeleton of 1,000,000 vertices as an SWC file: DumpSWC of a loaded
// manager against NEURON's Import3d_SWC_read of the file written
// (swcfiles_peer.py, in the same run). Reading is the peer's side because
// NEURON writes no SWC: the ratio says what writing costs next to the one
// reader every user of the file runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "randomneuron.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/peerscript.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

constexpr int k_vertices = 1000000;

struct Fixture {
  TestSupport::TempDir temp;
  SWCManager manager;
  ProjectIO::CoordinateFrame frame;
  std::filesystem::path swc = temp / "cell.swc";

  Fixture() {
    ConfigManager::m_variables.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
    const SWCP::Graph graph = BenchSupport::RandomNeuron(k_vertices, 131);
    SWCManagerProbe(manager).Load(graph);
    manager.DumpSWC(swc, frame, "bench");
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_DumpSWC(benchmark::State& state) {
  Fixture& f = Shared();
  const std::filesystem::path out = f.temp / "export.swc";
  for (auto _ : state) {
    if (!f.manager.DumpSWC(out, f.frame, "bench")) state.SkipWithError("the export failed");
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double dumpTime = MedianTime("BM_DumpSWC");
    // DumpSWC numbers its files from the stem: one component, one file.
    const std::filesystem::path written = Shared().temp / "cell00000.swc";
    const double peer = BenchSupport::PeerMilliseconds(
        "foundation/swcfiles_peer.py", TestSupport::ShellQuote(written.string()) + " " + std::to_string(k_vertices));
    std::printf("\n%d vertices (ms, medians)\nNEURON's Import3d_SWC_read of the file: %.2f\n", k_vertices, peer);
    if (dumpTime > 0.0 && peer > 0.0) std::printf("DumpSWC %.2f, ratio to the reader %.2f\n", dumpTime, dumpTime / peer);
  }
};

BENCHMARK(BM_DumpSWC)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
