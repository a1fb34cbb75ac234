// Subtitle generation as a user starts it on a library presentation: the
// HUD's texts before and after, the batch transcription script of the
// tests' Python home (support/scripts/pythonhome/whisperRunner), the merged
// file where the narration player looks for it (read back by Python's
// json), and an old presentation's voice exported as a WAV that Python's
// wave reads.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "datalibraries/presentationlibrary.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "narration/narrationsubtitles.h"
#include "narration/presentationfile.h"
#include "narration/recordtesthelpers.h"
#include "presentations/subtitlegeneration.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/pythonhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// Runs while the program's static objects are set up, ahead of any test. An assertion is not
// possible there, so the result is kept and checked in `SetUpTestSuite`.
const bool s_home = TestSupport::UseProgramHome();

class GenerationCore : public TestSupport::SessionCore {
 public:
  GenerationCore() {
    AddHUD();
    AddWhisperRunner();
  }
};

VF::FileHandle Stream(const std::string& bytes) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end; without the way back a reader would find nothing.
  // Empty input still gives a valid stream, just one of no bytes.
  stream.Seek(0);
  return stream;
}

// A narration whose audio track makes the stand-in script answer with
// `transcript` ("" for a narration without a track).
PresentationFile::Narration Narration(const std::string& name, std::int32_t seconds, const std::string& transcript) {
  PresentationFile::Narration narration;
  narration.narrationName = name;
  narration.narrationDurationSeconds = seconds;
  narration.narrationFormatVersion = 5;
  narration.narrationRecording = Stream(RecordTest::RecordBytes(0.0, std::string()));
  narration.narrationAudioTrack = Stream(transcript.empty() ? std::string() : "#transcript\n" + transcript);
  return narration;
}

// One record of one voice block of user 0, its samples all `value`.
std::string VoiceRecord(double time, std::int16_t value) {
  std::string item;
  RecordTest::Put(item, std::uint32_t{400});
  RecordTest::Put(item, std::int32_t{0});
  RecordTest::Put(item, 1.25);
  // The byte length of the samples that follow: 1354 samples of two bytes are 2708. It has to
  // change together with the loop's bound.
  RecordTest::Put(item, std::int32_t{2708});
  for (int i = 0; i < 1354; ++i) RecordTest::Put(item, value);
  return RecordTest::RecordBytes(time, item);
}

std::string PythonRun(const std::string& script, const fs::path& file) {
  std::string output;
  // Error output is folded into the normal output, so a Python traceback ends up in the returned
  // string.
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                                 " " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                             &output);
  // The prefix makes a failed run differ from any expected output, and the comparison that fails
  // then prints Python's own message.
  return status == 0 ? output : "python failed: " + output;
}

// [[name, text, end], ...] of a subtitle file, as Python's json reads it.
std::string PythonSegments(const fs::path& file) {
  return PythonRun(
      "import json,sys\n"
      "raw=open(sys.argv[1],encoding='utf-8').read()\n"
      "assert raw.endswith('\\n'), 'no final line break'\n"
      "print(json.dumps([[k,v['text'],v['end']] for k,v in json.loads(raw).items()]))\n",
      file);
}

