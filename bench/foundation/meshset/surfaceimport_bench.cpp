// The surface import against the Open Asset Import Library in the same
// binary: ImportGLB of 2CylinderEngine.glb (assimp-testmodels) and
// ImportOBJ of a Python-written OBJ of about a million triangles, each
// against Assimp::Importer::ReadFile of the same file with
// aiProcess_Triangulate. The import includes its record write (normals,
// interleaving, LZ4 HC, file and keys), which assimp has no part of.
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "support/assimpread.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path k_engine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// 708 x 708 vertices in a grid, two triangles per cell: 999,698 triangles.
const fs::path& GridObj() {
  static TestSupport::TempDir dir;
  static const fs::path path = [] {
    const fs::path file = dir.Path() / "grid.obj";
    const std::string script =
        "import sys\nn = 708\nwith open(sys.argv[1], 'w') as f:\n"
        "    for y in range(n):\n"
        "        for x in range(n):\n"
        "            f.write('v %g %g %g\\n' % (x * 0.25, y * 0.5, ((x * y) % 97) / 7.0))\n"
        "    for y in range(n - 1):\n"
        "        for x in range(n - 1):\n"
        "            a = y * n + x + 1\n"
        "            f.write('f %d %d %d\\nf %d %d %d\\n' % (a, a + 1, a + n, a + 1, a + n + 1, a + n))\n";
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) + " " +
                            TestSupport::ShellQuote(file.string()));
    return file;
  }();
  return path;
}

template <typename Import>
void ImportInto(benchmark::State& state, const fs::path& file, Import import) {
  if (!fs::exists(file)) {
    state.SkipWithError("no input file");
    return;
  }
  BenchSupport::StdoutSilenced silenced;
  TestSupport::TempDir dir;
  ProjectIO::DBAccessor database;
  database.SetPath(dir.Path() / "db");
  if (!database.Open(true, true)) state.SkipWithError("store did not open");
  for (auto _ : state) {
    SurfaceMesh surface(0, file.filename().string(), 0);
    if (!import(surface, file.string(), database, dir.Path() / "meshes")) state.SkipWithError("refused");
  }
}

void BM_ImportGLB(benchmark::State& state) {
  ImportInto(state, k_engine, [](SurfaceMesh& s, const std::string& p, ProjectIO::DBAccessor& d, const fs::path& m) {
    return s.ImportGLB(p, d, m);
  });
}

void BM_ImportOBJ(benchmark::State& state) {
  ImportInto(state, GridObj(), [](SurfaceMesh& s, const std::string& p, ProjectIO::DBAccessor& d, const fs::path& m) {
    return s.ImportOBJ(p, d, m);
  });
}

void BM_AssimpGLB(benchmark::State& state) { BenchSupport::AssimpRead(state, k_engine); }
void BM_AssimpOBJ(benchmark::State& state) { BenchSupport::AssimpRead(state, GridObj()); }

BENCHMARK(BM_ImportGLB)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AssimpGLB)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImportOBJ)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AssimpOBJ)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ImportGLB", "BM_AssimpGLB"}, {"BM_ImportOBJ", "BM_AssimpOBJ"}}, 22, 24);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
