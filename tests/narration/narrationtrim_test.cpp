// Editing saved narrations inside an engine: trimming to a span (records,
// thumbnails, snapshots, duration and the audio against numpy's faded
// slice), trimming after the paused position, replacing the audio track,
// and the refusals, each leaving the stored narration as it was.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioplayer.h"
#include "audio/mp3utils.h"
#include "audio/wavewriter.h"
#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "recordtesthelpers.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

using RecordTest::Put;

// A colour item of user 2 whose value tells the records apart.
std::string Packet(std::uint32_t tag) { return RecordTest::ColourItem(2, tag); }

std::string Record(double time, const std::string& packet) { return RecordTest::RecordBytes(time, packet); }

// Chosen around the tested span of 10.5 to 20.7 s: 10.0 and 12.0 stand on either side of its
// start, 20.5 and 20.8 on either side of its end.
const std::vector<double> k_times{0.0, 4.0, 10.0, 12.0, 20.5, 20.8, 25.0};

// Each packet carries its record's index, so records stay distinguishable even after trimming has
// moved several to the same time.
std::string Stream(const std::vector<double>& times) {
  std::string bytes;
  for (std::size_t k = 0; k < times.size(); ++k) bytes += Record(times[k], Packet(static_cast<std::uint32_t>(k)));
  return bytes;
}

// `seconds` of a 48 kHz mono tone whose loudness rises, as WAV bytes.
std::string ToneWav(double seconds, double frequency = 440.0) {
  // The rising loudness gives each stretch of the tone its own level, so a slice taken at a wrong
  // offset can't pass for the right one. 26 s are 1248000 samples, with a peak near 13480, well
  // within 16 bits.
  const std::uint32_t rate = 48000, count = static_cast<std::uint32_t>(seconds * rate);
  std::string samples;
  for (std::uint32_t i = 0; i < count; ++i)
    Put(samples, static_cast<std::int16_t>((1000.0 + 0.01 * i) * std::sin(2.0 * M_PI * frequency * i / rate)));
  return RecordTest::WavBytes(samples, rate);
}

Raster Picture(int seed) { return RecordTest::PatternRaster(Raster::R8, glm::ivec3(4, 2, 1), seed); }

class NarrationTrimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    ASSERT_NE(s_core->GetNarrationLibrary(), nullptr);
    // 26 s, a second more than the duration Store gives its narrations, so a span cut off at 25 s
    // still has sound up to its end.
    s_audio = new std::string(ToneWav(26.0));
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
    delete s_audio;
    s_audio = nullptr;
  }
  NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  NarrationLibrary* Library() { return s_core->GetNarrationLibrary(); }

  // A format-5 narration of the seven records, thumbnails at the given
  // times and snapshots (with their offsets) at -1, 9, 12, 20.7 and 21.
  void Store(const std::string& name, const std::vector<double>& thumbnails) {
    std::map<double, Raster> pictures;
    int seed = 1;
    // A seed per thumbnail makes the pictures differ from each other.
    for (double t : thumbnails) pictures.emplace(t, Picture(seed++));
    NarrationFile::NarrationIndex index;
    // Each at the start of the first record not before it (records are
    // 24 bytes).
    const std::pair<double, std::uint64_t> points[] = {{-1.0, 0}, {9.0, 48}, {12.0, 72}, {20.7, 120}, {21.0, 144}};
    // With the seven records, 9.0 points at the one at 10.0, which is number 2 and so at 2 * 24 =
    // 48. 20.7 points at the one at 20.8, number 5, at 120. The snapshot at -1 lies before the
    // first record and points at 0.
    for (const auto& [t, offset] : points) {
      NarrationFile::NarrationIndexEntry entry;
      entry.fileOffset = offset;
      index.emplace(t, std::move(entry));
    }
    // The library gets a copy of the name that it may change. The comparison at the end makes sure
    // the narration can be found under the name the test goes on to use.
    std::string given = name;
    VF::FileHandle recording = RecordTest::Growable();
    const std::string records = Stream(k_times);
    recording.Write(records.data(), records.size());
    // 77 is the build number and 25 the duration in whole seconds, which the trimming test looks
    // for again in the result.
    const VF::Path path = Library()->CreateNarrationFile(
        77, given, recording, 25, {"Heart"}, {"a.png"}, RecordTest::MemoryOf(RecordTest::SerialisedRaster(Picture(9))),
        RecordTest::MemoryOf(*s_audio), index, pictures);
    // A failed ASSERT leaves only this function, not the test that called it. The test then runs
    // on without its narration.
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(given, name);
  }
  // The whole stored file, so comparing it before and after a refusal covers header, records,
  // pictures and sound in one go.
  std::string StoredBytes(const std::string& name) {
    return TestSupport::ReadFileBytes(
        VF::FileSystem::GetAbsolutePath(Library()->GetPathFromFilename(name + ".vxn"), VF::Location::ProgramData));
  }
  static TestSupport::SessionCore* s_core;
  static std::string* s_audio;
  TestSupport::TempDir m_dir;
};
TestSupport::SessionCore* NarrationTrimTest::s_core = nullptr;
std::string* NarrationTrimTest::s_audio = nullptr;

