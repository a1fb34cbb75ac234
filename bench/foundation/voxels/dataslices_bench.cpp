// A frame of 300 data slices, each with a texture of its own, drawn by the
// data slice renderer against the least that frame takes: the same slice
// program, vertices and textures, and a bare loop of one texture bind and
// one glDrawElements from client memory per slice.
//
// - BM_DataSlices: the frame as the application makes it: the 900 corners
//   added with their records (one UpdateSliceRecords per texture), Draw,
//   and the reset the frame ends with.
// - BM_BareDrawElements: the program, matrices, colour uniforms and vertex
//   pointers set once, then the per-slice loop.
//
// Both draw into the same cleared 512 x 512 colour and depth target and
// finish; the peer is only reported when it draws the renderer's picture.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "support/dataarchive.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_slices = 300;
constexpr int k_size = 512;
constexpr int k_texels = 64;

// A stack of square slices through the unit volume, each with a texture of
// its own grey, seen from an oblique eye.
struct SliceScene {
  DataSliceRenderer renderer;
  VF::Camera camera;
  std::vector<VF::TexturePtr> textures;
  std::vector<glm::vec3> corners;
  std::unique_ptr<VF::ColourDepthTarget> target;

  bool Make(std::string& error) {
    if (!BenchSupport::PrepareGlResources(error)) return false;
    renderer.Init();
    if (renderer.GetShader() == nullptr || renderer.GetShader()->GetProgram() == 0) {
      error = "the slice program did not build";
      return false;
    }
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 100.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
    camera.LookAt(glm::vec3(0.0f));
    camera.Update();
    std::vector<std::uint8_t> texels(4 * k_texels * k_texels);
    for (int s = 0; s < k_slices; ++s) {
      const float z = -0.6f + 1.2f * static_cast<float>(s) / (k_slices - 1);
      corners.insert(corners.end(), {{-0.6f, -0.6f, z}, {0.6f, -0.6f, z}, {-0.6f, 0.6f, z}});
      const auto grey = static_cast<std::uint8_t>(40 + s * 200 / k_slices);
      for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = i % 4 == 3 ? 255 : grey;
      VF::TexturePtr texture = VF::Texture::Create();
      texture->Bind(0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_texels, k_texels, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      texture->Unbind();
      textures.push_back(std::move(texture));
    }
    target = std::make_unique<VF::ColourDepthTarget>(k_size);
    if (!target->Complete()) {
      error = "the 512 x 512 target is incomplete";
      return false;
    }
    return true;
  }

  // One application frame of the slices.
  void EngineFrame() {
    target->BindCleared();
    const int none[4] = {0, 0, 0, 0};
    for (int s = 0; s < k_slices; ++s) {
      for (int c = 0; c < 3; ++c) renderer.AddSlice(corners[static_cast<std::size_t>(3 * s + c)], 0.0f, none);
      renderer.SetSliceTexture(textures[static_cast<std::size_t>(s)]);
      renderer.UpdateSliceRecords();
    }
    renderer.Draw(&camera, glm::mat4(1.0f), nullptr);
    renderer.ResetSlices();
    glFinish();
  }
};

// Made on first use, released in main while the context still exists.
std::unique_ptr<SliceScene> g_scene;
std::string g_sceneError;

SliceScene* Scene(benchmark::State& state) {
  if (g_scene == nullptr && g_sceneError.empty()) {
    auto made = std::make_unique<SliceScene>();
    if (made->Make(g_sceneError)) g_scene = std::move(made);
  }
  if (g_scene == nullptr) state.SkipWithError(g_sceneError.c_str());
  return g_scene.get();
}

// The bare loop's vertex array, in the renderer's layout (20 bytes a
// corner), and its program state, set once.
struct BareLoop {
  std::vector<SliceVertex> vertices;
  GLuint program = 0;

  void Prepare(SliceScene& scene) {
    vertices.clear();
    for (const glm::vec3& p : scene.corners) {
      SliceVertex v{};
      v.position[0] = p.x;
      v.position[1] = p.y;
      v.position[2] = p.z;
      vertices.push_back(v);
    }
    program = scene.renderer.GetShader()->GetProgram();
  }

