// The question bank and the exercise library at a large school's size:
// - BM_QuestionReload: ReloadLibrary of a bank of 10,000 questions, which
//   loads the index and writes it back in the written form (a durable
//   replace), against question_exercise_peer.py doing json.load and
//   json.dump(indent=3, sort_keys=True) of the same file in the same run.
//   The engine's side includes the replace's fsync, which the peer does
//   not do.
// - BM_ExerciseReload: ReloadLibrary of 5,000 exercises over the nine types
//   (each made and filled from its stored object), against the peer's
//   json.load of the same file.
//
// Both indexes are written by the tests' oracle
// (tests/datalibraries/scripts/question_exercise_oracle.py). The home
// (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with the
// program. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "datalibraries/exerciselibrary.h"
#include "datalibraries/questionlibrary.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_questions = 10000;
constexpr int k_exercises = 5000;

struct Setup {
  Setup() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    questions = VF::FileSystem::GetAbsolutePath("questionLibrary.json", VF::Location::ProgramData);
    exercises = VF::FileSystem::GetAbsolutePath("exerciseLibrary.json", VF::Location::ProgramData);
    fs::create_directories(questions.parent_path());
    const std::string oracle = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                               "/tests/datalibraries/scripts/question_exercise_oracle.py ";
    std::string output;
    if (TestSupport::RunCommand(oracle + "bank " + TestSupport::ShellQuote(questions.string()) + " " +
                                    std::to_string(k_questions),
                                &output) != 0 ||
        TestSupport::RunCommand(oracle + "exercises " + TestSupport::ShellQuote(exercises.string()) + " " +
                                    std::to_string(k_exercises),
                                &output) != 0) {
      problem = "the indexes could not be written: " + output;
    }
  }

  TestSupport::TempDir home;
  fs::path questions;
  fs::path exercises;
  std::string problem;
};

Setup& Ready() {
  static Setup setup;
  return setup;
}

void BM_QuestionReload(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  QuestionLibrary library;
  for (auto _ : state) {
    library.ReloadLibrary();
    if (library.GetEntries().size() != static_cast<std::size_t>(k_questions)) {
      state.SkipWithError("the bank did not load");
      break;
    }
  }
}

void BM_ExerciseReload(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  ExerciseLibrary library;
  for (auto _ : state) {
    library.ReloadLibrary();
    if (library.GetEntries().size() != static_cast<std::size_t>(k_exercises)) {
      state.SkipWithError("the exercises did not load");
      break;
    }
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!Ready().problem.empty()) return;
    std::printf("\n%d questions; %d exercises over the nine types (ms, medians)\n", k_questions, k_exercises);
    const double bank = MedianTime("BM_QuestionReload");
    if (bank > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/question_exercise_peer.py",
          "bank " + TestSupport::ShellQuote(Ready().questions.string()) + " 7");
      if (peer > 0.0)
        std::printf("QuestionLibrary::ReloadLibrary (load + durable save) %.2f, python json.load + json.dump %.2f, "
                    "ratio %.3g\n",
                    bank, peer, bank / peer);
    }
    const double exercises = MedianTime("BM_ExerciseReload");
    if (exercises > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/question_exercise_peer.py",
          "exercises " + TestSupport::ShellQuote(Ready().exercises.string()) + " 7");
      if (peer > 0.0)
        std::printf("ExerciseLibrary::ReloadLibrary %.2f, python json.load %.2f, ratio %.3g\n", exercises, peer,
                    exercises / peer);
    }
  }
};

BENCHMARK(BM_QuestionReload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExerciseReload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
