// The measurements' per-frame update: 100 distances of three anchors and
// 100 angles, each with its label, drawn by MeasuringToolManager::Update
// into a geometry renderer, against adding the same vertices, closes and
// billboards straight to the renderer (replayed from one recorded frame), in
// the same run; CPU time, medians of 5 repetitions. The second engine case
// moves the data every frame, so that every label is moved as well. No GL:
// without a label texture factory the texts are formatted but no texture is
// looked up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

constexpr int k_each = 100;

// One recorded close: its vertices (a run of the renderer's vertex list)
// and what closed them.
struct Op {
  enum Kind { Points, Lines, Billboard } kind;
  std::size_t first = 0;
  std::size_t count = 0;
  glm::ivec2 offset{0};
  glm::ivec2 size{0};
};

struct Scene {
  TestSupport::TempDir home;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  ProjectIO::DBAccessor store;
  std::unique_ptr<MeasuringToolManager> manager;
  GeometryRenderer renderer{0};
  std::vector<GeometryVertex> vertices;
  std::vector<Op> ops;

  Scene() {
    BenchSupport::StdoutSilenced quiet;
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    core.AddObjectScene();
    project = std::make_unique<VoxelProject>();
    core.SetCurrentProject(project.get());
    Place(0.35f);
    store.SetPath(home.Path() / "meta");
    store.Open(true, true);
    store.PutValue("voxelSize", glm::vec3(0.5f, 0.5f, 2.0f));
    manager = std::make_unique<MeasuringToolManager>();
    manager->InjectCore(&core);
    manager->InjectDB(store);
    for (int i = 0; i < k_each; ++i) {
      const float x = 0.01f * static_cast<float>(i);
      manager->AddDistance({glm::vec3(x, 0.0f, 0.0f), glm::vec3(x, 0.1f, 0.02f), glm::vec3(x + 0.05f, 0.1f, 0.04f)}, {});
      manager->PlaceDistanceLabel(glm::vec3(x + 0.05f, 0.12f, 0.04f));
      manager->AddAngle(glm::vec3(x, -0.1f, 0.0f), glm::vec3(x, -0.2f, 0.0f), glm::vec3(x + 0.07f, -0.2f, 0.01f));
      manager->PlaceAngleLabel(glm::vec3(x, -0.22f, 0.0f));
    }
    Record();
  }

  void Place(float scale) {
    ITransformation& placement = *project->GetTransformation();
    placement.SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    placement.SetScale(scale);
  }

  // One engine frame, taken apart into the closes that made it.
  void Record() {
    renderer.Clear(false);
    manager->Update(renderer, project.get(), nullptr);
    vertices = renderer.GetVertices();
    const std::set<std::uint32_t> points(renderer.GetPointIndices().begin(), renderer.GetPointIndices().end());
    std::map<std::size_t, const BillboardRecord*> billboards;
    for (const BillboardRecord& b : renderer.GetBillboards()) billboards[static_cast<std::size_t>(b.vertex)] = &b;
    for (std::size_t i = 0; i < vertices.size();) {
      Op op;
      op.first = i;
      if (billboards.count(i) != 0) {
        op.kind = Op::Billboard;
        op.count = 1;
        op.offset = glm::ivec2(billboards[i]->rectangle.x, billboards[i]->rectangle.y);
        op.size = glm::ivec2(billboards[i]->rectangle.z, billboards[i]->rectangle.w);
      } else if (points.count(static_cast<std::uint32_t>(i)) != 0) {
        op.kind = Op::Points;
        while (i + op.count < vertices.size() && points.count(static_cast<std::uint32_t>(i + op.count)) != 0) ++op.count;
      } else {
        op.kind = Op::Lines;
        op.count = 2;
      }
      i += op.count;
      ops.push_back(op);
    }
  }
};

Scene& GetScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void Check(benchmark::State& state, const Scene& scene) {
  if (scene.renderer.GetVertices().size() != scene.vertices.size()) state.SkipWithError("a frame of another size");
}

void BM_Update(benchmark::State& state) {
  Scene& scene = GetScene();
  scene.Place(0.35f);
  for (auto _ : state) {
    scene.renderer.Clear(false);
    scene.manager->Update(scene.renderer, scene.project.get(), nullptr);
  }
  Check(state, scene);
  state.SetItemsProcessed(state.iterations() * 2 * k_each);
}

// The data scaled back and forth: every frame moves all 200 labels.
void BM_UpdateMoving(benchmark::State& state) {
  Scene& scene = GetScene();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Place(flip ? 0.35f : 0.36f);
    flip = !flip;
    state.ResumeTiming();
    scene.renderer.Clear(false);
    scene.manager->Update(scene.renderer, scene.project.get(), nullptr);
  }
  scene.Place(0.35f);
  Check(state, scene);
  state.SetItemsProcessed(state.iterations() * 2 * k_each);
}

// The recorded frame's vertices and closes, added straight.
void BM_StraightToRenderer(benchmark::State& state) {
  Scene& scene = GetScene();
  const VF::TexturePtr none;
  for (auto _ : state) {
    GeometryRenderer& r = scene.renderer;
    r.Clear(false);
    for (const Op& op : scene.ops) {
      for (std::size_t i = op.first; i < op.first + op.count; ++i) {
        const GeometryVertex& v = scene.vertices[i];
        r.AddVertex(v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]));
      }
      if (op.kind == Op::Points) {
        r.EndPoints();
      } else if (op.kind == Op::Lines) {
        r.EndLines();
      } else {
        r.SetBillboardTexture(none, op.offset, op.size);
        r.EndBillboards();
      }
    }
  }
  Check(state, scene);
  state.SetItemsProcessed(state.iterations() * 2 * k_each);
}

BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_UpdateMoving)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StraightToRenderer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Ratios of the CPU times.
class CpuRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian CPU time of %d measurements' frame, ratio against adding the same geometry straight:\n",
                2 * k_each);
    const double peer = MedianCpuTime("BM_StraightToRenderer");
    for (const char* name : {"BM_Update", "BM_UpdateMoving"}) {
      const double time = MedianCpuTime(name);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-16s %9.1f us  BM_StraightToRenderer %9.1f us  ratio %.3g\n", name, time, peer, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<CpuRatioReporter>(argc, argv); }
