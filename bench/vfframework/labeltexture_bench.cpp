// Label textures: LabelTextureFactory::GetLabelTexture of a text it has not
// seen (a new texture, cleared and drawn into) and of one it holds, against
// the bare work of a label: clearing a framebuffer of the same size and
// drawing the same text into it with the text engine, measured in the same
// run. Every case ends with glFinish so the GPU's share is counted.
//
// Cases:
//   BM_BareClearAndDraw  the peer: one framebuffer and texture made before
//                        timing, cleared and drawn into each iteration.
//   BM_NewLabel          a distinct text each iteration (the cache keeps
//                        evicting the oldest beyond 100).
//   BM_CachedLabel       the same text each iteration: a map lookup.
// After the runs the program prints the ratio of each case's time to the
// peer's.
//
// Needs an X display (run under xvfb-run -a -s "-screen 0 1280x1024x24")
// and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <GL/glew.h>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textmesh.h"

namespace {

constexpr const char* k_peerName = "BM_BareClearAndDraw";
constexpr const char* k_text = "Check Firewall (TCP)";
const glm::ivec2 k_size{280, 49};
const glm::vec4 k_textColour{255.0f, 255.0f, 255.0f, 255.0f};
const glm::vec4 k_background{0.235f, 0.0f, 0.0f, 0.1f};

// The engine on the archive's faces with the "Large" style of fonts.xml
// (24 points), its program from the archive; -1 without a context.
int StartEngine() {
  static int style = [] {
    std::string error;
    if (!BenchSupport::PrepareGlResources(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return -1;
    }
    TypefaceEntry entry;
    entry.files[0] = "fonts/DejaVuSans.ttf";
    TextEngine& engine = TextEngine::GetInstance();
    engine.Init({entry});
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    return engine.AddFontStyle("Large", 24, 0, 0);
  }();
  return style;
}

void BM_BareClearAndDraw(benchmark::State& state) {
  const int style = StartEngine();
  if (style < 0) {
    state.SkipWithError("no engine (OpenGL context or data.vf missing)");
    return;
  }
  VF::FBO target;
  target.Init(k_size.x, k_size.y, false, true, true, false);
  TextEngine& engine = TextEngine::GetInstance();
  for (auto _ : state) {
    target.Bind();
    glClearColor(k_background.x, k_background.y, k_background.z, k_background.w);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, k_size.x, k_size.y);
    engine.SetDPI(72, 72);
    engine.SetScreenSize(k_size);
    engine.BuildTextMesh(k_text, glm::ivec4(k_textColour), style, glm::vec2(k_size / 2),
                         TextMesh::k_alignCentre | TextMesh::k_alignMiddle, false);
    engine.DrawText();
    target.UnbindAll();
    glFinish();
  }
}

void Labels(benchmark::State& state, bool distinct) {
  const int style = StartEngine();
  if (style < 0) {
    state.SkipWithError("no engine (OpenGL context or data.vf missing)");
    return;
  }
  LabelTextureFactory factory;
  factory.Init();
  factory.GetLabelTexture(k_text, k_textColour, k_background, style, k_size, false);
  long counter = 0;
  for (auto _ : state) {
    // The texts differ in their last characters only: the same glyphs and
    // width as the peer's text.
    const std::string text = distinct ? k_text + std::to_string(counter++ % 1000000) : std::string(k_text);
    benchmark::DoNotOptimize(factory.GetLabelTexture(text, k_textColour, k_background, style, k_size, false));
    glFinish();
  }
}

void BM_NewLabel(benchmark::State& state) { Labels(state, true); }
void BM_CachedLabel(benchmark::State& state) { Labels(state, false); }

BENCHMARK(BM_BareClearAndDraw)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_NewLabel)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CachedLabel)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    if (peer <= 0.0) return;
    std::printf("\ntime per label (median) as a ratio of %s:\n", k_peerName);
    for (const char* name : {"BM_NewLabel", "BM_CachedLabel"}) {
      const double time = MedianTime(name);
      if (time > 0.0) std::printf("  %-16s ratio %.3g\n", name, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