  void SetState(SliceScene& scene) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(program);
    const glm::mat4 identity(1.0f);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_WV"), 1, GL_FALSE, glm::value_ptr(scene.camera.GetView()));
    glUniformMatrix4fv(glGetUniformLocation(program, "u_P"), 1, GL_FALSE,
                       glm::value_ptr(scene.camera.GetProjection()));
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(program, "u_mapMode"), 0);
    glUniform1i(glGetUniformLocation(program, "u_gradMode"), 0);
    glUniform1i(glGetUniformLocation(program, "u_rgbaMode"), 0);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_colorMatrix"), 1, GL_FALSE, glm::value_ptr(identity));
    const auto* base = reinterpret_cast<const std::uint8_t*>(vertices.data());
    const GLint pos = glGetAttribLocation(program, "a_pos");
    const GLint weight = glGetAttribLocation(program, "a_weight");
    const GLint colour = glGetAttribLocation(program, "a_color");
    if (pos != -1) {
      glEnableVertexAttribArray(static_cast<GLuint>(pos));
      glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, sizeof(SliceVertex), base);
    }
    if (weight != -1) {
      glEnableVertexAttribArray(static_cast<GLuint>(weight));
      glVertexAttribPointer(static_cast<GLuint>(weight), 1, GL_FLOAT, GL_FALSE, sizeof(SliceVertex), base + 12);
    }
    if (colour != -1) {
      glEnableVertexAttribArray(static_cast<GLuint>(colour));
      glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(SliceVertex),
                            base + 16);
    }
  }

  void Frame(SliceScene& scene) {
    scene.target->BindCleared();
    SetState(scene);
    for (int s = 0; s < k_slices; ++s) {
      scene.textures[static_cast<std::size_t>(s)]->Bind(0);
      const GLuint indices[3] = {static_cast<GLuint>(3 * s), static_cast<GLuint>(3 * s + 1),
                                 static_cast<GLuint>(3 * s + 2)};
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    }
    glFinish();
  }

  void Release() {
    for (GLuint a = 0; a < 16; ++a) glDisableVertexAttribArray(a);
    glEnable(GL_CULL_FACE);
    VF::Shader::ResetCurrentProgram();
    glUseProgram(0);
  }
};

void BM_DataSlices(benchmark::State& state) {
  SliceScene* scene = Scene(state);
  if (scene == nullptr) return;
  for (auto _ : state) scene->EngineFrame();
  state.SetItemsProcessed(state.iterations() * k_slices);
}

void BM_BareDrawElements(benchmark::State& state) {
  SliceScene* scene = Scene(state);
  if (scene == nullptr) return;
  BareLoop bare;
  bare.Prepare(*scene);
  // The peer must draw what the renderer draws, or its time says nothing.
  scene->EngineFrame();
  const std::vector<std::uint8_t> engine = scene->target->ReadRgbTopFirst();
  bare.Frame(*scene);
  const std::vector<std::uint8_t> peer = scene->target->ReadRgbTopFirst();
  bare.Release();
  std::size_t lit = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < engine.size(); ++i) {
    lit += engine[i] != 0;
    differing += engine[i] != peer[i];
  }
  if (lit == 0 || differing != 0) {
    const std::string why = "the bare loop's picture is not the renderer's (" + std::to_string(differing) +
                            " bytes differ, " + std::to_string(lit) + " lit)";
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) bare.Frame(*scene);
  bare.Release();
  state.SetItemsProcessed(state.iterations() * k_slices);
}

BENCHMARK(BM_DataSlices)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Also the frame thread's CPU time: the rasteriser's threads fill the
// slices for both sides alike, so the real times of a software renderer
// hide what the renderer adds on the caller's thread.
class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RealTimeReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        m_cpuTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
  }

  void PrintRatios() const {
    const double engine = MedianTime("BM_DataSlices");
    const double peer = MedianTime("BM_BareDrawElements");
    if (engine > 0 && peer > 0)
      std::printf("\n%d slices, DataSliceRenderer frame / bare glDrawElements loop: %.2f (%.3f ms vs %.3f ms)\n",
                  k_slices, engine / peer, engine, peer);
    const double engineCpu = CpuMedian("BM_DataSlices");
    const double peerCpu = CpuMedian("BM_BareDrawElements");
    if (engineCpu > 0 && peerCpu > 0)
      std::printf("frame-thread CPU time, DataSliceRenderer / bare loop: %.2f (%.3f ms vs %.3f ms)\n",
                  engineCpu / peerCpu, engineCpu, peerCpu);
  }

 private:
  double CpuMedian(const std::string& function) const {
    const auto found = m_cpuTimes.find(function);
    return found == m_cpuTimes.end() ? 0.0 : BenchSupport::Median(found->second);
  }

  std::map<std::string, std::vector<double>> m_cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  g_scene.reset();
  return status;
}
