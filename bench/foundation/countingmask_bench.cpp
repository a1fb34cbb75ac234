// Counting points written into the mask brick: CreateMaskRasterWithPoints
// of 100,000 points inside the region of interest of a project of one
// 128^3 block, with the brick read back to the processor (what a caller
// needs before it can save the mask), against numpy writing the same
// points into a zero array of the brick size (display_mask_peer.py) in the
// same run. Needs an OpenGL context: run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "platform/knownfolders.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_points = 100000;
constexpr int k_edge = 128;
const glm::vec3 k_min(-6.4f, -6.4f, -6.4f);
const glm::vec3 k_max(6.4f, 6.4f, 6.4f);

struct Scene {
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  CountingPointManager manager;
  std::string pointsFile;
  bool ready = false;
};

// Released at the end of main, while the engine's own statics still live.
std::unique_ptr<Scene> g_scene;

Scene& TheScene() {
  if (g_scene == nullptr) g_scene = std::make_unique<Scene>();
  Scene& scene = *g_scene;
  if (scene.ready) return scene;
  // The project's store goes into the temp folder, not the user's home.
  setenv(Platform::k_homeRootVariable, scene.dir.Path().c_str(), 1);
  if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return scene;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) return scene;
  const glm::ivec3 block(k_edge);
  const std::filesystem::path parent = scene.dir / "project";
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(block);
  file.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1), block, 1, 0);
  Raster raster = Raster::ConstructEmpty(Raster::R8, block);
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  if (!file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true)) return scene;
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
  scene.core = std::make_unique<TestSupport::SessionCore>();
  scene.core->AddProjectManagers();
  scene.project = std::make_unique<VoxelProject>(scene.core.get());
  scene.project->Init();
  if (!scene.project->OpenProjectFile((parent / "volume").string().c_str(), false)) return scene;
  scene.project->GetROIManager()->SetRoiBB(k_min, k_max, false);

  // Uniform through a box a little larger than the region: about 15 % of
  // the points are left out.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-6.8f, 6.8f);
  std::vector<float> written;
  for (int i = 0; i < k_points; ++i) {
    const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
    scene.manager.InsertPoint(p, 0);
    written.insert(written.end(), {p.x, p.y, p.z});
  }
  scene.pointsFile = (scene.dir / "points.bin").string();
  TestSupport::WriteFileBytes(scene.pointsFile,
                              std::string(reinterpret_cast<const char*>(written.data()), written.size() * 4));
  scene.ready = true;
  return scene;
}

void BM_InjectAndReadBack(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context, data archive or project");
    return;
  }
  const std::shared_ptr<DenseVoxelRenderer> dvr = scene.project->GetDVR().lock();
  std::vector<std::uint16_t> voxels(static_cast<std::size_t>(k_edge) * k_edge * k_edge);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    scene.manager.CreateMaskRasterWithPoints(scene.project.get());
    const BrickTexture brick = dvr->GetMaskBrick();
    glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                      static_cast<GLsizei>(voxels.size() * sizeof(std::uint16_t)), voxels.data());
    benchmark::DoNotOptimize(voxels.data());
  }
  std::size_t set = 0;
  for (const std::uint16_t v : voxels) set += v != 0 ? 1 : 0;
  state.counters["voxels set"] = static_cast<double>(set);
}

BENCHMARK(BM_InjectAndReadBack)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_InjectAndReadBack");
    if (engine <= 0.0 || g_scene == nullptr || !g_scene->ready) return;
    const Scene& scene = *g_scene;
    const double numpy = BenchSupport::PeerMilliseconds(
        "foundation/display_mask_peer.py",
        TestSupport::ShellQuote(scene.pointsFile) + " -6.4,-6.4,-6.4 6.4,6.4,6.4 128,128,128");
    if (numpy <= 0.0) {
      std::printf("mask injection of %d points with read-back %.2f ms; the numpy peer did not run\n", k_points,
                  engine);
      return;
    }
    std::printf("mask injection of %d points with read-back %.2f ms, numpy scatter into a zero %d^3 array %.2f ms, "
                "ratio %.2f\n",
                k_points, engine, k_edge, numpy, engine / numpy);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  if (g_scene != nullptr) {
    g_scene->project.reset();
    g_scene->core.reset();
  }
  g_scene.reset();
  return status;
}
