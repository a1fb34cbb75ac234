// Block access, appending time points, mask statistics and the TIFF export
// against their peers in the same run:
//   GetCustomBlock of a whole level   vs GetBlockSynchronous of its blocks (MB/s)
//   AddTimepoint of a frame           vs Start of a one-frame project of that size (voxels/s)
//   MaskStatsCalculator::Calculate    vs scipy.ndimage per-label counts, sums, means, variances (voxels/s)
//   ExportTiffFile of the image       vs tifffile.imwrite of the same planes (MB/s)
// The volume is N^3 UINT16 voxels (N = 256, or VOXMIRA_BLOCKS_BENCH_EDGE, e.g.
// 512) in blocks of N/4, with 1,000 cube-shaped masks; it is written to a
// temp folder (checked for room first) and removed at the end.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "benchratio.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/masks/maskstats.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "misc/logging.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Times four engine operations against four peers on one shared volume and prints how the rates
// compare. The first case that asks for the fixture builds it: noise and labels in memory, both as
// raw files, a project converted from the noise, and a mask file the Python script writes into
// that project. Engine cases then work on the project or the in-memory volume, while the Python
// peers read the raw files and report their own seconds. The cases share one project and run in
// registration order, so the frames appended by the time point case stay there for the later ones.
// The reporter looks up median times by case name.
int Edge() {
  const char* edge = std::getenv("VOXMIRA_BLOCKS_BENCH_EDGE");
  return edge != nullptr ? std::atoi(edge) : 256;
}

// The whole volume in memory, read by boxes.
class VolumeReader : public IReader {
 public:
  // Shares ownership of the voxels, so a new reader costs no copy of the volume. The vector must
  // hold n * n * n samples, x running fastest.
  VolumeReader(std::shared_ptr<std::vector<std::uint16_t>> voxels, int n) : m_voxels(std::move(voxels)), m_n(n) {}
  using IReader::ReadBlock;
  // Copies the box row by row and clips it at the upper faces of the volume, so p must not be
  // negative. With n = 256, p.x = 192 and s.x = 128, width is 64 and the other 64 samples of the
  // row are not written. The level argument is ignored, as there is one resolution.
  Raster ReadBlock(glm::ivec3 p, glm::ivec3 s, int) override {
    Raster raster = Raster::ConstructEmpty(Raster::R16, s);
    for (int z = 0; z < s.z; ++z) {
      for (int y = 0; y < s.y; ++y) {
        const int gz = p.z + z, gy = p.y + y;
        if (gz >= m_n || gy >= m_n) continue;
        const int width = std::min(s.x, m_n - p.x);
        // The cast comes before the products because the index outgrows an int for large edges: at
        // n = 2048 the volume has 2^33 voxels. The factor 2 turns samples into bytes, and max()
        // makes a negative width copy nothing.
        std::memcpy(raster.GetScanLinePtr(y, z), m_voxels->data() + (static_cast<std::size_t>(gz) * m_n + gy) * m_n + p.x,
                    static_cast<std::size_t>(std::max(width, 0)) * 2);
      }
    }
    return raster;
  }
  glm::ivec3 GetSize() const override { return glm::ivec3(m_n); }
  int GetFrameCount() const override { return 1; }
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
  bool HasSupportOfArbitraryReads() const override { return true; }

 private:
  std::shared_ptr<std::vector<std::uint16_t>> m_voxels;
  int m_n;
};

// Returns what the script prints. The exit status is not looked at: callers that expect a time
// pass the text to atof, which gives 0 when it does not start with a number, and PrintRatios
// prints no line for a median of 0. Callers quote paths themselves.
std::string Python(const std::string& arguments) {
  std::string output;
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/bench/foundation/voxels/blocks_peers.py";
  TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " + arguments, &output);
  return output;
}

