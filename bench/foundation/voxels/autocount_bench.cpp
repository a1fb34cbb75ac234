// A whole automatic count of a 128^3 UINT8 volume of 60 Gaussian blobs on a
// noisy background, in 64 bricks of 32^3 on the GPU: the asynchronous run
// (filters one tile per hand-back on this thread, climbing on the workers,
// one merge) and the synchronous run (everything on this thread, climbing
// on the GPU), against the same pipeline in scipy on the same voxels
// (autocount_peer.py: correlate1d smoothing, distance_transform_edt,
// maximum_filter peaks and a cKDTree merge), timed in the same run. The
// volume comes from the counting tests' generator
// (tests/foundation/voxels/scripts/autocounting_counter_oracle.py).
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchglcontext.h"
#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/octreedriveranalysisaccess.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "rootonlyoctree.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/singlesteptaskmanager.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

constexpr int k_edge = 128;
constexpr int k_block = 32;
// The root, its 8 children and 64 leaves: 1 + 8 + 64 = 73 bricks.
constexpr int k_nodes = 73;
constexpr float k_kernel = 8.0f;
constexpr float k_threshold = 0.1f;

// Adds to the octree what a count needs: the task manager, the path of the finest voxels for the
// scipy peer, and the number of points the last finished count found.
struct Volume : BenchSupport::RootOnlyOctree {
  std::unique_ptr<SingleStepTaskManager> tasks;
  std::string finestPath;
  std::size_t lastPoints = 0;
  bool ready = false;
};

std::string Script() {
  return std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/autocounting_counter_oracle.py";
}

// Generates the blobs, opens the octree and fills its bricks, once. If a step fails, the volume
// comes back with ready false and a later call starts over, so callers test the flag first.
Volume& ResidentVolume() {
  static Volume volume;
  if (volume.ready) return volume;
  if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return volume;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  const std::filesystem::path work = volume.dir / "fixture";
  std::filesystem::create_directories(work);
  // Edge and block are literals in this text and must agree with k_edge and k_block, which size
  // the bricks read back below.
  TestSupport::WriteFileBytes(work / "spec.json",
                              "{\"edge\":128,\"block\":32,\"voxelSize\":[1,1,1],\"seed\":7,\"background\":8,"
                              "\"noise\":4,\"spacing\":32,\"jitter\":3,\"blobs\":[{\"class\":\"blob\",\"kind\":"
                              "\"gauss\",\"sigma\":2.8,\"radius\":0,\"peak\":200,\"count\":60}]}");
  std::string output;
  // Error output is merged into the captured text, so the message printed on failure includes what
  // the script wrote there.
  if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) + " blobs " +
                                  TestSupport::ShellQuote((work / "spec.json").string()) + " " +
                                  TestSupport::ShellQuote(work.string()) + " 2>&1",
                              &output) != 0) {
    std::fprintf(stderr, "the blob generator failed: %s\n", output.c_str());
    return volume;
  }
  volume.finestPath = (work / "finest.raw").string();
  const std::string blocks = TestSupport::ReadFileBytes(work / "blocks.raw");
  const std::size_t brickBytes = static_cast<std::size_t>(k_block) * k_block * k_block;
  // The file must hold exactly 73 bricks of 32,768 one-byte voxels, 2,392,064 bytes. Anything else
  // ends the setup before the octree is opened, and keeps the copies below within the text.
  if (blocks.size() != brickBytes * k_nodes) return volume;

  volume.Open(ProjectIO::UINT8, Raster::R8, k_edge, k_block, 2);
  // Every brick resident, as a settled view of the whole volume leaves them.
  OctreeDriverMaskEditTestAccess access(*volume.driver);
  for (int node = 0; node < k_nodes; ++node) {
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(k_block));
    // Bricks lie in the file in node order, so the first leaf, node 9, starts at byte 294,912.
    std::memcpy(raster.GetData(), blocks.data() + static_cast<std::size_t>(node) * brickBytes, brickBytes);
    access.UploadData(node, std::move(raster));
  }
  volume.tasks = std::make_unique<SingleStepTaskManager>(
      TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
  // These settings are global to the process. The kernel is set here and is not among the
  // arguments Count gives the counter, whereas the threshold is passed directly.
  ConfigManager::m_variables.SetFloat("autoCountKernel", k_kernel);
  ConfigManager::m_variables.SetInt("autoCountChn", 0);
  ConfigManager::m_variables.SetBool("autoCountUseLowRes", false);
  volume.ready = true;
  return volume;
}

