// The podium's frame beside a peer measured in the same run: Podium::Update
// and Podium::Draw in a head set (the desk, then one instanced draw per
// button part) against the same buttons drawn as separate proxies through
// VF::Scene (the desk, then each button's three parts one draw each, as a
// scene of single-matrix nodes draws them). Each case reports its draw calls
// per frame. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "podium/podium.h"
#include "support/benchfullcore.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr float k_dt = 1.0f / 90.0f;

struct Setup : BenchSupport::FullCore {
  // The peer's own button: a plain (not instanced) copy of the model.
  std::unique_ptr<VF::SceneNode> button;
  std::vector<glm::mat4> matrices;
};

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    BenchSupport::StartFullCore(s, VOXMIRA_DATA_VF, 256, 256);
    if (!s.error.empty()) return s;
    s.core->GetVRSelector()->SetState(2);
    s.core->GetVRWorldTransform()->SetHeadPosition({0.0f, 0.0f, 1.6f});
    VF::Camera* camera = s.core->GetCamera();
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetEye({0.0f, -0.2f, 1.9f});
    camera->SetDirection(glm::normalize(glm::vec3(0.0f, 1.0f, -1.0f)));
    Podium* podium = s.core->GetPodium();
    podium->SetVisible(true);
    podium->Update(k_dt);
    s.matrices = podium->GetButtonModel()->GetLocalMatrices();
    VF::SceneReader reader;
    reader.SetMaterialFactory(s.core->GetMaterialFactory());
    s.button.reset(reader.Load(Podium::k_buttonModel, false));
    if (!s.button || s.matrices.empty()) {
      s.error = "the button model or the podium's buttons are missing";
      return s;
    }
    s.button->UploadMeshes(true);
    return s;
  }();
  return setup;
}

void Report(benchmark::State& state, std::int64_t draws, std::int64_t frames) {
  state.counters["draws/frame"] = frames > 0 ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
}

void BM_PodiumUpdateAndDraw(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  Podium* podium = s.core->GetPodium();
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  VF::Scene scene;
  std::int64_t draws = 0, frames = 0;
  RenderStats& stats = RenderStats::GetInstance();
  for (auto _ : state) {
    stats.EndFrame(0.0f);
    podium->Update(k_dt);
    podium->Draw(&scene);
    glFinish();
    stats.EndFrame(0.0f);
    draws += stats.GetDrawCalls();
    ++frames;
    geometry->Clear(false);
  }
  Report(state, draws, frames);
}

void BM_SeparateButtonProxiesPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  VF::SceneNode* desk = s.core->GetPodium()->GetPodiumModel();
  VF::Camera* camera = s.core->GetCamera();
  VF::Scene scene;
  std::int64_t draws = 0, frames = 0;
  RenderStats& stats = RenderStats::GetInstance();
  for (auto _ : state) {
    stats.EndFrame(0.0f);
    scene.Add(desk);
    scene.Draw(*camera);
    for (const glm::mat4& m : s.matrices) {
      s.button->GetLocalMatrices().front() = m;
      s.button->SetDirty();
      scene.Add(s.button.get());
      scene.Draw(*camera);
    }
    glFinish();
    stats.EndFrame(0.0f);
    draws += stats.GetDrawCalls();
    ++frames;
  }
  Report(state, draws, frames);
  state.counters["buttons"] = static_cast<double>(s.matrices.size());
}

BENCHMARK(BM_PodiumUpdateAndDraw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SeparateButtonProxiesPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_PodiumUpdateAndDraw", "BM_SeparateButtonProxiesPeer"}}, 22, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
