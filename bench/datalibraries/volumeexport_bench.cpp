// A 512 MiB library project (its volume file padded, a 64 MiB mask of
// random bytes, 200 mesh files in two experiments) exported into one
// archive by ExportProject and unpacked by UnzipVXGZ, against
// volume_export_peer.py in the same run: Python's zipfile writing the same
// files with the same methods, and zipfile.extractall of our archive. The
// figures are MB/s of project bytes; each ratio is Python's time over ours
// (above 1: faster than Python).
//
// Works in a temporary folder (VOXMIRA_HOME_ROOT too) after checking that
// it has room for the project, two archives and an unpacked copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// The whole project folder is brought to this size: the mask takes 64 MiB and the meshes 200 x 256
// KiB = 50 MiB, which leaves roughly 398 MiB for the volume file.
constexpr std::uintmax_t k_projectBytes = 512ull << 20;
constexpr std::size_t k_maskBytes = 64u << 20;
constexpr int k_meshFiles = 200;
constexpr std::size_t k_meshBytes = 256u << 10;

// Built in one pass by the constructor. A failure is kept in `problem`, and after the disk space
// check `library` is still null, so users test `problem` before touching anything else.
struct LargeProject {
  LargeProject() {
    // Set before the first engine object is made, so that the library built below finds the
    // temporary home.
    setenv("VOXMIRA_HOME_ROOT", (dir.Path() / "home").c_str(), 1);
    const fs::space_info space = fs::space(dir.Path());
    if (space.available < 4 * k_projectBytes) {
      problem = "not enough free disk space";
      return;
    }
    fs::create_directories(dir.Path() / "projects");
    {
      // The inner scope ends the Project's life before its volume file is resized further down.
      ProjectIO::Project project = ProjectIO::CreateProject(dir.Path() / "projects", "large");
      const glm::ivec3 block{16, 16, 16};
      project.SetUnpaddedImageDimensions({30, 27, 19});
      project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, block, 1, 1);
      const int blocks = static_cast<int>(ProjectIO::BlocksPerFrame(1));
      for (int path = 0; path < blocks; ++path) {
        Raster raster = Raster::ConstructEmpty(
            ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), block);
        // Seeded by block index, so the contents differ from block to block yet repeat from run to
        // run. A block holds 16 x 16 x 16 voxels of two bytes, 8 KiB.
        const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 11u + path);
        std::memcpy(raster.GetData(), bytes.data(), bytes.size());
        project.AddBlock(raster, 0, path, project.GetReserver().MakeReservation(bytes.size()), false);
      }
      project.Wait();
      project.FinilizeConversion();
      project.Close();
    }
    folder = dir.Path() / "projects" / "large";
    vxg = folder / "large.vxg";
    TestSupport::WriteFileBytes(folder / "large.vxk", TestSupport::PseudoRandomBytes(k_maskBytes, 3));
    for (int i = 0; i < k_meshFiles; ++i) {
      // Even numbers go to "default" and odd ones to "exp2", 100 files each: mesh0.obj lands in
      // the first, mesh1.obj in the second.
      const fs::path mesh =
          folder / "large_meshes" / (i % 2 == 0 ? "default" : "exp2") / ("mesh" + std::to_string(i) + ".obj");
      fs::create_directories(mesh.parent_path());
      TestSupport::WriteFileBytes(mesh, TestSupport::PseudoRandomBytes(k_meshBytes, 100u + i));
    }
    // Sums everything but the volume file, so it has to run after the mask and meshes are written;
    // a file added later would push the total past k_projectBytes.
    std::uintmax_t others = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
      if (item.is_regular_file() && item.path() != vxg) others += item.file_size();
    // Growing a file this way fills the new part with zeros. The subtraction is unsigned, so the
    // other files must stay below k_projectBytes in total.
    fs::resize_file(vxg, k_projectBytes - others);
    library = std::make_unique<VolumeLibrary>();
    library->ReloadLibrary();
    if (!library->ImportProject(vxg)) problem = "the project could not be imported";
    archive = dir.Path() / "large.vxgz";
  }

  std::uintmax_t Bytes() const {
    std::uintmax_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
      if (item.is_regular_file()) total += item.file_size();
    return total;
  }

  // Declared first and therefore destroyed last: the folder outlives the library that works in it.
  TestSupport::TempDir dir;
  fs::path folder, vxg, archive;
  std::unique_ptr<VolumeLibrary> library;
  std::string problem;
};