TEST_F(NarrationTrimTest, EmptyOrUnnumberedSpansAreRefusedAndNothingIsStored) {
  Store("refused", {1.0});
  const std::string before = StoredBytes("refused");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Reversed, empty, not a number, endless, and wholly past the end, where cutting 30 to 40 s off
  // at 25 leaves nothing. NaN makes ordering comparisons false, so a test for end <= start alone
  // would let it through.
  const std::pair<float, float> spans[] = {{2.0f, 1.0f}, {5.0f, 5.0f}, {nan, 3.0f}, {1.0f, inf}, {30.0f, 40.0f}};
  for (const auto& [s, e] : spans) {
    SCOPED_TRACE(std::to_string(s) + " " + std::to_string(e));
    TestSupport::LogCapture log;
    Player()->TrimNarration("refused", s, e);
    EXPECT_TRUE(log.Has("Narration must have positive duration. Not trimming.")) << log.Text();
    EXPECT_TRUE(log.Has("File:narration/narrationplayer")) << log.Text();
    EXPECT_EQ(StoredBytes("refused"), before);
  }
  TestSupport::LogCapture log;
  Player()->TrimNarration("nowhere", 0.0f, 1.0f);
  EXPECT_TRUE(log.Has("Narration could not be trimmed because it doesn't exist.")) << log.Text();
  // The probe sets the state without anything being played. It has to go back to Idle at once,
  // since the player is shared with the tests that follow.
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::Paused);
  Player()->TrimNarration("refused", 0.0f, 1.0f);
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::Idle);
  EXPECT_TRUE(log.Has("Narration can only be trimmed when Idle")) << log.Text();
  EXPECT_EQ(StoredBytes("refused"), before);
}

