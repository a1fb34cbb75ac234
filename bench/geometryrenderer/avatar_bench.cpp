// The avatar figure: 1,000 figures with faces added to one renderer and
// drawn, against the same vertices added and closed by a bare loop and
// drawn. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/benchgltarget.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_figures = 1000;
constexpr int k_size = 64;

// One instance serves both benchmarks and the printed summary. ok turns true only as the last step
// of construction, so a caller must test it before using the camera, transforms or vertices.
struct Setup {
  bool ok = false;
  VF::Camera camera;
  std::vector<glm::mat4> transforms;
  std::vector<GeometryVertex> vertices;
};

// The static is filled by a lambda run on the first call, so the GL target and the reference
// figures are made once and outside the timed loops.
Setup& Get() {
  static Setup setup = [] {
    Setup s;
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_size, k_size) == 0) return s;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    s.camera.SetFieldOfView(60.0f, 1.0f);
    s.camera.SetClipPlanes(0.1f, 100.0f);
    s.camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    s.camera.SetEye(glm::vec3(0.0f, -5.0f, 0.0f));
    s.camera.LookAt(glm::vec3(0.0f));
    s.camera.Update();
    GeometryRenderer reference;
    for (int i = 0; i < k_figures; ++i) {
      glm::mat4 m(1.0f);
      // Columns 1 and 2 exchange Y and Z: a figure's local Y points along world Z, the camera's
      // up, and its local Z runs along the view axis.
      m[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
      m[2] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
      // Lays the figures on a grid of 40 by 25 with a spacing of 0.1. Figure 0 lands at x -2.0, z
      // -1.2, and figure 999 (column 39, row 24) at x 1.9, z 1.2.
      m[3] = glm::vec4(static_cast<float>(i % 40) * 0.1f - 2.0f, 0.0f, static_cast<float>(i / 40) * 0.1f - 1.2f, 1.0f);
      s.transforms.push_back(m);
      // These arguments must stay the same as those in BM_Figures, or the two benchmarks would no
      // longer submit the same vertices.
      reference.AddGuy(glm::ivec3(200, 100, 50), m, 0.5f, true, i % 6);
    }
    s.vertices = reference.GetVertices();
    s.ok = true;
    return s;
  }();
  return setup;
}

void BM_Figures(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("no context or data.vf");
  GeometryRenderer renderer;
  renderer.LoadShaders();
  for (auto _ : state) {
    for (int i = 0; i < k_figures; ++i) {
      renderer.AddGuy(glm::ivec3(200, 100, 50), s.transforms[static_cast<std::size_t>(i)], 0.5f, true, i % 6);
    }
    renderer.Draw(&s.camera);
    renderer.Clear(false);
    // Waits for the GPU, so each iteration's time covers the drawing and not just the queuing of
    // commands.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * k_figures);
}

// The same vertices, closed as one sphere-and-tube run.
void BM_BareLoopPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("no context or data.vf");
  GeometryRenderer renderer;
  renderer.LoadShaders();
  for (auto _ : state) {
    for (const GeometryVertex& v : s.vertices) {
      renderer.AddVertex(v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]));
    }
    renderer.EndSpheresAndTubes();
    renderer.Draw(&s.camera);
    renderer.Clear(false);
    glFinish();
  }
  // Counts figures, not vertices, so the items per second compare directly with BM_Figures.
  state.SetItemsProcessed(state.iterations() * k_figures);
}

BENCHMARK(BM_Figures)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareLoopPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ours = MedianTime("BM_Figures");
    const double peer = MedianTime("BM_BareLoopPeer");
    // Without both medians there is no ratio to print, and leaving here also avoids a division by
    // zero.
    if (ours <= 0.0 || peer <= 0.0) return;
    std::printf("\n%d figures (%zu vertices): %.2f ms, bare loop %.2f ms, ratio %.3g\n", k_figures,
                Get().vertices.size(), ours, peer, ours / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
