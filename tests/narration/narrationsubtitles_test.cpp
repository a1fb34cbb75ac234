// Presentation subtitles: the transcription's name and reading (sizes,
// malformed and mistyped members), and the player's cursor on the HUD:
// when a line shows, for how long, where, and when nothing shows.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "narration/narrationplayer.h"
#include "narration/narrationsubtitles.h"
#include "narration/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "support/idledevice.h"
#include "support/presentationmanagerprobe.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// ---- The transcription file ----------------------------------------------------

TEST(TranscriptionFile, TheNameIsThePresentationsBaseNameCutAtItsFirstDot) {
  // The path is what a presentation may have been opened from, and the relative name is the
  // transcription expected for it under the program's data.
  struct Case {
    const char* path;
    const char* relative;
  };
  // Both slash kinds end a folder, and dots in folder names don't count: "/a/b.c/Heart" gives
  // Heart. Dots in the file name cut at the first one, so "Cells.v2.vxp" gives Cells and not
  // Cells.v2. An empty path leaves the bare suffix.
  const Case cases[] = {
      {"/home/a/Lessons/Cells.vxp", "whisperTranscriptions/CellsTranscription.json"},
      {"C:\\Users\\a\\Cells.v2.vxp", "whisperTranscriptions/CellsTranscription.json"},
      {"Cells", "whisperTranscriptions/CellsTranscription.json"},
      {"", "whisperTranscriptions/Transcription.json"},
      {"/a/b.c/Heart", "whisperTranscriptions/HeartTranscription.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(NarrationSubtitles::TranscriptionRelativePath(c.path), c.relative) << c.path;
}

// One document goes through the failing reads before the good one, so a reader that wrote to it
// early, or emptied it on failure, would be caught by the later check for "kept".
TEST(TranscriptionFile, ReadingKeepsTheDocumentUnlessTheWholeFileParses) {
  TestSupport::TempDir dir;
  const fs::path good = dir / "good.json", bad = dir / "bad.json", big = dir / "big.json";
  std::ofstream(good) << "// made by hand\n{\"0\": {\"end\": 4, \"text\": \"one\"}}";
  std::ofstream(bad) << "{\"0\": {\"end\": 4, \"text\": \"one\"";
  // Sparse: larger than a transcription may be, nothing written.
  std::ofstream(big) << "{";
  // One byte over the limit. The content is broken JSON as well, so the answer Refused instead of
  // Malformed shows that the size is judged before parsing.
  fs::resize_file(big, NarrationSubtitles::k_largestTranscriptionBytes + 1);

  Json::Value document("kept");
  TestSupport::LogCapture log;
  EXPECT_EQ(NarrationSubtitles::ReadTranscription((dir / "none.json").string(), document),
            NarrationSubtitles::ReadResult::Missing);
  // A presentation without a transcription is an ordinary case and logs nothing. This has to be
  // checked before the next reads, because the capture keeps adding up.
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(NarrationSubtitles::ReadTranscription(bad.string(), document), NarrationSubtitles::ReadResult::Malformed);
  EXPECT_TRUE(log.Has(NarrationSubtitles::k_malformedMessage));
  EXPECT_TRUE(log.Has(bad.string()));
  EXPECT_EQ(NarrationSubtitles::ReadTranscription(big.string(), document), NarrationSubtitles::ReadResult::Refused);
  EXPECT_TRUE(log.Has(big.string()));
  // A folder under that name counts as no file, not as a malformed one.
  EXPECT_EQ(NarrationSubtitles::ReadTranscription(dir.Path().string(), document),
            NarrationSubtitles::ReadResult::Missing);
  EXPECT_EQ(document.asString(), "kept");
  // The good file begins with a comment line, which the reader has to accept. Its end is the whole
  // number 4, read below as 4.0f.
  ASSERT_EQ(NarrationSubtitles::ReadTranscription(good.string(), document), NarrationSubtitles::ReadResult::Read);
  EXPECT_EQ(NarrationSubtitles::LineText(document, 0), "one");
  EXPECT_EQ(NarrationSubtitles::LineEnd(document, 0), 4.0f);
}

TEST(TranscriptionFile, MembersOfAnotherTypeReadAsMissingOnes) {
  Json::Value document;
  Json::Reader().parse(R"({"0": {"end": "4", "text": 7}, "1": {"end": 2.5, "text": "two"}, "2": 3,
                           "3": {"end": true, "text": null}, "x": {}})",
                       document);
  struct Case {
    int index;
    bool has;
    float end;
    const char* text;
  };
  // Having a line depends on the key alone: "2" holds a bare number and still counts, with end 0
  // and no text. The string "4" is not converted to a time, nor is true to 1. Indexes 4 and -1
  // have no key at all.
  const Case cases[] = {{0, true, 0.0f, ""}, {1, true, 2.5f, "two"}, {2, true, 0.0f, ""},
                        {3, true, 0.0f, ""}, {4, false, 0.0f, ""},   {-1, false, 0.0f, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(NarrationSubtitles::HasLine(document, c.index), c.has);
    EXPECT_EQ(NarrationSubtitles::LineEnd(document, c.index), c.end);
    EXPECT_EQ(NarrationSubtitles::LineText(document, c.index), c.text);
  }
  // JsonCpp's member lookup demands an object or null, so the type has to be tested before asking
  // a string or an array for a key.
  EXPECT_FALSE(NarrationSubtitles::HasLine(Json::Value("not an object"), 0));
  EXPECT_FALSE(NarrationSubtitles::HasLine(Json::Value(Json::arrayValue), 0));
}

// ---- The player's cursor -------------------------------------------------------------

class SubtitleCore : public TestSupport::SessionCore {
 public:
  // The clock reads the member anew on each call, so a test moves the HUD's time by assigning to
  // it. The lambda holds this, so the object must stay where it was built.
  SubtitleCore() {
    AddPresentationManager();
    AddHUD(HUDClock([this] { return now; }));
  }
  // Milliseconds. SetUp doesn't reset it, and the core outlives the single test, so a test starts
  // from whatever an earlier one left. Tests that need a free panel add to it instead of assuming
  // a value.
  std::int64_t now = 1000;
};

// A head set: device type 2.
class HeadSet final : public TestSupport::IdleDevice {};
class Desktop final : public TestSupport::IdleDevice {
 public:
  int GetDeviceType() override { return 1; }
};

// The core is built once and shared, so SetUp has to bring back the setting, device, presentation
// and cursor that a former test may have changed.
class NarrationSubtitlesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new SubtitleCore();
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
  }
  void SetUp() override {
    ConfigManager::SetBoolVariable("enableSubtitles", true);
    s_core->GetVRSelector()->SetVR(std::make_shared<Desktop>());
    PresentationManagerProbe::Clear(Presentations());
    // The path picks the transcription: Cells.vxp leads to CellsTranscription.json, the very file
    // that WriteTranscription makes and TearDown removes.
    PresentationManagerProbe::SetFilePath(Presentations(), "/lessons/Cells.vxp");
    Player()->ClearSubtitles();
    ShellTrace::Clear();
  }
  void TearDown() override {
    // The tests that play a presentation leave the player playing or paused, which would carry
    // over into the next test.
    if (Player()->GetState() != NarrationPlayer::Idle) Player()->StopPlaying();
    fs::remove(TranscriptionPath());
  }

  static NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  static PresentationManager* Presentations() { return s_core->GetPresentationManager(); }
  static HUD* Hud() { return s_core->GetHUD(); }
  static fs::path TranscriptionPath() {
    return VF::FileSystem::GetAbsolutePath("whisperTranscriptions/CellsTranscription.json",
                                           VF::Location::ProgramData);
  }
  static void WriteTranscription(const std::string& json) {
    fs::create_directories(TranscriptionPath().parent_path());
    std::ofstream(TranscriptionPath(), std::ios::binary) << json;
  }
  // The HUD's text panels shown since the last call: "text|ms|flag".
  static std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    for (const std::string& entry : ShellTrace::Entries()) {
      const std::string head = "HUD::DisplayText(";
      if (entry.rfind(head, 0) != 0) continue;
      std::string body = entry.substr(head.size(), entry.size() - head.size() - 1);
      // Searched from the back, because the text may hold commas itself while the two numbers
      // can't. "Cells divide,4500,1" is cut at its last two commas.
      const std::size_t flag = body.rfind(',');
      const std::size_t ms = body.rfind(',', flag - 1);
      // The text engine's wrap ends its last line with a space; the wrap
      // itself has a test of its own below.
      std::string text = body.substr(0, ms);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      shown.push_back(text + "|" + body.substr(ms + 1, flag - ms - 1) + "|" + body.substr(flag + 1));
    }
    // Emptying the trace makes the next call report new panels only, so an empty result means that
    // nothing was shown in between.
    ShellTrace::Clear();
    return shown;
  }
  // Moves the presentation's clock and runs one subtitle update. The HUD's clock is a separate one
  // and stays where it is.
  static void At(float seconds) {
    PresentationManagerProbe::SetElapsedSeconds(Presentations(), seconds);
    Player()->UpdateSubtitles();
  }

  static SubtitleCore* s_core;
};
SubtitleCore* NarrationSubtitlesTest::s_core = nullptr;

