// What laying out a 100 kB script on the teleprompter costs beside the text
// engine's own work on the same text, in the same run on a Core over data.vf:
// - BM_TeleprompterRebuild: Teleprompter::Rebuild (wrap at 580 pixels and
//   measure at 144 dpi, the label and scroll window set, the target resized).
// - BM_WrapAndMeasure, its peer: TextEngine::GetWordWrappedString and
//   MeasureText of the same text alone at the same dpi and style.
// Prints the median times and the ratio.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vrwidgets/teleprompter.h"

namespace {

constexpr const char* k_peer = "BM_WrapAndMeasure";

struct Setup {
  bool ready = false;
  std::string error;
  std::unique_ptr<Core> core;
  std::string script;
};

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
  if (s.core->GetTeleprompter() == nullptr || s.core->GetTeleprompter()->GetDocument() == nullptr) {
    s.error = "the Core has no teleprompter panel";
    return false;
  }
  for (int i = 0; s.script.size() < 100000; ++i)
    s.script += "Sentence " + std::to_string(i) + " of the presenter's script, read while the volume turns. ";
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_TeleprompterRebuild(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) s.core->GetTeleprompter()->Rebuild(s.script);
}

void BM_WrapAndMeasure(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("Regular");
  for (auto _ : state) {
    const glm::ivec2 dpi = engine.GetDPI();
    engine.SetDPI(Teleprompter::k_dpi, Teleprompter::k_dpi);
    const std::string wrapped = engine.GetWordWrappedString(s.script, Teleprompter::k_wrapWidth, style);
    float extent = 0.0f;
    benchmark::DoNotOptimize(engine.MeasureText(wrapped, glm::ivec4(255), style, &extent));
    engine.SetDPI(dpi.x, dpi.y);
  }
}

BENCHMARK(BM_WrapAndMeasure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeleprompterRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_TeleprompterRebuild", k_peer}}, 20, 22); }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  GetSetup().core.reset();
  TaskManager::GetInstance()->WaitForAll();
  return result;
}