// One core serves the whole suite, so the tests share its library and HUD. Each test lists what it
// adds, and `TearDown` removes that along with the working folders.
class SubtitleGenerationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(s_home);
    TestSupport::StartTestInterpreter();
    s_core = new GenerationCore();
  }
  static void TearDownTestSuite() {
    // The order matters: first the tasks finish, then their callbacks run, and only then does the
    // core go, since both may still use it.
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    delete s_core;
    s_core = nullptr;
  }
  void TearDown() override {
    for (const VF::Path& path : m_listed) Library().RemoveFile(path);
    std::error_code ignored;
    fs::remove_all(ProgramData("whisperTranscriptions"), ignored);
    fs::remove_all(ProgramData("whisperInput"), ignored);
    // On a file system that respects case this is a different folder from the one above, so both
    // spellings are cleared.
    fs::remove_all(ProgramData("WhisperInput"), ignored);
  }

  static PresentationLibrary& Library() { return *s_core->GetPresentationLibrary(); }
  static fs::path ProgramData(const std::string& relative) {
    return VF::FileSystem::GetAbsolutePath(relative, VF::Location::ProgramData).string();
  }
  VF::Path Add(const std::string& title, const std::vector<PresentationFile::Narration>& narrations) {
    const VF::Path path = Library().CreatePresentationFile(title, "Tester", "", 0, {}, {}, {}, narrations, {});
    EXPECT_FALSE(path.empty()) << title;
    // Remembered for `TearDown`, so that the presentation does not stay in the shared library for
    // later tests.
    m_listed.push_back(path);
    return path;
  }
  // Starts the generation and handles the frame's callbacks until the HUD
  // shows the outcome (a hang guard, not a timing check).
  std::string Generate(const std::string& fileName) {
    HUD& hud = *s_core->GetHUD();
    // Clears an outcome left by an earlier test, which could otherwise be taken for the one of
    // this run.
    hud.DisplayText("", 1, 1);
    SubtitleGeneration::Start(*s_core, fileName);
    const std::string started = hud.GetText();
    EXPECT_EQ(started, SubtitleGeneration::k_startedText);
    // The outcome reaches the HUD through callbacks that this thread has to process, so merely
    // sleeping would never end the wait. 6000 rounds of 5 ms give at least 30 seconds; after that
    // the started text is returned and the caller's comparison fails.
    for (int i = 0; i < 6000 && hud.GetText() == started; ++i) {
      TaskManager::GetInstance()->ProcessCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return hud.GetText();
  }
  static fs::path MergedFileOf(const VF::Path& libraryPath) {
    return ProgramData(NarrationSubtitles::TranscriptionRelativePath(libraryPath.string()));
  }

  static GenerationCore* s_core;
  std::vector<VF::Path> m_listed;
};
GenerationCore* SubtitleGenerationTest::s_core = nullptr;

// Two narrations become one list of segments: the second one's are numbered on and moved by the
// duration of the first.
TEST_F(SubtitleGenerationTest, TheNarrationsTranscriptsBecomeTheSubtitlesThePlayerReads) {
  const VF::Path path =
      Add("Cells", {Narration("first", 12, R"({"0": {"text": " Cells divide.", "end": 3.5},
                                               "1": {"text": "They grow.", "end": 11.0}})"),
                    Narration("second", 30, R"({"0": {"text": "Membranes", "end": 4.25}})")});
  TestSupport::LogCapture log;
  EXPECT_EQ(Generate("Cells.vxp"), SubtitleGeneration::k_doneText) << log.Text();
  // "Membranes" ends at 4.25 within its narration, which follows one of 12 seconds, hence 16.25.
  // Its key "0" turns into "2". The leading blank of the first text is kept.
  EXPECT_EQ(PythonSegments(MergedFileOf(path)),
            "[[\"0\", \" Cells divide.\", 3.5], [\"1\", \"They grow.\", 11.0], [\"2\", \"Membranes\", 16.25]]\n");
  // Only the merged file stays: the per-narration audio and transcripts go.
  std::vector<std::string> left;
  // Directories are listed like files, so an empty subfolder left behind would fail the comparison
  // as well.
  for (const auto& entry : fs::recursive_directory_iterator(ProgramData("whisperTranscriptions")))
    left.push_back(entry.path().filename());
  for (const auto& entry : fs::recursive_directory_iterator(ProgramData("whisperInput")))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"CellsTranscription.json"});
}

