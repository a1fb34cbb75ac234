// The narration player inside an engine: narrations read from the library
// by name (and the lines a missing or unreadable one logs), the getters
// built on that reading, the database accessor kept, subtitles cleared,
// a recording discarded from every state, and what the player's
// destruction leaves of the audio copy.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "narration/narrationfile.h"
#include "audio/audioplayer.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// An empty string still gives a valid handle on an empty stream, unlike a default-built
// FileHandle. The handle is not rewound after the write; a test that needs a certain position
// seeks for itself.
VF::FileHandle Growable(const std::string& bytes) {
  VF::FileHandle handle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) handle.Write(bytes.data(), bytes.size());
  return handle;
}

// Two records, stamped 0.5 and 7.25 s, with bodies the walk only skips.
std::string TwoRecords() {
  std::string bytes;
  // Each record is an 8-byte time, a 4-byte body length and the body: 8 + 4 + 3 = 15 bytes, so 30
  // for both.
  for (const double time : {0.5, 7.25}) {
    // The length counts the body alone and must match "abc"; otherwise a walk from record to
    // record would miss the stamp 7.25.
    const std::uint32_t length = 3;
    bytes.append(reinterpret_cast<const char*>(&time), 8);
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append("abc");
  }
  return bytes;
}

// All tests here share one engine and so one player, built once for the suite. Whatever a test
// sets on the player stays for the next one, which is why several tests put back names, states and
// streams at their end.
class NarrationPlayerLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program home has to be in place before the engine is built, so a failure here ends the
    // setup with s_core still null.
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    ASSERT_NE(s_core->GetNarrationLibrary(), nullptr);
  }
  static void TearDownTestSuite() {
    // Deleting is harmless if the setup stopped early, since s_core is then null.
    delete s_core;
    s_core = nullptr;
  }
  NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  NarrationLibrary* Library() { return s_core->GetNarrationLibrary(); }
  static TestSupport::SessionCore* s_core;
};
TestSupport::SessionCore* NarrationPlayerLibraryTest::s_core = nullptr;

TEST_F(NarrationPlayerLibraryTest, ReadsALibraryNarrationByNameWithItsRecordingRewound) {
  // The name is handed over as a variable and checked again after the call, because every lookup
  // below uses the literal "heart tour".
  std::string name = "heart tour";
  const VF::Path path = Library()->CreateNarrationFile(
      4321, name, Growable(TwoRecords()), 7, {"Heart", "Lung"}, {"b.pdf", "a.png"}, Growable(std::string()),
      Growable("RIFF"), {}, {});
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(name, "heart tour");

  TestSupport::LogCapture log;
  const NarrationFile narration = Player()->ReadNarrationFile("heart tour");
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(narration.header.formatVersion, 5);
  EXPECT_EQ(narration.header.minBuildNumber, 4321u);
  // The position is taken before ReadWhole, so it is the one ReadNarrationFile left.
  EXPECT_EQ(narration.narration.recording.Tell(), 0u);
  EXPECT_EQ(narration.narration.recording.ReadWhole(), TwoRecords());

  EXPECT_EQ(Player()->GetRecordingRequiredProjects("heart tour"), (std::vector<std::string>{"Heart", "Lung"}));
  EXPECT_EQ(Player()->GetRecordingRequiredSupplementalFiles("heart tour"),
            (std::vector<std::string>{"b.pdf", "a.png"}));
  // The two lengths come from different places: 7 is the number given when the file was created,
  // while 7.25 below is the stamp of the last record in the recording.
  EXPECT_EQ(Player()->GetRecordingDurationInt("heart tour"), 7);
  EXPECT_FLOAT_EQ(Player()->GetTrueRecordingDuration("heart tour"), 7.25f);
  const std::vector<std::string> names = Player()->GetRecordingNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "heart tour"), names.end());

  // The playing narration's own name answers with its measured length.
  NarrationPlayerProbe::SetPlayingNarrationName(Player(), "heart tour");
  // 3.5 is neither 7 nor 7.25, so the answer shows that the player's own value was used and the
  // file's was not.
  NarrationPlayerProbe::SetPlayingNarrationDuration(Player(), 3.5f);
  EXPECT_FLOAT_EQ(Player()->GetTrueRecordingDuration("heart tour"), 3.5f);
  // The player is shared, so the name and the length go back to empty for the tests that follow.
  NarrationPlayerProbe::SetPlayingNarrationName(Player(), "");
  NarrationPlayerProbe::SetPlayingNarrationDuration(Player(), 0.0f);
}

