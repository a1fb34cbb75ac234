// The live project builder against what it calls, each pair measured in the
// same run, with their ratios:
//  - a folder group: from its last file appearing (renamed into the live
//    folder, as a writer closing it leaves it) until its time point is
//    readable, against ConversionDriver::AddTimepoint of the same two files
//    on the calling thread;
//  - a pushed 256^3 UINT16 frame (AddDataFrame until the conversion is done)
//    against AddImageFragment of the same raster;
//  - a copied time point against a bare copy of the same offsets.
// The TIFF stacks are written once by tests/foundation/voxels/scripts/
// live_feed.py (tifffile).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "foundation/voxels/readers/adapters/readeradapters.h"
#include "foundation/voxels/readers/readeropening.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

void Quiet(const char*, va_list) {}

std::string FeedScript() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/live_feed.py");
}

void WriteStack(const fs::path& path, int w, int h, int d, int seed) {
  const std::string command = FeedScript() + " write uint16 " + std::to_string(w) + " " + std::to_string(h) + " " +
                              std::to_string(d) + " " + TestSupport::ShellQuote(path.string()) + " " +
                              std::to_string(seed);
  if (TestSupport::RunCommand(command) != 0) std::abort();
}

// Everything the cases share: a folder of its own, the stacks, projects.
struct Scene {
  TestSupport::TempDir dir;
  fs::path stacks;
  int made = 0;

  // Each repetition runs its case anew: every project gets a name of its own.
  std::string Unique(const std::string& name) { return name + std::to_string(made++); }

  Scene() {
    setenv("VOXMIRA_HOME_ROOT", (dir.Path() / "home").c_str(), 1);
    stacks = dir.Path() / "stacks";
    fs::create_directories(stacks);
    fs::create_directories(dir.Path() / "projects");
    // Two channels of 128 x 128 x 32 per group.
    WriteStack(stacks / "a.tif", 128, 128, 32, 1);
    WriteStack(stacks / "b.tif", 128, 128, 32, 2);
    WriteStack(stacks / "cube.tif", 256, 256, 256, 3);
  }

  // A live project whose first frame is the pair of stacks.
  ProjectIO::Project GroupProject(const std::string& base, fs::path& live) {
    const std::string name = Unique(base);
    live = dir.Path() / ("live_" + name);
    fs::create_directories(live);
    ProjectIO::Project project = ProjectIO::CreateProject(dir.Path() / "projects", name);
    project.SetLiveAcquisitionDirectory(live.string());
    project.SetLiveFilesPerImage(2);
    fs::copy_file(stacks / "a.tif", live / "img0.tif");
    fs::copy_file(stacks / "b.tif", live / "img1.tif");
    {
      LiveProjectBuilder first(project, nullptr);
      first.Update();
      TaskManager::GetInstance()->WaitForAll();
    }
    return Reopened(project, name);
  }

  // Opened as a user opens a live project: from its folder, after the
  // acquisition's first time point.
  ProjectIO::Project Reopened(ProjectIO::Project& project, const std::string& name) {
    project.Close();
    return ProjectIO::OpenProject(dir.Path() / "projects" / name);
  }

