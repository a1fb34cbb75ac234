// The drawings' frame and the solid decoration boxes, each against a peer
// measured in the same run:
//
//   BM_ManagerFrame          a frame of 100 strokes of 500 nodes as the
//                            drawing manager makes it: Update (every node
//                            taken into the room on the processor), one eye
//                            of DrawStrokes (vertices and indices handed to
//                            the driver from the manager's memory, one draw
//                            per stroke) and ClearFrameGeometry.
//   BM_BufferedStrokes       the peer: the same vertices and indices uploaded
//                            once to a vertex and an index buffer before
//                            timing, drawn with the same brush program, the
//                            same render state and uniforms (the constant
//                            ones once per frame, the per-stroke ones per
//                            stroke), one glDrawElementsBaseVertex per stroke.
//     Both draw into the same 512 x 512 target, which is cleared each
//     iteration; each iteration ends with glFinish so the GPU's share is
//     counted. Both pictures are compared before timing and must be the
//     same. The ratio of real times is printed, and that of the calling
//     thread's CPU times beside it.
//
//   BM_DrawDashedBox         GeometryRenderer::DrawDashedBox of 10,000 solid
//                            boxes (dash length -1, identity transform) with
//                            a default (empty) UserGeometrySync.
//   BM_StraightBoxes         the peer: the same 16 vertices per box (worked
//                            out before timing) added with AddVertex and
//                            closed as the same four strips with EndLines.
//     Both clear the renderer's lists with Clear(false) each iteration and
//     must leave the same vertices and line indices; nothing is drawn, so
//     CPU time.
//
// Medians of 5 repetitions; the ratios are printed after the runs. Needs an
// X display (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and the
// build's data.vf.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/gldepthtarget.h"
#include "support/sessioncore.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_strokes = 100;
constexpr int k_nodes = 500;
constexpr int k_side = 512;
constexpr int k_boxes = 10000;
constexpr float k_pi = 3.14159265358979f;
const glm::ivec4 k_boxColour(255, 127, 0, 255);
constexpr float k_boxWidth = 0.002f;

using Vertex = DrawingManager::DrawingVertex;

// 100 wavy strokes of 500 nodes side by side in project coordinates, in
// the palette's colours, half of them ribbons and half tubes.
DrawingManager::Drawing Strokes() {
  DrawingManager::Drawing drawing;
  for (int s = 0; s < k_strokes; ++s) {
    DrawingManager::Stroke stroke;
    const glm::ivec3 colour = DrawingManager::Palette()[static_cast<std::size_t>(s % 7)];
    for (int k = 0; k < k_nodes; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(k_nodes - 1);
      DrawingManager::DrawingNode node;
      node.position = glm::vec3(-0.9f + 1.8f * t, -0.9f + 0.018f * static_cast<float>(s) +
                                                      0.02f * std::sin(6.0f * k_pi * t + static_cast<float>(s)),
                                0.05f * std::cos(4.0f * k_pi * t));
      node.normal = glm::vec3(0.0f, 1.0f, 0.2f);
      node.color = glm::vec3(colour);
      node.size = 0.01f;
      node.strokeId = static_cast<std::uint16_t>(s);
      node.command = DrawingManager::k_addCommand;
      node.brushMode = s % 2;
      stroke.push_back(node);
    }
    drawing.push_back(stroke);
  }
  return drawing;
}

struct StrokeScene {
  std::string error;  // empty when everything below is ready
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  std::unique_ptr<DrawingManager> manager;
  std::unique_ptr<TestSupport::GlDepthTarget> target;
  VF::Camera camera;
  VF::Shader* program = nullptr;

  // The peer's buffers: every stroke's vertices one after the other, and
  // its indices 0..n-1 likewise; per stroke its first vertex and index.
  GLuint vertexArray = 0;
  GLuint buffers[2] = {0, 0};
  std::vector<GLint> firstVertex;
  std::vector<std::size_t> firstIndex;
  std::vector<GLsizei> counts;
  std::vector<int> modes;

  StrokeScene() {
    BenchSupport::StdoutSilenced quiet;
    if (!BenchSupport::PrepareGlResources(error)) return;
    core = std::make_unique<TestSupport::SessionCore>();
    project = std::make_unique<VoxelProject>();
    core->SetCurrentProject(project.get());
    ITransformation& placement = *project->GetTransformation();
    placement.SetPosition(glm::vec3(0.0f, 0.0f, 0.0f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f)));
    placement.SetScale(0.5f);
    manager = std::make_unique<DrawingManager>(core.get());
    manager->SetCurrentUserDrawing(Strokes());
    target = std::make_unique<TestSupport::GlDepthTarget>(k_side);
    if (!target->Complete()) {
      error = "the target is not complete";
      return;
    }
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 10.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.LookAt(glm::vec3(0.0f));
    camera.Update();
    program = ShaderManager::GetInstance().GetShader("FlatLitBrush.fs", "FlatLitBrush.vs", "FlatLitBrush.gs");
    if (program == nullptr || !program->IsLinked()) {
      error = "the brush program does not build";
      return;
    }

