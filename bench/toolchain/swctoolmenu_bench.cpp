// The skeleton tracing tool's panel against its peer in the same run: one
// SWCToolMenuHandler::BuildMenu with 1,000 node types in "swcTypes" (the
// document loaded, the types read, each name fitted to its row, the
// options built with their colours, the check boxes, channels and tabs)
// against loading the same document with GUILoader::LoadDOC and filling
// its type list with the same 1,000 names and colours directly. Needs a GL
// context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "benchratio.h"
#include "benchtextengine.h"
#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

constexpr int k_types = 1000;
const bool k_ownHome = TestSupport::UseProgramHome();

// Never destroyed: its GL objects would outlive the context.
struct PanelRig {
  PanelRig() {
    if (!BenchSupport::StartPanelText(error)) return;
    std::string types;
    for (int i = 0; i < k_types; ++i) {
      names.push_back("Type " + std::to_string(i));
      colours.push_back(GetVec4Color(i) / 255.0f);
      types += std::to_string(i) + ":" + names.back() + ";";
    }
    ConfigManager::m_variables.SetString("swcTypes", types);
    tool.rightHand = true;
    menu = tool.CreateComponent<SWCToolMenuHandler>();
    std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
    auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel.get(), "swc_color_radio_button"));
    if (radio == nullptr || radio->GetOptionCount() != k_types) error = "the panel does not list every node type";
  }

  std::string error;
  TestSupport::SessionCore core;
  Tool tool{&core, "SWCTool"};
  SWCToolMenuHandler* menu = nullptr;
  std::vector<std::string> names;
  std::vector<glm::vec4> colours;
};

PanelRig& Rig() {
  static PanelRig* rig = new PanelRig();
  return *rig;
}

void BM_BuildMenu(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rig.menu->BuildMenu());
}

void BM_LoadDocAndFillList(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> panel = GUILoader::GetInstance().LoadDOC(SWCToolMenuHandler::k_panelFile);
    if (auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(panel.get(), "swc_types_scrollwindow")))
      list->SetScrollLength(70.0f * k_types);
    auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel.get(), "swc_color_radio_button"));
    if (radio != nullptr) radio->SetOptionsWithColours({k_types, 1}, 0, rig.names, rig.colours);
    benchmark::DoNotOptimize(panel);
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_BuildMenu", "BM_LoadDocAndFillList"}}, 24, 24);
    std::fflush(stdout);
  }
};

BENCHMARK(BM_LoadDocAndFillList)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_BuildMenu)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