using Strings = std::vector<std::string>;

TEST_F(NarrationSubtitlesTest, EachLineShowsForWhatIsLeftOfItPlusASecondOnThePresentationsClock) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}, "1": {"end": 9.0, "text": "and grow"}})");
  Player()->LoadSubtitles();
  ASSERT_TRUE(Player()->GetHasSubtitles());
  struct Step {
    const char* what;
    std::int64_t hudMs;  // the HUD's clock, ms
    float t;
    Strings shown;
  };
  const Step steps[] = {
      {"the first frame shows line 0 for 4.5 s", 1000, 0.5f, {"Cells divide|4500|1"}},
      {"while it shows, nothing new", 3500, 3.0f, {}},
      {"line 1 replaces it as soon as line 0 ends", 4700, 4.2f, {"and grow|5800|1"}},
      // Another message took the panel and ran out: the line comes back
      // with its rest plus a second.
      {"a cleared line comes back", 11000, 7.5f, {"and grow|2500|1"}},
      {"past the last line nothing shows any more", 11100, 9.5f, {}},
      {"not even once the panel is free", 20000, 12.0f, {}},
  };
  // The steps build on each other through the cursor and the panel, so they can't be reordered or
  // run singly.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    s_core->now = step.hudMs;
    At(step.t);
    EXPECT_EQ(Shown(), step.shown);
  }
  EXPECT_EQ(Hud()->GetTextPosition(), glm::vec2(-0.15f, -0.45f));
}

