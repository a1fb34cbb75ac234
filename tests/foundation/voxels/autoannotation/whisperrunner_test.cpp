// The speech-to-text runner over the stand-in "whisper" module of the
// tests' Python home (support/scripts/pythonhome/whisper.py, which answers
// a recording's samples read as ASCII and records every call): torch mode,
// the one model load, the recording's path, busy runners, failed writes and
// failed Python calls, the batch script, and the worker thread's end.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "support/livethreads.h"
#include "support/logcapture.h"
#include "support/nullvoxelhost.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// A WAV file of one sample per character of `phrase`, written here rather
// than by the engine's writer: the runner only hands its path on.
void WriteRecording(const std::filesystem::path& path, const std::string& phrase) {
  // Samples are 16-bit, low byte first: the character goes in the low byte and zero in the high
  // one, so "ab" becomes 61 00 62 00 in hex and its data chunk is 4 bytes long.
  std::string samples;
  for (const char c : phrase) {
    samples.push_back(c);
    samples.push_back('\0');
  }
  // Shifting the value out eight bits at a time gives the little-endian order of a WAV header
  // whatever the byte order of the machine: 40 becomes 28 00 00 00.
  auto put32 = [](std::string& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  std::string file = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, so a two-character phrase gives 36 + 4 = 40.
  put32(file, 36 + static_cast<std::uint32_t>(samples.size()));
  file += "WAVEfmt ";
  put32(file, 16);
  // The length must be passed, since the literal holds zero bytes and would otherwise end after
  // its first one. The two fields say PCM and one channel.
  file += std::string("\x01\x00\x01\x00", 4);
  put32(file, 48000);
  // Bytes per second: 48000 samples of 2 bytes. It has to change together with the rate above and
  // the sample size below.
  put32(file, 96000);
  file += std::string("\x02\x00\x10\x00", 4);
  file += "data";
  put32(file, static_cast<std::uint32_t>(samples.size()));
  std::filesystem::create_directories(path.parent_path());
  TestSupport::WriteFileBytes(path, file + samples);
}

// The phrase is set by the test's thread and read by the callers' threads,
// whose order the runner's worker decides through files the thread checker
// does not see: it is kept under a lock of its own.
class RecordingHost final : public TestSupport::NullVoxelHost {
 public:
  bool PythonModelsOn() const override { return torch; }
  bool WriteRecordedAudio() override {
    // Attempts are counted before the outcome is known, so a failed write counts too, and a count
    // of 0 means that the runner never asked.
    ++writes;
    if (!writable) return false;
    // Held until the file is complete, so that Say() cannot change the phrase halfway through a
    // recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteRecording(VF::FileSystem::GetAbsolutePath("whisperInput/voiceCommand.wav", VF::Location::ProgramData),
                   m_phrase);
    return true;
  }
  void Say(const std::string& phrase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phrase = phrase;
  }
  // Not atomic, unlike the members below: Host() sets it before the host is registered, and so
  // before a runner can read it from a worker.
  bool torch = true;
  std::atomic<bool> writable{true};
  std::atomic<int> writes{0};

 private:
  std::mutex m_mutex;
  std::string m_phrase;
};

// Every call the stand-in module recorded so far.
std::vector<Json::Value> ModuleCalls(const std::filesystem::path& home) {
  std::vector<Json::Value> calls;
  // Before the first recorded call there is no file. The stream then fails to open, the loop is
  // skipped and the list is empty, which the tests expecting 0 calls rely on.
  std::ifstream in(home / "whisper_calls.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    Json::Value call;
    Json::Reader().parse(line, call);
    calls.push_back(call);
  }
  return calls;
}
int CountCalls(const std::filesystem::path& home, const std::string& kind) {
  int count = 0;
  for (const Json::Value& call : ModuleCalls(home)) count += call["call"].asString() == kind;
  return count;
}

