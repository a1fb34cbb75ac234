// The mesh selector's panel against its peer in the same run: one
// MeshSelectorToolMenuHandler::RebuildTagList of 1,000 surface tags
// (clearing the old rows, cloning the row template, filling its number,
// name, percentage and slider, binding it to the hand's menu events, and
// applying the opacities) against cloning the same row template 1,000
// times alone. Needs a GL context (xvfb-run) and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "benchratio.h"
#include "benchtextengine.h"
#include "foundation/meshes/meshmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/sessioncore.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_tags = 1000;

// Never destroyed: its GL objects would outlive the context.
struct PanelRig {
  PanelRig() {
    if (!BenchSupport::StartPanelText(error)) return;
    BenchSupport::StdoutSilenced quiet;
    project = std::make_unique<VoxelProject>(&core);
    core.SetCurrentProject(project.get());
    MeshManager* manager = project->GetMeshManager();
    if (manager == nullptr) {
      error = "the project has no mesh manager";
      return;
    }
    for (int i = 0; i < k_tags; ++i) manager->SetTagOpacity("Tissue " + std::to_string(i), 0.5f, false);
    tool.rightHand = true;
    menu = tool.CreateComponent<MeshSelectorToolMenuHandler>();
    panel = menu->BuildMenu();
    rowTemplate = GUILoader::GetInstance().LoadDOC(MeshSelectorToolMenuHandler::k_itemFile);
    if (!panel || !rowTemplate) error = "the panel or its row did not load";
    Element* list = panel ? VF::GUI::FindChild(panel.get(), "mesh_tags_scrollwindow") : nullptr;
    // Every tag and the row for all surfaces.
    if (error.empty() && (list == nullptr || list->m_children.size() != static_cast<std::size_t>(k_tags + 1)))
      error = "the list does not hold a row per tag";
  }
  using Element = VF::GUI::Element;

  std::string error;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  Tool tool{&core, "MeshSelectorTool"};
  MeshSelectorToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  std::unique_ptr<VF::GUI::Element> rowTemplate;
};

PanelRig& Rig() {
  static PanelRig* rig = new PanelRig();
  return *rig;
}

void BM_RebuildTagList(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) rig.menu->RebuildTagList();
}

void BM_CloneRowTemplate(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.rowTemplate) {
    state.SkipWithError(rig.error.empty() ? "no row template" : rig.error.c_str());
    return;
  }
  BenchSupport::CloneRows(state, rig.error, *rig.rowTemplate, k_tags);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RebuildTagList", "BM_CloneRowTemplate"}}, 20, 20);
    std::fflush(stdout);
  }
};

BENCHMARK(BM_CloneRowTemplate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RebuildTagList)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
