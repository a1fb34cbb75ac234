// Annotation geometry: vertices per second from AddVertex to drawn points
// against glDrawArrays of the same client array with the same program (the
// peer pays no adding, closing or index list), and a frame of 1,000
// billboards with the draw calls it costs. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/benchgltarget.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

constexpr int k_vertices = 100000;
// Must not exceed k_vertices, because BM_BillboardFrame takes its positions from the first entries
// of the shared vertices.
constexpr int k_billboards = 1000;
constexpr int k_size = 64;
// Has to match the function name passed to BENCHMARK, since PrintRatios looks up the peer's median
// by this string.
const char* const k_peerName = "BM_GlDrawArraysPeer";

struct Setup {
  bool ok = false;
  VF::Camera camera;
  std::vector<GeometryVertex> vertices;
  VF::TexturePtr texture;
  GLuint framebuffer = 0;
};

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    s.framebuffer = BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, k_size, k_size);
    // Leaves before any texture or GL call is made; ok is still false, which Ready turns into a
    // skipped benchmark.
    if (s.framebuffer == 0) return s;
    s.camera.SetFieldOfView(60.0f, 1.0f);
    s.camera.SetClipPlanes(0.1f, 100.0f);
    s.camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    s.camera.SetEye(glm::vec3(0.0f, -5.0f, 0.0f));
    s.camera.LookAt(glm::vec3(0.0f));
    s.camera.Update();
    for (int i = 0; i < k_vertices; ++i) {
      GeometryVertex v;
      // Both coordinates run from -1 to 1: a remainder of 316 gives 316 / 158 - 1 = 1, and 210
      // gives 210 / 105 - 1 = 1. As 317 and 211 are both prime, the pattern repeats only after
      // 66,887 points, so the later vertices fall on earlier ones.
      v.position = glm::vec3(static_cast<float>(i % 317) / 158.0f - 1.0f, 0.0f,
                             static_cast<float>(i % 211) / 105.0f - 1.0f);
      v.size = 0.001f;
      v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 255;
      s.vertices.push_back(v);
    }
    s.texture = VF::Texture::Create();
    // Sixteen texels of four bytes each, the 64 bytes that glTexImage2D reads below.
    const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    s.texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    s.ok = true;
    return s;
  }();
  return setup;
}

// The shared setup, or null with the case marked skipped.
Setup* Ready(benchmark::State& state) {
  Setup& s = Get();
  if (s.ok) return &s;
  state.SkipWithError("no context or data.vf");
  return nullptr;
}

// Times the whole path for each iteration: adding every vertex, closing the run, drawing and
// clearing. The renderer and its shaders are set up before the loop and stay out of the figure.
void BM_GeometryRendererPoints(benchmark::State& state) {
  Setup* const setup = Ready(state);
  if (setup == nullptr) return;
  Setup& s = *setup;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  for (auto _ : state) {
    for (const GeometryVertex& v : s.vertices) {
      renderer.AddVertex(v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]));
    }
    renderer.EndPoints();
    renderer.Draw(&s.camera);
    renderer.Clear(false);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * k_vertices);
}