    manager->Update(0.0f);
    if (manager->GetFrameStrokeCount() != k_strokes) {
      error = "the manager's frame does not hold every stroke";
      return;
    }
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (int s = 0; s < k_strokes; ++s) {
      const auto& list = manager->GetFrameVertices()[static_cast<std::size_t>(s)];
      const auto& index = manager->GetFrameIndices()[static_cast<std::size_t>(s)];
      firstVertex.push_back(static_cast<GLint>(vertices.size()));
      firstIndex.push_back(indices.size());
      counts.push_back(static_cast<GLsizei>(index.size()));
      modes.push_back(manager->GetFrameBrushModes()[static_cast<std::size_t>(s)]);
      vertices.insert(vertices.end(), list.begin(), list.end());
      indices.insert(indices.end(), index.begin(), index.end());
    }
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    const struct {
      const VF::ShaderUniform& attribute;
      GLint components;
      GLenum type;
      std::size_t offset;
    } inputs[] = {{program->m_aPos, 3, GL_FLOAT, 0},
                  {program->m_aWeight, 1, GL_FLOAT, 12},
                  {program->m_aNormal, 3, GL_FLOAT, 16},
                  {program->m_aColor, 4, GL_UNSIGNED_BYTE, 28}};
    for (const auto& input : inputs) {
      if (input.attribute.location == -1) continue;
      glEnableVertexAttribArray(input.attribute.location);
      glVertexAttribPointer(input.attribute.location, input.components, input.type, GL_FALSE, sizeof(Vertex),
                            reinterpret_cast<const void*>(input.offset));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // Both arms draw the same picture, and it shows the strokes.
    const std::vector<std::uint8_t> ours = DrawManagerFrame();
    const std::vector<std::uint8_t> peers = DrawBuffered();
    manager->ClearFrameGeometry();
    std::size_t lit = 0;
    for (std::size_t i = 0; i < ours.size(); i += 4) lit += (ours[i] | ours[i + 1] | ours[i + 2]) != 0;
    if (lit < static_cast<std::size_t>(k_side * k_side / 20)) {
      error = "the strokes cover almost nothing of the picture";
    } else if (ours != peers) {
      error = "the buffered strokes draw another picture than the manager's";
    } else if (glGetError() != GL_NO_ERROR) {
      error = "a GL error while drawing";
    }
  }

  // The frame already built, drawn as the manager draws it; read back.
  std::vector<std::uint8_t> DrawManagerFrame() {
    target->BindCleared();
    manager->DrawStrokes(camera, glm::mat4(1.0f));
    return target->ReadAndUnbind();
  }
  std::vector<std::uint8_t> DrawBuffered() {
    target->BindCleared();
    DrawBufferedStrokes();
    return target->ReadAndUnbind();
  }

  void DrawBufferedStrokes() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->Use();
    const glm::mat4 view = camera.GetView();
    const glm::mat4 projection = camera.GetProjection();
    const glm::mat4 wvp = projection * view;
    const GLuint name = program->GetProgram();
    glUniformMatrix4fv(program->m_uWVP.location, 1, GL_FALSE, glm::value_ptr(wvp));
    glUniform3f(glGetUniformLocation(name, "u_sunDirection"), 1.0f, 0.0f, 1.0f);
    glUniform3f(glGetUniformLocation(name, "u_sunLuminance"), 0.5f, 0.5f, 0.5f);
    glUniform3f(glGetUniformLocation(name, "u_skyLuminance"), 0.8f, 0.8f, 0.8f);
    glUniform4fv(glGetUniformLocation(name, "u_eyePosition"), 1, glm::value_ptr(camera.GetInverseView()[3]));
    glUniform1i(glGetUniformLocation(name, "u_smoothing"), 8);
    const GLint mode = glGetUniformLocation(name, "u_brushMode");
    const GLint last = glGetUniformLocation(name, "u_lastPoint");
    glBindVertexArray(vertexArray);
    for (std::size_t s = 0; s < counts.size(); ++s) {
      glUniform1i(mode, modes[s]);
      glUniform1i(last, counts[s] - 4);
      glDrawElementsBaseVertex(GL_LINE_STRIP_ADJACENCY, counts[s], GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(firstIndex[s] * sizeof(std::uint32_t)), firstVertex[s]);
    }
    glBindVertexArray(0);
    glEnable(GL_CULL_FACE);
  }
};

// Made on first use, after the benchmark library's start; never destroyed
// (its GL objects would outlive the context at exit).
StrokeScene& GetStrokeScene() {
  static StrokeScene* scene = new StrokeScene();
  return *scene;
}

void BM_ManagerFrame(benchmark::State& state) {
  StrokeScene& scene = GetStrokeScene();
  if (!BenchSupport::Ready(state, scene.error)) return;
  for (auto _ : state) {
    scene.target->BindCleared();
    scene.manager->Update(0.0f);
    scene.manager->DrawStrokes(scene.camera, glm::mat4(1.0f));
    scene.manager->ClearFrameGeometry();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * k_strokes * k_nodes);
}