TEST_F(NarrationTrimTest, ASpanKeepsItsRecordsThumbnailsAndSnapshotsMovedToItsStart) {
  struct Case {
    const char* what;
    float start, end;
    std::vector<double> times;  // of the kept records
    std::size_t records;
    int duration;
    std::vector<double> thumbnailKeys, indexKeys;
  };
  // Records before the start are not dropped but moved to 0, so what they set still applies: those
  // at 0, 4 and 10 s land there, 12 becomes 1.5 and 20.5 becomes 10.0, while 20.8 falls out.
  // Snapshots get no such margin: 9.0 and 21.0 are gone, 12.0 and 20.7 move to 1.5 and 10.2. The
  // one at -1 goes in both cases.
  const Case cases[] = {
      {"everything", -3.0f, 1000.0f, k_times, 7, 25, {1.0, 9.6, 15.0, 21.6, 22.0}, {9.0, 12.0, 20.7, 21.0}},
      // 9.6 is within a second of the start and lands at 0, 21.6 within a
      // second of the end; 22 lies further out.
      {"10.5 to 20.7", 10.5f, 20.7f, {0.0, 0.0, 0.0, 1.5, 10.0}, 5, 9, {0.0, 4.5, 11.1}, {1.5, 10.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name for each case, so the second doesn't meet the narration the first has already
    // trimmed.
    const std::string name = std::string("trim ") + c.what;
    Store(name, {1.0, 9.6, 15.0, 21.6, 22.0});
    TestSupport::LogCapture log;
    Player()->TrimNarration(name, c.start, c.end);
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    const NarrationFile trimmed = Player()->ReadNarrationFile(name);
    ASSERT_EQ(trimmed.header.formatVersion, 5) << log.Text();
    EXPECT_EQ(trimmed.header.minBuildNumber, 77u);
    EXPECT_EQ(trimmed.projectNames, (std::vector<std::string>{"Heart"}));
    EXPECT_EQ(trimmed.narration.narrationDurationSeconds, c.duration);
    // Records keep their bytes; only the times move.
    std::string expected;
    // The kept records are always the first ones of the stream, because only the end of a span
    // removes records. That is why their packets can be counted from 0.
    for (std::size_t k = 0; k < c.records; ++k) expected += Record(c.times[k], Packet(static_cast<std::uint32_t>(k)));
    EXPECT_EQ(RecordTest::Hex(RecordTest::Content(trimmed.narration.recording)), RecordTest::Hex(expected));
    std::vector<double> keys;
    for (const auto& [k, raster] : trimmed.seekThumbnails) keys.push_back(k);
    ASSERT_EQ(keys.size(), c.thumbnailKeys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_NEAR(keys[k], c.thumbnailKeys[k], 1e-6);
    keys.clear();
    for (const auto& [k, entry] : trimmed.narrationIndex) keys.push_back(k);
    ASSERT_EQ(keys.size(), c.indexKeys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_NEAR(keys[k], c.indexKeys[k], 1e-5);
    // The offsets below the cut are those of the same records.
    EXPECT_EQ(trimmed.narrationIndex.begin()->second.fileOffset, c.start < 0 ? 48u : 72u);

    // The audio is the span with a linear fade over its last half second.
    const fs::path source = m_dir / "source.wav", cut = m_dir / "cut.wav";
    TestSupport::WriteFileBytes(source, *s_audio);
    TestSupport::WriteFileBytes(cut, RecordTest::Content(trimmed.audioTrack));
    // The span is held to the narration's 25 s and not to the 26 s of its sound: -3 to 1000
    // becomes 0 to 25.
    const float s = std::max(c.start, 0.0f), e = std::min(c.end, 25.0f);
    std::string answer;
    char span[64];
    std::snprintf(span, sizeof span, " %.6f %.6f", static_cast<double>(s), static_cast<double>(e));
    // The script gets the untouched source, the trimmed track and the span, and compares them
    // outside the engine's own audio code. Its error output is joined to the answer, so a failure
    // shows what went wrong.
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(TestSupport::InSourceTree(
                                              "tests/audio/scripts")) + "/audio_oracle.py") +
                                          " trim " + TestSupport::ShellQuote(source.string()) + " " +
                                          TestSupport::ShellQuote(cut.string()) + span + " 2>&1",
                                      &answer),
              0)
        << answer;
    std::vector<std::string> words;
    // Two separators in a row give no empty word, so a newline at the end doesn't change the count
    // checked below.
    for (std::size_t at = 0, next; at < answer.size(); at = next + 1) {
      next = answer.find_first_of(" \n", at);
      if (next == std::string::npos) next = answer.size();
      if (next > at) words.push_back(answer.substr(at, next - at));
    }
    ASSERT_EQ(words.size(), 5u) << answer;
    EXPECT_EQ(words[0], "48000") << answer;
    EXPECT_EQ(words[1], words[2]) << answer;
    EXPECT_LE(std::atoi(words[4].c_str()), 1) << answer;
    // No scratch file is left in the music folder.
    const fs::path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
    // With an error code, a folder that isn't there gives an empty loop instead of an exception.
    std::error_code error;
    for (const auto& item : fs::directory_iterator(music, error))
      EXPECT_EQ(item.path().filename().string().rfind("narration-edit-", 0), std::string::npos) << item.path();
  }
}

TEST_F(NarrationTrimTest, TrimmingTheRestNeedsAPauseAndStoresTheElapsedWholeSeconds) {
  Store("rest", {});
  TestSupport::LogCapture log;
  // Refused in the idle state first, then while playing. Only the third call, after the pause, may
  // succeed.
  EXPECT_FALSE(Player()->TrimRemaining());
  EXPECT_TRUE(log.Has("Must be paused to trim narration. Not trimming.")) << log.Text();
  ASSERT_TRUE(Player()->Play("rest"));
  EXPECT_FALSE(Player()->TrimRemaining()) << "refused while playing";
  ASSERT_TRUE(Player()->PausePlaying());
  // Paused at 12.9 s after the records up to 12 s were applied.
  const std::string kept = Stream({0.0, 4.0, 10.0, 12.0});
  VF::FileHandle stream = RecordTest::MemoryOf(Stream(k_times));
  // The position in the stream decides what is kept: four records of 24 bytes put it at 96, and
  // whatever lies behind it goes.
  stream.Seek(kept.size());
  NarrationPlayerProbe::SetRecordStream(Player(), stream);
  // The elapsed time gives the new duration, cut to whole seconds: 12.9 becomes 12, not 13.
  NarrationPlayerProbe::SetElapsedSeconds(Player(), 12.9f);
  EXPECT_TRUE(Player()->TrimRemaining()) << log.Text();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(Player()->GetAreMenusDirty(), std::make_pair(true, true));
  const NarrationFile stored = Player()->ReadNarrationFile("rest");
  EXPECT_EQ(stored.narration.narrationDurationSeconds, 12);
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(stored.narration.recording)), RecordTest::Hex(kept));
  EXPECT_EQ(RecordTest::Content(stored.audioTrack), *s_audio) << "the audio track stays";
  // The snapshots aren't cut either. Those at 20.7 and 21 stay in the index, past the new end at
  // 12 s.
  EXPECT_EQ(stored.narrationIndex.size(), 5u);
}

