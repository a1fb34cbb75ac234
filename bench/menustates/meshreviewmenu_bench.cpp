// Rebuilding the mesh review list, against its peers, in the same run on a
// Core over data.vf:
// - BM_RebuildMeshReviewList: a refresh of the menu over 10,000 meshes
//   (names of 8 to 40 mixed-case letters and digits, grades of every
//   kind): the old rows deleted, the rows made and sorted by name, each
//   row cloned with its own icon material, its label fitted and coloured.
// - BM_CloneRowTemplate: cloning "MeshReviewButtonTemplate.xml" 10,000
//   times into a list (the old clones deleted first), which any list of
//   that many rows has to do.
// - scripts/meshreviewmenu_peer.py: Python's sorted() with bytes.upper()
//   as the key over the same names.
// Before timing, the menu must list every mesh. Prints the medians and the
// ratio of the rebuild to the two peers together.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/meshmanagerprobe.h"
#include "benchratio.h"
#include "menubenchcore.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/menustatemachine.h"
#include "menustates/meshreviewmenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_meshes = 10000;
constexpr int k_peerRuns = 15;

struct Setup {
  std::unique_ptr<TestSupport::TempDir> home;
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  std::unique_ptr<MeshReviewMenuState> menu;
  std::unique_ptr<VF::GUI::Element> rowTemplate;
  TestSupport::TempDir dir;
  std::string namesFile;
};

std::string MeshName(std::uint64_t& seed) {
  const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  std::string name(8 + next() % 33, ' ');
  for (char& c : name) c = letters[next() % 63];
  return name;
}

VF::GUI::Element* List(const Setup& s) { return VF::GUI::FindChild(s.menu->GetRoot(), "ScrollList"); }

void Refresh(Setup& s) {
  VF::BasicEvents::GUIAction update;
  update.action = "meshReview_update";
  s.menu->OnEvent(update);
  s.menu->OnTick(0.0f);
}

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr) {
    s.error = "the Core has no menu machine";
    return false;
  }
  auto* project = new VoxelProject(s.core.get(), false);
  s.core->SetProject(project);
  s.namesFile = (s.dir.Path() / "names.txt").string();
  std::ofstream names(s.namesFile);
  std::uint64_t seed = 17;
  for (int i = 0; i < k_meshes; ++i) {
    auto mesh = std::make_shared<MeshTagRecord>(MeshName(seed) + std::to_string(i));
    mesh->SetReviewGrade(i % 3);
    names << TestSupport::LowerHex(mesh->GetName()) << " " << MeshReviewMenuState::GradeText(i % 3) << "\n";
    MeshManagerProbe::AddTag(*project->GetMeshManager(), mesh);
  }
  if (!names.flush()) {
    s.error = "cannot write " + s.namesFile;
    return false;
  }
  // A state as the machine's push makes it, not on the stack: the bench
  // times the menu's own work, not the stack's.
  s.menu = std::make_unique<MeshReviewMenuState>(s.machine);
  s.menu->Init();
  Refresh(s);
  if (List(s) == nullptr || List(s)->m_children.size() != static_cast<std::size_t>(k_meshes)) {
    s.error = "the mesh review menu does not list every mesh";
    return false;
  }
  s.rowTemplate = GUILoader::GetInstance().LoadDOC(MeshReviewMenuState::k_rowTemplateFile);
  if (s.rowTemplate == nullptr) {
    s.error = "MeshReviewButtonTemplate.xml does not load";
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

void BM_RebuildMeshReviewList(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    Refresh(s);
    benchmark::DoNotOptimize(List(s)->m_children.data());
  }
  state.SetItemsProcessed(state.iterations() * k_meshes);
}

void BM_CloneRowTemplate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  VF::GUI::Element list;
  for (auto _ : state) {
    list.DeleteChildren();
    for (int i = 0; i < k_meshes; ++i) list.AddChild(s.rowTemplate->Clone());
    benchmark::DoNotOptimize(list.m_children.data());
  }
  state.SetItemsProcessed(state.iterations() * k_meshes);
}

BENCHMARK(BM_CloneRowTemplate)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RebuildMeshReviewList)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Setup& s = GetSetup();
    if (!s.ready) return;
    const double rebuild = MedianTime("BM_RebuildMeshReviewList");
    const double clone = MedianTime("BM_CloneRowTemplate");
    const double sorted = BenchSupport::PeerMilliseconds(
        "menustates/scripts/meshreviewmenu_peer.py",
        TestSupport::ShellQuote(s.namesFile) + " " + std::to_string(k_peerRuns));
    std::printf("\n%d meshes (ms, medians): RebuildList %.2f; cloning the row template %.2f", k_meshes, rebuild,
                clone);
    if (sorted > 0.0 && rebuild > 0.0 && clone > 0.0) {
      std::printf(", Python's sorted() %.2f; ratio to the two %.2f\n", sorted, rebuild / (sorted + clone));
    } else {
      std::printf(", the Python peer failed\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The menu and the machine's panels go before the Core, while the
  // context lives.
  Setup& s = GetSetup();
  s.menu.reset();
  s.rowTemplate.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