TEST_F(NarrationPlayerLibraryTest, AMissingOrUnreadableNarrationLogsAndGivesAnEmptyOne) {
  {
    // Each block has its own capture, so a line logged by one reading cannot be counted for the
    // next.
    TestSupport::LogCapture log;
    const NarrationFile narration = Player()->ReadNarrationFile("nowhere");
    EXPECT_EQ(log.Text(), "E: Narration Library does not contain file 'nowhere.vxn'\n");
    EXPECT_TRUE(narration.projectNames.empty());
    EXPECT_EQ(narration.narration.narrationDurationSeconds, 0);
  }
  {
    // The getters built on the reading give empty answers and a zero length.
    TestSupport::LogCapture log;
    EXPECT_TRUE(Player()->GetRecordingRequiredProjects("nowhere").empty());
    EXPECT_TRUE(Player()->GetRecordingRequiredSupplementalFiles("nowhere").empty());
    EXPECT_EQ(Player()->GetRecordingDurationInt("nowhere"), 0);
    EXPECT_FLOAT_EQ(Player()->GetTrueRecordingDuration("nowhere"), 0.0f);
  }
  // Registered, then cut to three bytes behind the library's back.
  std::string name = "cut";
  const VF::Path path = Library()->CreateNarrationFile(1, name, Growable(TwoRecords()), 7, {}, {},
                                                       Growable(std::string()), Growable(std::string()), {}, {});
  ASSERT_FALSE(path.empty());
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(path, VF::Location::ProgramData);
  // The temporary stream closes at the end of this statement, so the three bytes are on disk
  // before the narration is read.
  std::ofstream(absolute, std::ios::binary | std::ios::trunc) << "abc";
  {
    TestSupport::LogCapture log;
    const NarrationFile narration = Player()->ReadNarrationFile("cut");
    // Only the start of the line is compared; the reason after the colon is left open.
    EXPECT_EQ(log.Count("E: The narration cut.vxn cannot be read: "), 1u) << log.Text();
    EXPECT_EQ(narration.narration.recording.GetSize(), 0u);
  }
  // Registered but gone from the disk.
  fs::remove(absolute);
  {
    TestSupport::LogCapture log;
    Player()->ReadNarrationFile("cut");
    EXPECT_EQ(log.Text(), "E: Failed to open selected vxn file\n");
    // A failed opening must not leave a new empty file behind at that path.
    EXPECT_FALSE(fs::exists(absolute));
  }
}

TEST_F(NarrationPlayerLibraryTest, KeepsTheInjectedDatabaseAccessor) {
  EXPECT_FALSE(Player()->GetCurrentDBAccessor().IsOpen());
  ProjectIO::DBAccessor accessor;
  // The accessor is given a path but never opened; the path alone shows which accessor the player
  // holds.
  accessor.SetPath(VF::Path("/some/project/db"));
  Player()->InjectDB(accessor);
  EXPECT_EQ(Player()->GetCurrentDBAccessor().GetPath(), VF::Path("/some/project/db"));
  // Injecting an empty accessor replaces the earlier one, and also clears the shared player for
  // later tests.
  Player()->InjectDB(ProjectIO::DBAccessor());
  EXPECT_EQ(Player()->GetCurrentDBAccessor().GetPath(), VF::Path());
}