TEST_F(NarrationTrimTest, ReplacingTheTrackRecomputesTheNarratorsLoudness) {
  Store("dubbed", {});
  // A loudness item of user 0 at 0.5 s.
  NarrationFile file = Player()->ReadNarrationFile("dubbed");
  // The item is 12 bytes: its kind, the user and the value. The -1 stands where the new loudness
  // has to be written.
  std::string mean;
  Put(mean, std::uint32_t{254});
  Put(mean, std::int32_t{0});
  Put(mean, std::int32_t{-1});
  file.narration.recording = RecordTest::MemoryOf(Record(0.5, mean));
  Library()->UpdateNarrationFile(file, "dubbed");
  const fs::path wav = m_dir / "new.wav";
  const std::string audio = ToneWav(1.0);
  TestSupport::WriteFileBytes(wav, audio);
  Player()->ReplaceAudioTrack("dubbed", wav.string());
  const NarrationFile replaced = Player()->ReadNarrationFile("dubbed");
  EXPECT_EQ(RecordTest::Content(replaced.audioTrack), audio);
  const auto [duration, values] = MP3Utils::GetAudioMagnitudes(wav.string(), 1354);
  // The index worked out below would have nothing to point at in an empty list.
  ASSERT_FALSE(values.empty());
  const std::string bytes = RecordTest::Content(replaced.narration.recording);
  ASSERT_EQ(bytes.size(), 12u + 12u);
  std::int32_t value = 0;
  // Byte 20 is the value: 12 bytes of record header, then 4 for the kind and 4 for the user.
  std::memcpy(&value, bytes.data() + 20, 4);
  // Values per second times the record's time gives the position: 35 values over 1 s would give
  // floor(17.5) = 17. The duration is turned into a double so that no fraction is lost in the
  // division.
  EXPECT_EQ(value, values[static_cast<std::size_t>(std::floor(values.size() / static_cast<double>(duration) * 0.5))]);

  // A format-3 narration is refused and kept.
  file.header.formatVersion = 3;
  Library()->UpdateNarrationFile(file, "dubbed");
  // Read after the version was changed, so the comparison is with the format-3 narration and not
  // with the one stored before it.
  const std::string before = StoredBytes("dubbed");
  TestSupport::LogCapture log;
  Player()->ReplaceAudioTrack("dubbed", wav.string());
  EXPECT_TRUE(log.Has("Replacing audio is not supported for old scenes")) << log.Text();
  EXPECT_EQ(StoredBytes("dubbed"), before);
}

// A voice item of user 0: 4 bytes of kind, 4 of user, an 8-byte time, a 4-byte size and 1354
// samples of 2 bytes, which is the 2708 given as the size. That makes 2728 bytes in all.
std::string Voice(std::int16_t value) {
  std::string item;
  Put(item, std::uint32_t{400});
  Put(item, std::int32_t{0});
  Put(item, 1.0);
  Put(item, std::uint32_t{2708});
  for (int i = 0; i < 1354; ++i) Put(item, value);
  return item;
}

