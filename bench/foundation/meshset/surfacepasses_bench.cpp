// The surface passes against a bare loop over the same geometry in the same
// binary: one MeshSet::OnNonUIRender of 200 surfaces of 20,000 triangles
// each, and one MeshSet::DrawHighlighted of the same surfaces all
// highlighted, against glDrawElements over buffers of the same vertices and
// indices with one program bound once. Each case ends with glFinish, into a
// 256 x 256 target. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_surfaces = 200;
// 101 x 101 vertices make 10,201, so the highest index, 10,200, fits the 16-bit indices used
// below.
constexpr int k_side = 101;  // 100 x 100 quads: 20,000 triangles

// Plain GL objects for one surface's copy, with the world matrix that the engine's surface also
// gets. The bare loop draws from these alone.
struct Bare {
  GLuint vao = 0, vbo = 0, ebo = 0;
  glm::mat4 world{1.0f};
};

// Scene shared by the three cases. The constructor leaves early when a step fails, with ready
// still false and members such as target possibly null, so a case must test ready before it
// touches anything else.
struct Fixture {
  bool ready = false;
  std::shared_ptr<MeshSet> set;
  VF::Camera camera;
  std::unique_ptr<VF::ColourDepthTarget> target;
  std::vector<Bare> bare;
  VF::Shader* program = nullptr;

  Fixture() {
    // The context has to exist before any GL object or program is created, and the archive is
    // mounted before a shader is requested.
    if (!BenchSupport::MakeGlContext()) return;
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    set = std::make_shared<MeshSet>(nullptr, false);
    program = ShaderManager::GetInstance().GetShader("Mesh.fs", "Mesh.vs", "");
    if (program == nullptr || !program->IsLinked()) return;
    // A gently waved grid, its normal word pointing up.
    std::vector<float> words;
    // The float is only a carrier for four signed bytes, packed with memcpy so that a vertex stays
    // at four words; it is never used as a number.
    std::int8_t normal[4] = {0, 0, 127, 0};
    float normalWord = 0.0f;
    std::memcpy(&normalWord, normal, 4);
    for (int y = 0; y < k_side; ++y) {
      for (int x = 0; x < k_side; ++x) {
        // x and y run from -0.5 to 0.5 and the height is 0, 0.02 or 0.04, which is exactly the
        // bounding box set on each surface below.
        words.insert(words.end(), {x / 100.0f - 0.5f, y / 100.0f - 0.5f, 0.02f * ((x + y) % 3), normalWord});
      }
    }
    std::vector<std::uint16_t> indices;
    for (int y = 0; y + 1 < k_side; ++y) {
      for (int x = 0; x + 1 < k_side; ++x) {
        // a, b, c, d go round one quad. The first gives 0, 1, 102, 101, split into (0, 1, 102) and
        // (0, 102, 101), counter-clockwise seen from +z.
        const auto a = static_cast<std::uint16_t>(y * k_side + x);
        const auto b = static_cast<std::uint16_t>(a + 1);
        const auto c = static_cast<std::uint16_t>(a + k_side + 1);
        const auto d = static_cast<std::uint16_t>(a + k_side);
        indices.insert(indices.end(), {a, b, c, a, c, d});
      }
    }
    for (int i = 0; i < k_surfaces; ++i) {
      // Scaling applies first, then the shift, so surfaces 0.1 wide sit 0.11 apart in 20 columns
      // and 10 rows without overlapping. Surface 199 lands in column 19, row 9, at (0.99, 0.44).
      const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3((i % 20) * 0.11f - 1.1f,
                                                                       (i / 20) * 0.11f - 0.55f, 0.0f)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(0.1f));
      auto surface = std::make_shared<SurfaceMesh>("grid" + std::to_string(i));
      // Each surface receives its own copies, because words and indices are needed again for the
      // bare buffers and the next surface.
      surface->SetVertices(std::vector<float>(words), 4);
      surface->SetIndices16(std::vector<std::uint16_t>(indices));
      surface->SetBoundingBox(glm::vec3(-0.5f, -0.5f, 0.0f), glm::vec3(0.5f, 0.5f, 0.04f));
      surface->SetTransform(world);
      surface->UploadBuffers(false);
      set->AddMesh(surface);
      surface->m_colour = glm::vec3(200.0f, 180.0f, 150.0f);
      surface->m_opacity = 1.0f;
      surface->SetVisible(true);
      surface->SetHighlighted(true);
      Bare copy;
      copy.world = world;
      glGenVertexArrays(1, &copy.vao);
      glBindVertexArray(copy.vao);
      glGenBuffers(1, &copy.vbo);
      glBindBuffer(GL_ARRAY_BUFFER, copy.vbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(words.size() * 4), words.data(), GL_STATIC_DRAW);
      glGenBuffers(1, &copy.ebo);
      // The element buffer binding is stored in the bound vertex array, so binding copy.vao at
      // draw time brings the indices back with it.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, copy.ebo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                   GL_STATIC_DRAW);
      // A negative location means the linked program has no such active attribute; cast to
      // unsigned it would be an invalid index, so the setup is skipped.
      if (program->m_aPos.location >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(program->m_aPos.location));
        glVertexAttribPointer(static_cast<GLuint>(program->m_aPos.location), 3, GL_FLOAT, GL_FALSE, 16, nullptr);
      }
      if (program->m_aNormal.location >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(program->m_aNormal.location));
        // The normal's bytes follow three floats, hence offset 12 in a 16-byte vertex. With
        // normalisation off, the shader receives 127.0 rather than 1.0.
        glVertexAttribPointer(static_cast<GLuint>(program->m_aNormal.location), 4, GL_BYTE, GL_FALSE, 16,
                              reinterpret_cast<const void*>(12));
      }
      // Unbinding keeps later buffer bindings from altering this vertex array.
      glBindVertexArray(0);
      bare.push_back(copy);
    }
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 10.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(glm::vec3(0.0f, 0.0f, 2.3f));
    camera.LookAt(glm::vec3(0.0f));
    // The setters come before Update, and the set is then updated with the resulting eye position,
    // so the scene is settled before the first pass.
    camera.Update();
    set->Update(nullptr, camera.GetEye(), 0.0f);
    target = std::make_unique<VF::ColourDepthTarget>(256);
    // Every surface is in view: one pass draws each once.
    RenderStats::GetInstance().EndFrame(0.0f);
    target->BindCleared();
    set->OnNonUIRender(&camera);
    RenderStats::GetInstance().EndFrame(0.0f);
    const int drawn = RenderStats::GetInstance().GetDrawCalls();
    // A pass that draws 199 surfaces, say, prints this and leaves ready false, so all three cases
    // are skipped instead of comparing unequal work.
    if (drawn != k_surfaces) std::fprintf(stderr, "the main pass drew %d of %d surfaces\n", drawn, k_surfaces);
    ready = target->Complete() && drawn == k_surfaces;
  }
};

