// The measuring tool's per-frame costs against their peers, in the same run:
// - BM_DragFrame: MeasuringToolManager::MoveHoveredPoint, one drag frame of
//   an anchor in the middle of a polyline of 100,000 anchors: the anchor
//   moved and the whole polyline measured again (segment and cumulative
//   lengths), as every frame of a drag does. The anchor goes back and forth
//   between two places.
// - its peer, timed by measuring_peer.py: numpy's
//   np.linalg.norm(np.diff(points)) and np.cumsum of the same points.
// - BM_HoverFrame: MeasuringToolManager::UpdateHover, the per-frame search
//   for the stored point within 0.01 of the tip over 10,000 anchors (ten
//   polylines of 1,000) of a turned, scaled project; the tip cycles through
//   1,000 places, half beside an anchor.
// - its peer: scipy.spatial.cKDTree.query of one place per frame over the
//   anchors' room positions, the tree built beforehand.
// Before timing, each case checks that it does what it claims (the peers
// check the engine's answers too, else they print 0). Prints the medians
// and the ratios. A project needs a GL context and the build's data.vf: run
// under xvfb-run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

constexpr int k_dragAnchors = 100000;
constexpr int k_hoverLines = 10;
constexpr int k_hoverAnchorsPerLine = 1000;
constexpr int k_frames = 1000;
constexpr float k_half = 64.0f;
constexpr float k_scale = 1.0f / 128.0f;

std::string Bytes(const std::vector<glm::vec3>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(glm::vec3));
}

// A random walk of `count` points through the data, steps of about 1.
std::vector<glm::vec3> Walk(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> step(-1.0f, 1.0f);
  std::vector<glm::vec3> points;
  glm::vec3 at(0.0f);
  for (int i = 0; i < count; ++i) {
    at = glm::clamp(at + glm::vec3(step(random), step(random), step(random)), glm::vec3(-k_half), glm::vec3(k_half));
    points.push_back(at);
  }
  return points;
}