TEST_F(NarrationTrimTest, RedubbingDropsTheVoiceAndRecordsTheMicrophone) {
  struct Case {
    const char* what;
    std::string packet;
    std::string expected;
  };
  // A packet of nothing but voice leaves no record at all, not an empty one. In the third case 12
  // + 2728 + 12 bytes go in and 24 come out, so a size copied from the old record would be wrong.
  const Case cases[] = {
      {"one other item is kept unchanged", Packet(5), Record(2.0, Packet(5))},
      {"voice items only disappear", Voice(1) + Voice(2), ""},
      {"the voice leaves the rest, the size follows", Packet(6) + Voice(3) + Packet(7), Record(2.0, Packet(6) + Packet(7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VF::FileHandle output = RecordTest::Growable();
    const VF::FileHandle packet = RecordTest::MemoryOf(c.packet);
    Player()->RedubAudioBuffer(packet, output, 2.0, static_cast<int>(c.packet.size()));
    // The packet is left at its start, so whoever reads it next begins with its first item.
    EXPECT_EQ(packet.Tell(), 0u);
    EXPECT_EQ(RecordTest::Hex(RecordTest::Content(output)), RecordTest::Hex(c.expected));
  }
  // A pending microphone block becomes one voice record at the packet's time.
  std::string block;
  // Running values from -600 to 753, so shifted, cut or sign-damaged samples would show in the
  // comparison.
  for (int i = 0; i < 1354; ++i) Put(block, static_cast<std::int16_t>(i - 600));
  // The block comes in at 41.0 s, but that time isn't kept: the packet's 3.5 s appears below both
  // as the record's time and inside the item.
  Player()->UpdateAudioBuffer(block.data(), static_cast<std::uint32_t>(block.size()), 41.0);
  ASSERT_TRUE(Player()->GetAudioBufferPending());
  VF::FileHandle output = RecordTest::Growable();
  const VF::FileHandle packet = RecordTest::MemoryOf(Voice(9));
  // The narrator's old voice in the packet is dropped and the microphone's block takes its place,
  // in the same record time.
  Player()->RedubAudioBuffer(packet, output, 3.5, static_cast<int>(Voice(9).size()));
  std::string voice;
  Put(voice, std::uint32_t{400});
  Put(voice, std::int32_t{0});
  Put(voice, 3.5);
  Put(voice, std::uint32_t{2708});
  voice += block;
  ASSERT_EQ(voice.size(), 2728u);
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(output)), RecordTest::Hex(Record(3.5, voice)));
  // The block is used up by its record. Were it still pending, the next packet would write it a
  // second time.
  EXPECT_FALSE(Player()->GetAudioBufferPending());

  // Played while redubbing, then stopped: the narration keeps the stream
  // without its voice, under its name.
  Store("redub", {});
  NarrationFile file = Player()->ReadNarrationFile("redub");
  // The first record holds only voice and vanishes, the second loses its voice, the third stays
  // whole. The fourth, at 30 s, isn't due at the 5 s set below, and so doesn't reach the new
  // stream.
  file.narration.recording = RecordTest::MemoryOf(Record(0.5, Voice(4)) + Record(1.0, Packet(8) + Voice(5)) +
                                                  Record(2.0, Packet(9)) + Record(30.0, Packet(10)));
  Library()->UpdateNarrationFile(file, "redub");
  ASSERT_TRUE(Player()->Play("redub"));
  // Switched on after Play and before the first packets are applied, so the new stream starts with
  // the narration's first record.
  Player()->SetIsRedubbingAudio(true);
  EXPECT_TRUE(Player()->GetIsRedubbingAudio());
  NarrationPlayerProbe::SetElapsedSeconds(Player(), 5.0f);
  Player()->ApplyDuePackets();
  // Stopping is what stores the new stream under the narration's name and ends the redubbing.
  ASSERT_TRUE(Player()->StopPlaying());
  EXPECT_FALSE(Player()->GetIsRedubbingAudio());
  const NarrationFile redubbed = Player()->ReadNarrationFile("redub");
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(redubbed.narration.recording)),
            RecordTest::Hex(Record(1.0, Packet(8)) + Record(2.0, Packet(9))));
}

// Splits at blanks and newlines and leaves out empty words, so a trailing newline adds nothing to
// the count.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find_first_of(" \n", at);
    if (next == std::string::npos) next = text.size();
    if (next > at) words.push_back(text.substr(at, next - at));
  }
  return words;
}

// The arguments go to the shell as they are, so callers have to quote their paths themselves. A
// failing script gives no separate status: its output comes back with "failed: " in front.
std::string AudioOracle(const std::string& arguments) {
  std::string answer;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(TestSupport::InSourceTree("tests/audio/scripts")) + "/audio_oracle.py") +
          " " + arguments + " 2>&1",
      &answer);
  return status == 0 ? answer : "failed: " + answer;
}

TEST_F(NarrationTrimTest, LibraryConstantsAndTheAudioTrackGoOutAndBackIn) {
  // The colour of the narrator in the stored narration; a refused edit
  // stores nothing.
  Store("colours", {});
  NarrationFile file = Player()->ReadNarrationFile("colours");
  std::string colour;
  Put(colour, std::uint32_t{218});
  Put(colour, std::int32_t{0});
  Put(colour, std::uint32_t{5});
  file.narration.recording = RecordTest::MemoryOf(Record(0.0, colour) + Record(1.0, Packet(3)));
  Library()->UpdateNarrationFile(file, "colours");
  // Of the two flags only the second is set, and the last argument is what ends up in the colour
  // item. The empty name and the 0 leave no trace.
  Player()->EditConstants("colours", false, true, "", 0, 0x445566);
  std::string edited;
  Put(edited, std::uint32_t{218});
  Put(edited, std::int32_t{0});
  Put(edited, std::uint32_t{0x445566});
  // The second record holds a colour of user 2, which has to stay as it was: only the narrator's
  // own is replaced.
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(Player()->ReadNarrationFile("colours").narration.recording)),
            RecordTest::Hex(Record(0.0, edited) + Record(1.0, Packet(3))));
  // Cuts the record from 24 to 20 bytes, so the item ends before its colour. Editing has to notice
  // this and give up before storing.
  file.narration.recording = RecordTest::MemoryOf(Record(0.0, colour).substr(0, 20));
  Library()->UpdateNarrationFile(file, "colours");
  const std::string before = StoredBytes("colours");
  {
    TestSupport::LogCapture log;
    Player()->EditConstants("colours", true, true, "longer", 1, 2);
    EXPECT_TRUE(log.Has("colours.vxn was not edited")) << log.Text();
    EXPECT_EQ(StoredBytes("colours"), before);
  }

  // The track goes out under the narration's name with the extension its
  // first bytes call for.
  Store("exported", {});
  // The track starts with RIFF, so the file gets the extension wav. The track set below begins
  // with ID3 and goes out as mp3.
  Player()->ExportAudioTrack("exported", m_dir.Path().string());
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "exported.wav"), *s_audio);
  NarrationFile mp3 = Player()->ReadNarrationFile("exported");
  mp3.audioTrack = RecordTest::MemoryOf("ID3 not riff");
  Library()->UpdateNarrationFile(mp3, "exported");
  Player()->ExportAudioTrack("exported", m_dir.Path().string());
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "exported.mp3"), "ID3 not riff");
  mp3.header.formatVersion = 3;
  Library()->UpdateNarrationFile(mp3, "exported");
  // The file from the export before has to go, or its presence would hide that the refused export
  // wrote nothing.
  fs::remove(m_dir / "exported.mp3");
  TestSupport::LogCapture log;
  Player()->ExportAudioTrack("exported", m_dir.Path().string());
  EXPECT_TRUE(log.Has("Exporting audio is not supported for old scenes")) << log.Text();
  EXPECT_FALSE(fs::exists(m_dir / "exported.mp3"));
}

