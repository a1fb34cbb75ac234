// What the crosshair marker costs each frame it is shown: BM_CrosshairUpdate,
// Crosshair::Update over a Core whose main project is posed (rotated, scaled,
// anisotropic voxels), against BM_BareSegments, the same three segments
// added straight to the core's geometry renderer (two AddVertex and one
// EndLines each, the ends worked out beforehand). The ratio is what finding
// the room's host and the main project's pose, mapping the point and the
// finiteness checks cost on top of the renderer's own work. Both clear the
// renderer every 1024 frames, as a frame would, so that its lists stay
// small.
//
// The Core is a session Core with the shared geometry renderer but without
// its programs: no window or OpenGL context is needed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"

namespace {

constexpr int k_clearEvery = 1024;

struct CrosshairScene {
  CrosshairScene() : project(nullptr), marker(&core) {
    core.AddGeometrySync(/*shaders=*/false);
    core.SetProject(&project);
    ITransformation* pose = project.GetTransformation();
    pose->SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    pose->SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))));
    pose->SetScale(0.01f);
    pose->SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
    marker.SetPosition(glm::vec3(12.0f, -30.0f, 7.5f));
    marker.SetVisible(true);
  }
  ~CrosshairScene() {
    core.SetProject(nullptr);
  }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }

  TestSupport::SessionCore core;
  VoxelProject project;
  Crosshair marker;
};

CrosshairScene& Scene() {
  static CrosshairScene scene;
  return scene;
}

void BM_CrosshairUpdate(benchmark::State& state) {
  CrosshairScene& scene = Scene();
  GeometryRenderer& renderer = scene.Renderer();
  renderer.Clear(false);
  int frame = 0;
  for (auto _ : state) {
    if (++frame == k_clearEvery) {
      renderer.Clear(false);
      frame = 0;
    }
    scene.marker.Update();
  }
  renderer.Clear(false);
  scene.marker.Update();
  if (renderer.GetVertices().size() != 6 || renderer.GetLineIndices().size() != 6)
    state.SkipWithError("the marker did not draw its three segments");
  renderer.Clear(false);
}

void BM_BareSegments(benchmark::State& state) {
  CrosshairScene& scene = Scene();
  GeometryRenderer& renderer = scene.Renderer();
  const glm::vec3 p = scene.project.GetTransformation()->VoxelToRoom(scene.marker.GetPosition());
  const glm::vec3 ends[6] = {p + glm::vec3(0.025f, 0.0f, 0.0f), p - glm::vec3(0.025f, 0.0f, 0.0f),
                             p + glm::vec3(0.0f, 0.025f, 0.0f), p - glm::vec3(0.0f, 0.025f, 0.0f),
                             p + glm::vec3(0.0f, 0.0f, 0.025f), p - glm::vec3(0.0f, 0.0f, 0.025f)};
  const glm::ivec4 colour(100, 10, 10, 255);
  renderer.Clear(false);
  int frame = 0;
  for (auto _ : state) {
    if (++frame == k_clearEvery) {
      renderer.Clear(false);
      frame = 0;
    }
    for (int i = 0; i < 6; i += 2) {
      renderer.AddVertex(ends[i], 0.003f, colour);
      renderer.AddVertex(ends[i + 1], 0.003f, colour);
      renderer.EndLines();
    }
  }
  renderer.Clear(false);
}

BENCHMARK(BM_CrosshairUpdate)->Unit(benchmark::kNanosecond)->Repetitions(5);
BENCHMARK(BM_BareSegments)->Unit(benchmark::kNanosecond)->Repetitions(5);

class CrosshairReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double update = MedianTime("BM_CrosshairUpdate");
    const double bare = MedianTime("BM_BareSegments");
    if (update > 0 && bare > 0)
      std::printf("ratio Crosshair::Update / three bare AddVertex pairs with EndLines: %.2f\n", update / bare);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<CrosshairReporter>(argc, argv); }
