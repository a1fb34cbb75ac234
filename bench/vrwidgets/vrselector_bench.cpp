// The anaglyph view switched on and off through the selector beside a peer
// measured in the same run: TrySetState(4) and TrySetState(0) on a full
// Core (the audio devices applied, the menu closed, the camera reset, the
// drone and foveation set, the swap interval recorded) against constructing
// and initialising an AnaglyphVR and a NullVR directly. Run under xvfb-run
// -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "support/benchgltarget.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"

namespace {

struct Setup {
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<Core> core;
  std::string error;
};

// The swap interval belongs to a window this bench does not have.
void NoSwapInterval(int /*interval*/) {}

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    s.dir = std::make_unique<TestSupport::TempDir>();
    setenv("VOXMIRA_HOME_ROOT", (s.dir->Path() / "home").c_str(), 1);
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 256, 256) == 0) {
      s.error = "no context or no data.vf";
      return s;
    }
    BenchSupport::StdoutSilenced quiet;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    s.core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    VRSelector::SetSwapIntervalHook(&NoSwapInterval);
    VRSelector* selector = s.core->GetVRSelector();
    selector->Init(s.core->GetEventManager(), s.core->GetMenuStateMachine(), nullptr);
    VF::ScreenBufferSizes sizes{256, 256, 256, 256};
    selector->Update(sizes, glm::vec2(1.0f), 0.0f);
    return s;
  }();
  return setup;
}

void BM_SelectorAnaglyphOnAndOff(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  VRSelector* selector = s.core->GetVRSelector();
  for (auto _ : state) {
    selector->TrySetState(4);
    selector->TrySetState(0);
    glFinish();
  }
  if (selector->GetCurrentState() != 0) state.SkipWithError("the selector did not end in state 0");
}

void BM_DevicesConstructedDirectlyPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::shared_ptr<VF::VR::IDevice> device;
  for (auto _ : state) {
    device.reset();
    device = std::make_shared<AnaglyphVR>(s.core.get());
    device->Init(0, 0);
    device.reset();
    device = std::make_shared<NullVR>();
    device->Init(0, 0);
    glFinish();
  }
}

BENCHMARK(BM_SelectorAnaglyphOnAndOff)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DevicesConstructedDirectlyPeer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_SelectorAnaglyphOnAndOff", "BM_DevicesConstructedDirectlyPeer"}}, 27, 33);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