// The managers and the placed project both cases use; the managers have
// no store and no session (an append would otherwise share the list).
struct MeasuringRig {
  MeasuringRig() {
    if (!BenchSupport::PrepareGlResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    project = std::make_unique<VoxelProject>(&core);
    ITransformation& placement = *project->GetTransformation();
    placement.SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    placement.SetPosition(glm::vec3(0.1f, 1.2f, -0.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    placement.SetScale(k_scale);
    if (error.empty()) error = MakeDrag();
    if (error.empty()) error = MakeHover();
  }

  // ---- the drag --------------------------------------------------------
  std::string MakeDrag() {
    dragPoints = Walk(k_dragAnchors, 7301u);
    drag.AddDistance(dragPoints, {});
    const ITransformation& placement = *project->GetTransformation();
    const int middle = k_dragAnchors / 2;
    const MeasuringToolManager::HoverSlot slot =
        drag.UpdateHover(placement.ProjectToRoom(dragPoints[middle]), project.get(), true);
    if (slot.kind != 1 || slot.anchor != middle) return "the middle anchor is not hovered";
    places[0] = dragPoints[middle] + glm::vec3(0.5f, -0.25f, 0.125f);
    places[1] = dragPoints[middle];
    // The moved polyline, for the peer's check.
    if (!drag.MoveHoveredPoint(true, places[0])) return "the drag moved nothing";
    std::vector<glm::vec3> moved = dragPoints;
    moved[middle] = places[0];
    std::vector<float> cumulative;
    // The manager hands out a copy: kept while it is read.
    const std::vector<MeasuringToolManager::Distance> distances = drag.GetDistances();
    for (const MeasuringToolManager::Anchor& a : distances.at(0)) cumulative.push_back(a.cumulativeLength);
    dragPointsPath = (dir / "drag.f32").string();
    dragCumulativePath = (dir / "cumulative.f32").string();
    TestSupport::WriteFileBytes(dragPointsPath, Bytes(moved));
    TestSupport::WriteFileBytes(dragCumulativePath, std::string(reinterpret_cast<const char*>(cumulative.data()),
                                                                cumulative.size() * sizeof(float)));
    return std::string();
  }

  // ---- the hover -------------------------------------------------------
  std::string MakeHover() {
    const ITransformation& placement = *project->GetTransformation();
    std::vector<glm::vec3> all;
    for (int line = 0; line < k_hoverLines; ++line) {
      std::vector<glm::vec3> points = Walk(k_hoverAnchorsPerLine, 7400u + static_cast<unsigned>(line));
      hover.AddDistance(points, {});
      all.insert(all.end(), points.begin(), points.end());
    }
    std::mt19937 random(7501u);
    std::uniform_int_distribution<std::size_t> which(0, all.size() - 1);
    std::uniform_real_distribution<float> beside(-0.6f, 0.6f);
    std::uniform_real_distribution<float> anywhere(-k_half, k_half);
    std::vector<glm::vec3> room, expected;
    for (const glm::vec3& p : all) room.push_back(placement.ProjectToRoom(p));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int f = 0; f < k_frames; ++f) {
      const glm::vec3 q = f % 2 == 0 ? all[which(random)] + glm::vec3(beside(random), beside(random), beside(random))
                                     : glm::vec3(anywhere(random), anywhere(random), anywhere(random));
      tips.push_back(placement.ProjectToRoom(q));
      const MeasuringToolManager::HoverSlot slot = hover.UpdateHover(tips.back(), project.get(), true);
      if (slot.kind == 1) ++hovered;
      expected.push_back(slot.kind == 1 ? placement.ProjectToRoom(slot.position) : glm::vec3(nan));
    }
    if (hovered == 0 || hovered == k_frames) return "the tips never or always find an anchor";
    anchorsPath = (dir / "anchors.f32").string();
    tipsPath = (dir / "tips.f32").string();
    expectedPath = (dir / "expected.f32").string();
    TestSupport::WriteFileBytes(anchorsPath, Bytes(room));
    TestSupport::WriteFileBytes(tipsPath, Bytes(tips));
    TestSupport::WriteFileBytes(expectedPath, Bytes(expected));
    return std::string();
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  MeasuringToolManager drag;
  MeasuringToolManager hover;
  std::vector<glm::vec3> dragPoints;
  glm::vec3 places[2];
  std::vector<glm::vec3> tips;
  int hovered = 0;
  std::string dragPointsPath, dragCumulativePath, anchorsPath, tipsPath, expectedPath;
};

void BM_DragFrame(benchmark::State& state) {
  MeasuringRig& rig = BenchSupport::MadeOnce<MeasuringRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  int f = 0;
  for (auto _ : state) {
    const bool moved = rig.drag.MoveHoveredPoint(true, rig.places[f]);
    benchmark::DoNotOptimize(moved);
    f ^= 1;
  }
}

void BM_HoverFrame(benchmark::State& state) {
  MeasuringRig& rig = BenchSupport::MadeOnce<MeasuringRig>();
  if (!BenchSupport::Ready(state, rig.error)) return;
  std::size_t f = 0;
  for (auto _ : state) {
    const MeasuringToolManager::HoverSlot slot = rig.hover.UpdateHover(rig.tips[f], rig.project.get(), true);
    benchmark::DoNotOptimize(slot);
    f = f + 1 == rig.tips.size() ? 0 : f + 1;
  }
  state.counters["hovered frames %"] = 100.0 * rig.hovered / k_frames;
}

BENCHMARK(BM_DragFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_HoverFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const MeasuringRig& rig = BenchSupport::MadeOnce<MeasuringRig>();
    if (!rig.error.empty()) return;
    std::printf("\nmedian time per frame, ratio against its peer (above 1: slower than the peer):\n");
    const double dragFrame = MedianTime("BM_DragFrame");
    const double numpy = 1000.0 * BenchSupport::PeerMilliseconds(
                                      "toolchain/measuring_peer.py",
                                      "drag " + TestSupport::ShellQuote(rig.dragPointsPath) + " " +
                                          TestSupport::ShellQuote(rig.dragCumulativePath));
    if (dragFrame > 0.0 && numpy > 0.0)
      std::printf("  drag frame, %d anchors (MoveHoveredPoint) %9.2f us  numpy norm(diff) + cumsum %9.2f us  ratio %.3g\n",
                  k_dragAnchors, dragFrame, numpy, dragFrame / numpy);
    else if (dragFrame > 0.0)
      std::printf("  drag frame %.2f us; the numpy peer did not run or measured other lengths\n", dragFrame);
    const double hoverFrame = MedianTime("BM_HoverFrame");
    const double tree = 1000.0 * BenchSupport::PeerMilliseconds(
                                     "toolchain/measuring_peer.py",
                                     "hover " + TestSupport::ShellQuote(rig.anchorsPath) + " " +
                                         TestSupport::ShellQuote(rig.tipsPath) + " " +
                                         TestSupport::ShellQuote(rig.expectedPath));
    if (hoverFrame > 0.0 && tree > 0.0)
      std::printf("  hover frame, %d anchors (UpdateHover)      %9.2f us  cKDTree.query %9.2f us  ratio %.3g\n",
                  k_hoverLines * k_hoverAnchorsPerLine, hoverFrame, tree, hoverFrame / tree);
    else if (hoverFrame > 0.0)
      std::printf("  hover frame %.2f us; the cKDTree peer did not run or found other anchors\n", hoverFrame);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
