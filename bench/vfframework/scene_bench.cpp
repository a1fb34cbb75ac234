// The scene's frame: 1,000 proxies (one per node, over 10 shared meshes)
// collected with Scene::Add and drawn with Scene::Draw, against its peer
// measured in the same run, a bare loop of glUniformMatrix4fv and
// glDrawElements over the same meshes with the same program
// (BM_BareDrawElements). Both end each frame with glFinish. Prints proxies
// per second for both, their ratio, and the draw calls per frame that
// RenderStats counted for the scene.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "support/benchgltarget.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_proxies = 1000;
constexpr int k_meshes = 10;
constexpr const char* k_peerName = "BM_BareDrawElements";

struct Setup {
  bool ready = false;
  std::vector<std::shared_ptr<VF::Mesh>> meshes;
  std::unique_ptr<VF::SceneNode> root;
  VF::Shader* shader = nullptr;
  VF::Camera camera;
  GLuint framebuffer = 0;
  int drawCallsPerFrame = 0;
};

// A small grid of 8 x 8 quads, a mesh of some substance rather than one
// triangle; each mesh shifted so that they differ.
std::shared_ptr<VF::Mesh> GridMesh(int seed) {
  constexpr int side = 8;
  auto mesh = std::make_shared<VF::Mesh>();
  auto* vertices = reinterpret_cast<float*>(mesh->AllocateVertices((side + 1) * (side + 1), 12));
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) {
      float* v = vertices + (y * (side + 1) + x) * 3;
      v[0] = static_cast<float>(x) / side - 0.5f;
      v[1] = static_cast<float>(y) / side - 0.5f;
      v[2] = 0.01f * static_cast<float>(seed);
    }
  }
  std::uint16_t* indices = mesh->AllocateShortIndices(side * side * 6);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const auto corner = static_cast<std::uint16_t>(y * (side + 1) + x);
      const std::uint16_t quad[6] = {corner, static_cast<std::uint16_t>(corner + 1),
                                     static_cast<std::uint16_t>(corner + side + 2), corner,
                                     static_cast<std::uint16_t>(corner + side + 2),
                                     static_cast<std::uint16_t>(corner + side + 1)};
      for (int i = 0; i < 6; ++i) *indices++ = quad[i];
    }
  }
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
  mesh->Upload(true, false);
  return mesh;
}

Setup& GetSetup() {
  static Setup setup = [] {
    Setup s;
    s.framebuffer = BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 256, 256);
    if (s.framebuffer == 0) return s;
    s.shader = ShaderManager::GetInstance().GetShaderWithDefines("SCENE_TBO=0", "tests/scene.fs", "tests/scene.vs", "");
    if (s.shader->GetProgram() == VF::Shader::k_noProgram) return s;
    VF::MaterialInstancePtr material =
        VF::MaterialLibrary::GetInstance().CreateMaterial("sceneBench", s.shader)->CreateInstance("sceneBench");

    for (int i = 0; i < k_meshes; ++i) s.meshes.push_back(GridMesh(i));
    s.root = std::make_unique<VF::SceneNode>("root", false);
    for (int i = 0; i < k_proxies; ++i) {
      auto* node = new VF::SceneNode("node" + std::to_string(i), s.root.get());
      s.root->AddChild(node);
      node->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i % 40) - 20.0f,
                                                                     static_cast<float>(i / 40) - 12.5f, 0.0f)));
      VF::RenderProxy proxy;
      proxy.SetMesh(s.meshes[static_cast<std::size_t>(i % k_meshes)]);
      proxy.SetMaterial(material);
      proxy.SetColor(glm::vec4(0.5f, 0.75f, 1.0f, 1.0f));
      node->AddProxy(proxy);
    }

    s.camera.SetFieldOfView(90.0f, 1.0f);
    s.camera.SetClipPlanes(0.1f, 100.0f);
    s.camera.SetUp(glm::vec3(0, 1, 0));
    s.camera.SetEye(glm::vec3(0, 0, 25));
    s.camera.LookAt(glm::vec3(0, 0, 0));
    s.camera.Update();
    s.ready = true;
    return s;
  }();
  return setup;
}

void BM_SceneDraw(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) {
    state.SkipWithError("no OpenGL context or data.vf");
    return;
  }
  VF::Scene scene;
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.0f);
  for (auto _ : state) {
    scene.Add(s.root.get());
    scene.Draw(s.camera);
    glFinish();
    stats.EndFrame(0.0f);
    s.drawCallsPerFrame = stats.GetDrawCalls();
  }
  state.SetItemsProcessed(state.iterations() * k_proxies);
  state.counters["draw_calls_per_frame"] = s.drawCallsPerFrame;
}

void BM_BareDrawElements(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) {
    state.SkipWithError("no OpenGL context or data.vf");
    return;
  }
  const glm::mat4 viewProjection = s.camera.GetProjection() * s.camera.GetView();
  std::vector<glm::mat4> worlds;
  for (int i = 0; i < s.root->GetChildCount(); ++i) worlds.push_back(s.root->GetChild(i)->GetWorldMatrix());
  const GLint wvpLocation = s.shader->m_uWVP.location;
  const auto position = static_cast<GLuint>(s.shader->m_aPos.location);
  for (auto _ : state) {
    glUseProgram(s.shader->GetProgram());
    glEnableVertexAttribArray(position);
    for (int i = 0; i < k_proxies; ++i) {
      const glm::mat4 wvp = viewProjection * worlds[static_cast<std::size_t>(i)];
      glUniformMatrix4fv(wvpLocation, 1, GL_FALSE, glm::value_ptr(wvp));
      VF::VertexBuffer& buffer = s.meshes[static_cast<std::size_t>(i % k_meshes)]->GetVertexBuffer();
      glBindBuffer(GL_ARRAY_BUFFER, buffer.GetVertexBufferId());
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.GetIndexBufferId());
      glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
      glDrawElements(GL_TRIANGLES, buffer.GetIndexCount(), GL_UNSIGNED_SHORT, nullptr);
    }
    glDisableVertexAttribArray(position);
    glFinish();
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  state.SetItemsProcessed(state.iterations() * k_proxies);
}

// Medians of the real times of the repetitions (milliseconds per frame of
// 1,000 proxies), and the draw calls the scene's last frame counted.
class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RealTimeReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto calls = run.counters.find("draw_calls_per_frame");
      if (calls != run.counters.end() && run.run_type == Run::RT_Iteration) m_drawCalls = calls->second.value;
    }
  }
  void PrintRatios() const {
    const double scene = MedianTime("BM_SceneDraw");
    const double peer = MedianTime(k_peerName);
    if (scene <= 0.0 || peer <= 0.0) return;
    std::printf("\nScene::Draw: %.0f proxies/s, %s: %.0f proxies/s, ratio %.3g; %.0f draw calls per frame\n",
                k_proxies * 1000.0 / scene, k_peerName, k_proxies * 1000.0 / peer, peer / scene, m_drawCalls);
  }

 private:
  double m_drawCalls = 0.0;
};

BENCHMARK(BM_SceneDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
