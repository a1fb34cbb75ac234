// The voice detector against a "silero_vad" of the test's own that records
// its calls and fails on request (first on the interpreter's module path):
// when it detects, what it hands the module, what it keeps, and what each
// failure of the module leaves.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/silerovad.h"
#include "pythonengine/pythonengine.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using Block = std::vector<std::int16_t>;

// The same seed gives the same block, and the seeds used here give different ones, so a missing or
// misplaced block shows up in a byte comparison. Values run from -15000 to 14999, which fits 16
// bits: seed 1 starts at 977 - 15000 = -14023.
Block Loud(int seed) {
  Block block(1354);
  for (int i = 0; i < 1354; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(((i * 53 + seed * 977) % 30000) - 15000);
  return block;
}

class SileroVADTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    s_home = new fs::path(TestSupport::StartTestInterpreter());
    // Overwriting matters when the home already holds a copy from an earlier run, which could
    // differ from the script in the source tree.
    fs::copy_file(TestSupport::InSourceTree("tests/audio/scripts/recording_silero_vad.py"), *s_home / "silero_vad.py",
                  fs::copy_options::overwrite_existing);
  }

  void SetUp() override {
    // Beside the module, which finds them by place.
    m_control = *s_home / "vad_control.json";
    m_record = *s_home / "vad_record.jsonl";
    // Calls() reads the whole record, so lines left by an earlier test would be counted in this
    // one. The numbered clips are removed for the same reason.
    fs::remove(m_record);
    for (int n = 1; n <= 8; ++n) fs::remove(*s_home / ("clip" + std::to_string(n) + ".wav"));
    Control("{\"fail\": null, \"spans\": [{\"start\": 0, \"end\": 800}]}");
    // A fresh import for every test: the module reads its control at import.
    PythonLock hold;
    // The None default keeps pop from raising when the module has not been imported yet. The
    // interpreter may only be used while the lock is held.
    PyRun_SimpleString("import sys\nsys.modules.pop('silero_vad', None)\n");
    // This time is shared by all detectors, and each test counts its own times from near zero.
    SileroVAD::SetLastDetectionTime(0.0);
  }

  // The temporary stream is closed at the end of the statement, so the complete text is in the
  // file before the next detector call.
  void Control(const std::string& json) { std::ofstream(m_control) << json; }
  // A record that does not exist yet reads as no lines, so tests can expect zero calls without a
  // special case.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(m_record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::size_t CountOf(const std::vector<std::string>& lines, const std::string& call) {
    std::size_t n = 0;
    // The closing quote is part of the search, so a name does not match a longer one that begins
    // with it. A line adds one at most.
    for (const std::string& line : lines) n += line.find("\"call\": \"" + call + "\"") != std::string::npos;
    return n;
  }
  // Hands the finished import back as the frame loop does; false when it
  // did not come within the hang guard.
  static bool WaitForModel(const SileroVAD& detector) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (detector.GetIsLoading() && std::chrono::steady_clock::now() < until) {
      TaskManager::GetInstance()->ProcessCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // True means only that loading has ended. Whether it succeeded has to be asked of
    // GetHasFailed.
    return !detector.GetIsLoading();
  }

  static fs::path* s_home;
  TestSupport::TempDir m_dir;
  fs::path m_control;
  fs::path m_record;
};

fs::path* SileroVADTest::s_home = nullptr;