TEST_F(NarrationTrimTest, AnOverlayIsTheWeightedMixOverTheNarrationsLengthAndPlays) {
  Store("overlay", {});
  TestSupport::LogCapture log;
  EXPECT_EQ(Player()->OverlayAudioTrackOnOpenNarration("/nowhere.wav"), "") << "nothing plays";
  ASSERT_TRUE(Player()->Play("overlay"));
  const std::string copy = Player()->GetPlayingAudioCopy();
  ASSERT_FALSE(copy.empty());
  const fs::path second = m_dir / "music.wav";
  // A second longer than the narration's 26 s, so the mix has to be cut to the narration's length.
  // The pitch of 97 Hz keeps it apart from the narration's 440 Hz.
  TestSupport::WriteFileBytes(second, ToneWav(27.0, 97.0));
  // The weights 1 and 3 are handed to the script below as well. Being different, they would reveal
  // a mix with the two tracks swapped.
  const std::string mixed = Player()->OverlayAudioTrackOnOpenNarration(second.string(), 1.0f, 3.0f);
  EXPECT_EQ(mixed, VF::FileSystem::GetAbsolutePath(VF::Path("overlayed.wav"), VF::Location::UserMusic).string());
  ASSERT_TRUE(fs::exists(mixed)) << log.Text();
  const std::vector<std::string> words = Words(AudioOracle("mix " + TestSupport::ShellQuote(copy) + " " +
                                                           TestSupport::ShellQuote(second.string()) + " " +
                                                           TestSupport::ShellQuote(mixed) + " 1 3"));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], words[1]) << "as long as the narration's sound";
  // The mix may be off by up to 2, which leaves room for rounding to whole samples.
  EXPECT_LE(std::atoi(words[3].c_str()), 2);
  ASSERT_NE(NarrationPlayerProbe::GetAudioPlayer(Player()), nullptr);
  EXPECT_TRUE(NarrationPlayerProbe::GetAudioPlayer(Player())->IsOpen());
  // After going back to the narration's own sound the player must hold an open track again, not
  // merely have closed the mix.
  EXPECT_TRUE(Player()->RestoreOriginalPlayingAudio());
  EXPECT_TRUE(NarrationPlayerProbe::GetAudioPlayer(Player())->IsOpen());
  // Playing is stopped before the mixed file is removed, so nothing of this test stays open in the
  // shared player.
  ASSERT_TRUE(Player()->StopPlaying());
  fs::remove(mixed);
}

// Like Voice, but for a chosen user and samples. The size field counts bytes, two for each sample.
std::string VoiceOf(std::int32_t user, const std::vector<std::int16_t>& samples) {
  std::string item;
  Put(item, std::uint32_t{400});
  Put(item, user);
  Put(item, 1.0);
  Put(item, static_cast<std::uint32_t>(samples.size() * 2));
  for (std::int16_t v : samples) Put(item, v);
  return item;
}

