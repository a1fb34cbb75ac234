// A surface of about 1M triangles: its record read back (checked, decoded,
// collider built) against LZ4_decompress_safe of its two blocks alone, and
// its import write (normals, interleaving, LZ4 HC level 9, file and keys)
// against LZ4_compress_HC at level 9 of the same bytes.
#include <lz4.h>
#include <lz4hc.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "benchratio.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace {

// 1024 x 512 vertices are far more than 16 bits can number, so the grid needs 32-bit indices
// throughout.
constexpr int k_width = 1024;
constexpr int k_height = 512;

// 524,288 vertices, 1,045,506 triangles.
MeshGeometry Grid() {
  // Four floats per vertex: x, y, z and a zero fourth word. That makes 8,388,608 bytes of vertices
  // beside 12,546,072 bytes of indices.
  MeshGeometry geometry;
  geometry.stride = 4;
  for (int y = 0; y < k_height; ++y) {
    for (int x = 0; x < k_width; ++x) {
      // The height runs from 0 to 96 / 7, about 13.7: vertex (10, 10) gets 100 % 97 = 3, so 3 / 7
      // or about 0.43.
      geometry.vertices.insert(geometry.vertices.end(),
                               {x * 0.25f, y * 0.5f, static_cast<float>((x * y) % 97) / 7.0f, 0.0f});
    }
  }
  // Both loops stop one short of the edge so that a + k_width + 1 stays a valid vertex. The first
  // cell gives (0, 1, 1024) and (1, 1025, 1024), which share the diagonal from 1 to 1024.
  for (int y = 0; y + 1 < k_height; ++y) {
    for (int x = 0; x + 1 < k_width; ++x) {
      const std::uint32_t a = static_cast<std::uint32_t>(y * k_width + x);
      geometry.indices.insert(geometry.indices.end(), {a, a + 1, a + k_width, a + 1, a + k_width + 1, a + k_width});
    }
  }
  return geometry;
}

// Built on the first call and kept. Callers fetch it before their timed loop, so the building is
// never measured.
const MeshGeometry& SharedGrid() {
  static const MeshGeometry grid = Grid();
  return grid;
}

// Encoded once from the shared grid, so the record constructor and the bare LZ4 loop work on the
// same compressed blocks.
const MeshFileRecord& SharedRecord() {
  static const MeshFileRecord record = EncodeMeshGeometry(SharedGrid());
  return record;
}

// The cancel flag stays false, so the load is not asked to stop. The surface is local to the loop
// body, which puts its destruction inside the measured time too.
void BM_RecordConstructor(benchmark::State& state) {
  const MeshFileRecord& record = SharedRecord();
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    SurfaceMesh surface(record, "grid", &cancel);
    benchmark::DoNotOptimize(surface.GetVertices());
  }
}

void BM_Lz4DecompressBlocks(benchmark::State& state) {
  const MeshFileRecord& record = SharedRecord();
  // Both outputs are sized from the record before timing starts and reused, so the peer measures
  // decompression without allocation.
  std::vector<char> vertices(static_cast<std::size_t>(record.vertexBytes));
  std::vector<char> indices(static_cast<std::size_t>(record.indexBytes));
  for (auto _ : state) {
    LZ4_decompress_safe(reinterpret_cast<const char*>(record.vertexData.data()), vertices.data(),
                        static_cast<int>(record.vertexData.size()), record.vertexBytes);
    LZ4_decompress_safe(reinterpret_cast<const char*>(record.indexData.data()), indices.data(),
                        static_cast<int>(record.indexData.size()), record.indexBytes);
    benchmark::DoNotOptimize(vertices.data());
  }
}

void BM_FinishImport(benchmark::State& state) {
  const MeshGeometry& grid = SharedGrid();
  std::vector<float> positions;
  // Takes the first three of every four floats: vertex 1 contributes elements 4, 5 and 6, and the
  // fourth word is dropped.
  for (std::size_t v = 0; v < grid.VertexCount(); ++v) {
    positions.insert(positions.end(), &grid.vertices[4 * v], &grid.vertices[4 * v + 3]);
  }
  TestSupport::TempDir dir;
  ProjectIO::DBAccessor database;
  database.SetPath(dir.Path() / "db");
  if (!database.Open(true, true)) state.SkipWithError("store did not open");
  for (auto _ : state) {
    // Each iteration starts from a new surface and hands over its own copy of the indices, leaving
    // the shared grid unchanged. That copy is part of the measured time.
    SurfaceMesh surface(0, "grid", 0);
    surface.AllocateVertices(static_cast<std::int32_t>(grid.VertexCount()));
    surface.SetIndices32(std::vector<std::uint32_t>(grid.indices));
    if (!surface.FinishImport(database, dir.Path() / "meshes", positions, {}, {}, {})) state.SkipWithError("refused");
  }
}

void BM_Lz4CompressHC9(benchmark::State& state) {
  const MeshGeometry& grid = SharedGrid();
  const int vertexBytes = static_cast<int>(grid.vertices.size() * 4);
  const int indexBytes = static_cast<int>(grid.indices.size() * 4);
  // One buffer serves both blocks. Sized by LZ4's worst case for the larger one, it has room for
  // either even if nothing compresses, and the second call overwrites the first result.
  std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(std::max(vertexBytes, indexBytes))));
  for (auto _ : state) {
    LZ4_compress_HC(reinterpret_cast<const char*>(grid.vertices.data()), out.data(), vertexBytes,
                    static_cast<int>(out.size()), 9);
    LZ4_compress_HC(reinterpret_cast<const char*>(grid.indices.data()), out.data(), indexBytes,
                    static_cast<int>(out.size()), 9);
    benchmark::DoNotOptimize(out.data());
  }
}

// One iteration per repetition stops the library from choosing its own count; wall time is used so
// that waiting on files counts as well.
BENCHMARK(BM_RecordConstructor)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Lz4DecompressBlocks)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FinishImport)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Lz4CompressHC9)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // In each pair the measured case comes first and its bare LZ4 peer second. The strings have to
    // follow the function names registered above.
    PrintPairRatios({{"BM_RecordConstructor", "BM_Lz4DecompressBlocks"}, {"BM_FinishImport", "BM_Lz4CompressHC9"}},
                    22, 24);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
