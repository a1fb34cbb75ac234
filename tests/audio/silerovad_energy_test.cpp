// The voice detector with the product's own "silero_vad" (the energy
// detector of the Python home's fallbacks): a word spoken by espeak-ng
// between silence and pink noise, fed as the audio scene feeds it, against
// ffmpeg's silencedetect.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/silerovad.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using Spans = std::vector<std::pair<double, double>>;

// Takes numbers two at a time until a read fails, so empty text gives no spans and an unpaired
// last number is dropped. "1.02 1.85" becomes the single span from 1.02 to 1.85.
Spans ReadSpans(const std::string& text) {
  Spans spans;
  std::istringstream in(text);
  for (double a = 0, b = 0; in >> a >> b;) spans.emplace_back(a, b);
  return spans;
}

std::string Script(const char* name) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(TestSupport::InSourceTree((std::string("tests/audio/scripts/") + name).c_str()));
}

class SileroVADEnergyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    s_home = new fs::path(TestSupport::StartTestInterpreter());
  }
  static fs::path* s_home;
  TestSupport::TempDir m_dir;
};

fs::path* SileroVADEnergyTest::s_home = nullptr;

TEST_F(SileroVADEnergyTest, ASpokenWordSetsTheFlagAndSilenceAndNoiseClearIt) {
  const fs::path wav = m_dir / "word.wav";
  const fs::path raw = m_dir / "word.raw";
  ASSERT_EQ(TestSupport::RunCommand(Script("vad_fixture.py") + " " + TestSupport::ShellQuote(wav.string())), 0);
  // The detector takes bare samples, so the same clip is also written without its header, as
  // little-endian 16-bit values. Both judges then hear identical sound.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                    " -c \"import sys, soundfile; soundfile.read(sys.argv[1], dtype='int16')[0]"
                                    ".astype('<i2').tofile(sys.argv[2])\" " +
                                    TestSupport::ShellQuote(wav.string()) + " " + TestSupport::ShellQuote(raw.string())),
            0);
  std::string heard;
  ASSERT_EQ(TestSupport::RunCommand(Script("vad_spans.py") + " ffmpeg " + TestSupport::ShellQuote(wav.string()), &heard), 0);
  const Spans speech = ReadSpans(heard);
  // Everything below indexes speech[0], so any other number of spans has to end the test here.
  ASSERT_EQ(speech.size(), 1u) << heard;

  // Our module's spans over the whole clip agree with silencedetect.
  std::string found;
  ASSERT_EQ(TestSupport::RunCommand(Script("vad_spans.py") + " ours " +
                                        TestSupport::ShellQuote((*s_home / "fallback").string()) + " " +
                                        TestSupport::ShellQuote(wav.string()),
                                    &found),
            0);
  const Spans ours = ReadSpans(found);
  ASSERT_EQ(ours.size(), 1u) << found;
  // Both edges may differ by 60 ms: a word that starts at 1.00 s for ffmpeg may start between 0.94
  // and 1.06 s here.
  EXPECT_NEAR(ours[0].first, speech[0].first, 0.06);
  EXPECT_NEAR(ours[0].second, speech[0].second, 0.06);

  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This points into bytes, which must outlive every use of the samples. Each sample takes two
  // bytes, hence the halved count.
  const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
  const std::size_t count = bytes.size() / 2;

  TestSupport::LogCapture log;
  // The last detection time is static and outlives a detector, while this clip's times start again
  // near zero.
  SileroVAD::SetLastDetectionTime(0.0);
  SileroVAD detector;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The import is finished by a callback, so without ProcessCallbacks in this loop the detector
  // would go on loading until the 30 s guard.
  while (detector.GetIsLoading() && std::chrono::steady_clock::now() < until) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(detector.GetIsLoading());
  ASSERT_FALSE(detector.GetHasFailed()) << log.Text();

  // Each block at the scene's running time once it has been captured.
  double on = -1.0;
  double off = -1.0;
  bool onAgainAfterOff = false;
  // DetectSpeech is given no length, so only full blocks of 1354 samples may be passed. An
  // incomplete tail is left out: 3000 samples give blocks at 0 and 1354, and the last 292 are not
  // fed.
  for (std::size_t start = 0; start + 1354 <= count; start += 1354) {
    const double time = static_cast<double>(start + 1354) / 48000.0;
    detector.DetectSpeech(samples + start, static_cast<float>(time));
    const bool voiced = detector.GetIsVoiceDetected();
    // A negative value means not seen yet, so on and off each keep only their first moment. The
    // flag returning after off is noted separately, because those two would not show it.
    if (voiced && on < 0.0) on = time;
    if (!voiced && on >= 0.0 && off < 0.0) off = time;
    if (voiced && off >= 0.0) onAgainAfterOff = true;
  }
  ASSERT_GE(on, 0.0) << "the word was never detected";
  ASSERT_GE(off, 0.0) << "the flag never cleared";
  EXPECT_GT(on, speech[0].first) << "set before the word began";
  EXPECT_LE(on, speech[0].first + 0.6);
  EXPECT_GT(off, speech[0].second);
  // Detections come about 0.3 s apart, each over the sound since the one before. If the word ends
  // at 1.0 s, a detection at 1.2 s still hears its end and the one at 1.5 s clears the flag, which
  // is within the 0.6 s allowed.
  EXPECT_LE(off, speech[0].second + 0.6);
  EXPECT_FALSE(onAgainAfterOff) << "the pink noise is no voice";
}

}  // namespace
