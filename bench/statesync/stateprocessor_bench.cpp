// Applying fixed-size items against their floor: ProcessState over 100,000
// HeadTransform items in one in-memory stream (id, slot, matrix each)
// against memcpy of the same 64-byte payloads to the same offsets of an
// 8210-byte block. A fixed-size item is read in place and written in
// place; the ratio is what the id lookup and the checked reads cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchratio.h"
#include "statesync/globalstate.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

constexpr std::size_t k_items = 100000;
constexpr std::size_t k_itemSize = 4 + 4 + 64;

// The items, slots 0 to 31 in turn, matrices of random floats.
const std::string& Items() {
  static const std::string items = [] {
    std::mt19937 random(141);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::string bytes;
    bytes.reserve(k_items * k_itemSize);
    const std::uint32_t id = IStateProcessor::Id(IStateProcessor::Types::HeadTransform);
    for (std::size_t i = 0; i < k_items; ++i) {
      const auto slot = static_cast<std::int32_t>(i % 32);
      bytes.append(reinterpret_cast<const char*>(&id), 4);
      bytes.append(reinterpret_cast<const char*>(&slot), 4);
      for (int f = 0; f < 16; ++f) {
        const float v = value(random);
        bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
    return bytes;
  }();
  return items;
}

void BM_ProcessStateOfHeadTransforms(benchmark::State& state) {
  StateSync::WorldState world;
  world.Reset();
  const std::string& items = Items();
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  if (!stream.Write(items.data(), items.size())) state.SkipWithError("out of memory");
  for (auto _ : state) {
    stream.Seek(0);
    for (std::size_t i = 0; i < k_items; ++i) StateProcessorRegister::ProcessState(&world, stream, false);
    benchmark::DoNotOptimize(world.GetGlobalStateBytes());
  }
  if (stream.Tell() != items.size()) state.SkipWithError("the items were not all read");
}

void BM_MemcpyOfTheSamePayloads(benchmark::State& state) {
  std::vector<char> block(StateSync::WorldState::k_globalStateSize);
  const std::string& items = Items();
  for (auto _ : state) {
    const char* at = items.data();
    for (std::size_t i = 0; i < k_items; ++i, at += k_itemSize) {
      std::int32_t slot = 0;
      std::memcpy(&slot, at + 4, 4);
      std::memcpy(block.data() + offsetof(StateSync::GlobalState, headTransform) + 64 * static_cast<std::size_t>(slot),
                  at + 8, 64);
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ProcessStateOfHeadTransforms)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MemcpyOfTheSamePayloads)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_ProcessStateOfHeadTransforms", "BM_MemcpyOfTheSamePayloads"}}, 32, 27);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
