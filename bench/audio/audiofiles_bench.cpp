// The audio toolbox on a 10-minute 48 kHz mono MP3 (made by lame from a
// numpy tone), each case beside a peer in the same run:
// - BM_TrimAudioFile (1 to 9 minutes, with the fade) against the ffmpeg
//   program running the same filter text into an MP3 of the same settings;
// - BM_GetAudioMagnitudes against numpy over soundfile's decoding,
//   resampled to 12 kHz by scipy (the peer's interpreter start included);
// - BM_RecordMp3 (60 s of voice blocks fed to the recorder) against the lame
//   program encoding the same samples at the same bit rate.
// The files lie in a temporary folder that goes with the program (about
// 150 MB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audiorecorder.h"
#include "audio/mp3utils.h"
#include "benchratio.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

const char* const k_oracle = VOXMIRA_SOURCE_DIR "/tests/audio/scripts/audio_oracle.py";
constexpr int k_blockSamples = 1354;

struct Files {
  TestSupport::TempDir dir;
  fs::path mp3;
  fs::path raw;
  std::vector<std::int16_t> voice;
  Files() {
    mp3 = dir / "long.mp3";
    raw = dir / "voice.raw";
    const std::string make = std::string(VOXMIRA_PYTHON) + " " + k_oracle + " long " +
                             TestSupport::ShellQuote(mp3.string()) + " 600 && " + VOXMIRA_PYTHON + " " + k_oracle +
                             " blocks " + TestSupport::ShellQuote(raw.string()) + " 2127 5 48000 0 > /dev/null";
    if (TestSupport::RunCommand(make) != 0) {
      std::fprintf(stderr, "the benchmark's files could not be made\n");
      std::exit(1);
    }
    const std::string bytes = TestSupport::ReadFileBytes(raw);
    voice.resize(bytes.size() / 2);
    std::memcpy(voice.data(), bytes.data(), voice.size() * 2);
  }
};

Files& GetFiles() {
  static Files files;
  return files;
}

void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_TrimAudioFile(benchmark::State& state) {
  Files& files = GetFiles();
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state)
    if (!MP3Utils::TrimAudioFile(files.mp3.string(), 60.0f, 540.0f, (files.dir / "trimmed.mp3").string()))
      state.SkipWithError("the trim failed");
}

void BM_FfmpegTrim(benchmark::State& state) {
  Files& files = GetFiles();
  Run(state, "ffmpeg -nostdin -loglevel error -y -i " + TestSupport::ShellQuote(files.mp3.string()) +
                 " -af 'atrim=start=60.00:end=540.00,afade=t=out:st=539.50:d=0.50,"
                 "aformat=sample_rates=48000:sample_fmts=s16p:channel_layouts=0x4' -c:a libmp3lame -b:a 320k " +
                 TestSupport::ShellQuote((files.dir / "peer.mp3").string()));
}

void BM_GetAudioMagnitudes(benchmark::State& state) {
  Files& files = GetFiles();
  for (auto _ : state) benchmark::DoNotOptimize(MP3Utils::GetAudioMagnitudes(files.mp3.string()));
}

void BM_NumpyMagnitudes(benchmark::State& state) {
  Files& files = GetFiles();
  Run(state, std::string(VOXMIRA_PYTHON) + " " + k_oracle + " magnitudes " +
                 TestSupport::ShellQuote(files.mp3.string()) + " 300 > /dev/null");
}

void BM_RecordMp3(benchmark::State& state) {
  Files& files = GetFiles();
  for (auto _ : state) {
    AudioRecorder recorder;
    recorder.Record((files.dir / "recorded").string(), 0);
    for (std::size_t at = 0; at + k_blockSamples <= files.voice.size(); at += k_blockSamples)
      recorder.WriteSamples(&files.voice[at], k_blockSamples * 2);
    recorder.StopRecording();
  }
}

void BM_LameEncode(benchmark::State& state) {
  Files& files = GetFiles();
  Run(state, "lame --quiet -r -s 48 --bitwidth 16 --signed --little-endian -m m -b 320 " +
                 TestSupport::ShellQuote(files.raw.string()) + " " +
                 TestSupport::ShellQuote((files.dir / "lame.mp3").string()));
}

BENCHMARK(BM_TrimAudioFile)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegTrim)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_GetAudioMagnitudes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_NumpyMagnitudes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_RecordMp3)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_LameEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_TrimAudioFile", "BM_FfmpegTrim"},
                     {"BM_GetAudioMagnitudes", "BM_NumpyMagnitudes"},
                     {"BM_RecordMp3", "BM_LameEncode"}},
                    22, 20);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
