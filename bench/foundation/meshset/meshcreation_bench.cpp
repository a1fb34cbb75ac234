// Surfaces from the masks of an opened project, the whole request: a
// 256^3 project of three labelled ellipsoids (mesh_creation_model.py's, 8-bit
// samples through the store, the mask file written by Python) opened in the
// engine with its masks shown, and MeshManager::CreateMeshFromMask of the
// labels at depth 2 (64 rasters loaded, classified by the GPU, marched on
// the mesh manager's pool and welded, in the frames the engine draws
// meanwhile) timed from the request until the pending count is 0, against
// skimage.measure.marching_cubes of the three labels on the whole volume
// (meshcreation_peer.py, in the same run).
//
// Runs the engine on its own frame thread in a temporary home folder; needs
// an X display (xvfb-run -a -s "-screen 0 1280x1024x24") and the build's
// data.vf beside the bench's folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchdriverframes.h"
#include "support/benchdriverlog.h"
#include "support/benchsettledview.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"
#include "vxapplication/vxapplication.h"

namespace {

using BenchSupport::g_lastLog;
using BenchSupport::WallSeconds;

constexpr int k_edge = 256;
constexpr int k_levels = 2;
constexpr int k_depth = 2;
constexpr int k_frameBudget = 20000;

// The origin and sampling step of breadth-first node `node` of an octree of
// `levels` below the root over an edge^3 volume: the octal digits of its
// index within its level are the children (x + 2 y + 4 z) from the root.
void NodePlace(int node, int edge, int levels, glm::ivec3& origin, int& step) {
  int level = 0;
  int first = 0;
  for (int count = 1; node >= first + count; count *= 8) {
    first += count;
    ++level;
  }
  const int j = node - first;
  origin = glm::ivec3(0);
  for (int depth = 1; depth <= level; ++depth) {
    const int c = (j >> (3 * (level - depth))) & 7;
    origin += glm::ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1) * (edge >> depth);
  }
  step = 1 << (levels - level);
}

class CreationRun {
 public:
  bool Start(std::string& reason) {
    if (!WriteProject(reason)) return false;
    if (m_driver.RunAsync(false, false, false, false) != 0) {
      reason = "the engine did not start; its log ends:\n" + g_lastLog;
      return false;
    }
    vxApplication& app = m_driver.GetApp();
    m_driver.RunOnFrameThread([this, &app] { app.OpenProjectByPath(m_path); });
    VoxelProject* project = nullptr;
    for (int frame = 0; frame < k_frameBudget && project == nullptr; ++frame) {
      m_driver.RunOnFrameThread([&app, &project] {
        VoxelProject* opened = BaseProject::ToVoxelProject(app.GetCore()->GetProject());
        if (opened != nullptr && !opened->IsBusy()) project = opened;
      });
      Frame();
    }
    if (project == nullptr) {
      reason = "the project never opened; the log ends:\n" + g_lastLog;
      return false;
    }
    m_project = project;
    // The masks shown from the mask octree, as a user sees them before
    // asking.
    bool ready = false;
    OnFrameThread([project, &ready] {
      // One surface per label, neither split nor simplified.
      ConfigManager::SetBoolVariable("positiveMask", true);
      ConfigManager::SetBoolVariable("mcConnectedComponents", false);
      ConfigManager::SetBoolVariable("mcSimpl", false);
      ConfigManager::SetBoolVariable("watertight", false);
      project->GetOctree()->ToggleMaskPreviewMode(true);
      const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
      ready = renderer && renderer->GetMaskShader() != nullptr;
    });
    if (!ready) {
      reason = "the project has no volume renderer with its mask program; the log ends:\n" + g_lastLog;
      return false;
    }
    return true;
  }

  // One request of the three labels at depth 2 (boxes of a quarter of the
  // volume's edge) until the counter is 0: false when it does not end or
  // makes other than the three surfaces.
  bool Create(double& seconds, std::string& why) {
    VoxelProject* project = m_project;
    std::size_t before = 0;
    double start = 0.0;
    bool rasters = false;
    OnFrameThread([project, &before, &start, &rasters] {
      MeshManager* meshes = project->GetMeshManager();
      meshes->SetMeshCreationDepth(k_depth);
      meshes->SetMeshSmoothingIterations(0);
      before = project->GetMeshSetPtr()->GetMeshes().size();
      VF::Shader* shader = project->GetDVR().lock()->GetMaskShader();
      ProjectIO::Project file = project->GetProjectFile();
      start = WallSeconds();
      // Every shown sample classified, as the voxel project's request sets
      // the program for the render's look.
      shader->Use();
      VF::SetUniform(*shader, "u_overlapMask", 0);
      VF::SetUniform(*shader, "u_useColorMap", 0);
      VF::SetUniform(*shader, "u_nativeThreshold", glm::vec2(0.0f, 1.0f));
      VF::SetUniform(*shader, "u_cullPaint", 0);
      meshes->CreateMeshFromMask(project->GetMeshSetPtr().get(), file, shader, {3, 7, 12},
                                 project->GetCurrentFrameId(), 0);
      rasters = meshes->GetRasterBoxEdge() == 0.25f;
    });
    if (!rasters) {
      why = "the request was not cut into the rasters of depth 2; the log ends:\n" + g_lastLog;
      return false;
    }
    bool pending = true;
    double end = 0.0;
    for (int frame = 0; frame < k_frameBudget && pending; ++frame) {
      OnFrameThread([project, &pending, &end] {
        pending = project->GetMeshManager()->HasPendingTasks();
        if (!pending) end = WallSeconds();
      });
    }
    seconds = end - start;
    std::size_t after = 0;
    OnFrameThread([project, &after] { after = project->GetMeshSetPtr()->GetMeshes().size(); });
    if (pending || after != before + 3) {
      why = pending ? std::string("the request did not end") : std::to_string(after - before) + " surfaces were made";
      why += "; the log ends:\n" + g_lastLog;
      return false;
    }
    return true;
  }