// Member order matters: block is computed from n, and dir is declared before project, so the
// project is destroyed before the folder that holds its files.
struct Setup {
  Setup() : n(Edge()), block(n / 4) {
    struct statvfs room {};
    // Asks for room for eight copies of the volume: 256^3 * 2 * 8 = 268,435,456 bytes at the
    // default edge. Widening first is needed, since at n = 512 the product is 2^31 and no longer
    // fits an int.
    const std::uint64_t need = static_cast<std::uint64_t>(n) * n * n * 2 * 8;
    // When statvfs itself fails the check is passed over and the run goes on.
    if (statvfs(dir.Path().c_str(), &room) == 0 &&
        static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < need) {
      std::fprintf(stderr, "blocks_bench: %llu bytes needed in %s\n", static_cast<unsigned long long>(need),
                   dir.Path().c_str());
      std::exit(1);
    }
    const std::size_t count = static_cast<std::size_t>(n) * n * n;
    voxels = std::make_shared<std::vector<std::uint16_t>>(count);
    std::vector<std::uint16_t> labels(count);
    // A fixed seed gives the same voxels in each run, so figures from different runs describe the
    // same data.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < count; ++i) (*voxels)[i] = static_cast<std::uint16_t>(random());
    // 1,000 cubes on a 10 x 10 x 10 grid, each 60 % of its cell wide.
    const int cell = n / 10;
    // With n = 256 a cell is 25 voxels and a cube 15. Ten cells cover 250 voxels, so coordinates
    // 250 to 255 fall in cell 10; without the "< 10" tests x = 250 would get label 11, which
    // belongs to the cube at cx = 0, cy = 1. n must be at least 10, or cell is 0 and the division
    // fails.
    for (int z = 0; z < n; ++z) {
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          const int cx = x / cell, cy = y / cell, cz = z / cell;
          const bool inside = cx < 10 && cy < 10 && cz < 10 && x % cell < cell * 6 / 10 && y % cell < cell * 6 / 10 &&
                              z % cell < cell * 6 / 10;
          // Labels run from 1 to 1,000 and 0 is background: the cube at (3, 2, 1) gets 1 + 3 + 20
          // + 100 = 124.
          labels[(static_cast<std::size_t>(z) * n + y) * n + x] =
              inside ? static_cast<std::uint16_t>(1 + cx + 10 * cy + 100 * cz) : 0;
        }
      }
    }
    imageFile = dir / "image.raw";
    labelFile = dir / "labels.raw";
    TestSupport::WriteFileBytes(imageFile, std::string(reinterpret_cast<const char*>(voxels->data()), count * 2));
    TestSupport::WriteFileBytes(labelFile, std::string(reinterpret_cast<const char*>(labels.data()), count * 2));

    // The project through the conversion itself.
    {
      // The inner scope ends the driver and the created project object before the same project is
      // opened again below.
      ProjectIO::Project created = ProjectIO::CreateProject(dir.Path(), "bench");
      ConversionDriver driver;
      driver.SetInput(Source());
      driver.SetOutput(created);
      driver.Start();
    }
    project = ProjectIO::OpenProject(dir.Path() / "bench");
    blockSize = project.GetBlockSize();
    // Has to follow OpenProject, because the script needs the block size the project really uses
    // and the path where it expects its mask file.
    Python("vxk " + TestSupport::ShellQuote(labelFile.string()) + " " + std::to_string(n) + " " +
           std::to_string(blockSize.x) + " " + TestSupport::ShellQuote(project.GetPathToVxkFile().string()));
  }
  // Makes a fresh provider and reader for each conversion, over the same voxels.
  DataProvider Source() const { return DataProvider(std::make_shared<VolumeReader>(voxels, n)); }

  int n;
  int block;
  glm::ivec3 blockSize{0};
  TestSupport::TempDir dir;
  std::shared_ptr<std::vector<std::uint16_t>> voxels;
  fs::path imageFile, labelFile;
  ProjectIO::Project project;
};

// Cases call this before their timing loop, so building the fixture is not part of a measurement.
// The static lives until the program exits, and its temp folder with it.
Setup& Shared() {
  static Setup setup;
  return setup;
}

