// The worker side of subtitle generation: each narration's track handed to
// the transcriber, the transcripts merged on the presentation's clock (the
// merged file read back by Python's json), the scratch files gone, and
// every failure with its line and no half-made subtitles.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "narration/presentationfile.h"
#include "presentations/presentationsubtitletask.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
namespace Task = PresentationSubtitleTask;

// Writing leaves the position at the end, so it goes back to 0 for the reader. Empty bytes give a
// stream with nothing in it, which stands for a narration without a track.
VF::FileHandle Stream(const std::string& bytes) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  return stream;
}

// The length matters beyond this narration: it is what moves the segments of the next one along
// the merged clock.
PresentationFile::Narration Narration(const std::string& track, std::int32_t seconds) {
  PresentationFile::Narration narration;
  narration.narrationName = "n" + std::to_string(seconds);
  narration.narrationDurationSeconds = seconds;
  narration.narrationAudioTrack = Stream(track);
  return narration;
}

// What Python's json makes of a file: [[name, text, end], ...] in file
// order, or the error it raised.
std::string PythonReading(const fs::path& file) {
  const std::string script =
      "import json,sys\n"
      "raw=open(sys.argv[1],encoding='utf-8').read()\n"
      "assert raw.endswith('\\n'), 'no final line break'\n"
      "d=json.loads(raw)\n"
      "print(json.dumps([[k,v['text'],v['end']] for k,v in d.items()]))\n";
  std::string output;
  // With the error stream joined in, Python's traceback becomes part of the returned text and
  // shows in the failed comparison.
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                                 " " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                             &output);
  return status == 0 ? output : "python failed: " + output;
}

// directory_iterator throws for a folder that does not exist, so expecting an empty list also asks
// that the folder is there. Its order is unspecified; a test that expects more than one name would
// have to sort.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class SubtitleTask : public ::testing::Test {
 protected:
  SubtitleTask() {
    job.inputFolder = (dir / "whisperInput").string();
    job.transcriptionFolder = (dir / "whisperTranscriptions").string();
    // The merged file lies in the same folder as the scratch transcripts, so listing that folder
    // shows at once whether the merged file is there and whether a scratch file stayed.
    job.mergedPath = (dir / "whisperTranscriptions" / "CellsTranscription.json").string();
    job.presentation.header.title = "Cells";
    job.presentation.header.formatVersion = 5;
  }

  // A transcriber that answers a track's bytes with the transcript named
  // after them in `transcripts` ("fail" fails), and notes what it saw.
  Task::Transcriber Transcriber() {
    // The lambda holds the fixture's `this` and must not outlive the test. A track without an
    // entry in `transcripts` makes at() throw, so each test has to register what it feeds in.
    return [this](const std::string& input, const std::string& output) {
      const std::string track = TestSupport::ReadFileBytes(input);
      seen.push_back(track);
      inputs.push_back(input);
      outputs.push_back(output);
      // The track is noted before it fails, so `seen` counts failed calls too, and no output file
      // is written for it.
      if (track == "fail") return false;
      TestSupport::WriteFileBytes(output, transcripts.at(track));
      return true;
    };
  }
  static bool NoExport(const PresentationFile&, std::string&) {
    ADD_FAILURE() << "the voice export is only for old presentations";
    return false;
  }

  TestSupport::TempDir dir;
  Task::Job job;
  std::map<std::string, std::string> transcripts;
  std::vector<std::string> seen, inputs, outputs;
};

TEST_F(SubtitleTask, SegmentsOfEveryNarrationMergeOnThePresentationsClock) {
  transcripts["mp3 one"] = R"({"0": {"text": " Cells divide.", "end": 3.5, "start": 0},
                               "1": {"text": "Then they grow \u00e9", "end": 11.25}})";
  transcripts["mp3 two"] = R"({"0": {"text": "Membranes", "end": 4.75}, "5": {"text": "gap", "end": 9}})";
  // The first narration lasts 12 s, so the segment ending at 4.75 in the second ends at 16.75 in
  // the merged file. The narration's length is added, not the end of its last segment, 11.25. The
  // numbering runs on, so that segment becomes "2".
  job.presentation.narrations = {Narration("mp3 one", 12), Narration("mp3 two", 30)};
  TestSupport::LogCapture log;
  ASSERT_TRUE(Task::Run(job, Transcriber(), NoExport)) << log.Text();

  EXPECT_EQ(seen, (std::vector<std::string>{"mp3 one", "mp3 two"})) << "each narration's own track, in order";
  EXPECT_EQ(PythonReading(job.mergedPath),
            "[[\"0\", \" Cells divide.\", 3.5], [\"1\", \"Then they grow \\u00e9\", 11.25], "
            "[\"2\", \"Membranes\", 16.75]]\n")
      << "a member after a gap in the numbering is not a segment";
  // Scratch names are generated, not made from the title, and none stays.
  for (const std::string& path : inputs) EXPECT_EQ(path.find("Cells"), std::string::npos) << path;
  EXPECT_EQ(Entries(job.inputFolder), std::vector<std::string>{});
  EXPECT_EQ(Entries(job.transcriptionFolder), std::vector<std::string>{"CellsTranscription.json"});
}

