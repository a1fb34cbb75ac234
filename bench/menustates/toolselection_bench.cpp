// Opening the tool selection menu, against its own floor, in the same run
// on a Core over data.vf:
// - BM_ToolSelectionMenu: the state's Init over a 20-tool catalogue (its
//   screen loaded, the grid of 20 buttons built with their icon materials,
//   labels and the availability refresh), then one frame's refresh of the
//   buttons; the state's deletion is outside the timed part.
// - BM_LoadToolbarXml, its peer: loading "Toolbar.xml" alone, which every
//   opening has to do.
// Before timing, the built grid must hold 20 buttons. Prints the median
// times and the ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/menustatemachine.h"
#include "menustates/toolselectionmenustate.h"
#include "support/dataarchive.h"
#include "support/testtools.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_tools = 20;
constexpr const char* k_peer = "BM_LoadToolbarXml";

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  std::shared_ptr<Toolchain> toolchain;
};

std::vector<TestSupport::TestToolEntry> Catalogue() {
  std::vector<TestSupport::TestToolEntry> entries;
  const char* const icons[] = {"nav_tools.pvr", "nav_settings.pvr", "nav_projects.pvr", "pin.pvr"};
  for (int i = 0; i < k_tools; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"Tool" + n, icons[i % 4], "Tool number " + n, "Does thing " + n, i, {}});
  }
  return entries;
}

// A state as the machine's push makes it, not on the stack: the bench
// times the menu's own work, not the stack's.
std::size_t OpenMenu(Setup& s) {
  ToolSelectionMenuState state(s.machine);
  state.SetToolchain(s.toolchain);
  state.Init();
  state.OnTick(0.0f);
  const VF::GUI::Element* list = state.GetToolListElement();
  return list != nullptr ? list->m_children.size() : 0;
}

bool Prepare(Setup& s) {
  if (!BenchSupport::MakeGlContext()) return false;
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    s.error = std::string("cannot mount ") + VOXMIRA_DATA_VF;
    return false;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  s.core = std::make_unique<Core>(glm::ivec2(72, 72));
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr) {
    s.error = "the Core has no menu machine";
    return false;
  }
  s.toolchain = std::make_shared<Toolchain>();
  TestSupport::LoadTestCatalogue(s.toolchain->GetToolFactory(), Catalogue());
  if (OpenMenu(s) != static_cast<std::size_t>(k_tools)) {
    s.error = "the tool selection menu does not hold one button per tool";
    return false;
  }
  if (GUILoader::GetInstance().LoadDOC(ToolSelectionMenuState::k_screenFile) == nullptr) {
    s.error = "Toolbar.xml does not load";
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

void BM_ToolSelectionMenu(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    auto menu = std::make_unique<ToolSelectionMenuState>(s.machine);
    menu->SetToolchain(s.toolchain);
    menu->Init();
    menu->OnTick(0.0f);
    benchmark::DoNotOptimize(menu->GetToolListElement());
    state.PauseTiming();
    menu.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * k_tools);
}

void BM_LoadToolbarXml(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> screen = GUILoader::GetInstance().LoadDOC(ToolSelectionMenuState::k_screenFile);
    benchmark::DoNotOptimize(screen.get());
    state.PauseTiming();
    screen.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * k_tools);
}

BENCHMARK(BM_LoadToolbarXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolSelectionMenu)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peer);
    const double menu = MedianTime("BM_ToolSelectionMenu");
    if (peer > 0.0 && menu > 0.0) {
      std::printf("\n%d tools: ToolSelectionMenuState %.4f ms, %s %.4f ms, ratio %.3g\n", k_tools, menu, k_peer,
                  peer, menu / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The machine's panels go with the Core, while the context lives.
  Setup& s = GetSetup();
  s.toolchain.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
