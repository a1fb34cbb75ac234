// MarchClassifiedRaster of a 256^3 ball against scikit-image's Lorensen
// marching cubes on the same volume (marchingcubes_peer.py, in the same
// run), and QuadricSimplifier::Simplify of a marching-cubes mesh of about
// a million triangles to a third against meshopt_simplify to the same index
// count, with both results' Hausdorff distances to the input.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"
#include "foundation/voxels/raster/raster.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

// With its centre at 127.5, the radius of 110 fills voxels 18 to 237 on the middle axes, and the
// larger ball fills 7 to 332 of 340. Both stay clear of the raster's border, so their surfaces are
// closed.
constexpr int k_marchSize = 256;
constexpr float k_marchRadius = 110.0f;
constexpr int k_simplifySize = 340;
constexpr float k_simplifyRadius = 163.0f;

// Makes a two-valued raster, 255 inside and 0 outside. The centre is (size - 1) / 2, midway
// between the two middle voxels for an even size, so the ball is symmetric in the grid.
Raster Ball(int size, float radius) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(size));
  const float c = (static_cast<float>(size) - 1.0f) * 0.5f;
  for (int z = 0; z < size; ++z)
    for (int y = 0; y < size; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size; ++x) {
        const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c, dz = static_cast<float>(z) - c;
        row[x] = dx * dx + dy * dy + dz * dz <= radius * radius ? 255 : 0;
      }
    }
  return raster;
}

std::shared_ptr<MeshData> March(const Raster& raster) {
  RasterResults results;
  // The box's upper corner is inclusive, hence size - 1, while the raster's size is passed whole.
  // BM_MarchClassifiedRaster makes the same call but leaves out the merge below.
  MarchClassifiedRaster(raster, {glm::ivec3(0), raster.GetSize() - 1}, glm::ivec3(0), raster.GetSize(), results, 0);
  return MergeRasterResults(results, false, 1);
}

// Input and last outputs of both simplifiers. The two cases read the same mesh, and RatioReporter
// later takes the triangle counts and the distances from what they left here. The mesh is a member
// initializer, so it exists before the constructor body unpacks it.
struct SimplifyFixture {
  std::shared_ptr<MeshData> mesh = March(Ball(k_simplifySize, k_simplifyRadius));
  std::vector<float> positions;
  std::vector<unsigned int> indices;
  std::size_t target = 0;
  MeshData ours;
  std::vector<unsigned int> theirs;

  // Unpacks the mesh into the flat arrays meshopt_simplify takes: three floats per vertex and
  // three indices per triangle.
  SimplifyFixture() {
    for (std::uint64_t i = 0; i < mesh->vertexCount; ++i) {
      positions.insert(positions.end(), {mesh->vertices[i].x, mesh->vertices[i].y, mesh->vertices[i].z});
    }
    indices.assign(mesh->indices.get(), mesh->indices.get() + 3 * mesh->triangleCount);
    // Dividing before multiplying keeps the target a whole number of triangles: 1,000,000
    // triangles give 333,333, so 999,999 indices. BM_QuadricSimplify asks for the same triangle
    // count.
    target = 3 * (mesh->triangleCount / 3);
  }
};

// Built on the first call, which the cases make before their timed loops, and kept until the
// program exits, so the reporter can still read the results.
SimplifyFixture& Simplify() {
  static SimplifyFixture fixture;
  return fixture;
}

void BM_MarchClassifiedRaster(benchmark::State& state) {
  const Raster raster = Ball(k_marchSize, k_marchRadius);
  for (auto _ : state) {
    RasterResults results;
    MarchClassifiedRaster(raster, {glm::ivec3(0), raster.GetSize() - 1}, glm::ivec3(0), raster.GetSize(), results,
                          0);
    if (results.GetCount(1) != 1) state.SkipWithError("nothing marched");
  }
}

void BM_QuadricSimplify(benchmark::State& state) {
  SimplifyFixture& f = Simplify();
  for (auto _ : state) {
    // A new simplifier is loaded each time so that every iteration starts from the full mesh. The
    // time thus covers loading and copying out as well as the simplification.
    QuadricSimplifier simplifier;
    simplifier.Load(*f.mesh);
    simplifier.Simplify(static_cast<std::int32_t>(f.mesh->triangleCount) / 3, 7.0, false);
    // The output mesh is reused, so the previous iteration's vertices are dropped first.
    f.ours.vertices.clear();
    simplifier.CopyToMeshData(f.ours);
  }
  state.counters["triangles"] = static_cast<double>(f.ours.triangleCount);
}

