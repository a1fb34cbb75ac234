// The supplemental library's two heavy operations, each against a Python
// peer (supplemental_library_peer.py) timed in the same run on the same
// input:
// - BM_AddFile: a 4000 x 3000 RGB PNG (written once by PIL) added to the
//   library: decoded, turned upright, shrunk to 1080 x 810 by the nearest
//   sample, written as a PNG, registered and the index saved; the peer opens,
//   nearest-resizes and saves the same file with PIL. The slide is removed
//   again between runs, untimed.
// - BM_ExportSlideShow: a folder of 300 MiB (30 files of 10 MiB in three
//   sub-folders) written as a stored archive; the peer writes the same tree
//   stored with zipfile.
//
// The home (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with the
// program; about 1 GiB must be free there. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/supplementallibrary.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t k_neededBytes = 1ull << 30;
constexpr int k_exportFolders = 3;
constexpr int k_filesPerFolder = 10;
constexpr std::size_t k_fileBytes = 10u << 20;

struct Fixture {
  Fixture() {
    if (fs::space(home.Path()).available < k_neededBytes) {
      problem = "less than 1 GiB free in " + home.Path().string();
      return;
    }
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    base = VF::FileSystem::GetAbsolutePath(VF::Path("supplemental"), VF::Location::ProgramData).parent_path();
    source = home.Path() / "photo.png";
    const std::string make = std::string(VOXMIRA_PYTHON) + " -c " +
                             TestSupport::ShellQuote(
                                 "import numpy, sys; from PIL import Image; "
                                 "Image.fromarray(numpy.random.default_rng(1).integers(0, 256, (3000, 4000, 3), "
                                 "dtype=numpy.uint8)).save(sys.argv[1])") +
                             " " + TestSupport::ShellQuote(source.string());
    if (TestSupport::RunCommand(make) != 0) {
      problem = "PIL could not write the source picture";
      return;
    }
    char name[64];
    for (int folder = 0; folder < k_exportFolders; ++folder) {
      for (int i = 0; i < k_filesPerFolder; ++i) {
        std::snprintf(name, sizeof name, "supplemental/Show/Part %d/clip %02d.mp4", folder, i);
        fs::create_directories((base / name).parent_path());
        TestSupport::WriteFileBytes(base / name, TestSupport::PseudoRandomBytes(k_fileBytes, folder * 100 + i));
      }
    }
    library = std::make_unique<SupplementalLibrary>();
    library->ReloadLibrary();
  }

  TestSupport::TempDir home;
  fs::path base;
  fs::path source;
  std::unique_ptr<SupplementalLibrary> library;
  std::string problem;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

SupplementalLibrary* Ready(benchmark::State& state) {
  if (Shared().library != nullptr && Shared().problem.empty()) return Shared().library.get();
  state.SkipWithError(Shared().problem.empty() ? "the library could not be built" : Shared().problem.c_str());
  return nullptr;
}

void BM_AddFile(benchmark::State& state) {
  SupplementalLibrary* library = Ready(state);
  if (library == nullptr) return;
  const VF::Path stored("supplemental/photo.png");
  for (auto _ : state) {
    library->AddFile(Shared().source, "");
    state.PauseTiming();
    if (!fs::is_regular_file(Shared().base / stored)) {
      state.SkipWithError("the slide was not stored");
      break;
    }
    library->RemoveFile(stored);
    state.ResumeTiming();
  }
}

void BM_ExportSlideShow(benchmark::State& state) {
  SupplementalLibrary* library = Ready(state);
  if (library == nullptr) return;
  const fs::path destination = Shared().home.Path() / "Show";
  for (auto _ : state) {
    library->ExportSlideShow(VF::Path("supplemental/Show"), destination);
    state.PauseTiming();
    std::error_code error;
    if (!fs::is_regular_file(destination.string() + ".vxSlides", error)) {
      state.SkipWithError("no archive was written");
      break;
    }
    fs::remove(destination.string() + ".vxSlides", error);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_exportFolders * k_filesPerFolder *
                          static_cast<std::int64_t>(k_fileBytes));
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!Shared().problem.empty()) return;
    const std::string home = Shared().home.Path().string();
    const double add = MedianTime("BM_AddFile");
    if (add > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/supplemental_library_peer.py",
          "slide " + TestSupport::ShellQuote(Shared().source.string()) + " " +
              TestSupport::ShellQuote(home + "/peer.png") + " 5");
      if (peer > 0.0) std::printf("AddFile %.2f ms, PIL open + nearest + save %.2f ms, ratio %.2f\n", add, peer, add / peer);
    }
    const double exported = MedianTime("BM_ExportSlideShow");
    if (exported > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/supplemental_library_peer.py",
          "export " + TestSupport::ShellQuote((Shared().base / "supplemental/Show").string()) + " " +
              TestSupport::ShellQuote(home + "/peer.zip") + " 3");
      if (peer > 0.0)
        std::printf("ExportSlideShow %.2f ms, zipfile stored %.2f ms, ratio %.2f\n", exported, peer, exported / peer);
    }
  }
};

BENCHMARK(BM_AddFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportSlideShow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
