// Text layout: TextPipeline::Layout over 10,000 distinct labels ("Frame
// 1234: 56 nodes checked" and the like, about 25 characters each), against a
// plain FreeType loop that looks up and loads every glyph of the same labels
// (FT_Get_Char_Index + FT_Load_Glyph with the engine's flags and size),
// measured in the same run.
//
// Cases:
//   BM_FreeTypeLoadGlyphs  the peer: what laying out would cost if every
//                          glyph were loaded again instead of cached.
//   BM_LayoutCold          every label laid out with an empty layout cache
//                          (the glyph atlas is warm: glyphs are rendered
//                          once, before timing).
//   BM_LayoutCachedCycle   the same 10,000 labels again and again: more than
//                          the layout cache holds, so the least recently
//                          used entry is always the one asked for next.
//   BM_LayoutCachedFits    as many labels as the layout cache holds, again
//                          and again: every call is a cache hit.
// After the runs the program prints labels/s of each case and the ratio of
// its time per label to the peer's.
//
// Needs an X display (run under xvfb-run -a -s "-screen 0 1280x1024x24")
// and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "benchratio.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace {

constexpr int k_labels = 10000;
constexpr int k_height = 16;
constexpr const char* k_peerName = "BM_FreeTypeLoadGlyphs";
constexpr const char* k_systemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const glm::ivec4 k_colour{255, 255, 255, 255};

const std::vector<std::string>& Labels() {
  static const std::vector<std::string> labels = [] {
    static const char* const formats[] = {"Frame %d: %d nodes checked", "Current Track: %d of %d",
                                          "Voxel (%d, %d) selected", "Brick %d/%d streamed"};
    std::vector<std::string> made;
    char text[64];
    for (int i = 0; i < k_labels; ++i) {
      std::snprintf(text, sizeof(text), formats[i % 4], 1000 + i, (i * 7919) % 997);
      made.emplace_back(text);
    }
    return made;
  }();
  return labels;
}

// The engine on the archive's faces with one 16-point style, glyphs of
// every label rendered once.
int StartEngine() {
  static int style = [] {
    if (!BenchSupport::MakeGlContext()) return -1;
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      std::fprintf(stderr, "cannot mount %s\n", VOXMIRA_DATA_VF);
      return -1;
    }
    TypefaceEntry entry;
    entry.files[0] = "fonts/DejaVuSans.ttf";
    entry.files[1] = "fonts/DejaVuSans-Bold.ttf";
    entry.files[2] = "fonts/DejaVuSans-Oblique.ttf";
    entry.files[3] = "fonts/DejaVuSans-BoldOblique.ttf";
    TextEngine& engine = TextEngine::GetInstance();
    engine.Init({entry});
    const int index = engine.AddFontStyle("Default", k_height, 0, 0);
    engine.SetDPI(72, 72);
    engine.SetScreenSize({1280, 1024});
    for (const std::string& label : Labels()) engine.GetPipeline().Layout(label, k_colour, index, 72, 72, false, false, false);
    engine.GetPipeline().ClearLayoutCache();
    return index;
  }();
  return style;
}

void BM_FreeTypeLoadGlyphs(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, k_systemFont, 0, &face) != 0) {
    state.SkipWithError("FreeType cannot open DejaVuSans.ttf");
    return;
  }
  FT_Set_Char_Size(face, 0, k_height * 64, 72, 72);
  long advance = 0;
  for (auto _ : state) {
    for (const std::string& label : Labels()) {
      for (const char c : label) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) == 0) advance += face->glyph->advance.x;
      }
    }
  }
  benchmark::DoNotOptimize(advance);
  state.SetItemsProcessed(state.iterations() * k_labels);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void LayoutLabels(benchmark::State& state, int count, bool clearFirst) {
  const int style = StartEngine();
  if (style < 0) {
    state.SkipWithError("no engine (OpenGL context or data.vf missing)");
    return;
  }
  TextPipeline& pipeline = TextEngine::GetInstance().GetPipeline();
  const std::vector<std::string>& labels = Labels();
  std::size_t glyphs = 0;
  for (auto _ : state) {
    if (clearFirst) {
      state.PauseTiming();
      pipeline.ClearLayoutCache();
      state.ResumeTiming();
    }
    for (int i = 0; i < count; ++i)
      glyphs += pipeline.Layout(labels[static_cast<std::size_t>(i)], k_colour, style, 72, 72, false, false, false).size();
  }
  benchmark::DoNotOptimize(glyphs);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["labels"] = count;
}

void BM_LayoutCold(benchmark::State& state) { LayoutLabels(state, k_labels, true); }
void BM_LayoutCachedCycle(benchmark::State& state) { LayoutLabels(state, k_labels, false); }
void BM_LayoutCachedFits(benchmark::State& state) {
  LayoutLabels(state, static_cast<int>(TextPipeline::k_maxCachedLayouts), false);
}

BENCHMARK(BM_FreeTypeLoadGlyphs)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayoutCachedCycle)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayoutCachedFits)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Labels per case, to turn each case's time per iteration into time per
// label.
const std::map<std::string, int>& LabelsPerIteration() {
  static const std::map<std::string, int> counts = {
      {"BM_FreeTypeLoadGlyphs", k_labels},
      {"BM_LayoutCold", k_labels},
      {"BM_LayoutCachedCycle", k_labels},
      {"BM_LayoutCachedFits", static_cast<int>(TextPipeline::k_maxCachedLayouts)}};
  return counts;
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName) / k_labels;
    if (peer <= 0.0) return;
    std::printf("\nlabels per second (median), time per label as a ratio of %s:\n", k_peerName);
    for (const auto& [name, count] : LabelsPerIteration()) {
      const double perLabel = MedianTime(name) / count;  // milliseconds, as every case reports
      if (perLabel <= 0.0) continue;
      std::printf("  %-24s %12.0f labels/s  ratio %.3g\n", name.c_str(), 1e3 / perLabel, perLabel / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
