// Frame time of the anaglyph device against the null device, measured in the
// same run on the same scene: per view the device binds its target, the
// frame clears and draws a grid of 20,000 triangles with a plain program,
// and the device resolves; after the views it presents; glFinish ends the
// frame so queued work cannot leave the timing. The anaglyph draws the
// scene twice and copies once; the null device draws once and copies once.
// After the runs the program prints the ratio of the anaglyph frame time to
// the null one. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/glprogram.h"
#include "vfframework/vfvr/desktopvr.h"

namespace {

constexpr int k_size = 256;
constexpr const char* k_peerName = "BM_NullFrame";

// A grid of 100 x 100 cells, two triangles each, over the whole view.
std::vector<glm::vec2> GridTriangles() {
  std::vector<glm::vec2> triangles;
  const int cells = 100;
  for (int y = 0; y < cells; ++y) {
    for (int x = 0; x < cells; ++x) {
      const glm::vec2 a(-1.0f + 2.0f * x / cells, -1.0f + 2.0f * y / cells);
      const float step = 2.0f / cells;
      triangles.insert(triangles.end(), {a, a + glm::vec2(step, 0), a + glm::vec2(step, step)});
      triangles.insert(triangles.end(), {a, a + glm::vec2(step, step), a + glm::vec2(0, step)});
    }
  }
  return triangles;
}

class Scene {
 public:
  Scene()
      : m_program(TestSupport::CompileProgram(
            "#version 330\nlayout(location = 0) in vec2 a_position;\n"
            "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n",
            "#version 330\nout vec4 o_colour;\nvoid main() { o_colour = vec4(0.8); }\n")),
        m_grid(GridTriangles()) {}
  bool Ready() const { return m_program != 0; }
  void Draw() const {
    glUseProgram(m_program);
    m_grid.Draw();
    glUseProgram(0);
  }

 private:
  GLuint m_program = 0;
  TestSupport::TriangleArray m_grid;
};

void RunFrames(benchmark::State& state, VF::VR::IDevice& device) {
  ConfigManager::SetBoolVariable("MSAA", false);
  static Scene* scene = new Scene();
  if (!scene->Ready()) {
    state.SkipWithError("the scene's program did not build");
    return;
  }
  device.Init(k_size, k_size);
  device.CreateRenderTargets();
  const VF::ScreenBufferSizes sizes{k_size, k_size, k_size, k_size};
  for (auto _ : state) {
    device.SetViewportSize(sizes);
    for (int eye = 0; eye < device.GetEyeCount(); ++eye) {
      VF::VR::EyeInfo info;
      device.BindEye(eye, info);
      device.RefreshMSAA();
      device.GetEyeDepthTexture(eye);
      device.BindRenderTarget();
      glViewport(0, 0, info.width, info.height);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      scene->Draw();
      device.ResolveEye(eye);
    }
    device.Present(sizes);
    glFinish();
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error during the frames");
  state.SetItemsProcessed(state.iterations());
}

void BM_NullFrame(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  NullVR device;
  RunFrames(state, device);
}

void BM_AnaglyphFrame(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  static Core* core = new Core();
  AnaglyphVR device(core);
  RunFrames(state, device);
}

BENCHMARK(BM_NullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnaglyphFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    const double anaglyph = MedianTime("BM_AnaglyphFrame");
    if (peer <= 0.0 || anaglyph <= 0.0) return;
    std::printf("\n%dx%d frames, frame time against %s: anaglyph %.3g\n", k_size, k_size, k_peerName,
                anaglyph / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