// Size of the volume at two bytes a voxel, 33,554,432 for n = 256. It starts from a double, so a
// large edge cannot overflow an int.
double Bytes() { return static_cast<double>(Shared().n) * Shared().n * Shared().n * 2; }

// Both block cases read from the volume file: the store's cache is emptied
// before each iteration by shrinking its budget for a moment.
void EmptyCache(benchmark::State& state, ProjectIO::Project& project) {
  // Emptying the cache is preparation, so the clock stands still until the old budget is back.
  state.PauseTiming();
  const std::uint64_t budget = project.GetCacheSize();
  project.SetCacheSize(1);
  project.SetCacheSize(budget);
  state.ResumeTiming();
}

void BM_GetCustomBlock(benchmark::State& state) {
  Setup& s = Shared();
  const int h = s.project.GetPyramidHeight();
  for (auto _ : state) {
    EmptyCache(state, s.project);
    Raster box = GetCustomBlock(s.project, 0, h, glm::vec3(0), glm::vec3(s.n), true);
    benchmark::DoNotOptimize(box.GetData());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(Bytes() * state.iterations()));
}

void BM_GetBlockSynchronous(benchmark::State& state) {
  Setup& s = Shared();
  const int h = s.project.GetPyramidHeight();
  // Path numbers of the level the box case reads: from its first path up to the block count of the
  // frame, which is itself excluded.
  const int first = static_cast<int>(ProjectIO::FirstPathOfLevel(h));
  const int last = static_cast<int>(ProjectIO::BlocksPerFrame(h));
  // For blocks of 64 a side this is 524,288 bytes, and each reservation below asks for 2 * 524,288
  // + 8 = 1,048,584.
  const std::size_t bytes = static_cast<std::size_t>(s.blockSize.x) * s.blockSize.y * s.blockSize.z * 2;
  for (auto _ : state) {
    EmptyCache(state, s.project);
    for (int path = first; path < last; ++path) {
      Raster block = s.project.GetBlockSynchronous(0, path, s.project.GetReserver().MakeReservation(2 * bytes + 8), true);
      benchmark::DoNotOptimize(block.GetData());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(Bytes() * state.iterations()));
}

// Appends to the shared project, so it grows by a frame with each successful iteration. The block
// cases ask for frame 0 and keep reading the same data.
void BM_AddTimepoint(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    ConversionDriver driver;
    driver.SetInput(s.Source());
    driver.SetOutput(s.project);
    driver.AddTimepoint();
    // The driver reports failure through its state, so without this test a failed conversion would
    // count as a very fast one.
    if (driver.GetState() != ConversionDriver::Done) state.SkipWithError(driver.GetErrorMessage().c_str());
  }
}

void BM_Start(benchmark::State& state) {
  Setup& s = Shared();
  int run = 0;
  for (auto _ : state) {
    // Creating the project is inside the timed loop, so its cost counts towards this side.
    ProjectIO::Project created = ProjectIO::CreateProject(s.dir.Path(), "start" + std::to_string(run++));
    ConversionDriver driver;
    driver.SetInput(s.Source());
    driver.SetOutput(created);
    driver.Start();
    if (driver.GetState() != ConversionDriver::Done) state.SkipWithError(driver.GetErrorMessage().c_str());
  }
}

// A new calculator for each iteration; its construction is timed along with the calculation.
void BM_MaskStats(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    MaskStatsCalculator calculator(s.project);
    if (!calculator.Calculate("", true)) state.SkipWithError("the calculation failed");
  }
}

void BM_ScipyStats(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    const double seconds = std::atof(Python("stats " + TestSupport::ShellQuote(s.imageFile.string()) + " " +
                                            TestSupport::ShellQuote(s.labelFile.string()) + " " + std::to_string(s.n))
                                         .c_str());
    // Records the seconds the script printed instead of the time spent in Python(), which also
    // covers starting the interpreter.
    state.SetIterationTime(seconds);
  }
}