TEST_F(NarrationSubtitlesTest, AHeadSetShowsTheLineNearerTheMiddle) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  s_core->GetVRSelector()->SetVR(std::make_shared<HeadSet>());
  Player()->LoadSubtitles();
  At(0.5f);
  EXPECT_EQ(Shown(), (Strings{"Cells divide|4500|1"}));
  EXPECT_EQ(Hud()->GetTextPosition(), glm::vec2(0.0f, -0.35f));
}

TEST_F(NarrationSubtitlesTest, LongLinesAreWrappedTheWayThePanelIsDrawn) {
  std::string line;
  // The numbered words make about 850 characters, and a lost or swapped word would show in the
  // comparison.
  for (int k = 0; k < 120; ++k) line += "word" + std::to_string(k) + " ";
  WriteTranscription(R"({"0": {"end": 4.0, "text": ")" + line + R"("}})");
  Player()->LoadSubtitles();
  At(0.5f);
  // The HUD's text is read directly, since Shown strips trailing blanks and would hide a
  // difference there.
  EXPECT_EQ(Hud()->GetText(), Hud()->WrapForTextPanel(line, 2000));
}

TEST_F(NarrationSubtitlesTest, OffMissingOrMalformedShowsNothing) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  Player()->LoadSubtitles();
  ConfigManager::SetBoolVariable("enableSubtitles", false);
  At(0.5f);
  // 5.0 s is past the end of the only line, so a cursor that moved while switched off would have
  // nothing left to show afterwards.
  At(5.0f);
  EXPECT_EQ(Shown(), Strings{});
  // The cursor stayed at the start: turned on again, line 0 shows.
  ConfigManager::SetBoolVariable("enableSubtitles", true);
  At(0.5f);
  EXPECT_EQ(Shown(), (Strings{"Cells divide|4500|1"}));

  TestSupport::LogCapture log;
  fs::remove(TranscriptionPath());
  // Loading without a file also has to drop the lines loaded before, or the old transcription
  // would go on under another presentation.
  Player()->LoadSubtitles();
  EXPECT_FALSE(Player()->GetHasSubtitles());
  EXPECT_EQ(log.Text(), "");

  WriteTranscription(R"({"0": {"end": 4.0, )");
  Player()->LoadSubtitles();
  EXPECT_FALSE(Player()->GetHasSubtitles());
  EXPECT_TRUE(log.Has("We failed to properly process subtitles for the narration"));
  s_core->now += 100000;
  At(0.5f);
  EXPECT_EQ(Shown(), Strings{});
}

