// The mesh corrector's geometry against VTK in the same run:
// - BM_Split: SplitMeshByPlane of a closed torus of 1,000,000 triangles
//   (500,000 vertices, 32-bit indices) by an oblique plane through it, both
//   parts made;
// - its peer (meshsplitmerge_peer.py): vtkClipPolyData of the same torus by
//   the same plane with the clipped output generated too (both halves);
// - BM_Merge: MergeMeshes of two 500,000-vertex surfaces (the torus twice),
//   the collider included, as the tool runs it;
// - its peers: vtkAppendPolyData of the same two surfaces, and the same
//   followed by vtkCellLocator's BuildLocator (the merge builds a collider).
// Before timing, the split is checked to give two parts with triangles.
// Prints the medians and the ratios. No GL needed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"

namespace {

using namespace MeshCorrector;

constexpr std::uint32_t k_around = 1000;
constexpr std::uint32_t k_tube = 500;
const CutPlane k_plane{{0.1f, 0.05f, 0.0f}, {0.8f, 0.5f, 0.3f}};

struct SplitRig {
  SplitRig() {
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    const double pi = 3.14159265358979323846;
    for (std::uint32_t i = 0; i < k_around; ++i) {
      for (std::uint32_t j = 0; j < k_tube; ++j) {
        const double u = 2 * pi * i / k_around;
        const double v = 2 * pi * j / k_tube;
        vertices.insert(vertices.end(), {static_cast<float>((1 + 0.3 * std::cos(v)) * std::cos(u)),
                                         static_cast<float>((1 + 0.3 * std::cos(v)) * std::sin(u)),
                                         static_cast<float>(0.3 * std::sin(v)), 0.0f});
      }
    }
    for (std::uint32_t i = 0; i < k_around; ++i) {
      for (std::uint32_t j = 0; j < k_tube; ++j) {
        const std::uint32_t a = i * k_tube + j, b = ((i + 1) % k_around) * k_tube + j;
        const std::uint32_t c = ((i + 1) % k_around) * k_tube + (j + 1) % k_tube, d = i * k_tube + (j + 1) % k_tube;
        indices.insert(indices.end(), {a, b, c, a, c, d});
      }
    }
    TestSupport::WriteFileBytes(dir / "torus.f32",
                                std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4));
    TestSupport::WriteFileBytes(dir / "torus.u32",
                                std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 4));
    torus = std::make_shared<SurfaceMesh>("torus.obj");
    torus->SetVertices(std::move(vertices), 4);
    torus->SetIndices32(std::move(indices));
    torus->SetBoundingBox(glm::vec3(-1.3f, -1.3f, -0.3f), glm::vec3(1.3f, 1.3f, 0.3f));
    SurfaceMesh positive("p"), negative("n");
    if (!SplitMeshByPlane(k_plane, *torus, positive, negative, error)) return;
    if (positive.GetIndexCount() == 0 || negative.GetIndexCount() == 0) error = "the plane missed the torus";
  }
  TestSupport::TempDir dir;
  std::shared_ptr<SurfaceMesh> torus;
  std::string error;
};

void BM_Split(benchmark::State& state) {
  const SplitRig& rig = BenchSupport::MadeOnce<SplitRig>();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    SurfaceMesh positive("p"), negative("n");
    std::string error;
    SplitMeshByPlane(k_plane, *rig.torus, positive, negative, error);
    benchmark::DoNotOptimize(positive.GetVertices());
  }
}

void BM_Merge(benchmark::State& state) {
  const SplitRig& rig = BenchSupport::MadeOnce<SplitRig>();
  for (auto _ : state) {
    SurfaceMesh merged("m");
    std::string error;
    MergeMeshes(merged, *rig.torus, *rig.torus, glm::mat4(1.0f), error);
    benchmark::DoNotOptimize(merged.GetVertices());
  }
}

BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const SplitRig& rig = BenchSupport::MadeOnce<SplitRig>();
    if (!rig.error.empty()) return;
    const std::string files = TestSupport::ShellQuote((rig.dir / "torus").string());
    char plane[160];
    std::snprintf(plane, sizeof plane, "%.9g %.9g %.9g %.9g %.9g %.9g", k_plane.point.x, k_plane.point.y,
                  k_plane.point.z, k_plane.normal.x, k_plane.normal.y, k_plane.normal.z);
    std::printf("\nmedian time, ratio against its peer (above 1: slower than the peer):\n");
    const double split = MedianTime("BM_Split");
    const double clip = BenchSupport::PeerMilliseconds("toolchain/meshsplitmerge_peer.py",
                                                       "split " + files + " " + plane);
    if (split > 0.0 && clip > 0.0)
      std::printf("  split, 1,000,000 triangles (SplitMeshByPlane) %9.1f ms  vtkClipPolyData, both halves %9.1f ms  ratio %.3g\n",
                  split, clip, split / clip);
    const double merge = MedianTime("BM_Merge");
    const double append = BenchSupport::PeerMilliseconds("toolchain/meshsplitmerge_peer.py", "merge " + files);
    if (merge > 0.0 && append > 0.0)
      std::printf("  merge, 2 x 500,000 vertices (MergeMeshes)     %9.1f ms  vtkAppendPolyData %9.1f ms  ratio %.3g\n",
                  merge, append, merge / append);
    const double located = BenchSupport::PeerMilliseconds("toolchain/meshsplitmerge_peer.py", "mergelocator " + files);
    if (merge > 0.0 && located > 0.0)
      std::printf("  merge with its collider                        %9.1f ms  the same + vtkCellLocator %9.1f ms  ratio %.3g\n",
                  merge, located, merge / located);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
