// The readers over the projects open in the application, against what they
// are built on, in one run of the engine (GLFW is the process's: one
// driver):
//
// - BM_CombinedPlane: one plane of the combined volume reader over two
//   open projects (open_fixtures.py's 128^3 "spheres" and 64^3 "corner"
//   stacks converted by the built voxmira tool, the second turned and
//   moved), against BM_BareValuesOfThePlane: as many bare
//   OctreeDriver::GetValueAtPosition calls on the same points (those of the
//   plane that lie inside each project, per channel) on drivers of the same
//   projects. Both report voxels per second; the ratio is combined / bare
//   time.
// - BM_ExtractorBox: a 128^3 box of the spheres project's region of
//   interest through the project extractor reader, against
//   BM_CustomBlockBox (GetCustomBlock of the same box) and BM_TiffStack (the
//   TIFF reader reading the same voxels, plane by plane, from the stack the
//   project was made of). All three report MB/s; the ratios are extractor /
//   peer time.
//
// Every case runs on the frame thread, where the readers' drivers hold
// their GL objects. Runs in a temporary home folder; data.vf is found
// beside the bench's folder. Run under xvfb-run -a -s "-screen 0
// 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/openprojects/combinedvolumereader.h"
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchdriverlog.h"
#include "support/benchsettledview.h"
#include "support/benchsetup.h"
#include "support/testfiles.h"
#include "vxapplication/vxapplication.h"

namespace {

using BenchSupport::g_lastLog;
using BenchSupport::QuietLog;
using BenchSupport::WallSeconds;

constexpr int k_box = 128;

// open_fixtures.py's image of `kind` converted into `dir`/projects/`name`;
// the image and the project's .vxg, or false with the reason.
bool MakeProject(const std::filesystem::path& dir, const std::string& kind, const std::string& name,
                 std::string& image, std::string& project, std::string& reason) {
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/executiondriver/scripts/open_fixtures.py";
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
                                  TestSupport::ShellQuote((dir / ("input-" + name)).string()) + " " + kind +
                                  " 1 1 1 2>&1",
                              &image) != 0) {
    reason = "the fixture script failed: " + image;
    return false;
  }
  while (!image.empty() && image.back() == '\n') image.pop_back();
  std::filesystem::create_directories(dir / "projects");
  std::string output;
  if (TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                  TestSupport::ShellQuote(image) + " " +
                                  TestSupport::ShellQuote((dir / "projects").string()) + " --name " + name + " 2>&1",
                              &output) != 0) {
    reason = "the conversion failed: " + output;
    return false;
  }
  project = (dir / "projects" / name / (name + ".vxg")).string();
  return true;
}

class ReadersRun {
 public:
  bool Start(std::string& reason) {
    std::string cornerImage;
    if (!MakeProject(m_dir.Path(), "spheres", "spheres", m_spheresImage, m_spheres, reason) ||
        !MakeProject(m_dir.Path(), "corner", "corner", cornerImage, m_corner, reason)) {
      return false;
    }
    if (m_driver.RunAsync(false, false, false, false) != 0) {
      reason = "the engine did not start; its log ends:\n" + g_lastLog;
      return false;
    }
    vxApplication& app = m_driver.GetApp();
    m_driver.RunOnFrameThread([this, &app] { app.OpenProjectByPath(m_spheres, m_corner); });
    bool open = false;
    for (int frame = 0; frame < 3000 && !open; ++frame) {
      m_driver.RunOnFrameThread([&app, &open] {
        Core* core = app.GetCore();
        VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
        VoxelProject* attached = core->GetAttachedProject();
        open = main != nullptr && !main->IsBusy() && attached != nullptr && !attached->IsBusy();
      });
      Frame();
    }
    if (!open) {
      reason = "the projects never opened; the log ends:\n" + g_lastLog;
      return false;
    }
    bool made = false;
    OnFrameThread([this, &app, &made] { made = MakeReaders(app.GetCore()); });
    if (!made) reason = "the readers could not be made; the log ends:\n" + g_lastLog;
    return made;
  }