TEST_F(NarrationTrimTest, AnOldNarrationIsConvertedASecondAFrameWithoutTheNarratorsVoice) {
  // A static setting that outlives the test. It has to match the rate of the tone below and of the
  // reference WAV, or the two would differ in speed.
  WaveWriter::s_voiceSampleRate = 48000;
  // 10.4 s: a voice block of the narrator every 0.5 s (a 300 Hz tone
  // running through them), a colour item beside every other one, a voice
  // item of user 3 at 3 s.
  std::string stream, expected, reference;
  // Counts on through the blocks, so the tone has no jump between them. A lost, doubled or swapped
  // block breaks the wave and shows in the comparison at the end.
  int sample = 0;
  // 21 records, the last at 10.4 s instead of 10.0. Their blocks hold 21 * 1354 = 28434 samples,
  // about 0.6 s of sound.
  for (int k = 0; k <= 20; ++k) {
    const double t = 0.5 * k + (k == 20 ? 0.4 : 0.0);
    std::vector<std::int16_t> block(1354);
    for (std::int16_t& v : block) v = static_cast<std::int16_t>(9000.0 * std::sin(2.0 * M_PI * 300.0 * sample++ / 48000));
    for (std::int16_t v : block) Put(reference, v);
    std::string packet = VoiceOf(0, block);
    std::string kept;
    if (k % 2 == 1) kept += Packet(static_cast<std::uint32_t>(k));
    // Only the narrator's voice moves into the audio track. What another user said has to stay in
    // the stream.
    if (k == 6) kept += VoiceOf(3, std::vector<std::int16_t>(1354, 77));
    stream += Record(t, packet + kept);
    // Records that held the narrator's voice alone disappear. Of the 21, the ten odd ones and
    // number 6 remain.
    if (!kept.empty()) expected += Record(t, kept);
  }
  NarrationFile old;
  // The old format and the build number 12 are set by hand: the conversion must raise the first
  // and leave the second.
  old.header.formatVersion = 1;
  old.header.minBuildNumber = 12;
  old.projectNames = {"Heart"};
  old.narration.narrationDurationSeconds = 10;
  old.narration.recording = RecordTest::MemoryOf(stream);
  ASSERT_FALSE(Library()->CreateNarrationFile(old, "old one").empty());

  TestSupport::LogCapture log;
  Player()->ConvertNarrationToNewFormat("old one");
  ASSERT_TRUE(Player()->GetIsConverting()) << log.Text();
  std::vector<double> steps;
  int frames = 0;
  // The limit on frames makes a conversion that never ends fail the test instead of hanging it.
  while (Player()->GetIsConverting() && frames < 100) {
    steps.push_back(Player()->GetElapsedSeconds());
    // The 0.016 s given here don't set the pace. The elapsed time moves on by a whole second with
    // each update.
    Player()->Update(0.016f);
    ++frames;
  }
  // Eleven steps at 0.1 ... 10.1 s, then the frame that finishes.
  ASSERT_EQ(frames, 12) << log.Text();
  // The twelfth value, 11.1, is the time the finishing frame starts with, already past the last
  // record at 10.4.
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(steps[static_cast<std::size_t>(k)], 0.1 + k, 1e-4);
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);

  const NarrationFile converted = Player()->ReadNarrationFile("old one");
  EXPECT_EQ(converted.header.formatVersion, 5);
  EXPECT_EQ(converted.header.minBuildNumber, 12u);
  EXPECT_EQ(converted.projectNames, (std::vector<std::string>{"Heart"}));
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(converted.narration.recording)), RecordTest::Hex(expected));
  std::vector<double> keys;
  for (const auto& [k, entry] : converted.narrationIndex) keys.push_back(k);
  // Snapshots come three seconds apart, from 2.1 on. The next would be at 11.1, after the stream
  // has ended.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_NEAR(keys[0], 2.1, 1e-4);
  EXPECT_NEAR(keys[1], 5.1, 1e-4);
  EXPECT_NEAR(keys[2], 8.1, 1e-4);
  // The voice is an MP3 that mpg123 decodes to the blocks in order.
  const fs::path mp3 = m_dir / "voice.mp3", wav = m_dir / "voice.wav";
  TestSupport::WriteFileBytes(mp3, RecordTest::Content(converted.audioTrack));
  TestSupport::WriteFileBytes(wav, RecordTest::WavBytes(reference, 48000));
  const std::vector<std::string> words =
      Words(AudioOracle("snr " + TestSupport::ShellQuote(wav.string()) + " " + TestSupport::ShellQuote(mp3.string())));
  ASSERT_EQ(words.size(), 4u);
  // MP3 is lossy, so the decoded voice can't be compared sample by sample. A ratio of 20 still
  // fails if blocks are missing or out of order.
  EXPECT_GE(std::atof(words[3].c_str()), 20.0) << "snr of the decoded voice";

  // Once new, a narration is not converted again.
  log.Clear();
  // The log was emptied first, so the message must come from this call and not from the conversion
  // before it.
  Player()->ConvertNarrationToNewFormat("old one");
  EXPECT_FALSE(Player()->GetIsConverting());
  EXPECT_TRUE(log.Has("Scene 'old one' is already in new format.")) << log.Text();
  log.Clear();
  Player()->ConvertNarrationToNewFormat("never there");
  EXPECT_TRUE(log.Has("Corrupted scene file.")) << log.Text();
}

