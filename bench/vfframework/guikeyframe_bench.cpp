// The value widgets at work. A key-frame-like screen (a 600 s timeline in a
// scroll window, a zoom slider, a double slider, a multi slider with 16
// handles and a 256-bin histogram), loaded with GUILoader::LoadDOC, laid out
// with Update(info, dt, true) and drawn with Draw(viewProjection, true) each
// frame (BM_KeyFrameUpdateDraw), against the bare quad loop over as many
// quads as the screen's drawn elements (BM_KeyFrameBareQuads). Then the
// timeline's tick rebuild at zoom 1, 10 and 100 (BM_TickRebuild/zoom: one
// forced rebuild per iteration) against cloning one tick as often as the
// rebuild makes ticks (BM_CloneTicks/zoom). Prints the medians, their ratios
// against the peers, the draw calls per frame and the ticks per rebuild.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "support/benchbarequads.h"
#include "support/benchgltarget.h"
#include "support/benchguiscreen.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfgui/vfguitimeline.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

constexpr int k_width = 512;
constexpr int k_height = 256;
constexpr float k_frameSeconds = 1.0f / 60.0f;
constexpr int k_keyHandles = 16;
constexpr int k_bins = 256;
// The same 600 s as the seconds attribute in the screen's XML; k_timelineWidthPt likewise repeats
// its width.pt. Change each pair together, or the tick cases measure another timeline than the one
// on the screen.
constexpr std::int32_t k_durationMs = 600000;
constexpr float k_timelineWidthPt = 1000.0f;

using VF::GUI::Element;

// The names are part of the contract with GetSetup, which looks up "keys", "histogram" and
// "zoom_handle" and fails without them. The multi slider has no handles and the histogram no bins
// in the XML; GetSetup adds both before the first frame.
std::string KeyFrameScreen() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<screen><body name="root" class="Static">
  <proxy shader="guiPanel" color="20,22,28,255"/>
  <element name="window" class="ScrollWindow">
    <proxy shader="guiScrollWindow" color="30,34,40,255"/>
    <position left.rel="2" width.rel="96" top.rel="2" height.rel="20"/>
    <element name="timeline" class="Timeline" seconds="600">
      <proxy shader="guiPanel" color="60,66,80,255"/>
      <position left.abs="0" width.pt="1000" top.rel="0" height.rel="100"/>
    </element>
  </element>
  <element name="zoom" class="Slider" min="1" max="100">
    <proxy shader="guiSlider" color="40,40,40,255"/>
    <position left.rel="2" width.rel="45" top.rel="25" height.rel="6"/>
    <element name="zoom_handle" class="Static">
      <proxy shader="guiPanel" color="200,204,212,255"/>
      <position left.abs="0" width.abs="0.04" top.abs="0" bottom.abs="0"/>
    </element>
  </element>
  <element name="range" class="DoubleSlider" min="0" max="600">
    <proxy shader="guiDoubleSlider" color="40,40,40,255"/>
    <position left.rel="52" width.rel="45" top.rel="25" height.rel="6"/>
    <element name="range_lower" class="Static">
      <proxy shader="guiPanel" color="200,204,212,255"/>
      <position left.abs="0" width.abs="0.04" top.abs="0" bottom.abs="0"/>
    </element>
    <element name="range_upper" class="Static">
      <proxy shader="guiPanel" color="200,204,212,255"/>
      <position left.abs="0" width.abs="0.04" top.abs="0" bottom.abs="0"/>
    </element>
  </element>
  <element name="keys" class="MultiSlider" min="0" max="600">
    <proxy shader="guiPanel" color="46,52,64,255"/>
    <position left.rel="2" width.rel="96" top.rel="35" height.rel="6"/>
  </element>
  <element name="histogram" class="Histogram">
    <proxy shader="guiHistogram" color="255,255,255,255"/>
    <position left.rel="2" width.rel="96" top.rel="45" height.rel="50"/>
  </element>
</body></screen>
)";
}

