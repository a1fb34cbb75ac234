// The ROI tool panel's refresh of the General tab over 1,000 stored regions
// (the old rows unsubscribed and deleted, each region's row cloned from
// "RoiItemTemplate.xml", named, coloured, placed and subscribed, the
// switches and buttons read again) against cloning the same template 1,000
// times alone into a list, which any list of that many rows has to do: the
// floor. A Core over the build's data.vf, a converted 64^3 project whose
// store holds the regions. Prints the medians and their ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "menustates/menubenchcore.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr int k_rois = 1000;

struct Setup {
  std::unique_ptr<TestSupport::TempDir> home;
  TestSupport::TempDir dir;
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  std::unique_ptr<Tool> tool;
  std::unique_ptr<RoiToolMenuHandler> menu;
  std::unique_ptr<VF::GUI::Element> panel;
  std::unique_ptr<VF::GUI::Element> itemTemplate;
};

VF::GUI::Element* List(const Setup& s) { return VF::GUI::FindChild(s.panel.get(), "roi_list_container"); }

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  const std::filesystem::path folder = ConvertedVolume::WriteVolume(s.dir.Path() / "project", glm::vec3(1.0f));
  VoxelProject* project = BenchSupport::OpenCurrentProject(*s.core, folder, s.error);
  if (project == nullptr) return false;
  // The regions' records as the store keeps them: id, lower and upper
  // corner, '<i6f'.
  ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
  for (std::int32_t id = 1; id <= k_rois; ++id) {
    const float corners[6] = {0.0f, 0.0f, 0.0f, 8.0f, 8.0f, 8.0f};
    std::string record(28, '\0');
    std::memcpy(record.data(), &id, 4);
    std::memcpy(record.data() + 4, corners, sizeof corners);
    if (!db.PutRaw(db.ComposeKey("roiMeta::" + std::to_string(id)), record)) {
      s.error = "a region record could not be stored";
      return false;
    }
  }
  project->GetROIManager()->InjectDB(db);
  s.tool = std::make_unique<Tool>(s.core.get(), "RoiTool");
  s.menu = std::make_unique<RoiToolMenuHandler>(s.tool.get());
  s.panel = s.menu->BuildMenu();
  if (s.panel == nullptr || List(s) == nullptr || List(s)->m_children.size() != static_cast<std::size_t>(k_rois)) {
    s.error = "the panel does not list every stored region";
    return false;
  }
  s.itemTemplate = GUILoader::GetInstance().LoadDOC(RoiToolMenuHandler::k_roiItemFile);
  if (s.itemTemplate == nullptr) {
    s.error = "RoiItemTemplate.xml does not load";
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

void BM_RefreshMenu(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    s.menu->RefreshMenu();
    benchmark::DoNotOptimize(List(s)->m_children.data());
  }
  state.SetItemsProcessed(state.iterations() * k_rois);
}

void BM_CloneItemTemplate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  VF::GUI::Element list;
  for (auto _ : state) {
    list.DeleteChildren();
    for (int i = 0; i < k_rois; ++i) list.AddChild(s.itemTemplate->Clone());
    benchmark::DoNotOptimize(list.m_children.data());
  }
  state.SetItemsProcessed(state.iterations() * k_rois);
}

BENCHMARK(BM_CloneItemTemplate)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RefreshMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!GetSetup().ready) return;
    const double refresh = MedianTime("BM_RefreshMenu");
    const double clone = MedianTime("BM_CloneItemTemplate");
    std::printf("\n%d stored regions (ms, medians): RefreshMenu %.2f; cloning the item template %.2f", k_rois,
                refresh, clone);
    if (refresh > 0.0 && clone > 0.0) std::printf("; ratio %.2f\n", refresh / clone);
    else std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The panel and the tool go before the Core, while the context lives.
  Setup& s = GetSetup();
  s.panel.reset();
  s.menu.reset();
  s.tool.reset();
  s.itemTemplate.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
