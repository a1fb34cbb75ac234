// The end of a presentation whose learning modules hold 500 multiple-choice
// exercises: the quiz results collected and written to Documents. Beside
// BM_PeerCsv, Python's csv writer producing the same rows
// (bench/presentations/quiz_csv_peer.py).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "foundation/learningmodules/iexercise.h"
#include "learningmodules/learningmodule.h"
#include "narration/presentationfile.h"
#include "presentations/quizexport.h"
#include "support/peerscript.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
constexpr int k_exercises = 500;

// An exercise that is already started and completed, with results fixed by its question number, so
// the export has a full row to collect without anyone answering.
class AnsweredExercise final : public IExercise {
 public:
  explicit AnsweredExercise(int question) {
    m_results.explanation = "Question " + std::to_string(question);
    // From 10 s to 99 s: question 89 gives 99 and question 90 is back at 10.
    m_results.elapsedTimeSeconds = 10.0f + static_cast<float>(question % 90);
    // Cycles through 0, 1 and 2 points, so question 4 earns 1 of 3.
    m_results.earnedPoints = question % 3;
    m_results.possiblePoints = 3;
    m_results.selectedAnswer = "Anaphase";
    m_results.correctAnswer = "Anaphase";
  }
  Types GetExerciseType() const override { return MultipleChoice; }
  // Nothing is read from JSON here; the constructor supplies all the data.
  bool LoadFromJson(const Json::Value& /*json*/) override { return false; }
  bool GetIsStarted() const override { return true; }
  bool GetIsCompleted() const override { return true; }
  Results GetResults() const override { return m_results; }

 private:
  Results m_results;
};

// Builds the presentation on the first call and returns the same one afterwards; it is never
// deleted. The program home is set before the Documents path is resolved, and that folder is
// created up front.
const PresentationFile& Presentation() {
  static const PresentationFile* presentation = [] {
    TestSupport::UseProgramHome();
    fs::create_directories(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::Documents));
    auto* made = new PresentationFile();
    made->header.title = "Bench quiz";
    // Ten modules of fifty.
    for (int m = 0; m < 10; ++m) {
      LearningModule module;
      for (int e = 1; e <= k_exercises / 10; ++e)
        module.exercises.push_back(std::make_shared<AnsweredExercise>(m * (k_exercises / 10) + e));
      // The module is copied, but the copy shares its exercises through their shared pointers.
      made->learningModules.push_back(module);
    }
    return made;
  }();
  return *presentation;
}

void BM_ExportQuizResults(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  // Fetched before the loop, so building the 500 exercises is not part of the measured time.
  const PresentationFile& presentation = Presentation();
  for (auto _ : state) {
    const auto [earned, possible] = QuizResults::ExportAtEnd(presentation, nullptr);
    // Each exercise offers 3 points, so a complete export reports 1500 possible; another total
    // ends the benchmark with an error.
    if (possible != 3 * k_exercises) return state.SkipWithError("the results were not written");
    // Keeps the otherwise unused result from being optimised away.
    benchmark::DoNotOptimize(earned);
  }
  state.counters["exercises"] = k_exercises;
}

void BM_PeerCsv(benchmark::State& state) {
  // Outlives the loop, so removing the folder is not part of a pass.
  TestSupport::TempDir dir;
  for (auto _ : state) {
    const double ms = BenchSupport::PeerMilliseconds(
        "presentations/quiz_csv_peer.py",
        TestSupport::ShellQuote((dir / "peer.csv").string()) + " " + std::to_string(k_exercises) + " 1");
    // Zero or less is taken as a failed script, so it never enters the ratio as a time.
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    state.SetIterationTime(ms / 1000.0);
  }
}

BENCHMARK(BM_ExportQuizResults)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
// One pass per repetition, five repetitions, timed by what the script reports and not by the cost
// of starting Python.
BENCHMARK(BM_PeerCsv)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // Pairs the two by their registered names; renaming a benchmark function means changing it here
  // too.
  void PrintRatios() const { PrintPairRatios({{"BM_ExportQuizResults", "BM_PeerCsv"}}, 24, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
