// The radial menus against their floors, in the same run:
// - BM_RadialFrame: 10^5 frames (HexaRadialMenuComponent::Update) of an
//   open six-section menu in pointer mode on the shipped
//   "HexaRadialMenu.xml", the pointer tip moving between the UpRight and
//   the Right widget every frame, so that each frame picks, changes the
//   section (pulse, Leave and Enter callbacks, highlight of the seven
//   panels, the display told), runs the Hover callback and publishes to an
//   active multiplayer session.
// - Its peer BM_PickAlone: ObjectScene::Pick over the same six widgets at
//   the same 10^5 tips; nothing else.
// - BM_SetSectionIconUnchanged: 10^5 SetSectionIcon calls giving a section
//   the icon it already shows (the drawing tool does so every frame): the
//   walk over the panel's sections, the texture comparison and the menus
//   told of the root.
// - Its peer BM_TextureSwap: 10^5 MaterialInstance::SetTexture calls on a
//   bare instance of the same material, alternating two textures.
// Before timing, each case checks that it does what it claims (sections
// alternate, callbacks and items arrive; the material and instance stay).
// Prints the median times and the ratios. Needs a GL context and the
// build's data.vf (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "multiplayer/multiplayerclient.h"
#include "support/benchgltarget.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int k_calls = 100000;

// Counts its pulses instead of keeping them.
class CountingController : public TestSupport::TestController {
 public:
  void SetVibration(float /*strength*/, int /*axis*/) override { ++pulses; }
  std::int64_t pulses = 0;
};

// One right-hand tool with an open six-section menu, its anchor at a, the
// head behind it.
struct OpenMenu {
  OpenMenu() {
    settings.SetBool("primaryRadialMenuTouchpadMode", false);
    settings.SetBool("demoMode", false);
    core.AddVirtualDisplay();
    controller->SetRightHand(true);
    core.GetVirtualDisplay()->SetControllers(controller, nullptr);
    core.GetVRWorldTransform()->SetHeadPosition(glm::vec3(a.x, a.y - 1.0f, 1.6f));
    core.GetMultiplayerClient()->SetState(2);
    tool.rightHand = true;
    tool.SetController(controller);
    menu = tool.CreateComponent<HexaRadialMenuComponent>();
    menu->Configure(pugi::xml_node());
    for (int section : {RadialSection::UpRight, RadialSection::DownRight, RadialSection::UpLeft,
                        RadialSection::DownLeft, RadialSection::Left, RadialSection::Right}) {
      menu->SetSectionCallback(section, RadialEventKind::Hover, [this] { ++hovers; });
      menu->SetSectionCallback(section, RadialEventKind::Enter, [this] { ++enters; });
    }
    Place(a);
    menu->OnPress(controller, nullptr, VF::VR::IController::Touchpad);
    menu->Update(0.01f);
  }
  // Puts the unturned controller so that its pointer tip is at `tip`.
  void Place(const glm::vec3& tip) { controller->SetPosition(tip + glm::vec3(0.0f, 0.0f, 0.07f)); }
  static glm::vec3 At(const glm::vec3& anchor, int section) {
    const glm::vec2 d = RadialSectionPadDirection(section);
    return anchor + 0.1f * glm::vec3(d.x, 0.0f, d.y);
  }

  const glm::vec3 a{0.1f, 0.4f, 1.2f};
  const glm::vec3 tips[2] = {At(a, RadialSection::UpRight), At(a, RadialSection::Right)};
  TestSupport::SettingsScope settings;
  TestSupport::SessionCore core;
  std::shared_ptr<CountingController> controller = std::make_shared<CountingController>();
  Tool tool{&core, "RoiTool"};
  HexaRadialMenuComponent* menu = nullptr;
  std::int64_t hovers = 0;
  std::int64_t enters = 0;
};

bool Ready() {
  static const bool ready = [] {
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 16, 16) == 0) return false;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    return true;
  }();
  return ready;
}