TEST_F(NarrationTrimTest, APresentationsNarrationIsConvertedIntoThePresentationNotTheLibrary) {
  // The manager is added to the shared core and stays there for the tests that run later, which is
  // why it is cleared at the end.
  s_core->AddPresentationManager();
  PresentationManager* manager = s_core->GetPresentationManager();
  PresentationManagerProbe::LoadNarrations(manager, {7.0f, 5.0f}, 0, /*version=*/2);
  PresentationManagerProbe::SetState(manager, PresentationManager::k_converting);
  // 3.4 s of format 2: a voice block of the narrator every 0.5 s (gone from
  // the new stream with the records that held it alone), a colour item
  // beside every other one; the old MP3 track is kept byte for byte.
  std::string stream, expected;
  for (int k = 0; k <= 6; ++k) {
    const double t = 0.5 * k + (k == 6 ? 0.4 : 0.0);
    // The colour items sit at 0.5, 1.5 and 2.5 s. These three records are what remains of the
    // seven.
    std::string kept = k % 2 == 1 ? Packet(static_cast<std::uint32_t>(k)) : std::string();
    stream += Record(t, VoiceOf(0, std::vector<std::int16_t>(1354, static_cast<std::int16_t>(k))) + kept);
    if (!kept.empty()) expected += Record(t, kept);
  }
  // The blank after \x04 matters: a hex escape takes in as many hex digits as follow, so an "a"
  // right behind it would become part of the number.
  const std::string track = "ID3\x04 an old voice track";
  const std::string preview = RecordTest::SerialisedRaster(Picture(5));
  // A copy, so the changes below don't touch the presentation. Whatever is found in its first
  // narration afterwards was put there by the conversion.
  PresentationFile::Narration old = PresentationManagerProbe::Presentation(manager).narrations[0];
  old.narrationFormatVersion = 2;
  old.narrationDurationSeconds = 7;
  old.narrationRecording = RecordTest::MemoryOf(stream);
  old.narrationRecording.Seek(stream.size());  // the conversion rewinds it
  old.narrationAudioTrack = RecordTest::MemoryOf(track);
  old.narrationThumbnail = RecordTest::MemoryOf(preview);
  // Taken before the conversion, to show afterwards that the library has neither gained nor lost a
  // name.
  const std::vector<std::string> before = Library()->GetFileNames();

  TestSupport::LogCapture log;
  Player()->ConvertPresentationNarrationToNewFormat(old);
  ASSERT_TRUE(Player()->GetIsConverting()) << log.Text();
  int frames = 0;
  while (Player()->GetIsConverting() && frames < 100) {
    Player()->Update(0.016f);
    ++frames;
  }
  // The steps are at 0.1, 1.1, 2.1 and 3.1 s. The fifth frame starts at 4.1, past the last record
  // at 3.4, and finishes.
  EXPECT_EQ(frames, 5) << "steps at 0.1 ... 3.1 s, then the frame that finishes; " << log.Text();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);

  const PresentationFile::Narration& converted = PresentationManagerProbe::Presentation(manager).narrations[0];
  EXPECT_EQ(converted.narrationName, "Scene 0");
  EXPECT_EQ(converted.narrationFormatVersion, 5);
  // The stored duration is kept, not worked out again from the stream, which ends at 3.4 s.
  EXPECT_EQ(converted.narrationDurationSeconds, 7);
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(converted.narrationRecording)), RecordTest::Hex(expected));
  EXPECT_EQ(RecordTest::Content(converted.narrationAudioTrack), track);
  EXPECT_EQ(RecordTest::Content(converted.narrationThumbnail), preview);
  // Only 2.1 falls within the stream. With three seconds between snapshots the next would be at
  // 5.1.
  ASSERT_EQ(converted.narrationIndex.size(), 1u);
  EXPECT_NEAR(converted.narrationIndex.begin()->first, 2.1, 1e-4);
  EXPECT_EQ(PresentationManagerProbe::Presentation(manager).narrations[1].narrationFormatVersion, 1)
      << "the next narration waits for its own turn";
  EXPECT_EQ(Library()->GetFileNames(), before) << "nothing goes to the narration library";

  // Without a recording nothing starts.
  log.Clear();
  PresentationFile::Narration empty;
  // A handle with no file behind it, unlike a recording that is merely empty.
  empty.narrationRecording = VF::FileHandle();
  Player()->ConvertPresentationNarrationToNewFormat(empty);
  EXPECT_FALSE(Player()->GetIsConverting());
  EXPECT_TRUE(log.Has("Corrupted scene file.")) << log.Text();
  PresentationManagerProbe::Clear(manager);
}

}  // namespace