// The first caller builds the scene, before its timed loop begins.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Gives every iteration the same cleared target and depth test, whatever state the previous pass
// left behind.
void Begin(Fixture& f) {
  f.target->BindCleared();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}

void BM_OnNonUIRender(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("no context, archive or program");
    return;
  }
  for (auto _ : state) {
    Begin(f);
    f.set->OnNonUIRender(&f.camera);
    // GL may queue commands and return early; waiting here makes the time include the drawing and
    // keeps work from spilling into the next iteration.
    glFinish();
  }
}

// Relies on the fixture having marked all the surfaces as highlighted.
void BM_DrawHighlighted(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("no context, archive or program");
    return;
  }
  for (auto _ : state) {
    Begin(f);
    f.set->DrawHighlighted(&f.camera);
    glFinish();
  }
}

// The view-projection product is formed once outside the loop, while the multiplication by each
// world matrix is timed. Only that one uniform is set per surface.
void BM_BareDrawElements(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("no context, archive or program");
    return;
  }
  const glm::mat4 viewProjection = f.camera.GetProjection() * f.camera.GetView();
  for (auto _ : state) {
    Begin(f);
    f.program->Use();
    for (const Bare& copy : f.bare) {
      const glm::mat4 wvp = viewProjection * copy.world;
      glUniformMatrix4fv(f.program->m_uWVP.location, 1, GL_FALSE, glm::value_ptr(wvp));
      glBindVertexArray(copy.vao);
      // 100 x 100 quads of 6 indices: 60,000 per call, and 4,000,000 triangles over the 200
      // copies.
      glDrawElements(GL_TRIANGLES, (k_side - 1) * (k_side - 1) * 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glBindVertexArray(0);
    glFinish();
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // Both passes are divided by the same bare loop, so their ratios can be compared with each
    // other.
    PrintPairRatios({{"BM_OnNonUIRender", "BM_BareDrawElements"}, {"BM_DrawHighlighted", "BM_BareDrawElements"}},
                    20, 20);
  }
};

// Five frames per repetition, three repetitions, the same for all three cases.
BENCHMARK(BM_OnNonUIRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_DrawHighlighted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