  void Frame() { BenchSupport::DriverFrame(m_driver); }
  void OnFrameThread(const std::function<void()>& work) { BenchSupport::OnDriverFrame(m_driver, work); }
  void Stop() { BenchSupport::StopDriver(m_driver); }

 private:
  // The model's labels and mask file, the samples through the store.
  bool WriteProject(std::string& reason) {
    const std::filesystem::path vxk = m_dir / "labels.vxk";
    const std::filesystem::path raw = m_dir / "samples.raw";
    const std::string model = std::string(VOXMIRA_SOURCE_DIR) + "/tests/projects/scripts/mesh_creation_model.py";
    std::string output;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(model) + " write " +
                                    TestSupport::ShellQuote(vxk.string()) + " " +
                                    TestSupport::ShellQuote(raw.string()) + " " + std::to_string(k_edge) + " " +
                                    std::to_string(k_levels) + " 2>&1",
                                &output) != 0) {
      reason = "the fixture script failed: " + output;
      return false;
    }
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<std::size_t>(k_edge) * k_edge * k_edge) {
      reason = "the fixture script wrote " + std::to_string(bytes.size()) + " samples";
      return false;
    }
    const int block = k_edge >> k_levels;
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), "Labels");
    project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(block), 1, k_levels);
    const int nodes = 1 + 8 + 64;
    for (int node = 0; node < nodes; ++node) {
      glm::ivec3 origin;
      int step = 1;
      NodePlace(node, k_edge, k_levels, origin, step);
      Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(block));
      for (int z = 0; z < block; ++z)
        for (int y = 0; y < block; ++y) {
          std::uint8_t* row = raster.GetScanLinePtr(y, z);
          const std::size_t from =
              (static_cast<std::size_t>(origin.z + step * z) * k_edge + (origin.y + step * y)) * k_edge + origin.x;
          for (int x = 0; x < block; ++x) row[x] = static_cast<std::uint8_t>(bytes[from + step * x]);
        }
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      if (!project.AddBlock(std::move(raster), 0, node, std::move(reservation), true)) {
        reason = "the store refused block " + std::to_string(node);
        return false;
      }
    }
    project.FinilizeConversion();
    project.Close();
    ProjectIO::Project opened = ProjectIO::OpenProject(m_dir / "Labels");
    const std::filesystem::path target(std::string(opened.GetPathToVxkFile()));
    opened.Close();
    std::filesystem::copy_file(vxk, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(m_dir / "labels.mib", target.parent_path() / (target.stem().string() + ".mib"),
                               std::filesystem::copy_options::overwrite_existing);
    m_path = (m_dir / "Labels" / "Labels.vxg").string();
    return true;
  }

  TestSupport::TempDir m_dir;
  std::string m_path;
  ExecutionDriver m_driver;
  VoxelProject* m_project = nullptr;
};

CreationRun* g_run = nullptr;
std::string g_startFailure;

void BM_CreateMeshFromMask(benchmark::State& state) {
  CreationRun* run = BenchSupport::StartedRun(state, g_run, g_startFailure);
  if (run == nullptr) return;
  for (auto _ : state) {
    double seconds = 0.0;
    std::string why;
    if (!run->Create(seconds, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      state.SkipWithError("the request did not end with the three surfaces (why is on standard error)");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_CreateMeshFromMask)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ours = MedianTime("BM_CreateMeshFromMask");
    const double skimage = BenchSupport::PeerMilliseconds("foundation/meshset/meshcreation_peer.py",
                                                          "march " + std::to_string(k_edge));
    std::printf("\nThree labels of a %d^3 project, surfaces at depth %d (ms, medians)\n", k_edge, k_depth);
    if (ours > 0.0 && skimage > 0.0) {
      std::printf("CreateMeshFromMask %.1f, skimage marching_cubes of the three labels %.1f, ratio %.2f\n", ours,
                  skimage, ours / skimage);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunEngineBench<Reporter>("voxmira-meshcreation-bench", argc, argv, g_run);
}
