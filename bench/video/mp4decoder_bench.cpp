// The video decoder filling its queue from a 10-second 1080p 30 fps clip
// (made by the ffmpeg program from its test source) through its decode
// thread, the queue emptied by frames far ahead of the clock so that
// decoding never waits for it, beside the ffmpeg program decoding the same
// clip to RGBA into a null output in the same run. The decoder's pictures
// per second are its counter; the ratio is of the times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "benchratio.h"
#include "support/mp4decoderprobe.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_pictures = 300;

struct Files {
  TestSupport::TempDir dir;
  fs::path clip;
  Files() {
    clip = dir / "hd.mp4";
    const std::string make =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p " + TestSupport::ShellQuote(clip.string());
    if (TestSupport::RunCommand(make) != 0) {
      std::fprintf(stderr, "the benchmark's clip could not be made\n");
      std::exit(1);
    }
  }
};

Files& GetFiles() {
  static Files files;
  return files;
}

// Plays the clip through with the clock far ahead; the pictures taken.
int PlayThrough(MP4Decoder& decoder) {
  int taken = 0;
  Clock::time_point progress = Clock::now();
  while (taken < k_pictures && Clock::now() - progress < std::chrono::seconds(5)) {
    const int queued = static_cast<int>(MP4DecoderProbe::Pictures(decoder));
    if (queued > 0) {
      decoder.Update(100.0);
      taken += queued - static_cast<int>(MP4DecoderProbe::Pictures(decoder));
      progress = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return taken;
}

void BM_DecoderFill(benchmark::State& state) {
  Files& files = GetFiles();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    MP4Decoder decoder(nullptr);
    if (!decoder.Open(files.clip.c_str())) state.SkipWithError("the clip did not open");
    decoder.Play();
    pictures += PlayThrough(decoder);
  }
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void BM_FfmpegRgba(benchmark::State& state) {
  Files& files = GetFiles();
  const std::string command = "ffmpeg -nostdin -loglevel error -y -threads 1 -i " +
                              TestSupport::ShellQuote(files.clip.string()) + " -pix_fmt rgba -f null -";
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError("ffmpeg failed");
}

BENCHMARK(BM_DecoderFill)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegRgba)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_DecoderFill", "BM_FfmpegRgba"}}, 22, 20); }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
