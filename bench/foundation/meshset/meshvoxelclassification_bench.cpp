// The GPU classification of one padded raster of a surface request
// (ExtractMeshVoxelsOnGpu with the renderer's "Mask" program) against the
// upload and read-back of the same raster alone, measured in the same run:
// the ratio is the classification's own cost over the transfers every
// raster pays anyway.
//
// Cases:
//   BM_UploadAndReadBack      the peer: the 65^3 raster uploaded as a 3-D
//                             texture and read back, nothing dispatched.
//   BM_ClassifyBytes          the classification of a 65^3 8-bit raster
//                             into inside bytes.
//   BM_ClassifyLabels         the same raster as 16-bit labels.
//
// Needs an X display (run under xvfb-run -a -s "-screen 0 1280x1024x24")
// and the build's data.vf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "benchratio.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/meshvoxelclassification.h"
#include "support/dataarchive.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_edge = 65;
constexpr const char* k_peer = "BM_UploadAndReadBack";

struct Setup {
  std::unique_ptr<VF::Shader> shader;
  BrickTexture mask;
  Raster samples;
  Raster samples16;
  bool ready = false;
};

Setup& Shared() {
  static Setup setup = [] {
    Setup made;
    if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return made;
    made.shader = std::make_unique<VF::Shader>();
    made.shader->LoadComputeSource("", "Mask", VF::FileSystem::OpenFile(std::string("shaders/Mask.cs")));
    if (!made.shader->IsLinked()) return made;
    made.shader->Use();
    VF::SetUniform(*made.shader, "u_cullPaint", 0);
    VF::SetUniform(*made.shader, "u_overlapMask", 0);
    VF::SetUniform(*made.shader, "u_useColorMap", 0);
    VF::SetUniform(*made.shader, "u_nativeThreshold", glm::vec2(0.25f, 1.0f));
    std::mt19937 random(151);
    made.samples = Raster::ConstructEmpty(Raster::R8, glm::ivec3(k_edge));
    for (std::size_t i = 0; i < made.samples.GetDataSize(); ++i) made.samples.GetData()[i] = random() & 0xFF;
    made.samples16 = made.samples.ConvertToR16Bit(0);
    Raster ids = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    for (std::size_t i = 0; i + 1 < ids.GetDataSize(); i += 2) ids.GetData()[i] = random() % 4;
    made.mask.CreatePlaceholder();
    made.mask.Upload(ids);
    made.ready = true;
    return made;
  }();
  return setup;
}

void BM_UploadAndReadBack(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.ready) {
    state.SkipWithError("no GL context, data.vf or mask program");
    return;
  }
  Raster raster = Raster::ConstructEmpty(setup.samples);
  for (auto _ : state) {
    BrickTexture brick;
    brick.CreatePlaceholder();
    brick.Upload(setup.samples);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raster.GetDataSize()),
                      raster.GetData());
    benchmark::DoNotOptimize(raster.GetData()[0]);
  }
}

void Classify(benchmark::State& state, bool labels) {
  Setup& setup = Shared();
  if (!setup.ready) {
    state.SkipWithError("no GL context, data.vf or mask program");
    return;
  }
  MeshVoxelClassification settings;
  settings.labelOutput = labels;
  settings.bytesPerChannel = labels ? 2 : 1;
  for (auto _ : state) {
    state.PauseTiming();
    Raster raster = Raster::ConstructEmpty(labels ? setup.samples16 : setup.samples);
    raster.Place(labels ? setup.samples16 : setup.samples, glm::ivec3(0));
    state.ResumeTiming();
    if (!ExtractMeshVoxelsOnGpu(raster, *setup.shader, setup.mask, settings)) {
      state.SkipWithError("the classification refused the raster");
      return;
    }
    benchmark::DoNotOptimize(raster.GetData()[0]);
  }
}

void BM_ClassifyBytes(benchmark::State& state) { Classify(state, false); }
void BM_ClassifyLabels(benchmark::State& state) { Classify(state, true); }

BENCHMARK(BM_UploadAndReadBack)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ClassifyBytes)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ClassifyLabels)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ClassifyBytes", k_peer}, {"BM_ClassifyLabels", k_peer}}, 18, 20);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
