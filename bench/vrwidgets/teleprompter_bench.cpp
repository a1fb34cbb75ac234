// The teleprompter's layout of a 100 kB script beside its peer in the same
// run: Teleprompter::Rebuild (wrap at 580 pixels at 144 dpi, measure, put the
// text on the panel's label and size the panel) against
// TextEngine::GetWordWrappedString and TextEngine::MeasureText of the same
// text alone. The text engine's layout cache is emptied before each run of
// either, so both lay the script out as a first showing does. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <string>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "support/benchfullcore.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textpipeline.h"
#include "vrwidgets/teleprompter.h"

namespace {

struct Setup : BenchSupport::FullCore {
  std::string script;
};

// A presenter's script of 100 kB: sentences of varied words and numbers, so
// that lines repeat as seldom as in a real talk.
std::string Script() {
  const char* const words[] = {"the",      "hippocampus", "shows", "dendritic", "spines", "along",
                               "each",     "axon",        "where", "synapses",  "meet",   "cortical",
                               "neurons.", "Here",        "we",    "trace",     "them",   "through"};
  std::string text;
  unsigned state = 12345u;
  for (int i = 0; text.size() < 100000u; ++i) {
    state = state * 1103515245u + 12345u;
    text += words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
    if (i % 11 == 0) text += " " + std::to_string(state % 1000u);
    text += ' ';
  }
  return text;
}

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    BenchSupport::StartFullCore(s, VOXMIRA_DATA_VF, 64, 64);
    if (!s.error.empty()) return s;
    if (s.core->GetTeleprompter() == nullptr) s.error = "the core has no teleprompter";
    s.script = Script();
    return s;
  }();
  return setup;
}

void EmptyLayoutCache(benchmark::State& state) {
  state.PauseTiming();
  TextEngine::GetInstance().GetPipeline().ClearLayoutCache();
  state.ResumeTiming();
}

void BM_TeleprompterRebuild(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  Teleprompter* prompter = s.core->GetTeleprompter();
  for (auto _ : state) {
    EmptyLayoutCache(state);
    prompter->Rebuild(s.script);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.script.size()));
}

void BM_WrapAndMeasurePeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(Teleprompter::k_dpi, Teleprompter::k_dpi);
  const int style = engine.GetFontStyle("Regular");
  for (auto _ : state) {
    EmptyLayoutCache(state);
    const std::string wrapped = engine.GetWordWrappedString(s.script, Teleprompter::k_wrapWidth, style);
    float descent = 0.0f;
    benchmark::DoNotOptimize(engine.MeasureText(wrapped, glm::ivec4(255), style, &descent));
    benchmark::DoNotOptimize(descent);
  }
  engine.SetDPI(dpi.x, dpi.y);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.script.size()));
}

BENCHMARK(BM_TeleprompterRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WrapAndMeasurePeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_TeleprompterRebuild", "BM_WrapAndMeasurePeer"}}, 22, 21); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
