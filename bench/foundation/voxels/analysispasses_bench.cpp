// The analysis passes over a settled 128^3 view (64 drawn bricks of 32^3):
// a histogram pass and a counting pass, each against an empty compute
// program dispatched over the same work groups with the same barrier, and
// against numpy.histogram / numpy.bincount of the same voxels timed by
// analysis_numpy_peer.py in the same run; and one level of mask
// down-sampling on the GPU (eight children into their parent) against
// Raster::DownSample2X in mask mode on the CPU for the same bricks.
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "benchglcontext.h"
#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "rootonlyoctree.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

// Puts bricks, masks and a draw list straight into the driver's private state, so a view can be
// set up without streaming anything from a file. It keeps a reference, so the driver must outlive
// it.
class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  // The node indexes the brick slots without a check, so it must be a node of the opened octree.
  // The texture is created before the raster goes in, and only then is the slot marked as loaded
  // and stamped with the driver's current frame.
  void UploadData(int node, Raster raster) {
    OctreeDriver::BrickSlot& slot = m_driver.m_bricks[static_cast<std::size_t>(node)];
    slot.texture.CreatePlaceholder();
    slot.texture.Upload(std::move(raster));
    slot.loaded = true;
    slot.frame = m_driver.m_frame;
  }
  void SetMask(int node, Raster raster) { m_driver.SetMaskBrickRaster(node, std::move(raster)); }
  void SetDrawList(const std::vector<DrawItem>& items) {
    // The list is swapped under the driver's own mutex, the one that guards it against use from
    // elsewhere.
    std::lock_guard<std::mutex> lock(m_driver.m_drawListMutex);
    m_driver.m_drawList = items;
  }

 private:
  OctreeDriver& m_driver;
};

namespace {

constexpr int k_edge = 32;
// A 128 edge holds four bricks of 32, so there are 4^3 = 64 leaves.
constexpr int k_leaves = 64;

// The rasters stay here in leaf order after the upload, because the CPU down-sampling reads its
// masks from them. The ready flag turns true only when the whole setup has gone through, and
// callers must test it before they touch the driver.
struct View : BenchSupport::RootOnlyOctree {
  std::vector<Raster> data;
  std::vector<Raster> masks;
  std::string rawPath;
  bool ready = false;
};

// Sets the view up on the first successful call and returns the same one afterwards. Without a
// context or archive it comes back with ready still false, and the next call tries again.
View& SettledView() {
  static View view;
  if (view.ready) return view;
  if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return view;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  view.Open(ProjectIO::UINT16, Raster::R16, 128, k_edge, 2);
  OctreeDriverMaskEditTestAccess access(*view.driver);
  // A fixed seed gives the same voxels in each run, so results can be compared between runs.
  std::mt19937 random(128);
  std::vector<DrawItem> items;
  view.rawPath = (view.dir.Path() / "voxels.raw").string();
  // The stream closes when this function returns, so the file is complete before numpy is started
  // on it.
  std::ofstream raw(view.rawPath, std::ios::binary);
  for (int leaf = 0; leaf < k_leaves; ++leaf) {
    // Node 0 is the root, 1 to 8 are its children and 9 to 72 the leaves, eight in a row for each
    // parent.
    const int node = 9 + leaf;
    Raster data = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    Raster mask = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    auto* d = reinterpret_cast<std::uint16_t*>(data.GetData());
    auto* m = reinterpret_cast<std::uint16_t*>(mask.GetData());
    for (std::size_t i = 0; i < data.GetDataSize() / 2; ++i) {
      // The cast keeps the low 16 bits, so the data covers the full range from 0 to 65535, while
      // the mask below gets ids from 0 to 49.
      d[i] = static_cast<std::uint16_t>(random());
      m[i] = static_cast<std::uint16_t>(random() % 50);
    }
    // The bricks follow one another in leaf order and not as a 128^3 volume. That is enough for
    // numpy here, since neither a histogram nor a count depends on where a voxel lies.
    raw.write(reinterpret_cast<const char*>(d), static_cast<std::streamsize>(data.GetDataSize()));
    view.data.push_back(data);
    view.masks.push_back(mask);
    access.UploadData(node, data);
    access.SetMask(node, mask);
    // The leaf's box is found in two steps from the root's. For node 42, 41 / 8 = 5 is the parent
    // node, which is child 4 of the root, and 41 % 8 = 1 is the leaf's place within that parent.
    OctreeBox box = OctreeDriver::GetChildBox(OctreeBox{glm::vec3(-1.0f), glm::vec3(1.0f)}, (node - 1) / 8 - 1, 8);
    box = OctreeDriver::GetChildBox(box, (node - 1) % 8, 8);
    items.push_back(DrawItem{box.min, box.max, node});
  }
  // Mask bricks of the root's children for the down-sampling cases.
  for (int node = 1; node <= 8; ++node) access.SetMask(node, view.masks[static_cast<std::size_t>(node - 1)]);
  access.SetDrawList(items);
  view.ready = true;
  return view;
}

void BM_HistogramPass(benchmark::State& state) {
  View& view = SettledView();
  if (!view.ready) {
    state.SkipWithError("no OpenGL context or data archive");
    return;
  }
  for (auto _ : state) {
    // The histogram is requested again in each iteration, ahead of the passes that produce it.
    view.driver->SetCreateHistogram(true, 0, false);
    view.driver->RunAnalysisPasses();
    // OpenGL calls may return before the GPU has done the work. Waiting here puts the work itself
    // into the measured time, and not just its submission.
    glFinish();
  }
  if (!view.driver->GetIsHistogramReady()) state.SkipWithError("no histogram came back");
}

void BM_CountPass(benchmark::State& state) {
  View& view = SettledView();
  if (!view.ready) {
    state.SkipWithError("no OpenGL context or data archive");
    return;
  }
  // The preview is switched on for the counting only and off again after the loop, so the
  // benchmarks that follow find the view as it was.
  view.renderer.SetMaskOctreePreview(true);
  for (auto _ : state) {
    view.driver->SetCountVolume(true);
    view.driver->RunAnalysisPasses();
    glFinish();
  }
  view.renderer.SetMaskOctreePreview(false);
  // The masks hold ids up to 49, so an empty result means that the pass counted nothing.
  if (view.driver->GetMaskedTags().empty()) state.SkipWithError("no ids were counted");
}

void BM_EmptyDispatchOverTheView(benchmark::State& state) {
  if (!SettledView().ready) {
    state.SkipWithError("no OpenGL context or data archive");
    return;
  }
  const char* source =
      "#version 450\nlayout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;\nvoid main() {}\n";
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  // Eight groups of four invocations per axis cover the 32 voxels of a brick edge, so the empty
  // program runs once per voxel. The local size in the shader text and the divisor here must
  // change together.
  const GLuint groups = k_edge / 4;
  for (auto _ : state) {
    glUseProgram(program);
    for (int i = 0; i < k_leaves; ++i) {
      glDispatchCompute(groups, groups, groups);
      // The barrier stands after each dispatch and not once at the end, so its cost is included
      // for all 64 bricks.
      glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    }
    glFinish();
  }
  glUseProgram(0);
  // The program was bound with plain OpenGL calls, so the shader class is told to forget what it
  // holds as current before the name is deleted.
  VF::Shader::ResetCurrentProgram();
  glDeleteProgram(program);
  glDeleteShader(shader);
}

void BM_DownSampleOneLevelGpu(benchmark::State& state) {
  View& view = SettledView();
  if (!view.ready) {
    state.SkipWithError("no OpenGL context or data archive");
    return;
  }
  // The root's eight children into the root: one level, one dispatch. The
  // root has no record (the view has no mask file), so each call also gives
  // it a new empty brick first, as for a parent painted for the first time.
  const std::unordered_set<int> children = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    view.driver->DownSampleMaskBlocks(children);
    glFinish();
  }
}

