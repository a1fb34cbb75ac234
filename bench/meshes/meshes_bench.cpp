// A project's mesh files against their plain peers, measured in the same
// run:
// - the OBJ export of one stored mesh of about a million triangles
//   (ExportMeshOBJs, polled to the end) against a bare fprintf loop writing
//   the same lines from the already decoded arrays;
// - ZipMeshes of a meshes folder (two experiments, 80 MB of mesh files)
//   against `zip -0 -r` of the same folder, in MB/s.
// Both write into a temp folder after a look at its free space.
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "benchratio.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "platform/knownfolders.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Four cases run over one lazily built Store: a temporary home folder, a project in it, and a grid
// mesh kept both as decoded arrays and as a stored mesh record. The export case has the project
// write the stored record out as OBJ, while its peer prints the in-memory arrays. Both zip cases
// first make sure the same filler files are in the meshes folder, then archive it. Each case skips
// when the free-space check made by the Store did not pass. The reporter then sets the median
// times of each pair against each other.
const char* const k_exportPeer = "BM_FprintfLoopOverDecodedArrays";
// Both peer names must match the functions registered with BENCHMARK, because PrintRatios passes
// them to MedianTime.
const char* const k_zipPeer = "BM_ZipStoredRecursive";
constexpr int k_gridWidth = 1024;
constexpr int k_gridHeight = 512;
constexpr std::size_t k_zipFiles = 40;
constexpr std::size_t k_zipFileBytes = 2u << 20;
constexpr std::uintmax_t k_neededSpace = 2ull << 30;

// A grid surface: 524,288 vertices, 1,045,506 triangles.
MeshGeometry Grid() {
  MeshGeometry geometry;
  // Four floats per vertex: x, y, z and a zero. The fprintf peer relies on this when it steps by 4
  // and prints three.
  geometry.stride = 4;
  for (int y = 0; y < k_gridHeight; ++y) {
    for (int x = 0; x < k_gridWidth; ++x) {
      geometry.vertices.insert(geometry.vertices.end(),
                               {x * 0.25f, y * 0.5f, static_cast<float>((x * y) % 97) / 7.0f, 0.0f});
    }
  }
  // Both loops stop one short of the edge because a cell also uses the next row and column. The
  // last cell (x 1022, y 510) has a = 523262, and its far corner a + 1025 = 524287 is the last
  // vertex.
  for (int y = 0; y + 1 < k_gridHeight; ++y) {
    for (int x = 0; x + 1 < k_gridWidth; ++x) {
      // Row-major index of the cell's first corner. Cell (0, 0) gives the triangles 0, 1, 1024 and
      // 1, 1025, 1024.
      const std::uint32_t a = static_cast<std::uint32_t>(y * k_gridWidth + x);
      geometry.indices.insert(geometry.indices.end(), {a, a + 1, a + k_gridWidth, a + 1, a + k_gridWidth + 1,
                                                       a + k_gridWidth});
    }
  }
  return geometry;
}

struct Store {
  // Declared first, so it is destroyed last and outlives the project stored inside it.
  TestSupport::TempDir home;
  ProjectIO::Project project;
  MeshGeometry geometry;
  bool roomy = false;
  Store() {
    // Points the home root at the temporary folder, replacing any value already set, before the
    // project is created.
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    struct statvfs space {};
    // A failed statvfs leaves roomy false, so the cases skip. The block count is widened before
    // the multiplication.
    roomy = statvfs(home.Path().c_str(), &space) == 0 &&
            static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize > k_neededSpace;
    project = ProjectIO::CreateProject(VF::Path(home.Path()), "bench");
    geometry = Grid();
    MeshFileRecord record = EncodeMeshGeometry(geometry);
    WriteMeshRecordFile(Meshes() / "default" / "grid", record);
    // The experiment and mesh names in this key match the record's path above and the arguments
    // given to ExportMeshOBJs. The value is (524288, 1045506).
    project.GetDBAccessor().PutValue<glm::ivec2>(
        "default::meshMeta::grid",
        glm::ivec2(static_cast<int>(geometry.VertexCount()), static_cast<int>(geometry.TriangleCount())));
  }
  fs::path Meshes() { return fs::path(project.GetPathToMeshes()); }
};

// The benchmark library calls a case again for each repetition; the static keeps the Store from
// being rebuilt. The cases call this before their timed loop, so building it is not measured.
Store& GetStore() {
  static Store store;
  return store;
}

void BM_ExportMeshOBJs(benchmark::State& state) {
  Store& store = GetStore();
  if (!store.roomy) return state.SkipWithError("less than 2 GiB free in the temp folder");
  const std::string target = (store.home.Path() / "grid.obj").string();
  for (auto _ : state) {
    // The call only starts the export; the loop below waits until the percentage reaches 100, so
    // the time covers the whole export, to within one short sleep.
    store.project.ExportMeshOBJs("default", "grid", target);
    while (store.project.GetMeshIOPercentage() < 100.0f) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.geometry.TriangleCount()));
}