struct Setup {
  bool ready = false;
  // The initial text is what a case reports when the GL target could not be made; the later
  // failures in GetSetup overwrite it.
  std::string error = "no OpenGL context or data.vf";
  BenchSupport::GuiScreenFile file;
  std::unique_ptr<Element> root;
  VF::GUI::LayoutInfo info;
  glm::mat4 viewProjection{1.0f};
  BenchSupport::BareQuads bare;
  int drawnElements = 0;
};

// Layout runs before drawing because Draw uses the transforms that Update leaves in the elements.
// glFinish waits for the GPU, so a frame's work is counted in its own iteration.
void DrawScreen(Setup& s) {
  glClear(GL_COLOR_BUFFER_BIT);
  s.root->Update(s.info, k_frameSeconds, true);
  s.root->Draw(s.viewProjection, true);
  glFinish();
}

// The screen's drawn elements: visible, not culled, with a quad and a
// material (a hidden parent hides its children).
void CollectQuads(Setup& s) {
  // A std::function, because the lambda has to call itself through the captured name.
  std::function<void(Element*)> visit = [&](Element* element) {
    // Returning before the loop over the children drops the whole subtree of a hidden element. A
    // clipped element below is only left out itself; its children are still visited and judged by
    // their own clip test.
    if (!element->m_visible) return;
    const VF::RenderProxy& proxy = element->GetProxy();
    if (!element->OutsideClip() && proxy.GetMesh() && proxy.GetMaterial()) {
      s.bare.transforms.push_back(element->m_transform);
      s.bare.colours.push_back(proxy.GetColor());
    }
    for (const std::unique_ptr<Element>& child : element->m_children) visit(child.get());
  };
  visit(s.root.get());
  s.drawnElements = static_cast<int>(s.bare.transforms.size());
}

// Builds the screen on the first call and returns the same object afterwards. A failure is kept
// too: ready stays false, nothing is tried again, and each case has to check it and skip with the
// stored error.
Setup& GetSetup() {
  static Setup setup;
  static const bool made = [] {
    Setup& s = setup;
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_width, k_height) == 0) return false;
    BenchSupport::WriteGuiXml(s.file, KeyFrameScreen(), "bench_keyframe_screen.xml");
    s.root = GUILoader::GetInstance().LoadDOC(s.file.fileName);
    // The peer draws all its quads with this one program, also where the screen uses a slider,
    // scroll window or histogram shader. It matches the screen in the number and place of quads,
    // not in the picture, so the pictures are not compared.
    s.bare.panel = ShaderManager::GetInstance().GetShader("guiPanel.fs", "guiPanel.vs", "");
    if (!s.root || s.bare.panel->GetProgram() == VF::Shader::k_noProgram) {
      s.error = "the key-frame screen or the guiPanel program did not load";
      return false;
    }
    // The cast gives null both for a missing element and for one of another class, so the one test
    // below covers both.
    auto* keys = dynamic_cast<VF::GUI::MultiSlider*>(s.root->FindChild("keys"));
    auto* histogram = dynamic_cast<VF::GUI::Histogram*>(s.root->FindChild("histogram"));
    Element* handle = s.root->FindChild("zoom_handle");
    if (keys == nullptr || histogram == nullptr || handle == nullptr) {
      s.error = "the key-frame screen lacks its multi slider, histogram or handle";
      return false;
    }
    // Puts each handle at the middle of one of 16 equal parts of the 0 to 600 range, 37.5 apart: k
    // = 0 gives 18.75 and k = 15 gives 581.25, so none sits on an end.
    for (int k = 0; k < k_keyHandles; ++k) keys->AddHandle(handle->Clone(), 600.0f * (k + 0.5f) / k_keyHandles);
    std::vector<glm::vec4> bins(k_bins);
    for (int b = 0; b < k_bins; ++b) {
      // Two bell curves around bin 96, the second half as high and twice as wide, over two
      // constant channels. Bin 96 has x = 0 and gives 1 and 0.5; bin 128 has x = 1 and gives about
      // 0.37 and 0.39.
      const float x = (b - 96.0f) / 32.0f;
      bins[static_cast<std::size_t>(b)] = glm::vec4(std::exp(-x * x), 0.5f * std::exp(-x * x / 4.0f), 0.2f, 0.1f);
    }
    histogram->SetBins(bins);

    s.info.halfHeight = 1.0f;
    s.info.aspect = static_cast<float>(k_width) / static_cast<float>(k_height);
    s.info.widthPixels = k_width;
    s.info.heightPixels = k_height;
    // At 0.75 points per pixel the 1000 pt timeline is about 1333 pixels long, against a target of
    // 512, so part of it lies outside the scroll window.
    s.info.pointsPerPixelX = 0.75f;
    s.info.pointsPerPixelY = 0.75f;
    // The aspect is 2, so the view spans -2 to 2 by -1 to 1, and one unit is 128 pixels in both
    // directions.
    const float halfWidth = s.info.halfHeight * s.info.aspect;
    s.viewProjection = glm::ortho(-halfWidth, halfWidth, -s.info.halfHeight, s.info.halfHeight, -1.0f, 1.0f);
    s.bare.viewProjection = s.viewProjection;
    s.bare.quad = s.root->GetProxy().GetMesh();

    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Frames have to come before CollectQuads, which copies the transforms and clip results that
    // Update produced. A later change to the layout would not reach the peer's copy.
    DrawScreen(s);
    DrawScreen(s);
    CollectQuads(s);
    // Drawn once here so that the error check below covers the peer's GL calls as well as the
    // screen's.
    BenchSupport::DrawBareQuads(s.bare);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      s.error = "GL error " + std::to_string(error) + " while drawing the first frames";
      return false;
    }
    s.ready = true;
    return true;
  }();
  // Only the initialisation of made matters, since it runs the lambda once; the cast keeps the
  // compiler from warning about an unused variable.
  static_cast<void>(made);
  return setup;
}