TEST_F(SileroVADTest, DetectsEveryPointThreeSecondsOnTheBlocksSinceTheLastOne) {
  TestSupport::LogCapture log;
  SileroVAD detector;
  ASSERT_TRUE(WaitForModel(detector));
  EXPECT_FALSE(detector.GetHasFailed());
  EXPECT_EQ(log.Count("SileroVAD Import Time: "), 1u) << log.Text();
  EXPECT_EQ(log.Count("SileroVAD Load Model Time: "), 1u) << log.Text();
  // The import on a task worker, the model in the hand-back on the thread
  // that processes the callbacks (the frame thread).
  const std::string frameThread = "\"thread\": " + std::to_string(::gettid());
  for (const std::string& line : Calls()) {
    if (line.find("\"call\": \"import\"") != std::string::npos) {
      // The thread field must be present first, or the next check would pass on a line that names
      // no thread at all.
      EXPECT_NE(line.find("\"thread\": "), std::string::npos) << line;
      EXPECT_EQ(line.find(frameThread), std::string::npos) << "imported on the frame thread: " << line;
    }
    if (line.find("\"call\": \"load_silero_vad\"") != std::string::npos) {
      // The closing brace ends the number, so thread 123 is not taken for thread 1234.
      EXPECT_NE(line.find(frameThread + "}"), std::string::npos) << "loaded elsewhere than the frame thread: " << line;
    }
  }
  EXPECT_EQ(CountOf(Calls(), "import"), 1u);
  EXPECT_EQ(CountOf(Calls(), "load_silero_vad"), 1u);

  const float times[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::vector<Block> fed;
  std::vector<std::size_t> readsAfter;
  for (int i = 0; i < 6; ++i) {
    // The blocks are kept after feeding because the clips are compared with them further down.
    fed.push_back(Loud(i + 1));
    detector.DetectSpeech(fed.back().data(), times[i]);
    readsAfter.push_back(CountOf(Calls(), "read_audio"));
  }
  // The first at the first call at or after 0.3; 0.5 is 0.2 after it.
  EXPECT_EQ(readsAfter, (std::vector<std::size_t>{0, 0, 1, 1, 1, 2}));
  EXPECT_TRUE(detector.GetIsVoiceDetected());

  const std::vector<std::string> calls = Calls();
  const std::string clip =
      VF::FileSystem::GetAbsolutePath("whisperInput/VAD.wav", VF::Location::ProgramData).string();
  ASSERT_TRUE(fs::path(clip).is_absolute());
  std::size_t reads = 0;
  for (const std::string& line : calls) {
    if (line.find("\"read_audio\"") != std::string::npos) {
      ++reads;
      EXPECT_NE(line.find("\"path\": \"" + clip + "\""), std::string::npos) << line;
      // The path must be the only thing passed: no further positional arguments and no keywords.
      EXPECT_NE(line.find("\"args\": 0, \"kwargs\": []"), std::string::npos) << line;
    }
    if (line.find("\"get_speech_timestamps\"") != std::string::npos) {
      EXPECT_NE(line.find("\"audio\": \"audio-"), std::string::npos) << line;
      EXPECT_NE(line.find("\"model_is_loaded\": true, \"args\": 0, \"kwargs\": {\"min_speech_duration_ms\": 50}"),
                std::string::npos)
          << line;
    }
  }
  // The checks in the loop run only on matching lines, so this count proves that they ran for both
  // detections.
  EXPECT_EQ(reads, 2u);

  // Each clip: a 48000 Hz header over exactly the blocks since the one
  // before, as soundfile reads it.
  for (int n = 1; n <= 2; ++n) {
    // Both detections use the same VAD.wav path, so the contents are compared through the numbered
    // copies in the interpreter's home.
    const fs::path copy = *s_home / ("clip" + std::to_string(n) + ".wav");
    const fs::path raw = m_dir / ("clip" + std::to_string(n) + ".raw");
    std::string out;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                          " -c \"import sys, soundfile; d, r = soundfile.read(sys.argv[1], dtype='int16'); "
                                          "d.astype('<i2').tofile(sys.argv[2]); print(r)\" " +
                                          TestSupport::ShellQuote(copy.string()) + " " + TestSupport::ShellQuote(raw.string()),
                                      &out),
              0);
    EXPECT_EQ(out, "48000\n");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    // Clip 1 covers blocks 0 to 2 and clip 2 covers blocks 3 to 5. Each is 3 * 1354 * 2 = 8124
    // bytes, so a repeated or lost block fails the comparison.
    for (int b = 3 * (n - 1); b < 3 * n; ++b)
      expected.append(reinterpret_cast<const char*>(fed[b].data()), fed[b].size() * 2);
    EXPECT_EQ(bytes, expected) << "clip " << n;
  }
}

TEST_F(SileroVADTest, TheAnswerFollowsTheSpansAndAFailedCallClearsIt) {
  SileroVAD detector;
  ASSERT_TRUE(WaitForModel(detector));
  const Block loud = Loud(1);
  struct Step {
    const char* control;
    bool detected;
    std::size_t errors;
  };
  // The order matters: each failing step follows one that answered yes, so a no there shows that
  // the failure cleared the flag and did not merely leave it unset.
  const Step steps[] = {
      {"{\"fail\": null, \"spans\": [{\"start\": 0, \"end\": 800}]}", true, 0},
      {"{\"fail\": null, \"spans\": []}", false, 0},
      {"{\"fail\": null, \"spans\": [{\"start\": 10, \"end\": 20}]}", true, 0},
      {"{\"fail\": \"detect\"}", false, 1},
      {"{\"fail\": null, \"spans\": [{\"start\": 10, \"end\": 20}]}", true, 0},
      {"{\"fail\": \"read\"}", false, 1},
  };
  float time = 0.0f;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.control);
    Control(step.control);
    TestSupport::LogCapture log;
    // Steps of 0.35 s exceed the 0.3 s between detections, so every call detects and each control
    // text is answered by exactly one call.
    time += 0.35f;
    detector.DetectSpeech(loud.data(), time);
    EXPECT_EQ(detector.GetIsVoiceDetected(), step.detected);
    EXPECT_EQ(detector.GetBlockCount(), 0u) << "the clip is emptied at every detection";
    // A failure may be logged as a Python traceback or as a read that gave nothing. The two are
    // added, so a failure that logged both would count as two and fail.
    const std::size_t errors = log.Count("Traceback (most recent call last)") + log.Count("read nothing from");
    EXPECT_EQ(errors, step.errors) << log.Text();
  }
}

