// The volume library's index at a large user's size, 20,000 projects (each
// with a content hash, a folder, notes and the facts an opening copies in):
// BM_ReloadLibrary (the index read, parsed and written back in the current
// layout, as the engine does at start-up), BM_ReloadAndSaveLibrary (that and
// one more SaveLibrary), and BM_PutEntryWithSave (one entry's notes changed
// and the whole index written), against volume_library_peer.py timing in the
// same run json.load + json.dump(indent=3, sort_keys=True) + fsync +
// os.replace of the same document, and the same rewrite of a document kept
// in memory. Both sides replace their file durably, so both are bound by
// the same fsync; the ratios are what parsing and building the document add.
//
// The index lies in a temporary home (VOXMIRA_HOME_ROOT); no window, no
// OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/volumelibrary.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_projects = 20000;

struct LargeLibrary {
  explicit LargeLibrary(const std::string& root = std::string()) {
    setenv("VOXMIRA_HOME_ROOT", root.empty() ? home.Path().c_str() : root.c_str(), 1);
    library = std::make_unique<VolumeLibrary>();
    library->ReloadLibrary();
    library->AddFolder("Scans", false, false);
    library->AddFolder("Scans\\2024", false, false);
    for (int i = 0; i < k_projects; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Project %05d", i);
      VolumeLibrary::LibraryEntry entry;
      entry.name = name;
      entry.path = "/data/projects/" + entry.name + "/" + entry.name + ".vxg";
      entry.displayPath = i % 2 == 0 ? "Scans" : "Scans\\2024";
      entry.notes = "Mouse brain, cleared, light sheet; stack " + std::to_string(i);
      entry.voxelSize = "0.65 0.65 2";
      entry.creationDate = "2024-03-14T09:26:53Z";
      entry.dataType = "16-Bit";
      entry.isSigned = VolumeLibrary::LibraryEntry::NOT_SIGNED;
      entry.grade = i % 5;
      char hash[65];
      std::snprintf(hash, sizeof hash, "%016x%016x%016x%016x", i, i * 7919, i * 104729, i ^ 0x5a5a5a5a);
      library->PutEntry(entry, hash, false);
    }
    ready = library->SaveLibrary() && library->GetLibraryEntries().size() == static_cast<std::size_t>(k_projects);
    index = library->GetFilePath();
  }
  TestSupport::TempDir home;
  std::unique_ptr<VolumeLibrary> library;
  std::string index;
  bool ready = false;
};

LargeLibrary& Library() {
  static LargeLibrary library;
  return library;
}

// The built library, or null with the case skipped.
VolumeLibrary* ReadyLibrary(benchmark::State& state) {
  if (Library().ready) return Library().library.get();
  state.SkipWithError("the library could not be built");
  return nullptr;
}

void BM_ReloadLibrary(benchmark::State& state) {
  VolumeLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  for (auto _ : state) library->ReloadLibrary();
  if (library->GetLibraryEntries().size() != static_cast<std::size_t>(k_projects))
    state.SkipWithError("the reload lost entries");
}

void BM_ReloadAndSaveLibrary(benchmark::State& state) {
  VolumeLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  for (auto _ : state) {
    library->ReloadLibrary();
    benchmark::DoNotOptimize(library->SaveLibrary());
  }
}

void BM_PutEntryWithSave(benchmark::State& state) {
  VolumeLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  VolumeLibrary::LibraryEntry entry = library->GetEntry("Project 01234");
  int run = 0;
  for (auto _ : state) {
    entry.notes = "changed " + std::to_string(run++);
    library->PutEntry(entry, "", true);
  }
}

// The peer's median milliseconds of a run in `mode`, in this run.
double PeerMilliseconds(const char* mode) {
  LargeLibrary& large = Library();
  if (!large.ready) return 0.0;
  return BenchSupport::PeerMilliseconds("datalibraries/volume_library_peer.py",
                                        std::string(mode) + " " + TestSupport::ShellQuote(large.index) + " 15");
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double reload = MedianTime("BM_ReloadLibrary");
    const double reloadSave = MedianTime("BM_ReloadAndSaveLibrary");
    const double put = MedianTime("BM_PutEntryWithSave");
    const double rewrite = PeerMilliseconds("rewrite");
    const double putPeer = PeerMilliseconds("put");
    std::printf("\n%d projects, index of %ju bytes (ms, medians)\n", k_projects,
                static_cast<std::uintmax_t>(std::filesystem::file_size(Library().index)));
    std::printf("python json.load + dump + fsync + replace: %.2f\n", rewrite);
    if (reload > 0.0 && rewrite > 0.0)
      std::printf("ReloadLibrary (one load, one save) %.2f, ratio to python %.2f\n", reload, reload / rewrite);
    if (reloadSave > 0.0 && rewrite > 0.0)
      std::printf("ReloadLibrary + SaveLibrary (one load, two saves) %.2f, ratio to python %.2f\n", reloadSave,
                  reloadSave / rewrite);
    if (put > 0.0 && putPeer > 0.0)
      std::printf("PutEntry with save %.2f, python dump + fsync + replace of the kept document %.2f, ratio %.2f\n",
                  put, putPeer, put / putPeer);
  }
};

BENCHMARK(BM_ReloadLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReloadAndSaveLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutEntryWithSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Whole-process modes, for timing a start-up's load against the peer's
// one rewrite from outside:
//   volumelibrary_bench --write-index HOME   the 20,000-project index in HOME
//   volumelibrary_bench --reload-save HOME   one ReloadLibrary + SaveLibrary
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-index") return LargeLibrary(argv[2]).ready ? 0 : 1;
  if (argc == 3 && std::string(argv[1]) == "--reload-save") {
    setenv("VOXMIRA_HOME_ROOT", argv[2], 1);
    VolumeLibrary library;
    library.ReloadLibrary();
    const bool saved = library.SaveLibrary();
    return saved && library.GetLibraryEntries().size() == static_cast<std::size_t>(k_projects) ? 0 : 1;
  }
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Library().library.reset();
  return result;
}