// The first two failures show up while the generation runs, the third before it begins. Each must
// give the failed text and a log line with the reason.
TEST_F(SubtitleGenerationTest, FailuresReachTheUserAndLeaveNoSubtitles) {
  struct Case {
    const char* name;
    std::vector<PresentationFile::Narration> narrations;
    const char* line;
  };
  // In the first case the second narration has a usable transcript, yet the whole generation fails
  // and nothing partial is kept. The order of the cases matters to the loop below.
  const Case cases[] = {
      {"first narration without a track",
       {Narration("silent", 12, ""), Narration("second", 30, R"({"0": {"text": "x", "end": 1}})")},
       "Audio recording for presentation named 'Broken' not found. Now playing silently."},
      {"the script fails", {Narration("fails", 12, "")}, "Whisper didn't generate subtitles from an mp3"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PresentationFile::Narration> narrations = c.narrations;
    // `k` is 1 only for the second case. Its track is set here because `Narration` can produce
    // just an empty one or one with a transcript, and the copy above is needed since the cases are
    // const.
    if (k++ == 1) narrations[0].narrationAudioTrack = Stream("#fail");
    const VF::Path path = Add("Broken", narrations);
    TestSupport::LogCapture log;
    EXPECT_EQ(Generate("Broken.vxp"), SubtitleGeneration::k_failedText);
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_FALSE(fs::exists(MergedFileOf(path)));
    // Both cases use the same title, so the first presentation has to leave the library before the
    // next is added. The list is emptied so that `TearDown` does not remove it a second time.
    Library().RemoveFile(path);
    m_listed.clear();
  }
  TestSupport::LogCapture log;
  // Called directly and not through `Generate`, which expects the started text first. The refusal
  // has to be on the HUD when `Start` returns, with no callbacks processed.
  SubtitleGeneration::Start(*s_core, "Nowhere.vxp");
  EXPECT_EQ(s_core->GetHUD()->GetText(), SubtitleGeneration::k_failedText) << "refused at once";
  EXPECT_TRUE(log.Has("No subtitles for Nowhere.vxp: it is not in the presentation library")) << log.Text();
}

// The narration gets no audio track; its voice exists only as blocks inside the recording and has
// to be exported before it can be transcribed.
TEST_F(SubtitleGenerationTest, AnOldPresentationIsTranscribedFromItsExportedVoice) {
  PresentationFile::Narration narration;
  narration.narrationName = "old";
  narration.narrationDurationSeconds = 3;
  // Two blocks with different sample values, so the exported file shows both that each arrived and
  // in which order.
  narration.narrationRecording = Stream(VoiceRecord(0.0, 7) + VoiceRecord(0.1, -9));
  const VF::Path path = Add("Old", {narration});
  // `Add` has no argument for the format version, so the presentation is created first, read back,
  // lowered to version 3 and stored again.
  PresentationFile old = Library().GetPresentationFile("Old.vxp");
  old.header.formatVersion = 3;
  Library().UpdatePresentationFile(old);

  TestSupport::LogCapture log;
  EXPECT_EQ(Generate("Old.vxp"), SubtitleGeneration::k_doneText) << log.Text();
  // No prescription: the stand-in writes its arguments into the merged file.
  Json::Value argv;
  ASSERT_TRUE(Json::Reader().parse(TestSupport::ReadFileBytes(MergedFileOf(path)), argv)) << MergedFileOf(path);
  ASSERT_EQ(argv.size(), 7u);
  // With a single narration the script is given the merged file's own path to write to.
  EXPECT_EQ(argv[4].asString(), MergedFileOf(path).string());
  EXPECT_EQ(argv[6].asString(), "medium.en");
  // The transcribed input is the export's own file, which Python's wave
  // reads as the two voice blocks at 12000 Hz.
  const fs::path wave = argv[2].asString();
  // Two blocks of 1354 samples make 2708 frames, and the cut at 1354 separates them. One distinct
  // value on each side means that nothing was mixed or inserted between the blocks, although their
  // records lie 0.1 seconds apart.
  EXPECT_EQ(PythonRun("import struct,sys,wave\n"
                      "w=wave.open(sys.argv[1],'rb')\n"
                      "s=struct.unpack('<%dh'%w.getnframes(),w.readframes(w.getnframes()))\n"
                      "print(w.getframerate(),w.getnframes(),sorted(set(s[:1354])),sorted(set(s[1354:])))\n",
                      wave),
            "12000 2708 [7] [-9]\n");
}

}  // namespace
