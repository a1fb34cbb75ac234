// Building the tool list, against its own floor, in the same run on a Core
// over data.vf:
// - BM_BuildToolList: the machine fills a freshly loaded "ToolList.xml"
//   with one button per tool of a 100-tool catalogue (placement, label
//   text, an icon material per button, the availability refresh and the
//   subscription). Loading the document is outside the timed part.
// - BM_CloneTemplate, its peer: 100 clones of the same button template
//   alone, which every build has to make.
// Before timing, the built list must hold 100 buttons and the peer 100
// clones. Prints the median times and the ratio.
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

// The machine's tool list and its builder.
struct ToolbarsAccess {
  static void LoadToolList(MenuStateMachine& machine) {
    machine.m_toolListElement = nullptr;
    machine.m_toolList = GUILoader::GetInstance().LoadDOC("ToolList.xml");
  }
  static void BuildToolList(MenuStateMachine& machine) { machine.BuildToolList(); }
};

namespace {

constexpr int k_tools = 100;
constexpr const char* k_peer = "BM_CloneTemplate";

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  std::shared_ptr<Toolchain> toolchain;
  std::unique_ptr<VF::GUI::Element> buttonTemplate;
};

std::vector<TestSupport::TestToolEntry> Catalogue() {
  std::vector<TestSupport::TestToolEntry> entries;
  const char* const icons[] = {"nav_tools.pvr", "nav_settings.pvr", "nav_projects.pvr", "pin.pvr"};
  for (int i = 0; i < k_tools; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"Tool" + n, icons[i % 4], "Tool number " + n, "Does thing " + n, i});
  }
  return entries;
}

std::size_t CloneTemplate(const VF::GUI::Element& buttonTemplate) {
  std::vector<std::unique_ptr<VF::GUI::Element>> clones;
  clones.reserve(k_tools);
  for (int i = 0; i < k_tools; ++i) clones.push_back(buttonTemplate.Clone());
  benchmark::DoNotOptimize(clones.data());
  return clones.size();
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
  s.machine->SetToolchain(s.toolchain);
  if (s.machine->GetToolListElement() == nullptr ||
      s.machine->GetToolListElement()->m_children.size() != static_cast<std::size_t>(k_tools)) {
    s.error = "the tool list does not hold one button per tool";
    return false;
  }
  std::unique_ptr<VF::GUI::Element> list = GUILoader::GetInstance().LoadDOC("ToolList.xml");
  s.buttonTemplate = list != nullptr ? list->FindAndRemoveChild("ToolButtomTemplate") : nullptr;
  if (s.buttonTemplate == nullptr || CloneTemplate(*s.buttonTemplate) != static_cast<std::size_t>(k_tools)) {
    s.error = "ToolList.xml has no button template to clone";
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

void BM_BuildToolList(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    ToolbarsAccess::LoadToolList(*s.machine);
    state.ResumeTiming();
    ToolbarsAccess::BuildToolList(*s.machine);
  }
  state.SetItemsProcessed(state.iterations() * k_tools);
}

void BM_CloneTemplate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(CloneTemplate(*s.buttonTemplate));
  state.SetItemsProcessed(state.iterations() * k_tools);
}

BENCHMARK(BM_CloneTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildToolList)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peer);
    const double build = MedianTime("BM_BuildToolList");
    if (peer > 0.0 && build > 0.0) {
      std::printf("\n%d tools: BuildToolList %.4f ms, %s %.4f ms, ratio %.3g\n", k_tools, build, k_peer, peer,
                  build / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The machine's panels go with the Core, while the context lives.
  Setup& s = GetSetup();
  s.buttonTemplate.reset();
  if (s.machine != nullptr) s.machine->SetToolchain(nullptr);
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