  void Frame() {
    m_driver.RequestUpdate();
    m_driver.Wait();
  }
  // Requests run in the next frame.
  void OnFrameThread(const std::function<void()>& work) {
    m_driver.RunOnFrameThread(work);
    Frame();
  }

  void Stop() {
    if (m_driver.GetMode() == ExecutionDriver::NotInitialized) return;
    m_driver.RunOnFrameThread([this] {
      m_combined = DataProvider();
      m_extractor = DataProvider();
      m_bareDrivers.clear();
    });
    Frame();
    m_driver.Close();
    Frame();
    if (m_driver.GetMode() != ExecutionDriver::NotInitialized) m_driver.Terminate();
  }

  // On the frame thread.
  bool MakeReaders(Core* core) {
    VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
    VoxelProject* attached = core->GetAttachedProject();
    ITransformation* second = attached->GetTransformation();
    second->SetRotation(glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    second->SetPosition(main->GetTransformation()->GetPosition() + glm::vec3(0.2f, 0.1f, 0.0f));
    m_combined = GetCombinedDataProvider(core);
    const glm::ivec3 size = m_combined.GetSize();
    if (size.x <= 0) return false;
    m_plane = glm::ivec3(size.x, size.y, 1);
    m_planeZ = size.z / 2;

    // The points of that plane inside each project, in its voxels, as the
    // reader samples them.
    auto* combined = static_cast<CombinedVolumeReader*>(m_combined.GetReader().get());
    const glm::vec3 origin = combined->GetGridOrigin();
    const glm::vec3 step = combined->GetStep();
    for (VoxelProject* project : {main, attached}) {
      ProjectIO::Project file = project->GetProjectFile();
      Bare bare;
      bare.driver = std::make_unique<OctreeDriver>();
      bare.driver->Init(file, nullptr, nullptr, nullptr, core, false, nullptr);
      bare.channels = static_cast<int>(file.GetChannelCount());
      const glm::mat4 worldToLocal = project->GetTransformation()->GetInverseCorrectedTransform();
      const auto [boxMin, boxMax] = project->GetTransformation()->GetBoundingBox();
      const glm::vec3 voxel = file.GetVoxelSize();
      for (int j = 0; j < m_plane.y; ++j) {
        for (int i = 0; i < m_plane.x; ++i) {
          const glm::vec3 world = origin + glm::vec3(glm::ivec3(i, j, m_planeZ)) * step;
          const glm::vec3 q = glm::vec3(worldToLocal * glm::vec4(world, 1.0f));
          const bool inside = glm::all(glm::lessThan(boxMin, q)) && glm::all(glm::lessThan(q, boxMax));
          if (inside) bare.points.push_back(q / voxel);
        }
      }
      m_bareDrivers.push_back(std::move(bare));
    }

    static_cast<BaseProject*>(main)->GetROIManager()->SetRoiBB(glm::vec3(-k_box / 2.0f), glm::vec3(k_box / 2.0f),
                                                               false);
    m_extractor = GetProjectExtractorDataProvider(core);
    m_spheresFile = main->GetProjectFile();
    m_tiff = OpenTIFF(m_spheresImage);
    return m_extractor.GetSize() == glm::ivec3(k_box) && m_tiff.GetSize() == glm::ivec3(k_box);
  }

  struct Bare {
    std::unique_ptr<OctreeDriver> driver;
    int channels = 0;
    std::vector<glm::vec3> points;
  };

  TestSupport::TempDir m_dir;
  std::string m_spheres;
  std::string m_spheresImage;
  std::string m_corner;
  ExecutionDriver m_driver;
  DataProvider m_combined;
  glm::ivec3 m_plane{0};
  int m_planeZ = 0;
  std::vector<Bare> m_bareDrivers;
  DataProvider m_extractor;
  ProjectIO::Project m_spheresFile;
  DataProvider m_tiff;
};

ReadersRun* g_run = nullptr;
std::string g_startFailure;

ReadersRun* Run(benchmark::State& state) { return BenchSupport::StartedRun(state, g_run, g_startFailure); }

// Times `work` on the frame thread for every iteration.
template <typename Work>
void TimeOnFrameThread(benchmark::State& state, ReadersRun* run, Work work) {
  for (auto _ : state) {
    double elapsed = 0.0;
    bool good = true;
    run->OnFrameThread([&] {
      const double start = WallSeconds();
      good = work();
      elapsed = WallSeconds() - start;
    });
    if (!good) {
      state.SkipWithError("a read failed");
      return;
    }
    state.SetIterationTime(elapsed);
  }
}

void BM_CombinedPlane(benchmark::State& state) {
  ReadersRun* run = Run(state);
  if (run == nullptr) return;
  TimeOnFrameThread(state, run, [run] {
    return run->m_combined.ReadBlock(glm::ivec3(0, 0, run->m_planeZ), run->m_plane, 0).Valid();
  });
  state.SetItemsProcessed(state.iterations() * run->m_plane.x * run->m_plane.y);
}
BENCHMARK(BM_CombinedPlane)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(5);

void BM_BareValuesOfThePlane(benchmark::State& state) {
  ReadersRun* run = Run(state);
  if (run == nullptr) return;
  long long sum = 0;
  TimeOnFrameThread(state, run, [run, &sum] {
    for (ReadersRun::Bare& bare : run->m_bareDrivers) {
      for (const glm::vec3& point : bare.points) {
        for (int channel = 0; channel < bare.channels; ++channel) {
          glm::vec3 at = point;
          sum += bare.driver->GetValueAtPosition(0, channel, at);
        }
      }
    }
    return true;
  });
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * run->m_plane.x * run->m_plane.y);
}
BENCHMARK(BM_BareValuesOfThePlane)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(5);

