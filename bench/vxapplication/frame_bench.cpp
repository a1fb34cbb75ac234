// What the application's frame costs against the least a frame does, in
// the same run and the same window:
//
// - BM_DrawAllEmptyRoom: vxApplication::DrawAll plus the buffer swap at
//   1200 x 800 through the null device, sky box and room on, no project,
//   against BM_BareClearSwap: a glClear and a swap of the same window.
// - BM_OffScreenRender: one 512 x 512 RGB capture (vxApplication::
//   OffScreenRender, no multisampling) against BM_BareTargetReadBack: a
//   clear of a 512 x 512 colour and depth target and its read-back.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_width = 1200;
constexpr int k_height = 800;
constexpr int k_capture = 512;

GLFWwindow* Window() {
  static GLFWwindow* window = [] {
    if (!BenchSupport::MakeGlContext()) return static_cast<GLFWwindow*>(nullptr);
    GLFWwindow* current = glfwGetCurrentContext();
    glfwSetWindowSize(current, k_width, k_height);
    glfwSwapInterval(0);
    return current;
  }();
  return window;
}

// One application for the whole run, with the null device of the window's
// size.
vxApplication* App() {
  static vxApplication* app = []() -> vxApplication* {
    if (Window() == nullptr || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return nullptr;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    ConfigManager::SetBoolVariable("MSAA", false);
    ConfigManager::SetBoolVariable("useMSAA", false);
    ConfigManager::SetBoolVariable("FXAA", false);
    ConfigManager::SetIntVariable("skyboxID", 0);
    auto* made = new vxApplication();
    made->SetDPI(72, 72);
    made->SetHasGlfw(true);
    made->Init();
    static auto device = std::make_shared<NullVR>();
    device->Init(k_width, k_height);
    device->CreateRenderTargets();
    made->GetCore()->GetVRSelector()->SetVR(device);
    made->SetScreenViewportSize({k_width, k_height, k_width, k_height});
    return made;
  }();
  return app;
}

void BM_BareClearSwap(benchmark::State& state) {
  GLFWwindow* window = Window();
  if (window == nullptr) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glfwSwapBuffers(window);
    glFinish();
  }
}

void BM_DrawAllEmptyRoom(benchmark::State& state) {
  vxApplication* app = App();
  if (app == nullptr) {
    state.SkipWithError("no application (context or data.vf)");
    return;
  }
  for (auto _ : state) {
    app->DrawAll();
    app->EndFrameStep();
    glfwSwapBuffers(Window());
    glFinish();
  }
}

void BM_BareTargetReadBack(benchmark::State& state) {
  if (Window() == nullptr) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  VF::ColourDepthTarget target(k_capture);
  for (auto _ : state) {
    target.BindCleared();
    benchmark::DoNotOptimize(target.ReadRgbTopFirst());
  }
}

void BM_OffScreenRender(benchmark::State& state) {
  vxApplication* app = App();
  if (app == nullptr) {
    state.SkipWithError("no application (context or data.vf)");
    return;
  }
  for (auto _ : state) {
    Raster picture = app->OffScreenRender({k_capture, k_capture}, false, 60.0f, false);
    benchmark::DoNotOptimize(picture.GetData());
  }
}

BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawAllEmptyRoom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTargetReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffScreenRender)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double swap = MedianTime("BM_BareClearSwap");
    const double frame = MedianTime("BM_DrawAllEmptyRoom");
    const double readBack = MedianTime("BM_BareTargetReadBack");
    const double capture = MedianTime("BM_OffScreenRender");
    if (swap > 0.0 && frame > 0.0) {
      std::printf("\n%dx%d empty-room frame against BM_BareClearSwap: %.3g\n", k_width, k_height, frame / swap);
    }
    if (readBack > 0.0 && capture > 0.0) {
      std::printf("%dx%d capture against BM_BareTargetReadBack: %.3g\n", k_capture, k_capture, capture / readBack);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