void BM_BufferedStrokes(benchmark::State& state) {
  StrokeScene& scene = GetStrokeScene();
  if (!BenchSupport::Ready(state, scene.error)) return;
  for (auto _ : state) {
    scene.target->BindCleared();
    scene.DrawBufferedStrokes();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * k_strokes * k_nodes);
}

// 10,000 boxes of different sizes on a grid, and each one's 16 vertices in
// the order of the solid box's four strips.
struct BoxScene {
  std::vector<glm::vec3> mins;
  std::vector<glm::vec3> maxs;
  std::vector<glm::vec3> straight;  // 16 per box
  GeometryRenderer renderer{0};
  UserGeometrySync sync;

  BoxScene() {
    for (int i = 0; i < k_boxes; ++i) {
      const glm::vec3 min(static_cast<float>(i % 100) * 0.1f, static_cast<float>(i / 100) * 0.1f,
                          0.01f * static_cast<float>(i % 7));
      const glm::vec3 max = min + glm::vec3(0.05f + 0.001f * static_cast<float>(i % 13), 0.04f, 0.03f);
      mins.push_back(min);
      maxs.push_back(max);
      const glm::vec3 c[8] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, max.y, min.z},
                              {min.x, max.y, min.z}, {min.x, min.y, max.z}, {max.x, min.y, max.z},
                              {max.x, max.y, max.z}, {min.x, max.y, max.z}};
      for (const int k : {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 1, 5, 2, 6, 3, 7}) straight.push_back(c[k]);
    }
  }
};

BoxScene& GetBoxScene() {
  static BoxScene* scene = new BoxScene();
  return *scene;
}

// Both arms leave the same lists: 16 vertices and 4 strips per box.
void CheckBoxes(benchmark::State& state, const BoxScene& scene, const std::vector<GeometryVertex>& vertices,
                const std::vector<std::uint32_t>& lines) {
  if (vertices.size() != scene.straight.size() || lines.size() != static_cast<std::size_t>(k_boxes) * 2 * 12) {
    state.SkipWithError("a frame of another size");
    return;
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i].position != scene.straight[i] || vertices[i].size != k_boxWidth) {
      state.SkipWithError("a frame of other vertices");
      return;
    }
  }
}

void BM_DrawDashedBox(benchmark::State& state) {
  BoxScene& scene = GetBoxScene();
  const glm::mat4 identity(1.0f);
  for (auto _ : state) {
    scene.renderer.Clear(false);
    for (int i = 0; i < k_boxes; ++i)
      scene.renderer.DrawDashedBox(scene.sync, scene.mins[static_cast<std::size_t>(i)],
                                   scene.maxs[static_cast<std::size_t>(i)], identity, -1.0f, k_boxWidth, k_boxColour);
  }
  CheckBoxes(state, scene, scene.renderer.GetVertices(), scene.renderer.GetLineIndices());
  state.SetItemsProcessed(state.iterations() * k_boxes);
}

void BM_StraightBoxes(benchmark::State& state) {
  BoxScene& scene = GetBoxScene();
  GeometryRenderer& r = scene.renderer;
  for (auto _ : state) {
    r.Clear(false);
    const glm::vec3* v = scene.straight.data();
    for (int i = 0; i < k_boxes; ++i) {
      for (int k = 0; k < 10; ++k) r.AddVertex(*v++, k_boxWidth, k_boxColour);
      r.EndLines();
      for (int k = 0; k < 3; ++k) {
        r.AddVertex(*v++, k_boxWidth, k_boxColour);
        r.AddVertex(*v++, k_boxWidth, k_boxColour);
        r.EndLines();
      }
    }
  }
  CheckBoxes(state, scene, r.GetVertices(), r.GetLineIndices());
  state.SetItemsProcessed(state.iterations() * k_boxes);
}

// Milliseconds: the unit PrintPairRatios prints its times in.
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_BufferedStrokes)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DrawDashedBox)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StraightBoxes)->Unit(benchmark::kMillisecond)->Repetitions(5);

class DrawingsRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ManagerFrame", "BM_BufferedStrokes"}}, 16, 18);
    // The frame thread's own share, without the driver's threads and the
    // wait in glFinish.
    PrintCpu("median CPU time of the calling thread:", "BM_ManagerFrame", "BM_BufferedStrokes");
    PrintCpu("\nmedian CPU time of 10,000 solid boxes, ratio against their vertices added straight:",
             "BM_DrawDashedBox", "BM_StraightBoxes");
  }

 private:
  void PrintCpu(const char* title, const char* name, const char* peerName) const {
    const double time = MedianCpuTime(name);
    const double peer = MedianCpuTime(peerName);
    if (time <= 0.0 || peer <= 0.0) return;
    std::printf("%s\n  %-16s %9.3f ms  %-18s %9.3f ms  ratio %.3g\n", title, name, time, peerName, peer,
                time / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<DrawingsRatioReporter>(argc, argv); }