constexpr double k_boxBytes = 2.0 * k_box * k_box * k_box;

void BM_ExtractorBox(benchmark::State& state) {
  ReadersRun* run = Run(state);
  if (run == nullptr) return;
  TimeOnFrameThread(state, run,
                    [run] { return run->m_extractor.ReadBlock(glm::ivec3(0), glm::ivec3(k_box), 0).Valid(); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_boxBytes));
}
BENCHMARK(BM_ExtractorBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(10);

void BM_CustomBlockBox(benchmark::State& state) {
  ReadersRun* run = Run(state);
  if (run == nullptr) return;
  TimeOnFrameThread(state, run, [run] {
    ProjectIO::Project& file = run->m_spheresFile;
    return GetCustomBlock(file, 0, file.GetPyramidHeight(), glm::vec3(0.0f), glm::vec3(k_box), false).Valid();
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_boxBytes));
}
BENCHMARK(BM_CustomBlockBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(10);

void BM_TiffStack(benchmark::State& state) {
  ReadersRun* run = Run(state);
  if (run == nullptr) return;
  TimeOnFrameThread(state, run, [run] {
    for (int z = 0; z < k_box; ++z)
      if (!run->m_tiff.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(k_box, k_box, 1), 0).Valid()) return false;
    return true;
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_boxBytes));
}
BENCHMARK(BM_TiffStack)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(10);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_CombinedPlane", "BM_BareValuesOfThePlane"},
                     {"BM_ExtractorBox", "BM_CustomBlockBox"},
                     {"BM_ExtractorBox", "BM_TiffStack"}},
                    16, 23);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const BenchSupport::PrivateHome home("voxmira-openreaders-bench");
  LoggingFunc = &QuietLog;
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  if (g_run != nullptr) {
    g_run->Stop();
    delete g_run;
  }
  return status;
}