void BM_TiffExport(benchmark::State& state) {
  Setup& s = Shared();
  int run = 0;
  for (auto _ : state) {
    MaskOctreeRasterExtractor extractor(nullptr);
    extractor.ExportTiffFile(s.project, (s.dir / ("export" + std::to_string(run++))).string(), {0}, false);
    // The export runs as a task, so the wait belongs inside the loop: without it the iteration
    // could end before the files are written.
    extractor.WaitForTask();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(Bytes() * state.iterations()));
}

void BM_TifffileWrite(benchmark::State& state) {
  Setup& s = Shared();
  int run = 0;
  for (auto _ : state) {
    const double seconds = std::atof(Python("tiff " + TestSupport::ShellQuote(s.imageFile.string()) + " " +
                                            std::to_string(s.n) + " " +
                                            TestSupport::ShellQuote((s.dir / ("peer" + std::to_string(run++))).string()))
                                         .c_str());
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(Bytes() * state.iterations()));
}

// Fixed counts stop the library from picking its own number of iterations. Cases run in this
// order, so both block cases finish before the project starts to grow.
BENCHMARK(BM_GetCustomBlock)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_GetBlockSynchronous)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
// One iteration in three repetitions appends three frames, which leaves the project with four.
BENCHMARK(BM_AddTimepoint)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_MaskStats)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
// UseManualTime makes the library take the value given to SetIterationTime; the tifffile case
// needs it for the same reason.
BENCHMARK(BM_ScipyStats)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(BM_TiffExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_TifffileWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();

class Ratios : public BenchSupport::RealTimeReporter {
 public:
  // The ratio is peer time over engine time, so above 1 the engine is faster. For 33.55 MB in 200
  // ms against 300 ms it prints 167.8 MB/s, 111.8 MB/s and 1.50. The case names must match the
  // registered functions.
  void PrintRatios() {
    const double voxels = Bytes() / 2;
    const auto line = [&](const char* what, const char* engine, const char* peer, const char* peerName, double amount,
                          const char* unit) {
      const double a = MedianTime(engine), b = MedianTime(peer);
      // Leaves out a pair when either side has no usable time, which also keeps the divisions off
      // zero.
      if (a <= 0 || b <= 0) return;
      // Times are in the cases' unit (ms).
      std::printf("%s: engine %.1f %s, %s %.1f %s, ratio %.2f\n", what, amount / (a / 1000.0), unit, peerName,
                  amount / (b / 1000.0), unit, b / a);
    };
    std::printf("\nN = %d\n", Shared().n);
    line("box assembly", "BM_GetCustomBlock", "BM_GetBlockSynchronous", "GetBlockSynchronous", Bytes() / 1e6, "MB/s");
    line("time point", "BM_AddTimepoint", "BM_Start", "Start", voxels, "voxels/s");
    line("mask statistics", "BM_MaskStats", "BM_ScipyStats", "scipy.ndimage", voxels, "voxels/s");
    line("TIFF export", "BM_TiffExport", "BM_TifffileWrite", "tifffile.imwrite", Bytes() / 1e6, "MB/s");
  }
};

// Keeps the engine's info lines out of the figures.
void Quiet(const char* format, va_list arguments) {
  // A log line arrives in several calls: the prefix, the text, then the newline. The flag
  // remembers between calls that an info line is open, and being per thread it is not disturbed by
  // lines other threads write.
  thread_local bool info = false;
  if (std::strcmp(format, "I: ") == 0) info = true;
  if (!info) std::vfprintf(stderr, format, arguments);
  // Cleared after the print test, so the newline that ends an info line is dropped as well.
  if (std::strcmp(format, "\n") == 0) info = false;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before the cases run, because building the fixture already converts a project.
  LoggingFunc = &Quiet;
  return BenchSupport::RunAndPrintRatios<Ratios>(argc, argv);
}