TEST_F(SileroVADTest, WhileTheModelLoadsTheAnswerIsNoAndOnlyTheNewestBlocksStay) {
  SileroVAD detector;
  const Block loud = Loud(2);
  // Fed before the import is handed back: loading, however loud.
  for (int i = 1; i <= 40; ++i) {
    // Nothing processes callbacks in this loop, so the detector stays loading while the time runs
    // from 0.05 to 2.0 s, well past several detection times. The limit of 11 blocks is 14894
    // samples, about 0.31 s at 48 kHz, just over one detection interval.
    detector.DetectSpeech(loud.data(), 0.05f * static_cast<float>(i));
    EXPECT_FALSE(detector.GetIsVoiceDetected()) << i;
    EXPECT_LE(detector.GetBlockCount(), 11u) << i;
  }
  EXPECT_EQ(CountOf(Calls(), "read_audio"), 0u);
  // The load is completed before the detector goes away, which also shows that feeding it early
  // did not keep the model from arriving.
  ASSERT_TRUE(WaitForModel(detector));
}

TEST_F(SileroVADTest, AModuleThatFailsLeavesTheAnswerNoWithOneErrorAndNoBlocks) {
  const struct {
    // The texts end in a quote and a bracket so that they match the source line shown in the
    // traceback. The exception's own message has the same words without that ending and is not
    // counted.
    const char* fail;
    const char* logged;
  } cases[] = {{"import", "the recording silero_vad was asked not to import\")"},
                 {"load", "the recording model was asked not to load\")"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    Control(std::string("{\"fail\": \"") + c.fail + "\"}");
    {
      PythonLock hold;
      // SetUp ran only once for both cases, so the module has to be dropped again here for the
      // second case to import it under its own control text.
      PyRun_SimpleString("import sys\nsys.modules.pop('silero_vad', None)\n");
    }
    TestSupport::LogCapture log;
    SileroVAD detector;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!detector.GetHasFailed() && std::chrono::steady_clock::now() < until) {
      TaskManager::GetInstance()->ProcessCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(detector.GetHasFailed());
    // One Python error (its traceback shows the raising line once).
    EXPECT_EQ(log.Count(c.logged), 1u) << log.Text();
    EXPECT_EQ(log.Count("Traceback (most recent call last)"), 1u) << log.Text();
    SileroVAD::SetLastDetectionTime(0.0);
    const Block loud = Loud(3);
    // The times 0.4 to 2.0 lie more than 0.3 s apart, so a working detector would have read a clip
    // at every one of these calls.
    for (int i = 1; i <= 5; ++i) detector.DetectSpeech(loud.data(), 0.4f * static_cast<float>(i));
    EXPECT_FALSE(detector.GetIsVoiceDetected());
    EXPECT_EQ(detector.GetBlockCount(), 0u);
    EXPECT_EQ(CountOf(Calls(), "read_audio"), 0u);
    // Counting again after the five blocks shows that feeding a failed detector neither retries
    // the load nor repeats the error.
    EXPECT_EQ(log.Count(c.logged), 1u) << "logged once";
  }
}

TEST_F(SileroVADTest, TheDestructorReleasesTheModelAndTheModule) {
  auto detector = std::make_unique<SileroVAD>();
  ASSERT_TRUE(WaitForModel(*detector));
  auto references = [] {
    PythonLock hold;
    // PyImport_AddModule returns a borrowed reference, so the module is not released here. The
    // attribute is a new reference, which is released and also subtracted from the count. Without
    // a model the answer is -1.
    PyObject* module = PyImport_AddModule("silero_vad");
    PyObject* model = module != nullptr ? PyObject_GetAttrString(module, "last_model") : nullptr;
    const Py_ssize_t count = model != nullptr ? Py_REFCNT(model) - 1 : -1;
    Py_XDECREF(model);
    return count;
  };
  const Py_ssize_t before = references();
  // With fewer than two references, the drop by one below could not be put down to the detector.
  ASSERT_GE(before, 2) << "the module's own and the detector's";
  detector.reset();
  // Exactly one fewer: an unchanged count would mean the model leaked, and a larger drop that a
  // reference was released twice.
  EXPECT_EQ(references(), before - 1);
}

}  // namespace
