// Converting a 60-s narration of the first format (60 records a second and
// the narrator's voice as 48 kHz blocks in the stream) one second a frame
// until it is stored in the current format, beside BM_PeerConversion: the
// same stream walked in Python, the voice taken out and encoded to MP3 by
// the ffmpeg program (bench/narration/narration_conversion_peer.py), in the
// same run. The engine's figure also counts ms per conversion step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/wavewriter.h"
#include "benchratio.h"
#include "datalibraries/narrationlibrary.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "statesync/istateprocessor.h"
#include "support/peerscript.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
constexpr int k_seconds = 60;
constexpr int k_rate = 48000;
// At 48,000 samples a second a block lasts 1354 / 48000 s, about 28.2 ms, so voice blocks and 1/60
// s items interleave unevenly.
constexpr int k_blockSamples = 1354;

template <typename T>
void Put(std::string& bytes, const T& value) {
  // Copies the value's raw bytes in the machine's own byte order. The type of the argument decides
  // how many bytes are added, so the casts and braced types at the calls are part of the stream's
  // layout.
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Narration {
  Narration() {
    // Records in time order: a skybox item every 1/60 s, a voice block of
    // the narrator every 1354 samples.
    std::vector<std::pair<double, std::string>> records;
    for (int k = 0; k < k_seconds * 60; ++k) {
      std::string packet;
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::SkyboxID));
      Put(packet, static_cast<std::int32_t>(k % 7));
      records.emplace_back(k / 60.0, std::move(packet));
    }
    int sample = 0;
    // The bound is on a block's start: block 2127 starts at sample 2,879,958, still below 60 *
    // 48000 = 2,880,000, so 2,128 blocks are made and the last one runs on past the 60 s.
    for (int j = 0; static_cast<double>(j) * k_blockSamples / k_rate < k_seconds; ++j) {
      std::string packet;
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::UserAudioBuffer));
      Put(packet, std::int32_t{0});
      Put(packet, 0.0);
      // The length is in bytes, not samples: 1354 samples of 2 bytes make 2,708, and the loop
      // below must add exactly that many.
      Put(packet, static_cast<std::int32_t>(k_blockSamples * 2));
      // The sample number runs on from block to block, so the sine keeps its phase where two
      // blocks meet.
      for (int i = 0; i < k_blockSamples; ++i, ++sample)
        Put(packet, static_cast<std::int16_t>(6000.0 * std::sin(2.0 * M_PI * 220.0 * sample / k_rate)));
      // Every 400th block starts on a 1/60 s mark (400 * 1354 / 48000 = 677 / 60). The extra
      // microsecond sorts it after the skybox item of that moment, whatever the rounding.
      records.emplace_back(static_cast<double>(j) * k_blockSamples / k_rate + 1e-6, std::move(packet));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A record is an 8-byte time, a 4-byte length and the packet; the length does not count those
    // 12 bytes.
    for (const auto& [time, packet] : records) {
      Put(stream, time);
      Put(stream, static_cast<std::uint32_t>(packet.size()));
      stream += packet;
    }
    streamFile = dir / "stream.bin";
    TestSupport::WriteFileBytes(streamFile, stream);
  }
  std::string stream;
  TestSupport::TempDir dir;
  fs::path streamFile;
};

Narration& Shared() {
  static Narration narration;
  return narration;
}

TestSupport::SessionCore& Engine() {
  // Made once and never deleted, so the repetitions share one session and its destructor does not
  // run at exit.
  static TestSupport::SessionCore* core = [] {
    TestSupport::UseProgramHome();
    return new TestSupport::SessionCore();
  }();
  return *core;
}

void BM_ConvertNarration(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  WaveWriter::s_voiceSampleRate = k_rate;
  NarrationLibrary* library = Engine().GetNarrationLibrary();
  NarrationPlayer* player = Engine().GetNarrationPlayer();
  NarrationFile file;
  file.header.formatVersion = 1;
  file.narration.narrationDurationSeconds = k_seconds;
  int steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The conversion before this one left the stored narration in the current format, so each pass
    // writes the old-format stream again, with the clock stopped.
    file.narration.recording = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    file.narration.recording.Write(Shared().stream.data(), Shared().stream.size());
    // The library outlives a repetition: the first one creates the file, later ones overwrite it.
    // HasFile takes the name with its extension, the other calls without.
    if (!library->HasFile("sixty.vxn"))
      library->CreateNarrationFile(file, "sixty");
    else
      library->UpdateNarrationFile(file, "sixty");
    state.ResumeTiming();
    player->ConvertNarrationToNewFormat("sixty");
    // A conversion that never began would skip the loop below and report a time near zero.
    if (!player->GetIsConverting()) return state.SkipWithError("the conversion did not start");
    steps = 0;
    while (player->GetIsConverting()) {
      player->Update(0.016f);
      ++steps;
    }
  }
  state.counters["steps"] = steps;
  state.counters["ms_per_step"] = benchmark::Counter(
      static_cast<double>(steps) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PeerConversion(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = BenchSupport::PeerMilliseconds(
        "narration/narration_conversion_peer.py", TestSupport::ShellQuote(Shared().streamFile.string()) + " " +
                                                      TestSupport::ShellQuote(Shared().dir.Path().string()) + " " +
                                                      std::to_string(k_rate) + " 1");
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    // The benchmark is registered with UseManualTime, so this value, in seconds, is its result and
    // the wall time around the call is not.
    state.SetIterationTime(ms / 1000.0);
  }
}

BENCHMARK(BM_ConvertNarration)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);
BENCHMARK(BM_PeerConversion)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_ConvertNarration", "BM_PeerConversion"}}, 24, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
