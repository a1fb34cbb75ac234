// What the application's frame costs against the least a frame does, in
// the same run and the same window:
//
// - BM_DrawAllEmptyRoom: vxApplication::DrawAll plus the buffer swap at
//   1200 x 800 through the null device, sky box and room on, no project,
//   against BM_BareClearSwap: a glClear and a swap of the same window.
// - BM_DrawAllProjectView: the same frame with the streaming tests' 128^3
//   project (32^3 bricks, height 2) opened by path at its default place,
//   seen by the first screenshot's fixed camera once no brick of the view
//   is missing; against the same BM_BareClearSwap. It runs last, so that
//   the other cases see the empty room; main closes the project.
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
#include "vfframework/vfcamera.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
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
  if (app->GetCore()->GetProject() != nullptr) {
    state.SkipWithError("a project is open: the room is not empty");
    return;
  }
  for (auto _ : state) {
    app->DrawAll();
    app->EndFrameStep();
    glfwSwapBuffers(Window());
    glFinish();
  }
}

// The project of the project view, open from its first use until main
// closes it.
struct ProjectView {
  TestSupport::TempDir dir;
  VoxelProject* project = nullptr;
  glm::vec3 eye{0.0f};
  glm::vec3 target{0.0f};

  // The first screenshot's camera: the box's centre seen from the front, a
  // little from the right and above.
  void PlaceCamera(vxApplication& app) const {
    VF::Camera* camera = app.GetCore()->GetCamera();
    camera->SetEye(eye);
    camera->LookAt(target);
  }

  void Frame(vxApplication& app) const {
    PlaceCamera(app);
    app.DrawAll();
    app.EndFrameStep();
    glfwSwapBuffers(Window());
    glFinish();
  }

  bool Open(vxApplication& app, std::string& error) {
    OctreeTesting::WriteProject(dir.Path(), glm::ivec3(32), 2, 1).Close();
    const std::string path = (dir / "octree" / "octree.vxg").string();
    if (!app.OpenProjectByPath(path)) {
      error = "OpenProjectByPath refused " + path;
      return false;
    }
    Core* core = app.GetCore();
    for (int frame = 0; frame < 600 && project == nullptr; ++frame) {
      app.Update(1.0f / 60.0f);
      app.EndFrameStep();
      VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
      if (main != nullptr && !main->IsBusy()) project = main;
    }
    if (project == nullptr) {
      error = "the project did not arrive";
      return false;
    }
    // The leaves' values 10 ... 73 over the grey range.
    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
    auto* window = render != nullptr ? render->GetVec2Uniform("Window") : nullptr;
    if (window == nullptr) {
      error = "the project's render has no Window";
      return false;
    }
    schemes->SetCurrentPalette(0);
    window->value = glm::vec2(0.0f, 80.0f / 65535.0f);
    const ITransformation* transformation = project->GetTransformation();
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    eye = target + glm::vec3(0.35f, -1.1f, 0.3f);
    // Frames until two in a row draw bricks and miss none.
    int quiet = 0;
    for (int frame = 0; frame < 2000 && quiet < 2; ++frame) {
      app.Update(1.0f / 60.0f);
      Frame(app);
      OctreeDriver* octree = project->GetOctree();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    if (quiet < 2) {
      error = "the project view never settled";
      return false;
    }
    return true;
  }
};

std::unique_ptr<ProjectView> g_projectView;
std::string g_projectViewError;

void BM_DrawAllProjectView(benchmark::State& state) {
  vxApplication* app = App();
  if (app == nullptr) {
    state.SkipWithError("no application (context or data.vf)");
    return;
  }
  if (g_projectView == nullptr && g_projectViewError.empty()) {
    auto made = std::make_unique<ProjectView>();
    if (made->Open(*app, g_projectViewError)) g_projectView = std::move(made);
  }
  if (g_projectView == nullptr) {
    state.SkipWithError(g_projectViewError.c_str());
    return;
  }
  for (auto _ : state) g_projectView->Frame(*app);
  OctreeDriver* octree = g_projectView->project->GetOctree();
  state.counters["bricks"] = static_cast<double>(octree->GetDrawList().size());
  if (octree->GetMissingBlockCount() != 0) state.SkipWithError("bricks went missing while timed");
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
BENCHMARK(BM_DrawAllProjectView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
    const double projectFrame = MedianTime("BM_DrawAllProjectView");
    if (swap > 0.0 && projectFrame > 0.0) {
      std::printf("%dx%d settled project-view frame against BM_BareClearSwap: %.3g\n", k_width, k_height,
                  projectFrame / swap);
    }
    if (readBack > 0.0 && capture > 0.0) {
      std::printf("%dx%d capture against BM_BareTargetReadBack: %.3g\n", k_capture, k_capture, capture / readBack);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  if (g_projectView != nullptr) {
    App()->CloseOpenedProject();
    g_projectView.reset();
  }
  return status;
}
