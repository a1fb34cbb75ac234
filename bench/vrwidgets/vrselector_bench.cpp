// Two pairs, each beside a peer measured in the same run, on a full Core:
// - the anaglyph view switched on and off through the selector,
//   TrySetState(4) and TrySetState(0) (the audio devices applied, the menu
//   closed, the camera reset, the drone and foveation set, the swap
//   interval recorded), against constructing and initialising an AnaglyphVR
//   and a NullVR directly;
// - one frame of the desktop panel in state 0 with a project's title,
//   Update and Draw, against laying out and drawing the same screen loaded
//   directly plus the text engine's mesh of the same title.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "support/benchgltarget.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/vrselectortitle.h"

namespace {

struct Setup {
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<Core> core;
  ProjectIO::Project file;
  std::string error;
};

constexpr int k_side = 256;
const VF::ScreenBufferSizes k_sizes{k_side, k_side, k_side, k_side};

// The swap interval belongs to a window this bench does not have.
void NoSwapInterval(int /*interval*/) {}

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    s.dir = std::make_unique<TestSupport::TempDir>();
    setenv("VOXMIRA_HOME_ROOT", (s.dir->Path() / "home").c_str(), 1);
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 256, 256) == 0) {
      s.error = "no context or no data.vf";
      return s;
    }
    BenchSupport::StdoutSilenced quiet;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    s.core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    VRSelector::SetSwapIntervalHook(&NoSwapInterval);
    VRSelector* selector = s.core->GetVRSelector();
    selector->Init(s.core->GetEventManager(), s.core->GetMenuStateMachine(), nullptr);
    selector->Update(k_sizes, glm::vec2(1.0f), 0.0f);
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    // A project with a name and a citation for the title block.
    s.file = VoxelProjectTesting::FramesProject(s.dir->Path(), 1);
    auto* project = new VoxelProject(s.core.get());
    VoxelProjectTestAccess(*project).OpenWithStandIns(s.file);
    project->SetProjectName("Hippocampus CA1");
    s.core->SetProject(project);
    return s;
  }();
  return setup;
}

void BM_SelectorAnaglyphOnAndOff(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  VRSelector* selector = s.core->GetVRSelector();
  for (auto _ : state) {
    selector->TrySetState(4);
    selector->TrySetState(0);
    glFinish();
  }
  if (selector->GetCurrentState() != 0) state.SkipWithError("the selector did not end in state 0");
}

void BM_DevicesConstructedDirectlyPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::shared_ptr<VF::VR::IDevice> device;
  for (auto _ : state) {
    device.reset();
    device = std::make_shared<AnaglyphVR>(s.core.get());
    device->Init(0, 0);
    device.reset();
    device = std::make_shared<NullVR>();
    device->Init(0, 0);
    glFinish();
  }
}

// The overlay pass's state, as the application sets it for the monitor.
void OverlayPass() {
  glViewport(0, 0, k_side, k_side);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TextEngine::GetInstance().SetScreenSize({k_side, k_side});
  TextEngine::GetInstance().SetDPI(72, 72);
}

void BM_SelectorPanelFrameWithTitle(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  VRSelector* selector = s.core->GetVRSelector();
  if (!selector->TrySetState(0)) state.SkipWithError("the selector is not in state 0");
  OverlayPass();
  for (auto _ : state) {
    selector->Update(k_sizes, glm::vec2(1.0f), 0.0f);
    selector->Draw();
    glFinish();
  }
}

void BM_ScreenLaidOutAndDrawnDirectlyPeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::unique_ptr<VF::GUI::Element> screen = GUILoader::GetInstance().LoadDOC(VRSelector::k_panelDocument);
  if (screen == nullptr) {
    state.SkipWithError("the screen did not load");
    return;
  }
  TextEngine& engine = TextEngine::GetInstance();
  const std::string title = VRSelectorTitle::Text("Hippocampus CA1", "");
  const int style = engine.GetFontStyle(VRSelectorTitle::StyleName(k_side * k_side));
  VF::GUI::LayoutInfo info;
  info.halfHeight = 1.0f;
  info.aspect = 1.0f;
  info.widthPixels = info.heightPixels = k_side;
  info.pointsPerPixelX = info.pointsPerPixelY = 1.0f;
  glm::mat4 projection(1.0f);
  OverlayPass();
  for (auto _ : state) {
    screen->Update(info, 0.0f, true);
    glEnable(GL_FRAMEBUFFER_SRGB);
    screen->Draw(projection, true);
    const glm::ivec2 size = engine.MeasureText(title, glm::ivec4(255), style);
    engine.BuildTextMesh(title, glm::ivec4(255, 255, 255, 200), style,
                         glm::vec2(k_side * 0.05f, k_side * 0.975f - static_cast<float>(size.y)), 0, true);
    engine.BindGlyphAtlas();
    glFinish();
  }
}

BENCHMARK(BM_SelectorPanelFrameWithTitle)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ScreenLaidOutAndDrawnDirectlyPeer)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SelectorAnaglyphOnAndOff)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DevicesConstructedDirectlyPeer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_SelectorAnaglyphOnAndOff", "BM_DevicesConstructedDirectlyPeer"},
                     {"BM_SelectorPanelFrameWithTitle", "BM_ScreenLaidOutAndDrawnDirectlyPeer"}},
                    30, 36);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
