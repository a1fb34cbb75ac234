// Sholl analysis and the skeleton's frame: ComputeShollAnalysis over a
// 1,000,000-vertex synthetic neuron against a numpy-vectorised count of the
// same edges (sholl_peer.py, in the same run), and one frame's Update of a
// 100,000-vertex skeleton against adding the same tubes and spheres straight
// to the geometry renderer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/peerscript.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// Two synthetic skeletons are built on first use and kept for the whole process: a large one for
// the analysis benchmark and a smaller one that both drawing benchmarks share. They are built
// ahead of the timed loops, so their cost stays out of the results. After the runs the reporter
// writes the large tree out as raw arrays and gives numpy the same spacing and sphere count. That
// count is read from the manager, so the analysis must have run by then.
constexpr int k_shollVertices = 1000000;
constexpr int k_frameVertices = 100000;
constexpr float k_spacing = 40.0f;

// A random tree: each vertex a short step from an earlier one, most often
// the one just before (long branches), the origin at vertex 0.
SWCP::Graph Neuron(int count) {
  SWCP::Graph graph;
  // The fixed start state makes the tree repeatable from run to run. The root goes in
  // unconditionally, so count must be at least 1.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    // Unsigned multiplication wraps modulo 2^64. The shift keeps the top 53 bits, as many as a
    // double holds exactly, so the quotient can be 0 but stays below 1.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  graph.vertices.reserve(static_cast<std::size_t>(count));
  graph.vertices.emplace_back(0, 1, 0.0, 0.0, 0.0, 2.0f);
  for (int i = 1; i < count; ++i) {
    // As next() is below 1, next() * i truncates to 0 through i - 1: the parent already exists and
    // no cycle can form. With i = 10 and draws of 0.99 and 0.35, the parent is vertex 3.
    const int parent = next() < 0.98 ? i - 1 : static_cast<int>(next() * i);
    const SWCP::Vertex& p = graph.vertices[static_cast<std::size_t>(parent)];
    // The steps are lopsided: x moves by -0.9 to 1.1 and z by -1.1 to 0.9, so a branch drifts
    // about 0.1 a step towards +x and -z, away from its start, while y has no drift.
    graph.vertices.emplace_back(i, 3, p.x + next() * 2.0 - 0.9, p.y + next() * 2.0 - 1.0, p.z + next() * 2.0 - 1.1,
                                0.5f);
    graph.edges.emplace_back(parent, i);
  }
  return graph;
}

TestSupport::TempDir& Home() {
  // Kept until the process exits, because the environment variable set in Analysed goes on naming
  // this folder.
  static TestSupport::TempDir home;
  return home;
}

SWCManager& Analysed() {
  static SWCManager manager(false);
  // Runs once, however often the library calls the benchmark again to settle its iteration count
  // or to repeat it.
  static const bool ready = [] {
    // Set ahead of the load and the analysis, and replacing any value already there, so that
    // whatever reads the variable from here on gets the temporary folder.
    setenv("VOXMIRA_HOME_ROOT", Home().Path().c_str(), 1);
    SWCManagerProbe(manager).Load(Neuron(k_shollVertices));
    // Vertex 0 is the root Neuron places at (0, 0, 0); it exists only once the graph is loaded.
    manager.SetShollOrigin(0);
    manager.SetShollRadius(k_spacing);
    return true;
  }();
  (void)ready;
  return manager;
}

SWCManager& Drawn() {
  static SWCManager manager(false);
  static const bool ready = [] {
    SWCManagerProbe(manager).Load(Neuron(k_frameVertices));
    return true;
  }();
  (void)ready;
  return manager;
}

void BM_ComputeShollAnalysis(benchmark::State& state) {
  SWCManager& manager = Analysed();
  for (auto _ : state) manager.ComputeShollAnalysis("um", nullptr);
  state.counters["spheres"] = static_cast<double>(SWCManagerProbe(manager).ShollSphereCount());
}

void BM_UpdateFrame(benchmark::State& state) {
  SWCManager& manager = Drawn();
  GeometryRenderer renderer;
  for (auto _ : state) {
    // Both drawing benchmarks clear inside the timed loop, so this cost falls on both sides of the
    // ratio.
    renderer.Clear(false);
    manager.Update(&renderer, nullptr);
  }
  state.counters["vertices"] = static_cast<double>(renderer.GetVertices().size());
}