// Built on the first call, which falls outside the timed loops, and then shared by both cases and
// the reporter.
LargeProject& Project() {
  static LargeProject project;
  return project;
}

void BM_ExportProject(benchmark::State& state) {
  LargeProject& large = Project();
  if (!large.problem.empty()) return state.SkipWithError(large.problem.c_str());
  for (auto _ : state) {
    // Each run starts without an archive; on the first one there is nothing to remove, which is no
    // error. The removal is part of the measured time.
    fs::remove(large.archive);
    if (!large.library->ExportProject("large", large.archive)) return state.SkipWithError("refused");
    // A true result does not mean the archive is complete: the tasks have to finish inside the
    // loop for the time to cover the writing.
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.Bytes()));
}

void BM_UnzipVXGZ(benchmark::State& state) {
  LargeProject& large = Project();
  if (!large.problem.empty()) return state.SkipWithError(large.problem.c_str());
  // Normally the export case has left its last archive here. When a filter runs this case alone,
  // the archive is made now, untimed.
  if (!fs::exists(large.archive)) {
    large.library->ExportProject("large", large.archive);
    TaskManager::GetInstance()->WaitForAll();
  }
  const fs::path out = large.dir.Path() / "unpacked";
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing the previous copy is kept out of the timing, so each run unpacks into a folder that
    // does not exist yet.
    fs::remove_all(out);
    state.ResumeTiming();
    if (large.library->UnzipVXGZ(large.archive, out).empty()) return state.SkipWithError("nothing unpacked");
  }
  TaskManager::GetInstance()->ProcessCallbacks();
  fs::remove_all(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.Bytes()));
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    LargeProject& large = Project();
    if (!large.problem.empty()) return;
    // Decimal megabytes: 512 MiB prints as 537 MB.
    const double megabytes = static_cast<double>(large.Bytes()) / 1e6;
    const double exportMs = MedianTime("BM_ExportProject");
    const double unzipMs = MedianTime("BM_UnzipVXGZ");
    const double zipPeer = BenchSupport::PeerMilliseconds(
        "datalibraries/volume_export_peer.py", "zip " + TestSupport::ShellQuote(large.folder.string()) +
                                                   " large " +
                                                   TestSupport::ShellQuote((large.dir.Path() / "peer.zip").string()) +
                                                   " 3");
    const double unzipPeer = BenchSupport::PeerMilliseconds(
        "datalibraries/volume_export_peer.py", "unzip " + TestSupport::ShellQuote(large.archive.string()) + " " +
                                                   TestSupport::ShellQuote((large.dir.Path() / "peer").string()) +
                                                   " 3");
    std::printf("\nproject of %.0f MB (MB/s, medians)\n", megabytes);
    // Times are in milliseconds, hence the factor 1000: 537 MB in 500 ms is 1074 MB/s, and a peer
    // needing 1000 ms gives ratio 2.00. A case that was filtered out or a peer without a time
    // prints no line.
    if (exportMs > 0 && zipPeer > 0)
      std::printf("ExportProject %.0f, python zipfile %.0f, ratio %.2f\n", megabytes / exportMs * 1000,
                  megabytes / zipPeer * 1000, zipPeer / exportMs);
    if (unzipMs > 0 && unzipPeer > 0)
      std::printf("UnzipVXGZ %.0f, python extractall %.0f, ratio %.2f\n", megabytes / unzipMs * 1000,
                  megabytes / unzipPeer * 1000, unzipPeer / unzipMs);
  }
};

// Registered before the unzip case, which reuses its archive. Wall time is used because work done
// on task threads would not show in the calling thread's CPU time.
BENCHMARK(BM_ExportProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipVXGZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