// The threads of this process. (A thread made and ended first: the thread
// checker starts a thread of its own with the first one.)
int ThreadCount() {
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
  return TestSupport::LiveThreadCount();
}

// Waits (a hang guard, not a timing check) until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  // 6000 sleeps of 5 ms allow at least 30 seconds. The condition is evaluated once more on return,
  // so it must stay true once reached; a state that only flickers could be missed.
  for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Each test registers a host first and makes its runner second, because the runner is given
// nothing but the key. The Python home outlives a single test, so the files used to observe and
// release the module are cleared before each one.
class WhisperRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = TestSupport::StartTestInterpreter();
    std::filesystem::remove(m_home / "whisper_calls.jsonl");
    // The previous TearDown() leaves this file behind, and with it in place a held transcription
    // would not be held.
    std::filesystem::remove(m_home / "release");
  }
  void TearDown() override {
    // Released before the runner is destroyed, so that a transcription still held by a test that
    // ended early can finish. The host is unregistered last, once no runner can ask for it.
    TestSupport::WriteFileBytes(m_home / "release", "");
    m_runner.reset();
    VoxelHost::Unregister(Key());
  }
  // Only an address that is unique while the fixture lives: there is no Core behind it, so it must
  // never be dereferenced.
  Core* Key() { return reinterpret_cast<Core*>(&m_keyByte); }
  RecordingHost& Host(bool torch = true) {
    auto host = std::make_unique<RecordingHost>();
    host->torch = torch;
    // Taken before the move: ownership passes to the registry but the object stays where it is, so
    // the reference serves the test until TearDown().
    RecordingHost& kept = *host;
    VoxelHost::Register(Key(), std::move(host));
    return kept;
  }
  WhisperRunner& Runner() {
    // The new runner is constructed before the assignment destroys the old one. A test that must
    // not have two at once resets m_runner first.
    m_runner = std::make_unique<WhisperRunner>(Key());
    return *m_runner;
  }
  WhisperRunner& LoadedRunner() {
    WhisperRunner& runner = Runner();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a timeout the caller still gets the runner, with the failure noted.
    EXPECT_TRUE(Eventually([&] { return !runner.IsLoading(); }));
    return runner;
  }

  std::filesystem::path m_home;
  char m_keyByte = 0;
  std::unique_ptr<WhisperRunner> m_runner;
};

TEST_F(WhisperRunnerTest, WithoutTorchModeNoWorkerRunsAndEveryRequestIsAnsweredEmptyAtOnce) {
  RecordingHost& host = Host(/*torch=*/false);
  host.Say("never heard");
  const int threads = ThreadCount();
  WhisperRunner& runner = Runner();
  EXPECT_EQ(ThreadCount(), threads);
  // Without a worker nothing ever ends the loading state, which is why this test uses Runner():
  // LoadedRunner() would wait out its whole limit.
  EXPECT_TRUE(runner.IsLoading());
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "");
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", false), "");
  EXPECT_EQ(host.writes.load(), 0) << "the recording is not even written";
  EXPECT_EQ(CountCalls(m_home, "load_model"), 0);
}

