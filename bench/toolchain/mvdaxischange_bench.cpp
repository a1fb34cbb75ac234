// What the multivariate data tool's plot refresh after an axis change costs
// the plot, against numpy in the same run:
// - BM_AxisChange: a 100,000-row table of five columns (four numbers and a
//   text) read from a CSV as a project imports it; each iteration puts the
//   next column on the x slot (SetAxisColumn) and rebuilds the plot, as the
//   tool's refresh does (the points normalised from the table and a pick
//   sphere per point into the scene).
// - its peer, timed by mvdaxischange_peer.py: numpy assembling the same
//   point buffer (three columns normalised into an N x 3 float32 array)
//   from the CSV's columns, read beforehand.
// Before timing, the engine's points are checked against the peer's
// buffer (the peer prints 0 when they differ). Prints the medians and the
// ratio. Without a window.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "benchratio.h"
#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/dbaccessor.h"
#include "roommanager/roomscenehost.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "support/windowlessscenehost.h"

namespace {

constexpr int k_rows = 100000;

struct Fixture {
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  std::filesystem::path csv = temp / "cells.csv";
  std::filesystem::path points = temp / "points.f32";
  MultivariateTable table;

  Fixture() {
    db.SetPath(temp / "meta");
    db.Open(true, true);
    std::mt19937 random(226);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    static const char* const kinds[] = {"neuron", "glia", "vessel", "unknown"};
    std::string text = "x,y,z,area_um2,cell_type";
    for (int i = 0; i < k_rows; ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "\n%.3f,%.3f,%.3f,%.2f,%s", value(random), value(random), value(random),
                    value(random) + 1000.0f, kinds[i % 4]);
      text += line;
    }
    TestSupport::WriteFileBytes(csv, text);
    MVD::Loader::IngestFromCSV(db, csv, true);
    table = MultivariateData::LoadFromDB(db, "cells");
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

struct Plot {
  char key = 0;
  Core* core = reinterpret_cast<Core*>(&key);
  GeometryRenderer renderer{0};
  ObjectScene scene;
  std::unique_ptr<MVD::Visualization> plot;
  Plot() {
    RoomSceneHost::Register(core, std::make_unique<TestSupport::WindowlessSceneHost>(&renderer, &scene));
    plot = std::make_unique<MVD::Visualization>(core, Shared().table);
  }
};

void BM_AxisChange(benchmark::State& state) {
  Plot p;
  int column = 0;
  for (auto _ : state) {
    column = (column + 1) % 4;
    p.plot->SetAxisColumn(column, 0);
    p.plot->Rebuild();
  }
  if (p.plot->GetPoints().size() != static_cast<std::size_t>(k_rows))
    state.SkipWithError("the plot did not make a point per row");
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_AxisChange");
    // The engine's buffer of the last assignment the peer assembles (x, y
    // and z on columns 3, 1, 2), for the peer to check.
    Plot p;
    p.plot->SetAxisColumn(3, 0);
    p.plot->SetAxisColumn(1, 1);
    p.plot->SetAxisColumn(2, 2);
    p.plot->Rebuild();
    std::string bytes;
    for (const MVD::VisualizationPoint& point : p.plot->GetPoints())
      bytes.append(reinterpret_cast<const char*>(&point.m_position), sizeof(float) * 3);
    TestSupport::WriteFileBytes(Shared().points, bytes);
    const double numpy = BenchSupport::PeerMilliseconds(
        "toolchain/mvdaxischange_peer.py",
        TestSupport::ShellQuote(Shared().csv.string()) + " " + TestSupport::ShellQuote(Shared().points.string()));
    std::printf("\nAn axis change of a %d-row plot (ms, medians)\n", k_rows);
    if (engine > 0.0 && numpy > 0.0)
      std::printf("SetAxisColumn and Rebuild %.2f, numpy's point buffer %.2f, ratio %.2f\n", engine, numpy,
                  engine / numpy);
    else
      std::printf("no ratio: the engine %.2f, numpy %.2f (0: its buffer differs from the engine's)\n", engine, numpy);
  }
};

BENCHMARK(BM_AxisChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
