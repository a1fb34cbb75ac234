// The room server's broadcast with 31 clients whose heads move every tick
// (a smooth walk round a circle, as seated users move),
// each acknowledging the state it was sent, so that every state after the
// first travels as deltas against the one it confirmed; against the same
// ticks sent as whole copies (clients that confirm nothing). Then the bytes
// a client is sent per second of 50 ticks against libzstd compressing each
// new state (global block and serialised buffer) with the state the client
// confirmed as its prefix, and the time zstd takes for it against the
// delta's.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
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
constexpr int k_ticksPerSecond = 50;

void Put(std::vector<std::uint8_t>& bytes, const void* value, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(value);
  bytes.insert(bytes.end(), at, at + size);
}
void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) { Put(bytes, &value, 4); }

Network::Packet Datagram(std::uint16_t port, PacketType type, std::uint32_t sequence, std::uint32_t ack,
                         std::uint32_t bits, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> bytes = {'v', 'x', '0', '1'};
  PutU32(bytes, sequence);
  PutU32(bytes, ack);
  PutU32(bytes, bits);
  bytes.push_back(static_cast<std::uint8_t>(type));
  bytes.push_back(0);
  const std::uint64_t time = 0;
  Put(bytes, &time, 8);
  PutU32(bytes, 0);
  const std::uint16_t groupID = 0;
  const std::uint16_t groupSize = 1;
  Put(bytes, &groupID, 2);
  Put(bytes, &groupSize, 2);
  bytes.insert(bytes.end(), body.begin(), body.end());
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(port, 0x0A000002u);
  return packet;
}

// 31 clients in a room, each turning its head every tick and, with
// `confirming`, acknowledging the last datagram of the state it was sent.
class Room {
 public:
  explicit Room(bool confirming) : m_confirming(confirming), m_server(MultiplayerServer::Ports{}, [] { return 1; }) {
    StateProcessorRegister();
    m_server.SetDatagramSink([this](const Network::Packet& p) {
      m_bytes += p.GetSize();
      const std::uint8_t* d = p.GetData();
      // A state's last datagram is the one a client acknowledges.
      if (d[16] == static_cast<std::uint8_t>(PacketType::ServerState)) {
        m_stateBytes += p.GetSize();
        std::uint32_t sequence = 0;
        std::memcpy(&sequence, d + 4, 4);
        m_lastState[p.GetPort()] = sequence;
      }
    });
    m_server.SetTcpSink([](int, const Network::Packet&) {});
    for (int c = 0; c < k_clients; ++c) {
      m_server.HandleDatagram(Datagram(Port(c), PacketType::KeepAlive, m_sequence[c]++, 0, 0, {}));
    }
  }
  void Tick() {
    ++m_tick;
    for (int c = 0; c < k_clients; ++c) {
      std::vector<std::uint8_t> item;
      PutU32(item, IStateProcessor::Id(IStateProcessor::Types::HeadTransform));
      PutU32(item, static_cast<std::uint32_t>(c + 1));
      // A head that walks round a circle and turns with it, as a seated
      // user's moves, 50 times a second.
      const float angle = 0.02f * static_cast<float>(m_tick) + static_cast<float>(c);
      const float matrix[16] = {std::cos(angle), 0, -std::sin(angle), 0, 0, 1, 0, 0, std::sin(angle), 0,
                                std::cos(angle), 0, 2.0f * std::sin(angle), 1.6f, 2.0f * std::cos(angle), 1};
      Put(item, matrix, sizeof matrix);
      const std::uint32_t ack = m_confirming ? m_lastState[Port(c)] : 0;
      m_server.HandleDatagram(Datagram(Port(c), PacketType::Update, m_sequence[c]++, ack, 0, item));
    }
    m_server.Tick(0.02);
  }
  std::uint64_t Bytes() const { return m_bytes; }
  // Of the state messages alone, headers included.
  std::uint64_t StateBytes() const { return m_stateBytes; }
  MultiplayerServer& Server() { return m_server; }

 private:
  static std::uint16_t Port(int c) { return static_cast<std::uint16_t>(6000 + c); }
  bool m_confirming;
  MultiplayerServer m_server;
  int m_tick = 0;
  std::map<std::uint16_t, std::uint32_t> m_lastState;
  std::uint32_t m_sequence[k_clients] = {};
  std::uint64_t m_bytes = 0;
  std::uint64_t m_stateBytes = 0;
};

void BM_BroadcastOfDeltas(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Room room(true);
  for (int i = 0; i < 5; ++i) room.Tick();  // past the first whole copies
  for (auto _ : state) room.Tick();
}

void BM_BroadcastOfWholeCopies(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Room room(false);
  for (int i = 0; i < 5; ++i) room.Tick();
  for (auto _ : state) room.Tick();
}

std::string Serialised(const StateSync::WorldState& world) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  world.GetStateBuffer().WriteTo(stream);
  return std::string(memory->GetPointerConst(), memory->GetSize()) +
         std::string(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
}

// The state bytes one client is sent in a second of confirmed ticks, and
// what zstd makes of the same states against their bases (the voices, the
// same for both, are left out).
void BM_BytesPerClientSecondAgainstZstd(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  double deltaBytes = 0;
  double zstdBytes = 0;
  double zstdSeconds = 0;
  for (auto _ : state) {
    Room room(true);
    room.Tick();
    std::string previous = Serialised(room.Server().GetWorldState());
    const std::uint64_t before = room.StateBytes();
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::vector<char> out;
    std::size_t compressed = 0;
    for (int t = 0; t < k_ticksPerSecond; ++t) {
      room.Tick();
      const std::string now = Serialised(room.Server().GetWorldState());
      out.resize(ZSTD_compressBound(now.size()));
      const auto began = std::chrono::steady_clock::now();
      ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
      ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
      ZSTD_CCtx_refPrefix(context, previous.data(), previous.size());
      const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), now.data(), now.size());
      zstdSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      if (!ZSTD_isError(size)) compressed += size;
      previous = now;
    }
    ZSTD_freeCCtx(context);
    deltaBytes = static_cast<double>(room.StateBytes() - before) / k_clients;
    zstdBytes = static_cast<double>(compressed);
  }
  state.counters["engine_bytes_per_client_s"] = deltaBytes;
  state.counters["zstd_state_bytes_per_client_s"] = zstdBytes;
  state.counters["zstd_ms_per_client_s"] = zstdSeconds * 1000.0 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BroadcastOfDeltas)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BroadcastOfWholeCopies)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BytesPerClientSecondAgainstZstd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\none tick of %d clients whose heads move:", k_clients);
    PrintPairRatios({{"BM_BroadcastOfDeltas", "BM_BroadcastOfWholeCopies"}}, 22, 27);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