TEST_F(NarrationPlayerLibraryTest, DiscardingWorksInEveryStateAndEmptiesTheRecording) {
  for (const int state : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(state);
    NarrationPlayerProbe::SetState(Player(), state);
    // All four stores are filled anew in every round. Filled only once, they would be empty after
    // the first discard and the other states would prove nothing.
    NarrationPlayerProbe::SetRecordStream(Player(), Growable(TwoRecords()));
    NarrationPlayerProbe::SetPreviewStream(Player(), Growable("preview"));
    NarrationPlayerProbe::RecordedSeekThumbnails(Player())[1.0] = Raster();
    // Indexing alone is enough to insert a default entry under -1.0.
    NarrationPlayerProbe::RecordedIndex(Player())[-1.0];
    Player()->DiscardRecording();
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    // The handles themselves are dropped: an empty but still valid stream would fail here.
    EXPECT_FALSE(NarrationPlayerProbe::RecordStream(Player()).Valid());
    EXPECT_FALSE(NarrationPlayerProbe::PreviewStream(Player()).Valid());
    EXPECT_TRUE(NarrationPlayerProbe::RecordedSeekThumbnails(Player()).empty());
    EXPECT_TRUE(NarrationPlayerProbe::RecordedIndex(Player()).empty());
    EXPECT_FLOAT_EQ(Player()->GetPlaybackPercentage(), 0.0f);
  }
}

TEST_F(NarrationPlayerLibraryTest, PlaybackPercentageIsTheStreamsReadPosition) {
  VF::FileHandle stream = Growable(std::string(200, 'x'));
  stream.Seek(50);
  NarrationPlayerProbe::SetRecordStream(Player(), stream);
  // The result is a fraction from 0 to 1 in spite of the name: position 50 of 200 bytes gives
  // 0.25.
  EXPECT_FLOAT_EQ(Player()->GetPlaybackPercentage(), 0.25f);
  // An empty stream is at its start, not a division by zero.
  NarrationPlayerProbe::SetRecordStream(Player(), Growable(std::string()));
  EXPECT_FLOAT_EQ(Player()->GetPlaybackPercentage(), 0.0f);
  // Having no stream at all counts as the start too. This call also leaves the shared player
  // without a recording.
  NarrationPlayerProbe::SetRecordStream(Player(), VF::FileHandle());
  EXPECT_FLOAT_EQ(Player()->GetPlaybackPercentage(), 0.0f);
}

TEST_F(NarrationPlayerLibraryTest, ClearingSubtitlesForgetsLinesAndPlace) {
  Json::Value lines(Json::arrayValue);
  lines.append("Hello");
  // The place is set away from its defaults, with end time 4.5 and next index 3, so the zeros
  // below can only come from clearing.
  NarrationPlayerProbe::SetSubtitles(Player(), lines, 4.5f, 3);
  ASSERT_TRUE(Player()->GetHasSubtitles());
  Player()->ClearSubtitles();
  EXPECT_FALSE(Player()->GetHasSubtitles());
  // The lines go back to a null value, not to an empty array.
  EXPECT_TRUE(NarrationPlayerProbe::Subtitles(Player()).isNull());
  EXPECT_FLOAT_EQ(NarrationPlayerProbe::SubtitleEndTime(Player()), 0.0f);
  EXPECT_EQ(NarrationPlayerProbe::NextSubtitleIndex(Player()), 0);
}