TEST_F(NarrationSubtitlesTest, AMissingLineEndsTheSubtitles) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}, "2": {"end": 9.0, "text": "never"}})");
  Player()->LoadSubtitles();
  At(0.5f);
  EXPECT_EQ(Shown(), (Strings{"Cells divide|4500|1"}));
  s_core->now += 100000;
  At(4.2f);
  At(8.0f);
  EXPECT_EQ(Shown(), Strings{});
}

TEST_F(NarrationSubtitlesTest, PlayingAPresentationNarrationLoadsThemAndItsFramesShowThem) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  PresentationFileNarration item;
  item.narrationName = "first";
  item.narrationFormatVersion = 5;
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  // The single record is an 8-byte time followed by four zero bytes, with no packet after it. Its
  // time of 10 s lies well past the moment tested.
  std::string record(12, '\0');
  const double time = 10.0;
  std::memcpy(record.data(), &time, sizeof time);
  stream.Write(record.data(), record.size());
  stream.Seek(0);
  item.narrationRecording = stream;
  ASSERT_TRUE(Player()->PlayPresentation(item));
  EXPECT_TRUE(Player()->GetHasSubtitles());
  PresentationManagerProbe::SetElapsedSeconds(Presentations(), 0.5f);
  Player()->PausePlaying();
  // The update is given 0.1 s, but the player is paused and the presentation stays at 0.5 s. Had
  // the clock run on, 4400 ms would be shown instead of 4500.
  Player()->Update(0.1f);
  EXPECT_EQ(Shown(), (Strings{"Cells divide|4500|1"}));
}

}  // namespace

namespace {

TEST_F(NarrationSubtitlesTest, ASeekBackPutsTheCursorOnTheLineOfTheNewTime) {
  WriteTranscription(R"({"0": {"end": 4.0, "text": "Cells divide"}, "1": {"end": 9.0, "text": "and grow"}})");
  PresentationFileNarration item;
  item.narrationName = "seeking";
  item.narrationFormatVersion = 5;
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  std::string record(12, '\0');
  const double time = 20.0;
  std::memcpy(record.data(), &time, sizeof time);
  stream.Write(record.data(), record.size());
  stream.Seek(0);
  item.narrationRecording = stream;
  ASSERT_TRUE(Player()->PlayPresentation(item));
  At(5.0f);
  EXPECT_EQ(Shown(), (Strings{"and grow|5000|1"}));
  // The presentation's clock goes back with the narration's: this is its
  // first narration, which the presentation's time follows.
  PresentationManagerProbe::LoadNarrations(Presentations(), {20.0f});
  PresentationManagerProbe::SetFilePath(Presentations(), "/lessons/Cells.vxp");
  ASSERT_TRUE(Player()->Seek(0.5));
  s_core->now += 100000;
  // Called directly and not through At, which would set the clock itself and hide whether the seek
  // had moved it.
  Player()->UpdateSubtitles();
  EXPECT_EQ(Shown(), (Strings{"Cells divide|4500|1"}));
}

}  // namespace