void BM_DownSampleOneLevelCpu(benchmark::State& state) {
  View& view = SettledView();
  if (!view.ready) {
    state.SkipWithError("no OpenGL context or data archive");
    return;
  }
  for (auto _ : state) {
    // A new parent is made in each iteration, in step with the GPU case, where the root also
    // starts from an empty brick.
    Raster parent = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    for (int j = 0; j < 8; ++j) {
      Raster half = view.masks[static_cast<std::size_t>(j)].DownSample2X({0, 0, 0}, true);
      // Each halved child is 16^3 and fills one octant of the parent. Bit 0 of j selects x, bit 1
      // y and bit 2 z, so child 5 lands at (16, 0, 16).
      parent.Place(half, glm::ivec3((j & 1) * 16, ((j >> 1) & 1) * 16, ((j >> 2) & 1) * 16));
    }
    benchmark::DoNotOptimize(parent.GetData());
  }
}

// numpy.histogram and numpy.bincount of the view's voxels, in this run.
double NumpyMilliseconds(const std::string& what) {
  View& view = SettledView();
  // Zero stands for no measurement; the report then prints 0.00 as the ratio to numpy instead of
  // dividing by it.
  if (!view.ready) return 0.0;
  return BenchSupport::PeerMilliseconds("foundation/voxels/analysis_numpy_peer.py",
                                        what + " " + TestSupport::ShellQuote(view.rawPath));
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double empty = MedianTime("BM_EmptyDispatchOverTheView");
    const double histogram = MedianTime("BM_HistogramPass");
    const double count = MedianTime("BM_CountPass");
    const double gpu = MedianTime("BM_DownSampleOneLevelGpu");
    const double cpu = MedianTime("BM_DownSampleOneLevelCpu");
    const double numpyHistogram = NumpyMilliseconds("histogram");
    const double numpyCount = NumpyMilliseconds("bincount");
    std::printf("\nover 64 bricks of 32^3 (ms): empty dispatch %.2f\n", empty);
    if (empty > 0.0 && histogram > 0.0)
      std::printf("histogram pass %.2f, ratio to the empty dispatch %.2f, to numpy.histogram (%.2f) %.2f\n", histogram,
                  histogram / empty, numpyHistogram, numpyHistogram > 0.0 ? histogram / numpyHistogram : 0.0);
    if (empty > 0.0 && count > 0.0)
      std::printf("counting pass %.2f, ratio to the empty dispatch %.2f, to numpy.bincount (%.2f) %.2f\n", count,
                  count / empty, numpyCount, numpyCount > 0.0 ? count / numpyCount : 0.0);
    if (gpu > 0.0 && cpu > 0.0)
      std::printf("one level of mask down-sampling: GPU %.3f, CPU DownSample2X in mask mode %.3f, ratio %.2f\n", gpu,
                  cpu, gpu / cpu);
  }
};

// No repetitions are set, so unless the command line asks for some, each median rests on a single
// run.
BENCHMARK(BM_EmptyDispatchOverTheView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistogramPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownSampleOneLevelGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownSampleOneLevelCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  // The view is static and would otherwise keep its driver, with the textures, until after main,
  // when the context may be gone. This has to follow the report, which still uses the view. The
  // ready flag stays true, so no benchmark may run after this point.
  SettledView().driver.reset();
  benchmark::Shutdown();
  return 0;
}
