// The mesh review tool's laser frame against its peer, in the same run:
// - BM_LaserFrame: one laser-painting frame on a rippled sheet of 1,000,000
//   triangles under review: MeshSet::PickMesh of the controller's ray, the
//   hit taken into mesh-set coordinates, the spacing rule against the last
//   marker and, when it passes, MeshReviewPointManager::AddMarker with the
//   ray's direction and the per-colour count. The frames cycle through
//   1,000 rays, all of which hit, so every frame paints.
// - its peer, timed by meshreviewlaser_peer.py: vtkCellLocator.IntersectWithLine
//   of the same rays on the same triangles, the locator built once
//   beforehand.
// Before timing, the peer checks that VTK meets each ray where the engine
// did (else it prints 0). Prints the medians and the ratio. No GL context
// is needed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_cells = 708;  // 2 x 708 x 708 = 1,002,528 triangles
constexpr int k_rays = 1000;
constexpr float k_spacing = 0.025f;

template <typename T>
std::string Bytes(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

struct LaserRig {
  LaserRig() {
    std::vector<float> positions;
    std::vector<float> vertices;
    for (int j = 0; j <= k_cells; ++j) {
      for (int i = 0; i <= k_cells; ++i) {
        const float a = -1.0f + 2.0f * static_cast<float>(i) / k_cells;
        const float b = -1.0f + 2.0f * static_cast<float>(j) / k_cells;
        const float z = 0.05f * std::sin(9.0f * a) * std::cos(7.0f * b);
        positions.insert(positions.end(), {a, b, z});
        vertices.insert(vertices.end(), {a, b, z, 0.0f});
      }
    }
    std::vector<std::uint32_t> indices;
    for (int j = 0; j < k_cells; ++j) {
      for (int i = 0; i < k_cells; ++i) {
        const auto corner = static_cast<std::uint32_t>(j * (k_cells + 1) + i);
        const auto above = corner + static_cast<std::uint32_t>(k_cells + 1);
        indices.insert(indices.end(), {corner, corner + 1, above + 1, corner, above + 1, above});
      }
    }
    tag = std::make_shared<MeshTagRecord>("sheet");
    sheet = std::make_shared<SurfaceMesh>("sheet");
    sheet->SetVertices(std::move(vertices), 4);
    sheet->SetIndices32(std::vector<std::uint32_t>(indices));
    sheet->SetBoundingBox(glm::vec3(-1.0f, -1.0f, -0.05f), glm::vec3(1.0f, 1.0f, 0.05f));
    sheet->BuildCollider(false);
    sheet->m_opacity = 1.0f;
    sheet->SetVisible(true);
    sheet->SetTagRecords({tag});
    meshes.AddMesh(sheet);
    meshes.SetReviewMode(true);
    meshes.SetCurrentReviewTag(tag);

    // Rays from above the sheet, tilted, towards points inside it.
    std::mt19937 random(2231u);
    std::uniform_real_distribution<float> inside(-0.9f, 0.9f);
    std::uniform_real_distribution<float> tilt(-0.3f, 0.3f);
    const glm::mat4 toMesh = glm::inverse(meshes.GetMeshWorldMatrix(sheet));
    std::vector<float> rayFile;
    std::vector<float> hitFile;
    for (int r = 0; r < k_rays; ++r) {
      const glm::vec3 target(inside(random), inside(random), 0.0f);
      const glm::vec3 direction = glm::normalize(glm::vec3(tilt(random), tilt(random), -1.0f));
      const glm::vec3 origin = target - 1.5f * direction;
      origins.push_back(origin);
      directions.push_back(direction);
      const float t = meshes.PickMesh(origin, direction).first;
      if (!(t < MeshSet::k_noHit)) {
        error = "a ray misses the sheet";
        return;
      }
      const glm::vec3 o = glm::vec3(toMesh * glm::vec4(origin, 1.0f));
      const glm::vec3 d = glm::vec3(toMesh * glm::vec4(direction, 0.0f));
      const glm::vec3 hit = glm::vec3(toMesh * glm::vec4(origin + t * direction, 1.0f));
      rayFile.insert(rayFile.end(), {o.x, o.y, o.z, d.x, d.y, d.z});
      hitFile.insert(hitFile.end(), {hit.x, hit.y, hit.z});
    }
    pointsPath = (dir / "points.f32").string();
    trianglesPath = (dir / "triangles.u32").string();
    raysPath = (dir / "rays.f32").string();
    hitsPath = (dir / "hits.f32").string();
    TestSupport::WriteFileBytes(pointsPath, Bytes(positions));
    TestSupport::WriteFileBytes(trianglesPath, Bytes(indices));
    TestSupport::WriteFileBytes(raysPath, Bytes(rayFile));
    TestSupport::WriteFileBytes(hitsPath, Bytes(hitFile));
  }

  // One frame: the pick, the hit in mesh-set coordinates and the marker
  // step of the tool.
  void Frame(int r) {
    const glm::vec3& origin = origins[static_cast<std::size_t>(r)];
    const glm::vec3& direction = directions[static_cast<std::size_t>(r)];
    const float t = meshes.PickMesh(origin, direction).first;
    if (!(t < MeshSet::k_noHit)) return;
    const glm::mat4 toSet = glm::inverse(meshes.GetMeshSetWorldMatrix());
    const glm::vec3 point = glm::vec3(toSet * glm::vec4(origin + t * direction, 1.0f));
    if (glm::distance(point, last) <= k_spacing) return;
    last = point;
    markers.AddMarker(point, glm::normalize(glm::mat3(toSet) * direction), 2, tag);
    markers.CountMarker(point, 2);
  }

  std::string error;
  TestSupport::TempDir dir;
  MeshSet meshes{nullptr, false};
  MeshReviewPointManager markers;
  MeshTagRecordPtr tag;
  std::shared_ptr<SurfaceMesh> sheet;
  std::vector<glm::vec3> origins, directions;
  glm::vec3 last{std::numeric_limits<float>::max()};
  std::string pointsPath, trianglesPath, raysPath, hitsPath;
};

void BM_LaserFrame(benchmark::State& state) {
  LaserRig& rig = BenchSupport::MadeOnce<LaserRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  int r = 0;
  for (auto _ : state) {
    rig.Frame(r);
    r = (r + 1) % k_rays;
  }
  // A stroke ends now and then; the markers of a run stay bounded.
  rig.markers.CommitStroke(rig.tag);
  rig.markers.UndoStroke(rig.tag, nullptr);
}

BENCHMARK(BM_LaserFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const LaserRig& rig = BenchSupport::MadeOnce<LaserRig>();
    if (!rig.error.empty()) return;
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    const double frame = MedianTime("BM_LaserFrame");
    const double vtk = BenchSupport::PeerMilliseconds(
        "toolchain/meshreviewlaser_peer.py", "laser " + TestSupport::ShellQuote(rig.pointsPath) + " " +
                                            TestSupport::ShellQuote(rig.trianglesPath) + " " +
                                            TestSupport::ShellQuote(rig.raysPath) + " " +
                                            TestSupport::ShellQuote(rig.hitsPath));
    if (frame > 0.0 && vtk > 0.0)
      std::printf("  laser frame, %d triangles (PickMesh + marker) %9.2f us  vtkCellLocator.IntersectWithLine %9.2f us  ratio %.3g\n",
                  2 * k_cells * k_cells, frame, vtk, frame / vtk);
    else if (frame > 0.0)
      std::printf("  laser frame %.2f us; the VTK peer did not run or met the rays elsewhere\n", frame);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
