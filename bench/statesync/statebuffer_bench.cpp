// The world state's two costs that grow with its content, each against its
// floor: a section that grows by one byte with 8 MiB of sections behind it
// against std::vector<char>::insert of one byte at the front of 8 MiB (the
// same move), and a snapshot (a reset state, the global block copied, the
// state buffer copy-constructed) against one memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchratio.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"

namespace {

constexpr std::size_t k_behind = 8u << 20;

void BM_SetGrowsSectionZeroByOneByte(benchmark::State& state) {
  StateSync::StateBuffer buffer;
  buffer.Set(StateSync::StateBuffer::k_attachedProjectSection, std::string(k_behind, 'b'));
  std::string name;
  for (auto _ : state) {
    name.push_back('a');
    buffer.Set(StateSync::StateBuffer::k_openedProjectSection, name);
  }
  benchmark::DoNotOptimize(buffer.GetContent().GetPointerConst());
}

void BM_VectorInsertsOneByteAtTheFront(benchmark::State& state) {
  std::vector<char> bytes(k_behind, 'b');
  for (auto _ : state) {
    bytes.insert(bytes.begin(), 'a');
    benchmark::DoNotOptimize(bytes.data());
  }
}

StateSync::WorldState& Source() {
  static StateSync::WorldState* world = [] {
    auto* made = new StateSync::WorldState();
    made->Reset();
    made->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection, std::string(k_behind, 'b'));
    return made;
  }();
  return *world;
}

void BM_SnapshotOfAWorldState(benchmark::State& state) {
  const StateSync::WorldState& source = Source();
  for (auto _ : state) {
    StateSync::WorldState snapshot;
    snapshot.Reset();
    std::memcpy(snapshot.GetGlobalStateFile().GetFile()->GetPointer(), source.GetGlobalStateBytes(),
                StateSync::WorldState::k_globalStateSize);
    snapshot.GetStateBuffer() = StateSync::StateBuffer(source.GetStateBuffer());
    benchmark::DoNotOptimize(snapshot.GetStateBuffer().GetContent().GetPointerConst());
  }
}

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  const StateSync::WorldState& source = Source();
  const std::size_t content = source.GetStateBuffer().GetContent().GetSize();
  std::vector<char> target(StateSync::WorldState::k_globalStateSize + content);
  for (auto _ : state) {
    std::memcpy(target.data(), source.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
    std::memcpy(target.data() + StateSync::WorldState::k_globalStateSize,
                source.GetStateBuffer().GetContent().GetPointerConst(), content);
    benchmark::DoNotOptimize(target.data());
  }
}

BENCHMARK(BM_SetGrowsSectionZeroByOneByte)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5);
BENCHMARK(BM_VectorInsertsOneByteAtTheFront)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5);
BENCHMARK(BM_SnapshotOfAWorldState)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_SetGrowsSectionZeroByOneByte", "BM_VectorInsertsOneByteAtTheFront"},
                     {"BM_SnapshotOfAWorldState", "BM_MemcpyOfTheSameBytes"}},
                    32, 34);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
