// Seek to the middle of a presentation of ten 60-s narrations (60 packets a
// second of a head transform and a sky box item, no seek index): the
// manager switches to the sixth narration and the narration player replays
// it from its start to 30 s. Beside BM_PeerReplay, the world-state model
// replaying that narration's first 30 s in Python
// (bench/narration/narration_replay_peer.py).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "statesync/istateprocessor.h"
#include "support/peerscript.h"
#include "support/presentationmanagerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
constexpr int k_narrations = 10;
constexpr int k_recordsPerNarration = 60 * 60;
// 330 s: five whole narrations of 60 s and 30 s into the next, which has index 5.
constexpr double k_target = 5 * 60.0 + 30.0;

// Appends the value's bytes as they lie in memory, in the machine's byte order, so T must be a
// plain type without pointers of its own.
template <typename T>
void Put(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Builds the recording once, each record being a time in seconds as a double, the packet's length
// as 32 bits, then the packet. The whole recording stays in memory for the engine, and the part up
// to 30 s is also written to a file for the peer.
struct Narration {
  Narration() {
    // The upper bound is included, so there are 3601 records, from 0.0 s to 60.0 s.
    for (int k = 0; k <= k_recordsPerNarration; ++k) {
      std::string packet;
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::HeadTransform));
      Put(packet, std::int32_t{0});
      // The head moves a little with every record: x is 0 at the start and 1.8 at record 1800.
      const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(0.001f * k, 1.6f, 0.0f));
      // 64 bytes are the matrix's sixteen 4-byte floats.
      packet.append(reinterpret_cast<const char*>(glm::value_ptr(head)), 64);
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::SkyboxID));
      // Runs through 0 to 6 and starts over, so neighbouring records never carry the same value.
      Put(packet, static_cast<std::int32_t>(k % 7));
      std::string record;
      Put(record, static_cast<double>(k) / 60.0);
      Put(record, static_cast<std::uint32_t>(packet.size()));
      record += packet;
      stream += record;
      // What the seek replays: the records up to 30 s.
      if (k <= 30 * 60) firstHalf += record;
    }
    file = dir / "half.bin";
    TestSupport::WriteFileBytes(file, firstHalf);
  }
  std::string stream;
  std::string firstHalf;
  TestSupport::TempDir dir;
  fs::path file;
};

Narration& Shared() {
  static Narration narration;
  return narration;
}

// Made on first use and never deleted, so no engine teardown runs at exit. The program home is set
// before the core is constructed.
TestSupport::SessionCore& Engine() {
  static TestSupport::SessionCore* core = [] {
    TestSupport::UseProgramHome();
    auto* made = new TestSupport::SessionCore();
    made->AddPresentationManager();
    made->AddLearningModuleStates();
    return made;
  }();
  return *core;
}

// Each call makes a separate copy with its own read position. Writing leaves that position at the
// end, hence the seek back to 0.
VF::FileHandle Growable(const std::string& bytes) {
  VF::FileHandle handle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  handle.Write(bytes.data(), bytes.size());
  handle.Seek(0);
  return handle;
}

// The presentation playing its first narration.
void Start(PresentationManager* manager) {
  // The narrations must exist before the loop can give them recordings, and playback starts only
  // once all ten have theirs.
  PresentationManagerProbe::LoadNarrations(manager, std::vector<float>(k_narrations, 60.0f), 0);
  for (PresentationFile::Narration& narration : PresentationManagerProbe::Presentation(manager).narrations) {
    narration.narrationFormatVersion = 5;
    narration.narrationDurationSeconds = 60;
    narration.narrationRecording = Growable(Shared().stream);
  }
  manager->StartCurrentPresentationItem();
}

void BM_PresentationSeek(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  PresentationManager* manager = Engine().GetPresentationManager();
  for (auto _ : state) {
    // A seek moves the manager on, so each pass sets the presentation up afresh, outside the
    // measured time.
    state.PauseTiming();
    Start(manager);
    if (manager->GetState() != PresentationManager::Playing) return state.SkipWithError("the first narration did not start");
    state.ResumeTiming();
    const bool sought = manager->Seek(k_target);
    state.PauseTiming();
    // Index 5 is the sixth narration, counted from zero.
    if (!sought || manager->GetPresentationIndex() != 5) return state.SkipWithError("the seek did not land");
    manager->ClearState();
    // The clock has to be running again when the pass ends, because the library stops it itself
    // after the last one.
    state.ResumeTiming();
  }
  // 1801: records 0 to 1800, the same bound that fills the peer's file.
  state.counters["records"] = 30 * 60 + 1;
}

void BM_PeerReplay(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = BenchSupport::PeerMilliseconds("narration/narration_replay_peer.py",
                                                     TestSupport::ShellQuote(Shared().file.string()) + " 1");
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    // The script reports its own milliseconds and the library wants seconds. This value counts
    // only because the benchmark is registered with UseManualTime.
    state.SetIterationTime(ms / 1000.0);
  }
}

BENCHMARK(BM_PresentationSeek)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_PeerReplay)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The names must match the registered functions, engine first and peer second.
  void PrintRatios() const { PrintPairRatios({{"BM_PresentationSeek", "BM_PeerReplay"}}, 24, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
