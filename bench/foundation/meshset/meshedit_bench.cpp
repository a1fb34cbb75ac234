// One painting pass of the edit program over a surface of 1,000,000
// vertices (SurfaceMesh::DispatchEdit: the counter's upload, the dispatch,
// the barrier and the counter's read-back) against a dispatch of the same
// work-group count with an empty compute program, ended with glFinish, in
// the same binary. The brush covers about half the vertices; the marks are
// cleared by a reset pass outside the timing before each painting pass, so
// every pass marks the same vertices. Run under xvfb-run -a -s
// "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "benchratio.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_side = 1000;  // 1000 x 1000 vertices

struct Fixture {
  bool ready = false;
  std::shared_ptr<MeshSet> set;
  std::shared_ptr<SurfaceMesh> surface;
  GLuint emptyProgram = 0;
  GLuint groups = 0;
  const glm::vec4 brush{0.0f, 0.0f, 0.0f, 0.4f};

  Fixture() {
    if (!BenchSupport::MakeGlContext()) return;
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    set = std::make_shared<MeshSet>(nullptr, false);
    if (set->GetEditShader() == nullptr) return;
    std::vector<float> words;
    words.reserve(4u * k_side * k_side);
    for (int y = 0; y < k_side; ++y) {
      for (int x = 0; x < k_side; ++x) {
        words.insert(words.end(), {x / float(k_side) - 0.5f, y / float(k_side) - 0.5f, 0.0f, 0.0f});
      }
    }
    std::vector<std::uint32_t> indices;
    for (int y = 0; y + 1 < k_side; y += 2) {
      for (int x = 0; x + 1 < k_side; x += 2) {
        const auto a = static_cast<std::uint32_t>(y * k_side + x);
        indices.insert(indices.end(), {a, a + 1, a + k_side + 1});
      }
    }
    surface = std::make_shared<SurfaceMesh>("grid");
    surface->SetVertices(std::move(words), 4);
    surface->SetIndices32(std::move(indices));
    surface->UploadBuffers(true);

    const char* source = "#version 430\nlayout(local_size_x = 64) in;\nvoid main() {}\n";
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    emptyProgram = glCreateProgram();
    glAttachShader(emptyProgram, shader);
    glLinkProgram(emptyProgram);
    GLint linked = 0;
    glGetProgramiv(emptyProgram, GL_LINK_STATUS, &linked);
    const std::uint32_t blocks = (k_side * k_side + 63) / 64;
    groups = static_cast<GLuint>(std::ceil(std::cbrt(static_cast<float>(blocks))));

    set->SetEditBrush(brush);
    surface->DispatchEdit(*set->GetEditShader(), brush, set->GetEditBuffer(), false);
    const std::uint32_t marked = surface->GetPaintedVertexCount();
    if (marked == 0 || marked == k_side * k_side) std::fprintf(stderr, "the brush marked %u vertices\n", marked);
    set->ApplyEditBrush(surface);
    ready = linked == GL_TRUE && marked > 0 && surface->GetPaintedVertexCount() == 0;
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_EditPass(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("no context, archive or program");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    f.set->ApplyEditBrush(f.surface);
    glFinish();
    state.ResumeTiming();
    f.surface->DispatchEdit(*f.set->GetEditShader(), f.brush, f.set->GetEditBuffer(), false);
    glFinish();
  }
}

void BM_EmptyDispatch(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("no context, archive or program");
    return;
  }
  for (auto _ : state) {
    glUseProgram(f.emptyProgram);
    glDispatchCompute(f.groups, f.groups, f.groups);
    glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
    glFinish();
  }
  VF::Shader::ResetCurrentProgram();
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_EditPass", "BM_EmptyDispatch"}}, 12, 16); }
};

BENCHMARK(BM_EditPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);
BENCHMARK(BM_EmptyDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
