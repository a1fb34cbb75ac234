// One voice detection of a 0.3-s clip (eleven blocks of a spoken word at
// 48 kHz) through the voice detector and the Python home's energy detector,
// beside ffmpeg's silencedetect on the same clip. The detector's time is
// the frame thread's: the audio scene waits for it every 0.3 s of speech.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/silerovad.h"
#include "audio/wavewriter.h"
#include "benchratio.h"
#include "pythonengine/pythonengine.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Made once per program run. The order inside matters: the word is synthesised first, the clip is
// cut from it, the raw samples are read back, and only then does the working directory move to
// install/bin.
struct Fixture {
  TestSupport::TempDir root;
  fs::path clip;
  std::vector<std::int16_t> samples;
  Fixture() {
    const fs::path home = root / "Voxmira" / "python";
    fs::create_directories(home);
    fs::copy(VOXMIRA_SOURCE_DIR "/scripts/fallback", home / "fallback", fs::copy_options::recursive);
    fs::create_directories(root / "install" / "bin");
    const fs::path word = root / "word.wav";
    const std::string make = std::string(VOXMIRA_PYTHON) + " " VOXMIRA_SOURCE_DIR "/tests/audio/scripts/vad_fixture.py " +
                             TestSupport::ShellQuote(word.string());
    clip = root / "clip.wav";
    const fs::path raw = root / "clip.raw";
    // Eleven blocks from 1.1 s, inside the word.
    const std::string cut = std::string(VOXMIRA_PYTHON) +
                            " -c \"import sys, soundfile; d, r = soundfile.read(sys.argv[1], dtype='int16'); "
                            "c = d[52800:52800 + 11 * 1354]; soundfile.write(sys.argv[2], c, r, subtype='PCM_16'); "
                            "c.astype('<i2').tofile(sys.argv[3])\" " +
                            TestSupport::ShellQuote(word.string()) + " " + TestSupport::ShellQuote(clip.string()) + " " +
                            TestSupport::ShellQuote(raw.string());
    // The first command must succeed before the second runs, since the cut reads the word.wav that
    // the first one writes.
    if (TestSupport::RunCommand(make) != 0 || TestSupport::RunCommand(cut) != 0) {
      std::fprintf(stderr, "the benchmark's clip could not be made\n");
      std::exit(1);
    }
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes make one sample: the full cut of 11 x 1354 = 14894 samples is 29788 bytes. The cut
    // is written as little-endian 16-bit, so the bytes can be copied as they are on a
    // little-endian machine.
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    fs::current_path(root / "install" / "bin");
    InitThreads();
  }
};

Fixture& GetFixture() {
  // Built by whichever case asks first, ahead of its timed loop, so no case is charged for making
  // the clip.
  static Fixture fixture;
  return fixture;
}

void BM_DetectorOneDetection(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  SileroVAD detector;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop hands out the task manager's callbacks itself, because no frame loop runs here to do
  // it. The deadline keeps a load that never ends from hanging the program.
  while (detector.GetIsLoading() && std::chrono::steady_clock::now() < until) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once an error is set the timed loop below runs no iteration, so detected stays true and the
  // second message is not raised.
  if (detector.GetIsLoading() || detector.GetHasFailed()) state.SkipWithError("the detector did not load");
  bool detected = true;
  for (auto _ : state) {
    // Put back before each detection, so that no iteration starts from the time the one before it
    // left.
    SileroVAD::SetLastDetectionTime(0.0);
    for (int b = 0; b < 10; ++b) detector.DetectSpeech(fixture.samples.data() + b * 1354, 0.1f);
    // The eleventh block starts at sample 13540 and ends at 14894, the end of the clip. Its 0.31
    // is the clip's whole length, 14894 / 48000 s.
    detector.DetectSpeech(fixture.samples.data() + 10 * 1354, 0.31f);
    // One miss in any iteration sticks and fails the whole repetition.
    detected = detected && detector.GetIsVoiceDetected();
  }
  if (!detected) state.SkipWithError("the word was not detected");
}

void BM_SilencedetectPeer(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  const std::string command = "ffmpeg -nostdin -hide_banner -nostats -loglevel info -i " +
                              TestSupport::ShellQuote(fixture.clip.string()) +
                              " -af silencedetect=noise=-35dB:d=0.05 -f null - 2>/dev/null";
  for (auto _ : state)
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError("ffmpeg failed");
}

// Real time is what compares fairly: ffmpeg works in a child process, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(BM_DetectorOneDetection)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SilencedetectPeer)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_DetectorOneDetection", "BM_SilencedetectPeer"}}, 24, 20); }
};

}  // namespace

int main(int argc, char** argv) {
  TestSupport::UseProgramHome();
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
