// Building the main menu's list, against its own floor, in the same run on
// a Core over data.vf:
// - BM_RebuildList/0 (list view) and BM_RebuildList/1 (grid view): the main
//   menu rebuilds its list of 1,000 library projects, each with an
//   existing project file and no thumbnail (so no decoding is queued): the
//   previous items deleted, gathering, sorting, a clone with its own
//   material per item, icons, layout, labels, the scroll length and the
//   alphabet column.
// - BM_CloneTemplate, the peer: 1,000 clones of the item template
//   ("MainMenuButtonTemplate.xml") alone, made and deleted, which every
//   build has to do.
// Before timing, a built list must hold 1,000 items in both views. Every
// build prints its generation line on standard output: standard output
// goes to /dev/null while the cases run, and the report to standard error.
// The home folder (VOXMIRA_HOME_ROOT) and the project files lie in a
// temporary folder. Prints the median times and the ratios.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_projects = 1000;
constexpr const char* k_peer = "BM_CloneTemplate";

struct Setup {
  bool ready = false;
  std::string error;
  TestSupport::TempDir dir;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  MainMenuState* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> itemTemplate;
};

std::size_t CloneTemplate(const VF::GUI::Element& itemTemplate) {
  std::vector<std::unique_ptr<VF::GUI::Element>> clones;
  clones.reserve(k_projects);
  for (int i = 0; i < k_projects; ++i) clones.push_back(itemTemplate.Clone());
  benchmark::DoNotOptimize(clones.data());
  return clones.size();
}

std::size_t ListedItems(const MainMenuState& menu) {
  const VF::GUI::Element* list = VF::GUI::FindChild(menu.GetRoot(), "ScrollList");
  return list != nullptr ? list->m_children.size() : 0;
}

// Names of mixed case and initials, so that sorting and the alphabet
// column have work; a note as the library keeps one.
void FillLibrary(VolumeLibrary& library, const std::filesystem::path& folder) {
  const char* const stems[] = {"apple", "Banana", "_x", "7up", "Mouse brain", "zebrafish", "Cortex", "retina"};
  for (int i = 0; i < k_projects; ++i) {
    const std::filesystem::path file = folder / ("project" + std::to_string(i) + ".vxg");
    TestSupport::WriteFileBytes(file, "{}");
    VolumeLibrary::LibraryEntry entry;
    entry.name = std::string(stems[i % 8]) + " " + std::to_string(i);
    entry.path = file.string();
    entry.notes = "Light sheet stack " + std::to_string(i);
    entry.isSigned = i % 7 == 0 ? VolumeLibrary::LibraryEntry::SIGNED : VolumeLibrary::LibraryEntry::NOT_SIGNED;
    library.PutEntry(entry, std::string(), false);
  }
}

bool Prepare(Setup& s) {
  setenv("VOXMIRA_HOME_ROOT", (s.dir.Path() / "home").c_str(), 1);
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
  VolumeLibrary* library = s.core->GetVolumeLibrary();
  if (s.machine == nullptr || library == nullptr) {
    s.error = "the Core has no menu machine or no volume library";
    return false;
  }
  // The temporary home's library, emptied of anything a first start put
  // there, then filled without saving.
  TestSupport::WriteFileBytes(library->GetFilePath(), "{}");
  library->ReloadLibrary();
  std::filesystem::create_directories(s.dir.Path() / "projects");
  FillLibrary(*library, s.dir.Path() / "projects");
  ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
  ConfigManager::SetBoolVariable("useProjectGridView", false);

  s.machine->PushState<RootMenuState>();
  s.menu = s.machine->PushState<MainMenuState>();
  for (const bool grid : {false, true}) {
    ConfigManager::SetBoolVariable("useProjectGridView", grid);
    s.menu->RebuildList();
    if (ListedItems(*s.menu) != static_cast<std::size_t>(k_projects)) {
      s.error = std::string("the ") + (grid ? "grid" : "list") + " holds " + std::to_string(ListedItems(*s.menu)) +
                " items, not one per project";
      return false;
    }
  }
  s.itemTemplate = GUILoader::GetInstance().LoadDOC("MainMenuButtonTemplate.xml");
  if (s.itemTemplate == nullptr || CloneTemplate(*s.itemTemplate) != static_cast<std::size_t>(k_projects)) {
    s.error = "MainMenuButtonTemplate.xml cannot be loaded";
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

void BM_RebuildList(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  ConfigManager::SetBoolVariable("useProjectGridView", state.range(0) != 0);
  for (auto _ : state) s.menu->RebuildList();
  state.SetItemsProcessed(state.iterations() * k_projects);
}

void BM_CloneTemplate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(CloneTemplate(*s.itemTemplate));
  state.SetItemsProcessed(state.iterations() * k_projects);
}

BENCHMARK(BM_CloneTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peer);
    if (peer <= 0.0) return;
    const char* const views[] = {"list", "grid"};
    for (int view = 0; view < 2; ++view) {
      const double build = MedianTime("BM_RebuildList/" + std::to_string(view));
      if (build <= 0.0) continue;
      std::fprintf(stderr, "%d projects, %s view: RebuildList %.3f ms, %s %.3f ms, ratio %.3g\n", k_projects,
                   views[view], build, k_peer, peer, build / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const BenchSupport::StdoutSilenced silenced;
  RatioReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();

  // The menu and its items go with the Core, while the context lives.
  Setup& s = GetSetup();
  s.itemTemplate.reset();
  if (s.machine != nullptr) s.machine->Reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return 0;
}
