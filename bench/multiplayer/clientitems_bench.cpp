// One frame's items written by the multiplayer client and its datagram
// closed, against memcpy of the same item bytes into a 1,400-byte buffer:
// 30 items (10 drone camera matrices, 10 party-mode values, 10 emotions)
// in a joined client. Each case also reports the heap allocations per
// frame: items are written straight into the update buffer, so the frame
// allocates only the closed datagram's copy (and its stream).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "benchratio.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int k_eachKind = 10;

void BM_ClientFrame(benchmark::State& state) {
  StateProcessorRegister();
  StateSync::WorldState world;
  world.Reset();
  MultiplayerClient client(&world);
  MultiplayerClientProbe::Put(client, MultiplayerClient::Connected, 3, 0x7F000001u);
  const glm::mat4 matrix(1.5f);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (int i = 0; i < k_eachKind; ++i) {
      client.UpdateDroneCameraTransform(matrix);
      client.UpdatePartyMode(0.25 * i);
      client.UpdateAvatarEmotion(static_cast<std::uint8_t>(i));
    }
    MultiplayerClientProbe::Close(client);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    MultiplayerClientProbe::Forget(client);
    benchmark::ClobberMemory();
  }
  state.counters["allocations/frame"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_MemcpyPeer(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(1400);
  std::uint8_t matrixItem[68] = {};
  std::uint8_t partyItem[12] = {};
  std::uint8_t emotionItem[9] = {};
  std::vector<std::uint8_t> closed;
  for (auto _ : state) {
    std::size_t at = 34;
    for (int i = 0; i < k_eachKind; ++i) {
      partyItem[4] = static_cast<std::uint8_t>(i);
      std::memcpy(buffer.data() + at, matrixItem, sizeof matrixItem);
      at += sizeof matrixItem;
      std::memcpy(buffer.data() + at, partyItem, sizeof partyItem);
      at += sizeof partyItem;
      std::memcpy(buffer.data() + at, emotionItem, sizeof emotionItem);
      at += sizeof emotionItem;
    }
    // The closed datagram's one copy, as the client makes it.
    closed.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    benchmark::DoNotOptimize(closed.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_ClientFrame", "BM_MemcpyPeer"}}, 16, 14); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