TEST_F(WhisperRunnerTest, LoadsTheModelOnceAndTranscribesTheRecordingOfProgramData) {
  RecordingHost& host = Host();
  // Installed before the runner is made, since the loading time is logged while the model loads.
  TestSupport::LogCapture log;
  WhisperRunner& runner = LoadedRunner();
  host.Say("Show Mesh, Please?");
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "Show Mesh, Please?");
  host.Say("open main menu");
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", false), "open main menu");
  EXPECT_EQ(host.writes.load(), 2);
  const std::vector<Json::Value> calls = ModuleCalls(m_home);
  // One load, then load_audio and transcribe for each of the two requests: 1 + 2 x 2 = 5. A second
  // load would make it 6.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0]["call"].asString(), "load_model");
  EXPECT_EQ(calls[0]["name"].asString(), "base.en");
  EXPECT_EQ(calls[0]["download_root"].asString(),
            VF::FileSystem::GetAbsolutePath("python/whisperRunner", VF::Location::ProgramFiles).string());
  EXPECT_EQ(calls[1]["call"].asString(), "load_audio");
  EXPECT_EQ(calls[1]["path"].asString(),
            VF::FileSystem::GetAbsolutePath("whisperInput/voiceCommand.wav", VF::Location::ProgramData).string());
  EXPECT_EQ(calls[2]["call"].asString(), "transcribe");
  EXPECT_EQ(calls[2]["options"], Json::Value(Json::objectValue));
  EXPECT_EQ(log.Count("I: Whisper Loading Time: "), 1u) << log.Text();
  EXPECT_EQ(log.Count("I: Transcribed 'Show Mesh, Please?' in "), 1u) << log.Text();
}

TEST_F(WhisperRunnerTest, ABusyRunnerAnswersEmptyAtOnceWithoutWaitAndAfterTheTranscriptionWithIt) {
  RecordingHost& host = Host();
  WhisperRunner& runner = LoadedRunner();
  host.Say("hold on");
  std::string first;
  std::thread holder([&] { first = runner.WriteWaveFile("voiceCommand", true); });
  // Once the module has recorded the call, the worker is inside the transcription and the runner
  // is certainly busy; asking earlier could find it still free.
  ASSERT_TRUE(Eventually([&] { return CountCalls(m_home, "transcribe") == 1; }));
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", false), "");
  EXPECT_EQ(host.writes.load(), 1) << "a refused request records nothing";
  std::string second;
  std::thread waiter([&] { second = runner.WriteWaveFile("voiceCommand", true); });
  // One entry each for the holder, the refused request and the waiter, so 3 shows that the waiter
  // has entered its call.
  ASSERT_TRUE(Eventually([&] { return runner.GetWriteCalls().size() == 3; }));
  // The waiting caller records only once the first is answered.
  EXPECT_EQ(host.writes.load(), 1);
  // The first recording is already on disk, so only the waiter's will carry this phrase. It must
  // be set before the release, or the waiter could record the old one.
  host.Say("second");
  TestSupport::WriteFileBytes(m_home / "release", "");
  holder.join();
  waiter.join();
  EXPECT_EQ(first, "hold on");
  EXPECT_EQ(second, "second");
}

TEST_F(WhisperRunnerTest, ACallerWaitingOnABusyRunnerGivesUpAfterAboutFiveSeconds) {
  RecordingHost& host = Host();
  WhisperRunner& runner = LoadedRunner();
  host.Say("hold still");
  std::atomic<bool> answered{false};
  std::thread holder([&] {
    runner.WriteWaveFile("voiceCommand", true);
    answered = true;
  });
  ASSERT_TRUE(Eventually([&] { return CountCalls(m_home, "transcribe") == 1; }));
  // Nothing has written the release file yet, so this call can return only by giving up.
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "");
  // It gave up: the first request is still being worked on.
  EXPECT_FALSE(answered.load());
  EXPECT_EQ(host.writes.load(), 1);
  TestSupport::WriteFileBytes(m_home / "release", "");
  holder.join();
}

TEST_F(WhisperRunnerTest, AFailedWriteLogsTheErrorAndAsksNothing) {
  RecordingHost& host = Host();
  WhisperRunner& runner = LoadedRunner();
  host.writable = false;
  host.Say("unheard");
  TestSupport::LogCapture log;
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "");
  EXPECT_TRUE(log.Has("E: Failed to write wave file for whisper inference\n"
                      "File:foundation\\voxels\\autoannotation\\voicetotext\\whisperrunner\nline:"))
      << log.Text();
  EXPECT_EQ(CountCalls(m_home, "load_audio"), 0);
  // The runner is free again.
  host.writable = true;
  host.Say("heard");
  // Asked without waiting on purpose: a runner still marked busy would answer empty here.
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", false), "heard");
}

