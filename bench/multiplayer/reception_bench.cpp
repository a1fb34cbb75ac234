// A joined client taking in one patched world state that arrives as three
// datagrams (joining, both patches, reading the state buffer and the copy
// into the Core's world state), against zstd (level 1) decompressing the
// same new state with the old one as its prefix. The two states differ in
// 600 bytes of the global block and a 1,500-character text; they swap
// every iteration so that each patch is against the confirmed state.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// `FromServer` stamps this on each packet and the probe gives it to the client, so the datagrams
// come from the server the client has joined.
constexpr std::uint32_t k_server = 0x7F000001u;
constexpr std::int32_t k_user = 2;
// The bytes `Header` writes: 4 + 4 + 4 + 4 + 1 + 1 + 8 + 4 + 2 + 2 = 34. The offsets 38 and 42
// used in `BM_ApplyPatchedState` count from it.
constexpr std::size_t k_header = 34;
constexpr std::size_t k_datagram = 1400;
// The user id and the state number, 4 bytes each.
constexpr std::size_t k_fragmentPrefix = 8;

// The two parts of a world state. The client gets a patch for each, while zstd works on the two
// joined, global block first.
struct State {
  Bytes global;
  Bytes buffer;
  Bytes Joined() const {
    Bytes all = global;
    all.insert(all.end(), buffer.begin(), buffer.end());
    return all;
  }
};

State MakeState(unsigned seed) {
  std::mt19937 random(seed);
  StateSync::WorldState world;
  world.Reset();
  char* global = world.GetWritableGlobalStateBytes();
  // Only bytes 1000 to 1599 are filled; the rest stay as `Reset` left them, so two seeds give
  // global blocks that differ in this range alone.
  for (std::size_t i = 1000; i < 1600; ++i) global[i] = static_cast<char>(random());
  std::string text(1500, ' ');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  world.GetStateBuffer().Set(StateSync::StateBuffer::k_shaderUniformsSection, text);
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  world.GetStateBuffer().WriteTo(stream);
  State state;
  // Both parts are copied out here, because `world` and the stream end with this function.
  state.global.assign(global, global + StateSync::WorldState::k_globalStateSize);
  const auto* start = reinterpret_cast<const std::uint8_t*>(memory->GetPointerConst());
  state.buffer.assign(start, start + memory->GetSize());
  return state;
}

Bytes Delta(const Bytes& from, const Bytes& to) {
  std::uint8_t* patch = nullptr;
  std::uint64_t size = 0;
  ComputeBinaryDelta(from.data(), from.size(), to.data(), to.size(), &patch, &size);
  Bytes out(patch, patch + size);
  std::free(patch);
  return out;
}

