// The multiplayer tool's panel against its floor in the same run: one
// MultiplayerToolMenuHandler::RefreshUserList with 31 other users (clearing
// the old rows, cloning the row template, filling name, colour, gain,
// slider, teleport, mute and leader marks, binding each row to the hand's
// menu events, and the three buttons) against cloning the same row
// template 31 times alone. Needs a GL context (xvfb-run) and the build's
// data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/audioscene.h"
#include "benchratio.h"
#include "benchtextengine.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/sessioncore.h"
#include "toolchain/components/multiplayertool/multiplayertoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_others = 31;
constexpr int k_own = 0;

// Never destroyed: its GL objects would outlive the context.
struct PanelRig {
  PanelRig() {
    if (!BenchSupport::StartPanelText(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddHUDInputs();
    std::vector<std::string> names(32);
    for (int slot = 0; slot < 32; ++slot) {
      names[static_cast<std::size_t>(slot)] = "Participant " + std::to_string(slot);
      core.GetWorldState()->SetUserColors(slot, 0x102030u * static_cast<std::uint32_t>(slot));
      core.GetAudioScene()->SetUserGain(slot, slot % 3 == 0 ? 0.0f : 1.0f);
    }
    core.GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_userNamesSection, names);
    core.GetWorldState()->SetNarrationMenuState(static_cast<std::uint16_t>(5 << 8));
    MultiplayerClient* client = core.GetMultiplayerClient();
    client->SetState(MultiplayerClient::Connected);
    client->SetUserId(k_own);
    client->SetClientSlots(0xFFFFFFFFu);
    tool.rightHand = true;
    menu = tool.CreateComponent<MultiplayerToolMenuHandler>();
    panel = menu->BuildMenu();
    rowTemplate = GUILoader::GetInstance().LoadDOC(MultiplayerToolMenuHandler::k_itemFile);
    if (!panel || !rowTemplate) error = "the panel or its row did not load";
    Element* list = panel ? VF::GUI::FindChild(panel.get(), "user_volumes_scrollwindow") : nullptr;
    std::size_t rows = 0;
    if (list != nullptr)
      for (const auto& child : list->m_children) rows += child->GetName() == "item_root" ? 1 : 0;
    if (error.empty() && rows != static_cast<std::size_t>(k_others)) error = "the list does not hold a row per user";
  }
  using Element = VF::GUI::Element;

  std::string error;
  TestSupport::SessionCore core;
  Tool tool{&core, "MultiplayerTool"};
  MultiplayerToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  std::unique_ptr<VF::GUI::Element> rowTemplate;
};

PanelRig& Rig() {
  static PanelRig* rig = new PanelRig();
  return *rig;
}

void BM_RefreshUserList(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) rig.menu->RefreshUserList();
}

void BM_CloneRowTemplate(benchmark::State& state) {
  PanelRig& rig = Rig();
  if (!rig.rowTemplate) {
    state.SkipWithError(rig.error.empty() ? "no row template" : rig.error.c_str());
    return;
  }
  BenchSupport::CloneRows(state, rig.error, *rig.rowTemplate, k_others);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RefreshUserList", "BM_CloneRowTemplate"}}, 20, 20);
    std::fflush(stdout);
  }
};

BENCHMARK(BM_CloneRowTemplate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RefreshUserList)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