TEST_F(WhisperRunnerTest, AFailedTranscriptionAnswersEmptyNotThePreviousText) {
  RecordingHost& host = Host();
  WhisperRunner& runner = LoadedRunner();
  host.Say("first words");
  // A successful answer first, so that a stale text would show up in the failed request that
  // follows.
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "first words");
  host.Say("raise now");
  TestSupport::LogCapture log;
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "");
  EXPECT_TRUE(log.Has("RuntimeError")) << log.Text();
  host.Say("after");
  // The worker has outlived the Python exception and serves the next request.
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "after");
}

TEST_F(WhisperRunnerTest, AStoppedRunnerAnswersEmptyAndLeavesNoThread) {
  RecordingHost& host = Host();
  const int threads = ThreadCount();
  WhisperRunner& runner = LoadedRunner();
  EXPECT_EQ(ThreadCount(), threads + 1);
  host.Say("too late");
  runner.Stop();
  EXPECT_TRUE(runner.IsStopping());
  // The count is taken right after Stop(), so the worker must have ended by the time Stop()
  // returns.
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(runner.WriteWaveFile("voiceCommand", true), "");
  EXPECT_EQ(host.writes.load(), 0);
  // A caller already waiting when the worker stops is answered too.
  m_runner.reset();
  // The earlier `runner` reference is dangling from here on; only `second` may be used.
  WhisperRunner& second = LoadedRunner();
  host.Say("hold the line");
  // A value no request returns, so that a call left unanswered differs from one answered empty.
  std::string answer = "unset";
  std::thread waiter([&] { answer = second.WriteWaveFile("voiceCommand", true); });
  ASSERT_TRUE(Eventually([&] { return CountCalls(m_home, "transcribe") == 1; }));
  // On a thread of its own, because Stop() waits for the worker, which is held until the file
  // below is written. Either order of the two gives the same answer.
  std::thread stopper([&] { second.Stop(); });
  TestSupport::WriteFileBytes(m_home / "release", "");
  stopper.join();
  waiter.join();
  EXPECT_EQ(answer, "hold the line") << "the request in progress is still answered";
  EXPECT_EQ(second.WriteWaveFile("voiceCommand", false), "");
  m_runner.reset();
  EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(WhisperRunnerTest, TranscribeFileRunsTheBatchScriptWithItsOptions) {
  // No torch mode and no loaded model: the batch script runs without the worker.
  Host(/*torch=*/false);
  WhisperRunner& runner = Runner();
  TestSupport::TempDir folder;
  const std::filesystem::path input = folder / "talk.wav";
  const std::filesystem::path output = folder / "talk.json";
  WriteRecording(input, "words");
  EXPECT_TRUE(runner.TranscribeFile(input.string(), output.string()));
  Json::Value argv;
  ASSERT_TRUE(Json::Reader().parse(TestSupport::ReadFileBytes(output), argv));
  Json::Value expected(Json::arrayValue);
  // The call above names no model, so the last word is the default. The order matters, as the
  // whole argument list is compared.
  for (const std::string& word : {(m_home / "whisperRunner" / "whisperRunner.py").string(), std::string("--inputPath"),
                                  input.string(), std::string("--outputPath"), output.string(),
                                  std::string("--model"), std::string("medium.en")})
    expected.append(word);
  EXPECT_EQ(argv, expected);
  // The script's own failure is the result.
  EXPECT_FALSE(runner.TranscribeFile((folder / "missing.wav").string(), output.string(), "tiny.en"));
  ASSERT_TRUE(Json::Reader().parse(TestSupport::ReadFileBytes(output), argv));
  // Index 6 is the model's name, after the script, two option and path pairs and "--model".
  // Reading the new name shows that the failed run wrote its arguments as well.
  EXPECT_EQ(argv[6].asString(), "tiny.en");
}

}  // namespace
