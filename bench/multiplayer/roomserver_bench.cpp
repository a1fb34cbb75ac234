// What the room server itself costs per tick: 31 clients' datagrams with
// 30 items each (head and hand transforms and colours, as moving users
// send them) taken through `HandleDatagram` and a `Tick`, against the same
// items applied by `ProcessState` in a loop on a world state without the
// server. The ratio is the header checks, the client bookkeeping, the
// acknowledgement answers and the tick's own steps on top of the items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchratio.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "network/packet.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

constexpr int k_clients = 31;
// A multiple of three, so each client sends ten items of each kind.
constexpr int k_itemsPerClient = 30;
// Must equal what `Datagram` writes ahead of the body, 4 + 4 + 4 + 4 + 1 + 1 + 8 + 4 + 2 + 2
// bytes, because `MakeTick` uses it to decide when a datagram is full.
constexpr std::size_t k_headerSize = 34;

void Put(std::vector<std::uint8_t>& bytes, const void* value, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(value);
  bytes.insert(bytes.end(), at, at + size);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) { Put(bytes, &value, 4); }

// One client's items of one tick, for the slot it holds.
std::vector<std::vector<std::uint8_t>> ClientItems(int slot, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::vector<std::vector<std::uint8_t>> items;
  for (int i = 0; i < k_itemsPerClient; ++i) {
    std::vector<std::uint8_t> item;
    // The kinds take turns: head, hands, colours. With the 8 bytes of type and slot they are 72,
    // 136 and 12 bytes long, so three items take 220 bytes and a client's thirty 2,200.
    const int kind = i % 3;
    const auto type = kind == 0   ? IStateProcessor::Types::HeadTransform
                      : kind == 1 ? IStateProcessor::Types::HandleTransforms
                                  : IStateProcessor::Types::UserColors;
    PutU32(item, IStateProcessor::Id(type));
    PutU32(item, static_cast<std::uint32_t>(slot));
    // One 4 x 4 matrix for the head and two for the hands; the colours get no floats but a single
    // 32-bit value below.
    const int floats = kind == 0 ? 16 : kind == 1 ? 32 : 0;
    for (int f = 0; f < floats; ++f) {
      const float v = value(random);
      Put(item, &v, 4);
    }
    if (kind == 2) PutU32(item, random());
    items.push_back(std::move(item));
  }
  return items;
}

// The size is cast to 16 bits, so the body has to be small; `MakeTick` sees to that by cutting at
// `k_maxDatagramSize`.
Network::Packet Datagram(std::uint32_t address, std::uint16_t port, PacketType type, std::uint32_t sequence,
                         const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> bytes = {'v', 'x', '0', '1'};
  PutU32(bytes, sequence);
  PutU32(bytes, 0);            // ack
  PutU32(bytes, 0xFFFFFFFFu);  // everything arrived
  bytes.push_back(static_cast<std::uint8_t>(type));
  bytes.push_back(0);  // retries
  const std::uint64_t time = 0;
  Put(bytes, &time, 8);
  PutU32(bytes, 0);  // clientSlots
  const std::uint16_t groupID = 0;
  const std::uint16_t groupSize = 1;
  Put(bytes, &groupID, 2);
  Put(bytes, &groupSize, 2);
  bytes.insert(bytes.end(), body.begin(), body.end());
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(port, address);
  return packet;
}

// The same items in two forms: as datagrams for the server, and as one plain stream for the loop
// without it. Both benchmarks thus apply equal work in equal order.
struct Tick {
  std::vector<Network::Packet> datagrams;  // every client's, packed to 1400 bytes
  std::string items;                       // the same items in one stream
  // Tells the loop without the server how many items to read from the stream.
  std::size_t itemCount = 0;
};

// The datagrams of one tick; `sequence` is each client's next.
Tick MakeTick(std::uint32_t sequence) {
  // The seed depends on the tick, so values change from tick to tick yet are the same in every
  // run.
  std::mt19937 random(1861 + sequence);
  Tick tick;
  for (int c = 0; c < k_clients; ++c) {
    const int slot = c + 1;  // the clients joined in this order
    std::vector<std::uint8_t> body;
    // Leaves each client four sequence numbers per tick: tick 1 starts at 4 and tick 2 at 8, all
    // above the 0 of the joining datagram. More than four datagrams per client and tick would
    // overlap the next tick's numbers.
    std::uint32_t next = sequence * 4;
    for (const std::vector<std::uint8_t>& item : ClientItems(slot, random)) {
      // Tested before the item is added, so items are never split. At 1,400 bytes the body may
      // reach 1,366: eighteen items make 1,320, the next head item would make 1,392, and so the
      // last twelve go into a second datagram.
      if (k_headerSize + body.size() + item.size() > k_maxDatagramSize) {
        tick.datagrams.push_back(
            Datagram(0x0A000002u, static_cast<std::uint16_t>(6000 + c), PacketType::Update, next++, body));
        body.clear();
      }
      body.insert(body.end(), item.begin(), item.end());
      tick.items.append(reinterpret_cast<const char*>(item.data()), item.size());
      ++tick.itemCount;
    }
    // Sends what is left. The body is never empty here, because an item is added after every cut.
    tick.datagrams.push_back(
        Datagram(0x0A000002u, static_cast<std::uint16_t>(6000 + c), PacketType::Update, next, body));
  }
  return tick;
}