// Appends the value's raw bytes in the machine's own order. The width comes from the type, which
// is why callers spell out types such as `std::uint32_t{0}`; `T` must be trivially copyable.
template <typename T>
void Put(Bytes& bytes, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

// `sequence` lands at offset 4, `id` at 30 and `size` at 32; the last two are the fragment's index
// and the number of fragments.
Bytes Header(std::uint32_t sequence, std::uint16_t id, std::uint16_t size) {
  Bytes bytes = {'v', 'x', '0', '1'};
  Put(bytes, sequence);
  Put(bytes, std::uint32_t{0});
  Put(bytes, std::uint32_t{0});
  Put(bytes, std::uint8_t{103});
  Put(bytes, std::uint8_t{0});
  Put(bytes, std::uint64_t{0});
  Put(bytes, std::uint32_t{0b101});
  Put(bytes, id);
  Put(bytes, size);
  return bytes;
}

// The state message cut as a server cuts it: each fragment after the first
// begins again with the user id and the state number.
std::vector<Bytes> Fragments(std::uint32_t number, std::uint32_t base, const Bytes& a, const Bytes& b) {
  // The body is user id, state number, base number, then each part with its length in front. In
  // the first datagram the number sits at 34 + 4 = 38 and the base at 42.
  Bytes body;
  Put(body, k_user);
  Put(body, number);
  Put(body, base);
  Put(body, static_cast<std::uint32_t>(a.size()));
  body.insert(body.end(), a.begin(), a.end());
  Put(body, static_cast<std::uint32_t>(b.size()));
  body.insert(body.end(), b.begin(), b.end());
  const std::size_t first = k_datagram - k_header;
  const std::size_t room = k_datagram - k_header - k_fragmentPrefix;
  const std::size_t rest = body.size() > first ? body.size() - first : 0;
  // Rounds up. The first datagram holds 1,366 body bytes and each later one 1,358, so a body of
  // 4,000 leaves 2,634, which needs two more: three in all. A body that fits the first gives one.
  const auto count = static_cast<std::uint16_t>(1 + (rest + room - 1) / room);
  std::vector<Bytes> out;
  for (std::uint16_t g = 0; g < count; ++g) {
    Bytes d = Header(0, g, count);
    if (g == 0) {
      d.insert(d.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min(first, body.size())));
    } else {
      d.insert(d.end(), body.begin(), body.begin() + k_fragmentPrefix);
      // Offsets count body bytes only, without the repeated prefix: fragment 1 starts at 1,366 and
      // fragment 2 at 2,724.
      const std::size_t from = first + (g - 1) * room;
      d.insert(d.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
               body.begin() + static_cast<std::ptrdiff_t>(std::min(from + room, body.size())));
    }
    out.push_back(std::move(d));
  }
  return out;
}

Network::Packet FromServer(const Bytes& bytes) {
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(80, k_server);
  return packet;
}

// Members are initialised in the order declared, so both states must stand above the patches
// computed from them.
struct Fixture {
  State one = MakeState(1);
  State two = MakeState(2);
  Bytes forwardA = Delta(one.global, two.global), forwardB = Delta(one.buffer, two.buffer);
  // The way back from `two` to `one`, which lets the benchmark alternate without ever needing a
  // third state.
  Bytes backA = Delta(two.global, one.global), backB = Delta(two.buffer, one.buffer);
};

// Built on the first call, which both benchmarks make before their timed loops.
const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

// Set by `BM_ApplyPatchedState` for the line that `PrintRatios` prints.
std::size_t g_fragments = 0;

void BM_ApplyPatchedState(benchmark::State& state) {
  ConfigManager::SetIntVariable("avatarEmotion", 0);
  StateProcessorRegister();
  const Fixture& f = Shared();
  StateSync::WorldState world;
  world.Reset();
  MultiplayerClient client(&world);
  MultiplayerClientProbe::Put(client, MultiplayerClient::Connected, -1, k_server);
  // The client holds state 1 (the first state) before the timed frames.
  std::vector<Network::Packet> start;
  // State 1 on base 0 carries the two parts whole, not as patches, because the client has nothing
  // yet to patch.
  for (const Bytes& d : Fragments(1, 0, f.one.global, f.one.buffer)) start.push_back(FromServer(d));
  MultiplayerClientProbe::ReceiveFrame(client, start);
  // The number of the state the client holds. Odd numbers are always `one` and even numbers `two`.
  std::uint32_t number = 1;
  // Raised for every datagram, so no two in the timed loop share a sequence number.
  std::uint32_t sequence = 100;
  // Cut once as templates with zeros for the numbers; the loop writes the real ones into a copy.
  const std::vector<Bytes> forward = Fragments(0, 0, f.forwardA, f.forwardB);
  const std::vector<Bytes> back = Fragments(0, 0, f.backA, f.backB);
  g_fragments = forward.size();
  // `frame` has room for exactly three packets, so patches cut into another number of datagrams
  // would not measure the case described.
  if (forward.size() != 3 || back.size() != 3) {
    std::fprintf(stderr, "patches of %zu and %zu bytes make %zu datagrams\n", f.forwardA.size(), f.forwardB.size(), forward.size());
    state.SkipWithError("the patched state is not three datagrams");
  }
  std::vector<Network::Packet> frame(3, Network::Packet());
  for (auto _ : state) {
    const std::vector<Bytes>& source = (number % 2 == 1) ? forward : back;
    // With `number` 1 the client holds `one`: the forward patch goes out as state 2 on base 1.
    // Next time the back patch goes out as state 3 on base 2.
    const std::uint32_t base = number++;
    for (std::size_t i = 0; i < source.size() && i < frame.size(); ++i) {
      Bytes d = source[i];
      std::memcpy(d.data() + 4, &sequence, 4);
      ++sequence;
      std::memcpy(d.data() + 38, &number, 4);
      // Only the first fragment carries the base. In the later ones offset 42 is already patch
      // data, and writing there would corrupt it.
      if (i == 0) std::memcpy(d.data() + 42, &base, 4);
      frame[i] = FromServer(d);
    }
    // Cleared before each frame, so that finding it set afterwards shows this frame's state was
    // applied and not an earlier one.
    world.SetReceivedUpdate(false);
    MultiplayerClientProbe::ReceiveFrame(client, frame);
    if (!world.GetReceivedUpdate()) {
      state.SkipWithError("the patched state was not applied");
      // The next patch would be based on a state the client does not hold, so going on would be
      // pointless.
      break;
    }
  }
  // `number` is now the last state sent, so its parity tells which contents the client should
  // hold. Only the global block is compared.
  const State& last = (number % 2 == 1) ? f.one : f.two;
  if (std::memcmp(world.GetGlobalStateBytes(), last.global.data(), last.global.size()) != 0)
    state.SkipWithError("the client's state is not the one sent");
}