void BM_GlDrawArraysPeer(benchmark::State& state) {
  Setup* const setup = Ready(state);
  if (setup == nullptr) return;
  Setup& s = *setup;
  // Fetched before the loop so that the lookup is not timed.
  VF::Shader* program =
      ShaderManager::GetInstance().GetShader("GlowGeometryPoint.fs", "GlowGeometry.vs", "GlowGeometryPoint.gs");
  const glm::mat4 wv = s.camera.GetView();
  const glm::mat4& p = s.camera.GetProjection();
  // A byte pointer, so the attribute offsets below can be added directly. The data stays in client
  // memory, which works only while no buffer is bound to GL_ARRAY_BUFFER; with one bound, GL would
  // read these pointers as offsets into it.
  const auto* base = reinterpret_cast<const std::uint8_t*>(s.vertices.data());
  for (auto _ : state) {
    glUseProgram(program->GetProgram());
    // The program was bound with a direct glUseProgram, behind the back of VF::Shader, so the
    // class's own record of the current program is reset.
    VF::Shader::ResetCurrentProgram();
    glUniformMatrix4fv(program->m_uWV.location, 1, GL_FALSE, &wv[0][0]);
    glUniformMatrix4fv(program->m_uP.location, 1, GL_FALSE, &p[0][0]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableVertexAttribArray(program->m_aPos.location);
    // The stride and offsets spell out the layout of GeometryVertex: 12 bytes of position, 4 of
    // size, 4 of colour. The size of vertex 2 is thus read at byte 2 * 20 + 12 = 52. A change to
    // that struct must be carried over here.
    glVertexAttribPointer(program->m_aPos.location, 3, GL_FLOAT, GL_FALSE, 20, base);
    glEnableVertexAttribArray(program->m_aWeight.location);
    glVertexAttribPointer(program->m_aWeight.location, 1, GL_FLOAT, GL_FALSE, 20, base + 12);
    glEnableVertexAttribArray(program->m_aColor.location);
    // Not normalised, so a colour byte of 255 reaches the shader as 255.0 rather than 1.0.
    glVertexAttribPointer(program->m_aColor.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, 20, base + 16);
    glDrawArrays(GL_POINTS, 0, k_vertices);
    // Enabled arrays are global state; left on, they would make later draws read from these
    // pointers too.
    glDisableVertexAttribArray(program->m_aPos.location);
    glDisableVertexAttribArray(program->m_aWeight.location);
    glDisableVertexAttribArray(program->m_aColor.location);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * k_vertices);
}

void BM_BillboardFrame(benchmark::State& state) {
  Setup* const setup = Ready(state);
  if (setup == nullptr) return;
  Setup& s = *setup;
  GeometryRenderer renderer;
  renderer.LoadShaders();
  std::int64_t drawCalls = 0;
  for (auto _ : state) {
    // Closes the running frame first, so that draws made before this point are kept apart from
    // those of the billboards.
    RenderStats::GetInstance().EndFrame(0.0f);
    renderer.SetBillboardTexture(s.texture, glm::ivec2(0), glm::ivec2(4));
    for (int i = 0; i < k_billboards; ++i) {
      renderer.AddVertex(s.vertices[static_cast<std::size_t>(i)].position, 0.01f, glm::ivec3(255, 255, 255));
    }
    renderer.EndBillboards();
    renderer.Draw(&s.camera);
    renderer.Clear(false);
    glFinish();
    RenderStats::GetInstance().EndFrame(0.0f);
    // Read after the second EndFrame and overwritten each time, so the counter reports the last
    // iteration's frame, not a sum.
    drawCalls = RenderStats::GetInstance().GetDrawCalls();
  }
  state.counters["drawcalls_per_frame"] = static_cast<double>(drawCalls);
  state.SetItemsProcessed(state.iterations() * k_billboards);
}

BENCHMARK(BM_GeometryRendererPoints)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GlDrawArraysPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);
// Has no peer and no part in PrintRatios; its time and draw calls appear only in the benchmark's
// regular output.
BENCHMARK(BM_BillboardFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    const double ours = MedianTime("BM_GeometryRendererPoints");
    if (peer <= 0.0 || ours <= 0.0) return;
    std::printf("\n%d points, median (milliseconds per iteration):\n", k_vertices);
    // Medians are in milliseconds, hence the 1e3: at 10 ms, 100,000 vertices give 10,000,000 per
    // second. This relies on the kMillisecond unit set at registration.
    std::printf("  AddVertex..Draw  %12.0f vertices/s\n", 1e3 * k_vertices / ours);
    std::printf("  %s %12.0f vertices/s\n", k_peerName, 1e3 * k_vertices / peer);
    // Above 1 the renderer is slower than the bare draw; 15 ms against 10 ms prints 1.5.
    std::printf("  time ratio, renderer / peer: %.3g\n", ours / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
