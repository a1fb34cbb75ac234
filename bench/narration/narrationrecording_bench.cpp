// A recording frame that takes a seek-index snapshot of the world state a
// fresh room holds, beside the floor: memcpy of the same bytes (the global
// state and the state buffer's content) into a buffer of its own. The
// ratio says what the snapshot costs beyond copying its bytes; the
// "bytes" counter gives their number.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchratio.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"

namespace {

TestSupport::SessionCore& Engine() {
  static TestSupport::SessionCore* core = [] {
    TestSupport::UseProgramHome();
    return new TestSupport::SessionCore();
  }();
  return *core;
}

std::size_t SnapshotBytes(const StateSync::WorldState& world) {
  return StateSync::WorldState::k_globalStateSize + world.GetStateBuffer().GetContent().GetSize();
}

void BM_RecordingFrameWithSnapshot(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  NarrationPlayer* player = Engine().GetNarrationPlayer();
  player->RecordWithCountdown("bench");
  player->Update(3.0f);
  for (auto _ : state) {
    // Each frame of 3 s reaches the snapshot timer.
    player->Update(3.0f);
    benchmark::DoNotOptimize(NarrationPlayerProbe::RecordedIndex(player).size());
  }
  player->DiscardRecording();
  const std::size_t bytes = SnapshotBytes(*Engine().GetWorldState());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  const StateSync::WorldState& world = *Engine().GetWorldState();
  const std::size_t bytes = SnapshotBytes(world);
  std::vector<char> source(bytes, '\x5a');
  for (auto _ : state) {
    std::vector<char> copy(bytes);
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_RecordingFrameWithSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_RecordingFrameWithSnapshot", "BM_MemcpyOfTheSameBytes"}}, 30, 24);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
