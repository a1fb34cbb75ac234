// The one-time import of an older notebook: 1,000 cards of 20 projects whose
// pictures are 640 x 480 (PNG and JPEG, written by the tests' fixture
// script with Python's sqlite3 and PIL), against notebook_import_peer.py
// doing the same reads, thumbnails, Base64 and stores with sqlite3, PIL and
// plyvel on the same files in the same run. The import deletes its sources,
// so each run puts a copy back and removes the card database (untimed).
//
// The home (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with
// the program. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "datalibraries/notebookimporter.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_cards = 1000;
constexpr int k_projects = 20;
constexpr int k_pictures = 40;

struct Setup {
  Setup() {
    setenv("VOXMIRA_HOME_ROOT", (home.Path() / "home").c_str(), 1);
    local = VF::FileSystem::GetAbsolutePath("", VF::Location::LocalAppData);
    fs::create_directories(local);
    source = home.Path() / "notebook";
    // The notebook: one attachment per project with a few sliders, the
    // cards spread over them, the pictures shared among the cards.
    std::string spec = "{\"attachments\": [";
    for (int p = 0; p < k_projects; ++p) {
      spec += std::string(p ? ", " : "") + "[" + std::to_string(p + 1) + ", \"Project " + std::to_string(p) +
              "\", \"" + "msc"[p % 3] +
              "\", \"{\\\"position\\\": {\\\"X\\\": 1, \\\"Y\\\": 2, \\\"Z\\\": 3}, \\\"scale\\\": {\\\"X\\\": 2, "
              "\\\"Y\\\": 2, \\\"Z\\\": 2}}\", \",bricks,clip\", " +
              std::to_string(p % 5) + "]";
    }
    spec += "], \"sliders\": [";
    int slider = 0;
    for (int p = 0; p < k_projects; ++p) {
      for (const char* name : {"intensityR", "intensityG", "intensityB", "opacity"}) {
        if (slider++ > 0) spec += ", ";
        spec += "[" + std::to_string(slider) + ", \"" + name + "\", 0.5, " + std::to_string(p + 1) + "]";
      }
    }
    spec += "], \"cards\": [";
    for (int c = 0; c < k_cards; ++c) {
      const int picture = c % k_pictures;
      spec += std::string(c ? ", " : "") + "[\"card " + std::to_string(c) + "\", \"p" + std::to_string(picture) +
              (picture % 2 ? ".jpg" : ".png") +
              "\", \"\", \"{\\\"position\\\": {\\\"X\\\": 1}, \\\"rotation\\\": {\\\"W\\\": 1}}\", \"id-" +
              std::to_string(c) + "\", " + std::to_string(c % k_projects + 1) + "]";
    }
    spec += "], \"pictures\": {";
    for (int i = 0; i < k_pictures; ++i) {
      spec += std::string(i ? ", " : "") + "\"p" + std::to_string(i) + (i % 2 ? ".jpg" : ".png") +
              "\": {\"format\": \"" + (i % 2 ? "JPEG" : "PNG") + "\", \"size\": [640, 480], \"mode\": \"RGB\"}";
    }
    spec += "}}";
    TestSupport::WriteFileBytes(home.Path() / "spec.json", spec);
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                "/tests/datalibraries/scripts/notebook_fixture.py make " +
                                TestSupport::ShellQuote((home.Path() / "spec.json").string()) + " " +
                                TestSupport::ShellQuote(source.string()) + " > /dev/null";
    std::string output;
    if (TestSupport::RunCommand(command, &output) != 0) problem = "the notebook could not be written: " + output;
  }

  // The notebook back in place and no card database.
  void Reset() const {
    fs::remove_all(local / "cards");
    fs::remove_all(local / "media");
    fs::copy_file(source / "localdb.sqlite", local / "localdb.sqlite", fs::copy_options::overwrite_existing);
    fs::copy(source / "media", local / "media", fs::copy_options::recursive);
  }

  TestSupport::TempDir home;
  fs::path local;
  fs::path source;
  std::string problem;
};

Setup& Ready() {
  static Setup setup;
  return setup;
}

void BM_NotebookImport(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Ready().Reset();
    state.ResumeTiming();
    NotebookImporter importer;
    const NotebookImporter::Outcome& outcome = importer.GetOutcome();
    if (outcome.stored != k_cards || outcome.withoutPictures != 0 || outcome.withoutThumbnail != 0 ||
        !outcome.sourcesDeleted) {
      state.SkipWithError("the import is not whole");
      break;
    }
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!Ready().problem.empty()) return;
    const double import = MedianTime("BM_NotebookImport");
    if (import <= 0.0) return;
    std::printf("\n%d cards of %d projects, %d pictures of 640 x 480 (ms, medians)\n", k_cards, k_projects,
                k_pictures);
    const double peer = BenchSupport::PeerMilliseconds(
        "cards/notebook_import_peer.py", TestSupport::ShellQuote(Ready().source.string()) + " 3");
    if (peer > 0.0) {
      std::printf("NotebookImporter %.2f, python sqlite3 + PIL + plyvel %.2f, ratio %.3g\n", import, peer,
                  import / peer);
    }
  }
};

BENCHMARK(BM_NotebookImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
