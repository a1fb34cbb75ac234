// A frame of a GUI screen: the 500-element flat-panel screen under its root,
// loaded with GUILoader::LoadDOC, laid out with Update(info, dt, true) and
// drawn with Draw(viewProjection, true) (BM_GuiUpdateDraw), and drawn alone
// from a kept layout (BM_GuiDraw), against its peer measured in the same
// run: a bare loop over the same rectangles with the same program and quad,
// one glUniformMatrix3fv (the element's 2D transform), one colour uniform
// and one glDrawElements each (BM_BareQuadLoop). Every frame clears the
// target and ends with glFinish. Before timing, one frame of each must give
// the same picture, so the peer draws what the screen draws. Prints the
// median frame times, their ratio against the peer, and the draw calls per
// frame and per visible element that RenderStats counted for the screen.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "support/benchbarequads.h"
#include "support/benchgltarget.h"
#include "support/benchguiscreen.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_width = 256;
constexpr int k_height = 256;
constexpr float k_frameSeconds = 1.0f / 60.0f;
constexpr const char* k_fileName = "bench_flat_screen.xml";
constexpr const char* k_peerName = "BM_BareQuadLoop";

using VF::GUI::Element;

struct Setup {
  bool ready = false;
  std::string error = "no OpenGL context or data.vf";
  BenchSupport::GuiScreenFile file;
  std::unique_ptr<Element> root;
  VF::GUI::LayoutInfo info;
  glm::mat4 viewProjection{1.0f};
  VF::Shader* panel = nullptr;
  // What the peer draws, in the screen's drawing order (pre-order).
  BenchSupport::BareQuads bare;
  int visibleElements = 0;
};

void ForEachPreOrder(Element* element, const std::function<void(Element*)>& function) {
  function(element);
  for (const std::unique_ptr<Element>& child : element->m_children) ForEachPreOrder(child.get(), function);
}

std::vector<std::uint8_t> ReadTarget() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4);
  glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// One frame of the screen as the application would draw it.
void DrawScreen(Setup& s, bool update) {
  glClear(GL_COLOR_BUFFER_BIT);
  if (update) s.root->Update(s.info, k_frameSeconds, true);
  s.root->Draw(s.viewProjection, true);
  glFinish();
}

// Collects what the peer draws from the laid-out tree; false with the
// reason in s.error when an element would not draw one flat panel quad.
bool CollectQuads(Setup& s) {
  bool ok = true;
  ForEachPreOrder(s.root.get(), [&](Element* element) {
    if (!ok) return;
    const VF::RenderProxy& proxy = element->GetProxy();
    if (!element->m_visible || !proxy.GetMesh() || !proxy.GetMaterial() ||
        proxy.GetMaterial()->GetShader() != s.panel || proxy.GetRadius() != 0.0f) {
      s.error = "element \"" + element->GetName() + "\" is not a visible flat guiPanel quad";
      ok = false;
      return;
    }
    s.bare.transforms.push_back(element->m_transform);
    s.bare.colours.push_back(proxy.GetColor());
  });
  s.visibleElements = static_cast<int>(s.bare.transforms.size());
  if (ok && s.visibleElements != BenchSupport::k_guiElementsUnderRoot + 1) {
    s.error = "the screen has " + std::to_string(s.visibleElements) + " elements, not " +
              std::to_string(BenchSupport::k_guiElementsUnderRoot + 1);
    ok = false;
  }
  return ok;
}

// Why the picture cannot be the whole screen (null when it can be): the
// root covers the target, so no pixel keeps the clear colour, and each of
// the four levels has a colour of its own.
const char* NotTheScreen(const std::vector<std::uint8_t>& pixels) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0) return "the screen left pixels uncovered";
    colours.insert(static_cast<std::uint32_t>(pixels[i]) << 16 | static_cast<std::uint32_t>(pixels[i + 1]) << 8 |
                   pixels[i + 2]);
  }
  return colours.size() < 4 ? "the screen's picture lacks one of its four levels" : nullptr;
}

