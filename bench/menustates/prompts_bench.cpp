// Showing a question on the prompt panel, against its own floor, in the
// same run on a Core over data.vf:
// - BM_ShowPrompt: the machine shows the exit question (a title, a two-line
//   message, three options): it loads "Prompt.xml", subscribes it, lays out
//   the option buttons, sizes view 7's target for the panel, fits every
//   text to its label and shows the view. Between iterations, untimed, the
//   view is hidden again and a frame runs the display's re-anchoring task
//   and the machine's update, which deletes the screen the show replaced.
// - BM_LoadPrompt, its peer: GUILoader::LoadDOC("Prompt.xml") alone, which
//   every show has to do; the document it made is deleted untimed.
// Before timing, the show must succeed and its screen hold as many elements
// as the peer's document. Prints the median times and the ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "support/dataarchive.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int k_promptView = 7;
constexpr const char* k_peer = "BM_LoadPrompt";
constexpr const char* k_title = "Exit the project?";
constexpr const char* k_message =
    "Annotations are saved automatically. You can also save changes<n>to visualization settings before exiting "
    "the current project.";

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
  VirtualDisplay* display = nullptr;
};

int CountElements(VF::GUI::Element& element) {
  int count = 1;
  element.ForEachChild([&count](VF::GUI::Element* child) { count += CountElements(*child); });
  return count;
}

bool Show(MenuStateMachine& machine) {
  return machine.ShowPrompt(k_message, k_title, "Cancel", "Exit", "Save & Exit", [] {}, [] {}, [] {});
}

// What a frame does between two shows: the panel closed by an answer, the
// display's task and the machine's update.
void BetweenShows(Setup& s) {
  s.display->SetViewVisible(k_promptView, false);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  s.machine->OnTick(0.0f);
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
  s.display = s.core->GetVirtualDisplay();
  if (s.machine == nullptr || s.display == nullptr) {
    s.error = "the Core has no menu machine or display";
    return false;
  }
  s.machine->PushState<RootMenuState>();
  BetweenShows(s);
  if (!Show(*s.machine) || s.machine->GetPromptRoot() == nullptr) {
    s.error = "the exit question was not shown";
    return false;
  }
  std::unique_ptr<VF::GUI::Element> peer = GUILoader::GetInstance().LoadDOC("Prompt.xml");
  if (peer == nullptr || CountElements(*peer) != CountElements(*s.machine->GetPromptRoot())) {
    s.error = "Prompt.xml does not load as the shown prompt";
    return false;
  }
  BetweenShows(s);
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_ShowPrompt(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    BetweenShows(s);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Show(*s.machine));
  }
  BetweenShows(s);
}

void BM_LoadPrompt(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  std::unique_ptr<VF::GUI::Element> document;
  for (auto _ : state) {
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
    document = GUILoader::GetInstance().LoadDOC("Prompt.xml");
    benchmark::DoNotOptimize(document.get());
  }
}

BENCHMARK(BM_LoadPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peer);
    const double show = MedianTime("BM_ShowPrompt");
    if (peer > 0.0 && show > 0.0)
      std::printf("\nShowPrompt %.4f ms, %s %.4f ms, ratio %.3g\n", show, k_peer, peer, show / peer);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The machine's panels go with the Core, while the context lives.
  Setup& s = GetSetup();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