// The same primitives added by hand: a tube per edge, a sphere per vertex.
void BM_DirectTubesAndSpheres(benchmark::State& state) {
  SWCManager& manager = Drawn();
  SWCManagerProbe probe(manager);
  const std::vector<SWCP::Vertex>& vertices = probe.Graph().vertices;
  const auto& pairs = probe.EdgeIndexPairs();
  GeometryRenderer renderer;
  for (auto _ : state) {
    renderer.Clear(false);
    for (const auto& [first, second] : pairs) {
      // The pairs hold positions in the vertex vector. PrintRatios unpacks them as child, then
      // parent, which makes the parent the first end of this tube.
      const SWCP::Vertex& a = vertices[static_cast<std::size_t>(second)];
      const SWCP::Vertex& b = vertices[static_cast<std::size_t>(first)];
      renderer.AddVertex(glm::vec3(a.x, a.y, a.z), a.radius, GetiVec3Color(a.type));
      renderer.AddVertex(glm::vec3(b.x, b.y, b.z), b.radius, GetiVec3Color(b.type));
      // Ending after two vertices keeps each edge a tube of its own. The tree's 99,999 edges give
      // 199,998 tube vertices, and the spheres add 100,000.
      renderer.EndTubes();
    }
    for (const SWCP::Vertex& v : vertices)
      renderer.AddVertex(glm::vec3(v.x, v.y, v.z), v.radius, GetiVec3Color(v.type));
    renderer.EndSpheres();
    renderer.MarkPersistent();
  }
  state.counters["vertices"] = static_cast<double>(renderer.GetVertices().size());
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    TestSupport::TempDir folder;
    SWCManagerProbe probe(Analysed());
    std::vector<double> positions;
    // Vertex order must be kept, since the edges refer to vertices by position. Three doubles each
    // make 24,000,000 bytes for the million vertices.
    for (const SWCP::Vertex& v : probe.Graph().vertices) positions.insert(positions.end(), {v.x, v.y, v.z});
    std::vector<std::int64_t> edges;
    // Stored as 64-bit integers, so the element size in the headerless file does not depend on the
    // index type.
    for (const auto& [child, parent] : probe.EdgeIndexPairs()) edges.insert(edges.end(), {child, parent});
    const std::string points = (folder / "points.raw").string();
    const std::string pairs = (folder / "edges.raw").string();
    TestSupport::WriteFileBytes(points, std::string(reinterpret_cast<const char*>(positions.data()),
                                                    positions.size() * sizeof(double)));
    TestSupport::WriteFileBytes(pairs, std::string(reinterpret_cast<const char*>(edges.data()),
                                                   edges.size() * sizeof(std::int64_t)));
    const double ours = MedianTime("BM_ComputeShollAnalysis");
    const double numpy = BenchSupport::PeerMilliseconds(
        "foundation/sholl_peer.py", TestSupport::ShellQuote(points) + " " + TestSupport::ShellQuote(pairs) + " " +
                                        std::to_string(k_spacing) + " " +
                                        std::to_string(probe.ShollSphereCount()));
    std::printf("\n%d vertices, spacing %.0f (ms, medians)\n", k_shollVertices, static_cast<double>(k_spacing));
    // Printed only when both medians are positive, which also rules out a division by zero.
    if (ours > 0.0 && numpy > 0.0)
      std::printf("ComputeShollAnalysis %.2f, numpy %.2f, ratio %.2f\n", ours, numpy, ours / numpy);
    const double frame = MedianTime("BM_UpdateFrame");
    const double direct = MedianTime("BM_DirectTubesAndSpheres");
    std::printf("%d vertices drawn (ms, medians)\n", k_frameVertices);
    if (frame > 0.0 && direct > 0.0)
      std::printf("Update %.2f, straight to the renderer %.2f, ratio %.2f\n", frame, direct, frame / direct);
  }
};

}  // namespace

// Wall time drives the iteration count here, so work done on other threads would count too.
BENCHMARK(BM_ComputeShollAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_UpdateFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_DirectTubesAndSpheres)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