void BM_MeshoptSimplify(benchmark::State& state) {
  SimplifyFixture& f = Simplify();
  for (auto _ : state) {
    // meshopt_simplify needs room for as many indices as the input has, not just the target, and
    // the resize below shortened the buffer in the previous iteration.
    f.theirs.assign(f.indices.size(), 0);
    // The huge error limit leaves the index count as the stopping criterion. The returned count
    // can still end above the target if no further collapse is possible.
    const std::size_t count =
        meshopt_simplify(f.theirs.data(), f.indices.data(), f.indices.size(), f.positions.data(),
                         f.mesh->vertexCount, 3 * sizeof(float), f.target, 1e30f, 0, nullptr);
    f.theirs.resize(count);
  }
  state.counters["triangles"] = static_cast<double>(f.theirs.size() / 3);
}

// Writes each array as raw bytes plus a JSON file with its shape and type, for the Python script
// to load. Nine floats, for example, become 36 bytes with shape [3, 3]. The types are declared
// little-endian while the bytes are written as they lie in memory, so this relies on a
// little-endian host.
void SaveMesh(const TestSupport::TempDir& folder, const std::string& name, const std::vector<float>& positions,
              const std::vector<std::int64_t>& triangles) {
  TestSupport::WriteFileBytes(folder / (name + "_vertices.raw"),
                              std::string(reinterpret_cast<const char*>(positions.data()), positions.size() * 4));
  TestSupport::WriteFileBytes(folder / (name + "_vertices.json"),
                              "{\"shape\": [" + std::to_string(positions.size() / 3) + ", 3], \"dtype\": \"<f4\"}");
  TestSupport::WriteFileBytes(folder / (name + "_triangles.raw"),
                              std::string(reinterpret_cast<const char*>(triangles.data()), triangles.size() * 8));
  TestSupport::WriteFileBytes(folder / (name + "_triangles.json"),
                              "{\"shape\": [" + std::to_string(triangles.size() / 3) + ", 3], \"dtype\": \"<i8\"}");
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double march = MedianTime("BM_MarchClassifiedRaster");
    const double skimage = BenchSupport::PeerMilliseconds(
        "foundation/voxels/marchingcubes_peer.py",
        "march " + std::to_string(k_marchSize) + " " + std::to_string(k_marchRadius));
    std::printf("\nA %d^3 ball of radius %.0f (ms, medians)\n", k_marchSize, k_marchRadius);
    // A comparison is printed only if both times are above zero, which also keeps the division
    // valid.
    if (march > 0.0 && skimage > 0.0) {
      std::printf("MarchClassifiedRaster %.1f, skimage marching_cubes %.1f, ratio %.2f\n", march, skimage,
                  march / skimage);
    }
    const double ours = MedianTime("BM_QuadricSimplify");
    const double meshopt = MedianTime("BM_MeshoptSimplify");
    SimplifyFixture& f = Simplify();
    std::printf("\nA ball mesh of %llu triangles to a third (ms, medians)\n",
                static_cast<unsigned long long>(f.mesh->triangleCount));
    if (ours > 0.0 && meshopt > 0.0) {
      std::printf("QuadricSimplifier %.1f (%llu triangles), meshopt_simplify %.1f (%zu triangles), ratio %.2f\n", ours,
                  static_cast<unsigned long long>(f.ours.triangleCount), meshopt, f.theirs.size() / 3,
                  ours / meshopt);
    }
    TestSupport::TempDir folder;
    // Widened to 64 bits because SaveMesh writes eight bytes per index.
    std::vector<std::int64_t> triangles(f.indices.begin(), f.indices.end());
    SaveMesh(folder, "input", f.positions, triangles);
    // Our simplifier delivers vertices of its own, so they are gathered here. meshopt_simplify
    // only picks among the input's vertices, so its mesh is saved with the input positions.
    std::vector<float> positions;
    for (std::uint64_t i = 0; i < f.ours.vertexCount; ++i) {
      positions.insert(positions.end(), {f.ours.vertices[i].x, f.ours.vertices[i].y, f.ours.vertices[i].z});
    }
    SaveMesh(folder, "ours", positions,
             std::vector<std::int64_t>(f.ours.indices.get(), f.ours.indices.get() + 3 * f.ours.triangleCount));
    SaveMesh(folder, "meshopt", f.positions, std::vector<std::int64_t>(f.theirs.begin(), f.theirs.end()));
    std::string output;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                "/bench/foundation/voxels/marchingcubes_peer.py hausdorff " +
                                TestSupport::ShellQuote(folder.Path().string()) + " ours meshopt",
                            &output);
    std::printf("Hausdorff distances to the input (voxels): ours, meshopt:\n%s", output.c_str());
  }
};

// Each repetition is a single iteration, so the medians are taken over three separately timed
// runs.
BENCHMARK(BM_MarchClassifiedRaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_QuadricSimplify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