// One iteration of either benchmark runs through all of these ticks, so the reported times are for
// 50 ticks, not one.
constexpr int k_ticks = 50;

// Built once and shared by both benchmarks, which fetch it before their timed loops.
const std::vector<Tick>& Ticks() {
  static const std::vector<Tick> ticks = [] {
    std::vector<Tick> made;
    for (int t = 1; t <= k_ticks; ++t) made.push_back(MakeTick(static_cast<std::uint32_t>(t)));
    return made;
  }();
  return ticks;
}

void BM_ServerTickOf31Clients(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  StateProcessorRegister();
  // The server's clock stands still, since nothing advances `now`. It is declared before the
  // server because the lambda refers to it.
  std::int64_t now = 1'700'000'000;
  MultiplayerServer server(MultiplayerServer::Ports{}, [&now] { return now; });
  std::size_t answers = 0;
  // Answers are counted and dropped, so no network sending enters the time.
  server.SetDatagramSink([&answers](const Network::Packet&) { ++answers; });
  for (int c = 0; c < k_clients; ++c) {
    // Clients share one address and differ by port. They must join in this order, as `MakeTick`
    // wrote slot `c + 1` into the items of client `c`.
    server.HandleDatagram(Datagram(0x0A000002u, static_cast<std::uint16_t>(6000 + c), PacketType::KeepAlive, 0, {}));
  }
  if (server.GetClientInfo().size() != static_cast<std::size_t>(k_clients)) state.SkipWithError("clients missing");
  const std::vector<Tick>& ticks = Ticks();
  for (auto _ : state) {
    for (const Tick& tick : ticks) {
      for (const Network::Packet& datagram : tick.datagrams) server.HandleDatagram(datagram);
      // A step of 0.02 s makes the 50 ticks one second of room time.
      server.Tick(0.02);
    }
    benchmark::DoNotOptimize(server.GetWorldState().GetGlobalStateBytes());
  }
  // Refused items would mean the server did less than the loop it is compared with, and the ratio
  // would be meaningless.
  if (server.GetRefusedCount() != 0) state.SkipWithError("the server refused items");
  // 31 clients with 30 items each make 930.
  state.counters["items_per_tick"] = static_cast<double>(ticks[0].itemCount);
}

void BM_ProcessStateOfTheSameItems(benchmark::State& state) {
  StateProcessorRegister();
  StateSync::WorldState world;
  world.Reset();
  const std::vector<Tick>& ticks = Ticks();
  // The streams are filled before timing starts, so the loop measures only rewinding and
  // `ProcessState`.
  std::vector<VF::FileHandle> streams;
  for (const Tick& tick : ticks) {
    VF::FileHandle stream(new VF::MemoryFileAppenable(), VF::Path());
    stream.Write(tick.items.data(), tick.items.size());
    streams.push_back(stream);
  }
  for (auto _ : state) {
    for (std::size_t t = 0; t < ticks.size(); ++t) {
      // Writing left the position at the end, and so does each pass, so every pass has to rewind
      // first.
      streams[t].Seek(0);
      for (std::size_t i = 0; i < ticks[t].itemCount; ++i) {
        StateProcessorRegister::ProcessState(&world, streams[t], false);
      }
    }
    benchmark::DoNotOptimize(world.GetGlobalStateBytes());
  }
}

// Both benchmarks cover the same 50 ticks per iteration, which lets their times be divided
// directly.
BENCHMARK(BM_ServerTickOf31Clients)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_ProcessStateOfTheSameItems)->Unit(benchmark::kMillisecond)->Repetitions(7);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\n%d ticks of %d clients x %d items each:", k_ticks, k_clients, k_itemsPerClient);
    // The names must match the registered functions: first the server, then the loop it is
    // measured against.
    PrintPairRatios({{"BM_ServerTickOf31Clients", "BM_ProcessStateOfTheSameItems"}}, 26, 29);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
