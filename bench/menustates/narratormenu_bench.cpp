// What mirroring another user's menus costs a frame, in the same run on a
// Core over data.vf with the real tool catalogue:
// - BM_NarratorUIPreRender: the narrator view's pre-render with the
//   followed user's volume action menu copied, both tool menus filled from
//   the world state's tool names (views 0, 4 and 5 shown), the pointer
//   rays intersected and queued.
// - BM_UIPreRender, its peer: the machine's own pre-render with the volume
//   action menu open and the same tools in the local hands' tool menus
//   (views 0, 4 and 5 shown).
// Each iteration ends with glFinish and clears the geometry renderer
// untimed. Before timing, the narrator's view 0 must hold the copy and both
// tool menus their tools. Prints the median times and the ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "menubenchcore.h"
#include "support/sharedsections.h"
#include "support/testfiles.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/dataarchive.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr const char* k_peer = "BM_UIPreRender";
constexpr int k_followed = 2;

struct Setup {
  std::unique_ptr<TestSupport::TempDir> home;
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  std::shared_ptr<Toolchain> toolchain;
  MenuStateMachine* machine = nullptr;
};

void ShowOnly(VirtualDisplay& display, std::initializer_list<int> views) {
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) display.SetViewVisible(view, false);
  for (int view : views) display.SetViewVisible(view, true);
}

bool Prepare(Setup& s) {
  s.home = std::make_unique<TestSupport::TempDir>();
  s.core = BenchSupport::StartMenuCore(s.home->Path() / "home", s.error);
  if (s.core == nullptr) return false;
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr || s.machine->GetNarratorVirtualDisplay() == nullptr) {
    s.error = "the Core has no menu machine or narrator display";
    return false;
  }
  s.core->GetWorldState()->Reset();
  s.toolchain = std::make_shared<Toolchain>(s.core.get());
  std::ifstream file(std::string(VOXMIRA_RESOURCES_DIR) + "/Toolchain.xml");
  std::stringstream text;
  text << file.rdbuf();
  s.toolchain->GetToolFactory().LoadToolsFromText({}, text.str(), "Toolchain.xml");
  s.machine->PushState<RootMenuState>();
  s.machine->SetToolchain(s.toolchain);

  // The local side: the volume menu open, the two tools in the hands.
  s.machine->PushState<DenseVoxelActionMenuState>();
  s.machine->SetIsMenuOpen(true, false);
  s.machine->SetTool(true, "CountingTool");
  s.machine->SetTool(false, "DrawingTool");
  ShowOnly(*s.core->GetVirtualDisplay(), {0, 4, 5});

  // The followed user's side, as a session writes it.
  MultiplayerClient* client = s.core->GetMultiplayerClient();
  client->SetState(2);
  client->SetUserId(0);
  client->SetClientSlots((1u << 0) | (1u << k_followed));
  StateSync::WorldState& record = *s.core->GetWorldState();
  record.SetNarrationMenuState(static_cast<std::uint16_t>(k_followed * 256 + IState::ProjectBase));
  record.SetMenuPanelVisibility((1u << 0) | (1u << 3) | (1u << 4));
  record.SetAreMenusOpen(1u << k_followed);
  record.SetLayoutVersion(24);
  record.SetNarrationMenuTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.3f, -1.0f)));
  record.SetSecondHandleTransform(k_followed, glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 1.2f, 0.0f)));
  record.SetFirstHandleTransform(k_followed, glm::translate(glm::mat4(1.0f), glm::vec3(-0.2f, 1.2f, 0.0f)));
  TestSupport::SetSlotText(record, StateSync::StateBuffer::k_secondToolNamesSection, static_cast<int>(k_followed),
                           "CountingTool");
  TestSupport::SetSlotText(record, StateSync::StateBuffer::k_firstToolNamesSection, static_cast<int>(k_followed),
                           "DrawingTool");
  s.machine->UpdateNarrationMenuState(record.GetNarrationMenuState());
  s.machine->OnTick(0.0f);
  ShowOnly(*s.machine->GetNarratorVirtualDisplay(), {0, 4, 5});
  s.machine->OnNarratorUIPreRender();
  s.machine->OnNarratorUIPreRender();
  if (s.machine->GetNarratorMenuState() == nullptr || s.machine->GetNarratorMenuState()->GetRoot() == nullptr) {
    s.error = "the followed user's volume menu was not copied";
    return false;
  }
  if (s.machine->GetNarratorToolName(true) != "CountingTool" || s.machine->GetNarratorToolName(false) != "DrawingTool") {
    s.error = "the narrator's tool menus did not take the world state's tools";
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

void RunFrames(benchmark::State& state, bool narrator) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    s.core->GetGeometryRenderer()->Clear(false);
    state.ResumeTiming();
    if (narrator) {
      s.machine->OnNarratorUIPreRender();
    } else {
      s.machine->OnUIPreRender();
    }
    glFinish();
  }
}

void BM_NarratorUIPreRender(benchmark::State& state) { RunFrames(state, true); }
void BM_UIPreRender(benchmark::State& state) { RunFrames(state, false); }

BENCHMARK(BM_UIPreRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NarratorUIPreRender)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_NarratorUIPreRender", k_peer}}, 24, 22); }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Setup& s = GetSetup();
  if (s.machine != nullptr) s.machine->SetToolchain(nullptr);
  s.toolchain.reset();
  TextEngine::GetInstance().SetShader(nullptr);
  s.core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