void BM_KeyFrameUpdateDraw(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  RenderStats& stats = RenderStats::GetInstance();
  // Closes the frame that setup or an earlier case left open, so its draw calls are not added to
  // the first timed frame.
  stats.EndFrame(0.0f);
  for (auto _ : state) {
    DrawScreen(s);
    stats.EndFrame(0.0f);
  }
  // Read after the loop, so this is the count of the last closed frame, not a sum over the
  // iterations.
  state.counters["draw_calls_per_frame"] = stats.GetDrawCalls();
  state.counters["drawn_elements"] = s.drawnElements;
}

void BM_KeyFrameBareQuads(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) BenchSupport::DrawBareQuads(s.bare);
}

// A timeline of 600 s over 1000 pt at the given zoom, ticks built.
std::unique_ptr<VF::GUI::Timeline> MakeTimeline(float zoom) {
  // This timeline has no parent and gets no layout pass here, so its width is passed directly with
  // SetWidthValue, besides the layout value of the same size.
  auto timeline = std::make_unique<VF::GUI::Timeline>();
  timeline->Init("bench", nullptr);
  timeline->AddLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Pt, k_timelineWidthPt);
  timeline->SetDuration(k_durationMs);
  timeline->SetWidthValue(k_timelineWidthPt);
  timeline->SetZoom(zoom);
  return timeline;
}

int TickCount(const Element& timeline) {
  int ticks = 0;
  // Adds 1 for each direct child whose name contains "tickMark"; other children of the timeline do
  // not count.
  for (const auto& child : timeline.m_children) ticks += child->GetName().find("tickMark") != std::string::npos;
  return ticks;
}

void BM_TickRebuild(benchmark::State& state) {
  // The screen itself is not used here. The call makes sure that the GL target and the archive
  // exist before a timeline is built.
  if (!GetSetup().ready) return state.SkipWithError(GetSetup().error.c_str());
  std::unique_ptr<VF::GUI::Timeline> timeline = MakeTimeline(static_cast<float>(state.range(0)));
  // A changed duration forces the rebuild; one extra millisecond keeps the
  // whole seconds, so every rebuild makes the same ticks.
  bool odd = false;
  // The flag flips before its use, so the first iteration sets 600001 ms against the 600000 from
  // MakeTimeline and already counts as a change; after that the two values alternate.
  for (auto _ : state) {
    odd = !odd;
    timeline->SetDuration(k_durationMs + (odd ? 1 : 0));
  }
  state.counters["ticks"] = TickCount(*timeline);
}