TEST_F(SubtitleTask, TranscriptsWithMembersOfOtherTypesReadAsTheSubtitleReaderReadsThem) {
  // Wrong types fall back to defaults: the number 7 as text gives "", "late" as an end gives 0,
  // and a member that is no object gives both. Each still takes its number, so "kept" stays "2".
  transcripts["a"] = R"({"0": {"text": 7, "end": "late"}, "1": 3, "2": {"text": "kept", "end": 2}})";
  job.presentation.narrations = {Narration("a", 10)};
  ASSERT_TRUE(Task::Run(job, Transcriber(), NoExport));
  EXPECT_EQ(PythonReading(job.mergedPath), "[[\"0\", \"\", 0.0], [\"1\", \"\", 0.0], [\"2\", \"kept\", 2.0]]\n");
}

TEST_F(SubtitleTask, FailuresGiveTheirLineAndNoMergedSubtitles) {
  struct Case {
    const char* name;
    std::vector<std::string> tracks;  // "" is a narration without a track
    const char* line;
    std::size_t transcribed;
  };
  const Case cases[] = {
      {"first narration without a track", {"", "b"}, "Audio recording for presentation named 'Cells' not found.", 1},
      {"transcriber fails on the second", {"b", "fail"}, "Whisper didn't generate subtitles from an mp3", 2},
  };
  // "b" succeeds in both cases, so the checks show that one good transcript does not leave a
  // merged file behind when another narration fails.
  transcripts["b"] = R"({"0": {"text": "b", "end": 1}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all cases, so the notes of the case before have to go.
    seen.clear();
    job.presentation.narrations.clear();
    for (const std::string& track : c.tracks) job.presentation.narrations.push_back(Narration(track, 5));
    TestSupport::LogCapture log;
    EXPECT_FALSE(Task::Run(job, Transcriber(), NoExport));
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_TRUE(log.Has(Task::k_transcriberFailedMessage)) << log.Text();
    // A narration without a track never reaches the transcriber, but the one after it still does:
    // {"", "b"} gives one call and {"b", "fail"} two.
    EXPECT_EQ(seen.size(), c.transcribed);
    EXPECT_FALSE(fs::exists(job.mergedPath));
    EXPECT_EQ(Entries(job.inputFolder), std::vector<std::string>{});
    EXPECT_EQ(Entries(job.transcriptionFolder), std::vector<std::string>{});
  }
}

TEST_F(SubtitleTask, ATranscriptThatIsNoJsonLosesOnlyItsOwnSegments) {
  transcripts["broken"] = R"({"0": {"text": "cut off", "end": 1)";
  transcripts["good"] = R"({"0": {"text": "second", "end": 2.5}})";
  // The broken narration still takes its 8 s on the clock, so the good segment ends at 8 + 2.5 =
  // 10.5. It adds no segment, so the numbering starts with the good one at "0".
  job.presentation.narrations = {Narration("broken", 8), Narration("good", 3)};
  TestSupport::LogCapture log;
  // Run reports failure although the merged file is written: false here means incomplete, not
  // absent.
  EXPECT_FALSE(Task::Run(job, Transcriber(), NoExport));
  EXPECT_TRUE(log.Has("We failed to properly process subtitles for the narration")) << log.Text();
  EXPECT_EQ(PythonReading(job.mergedPath), "[[\"0\", \"second\", 10.5]]\n");
  EXPECT_EQ(Entries(job.transcriptionFolder), std::vector<std::string>{"CellsTranscription.json"});
}

TEST_F(SubtitleTask, AnOldPresentationIsTranscribedWholeFromItsVoiceExport) {
  job.perNarration = false;
  job.presentation.header.formatVersion = 3;
  const std::string wave = (dir / "voice.wav").string();
  transcripts["RIFF voice"] = R"({"0": {"text": "whole", "end": 40}})";
  int exports = 0;
  const auto exporter = [&](const PresentationFile& presentation, std::string& written) {
    ++exports;
    EXPECT_EQ(presentation.header.title, "Cells");
    TestSupport::WriteFileBytes(wave, "RIFF voice");
    // The exporter chooses the path and hands it back through `written`; that very file is what
    // the transcriber must get, with no scratch copy.
    written = wave;
    return true;
  };
  ASSERT_TRUE(Task::Run(job, Transcriber(), exporter));
  EXPECT_EQ(exports, 1);
  EXPECT_EQ(inputs, std::vector<std::string>{wave});
  EXPECT_EQ(outputs, std::vector<std::string>{job.mergedPath}) << "straight into the merged file";

  TestSupport::LogCapture log;
  EXPECT_FALSE(Task::Run(job, Transcriber(), [](const PresentationFile&, std::string&) { return false; }));
  EXPECT_TRUE(log.Has("Failed to export presentation audio")) << log.Text();
  // The one entry is from the successful run above; the second run added none.
  EXPECT_EQ(inputs.size(), 1u) << "nothing to transcribe after a failed export";
}

}  // namespace
