// ApplyDuePackets over a 10-minute narration recorded at 60 packets a
// second (a head transform and a sky box item in each), all due at once,
// beside BM_PeerReplay, the world-state model replaying the same records
// in Python (bench/narration/narration_replay_peer.py).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "narration/narrationplayer.h"
#include "statesync/istateprocessor.h"
#include "support/narrationplayerprobe.h"
#include "support/peerscript.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
// Ten minutes of 60 s at 60 records a second: 36,000 records.
constexpr int k_records = 10 * 60 * 60;

template <typename T>
void Put(std::string& bytes, const T& value) {
  // Adds as many bytes as the argument's type has, in the machine's byte order, so changing a type
  // at a call changes the record layout.
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Narration {
  Narration() {
    for (int k = 0; k < k_records; ++k) {
      std::string packet;
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::HeadTransform));
      Put(packet, std::int32_t{0});
      // The head moves 0.001 along x with each record, so no two records carry the same matrix.
      const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(0.001f * k, 1.6f, 0.0f));
      // The matrix goes in as 16 floats of 4 bytes, column by column as glm stores them, which
      // puts the translation in the last four.
      packet.append(reinterpret_cast<const char*>(glm::value_ptr(head)), 64);
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::SkyboxID));
      Put(packet, static_cast<std::int32_t>(k % 7));
      // The packet is built first because its length has to stand in front of it, after the time.
      Put(stream, static_cast<double>(k) / 60.0);
      Put(stream, static_cast<std::uint32_t>(packet.size()));
      stream += packet;
    }
    file = dir / "stream.bin";
    TestSupport::WriteFileBytes(file, stream);
  }
  std::string stream;
  TestSupport::TempDir dir;
  fs::path file;
};

Narration& Shared() {
  static Narration narration;
  return narration;
}

TestSupport::SessionCore& Engine() {
  // The session is made on the first call, before any timing loop, and is not deleted. Repetitions
  // therefore share one player.
  static TestSupport::SessionCore* core = [] {
    TestSupport::UseProgramHome();
    return new TestSupport::SessionCore();
  }();
  return *core;
}

void BM_ApplyDuePackets(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  NarrationPlayer* player = Engine().GetNarrationPlayer();
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  stream.Write(Shared().stream.data(), Shared().stream.size());
  NarrationPlayerProbe::SetRecordStream(player, stream);
  // The last record is at 35,999 / 60 = 599.98 s, so at 601 s the whole stream is due and one call
  // has to work through all of it.
  NarrationPlayerProbe::SetElapsedSeconds(player, 601.0f);
  for (auto _ : state) {
    // Writing the stream, or an earlier pass, leaves the position at its end. Without the rewind
    // the call would find no records and the time would mean nothing.
    stream.Seek(0);
    player->ApplyDuePackets();
    benchmark::DoNotOptimize(stream.Tell());
  }
  // The player lives on after this function, so it is given an empty handle in place of the
  // benchmark's stream.
  NarrationPlayerProbe::SetRecordStream(player, VF::FileHandle());
  state.counters["records"] = k_records;
}

void BM_PeerReplay(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = BenchSupport::PeerMilliseconds("narration/narration_replay_peer.py",
                                                     TestSupport::ShellQuote(Shared().file.string()) + " 1");
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    // Converted to seconds for the manual time that the registration below asks for.
    state.SetIterationTime(ms / 1000.0);
  }
}

BENCHMARK(BM_ApplyDuePackets)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_PeerReplay)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // Both names must match the functions registered above, ours first and the peer second.
  void PrintRatios() const { PrintPairRatios({{"BM_ApplyDuePackets", "BM_PeerReplay"}}, 24, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
