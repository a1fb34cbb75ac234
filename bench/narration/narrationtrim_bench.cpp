// TrimNarration of a 10-minute narration (60 records a second, a 12 kHz
// voice track) to its middle 5 minutes, beside BM_PeerTrim: the same cut of
// the stream in Python and of the audio by the ffmpeg program
// (bench/narration/narration_trim_peer.py), in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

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
constexpr int k_seconds = 600;
constexpr int k_records = k_seconds * 60;
// The cut keeps 300 of the 600 seconds, about 18,000 of the 36,000 records, and drops a part at
// both ends.
constexpr float k_start = 150.0f, k_end = 450.0f;

template <typename T>
void Put(std::string& bytes, const T& value) {
  // The width written is that of the argument's type. The WAV header below depends on it, with
  // fields of 2 and 4 bytes side by side.
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Narration {
  Narration() {
    for (int k = 0; k < k_records; ++k) {
      std::string packet;
      Put(packet, IStateProcessor::Id(IStateProcessor::Types::SkyboxID));
      Put(packet, static_cast<std::int32_t>(k % 7));
      Put(stream, static_cast<double>(k) / 60.0);
      Put(stream, static_cast<std::uint32_t>(packet.size()));
      stream += packet;
    }
    // 12,000 * 600 = 7,200,000 samples. Both are unsigned 32-bit values, so the sizes computed
    // from them also go out as 4 bytes.
    const std::uint32_t rate = 12000, samples = rate * k_seconds;
    audio = "RIFF";
    // The RIFF size counts what follows this field: 36 bytes of header and 14,400,000 of samples,
    // 14,400,036 in all.
    Put(audio, 36 + samples * 2);
    // The space belongs to the chunk name, which has to be four characters long.
    audio += "WAVEfmt ";
    // The format chunk has 16 bytes: PCM, one channel, the sample rate, 24,000 bytes a second, 2
    // bytes per sample frame and 16 bits per sample.
    Put(audio, std::uint32_t{16});
    Put(audio, std::uint16_t{1});
    Put(audio, std::uint16_t{1});
    Put(audio, rate);
    Put(audio, rate * 2);
    Put(audio, std::uint16_t{2});
    Put(audio, std::uint16_t{16});
    audio += "data";
    Put(audio, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
      Put(audio, static_cast<std::int16_t>(6000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate)));
    streamFile = dir / "stream.bin";
    audioFile = dir / "voice.wav";
    // The peer script works from files, so the same bytes that the engine gets from memory are
    // also stored on disk.
    TestSupport::WriteFileBytes(streamFile, stream);
    TestSupport::WriteFileBytes(audioFile, audio);
  }
  std::string stream, audio;
  TestSupport::TempDir dir;
  fs::path streamFile, audioFile;
};

Narration& Shared() {
  static Narration narration;
  return narration;
}

TestSupport::SessionCore& Engine() {
  // One session serves all repetitions and is not deleted at exit.
  static TestSupport::SessionCore* core = [] {
    TestSupport::UseProgramHome();
    return new TestSupport::SessionCore();
  }();
  return *core;
}

void BM_TrimNarration(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  NarrationLibrary* library = Engine().GetNarrationLibrary();
  NarrationFile file;
  file.header.formatVersion = 5;
  file.narration.narrationDurationSeconds = k_seconds;
  for (auto _ : state) {
    // Trimming changes the stored narration, so the full ten minutes are put back before each
    // pass. The clock is stopped meanwhile, and the first call of Shared, which computes the sine,
    // falls in this span too.
    state.PauseTiming();
    file.narration.recording = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    file.narration.recording.Write(Shared().stream.data(), Shared().stream.size());
    file.audioTrack = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    file.audioTrack.Write(Shared().audio.data(), Shared().audio.size());
    // Only the first repetition finds no file. The check needs the extension, while creating,
    // updating and trimming use the bare name.
    if (!library->HasFile("long.vxn")) {
      library->CreateNarrationFile(file, "long");
    } else {
      library->UpdateNarrationFile(file, "long");
    }
    state.ResumeTiming();
    Engine().GetNarrationPlayer()->TrimNarration("long", k_start, k_end);
  }
  state.counters["records"] = k_records;
}

void BM_PeerTrim(benchmark::State& state) {
  for (auto _ : state) {
    char span[64];
    // Gives " 150.0 450.0 1". The leading space parts it from the quoted folder in the command
    // below, and the same constants drive both sides, so both make the same cut.
    std::snprintf(span, sizeof span, " %.1f %.1f 1", static_cast<double>(k_start), static_cast<double>(k_end));
    const double ms = BenchSupport::PeerMilliseconds(
        "narration/narration_trim_peer.py", TestSupport::ShellQuote(Shared().streamFile.string()) + " " +
                                                TestSupport::ShellQuote(Shared().audioFile.string()) + " " +
                                                TestSupport::ShellQuote(Shared().dir.Path().string()) + span);
    // A result of zero or less is an error and must not enter the ratio as a very fast run.
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    state.SetIterationTime(ms / 1000.0);
  }
}

// One trim per repetition, because each needs a freshly stored file; three repetitions show the
// spread.
BENCHMARK(BM_TrimNarration)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);
BENCHMARK(BM_PeerTrim)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_TrimNarration", "BM_PeerTrim"}}, 24, 28); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
