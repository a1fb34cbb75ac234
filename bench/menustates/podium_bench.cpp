// What the seek preview costs a frame, in the same run on a Core over
// data.vf with the podium loaded and a narration paused (59.5 s, a 320 x 225
// seek picture):
// - BM_FrameWithPreview: the machine's frame update while a pointer hovers
//   the seek bar: the picture uploaded, the time's label looked up, the
//   preview rendered into its target and queued on the geometry renderer.
// - BM_FrameWithoutPreview, its peer: the same frame once the hover ended.
// Each iteration ends with glFinish, so that the GPU's share is counted,
// and clears the geometry renderer untimed. Before timing, the hovered
// frame must queue the preview's three corners and the other none. Prints
// the median times and the ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "narration/narrationplayer.h"
#include "support/dataarchive.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

constexpr const char* k_peer = "BM_FrameWithoutPreview";
constexpr std::uint64_t k_podiumLayer = 2048;

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  MenuStateMachine* machine = nullptr;
};

void Hover(Setup& s, bool entered) {
  VF::BasicEvents::GUIHover event;
  event.text = "viewer_podium_seek";
  event.pointer = 0;
  event.entered = entered;
  event.value = 0.6f;
  s.core->GetEventManager()->Emit(event, k_podiumLayer);
}

Raster Picture() {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(320, 225, 1));
  for (int y = 0; y < 225; ++y) {
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < 320 * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 3 + y);
  }
  return picture;
}

// One frame's update, drawn through, and how many corners it queued.
std::size_t Frame(Setup& s) {
  s.machine->OnTick(0.0f);
  glFinish();
  return s.core->GetGeometryRenderer()->GetPlanes().size();
}

bool Prepare(Setup& s) {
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
  s.core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  s.machine = s.core->GetMenuStateMachine();
  if (s.machine == nullptr || s.core->GetGeometryRenderer() == nullptr || s.core->GetNarrationPlayer() == nullptr) {
    s.error = "the Core has no menu machine, geometry renderer or narration player";
    return false;
  }
  s.machine->PushState<RootMenuState>();
  s.machine->ReloadToolbar(s.core->GetEventManager());
  NarrationPlayer* narration = s.core->GetNarrationPlayer();
  narration->Play("tour");
  narration->PausePlaying();
  NarrationPlayerProbe::SetPlayingNarrationDuration(narration, 59.5f);
  NarrationPlayerProbe::SetSeekThumbnail(narration, Picture());
  s.machine->ReloadViewerPodium();
  Hover(s, true);
  s.core->GetGeometryRenderer()->Clear(false);
  if (Frame(s) != 3) {
    s.error = "the hovered frame queued no preview";
    return false;
  }
  Hover(s, false);
  s.core->GetGeometryRenderer()->Clear(false);
  if (Frame(s) != 0) {
    s.error = "the frame after the hover still queued a preview";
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

void RunFrames(benchmark::State& state, bool hovered) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  Hover(s, hovered);
  for (auto _ : state) {
    state.PauseTiming();
    s.core->GetGeometryRenderer()->Clear(false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Frame(s));
  }
  Hover(s, false);
}

void BM_FrameWithPreview(benchmark::State& state) { RunFrames(state, true); }
void BM_FrameWithoutPreview(benchmark::State& state) { RunFrames(state, false); }

BENCHMARK(BM_FrameWithoutPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_FrameWithPreview", k_peer}}, 20, 22); }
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
