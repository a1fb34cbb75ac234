// The drone director's panel against its peer in the same run: one
// DroneDirectorToolMenuHandler::RebuildScriptList of a library of 1,000
// teleprompter scripts (clearing the old buttons, cloning the button
// template, setting its top, action, argument and label, marking the
// selected one, binding the list to the hand's menu events) against
// cloning the same button template 1,000 times alone. The library lives in
// a home of the program's own. Needs a GL context (xvfb-run) and the
// build's data.vf.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchratio.h"
#include "benchtextengine.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_scripts = 1000;
const bool k_ownHome = TestSupport::UseProgramHome();

struct ScriptCore : TestSupport::SessionCore {
  ScriptCore() {
    AddTeleprompterScriptLibrary();
    AddTeleprompter();
  }
  TeleprompterScriptLibrary* Library() const { return GetTeleprompterScriptLibrary(); }
};

// Never destroyed: its GL objects would outlive the context.
struct PanelRig {
  PanelRig() {
    if (!BenchSupport::StartPanelText(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.Library()->ReloadLibrary();
    for (int i = static_cast<int>(core.Library()->GetScriptNames().size()); i < k_scripts; ++i)
      core.Library()->CreateScript("Scene " + std::to_string(i), "A line of the presenter's script.");
    tool.rightHand = true;
    menu = tool.CreateComponent<DroneDirectorToolMenuHandler>();
    panel = menu->BuildMenu();
    buttonTemplate = GUILoader::GetInstance().LoadDOC(DroneDirectorToolMenuHandler::k_buttonFile);
    if (!panel || !buttonTemplate) {
      error = "the panel or its button did not load";
      return;
    }
    menu->RebuildScriptList();
    VF::GUI::Element* list = VF::GUI::FindChild(panel.get(), DroneDirectorToolMenuHandler::k_scriptList);
    if (list == nullptr || list->m_children.size() != static_cast<std::size_t>(k_scripts))
      error = "the list does not hold a button per script";
  }

  std::string error;
  ScriptCore core;
  Tool tool{&core, "DroneDirectorTool"};
  DroneDirectorToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  std::unique_ptr<VF::GUI::Element> buttonTemplate;
};

PanelRig& Rig() {
  static PanelRig* rig = new PanelRig();
  return *rig;
}

void BM_RebuildScriptList(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) rig.menu->RebuildScriptList();
}

void BM_CloneButtonTemplate(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.buttonTemplate) {
    state.SkipWithError(rig.error.empty() ? "no button template" : rig.error.c_str());
    return;
  }
  BenchSupport::CloneRows(state, rig.error, *rig.buttonTemplate, k_scripts);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RebuildScriptList", "BM_CloneButtonTemplate"}}, 24, 24);
    std::fflush(stdout);
  }
};

BENCHMARK(BM_CloneButtonTemplate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RebuildScriptList)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
