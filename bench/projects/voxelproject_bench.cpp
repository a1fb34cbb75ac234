// What a voxel project's frame costs and what its playback achieves, in a
// full Core with the streaming tests' 128^3 project (32^3 bricks, height 2)
// and a hidden window of the bench's own:
//
// - BM_ProjectUpdate: VoxelProject::Update on a settled view (every brick
//   the view wants resident, nothing missing), against BM_BarePoll, a bare
//   glfwPollEvents on the same thread with the same window: the ratio is
//   what the project's frame step adds to the least a frame does.
// - BM_PlaybackRate/i: rate index i (0.5 ... 60 frames per second) played
//   over a 24-frame series of a tree one level deep, one Update and one render
//   pass per 60 Hz frame (dt = 1/60, each frame paced to its wall-clock
//   tick so that bricks stream at a display's pace). Reports the requested
//   and the achieved frames per second (steady state: from the first step
//   to the last) and their ratio; the manual time is the played span.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "foundation/voxels/settledvolumeview.h"
#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/dataarchive.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

// Last: its macros (None, Status...) clash with the engine's names.
#include <X11/Xlib.h>

namespace {

constexpr float k_frameSeconds = 1.0f / 60.0f;
constexpr int k_size = 64;
constexpr int k_seriesFrames = 24;

// The volume benches' resources, and the menus' folder a full Core reads.
bool PrepareEngine(std::string& error) {
  static std::string failure = [] {
    std::string reason;
    if (!BenchSupport::PrepareVolumeResources(reason)) return reason;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    return std::string();
  }();
  error = failure;
  return failure.empty();
}

// A full Core and one project opened on a tree of 32^3 bricks `height`
// levels deep and `frames` frames, its driver bound to the file as opening
// binds it, seen from an oblique eye.
class ProjectScene {
 public:
  bool Make(int frames, int height, std::string& error) {
    if (!PrepareEngine(error)) return false;
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_project = std::make_unique<VoxelProject>(m_core.get());
    m_file = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), height, frames);
    m_project->GetTransformation()->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    VoxelProjectTestAccess(*m_project).OpenWithStandIns(m_file);
    m_project->LoadFirstFrame();
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();
    m_target = std::make_unique<TestSupport::GlDepthTarget>(k_size);
    if (!m_target->Complete()) {
      error = "incomplete framebuffer";
      return false;
    }
    return true;
  }
  ~ProjectScene() {
    m_target.reset();
    m_project.reset();
    m_core.reset();
    m_file.Close();
  }

  // One frame as the application runs it: the project's update, then its
  // render pass.
  void Frame() {
    m_project->Update(k_frameSeconds);
    m_target->BindCleared();
    m_project->OnNonUIRender(static_cast<int>(m_target->DepthTexture()), false, &m_camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Frames until two in a row miss no brick and the loader is idle.
  bool Settle() {
    int quiet = 0;
    for (int i = 0; i < 2000 && quiet < 2; ++i) {
      Frame();
      quiet = m_project->GetOctree()->GetMissingBlockCount() == 0 && !m_project->IsBusy() ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    glFinish();
    return quiet == 2;
  }
  VoxelProject& Project() { return *m_project; }

 private:
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<Core> m_core;
  std::unique_ptr<VoxelProject> m_project;
  std::unique_ptr<TestSupport::GlDepthTarget> m_target;
  VF::Camera m_camera;
};

void BM_ProjectUpdate(benchmark::State& state) {
  ProjectScene scene;
  std::string error;
  if (!scene.Make(1, 2, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (!scene.Settle()) {
    state.SkipWithError("the view never settled");
    return;
  }
  for (auto _ : state) scene.Project().Update(k_frameSeconds);
  if (scene.Project().GetOctree()->GetMissingBlockCount() != 0) state.SkipWithError("bricks went missing");
}
BENCHMARK(BM_ProjectUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_BarePoll(benchmark::State& state) {
  std::string error;
  if (!PrepareEngine(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    glfwPollEvents();
    benchmark::DoNotOptimize(glfwGetTime());
  }
}
BENCHMARK(BM_BarePoll)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Requested and achieved frames per second by rate index, for the summary.
std::map<int, std::pair<double, double>> g_playback;

void BM_PlaybackRate(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  ProjectScene scene;
  std::string error;
  if (!scene.Make(k_seriesFrames, 1, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (!scene.Settle()) {
    state.SkipWithError("the first frame never arrived");
    return;
  }
  VoxelProject& project = scene.Project();
  project.SetFrameHzIndex(index, false);
  const double requested = project.GetFrameHzValue();
  // At least five periods of the requested rate and two seconds.
  const int frames = std::max(120, static_cast<int>(5.0 / requested * 60.0));
  for (auto _ : state) {
    project.SetPlayState(true, false);
    // Steady state: the steps between the first and the last one, over the
    // frames between them (the wait before the first step is no rate).
    int steps = 0;
    int firstStep = -1;
    int lastStep = -1;
    int shown = project.GetCurrentFrameId();
    auto tick = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      scene.Frame();
      if (project.GetCurrentFrameId() != shown) {
        ++steps;
        if (firstStep < 0) firstStep = i;
        lastStep = i;
        shown = project.GetCurrentFrameId();
      }
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    }
    project.SetPlayState(false, false);
    const double played = frames * static_cast<double>(k_frameSeconds);
    state.SetIterationTime(played);
    const double achieved =
        steps >= 2 ? (steps - 1) / ((lastStep - firstStep) * static_cast<double>(k_frameSeconds)) : 0.0;
    state.counters["requested_fps"] = requested;
    state.counters["achieved_fps"] = achieved;
    state.counters["achieved_over_requested"] = achieved / requested;
    g_playback[index] = {requested, achieved};
  }
}
BENCHMARK(BM_PlaybackRate)->DenseRange(0, 8)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

class ProjectReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double update = MedianTime("BM_ProjectUpdate");
    const double poll = MedianTime("BM_BarePoll");
    if (update > 0 && poll > 0)
      std::printf("ratio project Update on a settled view / bare glfwPollEvents: %.2f\n", update / poll);
    for (const auto& [index, rates] : g_playback)
      std::printf("rate index %d: requested %.1f fps, achieved %.2f fps at 60 Hz frames (ratio %.2f)\n", index,
                  rates.first, rates.second, rates.second / rates.first);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The X server stays up while the bench's own connection lives, whatever
  // the cases' windows do.
  Display* keepServerUp = XOpenDisplay(nullptr);
  const int status = BenchSupport::RunAndPrintRatios<ProjectReporter>(argc, argv);
  if (keepServerUp != nullptr) XCloseDisplay(keepServerUp);
  return status;
}
