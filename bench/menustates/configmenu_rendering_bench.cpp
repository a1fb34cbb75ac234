// The settings menu's Rendering tab against its floor, in the same run on a
// Core over data.vf:
// - BM_BuildRenderingTab: building the tab again (its list lent, every
//   control read from the configuration and the room, the depth hint, the
//   action table replaced);
// - its peer BM_LoadRenderingDocument loads "ConfigMenu_Octree.xml" alone,
//   which the first build of the tab needs.
// Prints the median times and their ratio. The home lies in a temporary
// folder. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchratio.h"
#include "menubenchcore.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<TestSupport::TempDir> home;
  std::unique_ptr<Core> core;
  std::unique_ptr<ConfigMenuState> menu;
};

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  ConfigManager::LoadConfig();
  MenuStateMachine* machine = s.core->GetMenuStateMachine();
  if (machine == nullptr) {
    s.error = "the Core has no menu machine";
    return false;
  }
  // Off the stack: the bench times the menu's own work.
  s.menu = std::make_unique<ConfigMenuState>(machine);
  s.menu->Init();
  s.menu->SelectTab(ConfigMenuState::Rendering);
  if (s.menu->GetRoot() == nullptr || !s.menu->HasAction("octree_resetDefaults")) {
    s.error = "the settings menu did not build its Rendering tab";
    return false;
  }
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_BuildRenderingTab(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  s.menu->SelectTab(ConfigMenuState::Rendering);
  for (auto _ : state) {
    s.menu->BindEvents();
    benchmark::ClobberMemory();
  }
}

void BM_LoadRenderingDocument(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> document = GUILoader::GetInstance().LoadDOC("ConfigMenu_Octree.xml");
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_LoadRenderingDocument)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BuildRenderingTab)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double build = MedianTime("BM_BuildRenderingTab");
    const double load = MedianTime("BM_LoadRenderingDocument");
    if (build > 0.0 && load > 0.0)
      std::printf("Rendering tab: build %.4f us, its document's load %.4f us, ratio %.3g\n", build, load,
                  build / load);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Setup& s = GetSetup();
  s.menu.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
