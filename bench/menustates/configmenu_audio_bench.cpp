// The Audio tab's device list against its floor, in the same run on a Core
// over data.vf:
// - BM_RebuildAudioInputList: the input list of 32 devices built again
//   (the old rows unsubscribed and freed, each new row cloned, named,
//   labelled with its shown name, subscribed and placed);
// - its peer BM_CloneItemTemplate: 32 clones of the row template made and
//   freed, the part of a rebuild no list can do without.
// Prints the median times and their ratio. The home lies in a temporary
// folder. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "benchratio.h"
#include "menubenchcore.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "support/dataarchive.h"
#include "support/scriptedalc.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_devices = 32;

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<TestSupport::TempDir> home;
  // In place before the Core: its selector opens these devices.
  std::unique_ptr<TestSupport::ScriptedAlcScope> alc;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  std::unique_ptr<ConfigMenuState> menu;
  std::unique_ptr<VF::GUI::Element> itemTemplate;
};

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.alc = std::make_unique<TestSupport::ScriptedAlcScope>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  ConfigManager::LoadConfig();
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr || s.core->GetAudioScene() == nullptr) {
    s.error = "the Core has no menu machine or audio scene";
    return false;
  }
  // Device names as a system lists them: a product, its port in brackets.
  std::vector<std::string> names;
  for (int i = 0; i < k_devices; ++i)
    names.push_back("Microphone " + std::to_string(i) + " (USB Audio Device " + std::to_string(i) + ")");
  AudioDeviceSelector* selector = s.core->GetAudioScene()->GetDeviceSelector();
  (*s.alc)->inputNames = names;
  (*s.alc)->currentInput = names[5];
  // Off the stack: the bench times the menu's own work.
  s.menu = std::make_unique<ConfigMenuState>(s.machine);
  s.menu->Init();
  s.menu->SelectTab(ConfigMenuState::Audio);
  s.menu->RebuildAudioInputList();
  // The shown tab's list is lent to the menu's screen.
  VF::GUI::Element* container = VF::GUI::FindChild(s.menu->GetRoot(), "audio_input_list_container");
  if (container == nullptr || container->m_children.size() != static_cast<std::size_t>(k_devices)) {
    s.error = "the Audio tab did not build its input list";
    return false;
  }
  s.itemTemplate = GUILoader::GetInstance().LoadDOC("AudioInputListItem.xml");
  if (s.itemTemplate == nullptr) {
    s.error = "cannot load AudioInputListItem.xml";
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

void BM_RebuildAudioInputList(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    s.menu->RebuildAudioInputList();
    benchmark::ClobberMemory();
  }
}

void BM_CloneItemTemplate(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  std::vector<std::unique_ptr<VF::GUI::Element>> clones;
  clones.reserve(k_devices);
  for (auto _ : state) {
    for (int i = 0; i < k_devices; ++i) clones.push_back(s.itemTemplate->Clone());
    benchmark::DoNotOptimize(clones.data());
    clones.clear();
  }
}

BENCHMARK(BM_CloneItemTemplate)->Repetitions(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RebuildAudioInputList)->Repetitions(5)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double rebuild = MedianTime("BM_RebuildAudioInputList");
    const double clones = MedianTime("BM_CloneItemTemplate");
    if (rebuild > 0.0 && clones > 0.0)
      std::printf("%d devices: rebuilding the list %.4f us, %d clones of the row %.4f us, ratio %.3g\n", k_devices,
                  rebuild, k_devices, clones, rebuild / clones);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Setup& s = GetSetup();
  s.itemTemplate.reset();
  s.menu.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
