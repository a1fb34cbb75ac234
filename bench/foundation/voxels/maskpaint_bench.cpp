// One mask paint dispatch over a 32^3 brick (DenseVoxelRenderer::
// PaintMaskBrick: the brush uniforms, the MaskOctree.cs dispatch of 8^3
// groups and its barrier) against an empty compute program dispatched with
// the same groups and barrier, in the same run; each followed by glFinish,
// so both count the driver's round trip and the ratio is what the brush
// itself costs. Prints the ratio after the cases.
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchglresources.h"
#include "benchratio.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/raster/raster.h"
#include "support/dataarchive.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_edge = 32;
const glm::ivec3 k_brick(k_edge);
const float k_volume[6] = {-1, -1, -1, 1, 1, 1};
const char* const k_emptyName = "BM_EmptyDispatch";
const char* const k_paintName = "BM_PaintMaskBrick";

BrickTexture UploadR16(const std::vector<std::uint16_t>& voxels) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, k_brick);
  std::memcpy(raster.GetData(), voxels.data(), voxels.size() * sizeof(std::uint16_t));
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(raster);
  return brick;
}

void BM_PaintMaskBrick(benchmark::State& state) {
  std::string error;
  if (!BenchSupport::PrepareGlResources(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  DenseVoxelRenderer renderer;
  renderer.Init(10, 10);
  renderer.SetMaskBrickSize(k_brick);
  renderer.SetVolumeExtent(glm::vec3(2.0f));
  if (renderer.GetMaskOctreeShader() == nullptr) {
    state.SkipWithError("no MaskOctree.cs program");
    return;
  }
  // An intensity ramp in the data brick, an empty mask brick; a brush of
  // half the brick's width in its middle, as a stroke paints.
  std::vector<std::uint16_t> ramp(static_cast<std::size_t>(k_edge) * k_edge * k_edge);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>((i % k_edge) * 2000);
  BrickTexture data = UploadR16(ramp);
  BrickTexture mask = UploadR16(std::vector<std::uint16_t>(ramp.size(), 0));
  glBindImageTexture(0, mask.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  data.Bind(0);
  renderer.SetMaskID(9);
  std::uint16_t id = 9;
  for (auto _ : state) {
    // A new id each time, so every dispatch writes the voxels of the ball.
    id = static_cast<std::uint16_t>(id == 9 ? 10 : 9);
    renderer.SetMaskID(id);
    renderer.RequestMaskPaint(glm::vec3(0.05f, -0.1f, 0.0f), 0.5f, false, 0);
    renderer.PaintMaskBrick(k_volume, k_volume, k_volume);
    glFinish();
  }
  std::vector<std::uint16_t> back(ramp.size(), 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(mask.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                    static_cast<GLsizei>(back.size() * sizeof(std::uint16_t)), back.data());
  std::size_t painted = 0;
  for (std::uint16_t v : back) painted += v == id ? 1 : 0;
  state.counters["painted"] = static_cast<double>(painted);
  if (painted == 0) state.SkipWithError("the brush painted nothing");
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R16UI);
}

void BM_EmptyDispatch(benchmark::State& state) {
  std::string error;
  if (!BenchSupport::PrepareGlResources(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const char* source =
      "#version 450\n"
      "layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;\n"
      "void main() {}\n";
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    state.SkipWithError("the empty program did not link");
    return;
  }
  const GLuint groups = k_edge / 4;
  for (auto _ : state) {
    glUseProgram(program);
    glDispatchCompute(groups, groups, groups);
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                    GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
    glFinish();
  }
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  glDeleteProgram(program);
  glDeleteShader(shader);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ours = MedianTime(k_paintName);
    const double peer = MedianTime(k_emptyName);
    if (ours <= 0.0 || peer <= 0.0) return;
    std::printf("\npaint dispatch per 32^3 brick: %.1f us, empty dispatch: %.1f us, ratio %.2f\n", ours, peer,
                ours / peer);
  }
};

BENCHMARK(BM_EmptyDispatch)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PaintMaskBrick)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