  // A 256^3 UINT16 project of one channel.
  ProjectIO::Project CubeProject(const std::string& base) {
    const std::string name = Unique(base);
    const fs::path live = dir.Path() / ("live_" + name);
    fs::create_directories(live);
    ProjectIO::Project project = ProjectIO::CreateProject(dir.Path() / "projects", name);
    project.SetLiveAcquisitionDirectory(live.string());
    project.SetLiveFilesPerImage(1);
    fs::copy_file(stacks / "cube.tif", live / "img0.tif");
    {
      LiveProjectBuilder first(project, nullptr);
      first.Update();
      TaskManager::GetInstance()->WaitForAll();
    }
    return Reopened(project, name);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_LiveFolderGroup(benchmark::State& state) {
  Scene& scene = TheScene();
  fs::path live;
  ProjectIO::Project project = scene.GroupProject("group", live);
  LiveProjectBuilder builder(project, nullptr);
  int next = 2;
  for (auto _ : state) {
    state.PauseTiming();
    const int frames = project.GetFrameCount();
    fs::copy_file(scene.stacks / "a.tif", live / ("img" + std::to_string(next) + ".tif.part"));
    fs::copy_file(scene.stacks / "b.tif", live / ("img" + std::to_string(next + 1) + ".tif.part"));
    fs::rename(live / ("img" + std::to_string(next) + ".tif.part"), live / ("img" + std::to_string(next) + ".tif"));
    state.ResumeTiming();
    // The last file closes.
    fs::rename(live / ("img" + std::to_string(next + 1) + ".tif.part"),
               live / ("img" + std::to_string(next + 1) + ".tif"));
    while (project.GetFrameCount() == frames) builder.Update();
    TaskManager::GetInstance()->WaitForAll();
    next += 2;
  }
}

void BM_DirectAddTimepoint(benchmark::State& state) {
  Scene& scene = TheScene();
  fs::path live;
  ProjectIO::Project project = scene.GroupProject("direct", live);
  for (auto _ : state) {
    DataProvider input =
        Combine2(OpenTIFF((scene.stacks / "a.tif").string()), OpenTIFF((scene.stacks / "b.tif").string()));
    ConversionDriver driver(false);
    driver.SetInput(input);
    driver.SetOutput(project);
    driver.AddTimepoint();
    if (driver.GetState() != ConversionDriver::Done) state.SkipWithError(driver.GetErrorMessage().c_str());
  }
}

std::vector<std::uint8_t> CubeBytes() {
  std::vector<std::uint8_t> bytes(std::size_t{256} * 256 * 256 * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_PushedFrame(benchmark::State& state) {
  ProjectIO::Project project = TheScene().CubeProject("pushed");
  LiveProjectBuilder builder(project, nullptr);
  const std::vector<std::uint8_t> bytes = CubeBytes();
  LiveProjectBuilder::DataFrame frame;
  frame.data = bytes.data();
  frame.dataSize = glm::ivec3(256);
  frame.channels = {0};
  for (auto _ : state) {
    bool done = false;
    builder.AddDataFrame(frame, &done);
    TaskManager::GetInstance()->WaitForAll();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectAddImageFragment(benchmark::State& state) {
  ProjectIO::Project project = TheScene().CubeProject("fragment");
  const std::vector<std::uint8_t> bytes = CubeBytes();
  for (auto _ : state) {
    // The same work as a pushed frame: a raster made from the host's bytes.
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(256));
    std::memcpy(raster.GetData(), bytes.data(), raster.GetDataSize());
    ConversionDriver driver(false);
    driver.SetOutput(project);
    driver.AddImageFragment(raster, glm::mat4(1.0f), 0);
    if (driver.GetState() != ConversionDriver::Done) state.SkipWithError(driver.GetErrorMessage().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CopiedTimepoint(benchmark::State& state) {
  ProjectIO::Project project = TheScene().CubeProject("copies");
  for (auto _ : state) {
    if (!project.AddDummyTimepoint(project.GetFrameCount())) state.SkipWithError("refused");
  }
}

void BM_BareOffsetCopy(benchmark::State& state) {
  // The same offsets (one frame of the cube project's blocks) copied into a
  // growing table.
  ProjectIO::Project project = TheScene().CubeProject("bare");
  const auto perFrame = static_cast<std::size_t>((std::size_t{1} << (3 * (project.GetPyramidHeight() + 1))) / 7);
  std::vector<std::uint64_t> offsets(std::max<std::size_t>(perFrame, 1), 36);
  for (auto _ : state) {
    offsets.resize(offsets.size() + perFrame);
    const auto frame = static_cast<std::ptrdiff_t>(perFrame);
    std::copy(offsets.end() - 2 * frame, offsets.end() - frame, offsets.end() - frame);
    benchmark::DoNotOptimize(offsets.data());
  }
}

BENCHMARK(BM_LiveFolderGroup)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_DirectAddTimepoint)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_PushedFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_DirectAddImageFragment)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_CopiedTimepoint)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);
BENCHMARK(BM_BareOffsetCopy)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_LiveFolderGroup", "BM_DirectAddTimepoint"},
                     {"BM_PushedFrame", "BM_DirectAddImageFragment"},
                     {"BM_CopiedTimepoint", "BM_BareOffsetCopy"}},
                    20, 26);
  }
};

}  // namespace

int main(int argc, char** argv) {
  LoggingFunc = &Quiet;
  return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
}
