// One frame of the tablet's whiteboard tab with 10 new segments (the
// compute dispatches, the canvas read back and the room display's upload)
// beside its peer in the same run: the same segments drawn by PIL's
// ImageDraw on an image of the canvas's size (whiteboard_pil_peer.py) and
// that image uploaded with glTexSubImage2D. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "support/benchfullcore.h"
#include "support/peerscript.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/tablethit.h"
#include "vrwidgets/whiteboardmapping.h"

namespace {

constexpr int k_segments = 10;

struct Setup : BenchSupport::FullCore {
  Tablet* tablet = nullptr;
  // The pen's 11 points on the panel, and the texels they map to.
  std::vector<glm::vec2> uvs;
  std::vector<glm::ivec2> texels;
};

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    BenchSupport::StartFullCore(s, VOXMIRA_DATA_VF, 64, 64);
    if (!s.error.empty()) return s;
    s.tablet = s.core->GetTablet();
    if (s.tablet == nullptr) {
      s.error = "the core has no tablet";
      return s;
    }
    if (s.tablet->GetCanvas() == nullptr) {
      s.error = "the whiteboard is off (no OpenGL 4.3 or no canvas)";
      return s;
    }
    s.tablet->SetOpen(true);
    s.tablet->SelectTab("Whiteboard");
    s.tablet->ClearWhiteboard();
    // A stroke across the canvas, a zig-zag of 10 segments.
    for (int i = 0; i <= k_segments; ++i) {
      const glm::vec2 uv(-0.9f + 1.8f * static_cast<float>(i) / k_segments, (i % 2 == 0 ? -0.5f : 0.5f));
      s.uvs.push_back(uv);
      s.texels.push_back(WhiteboardMapping::CanvasPoint(uv.x, uv.y, s.tablet->GetCanvasSize(), {780, 520}));
    }
    return s;
  }();
  return setup;
}

TabletHit Hit(glm::vec2 uv) {
  TabletHit hit;
  hit.distance = 0.5f;
  hit.u = uv.x;
  hit.v = uv.y;
  hit.kind = TabletHit::k_kindScreen;
  hit.hand = 0;
  return hit;
}

void BM_WhiteboardFrame(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) {
    // The first report after the press paints a dot, the next 10 the
    // segments; the frame step reads the canvas back and hands it on.
    s.tablet->OnPress(Hit(s.uvs[0]));
    for (const glm::vec2& uv : s.uvs) s.tablet->OnPointerMove(Hit(uv));
    s.tablet->OnUnpress(Hit(s.uvs.back()));
    s.tablet->Update(0.016f);
    glFinish();
  }
}

void BM_PilWhiteboardFrame(benchmark::State& state) {
  Setup& s = Get();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const glm::ivec2 size = s.tablet->GetCanvasSize();
  std::string arguments = std::to_string(size.x) + " " + std::to_string(size.y) + " 50";
  for (const glm::ivec2& p : s.texels) arguments += " " + std::to_string(p.x) + " " + std::to_string(p.y);
  const double drawMilliseconds = BenchSupport::PeerMilliseconds("vrwidgets/whiteboard_pil_peer.py", arguments);
  if (!(drawMilliseconds > 0.0)) {
    state.SkipWithError("the PIL peer failed");
    return;
  }
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size.x) * size.y * 4, 255);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glFinish();
    const double upload = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(upload + drawMilliseconds / 1000.0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &texture);
}

BENCHMARK(BM_WhiteboardFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PilWhiteboardFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_WhiteboardFrame", "BM_PilWhiteboardFrame"}}, 18, 21); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