void BM_ZstdDecompressState(benchmark::State& state) {
  const Fixture& f = Shared();
  const Bytes oldBytes = f.one.Joined();
  const Bytes newBytes = f.two.Joined();
  ZSTD_CCtx* compressor = ZSTD_createCCtx();
  Bytes packed(ZSTD_compressBound(newBytes.size()));
  ZSTD_CCtx_setParameter(compressor, ZSTD_c_compressionLevel, 1);
  // Compression happens once, before the loop, with the same prefix the decoder is given later.
  ZSTD_CCtx_refPrefix(compressor, oldBytes.data(), oldBytes.size());
  const std::size_t packedSize = ZSTD_compress2(compressor, packed.data(), packed.size(), newBytes.data(), newBytes.size());
  ZSTD_freeCCtx(compressor);
  if (ZSTD_isError(packedSize)) {
    state.SkipWithError("zstd did not compress");
    return;
  }
  // Cut to the true frame size, since the decoder is passed `packed.size()` and must not see the
  // unused tail.
  packed.resize(packedSize);
  state.counters["packed_bytes"] = static_cast<double>(packedSize);
  ZSTD_DCtx* context = ZSTD_createDCtx();
  Bytes out(newBytes.size());
  for (auto _ : state) {
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    ZSTD_DCtx_refPrefix(context, oldBytes.data(), oldBytes.size());
    const std::size_t size = ZSTD_decompressDCtx(context, out.data(), out.size(), packed.data(), packed.size());
    if (ZSTD_isError(size) || size != newBytes.size()) state.SkipWithError("zstd did not rebuild the state");
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeDCtx(context);
}

// A fixed count: every applied state leaves the one it replaced among the
// snapshots, which only a frame's end (not run here) cuts.
BENCHMARK(BM_ApplyPatchedState)->Iterations(3000)->Repetitions(5)->Unit(benchmark::kMicrosecond);
// Needs no fixed count: each iteration overwrites the same `out` and leaves nothing behind.
BENCHMARK(BM_ZstdDecompressState)->Repetitions(5)->Unit(benchmark::kMicrosecond);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ours = MedianTime("BM_ApplyPatchedState");
    const double zstd = MedianTime("BM_ZstdDecompressState");
    // Without both medians there is no ratio to print.
    if (ours <= 0 || zstd <= 0) return;
    std::printf("\nmedian time, a %zu-datagram patched state taken in against zstd rebuilding it from its prefix:\n"
                "  %.1f us / %.1f us = %.2f\n",
                g_fragments, ours, zstd, ours / zstd);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