void Frames(OpenMenu& open, int count) {
  for (int i = 0; i < count; ++i) {
    open.Place(open.tips[i & 1]);
    open.menu->Update(0.011f);
  }
}

void BM_RadialFrame(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  OpenMenu open;
  {
    const std::int64_t enters = open.enters;
    open.Place(open.tips[0]);
    open.menu->Update(0.011f);
    const int first = open.menu->currentSection;
    open.Place(open.tips[1]);
    open.menu->Update(0.011f);
    const int second = open.menu->currentSection;
    const auto& sent = open.core.GetMultiplayerClient()->GetSentItems();
    if (first != RadialSection::UpRight || second != RadialSection::Right || open.enters != enters + 2 ||
        sent.empty() || sent.back().writer != "UpdateRightRadialSelection" ||
        open.core.GetVirtualDisplay()->GetSelectedRadial(true) != RadialSection::Right) {
      state.SkipWithError("the menu did not follow the tip between two sections");
      return;
    }
  }
  for (auto _ : state) {
    Frames(open, k_calls);
    benchmark::DoNotOptimize(open.hovers);
  }
  state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_PickAlone(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  OpenMenu open;
  ObjectScene& scene = open.menu->GetSectionScene();
  if (scene.Pick(open.tips[0], 0.0f) == nullptr || scene.Pick(open.tips[1], 0.0f) == nullptr ||
      scene.Pick(open.tips[0], 0.0f) == scene.Pick(open.tips[1], 0.0f)) {
    state.SkipWithError("the widgets are not where the tips are");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < k_calls; ++i) {
      std::shared_ptr<InteractiveObject> picked = scene.Pick(open.tips[i & 1], 0.0f);
      benchmark::DoNotOptimize(picked);
    }
  }
  state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_SetSectionIconUnchanged(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  OpenMenu open;
  const VF::TexturePtr icon = TextureManager::GetInstance().GetTexture("tool_drawing.pvr", false);
  open.menu->SetSectionIcon(RadialSection::Left, icon);
  const VF::MaterialPtr material = open.menu->GetIconMaterial();
  const VF::MaterialInstancePtr instance = open.menu->GetIconInstance(RadialSection::Left);
  if (material == nullptr || instance == nullptr) {
    state.SkipWithError("the section has no icon instance");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < k_calls; ++i) open.menu->SetSectionIcon(RadialSection::Left, icon);
  }
  if (open.menu->GetIconMaterial() != material || open.menu->GetIconInstance(RadialSection::Left) != instance ||
      instance->GetTextures()[0] != icon)
    state.SkipWithError("the icon calls made a new material or instance");
  state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_TextureSwap(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or archive");
    return;
  }
  OpenMenu open;
  const VF::TexturePtr icons[2] = {TextureManager::GetInstance().GetTexture("tool_drawing.pvr", false),
                                   TextureManager::GetInstance().GetTexture("tool_counting.pvr", false)};
  open.menu->SetSectionIcon(RadialSection::Left, icons[0]);
  const VF::MaterialInstancePtr instance =
      open.menu->GetIconMaterial()->CreateInstance(RadialMenuComponentBase::k_iconMaterialName);
  instance->AddTexture(icons[0]);
  for (auto _ : state) {
    for (int i = 0; i < k_calls; ++i) instance->SetTexture(0, icons[i & 1]);
    benchmark::DoNotOptimize(instance->GetTextures()[0]);
  }
  if (instance->GetTextures().size() != 1u) state.SkipWithError("the swap grew the texture list");
  state.SetItemsProcessed(state.iterations() * k_calls);
}

// Milliseconds: the unit PrintPairRatios prints its times in.
BENCHMARK(BM_PickAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RadialFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TextureSwap)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SetSectionIconUnchanged)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RadialFrame", "BM_PickAlone"}, {"BM_SetSectionIconUnchanged", "BM_TextureSwap"}}, 26, 14);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