// Pixels where the two pictures differ by more than one step in a channel.
int CountDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int differences = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(a[i + c] - b[i + c]) > 1) {
        ++differences;
        break;
      }
    }
  }
  return differences;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = [] {
    Setup& s = setup;
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_width, k_height) == 0) return false;
    BenchSupport::WriteGuiScreen(s.file, BenchSupport::GuiScreenKind::FlatPanels, k_fileName);
    s.root = GUILoader::GetInstance().LoadDOC(k_fileName);
    s.panel = ShaderManager::GetInstance().GetShader("guiPanel.fs", "guiPanel.vs", "");
    if (!s.root || s.panel->GetProgram() == VF::Shader::k_noProgram) {
      s.error = "the screen or the guiPanel program did not load";
      return false;
    }
    s.bare.panel = s.panel;
    s.bare.quad = s.root->GetProxy().GetMesh();

    s.info.halfHeight = 1.0f;
    s.info.aspect = static_cast<float>(k_width) / static_cast<float>(k_height);
    s.info.widthPixels = k_width;
    s.info.heightPixels = k_height;
    s.info.pointsPerPixelX = 0.75f;  // 96 DPI
    s.info.pointsPerPixelY = 0.75f;
    const float halfWidth = s.info.halfHeight * s.info.aspect;
    s.viewProjection = glm::ortho(-halfWidth, halfWidth, -s.info.halfHeight, s.info.halfHeight, -1.0f, 1.0f);
    s.bare.viewProjection = s.viewProjection;

    // A GUI pass: blended, no depth; both loops draw under this state.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    // The first frame uploads the quads and fixes the transforms.
    DrawScreen(s, true);
    if (!CollectQuads(s)) return false;
    DrawScreen(s, true);
    const std::vector<std::uint8_t> screen = ReadTarget();
    BenchSupport::DrawBareQuads(s.bare);
    const std::vector<std::uint8_t> bare = ReadTarget();
    if (glGetError() != GL_NO_ERROR) {
      s.error = "a GL error while drawing the first frames";
      return false;
    }
    if (const char* why = NotTheScreen(screen)) {
      s.error = why;
      return false;
    }
    if (const int differences = CountDifferences(screen, bare); differences != 0) {
      s.error = "the bare loop's picture differs from the screen's at " + std::to_string(differences) + " pixels";
      return false;
    }
    s.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return setup;
}

// Frames of the screen, with its layout each frame or from the kept one,
// and the draw calls RenderStats counted in the last.
void TimeScreenFrames(benchmark::State& state, bool update) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.0f);
  for (auto _ : state) {
    DrawScreen(s, update);
    stats.EndFrame(0.0f);
  }
  const int drawCalls = stats.GetDrawCalls();
  state.counters["draw_calls_per_frame"] = drawCalls;
  state.counters["draw_calls_per_visible_element"] = static_cast<double>(drawCalls) / s.visibleElements;
  state.SetItemsProcessed(state.iterations() * s.visibleElements);
}

void BM_GuiUpdateDraw(benchmark::State& state) { TimeScreenFrames(state, /*update=*/true); }

void BM_GuiDraw(benchmark::State& state) { TimeScreenFrames(state, /*update=*/false); }

void BM_BareQuadLoop(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) BenchSupport::DrawBareQuads(s.bare);
  state.SetItemsProcessed(state.iterations() * s.visibleElements);
}

BENCHMARK(BM_BareQuadLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiUpdateDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiDraw)->Unit(benchmark::kMillisecond);

// Medians of the real times of the repetitions (milliseconds per frame),
// and the draw calls of the screen's last frame.
class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RealTimeReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Only the aggregates arrive under --benchmark_report_aggregates_only.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      const auto calls = run.counters.find("draw_calls_per_frame");
      const auto perElement = run.counters.find("draw_calls_per_visible_element");
      if (calls == run.counters.end() || perElement == run.counters.end()) continue;
      m_drawCalls = calls->second.value;
      m_perElement = perElement->second.value;
    }
  }
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    if (peer <= 0.0) return;
    std::printf("\nmedian frame time of the %d-element flat screen (%dx%d), ratio against %s:\n",
                BenchSupport::k_guiElementsUnderRoot + 1, k_width, k_height, k_peerName);
    for (const char* name : {k_peerName, "BM_GuiUpdateDraw", "BM_GuiDraw"}) {
      const double time = MedianTime(name);  // milliseconds
      if (time <= 0.0) continue;
      std::printf("  %-17s %9.3f ms  ratio %.3g\n", name, time, time / peer);
    }
    std::printf("draw calls per frame %.0f, per visible element %.3g\n", m_drawCalls, m_perElement);
  }

 private:
  double m_drawCalls = 0.0;
  double m_perElement = 0.0;
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