void BM_CloneTicks(benchmark::State& state) {
  if (!GetSetup().ready) return state.SkipWithError(GetSetup().error.c_str());
  std::unique_ptr<VF::GUI::Timeline> timeline = MakeTimeline(static_cast<float>(state.range(0)));
  const int ticks = TickCount(*timeline);
  const Element* tick = nullptr;
  for (const auto& child : timeline->m_children) {
    // The last tick found becomes the template. The timeline still owns it, and since nothing
    // rebuilds the timeline in this case, the pointer stays valid through the loop.
    if (child->GetName().find("tickMark") != std::string::npos) tick = child.get();
  }
  if (tick == nullptr) return state.SkipWithError("the timeline made no ticks");
  std::vector<std::unique_ptr<Element>> clones;
  // Reserved up front so that growing the vector is not timed.
  clones.reserve(static_cast<std::size_t>(ticks));
  for (auto _ : state) {
    // From the second iteration on, this destroys the previous clones inside the timing, so the
    // peer pays for removing as many ticks as it makes.
    clones.clear();
    for (int t = 0; t < ticks; ++t) clones.push_back(tick->Clone());
    benchmark::DoNotOptimize(clones.data());
  }
  state.counters["ticks"] = ticks;
}

// PrintRatios prints the medians without converting them, so these units must agree with its "ms"
// and "us" texts. The Arg values become the "/1", "/10" and "/100" in the case names it looks up.
BENCHMARK(BM_KeyFrameBareQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyFrameUpdateDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneTicks)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickRebuild)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The base class keeps the times; this adds the counters under keys such as
  // "BM_TickRebuild/10/ticks", where a later run of the same case overwrites an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    RealTimeReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Other aggregates must be kept out: the standard deviation of a constant tick count is 0
      // and would replace the real count. The median is let in because it may arrive without the
      // single runs.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      for (const char* counter : {"draw_calls_per_frame", "drawn_elements", "ticks"}) {
        const auto found = run.counters.find(counter);
        if (found != run.counters.end()) m_counters[CaseName(run) + "/" + counter] = found->second.value;
      }
    }
  }
  void PrintRatios() const {
    const double bare = MedianTime("BM_KeyFrameBareQuads");
    const double frame = MedianTime("BM_KeyFrameUpdateDraw");
    if (bare > 0.0 && frame > 0.0) {
      std::printf("\nkey-frame screen (%dx%d), median frame: BM_KeyFrameUpdateDraw %.3f ms, BM_KeyFrameBareQuads "
                  "%.3f ms, ratio %.3g; %.0f draw calls per frame for %.0f drawn elements\n",
                  k_width, k_height, frame, bare, frame / bare, Counter("BM_KeyFrameUpdateDraw/draw_calls_per_frame"),
                  Counter("BM_KeyFrameUpdateDraw/drawn_elements"));
    }
    // The same zooms as the Arg values at registration; one that was not run has no median and is
    // passed over.
    for (int zoom : {1, 10, 100}) {
      const std::string arg = "/" + std::to_string(zoom);
      const double rebuild = MedianTime("BM_TickRebuild" + arg);
      const double clone = MedianTime("BM_CloneTicks" + arg);
      if (rebuild <= 0.0 || clone <= 0.0) continue;
      // The medians are in microseconds, so 1e6 / rebuild is a rate per second: 250 us gives 4000
      // rebuilds/s.
      std::printf("zoom %3d: %4.0f ticks, rebuild %.1f us (%.0f rebuilds/s), cloning as many ticks %.1f us, "
                  "ratio %.3g\n",
                  zoom, Counter("BM_TickRebuild" + arg + "/ticks"), rebuild, 1e6 / rebuild, clone, rebuild / clone);
    }
  }

 private:
  // Gives 0 for a counter that was never reported. It uses find because operator[] would insert
  // the key and cannot be called on a const map.
  double Counter(const std::string& key) const {
    const auto found = m_counters.find(key);
    return found == m_counters.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> m_counters;
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