// A player of its own: destroying the engine's would end the engine.
TEST_F(NarrationPlayerLibraryTest, DestructionDeletesTheAudioCopyOnlyWhilePlaying) {
  const fs::path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  // The copy is written straight into this folder, so it has to exist before the stream opens.
  fs::create_directories(music);
  // A WAV the audio player can open: 0.1 s of silence, 16-bit mono 12 kHz.
  auto writeWav = [](const fs::path& path) {
    // 1200 samples at 12000 a second last 0.1 s, and at two bytes each they take 2400 bytes.
    const std::uint32_t samples = 1200, rate = 12000, bytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    // Numbers go out in the host's byte order, so the header relies on a little-endian machine, as
    // WAV demands.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus 2400 gives 2436.
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16);
    // Format 1 is plain PCM; the next 1 is the channel count. The byte rate, 24000, and the 2-byte
    // frame size further down must agree with them.
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(bytes);
    out << std::string(bytes, '\0');
  };
  for (const int state : {NarrationPlayer::Playing, NarrationPlayer::Paused}) {
    SCOPED_TRACE(state);
    const fs::path copy = music / "leaving.audio";
    writeWav(copy);
    {
      // The player lives only in this inner block, so its destructor has run before the file is
      // looked for.
      NarrationPlayer player(s_core);
      NarrationPlayerProbe::SetPlayingNarrationName(&player, "leaving");
      NarrationPlayerProbe::SetPlayingAudioCopy(&player, copy.string());
      // The audio player really opens the copy, so the destructor has to cope with a file that is
      // in use.
      ASSERT_TRUE(NarrationPlayerProbe::GetAudioPlayer(&player)->Open(copy.string().c_str()));
      NarrationPlayerProbe::SetState(&player, state);
    }
    // Destroyed while playing, the player deletes the copy; destroyed while paused, it leaves the
    // file there.
    EXPECT_EQ(fs::exists(copy), state == NarrationPlayer::Paused);
    // After the playing round the file is already gone, and remove then just returns false.
    fs::remove(copy);
  }
}

TEST_F(NarrationPlayerLibraryTest, InterfacesHideOnlyWhileARecordingStarts) {
  struct Case {
    int state;
    int frames;
    bool hidden;
  };
  // Both conditions are needed: the state must be recording and the countdown above zero.
  // Recording with 0 frames left shows the interfaces again, and a countdown of 2 in another state
  // hides nothing.
  const Case cases[] = {{NarrationPlayer::Recording, 2, true}, {NarrationPlayer::Recording, 0, false},
                        {NarrationPlayer::Paused, 2, false},   {NarrationPlayer::Playing, 1, false},
                        {NarrationPlayer::Idle, 2, false},     {NarrationPlayer::AwaitingSaveAnswer, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    NarrationPlayerProbe::SetState(Player(), c.state);
    NarrationPlayerProbe::SetRecordFramesCountdown(Player(), c.frames);
    EXPECT_EQ(Player()->InterfacesShouldHide(), c.hidden);
  }
  // The shared player goes back to idle with no countdown, so no later test finds it recording.
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::Idle);
  NarrationPlayerProbe::SetRecordFramesCountdown(Player(), 0);
}

TEST_F(NarrationPlayerLibraryTest, TheLatestMicrophoneBlockIsKeptAndANewTimeMarksItPending) {
  // The block is larger than what is kept: of 3000 bytes, the last 292 are dropped.
  std::vector<std::uint8_t> block(3000);
  // The values wrap at 256, so index 37 gives 259 - 256 = 3. As 7 is odd, any 256 neighbouring
  // bytes all differ, and a shifted copy would not match.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  // -1 stands for no block received yet. This holds only as long as no earlier test hands the
  // shared player a block.
  EXPECT_DOUBLE_EQ(Player()->GetLatestAudioBufferTime(), -1.0);
  EXPECT_FALSE(Player()->GetAudioBufferPending());
  Player()->UpdateAudioBuffer(block.data(), static_cast<std::uint32_t>(block.size()), 2.0);
  EXPECT_TRUE(Player()->GetAudioBufferPending());
  EXPECT_DOUBLE_EQ(Player()->GetLatestAudioBufferTime(), 2.0);
  // At most 2708 bytes are kept: the rest of the buffer is not written past.
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 2708, Player()->GetAudioBuffer()));
}

}  // namespace
