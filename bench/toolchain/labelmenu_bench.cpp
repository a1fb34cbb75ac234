// The label tool's panel against its peer in the same run: one
// LabelToolMenuHandler::RebuildLabelList of 1,000 label texts (clearing the
// old rows, cloning the row template, filling its arguments and text,
// measuring it, binding it to the hand's menu events) against cloning the
// same row template 1,000 times alone. Needs a GL context (xvfb-run) and
// the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "benchtextengine.h"
#include "foundation/labelmanager/labelmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_texts = 1000;

// Never destroyed: its GL objects would outlive the context.
struct PanelRig {
  PanelRig() {
    if (!BenchSupport::StartPanelText(error)) return;
    BenchSupport::StdoutSilenced quiet;
    project = std::make_unique<VoxelProject>(&core);
    core.SetCurrentProject(project.get());
    std::vector<std::string> texts;
    for (int i = 0; i < k_texts; ++i) texts.push_back("Cell type " + std::to_string(i));
    project->GetLabelManager()->LoadLabels(texts);
    tool.rightHand = true;
    menu = tool.CreateComponent<LabelToolMenuHandler>();
    panel = menu->BuildMenu();
    rowTemplate = GUILoader::GetInstance().LoadDOC(LabelToolMenuHandler::k_itemFile);
    if (!panel || !rowTemplate) error = "the panel or its row did not load";
    Element* list = panel ? VF::GUI::FindChild(panel.get(), "labels_list_container") : nullptr;
    if (error.empty() && (list == nullptr || list->m_children.size() != static_cast<std::size_t>(k_texts)))
      error = "the list does not hold a row per text";
  }
  using Element = VF::GUI::Element;

  std::string error;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  Tool tool{&core, "LabelTool"};
  LabelToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  std::unique_ptr<VF::GUI::Element> rowTemplate;
};

PanelRig& Rig() {
  static PanelRig* rig = new PanelRig();
  return *rig;
}

void BM_RebuildLabelList(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) rig.menu->RebuildLabelList();
}

void BM_CloneRowTemplate(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.rowTemplate) {
    state.SkipWithError(rig.error.empty() ? "no row template" : rig.error.c_str());
    return;
  }
  BenchSupport::CloneRows(state, rig.error, *rig.rowTemplate, k_texts);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RebuildLabelList", "BM_CloneRowTemplate"}}, 20, 20);
    std::fflush(stdout);
  }
};

BENCHMARK(BM_CloneRowTemplate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RebuildLabelList)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