void BM_FprintfLoopOverDecodedArrays(benchmark::State& state) {
  Store& store = GetStore();
  if (!store.roomy) return state.SkipWithError("less than 2 GiB free in the temp folder");
  const std::string target = (store.home.Path() / "peer.obj").string();
  const MeshGeometry& geometry = store.geometry;
  // Lives outside the loop because the stream uses it until fclose.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    std::FILE* out = std::fopen(target.c_str(), "w");
    // setvbuf has to come before the first write to the stream.
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    for (std::size_t v = 0; v < geometry.VertexCount(); ++v) {
      const float* p = &geometry.vertices[v * 4];
      std::fprintf(out, "v %f %f %f\n", static_cast<double>(p[0]), static_cast<double>(p[1]),
                   static_cast<double>(p[2]));
    }
    for (std::size_t t = 0; t < geometry.TriangleCount(); ++t) {
      const std::uint32_t* i = &geometry.indices[3 * t];
      // OBJ counts vertices from 1, so the first triangle 0, 1, 1024 is written as "f 1 2 1025".
      std::fprintf(out, "f %d %d %d\n", static_cast<int>(i[0] + 1), static_cast<int>(i[1] + 1),
                   static_cast<int>(i[2] + 1));
    }
    // Closing flushes the rest of the buffer, so that write is timed too.
    std::fclose(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * geometry.TriangleCount()));
}

// Mesh files of pseudo-random bytes (as compressed records are), half in
// each of two experiments.
void FillMeshesFolder(Store& store) {
  // Both zip cases and their repetitions come here; only the first call writes, so they archive
  // the same files.
  static bool filled = false;
  if (filled) return;
  filled = true;
  for (std::size_t i = 0; i < k_zipFiles; ++i) {
    // Even numbers go to "default", odd ones to "second", 20 files each. The index also seeds the
    // bytes, so contents differ between files.
    const fs::path folder = store.Meshes() / (i % 2 == 0 ? "default" : "second");
    fs::create_directories(folder);
    TestSupport::WriteFileBytes(folder / ("mesh_" + std::to_string(i)),
                                TestSupport::PseudoRandomBytes(k_zipFileBytes, i));
  }
}

std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += static_cast<std::int64_t>(entry.file_size());
  }
  return bytes;
}

void BM_ZipMeshes(benchmark::State& state) {
  Store& store = GetStore();
  if (!store.roomy) return state.SkipWithError("less than 2 GiB free in the temp folder");
  FillMeshesFolder(store);
  for (auto _ : state) {
    if (!store.project.ZipMeshes()) return state.SkipWithError("ZipMeshes failed");
  }
  state.SetBytesProcessed(state.iterations() * FolderBytes(store.Meshes()));
}

void BM_ZipStoredRecursive(benchmark::State& state) {
  Store& store = GetStore();
  if (!store.roomy) return state.SkipWithError("less than 2 GiB free in the temp folder");
  FillMeshesFolder(store);
  const fs::path archive = store.home.Path() / "peer.zip";
  // Changing directory first makes the entry names relative to the meshes folder; -0 stores
  // without compressing.
  const std::string command = "cd " + TestSupport::ShellQuote(store.Meshes().string()) + " && zip -q -0 -r " +
                              TestSupport::ShellQuote(archive.string()) + " .";
  for (auto _ : state) {
    state.PauseTiming();
    // zip would update an existing archive instead of writing a new one, so the old one goes
    // first, outside the timing. On the first pass there is nothing to remove, which is not an
    // error.
    fs::remove(archive);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(state.iterations() * FolderBytes(store.Meshes()));
}

// One iteration in each of five repetitions, so the medians are over five runs. Real time matters
// because the export case sleeps while it waits and the zip peer works in a child process.
BENCHMARK(BM_ExportMeshOBJs)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FprintfLoopOverDecodedArrays)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZipMeshes)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZipStoredRecursive)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double exportPeer = MedianTime(k_exportPeer);
    const double exported = MedianTime("BM_ExportMeshOBJs");
    // Requiring both medians to be positive also keeps the division defined. Above 1, this ratio
    // means ExportMeshOBJs took longer than the peer.
    if (exportPeer > 0.0 && exported > 0.0) {
      std::printf("\nOBJ export of %d triangles, median: ExportMeshOBJs %.1f ms, %s %.1f ms, ratio %.3g\n",
                  2 * (k_gridWidth - 1) * (k_gridHeight - 1), exported, k_exportPeer, exportPeer,
                  exported / exportPeer);
    }
    const double zipPeer = MedianTime(k_zipPeer);
    const double zipped = MedianTime("BM_ZipMeshes");
    if (zipPeer > 0.0 && zipped > 0.0) {
      // 40 files of 2,097,152 bytes give 83.9, printed as 84. The size cancels out of the ratio,
      // which is peer time over ZipMeshes time, so here above 1 means ZipMeshes is faster.
      const double megabytes = static_cast<double>(k_zipFiles * k_zipFileBytes) / 1e6;
      std::printf("meshes folder of %.0f MB, median: ZipMeshes %.0f MB/s, zip -0 -r %.0f MB/s, ratio %.3g\n",
                  megabytes, megabytes / (zipped / 1e3), megabytes / (zipPeer / 1e3), zipPeer / zipped);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
