// The flip menu's frame beside a peer measured in the same run:
// FlipMenu::Update and FlipMenu::Draw of its four buttons in a head set,
// the wrist turned to the head, against the same four models added to a
// VF::Scene and drawn, with the four caption billboards queued straight on
// the geometry renderer. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "support/benchfullcore.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"

namespace {

// The two arrays run in parallel: index i pairs a button's name with its model file, and setup and
// the peer loop both rely on that order. Adding a button means extending both arrays and the
// loops' bound of 4.
const char* const k_names[4] = {"GrabMove", "Podium", "CutSurfaces", "Mute"};
const char* const k_models[4] = {"models/FlipMenu/Hand.bdae", "models/FlipMenu/Podium.bdae",
                                 "models/FlipMenu/Cut.bdae", "models/Microphone/Microphone.bdae"};

// The nodes are owned here because the peer hands its scene raw pointers to them, so they must
// outlive every timed loop.
struct Setup : BenchSupport::FullCore {
  // The peer's own copies of the four models, at the buttons' places.
  std::vector<std::unique_ptr<VF::SceneNode>> models;
};

Setup& Get() {
  // Built once, on the first call, and shared by both benchmarks. A failure is left in the error
  // string, which each benchmark tests before it touches the core or the models.
  static Setup setup = [] {
    Setup s;
    BenchSupport::StartFullCore(s, VOXMIRA_DATA_VF, 256, 256);
    if (!s.error.empty()) return s;
    s.core->GetVRSelector()->SetState(3);
    s.core->GetVRWorldTransform()->SetMatrix(glm::mat4(1.0f));
    // The back of the wrist towards the head's view axis (+z).
    glm::mat4 wrist(1.0f);
    // Matrix columns, not rows: local x goes to world -z, y stays up and z goes to world +x, still
    // a right-handed rotation. Local -x therefore points at +z, towards the eye. The last column
    // puts the wrist at (0, 1, 0), 0.6 straight ahead of the camera set below.
    wrist[0] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
    wrist[2] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    wrist[3] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
    FlipMenu* menu = s.core->GetFlipMenu();
    menu->SetTransform(wrist);
    // Runs after the wrist is set and before the loop below reads the button transforms that place
    // the peer's models.
    menu->Update();
    VF::Camera* camera = s.core->GetCamera();
    camera->SetUp({0.0f, 1.0f, 0.0f});
    camera->SetEye({0.0f, 1.0f, 0.6f});
    camera->SetDirection({0.0f, 0.0f, -1.0f});
    VF::SceneReader reader;
    reader.SetMaterialFactory(s.core->GetMaterialFactory());
    for (int i = 0; i < 4; ++i) {
      std::unique_ptr<VF::SceneNode> model(reader.Load(k_models[i], false));
      // Either a failed load or an absent button ends setup, which is why the peer loop can use
      // GetButton's result without a null test.
      if (!model || menu->GetButton(k_names[i]) == nullptr) {
        s.error = std::string("missing ") + k_models[i];
        return s;
      }
      model->UploadMeshes(true);
      // The placement is taken once, outside the timing, so the peer's frame holds no layout work.
      model->SetLocalMatrix(menu->GetButton(k_names[i])->GetTransform());
      model->SetDirty();
      s.models.push_back(std::move(model));
    }
    return s;
  }();
  return setup;
}

void BM_FlipMenuUpdateAndDraw(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  FlipMenu* menu = s.core->GetFlipMenu();
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  PrimativeMeshRenderer* spheres = s.core->GetInstancedMeshRenderer();
  VF::Scene scene;
  for (auto _ : state) {
    menu->Update();
    menu->Draw(scene);
    // Waits for the GPU, so the measured time covers the drawing itself and not just the issuing
    // of commands. The peer ends its frame in the same way.
    glFinish();
    // Emptied on each pass so that queued geometry does not carry over into the next iteration.
    // The peer clears only the geometry renderer, as it queues nothing on the sphere renderer
    // itself.
    geometry->Clear(false);
    spheres->Clear();
  }
}

void BM_SceneAddAndDrawPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  FlipMenu* menu = s.core->GetFlipMenu();
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  VF::Camera* camera = s.core->GetCamera();
  VF::Scene scene;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      const FlipMenuButton* button = menu->GetButton(k_names[i]);
      // Each caption has its own texture, so its vertex, texture and closing call form one batch
      // per button.
      geometry->AddVertex(button->LabelPosition(), 0.0005f, glm::ivec4(255));
      geometry->SetBillboardTexture(button->GetLabelTexture(), button->GetLabelSize(), button->GetLabelSize() / 2);
      geometry->EndBillboards();
      scene.Add(s.models[static_cast<std::size_t>(i)].get());
      // Inside the button loop: the scene is drawn after each add, four Draw calls per iteration.
      scene.Draw(*camera);
    }
    glFinish();
    geometry->Clear(false);
  }
}

BENCHMARK(BM_FlipMenuUpdateAndDraw)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SceneAddAndDrawPeer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The pair is matched by name, so renaming a benchmark function means changing its string here
  // too.
  void PrintRatios() const { PrintPairRatios({{"BM_FlipMenuUpdateAndDraw", "BM_SceneAddAndDrawPeer"}}, 24, 22); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
