// ImportSTEP of occt-misc's linkrods.step against OpenCASCADE's own read and
// tessellation of the same file in the same binary (STEPControl_Reader,
// every root transferred, BRepMesh_IncrementalMesh with the reader's
// parameters). The ratio is what the import adds: the merged triangulation,
// the un-indexed vertices and the record write (normals, LZ4 HC, file and
// keys).
#include <BRepMesh_IncrementalMesh.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopoDS_Shape.hxx>

#include <filesystem>
#include <string>

#include "benchratio.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path k_linkrods = "/usr/share/opencascade/data/step/linkrods.step";

void BM_ImportSTEP(benchmark::State& state) {
  if (!fs::exists(k_linkrods)) {
    state.SkipWithError("occt-misc is not installed");
    return;
  }
  BenchSupport::StdoutSilenced silenced;
  TestSupport::TempDir dir;
  ProjectIO::DBAccessor database;
  database.SetPath(dir.Path() / "db");
  if (!database.Open(true, true)) state.SkipWithError("store did not open");
  for (auto _ : state) {
    SurfaceMesh surface(0, k_linkrods.filename().string(), 0);
    if (!surface.ImportSTEP(k_linkrods.string(), database, dir.Path() / "meshes")) state.SkipWithError("refused");
  }
}

void BM_OpenCascadeReadAndMesh(benchmark::State& state) {
  if (!fs::exists(k_linkrods)) {
    state.SkipWithError("occt-misc is not installed");
    return;
  }
  BenchSupport::StdoutSilenced silenced;
  for (auto _ : state) {
    STEPControl_Reader reader;
    if (reader.ReadFile(k_linkrods.c_str()) != IFSelect_RetDone) state.SkipWithError("OpenCASCADE refused the file");
    for (Standard_Integer r = 1; r <= reader.NbRootsForTransfer(); ++r) {
      reader.TransferRoot(r);
      for (Standard_Integer s = 1; s <= reader.NbShapes(); ++s) {
        const TopoDS_Shape shape = reader.Shape(s);
        BRepMesh_IncrementalMesh(shape, 1.0, false, 0.5, false);
        benchmark::DoNotOptimize(shape);
      }
    }
  }
}

BENCHMARK(BM_ImportSTEP)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenCascadeReadAndMesh)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_ImportSTEP", "BM_OpenCascadeReadAndMesh"}}, 22, 24); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