// One whole count; false when it did not finish within a minute.
bool Count(Volume& volume, bool async) {
  // Each count gets its own point manager. Its flag for drawing the temporary points serves as the
  // end signal below, so one left over from an earlier count would end the wait at once.
  CountingPointManager points;
  ConfigManager::m_variables.SetInt("autoCountChn", 0);
  const auto counter = std::make_shared<AutoCounterDisField>(volume.driver.get(), &points, volume.tasks.get(),
                                                             CountingGeometryOf(volume.project), glm::vec3(0.0f),
                                                             glm::vec3(0.0f), k_threshold, async);
  counter->Run();
  // The steady clock cannot be set back or forward, so the limit is a true minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!points.GetDrawTempPoints()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Work handed back by the asynchronous run is carried out here, on the thread that owns the
    // OpenGL context; without these calls the run would not get to its end. The loop does not
    // sleep, so no waiting interval is added to the time.
    volume.tasks->ProcessCallbacks();
  }
  // The number is taken now because the point manager ends with this function.
  volume.lastPoints = points.GetTempPoints().size();
  return true;
}

// The body of both benchmarks. The volume is fetched before the loop, so generating and uploading
// it is not timed, and a count that does not finish ends the benchmark with an error.
void RunCount(benchmark::State& state, bool async) {
  Volume& volume = ResidentVolume();
  if (!volume.ready) {
    state.SkipWithError("no OpenGL context, data archive or blob volume");
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    if (!Count(volume, async)) {
      state.SkipWithError("the count did not finish");
      return;
    }
  }
  // The count of the last iteration, shown next to the times so that the two modes can be compared
  // by what they found as well.
  state.counters["points"] = static_cast<double>(volume.lastPoints);
}

void BM_AutoCountAsynchronous(benchmark::State& state) { RunCount(state, true); }
void BM_AutoCountSynchronous(benchmark::State& state) { RunCount(state, false); }

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Volume& volume = ResidentVolume();
    if (!volume.ready) return;
    // Edge, block and voxel size are written out here again and must match the generator's spec,
    // while kernel and threshold come from the same constants as the engine's run.
    const double peer = BenchSupport::PeerMilliseconds(
        "foundation/voxels/autocount_peer.py",
        TestSupport::ShellQuote(volume.finestPath) + " 128 32 1 1 1 " + std::to_string(k_kernel) + " " +
            std::to_string(k_threshold) + " 5");
    const double async = MedianTime("BM_AutoCountAsynchronous");
    const double sync = MedianTime("BM_AutoCountSynchronous");
    std::printf("\nwhole count of 128^3 (64 tiles of 32^3, 60 objects), median ms:\n");
    std::printf("  scipy pipeline (autocount_peer.py, same run) %9.2f\n", peer);
    if (async > 0.0 && peer > 0.0)
      std::printf("  asynchronous run %9.2f  ratio to scipy %.3g\n", async, async / peer);
    if (sync > 0.0 && peer > 0.0) std::printf("  synchronous run  %9.2f  ratio to scipy %.3g\n", sync, sync / peer);
  }
};

// Wall-clock time is what counts here: the asynchronous run does part of its work on other
// threads, which the main thread's CPU time would leave out.
BENCHMARK(BM_AutoCountAsynchronous)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_AutoCountSynchronous)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown option ends the program before any volume is generated.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  // Both are released while main is still running and not with the static volume at exit. The task
  // manager goes first, because the counters it served hold a plain pointer to the driver.
  ResidentVolume().tasks.reset();
  ResidentVolume().driver.reset();
  benchmark::Shutdown();
  return 0;
}
