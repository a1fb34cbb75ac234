// A key-frame video of 300 pictures of 1280 x 720 at 30 frames per second
// with 10 s of 48 kHz mono sound through the video sink, beside the ffmpeg
// program encoding the same raw pictures and samples with the same settings
// (libx264 fast, zerolatency, qp 18, GOP 10, one B-frame, bicubic-linear
// conversion to 4:2:0, AAC at 768 kb/s), in the same run. Thirty distinct
// pictures are cycled (the program loops the same file ten times), so that
// the temporary folder holds 83 MB rather than 830 MB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "keyframes/keyframecapturereceiver.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Measures the wall time of two encoders on one shared set of inputs. The first call of GetInputs
// builds the pictures and the sound, in memory for the receiver and as raw files for ffmpeg,
// before the calling benchmark enters its timed loop. Each iteration then encodes one whole video.
// The ffmpeg command repeats the size and the rates as literals, so a changed constant must be
// changed there too.
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr int k_distinct = 30;
constexpr int k_frames = 300;
constexpr int k_rate = 48000;
constexpr int k_fps = 30;

struct Inputs {
  TestSupport::TempDir dir;
  std::vector<Raster> pictures;
  std::vector<std::int16_t> sound;
  Inputs() {
    const fs::space_info space = fs::space(dir.Path());
    if (space.available < 400ull * 1024 * 1024) {
      std::fprintf(stderr, "the benchmark needs 400 MB free in %s\n", dir.Path().c_str());
      std::exit(1);
    }
    std::string raw;
    for (int f = 0; f < k_distinct; ++f) {
      Raster picture = Raster::ConstructEmpty(Raster::RGB8, {k_width, k_height, 1});
      for (int y = 0; y < k_height; ++y) {
        auto* row = const_cast<std::uint8_t*>(picture.GetScanLinePtr(y, 0));
        for (int x = 0; x < k_width; ++x) {
          const double r = std::hypot(x - 640.0 - 8.0 * f, y - 360.0);
          // Stays between 28 and 228, so the cast to a byte cannot wrap. The centre of the rings
          // moves 8 pixels per picture, so neighbouring pictures differ.
          row[3 * x + 0] = static_cast<std::uint8_t>(128 + 100 * std::sin(r / 23.0));
          row[3 * x + 1] = static_cast<std::uint8_t>((x + 3 * f) & 255);
          row[3 * x + 2] = static_cast<std::uint8_t>((y * 255) / k_height);
        }
        // Appending 3 * 1280 = 3840 bytes per row leaves out any padding between rows, which
        // ffmpeg's rawvideo input would read as pixels.
        raw.append(reinterpret_cast<const char*>(row), 3 * k_width);
      }
      pictures.push_back(picture);
    }
    TestSupport::WriteFileBytes(dir / "frames.raw", raw);
    // Comes to 480000 samples, which the 300 slices of 1600 in BM_KeyFrameCapture use up exactly.
    const int samples = k_rate * k_frames / k_fps;
    sound.resize(samples);
    for (int i = 0; i < samples; ++i)
      sound[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / k_rate)));
    TestSupport::WriteFileBytes(dir / "sound.raw",
                                std::string(reinterpret_cast<const char*>(sound.data()), sound.size() * 2));
  }
};

Inputs& GetInputs() {
  static Inputs inputs;
  return inputs;
}

void BM_KeyFrameCapture(benchmark::State& state) {
  Inputs& in = GetInputs();
  ConfigManager::SetIntVariable("captureFrameRate", k_fps);
  ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
  const int perFrame = k_rate / k_fps;
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    // Built and destroyed inside the iteration, so that the receiver's constructor and destructor
    // are timed, as ffmpeg's start and exit are.
    KeyFrameCaptureReceiver receiver((in.dir / "ours").string(), {k_width, k_height}, k_rate, 2147483647, nullptr);
    for (int f = 0; f < k_frames; ++f) {
      receiver.PushFrame(in.pictures[f % k_distinct]);
      // The offset counts samples but the length counts bytes: 1600 samples are 3200 bytes, and
      // the last slice starts at sample 478400.
      receiver.PushAudioBuffer(reinterpret_cast<const char*>(in.sound.data() + f * perFrame), perFrame * 2);
    }
  }
}

void BM_FfmpegEncode(benchmark::State& state) {
  Inputs& in = GetInputs();
  // -stream_loop 9 plays the 30 pictures ten times, 300 in all, so it must stay k_frames /
  // k_distinct - 1. With -y a later repetition overwrites peer.mp4 instead of failing.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 1280x720 -r 30 -stream_loop 9 -i " +
      TestSupport::ShellQuote((in.dir / "frames.raw").string()) + " -f s16le -ar 48000 -ac 1 -i " +
      TestSupport::ShellQuote((in.dir / "sound.raw").string()) +
      " -vf vflip -sws_flags bicublin -c:v libx264 -preset fast -tune zerolatency -qp 18 -g 10 -bf 1"
      " -pix_fmt yuv420p -c:a aac -b:a 768k " +
      TestSupport::ShellQuote((in.dir / "peer.mp4").string());
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// Real time is what makes the pair comparable: ffmpeg works in a child process, whose CPU time the
// benchmark thread's own clock would miss.
BENCHMARK(BM_KeyFrameCapture)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_KeyFrameCapture", "BM_FfmpegEncode"}}, 20, 16); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
