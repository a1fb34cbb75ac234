// Building the survey menu's request body against its peer in the same run:
// scripts/surveymenu_peer.py builds the same object from the same rows with
// Python's json.dumps (keys sorted, no blanks, ASCII escapes). Twenty
// questions, a survey's size, and a thousand, where the writer's own cost
// shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "benchratio.h"
#include "menustates/surveymenustate.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

constexpr int k_peerRuns = 200;

using Rows = std::vector<std::pair<std::string, int>>;

// Questions of about sixty bytes, a few with non-ASCII text and quotes.
Rows MakeRows(int count) {
  // The rows depend on count alone, so the timed loop and the peer's case file get identical input
  // from separate calls.
  Rows rows;
  for (int i = 0; i < count; ++i) {
    std::string question = "Question " + std::to_string(i) + ": how well did the module explain this part?";
    // Rows 0, 5, 10 and so on carry UTF-8 bytes and quotes, so the writer's escaping is exercised
    // as well as its plain copying.
    if (i % 5 == 0) question += " \xC3\xA9t\xC3\xA9 \"quoted\"";
    // Answers cycle through 1 to 5: row 4 gets 5, row 5 gets 1 again.
    rows.emplace_back(std::move(question), 1 + i % 5);
  }
  return rows;
}

const std::string k_narration = "Cell Biology: the membrane";
const std::string k_classID = "HW-4711";

void BM_BuildBody(benchmark::State& state) {
  // Built before the loop, so making the rows is not timed.
  const Rows rows = MakeRows(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = SurveyMenuState::BuildBody(k_narration, k_classID, rows);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// PrintRatios looks the medians up by these two arguments and prints them as microseconds, so the
// arguments and the unit must change in both places together.
BENCHMARK(BM_BuildBody)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::fprintf(stderr, "\nmedian time, ratio against json.dumps:\n");
    for (int count : {20, 1000}) {
      const double engine = MedianTime("BM_BuildBody/" + std::to_string(count));
      // Without a median for this size, the peer is not run either.
      if (engine <= 0.0) continue;
      const Rows rows = MakeRows(count);
      // The case repeats the timed call's inputs and adds the length of the body BuildBody makes
      // from them.
      std::string json = "{\"narrationName\":" + TestSupport::JsonString(k_narration) +
                         ",\"classID\":" + TestSupport::JsonString(k_classID) + ",\"expectedBytes\":" +
                         std::to_string(SurveyMenuState::BuildBody(k_narration, k_classID, rows).size()) +
                         ",\"rows\":[";
      for (std::size_t i = 0; i < rows.size(); ++i)
        json += (i ? "," : "") + std::string("[") + TestSupport::JsonString(rows[i].first) + "," +
                std::to_string(rows[i].second) + "]";
      json += "]}";
      // The directory has to outlive the peer's run below, which is given the path of a file in
      // it.
      const TestSupport::TempDir dir;
      const auto file = dir / "case.json";
      TestSupport::WriteFileBytes(file, json);
      const double peer = BenchSupport::PeerMilliseconds(
          "menustates/scripts/surveymenu_peer.py",
          TestSupport::ShellQuote(file.string()) + " " + std::to_string(k_peerRuns));
      // This also keeps a zero out of the ratio's divisor.
      if (peer <= 0.0) {
        std::fprintf(stderr, "  BuildBody of %d answers %.2f us, the json.dumps peer failed\n", count, engine);
        continue;
      }
      // The peer's time comes in milliseconds: 0.05 becomes 50 us, and 10 us for BuildBody then
      // gives a ratio of 0.2. Below 1, BuildBody is the faster.
      std::fprintf(stderr, "  BuildBody of %4d answers %9.2f us  json.dumps %9.2f us  ratio %.3g\n", count, engine,
                   peer * 1000.0, engine / (peer * 1000.0));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Named so that it lasts until main returns; an unnamed temporary would end with its own
  // statement.
  const BenchSupport::StdoutSilenced silenced;
  RatioReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, since the medians come from what this same reporter received.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
