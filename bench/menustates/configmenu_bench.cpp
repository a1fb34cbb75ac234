// The settings menu against its own floors, in the same run on a Core over
// data.vf:
// - BM_BindEvents/<tab>: building the General, Video or Controller tab
//   again (the list lent, every control read from the configuration, the
//   action table replaced); its peer BM_LoadTabDocument/<tab> loads that
//   tab's document alone, which the first build of each tab needs.
// - BM_ControlChange: one check box's action through the menu (store,
//   "config.xml" written durably, the change callback); its peer is
//   Python's xml.etree writing the same file the same way
//   (scripts/configmenu_write_peer.py), timed by that script in this run.
// Prints the median times and the ratios. The home lies in a temporary
// folder. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

const char* const k_documents[] = {"ConfigMenu_General.xml", "", "ConfigMenu_VideoCapture.xml", "",
                                   "ConfigMenu_Controller.xml"};

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<TestSupport::TempDir> home;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  std::unique_ptr<ConfigMenuState> menu;
};

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  setenv("VOXMIRA_HOME_ROOT", (s.home->Path() / "home").c_str(), 1);
  if (!BenchSupport::MakeGlContext()) {
    s.error = "no GL context";
    return false;
  }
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
  ConfigManager::LoadConfig();
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr) {
    s.error = "the Core has no menu machine";
    return false;
  }
  // Off the stack: the bench times the menu's own work.
  s.menu = std::make_unique<ConfigMenuState>(s.machine);
  s.menu->Init();
  if (s.menu->GetRoot() == nullptr || !s.menu->HasAction("general_resetDefaults")) {
    s.error = "the settings menu did not build its General tab";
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

void BM_BindEvents(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  s.menu->SelectTab(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    s.menu->BindEvents();
    benchmark::ClobberMemory();
  }
}

void BM_LoadTabDocument(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    std::unique_ptr<VF::GUI::Element> document =
        GUILoader::GetInstance().LoadDOC(k_documents[static_cast<std::size_t>(state.range(0))]);
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
}

void BM_ControlChange(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  s.menu->SelectTab(ConfigMenuState::General);
  int calls = 0;
  ConfigManager::SetVariableChangedCallback([&calls] { ++calls; });
  VF::BasicEvents::GUIAction event;
  event.action = "distanceFade";
  event.inProgress = false;
  for (auto _ : state) {
    event.checked = !event.checked;
    s.menu->OnEvent(event);
  }
  ConfigManager::SetVariableChangedCallback({});
  if (calls != static_cast<int>(state.iterations())) state.SkipWithError("the change callback was not called");
}

BENCHMARK(BM_LoadTabDocument)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BindEvents)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Each change waits for the disk: enough of them that one slow flush does
// not stand for the median.
BENCHMARK(BM_ControlChange)->MinTime(1.0)->Repetitions(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Python's median seconds for one write of the same file, or a negative
// number when the script fails.
double PeerWriteSeconds() {
  const std::filesystem::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  const std::filesystem::path copy = config.parent_path() / "peer" / "config.xml";
  std::error_code error;
  std::filesystem::create_directories(copy.parent_path(), error);
  std::filesystem::copy_file(config, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return -1.0;
  std::string output;
  const int status = TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(VOXMIRA_PEER_SCRIPT) +
                                                 " " + TestSupport::ShellQuote(copy.string()) + " 200",
                                             &output);
  return status == 0 ? std::atof(output.c_str()) : -1.0;
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const char* const names[] = {"General", "", "Video", "", "Controller"};
    for (const int tab : {0, 2, 4}) {
      const std::string arg = "/" + std::to_string(tab);
      const double build = MedianTime("BM_BindEvents" + arg);
      const double load = MedianTime("BM_LoadTabDocument" + arg);
      if (build > 0.0 && load > 0.0)
        std::printf("%s tab: BindEvents %.4f us, its document's load %.4f us, ratio %.3g\n", names[tab], build, load,
                    build / load);
    }
    const double change = MedianTime("BM_ControlChange");
    const double peer = PeerWriteSeconds() * 1e6;
    if (change > 0.0 && peer > 0.0)
      std::printf("One change %.4f us, Python xml.etree write %.4f us, ratio %.3g\n", change, peer, change / peer);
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
