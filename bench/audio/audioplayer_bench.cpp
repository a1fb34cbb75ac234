// The audio player decoding a 20-minute 48 kHz mono MP3 (made by lame from
// a numpy tone) at speed 1.5 through its decode thread, the clock driven
// ahead so that decoding never waits for it, beside the ffmpeg program
// running the same filter chain into a null output in the same run. The
// player's blocks per second are its counter; the ratio is of the times.
// BM_SeekWhileDecoding reports the longest Seek issued while the decode
// thread works (the frame thread's wait for the file lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/audioplayer.h"
#include "benchratio.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const k_oracle = VOXMIRA_SOURCE_DIR "/tests/audio/scripts/audio_oracle.py";
constexpr double k_seconds = 1200.0;
constexpr float k_speed = 1.5f;

struct Files {
  TestSupport::TempDir dir;
  fs::path mp3;
  Files() {
    mp3 = dir / "long.mp3";
    const std::string make = std::string(VOXMIRA_PYTHON) + " " + k_oracle + " long " +
                             TestSupport::ShellQuote(mp3.string()) + " " + std::to_string(k_seconds);
    if (TestSupport::RunCommand(make) != 0) {
      std::fprintf(stderr, "the benchmark's file could not be made\n");
      std::exit(1);
    }
  }
};

Files& GetFiles() {
  static Files files;
  return files;
}

// Plays the whole file with the clock far ahead; the blocks released.
std::uint64_t PlayThrough(AudioPlayer& player) {
  const std::uint64_t expected = static_cast<std::uint64_t>(k_seconds / k_speed / 0.1) - 2;
  std::uint64_t last = 0;
  Clock::time_point progress = Clock::now();
  while (player.GetReleasedBlockCount() < expected) {
    player.Update(10.0);
    if (player.GetReleasedBlockCount() != last) {
      last = player.GetReleasedBlockCount();
      progress = Clock::now();
    } else if (Clock::now() - progress > std::chrono::seconds(2)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return player.GetReleasedBlockCount();
}

void BM_PlayerDecode(benchmark::State& state) {
  Files& files = GetFiles();
  std::uint64_t blocks = 0;
  for (auto _ : state) {
    AudioPlayer player(nullptr);
    player.SetSpeed(k_speed);
    if (!player.Open(files.mp3.c_str())) state.SkipWithError("the file did not open");
    player.Play();
    blocks += PlayThrough(player);
  }
  state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}

void BM_FfmpegChain(benchmark::State& state) {
  Files& files = GetFiles();
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + TestSupport::ShellQuote(files.mp3.string()) +
                              " -af 'atempo=1.500000,aformat=sample_fmts=s16:channel_layouts=mono|stereo,"
                              "asetnsamples=n=4800:p=0' -f null -";
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError("ffmpeg failed");
}

void BM_SeekWhileDecoding(benchmark::State& state) {
  Files& files = GetFiles();
  double longest = 0.0;
  for (auto _ : state) {
    AudioPlayer player(nullptr);
    player.SetSpeed(k_speed);
    if (!player.Open(files.mp3.c_str())) state.SkipWithError("the file did not open");
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const Clock::time_point start = Clock::now();
      player.Seek(60.0 * i);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  state.counters["longest_seek_ms"] = longest;
}

BENCHMARK(BM_PlayerDecode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegChain)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SeekWhileDecoding)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_PlayerDecode", "BM_FfmpegChain"}}, 22, 20); }
};

}  // namespace

int main(int argc, char** argv) {
  // No sound card is needed to decode: OpenAL's null output.
  setenv("ALSOFT_DRIVERS", "null", 0);
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
